// Builds board programs with the installed 332gcc for the toolchain tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "runner.h"

// Joins VEK_ROOT and relative with a slash. For example, root_path("332lib/") + "libgcc.a" names
// VEK_ROOT/332lib/libgcc.a.
inline std::string root_path(const std::string &relative)
{
    return std::string(VEK_ROOT) + "/" + relative;
}

// vekc's compiler words for one program (or, with the library's start-up object,
// a library), linked at address.
inline std::vector<std::string> compiler_words(const std::vector<std::string> &sources,
                                               const std::string &output,
                                               const std::string &address = "130000",
                                               const std::string &crt0 = "usercrt0_332.o")
{
    std::string bin = root_path("bin"), kernel = root_path("332lib");
    // The start-up object comes before the sources. The link reads the simkernel's symbols through
    // -R and places the text at address, which the tests expect to give an entry of 0x130000 for
    // "130000".
    std::vector<std::string> words{bin + "/332gcc", "-nostdinc", "-nostdlib", "-B" + bin + "/332",
                                   "-I" + kernel, "-m68020", "-mnobitfield",
                                   "-freg-struct-return", "-g", "-O", "-L" + kernel,
                                   "-Wl,-R," + kernel + "/simkernel,-N", "-Wl,-Ttext," + address,
                                   "-Wl,-T," + kernel + "/usercode.ld",
                                   kernel + "/" + crt0};
    // Sources go after the start-up object and before -o, so that the libraries pushed next follow
    // everything that refers to them.
    words.insert(words.end(), sources.begin(), sources.end());
    for (const char *word : {"-o", output.c_str(), "-lgcc", "-ldefaults", "-ltpu"})
        words.push_back(word);
    return words;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
inline std::vector<unsigned char> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>());
}
