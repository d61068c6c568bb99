// 332gcc: the "%sgcc" compiler driver of architecture 332 that vekc runs. It
// takes vekc's compiler words and builds the board a.out with Debian's m68k gcc
// 12 and the converter (aout_convert.h):
//
//   332gcc -nostdinc -nostdlib -B<dir> -I<kernel dir> -m68020 -mnobitfield
//          -freg-struct-return -g -O [-L<dir>]... -Wl,-R,<symbol file>,-N
//          -Wl,-Ttext,<hex> -Wl,-T,<link script> <crt0.o> <sources>... -o <out>
//          -lgcc -ldefaults -ltpu
//
// Words are mapped for gcc: -m68020 becomes -mcpu=cpu32 (the 68332's CPU32
// core), -g becomes -gstabs, -B is dropped (gcc finds its own parts); code is
// built static and without PIC, stack protector or build id, and with frame
// pointers (a6 chains the frames, which is how a process's stack is walked);
// the libraries are searched as one group, and ld keeps every unit's stabs
// whole (--traditional-format). The symbol file named by -Wl,-R (a kernel or library
// a.out) is read and its external symbols become absolute symbols of the link
// (an assembled object handed to ld with -R), so calls of kernel functions land
// on their addresses. The link makes an ELF, which is converted into the output
// and kept beside it as <output>.elf for binutils, which read no a.out (an
// output that is no regular file keeps it in a temporary directory); with -c,
// -S or -E gcc only compiles.
//
// The CPU32 takes an address error on a word or long access at an odd address,
// which Debian's gcc, made for a 68020 that tolerates them, writes for ordinary
// C; so gcc always loads 332gcc's plugin (cpu32_plugin/cpu32_plugin.cpp, found
// in the parts directory "332" beside 332gcc), which also lays out every
// struct and union the classic m68k way, and gets
// --param=store-merging-allow-unaligned=0.
//
// -nostdinc keeps a C library's headers out but not the compiler's own
// freestanding ones (stdint.h, stddef.h, stdarg.h, limits.h, ...): their
// directory, gcc's -print-file-name=include, stays on the path as a system
// directory, and behind it the parts directory's include/, whose limits.h and
// stdint.h stand for the C library's that those headers, made for m68k Linux,
// include in turn.
//
// Every program is run by argument vector. gcc's own messages are passed on, all
// but its notice that stabs are obsolete. On any failure no output file (nor its
// ELF) is left and the status is not 0; an output that is not a regular file
// (/dev/null) is never removed.
#pragma once

#include <string>
#include <vector>

struct cross_plan {
    bool link = true;
    std::vector<std::string> gcc_words; // mapped, in order, without -o
    std::string symbol_file;            // from -Wl,-R
    std::string output;                 // -o, else a.out when linking
};

// Where the words for gcc find 332gcc's parts and the compiler's own headers.
struct cross_parts {
    std::string plugin;           // the CPU32 plugin
    std::string compiler_include; // gcc's own headers, needed with -nostdinc
    std::string library_include;  // the stand-ins for the C library's headers
};

// 1, or 0 and *error for a command line that cannot be built.
int cross_parse(const std::vector<std::string> &args, const cross_parts &parts, cross_plan *plan,
                std::string *error);
// The assembler text that defines the symbol file's external symbols as absolute
// ones; names that are not plain identifiers are left out.
std::string cross_symbol_definitions(const std::vector<struct aout_symbol> &symbols);
// The whole build; the exit status of 332gcc.
int cross_gcc_main(const std::vector<std::string> &args);
