// The main of a fuzz target outside the fuzzing build: every file named on the
// command line, and every file inside a directory named there, goes through the
// target once, in name order. A crash shows as a sanitizer report or a signal
// after the name of the input that caused it.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static std::vector<std::string> inputs_under(const std::string &path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return {};
    if (!S_ISDIR(status.st_mode))
        return {path};
    std::vector<std::string> files;
    if (DIR *directory = opendir(path.c_str())) {
        while (dirent *entry = readdir(directory))
            if (entry->d_name[0] != '.')
                files.push_back(path + "/" + entry->d_name);
        closedir(directory);
    }
    std::sort(files.begin(), files.end());
    return files;
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int replayed = 0;
    for (int i = 1; i < argc; i++) {
        std::vector<std::string> files = inputs_under(argv[i]);
        if (files.empty()) {
            fprintf(stderr, "%s: no inputs at %s\n", argv[0], argv[i]);
            return 1;
        }
        for (const std::string &file : files) {
            std::ifstream in(file, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
            fprintf(stderr, "input %s\n", file.c_str());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            replayed++;
        }
    }
    printf("%s: %d inputs replayed\n", argv[0], replayed);
    return 0;
}
