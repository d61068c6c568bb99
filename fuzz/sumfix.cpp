// sumfix on an a.out: the input's first bytes are the settings (byte order,
// query only, checksum only, verbose, silent, the extra header bytes, the number
// of dependencies), then one line per dependency name, then the executable. It
// runs as the program does: the image is loaded, shown, given its dependency
// field (each dependency is the same file, read as sumfix reads one), time stamp
// and checksum, and written back.
#include <string>
#include <vector>

#include "aout_format.h"
#include "byteorder.h"
#include "fuzz_support.h"
#include "sumfix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_reader input{data, size};
    uint8_t settings = input.byte();
    target_lsb = settings & 1;
    bool query_only = settings & 2, checksum_only = settings & 4, silent = settings & 16;
    bool verbose = (settings & 8) || query_only;
    int header_size = (int8_t)input.byte();
    int dependencies = settings >> 5;
    std::vector<std::string> names = {"prog"};
    for (int i = 0; i < dependencies; i++)
        names.push_back(input.line());
    std::string path = fuzz_file_with(input.rest());
    if (path.empty())
        return 0;

    exec_image image;
    bool bad_layout;
    if (!image_load(path, header_size, -1, -1, &image, &bad_layout))
        return 0;
    if (verbose)
        image_print(image, verbose);
    if (query_only)
        return 0;
    if (!checksum_only) {
        std::vector<dependency> entries = {{sumfix_base_name(names[0]), 0}};
        for (size_t i = 1; i < names.size(); i++) {
            exec_image dependency_image;
            if (!image_load(path, header_size, 200, 0, &dependency_image, &bad_layout))
                return 0;
            entries.push_back({sumfix_base_name(names[i]), image_get_checksum(dependency_image)});
        }
        if (image_write_dependencies(&image, entries, silent, verbose) != 0)
            return 0;
    }
    image_put_crt0_word(&image, CRT0_TIME_WORD, 0x12345678);
    image_put_checksum(&image, image_compute_checksum(image));
    if (verbose)
        image_print(image, verbose);
    image_store(image, verbose);
    target_lsb = 0;
    return 0;
}
