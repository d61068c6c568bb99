// sumfix: stamps a board executable in place with its dependency field, a time
// stamp and the checksum that makes its words sum to SUMFIX_TARGET (sumfix.h,
// aout_format.h).
#include <cstdio>
#include <ctime>

#include "aout_format.h"
#include "byteorder.h"
#include "options.h"
#include "sumfix.h"
#include "version.h"

static int query_only = 0, checksum_only = 0, verbose = 0, silent = 0;
static int32_t header_size = 0;

static const option_row options[] = {
    {"lsb", "b", &target_lsb, "LSB first architecture"},
    {"q", "b", &query_only, "Query only (do not set)"},
    {"checksum_only", "b", &checksum_only, "Only put checksum in file"},
    {"header_size", "i", &header_size, "# of extra bytes before standard crt0 struct"},
    {"v", "b", &verbose, "Verbose explanation"},
    {"s", "b", &silent, "Silent"},
    {nullptr, nullptr, nullptr, nullptr},
};

// The program itself (checksum 0), then each dependency's own checksum.
static int collect_dependencies(const std::vector<char *> &files, std::vector<dependency> *entries)
{
    entries->push_back({sumfix_base_name(files[0]), 0});
    for (size_t i = 1; i < files.size(); i++) {
        exec_image dependency_image;
        bool bad_layout;
        if (!image_load(files[i], header_size, 200, 0, &dependency_image, &bad_layout))
            return -1;
        entries->push_back({sumfix_base_name(files[i]), image_get_checksum(dependency_image)});
    }
    return 0;
}

int main(int argc, char **argv)
{
    // A line at a time, so that a pipe that takes both outputs reads them in the
    // order they were written: the error output is not buffered at all.
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    printf("sumfix version %s\n", VEK_VERSION);
    bool refused;
    std::vector<char *> files = parse_args(options, argv + 1, &refused);
    if (query_only)
        verbose = 1;
    if (refused || files.empty()) {
        usage(options, argv, "file-to-modify [-lsb] [dependency1 dependency2 ...]");
        return 1;
    }
    exec_image image;
    bool bad_layout;
    if (!image_load(files[0], header_size, -1, -1, &image, &bad_layout)) {
        if (bad_layout)
            return -1;
        usage(options, argv, "file-to-modify [dependency1 dependency2 ...]");
        return 1;
    }
    if (verbose)
        image_print(image, verbose);
    if (query_only)
        return 0;
    if (!checksum_only) {
        std::vector<dependency> entries;
        if (collect_dependencies(files, &entries) != 0 ||
            image_write_dependencies(&image, entries, silent, verbose) != 0)
            return -1;
    }
    image_put_crt0_word(&image, CRT0_TIME_WORD, (uint32_t)time(nullptr));
    uint32_t old_sum = image_get_checksum(image), new_sum = image_compute_checksum(image);
    if (!silent) {
        if (new_sum == old_sum)
            printf("%s checksum stayed the same (%x)\n", image.path.c_str(), (unsigned)old_sum);
        else
            printf("%s checksum changed from %x to %x\n", image.path.c_str(), (unsigned)old_sum,
                   (unsigned)new_sum);
    }
    image_put_checksum(&image, new_sum);
    if (verbose) {
        printf("Now:\n");
        image_print(image, verbose);
    }
    return image_store(image, verbose) == 0 ? 0 : -1;
}
