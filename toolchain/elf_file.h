// A linked 32-bit big-endian ELF executable as the converter to a.out reads it:
// its sections with their bytes, its symbols and its stabs. Every offset, size
// and name is checked against the file; elf_read refuses anything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum {
    ELF_SHT_SYMTAB = 2,
    ELF_SHT_RELA = 4,
    ELF_SHT_NOBITS = 8,
    ELF_SHT_REL = 9,
    ELF_SHF_ALLOC = 2,
    ELF_SHN_UNDEF = 0,
    ELF_SHN_ABS = 0xFFF1,
    ELF_SHN_COMMON = 0xFFF2,
    ELF_STT_SECTION = 3,
    ELF_STT_FILE = 4,
    ELF_STB_LOCAL = 0,
};

struct elf_section {
    std::string name;
    uint32_t type, flags, addr, size, link;
    std::vector<unsigned char> bytes; // empty for NOBITS
};

struct elf_symbol {
    std::string name;
    uint32_t value;
    int type, binding;
    uint16_t section;
};

// One stab entry with its text.
struct stab_entry {
    uint8_t type, other;
    uint16_t desc;
    uint32_t value;
    std::string text;
};

struct elf_file {
    uint16_t type, machine;
    std::vector<elf_section> sections;
    std::vector<elf_symbol> symbols;
    std::vector<stab_entry> stabs; // the units' header entries left out
};

// 1, or 0 with *error set.
int elf_read(const std::vector<unsigned char> &image, elf_file *elf, std::string *error);
