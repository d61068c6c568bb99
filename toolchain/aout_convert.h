// The converter from a linked m68k ELF executable to the board's a.out
// (aout_format.h): the header with a_entry at the text start, the text
// (read-only data included) and the data right after it - .data, then the global offset table
// (.got.plt, .got) that a PIC member of libgcc brings - each padded to a
// multiple of 4, the bss length, then the symbol table - the stabs rewritten for vek's symbol reader
// (stabs.h), then the symbols of .symtab with a leading "_" - and the string
// table.
//
// Symbol types: text 4, data 6 (the offset table's too), bss 8, absolute 2, plus 1 for a global or weak
// symbol. A static local that gcc names "count.0" takes the name of its stab
// ("count") when the stab gives the same address. Sections, file symbols and
// local absolute symbols (constants of assembler sources, such as libgcc's) are
// left out.
//
// Refused, with the reason: anything but a big-endian m68k ET_EXEC, relocation
// sections, an allocated section other than .text, the data parts and .bss, data
// that does not follow the padded text (or the part before it) directly, or bss
// that does not follow the data.
#pragma once

#include <string>
#include <vector>

// 1 and the a.out image, or 0 and *error. Warnings about stabs left out are
// appended to *warnings.
int aout_convert(const std::vector<unsigned char> &elf_image, std::vector<unsigned char> *aout,
                 std::vector<std::string> *warnings, std::string *error);
