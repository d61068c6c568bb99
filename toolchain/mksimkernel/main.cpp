// mksimkernel FUNCTIONS MAP DIRECTORY: writes simkernel, simkernel.info and
// kernel.h into DIRECTORY from boardsim's function table and memory map texts
// (simkernel.h).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "simkernel.h"

// Reads the whole file into *text. Only a file that fails to open gives false; an empty file reads
// as empty text and still succeeds.
static bool read_text(const char *path, std::string *text)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return (bool)in;
}

static bool write(const std::string &path, const void *bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes, (std::streamsize)size);
    out.close();
    // The stream is closed before its state is checked, so a failure while flushing at close also
    // counts as a failed write.
    return !out.fail();
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "Usage: mksimkernel functions-file map-file directory\n");
        return 1;
    }
    std::string functions_text, map_text, error;
    std::vector<kernel_function> functions;
    unsigned code = 0, free_ram = 0;
    if (!read_text(argv[1], &functions_text) || !read_text(argv[2], &map_text)) {
        fprintf(stderr, "mksimkernel: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    // The first step that fails stops the run and leaves its message in error.
    if (!simkernel_parse_functions(functions_text, &functions, &error) ||
        !simkernel_map_addresses(map_text, &code, &free_ram, &error)) {
        fprintf(stderr, "mksimkernel: %s\n", error.c_str());
        return 1;
    }
    std::string directory = argv[3];
    // The image's text sits at the kernel's code block, while simkernel.info gets the start of
    // free RAM.
    std::vector<unsigned char> image = simkernel_image(functions, code);
    std::string info = simkernel_info(free_ram), header = simkernel_header(functions);
    // The writes stop at the first failure, so files written before it stay in the directory.
    if (!write(directory + "/simkernel", image.data(), image.size()) ||
        !write(directory + "/simkernel.info", info.data(), info.size()) ||
        !write(directory + "/kernel.h", header.data(), header.size())) {
        fprintf(stderr, "mksimkernel: cannot write into %s\n", directory.c_str());
        return 1;
    }
    return 0;
}
