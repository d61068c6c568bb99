// The a.out format of the board's executables, as every reader and writer in the
// system lays it out: the loader and the symbol reader, sumfix, the converter
// that makes the board's a.out from gcc's ELF, and the simulated kernel.
//
// File layout: the 32-byte header of eight 32-bit words, the text from offset
// 32, the initialised data right after it, the symbol table (a_syms bytes of
// 12-byte nlist entries) and the string table, which is the rest of the file and
// begins with its own length word. Every word is in the target byte order
// (byteorder.h). No reader tests the magic word; the toolchain writes AOUT_MAGIC.
//
// Every board program's text begins with the crt0 struct, CRT0_SIZE bytes of
// words in the target byte order, of which three serve the host: the program
// checksum, the board address of the dependency field and the time stamp.
// sumfix writes all three; the file command reads the checksum back. Four more
// tell the board's kernel where the program's data goes when it starts. The
// checksum makes the 32-bit sum of the whole words of text and of data
// SUMFIX_TARGET. The other side of the struct is written in assembler and linker
// language, which cannot include this header: toolchain/usercrt0_332.s lays it
// out, and the link scripts usercode.ld and romcode.ld give it its addresses and
// lengths; the toolchain's tests check the assembled struct against the offsets
// here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int AOUT_HEADER_SIZE = 32;
constexpr int AOUT_NLIST_SIZE = 12;
constexpr uint32_t AOUT_MAGIC = 0x00020107; // OMAGIC, machine 68020

struct aout_header {
    uint32_t a_magic; // no reader tests it
    int32_t a_text;
    int32_t a_data;
    int32_t a_bss;
    uint32_t a_syms;
    uint32_t a_entry; // board address of text byte 0
    uint32_t a_trsize;
    uint32_t a_drsize;
};

// One symbol-table entry; n_strx, n_desc and n_value are in the target byte
// order in the file.
struct aout_nlist {
    uint32_t n_strx;
    uint8_t n_type;
    uint8_t n_other;
    uint16_t n_desc;
    uint32_t n_value;
};

// n_type of the symbols that are no stabs; N_EXT is added for a global one.
enum { N_EXT = 1, N_ABS = 2, N_TEXT = 4, N_DATA = 6, N_BSS = 8 };

void aout_decode_header(const unsigned char *bytes, aout_header *header);
void aout_encode_header(const aout_header &header, unsigned char *bytes);
void aout_decode_nlist(const unsigned char *bytes, aout_nlist *entry);
void aout_encode_nlist(const aout_nlist &entry, unsigned char *bytes);

// The file offsets of the symbol table and of the string table: true, or false
// when the lengths are negative or the symbol table does not end inside a file
// of file_size bytes.
bool aout_table_offsets(const aout_header &header, int64_t file_size, int64_t *symbols,
                        int64_t *strings);

// What reading an open file's tables came to.
enum aout_tables_status {
    AOUT_TABLES_READ,
    AOUT_TABLES_NO_HEADER, // the file is shorter than a header
    AOUT_TABLES_OUTSIDE,   // negative lengths, or the symbol table ends past the file
    AOUT_TABLES_UNREADABLE,
};

// The header of an open a.out file, its symbol table's entries decoded (bytes
// past the last whole entry are left out) and its string table.
aout_tables_status aout_read_tables(FILE *file, aout_header *header,
                                    std::vector<aout_nlist> *entries,
                                    std::vector<unsigned char> *strings);
// The name at offset strx of a string table; null unless it begins and ends
// inside the table.
const char *aout_string_at(const std::vector<unsigned char> &strings, uint32_t strx);

// One entry of a symbol table with its name.
struct aout_symbol {
    std::string name;
    uint8_t type;
    uint32_t value;
};

// The symbol table of an a.out file, names resolved. 1, or 0 with *error set
// when the file cannot be read or its header, tables or names do not lie inside
// it (a name must end before the end of the string table).
int aout_read_symbols(const char *path, std::vector<aout_symbol> *symbols, std::string *error);

// The crt0 struct, at the start of the text: its size and its words' offsets.
constexpr int CRT0_SIZE = 32;
constexpr int CRT0_CHECKSUM_WORD = 8;
constexpr int CRT0_DEPENDENCY_WORD = 16;
constexpr int CRT0_TIME_WORD = 28;
// The linked address of the data and its length, the bss length, and where a
// RAM load puts the initializers (0 for a program linked to run in place).
constexpr int CRT0_DATA_WORD = 4;
constexpr int CRT0_DATA_SIZE_WORD = 12;
constexpr int CRT0_BSS_SIZE_WORD = 20;
constexpr int CRT0_INITIALIZERS_WORD = 24;

// The 32-bit sum of the whole words of text and data that the checksum word
// makes.
constexpr uint32_t SUMFIX_TARGET = 0x12488421;
