// elf2aout: converts a linked m68k ELF executable into the board's a.out
// (aout_convert.h). Usage: elf2aout input output. On failure no output is left.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "aout_convert.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "Usage: elf2aout elf-executable a.out-output\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "elf2aout: cannot open %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses keep this a variable definition rather than a function declaration.
    std::vector<unsigned char> elf((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    std::vector<unsigned char> aout;
    std::vector<std::string> warnings;
    std::string error;
    int converted = aout_convert(elf, &aout, &warnings, &error);
    for (const std::string &warning : warnings)
        fprintf(stderr, "elf2aout: %s: warning: %s\n", argv[1], warning.c_str());
    if (!converted) {
        fprintf(stderr, "elf2aout: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    // The old output goes first, and again below if writing fails, so no partial file stays.
    remove(argv[2]);
    std::ofstream out(argv[2], std::ios::binary);
    out.write((const char *)aout.data(), (std::streamsize)aout.size());
    out.close();
    // Checked after close, so a failed flush also counts as a failed write.
    if (!out) {
        fprintf(stderr, "elf2aout: cannot write %s\n", argv[2]);
        remove(argv[2]);
        return 1;
    }
    return 0;
}
