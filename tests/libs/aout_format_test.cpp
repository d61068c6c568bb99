/*
 * Checks the a.out helpers on files built in memory: header and entry encoding in both byte
 * orders, where the symbol and string tables may lie, the table walk, and the symbol reader on
 * good and damaged files. aout_file lays out a file, two_symbols_file is the good one the reading
 * tests start from, and with_uneven_table damages it. TempTree writes each file so it can be
 * opened by path. TargetOrder sets the global byte order for one case only.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aout_format.h"
#include "byteorder.h"
#include "file_test_support.h"
#include "paths.h"

namespace {

// Restores target_lsb to 0 on any exit from the scope, so the order one case picks cannot leak
// into later tests.
struct TargetOrder {
    explicit TargetOrder(int lsb) { target_lsb = lsb; }
    ~TargetOrder() { target_lsb = 0; }
};

// A file of the header, a_text + a_data bytes of program, the entries and the
// string table (its length word first).
std::string aout_file(aout_header header, const std::vector<aout_nlist> &entries,
                      const std::string &names)
{
    unsigned char bytes[AOUT_HEADER_SIZE];
    // a_syms comes from the entries so the header always matches them: two entries give 24 bytes.
    header.a_syms = (uint32_t)(entries.size() * AOUT_NLIST_SIZE);
    aout_encode_header(header, bytes);
    std::string file((const char *)bytes, sizeof bytes);
    file += std::string(header.a_text + header.a_data, 'P');
    for (const aout_nlist &entry : entries) {
        unsigned char nlist[AOUT_NLIST_SIZE];
        aout_encode_nlist(entry, nlist);
        file.append((const char *)nlist, sizeof nlist);
    }
    unsigned char length[4];
    // The length word counts itself, so the 11 bytes of names in two_symbols_file give 15.
    target_write_u32(length, (uint32_t)(4 + names.size()));
    return file + std::string((const char *)length, 4) + names;
}

// Text of 8 bytes, data of 4 and entry 0x400; aout_file fills in a_syms.
const aout_header TWO_SYMBOLS_HEADER{AOUT_MAGIC, 8, 4, 0, 0, 0x400, 0, 0};

// _main at the text's start and _buf in the bss; the string table holds 15 bytes.
std::string two_symbols_file()
{
    // Name offsets count from the table's start, length word included, so _main is at 4 and _buf
    // at 10; 0x40C is 0x400 past the 8 text and 4 data bytes.
    return aout_file(TWO_SYMBOLS_HEADER,
                     {{4, N_TEXT | N_EXT, 0, 0, 0x400}, {10, N_BSS, 0, 0, 0x40C}},
                     std::string("_main\0_buf\0", 11));
}

// The file with a symbol table one byte short of whole entries: the last entry's
// last byte then begins the string table.
std::string with_uneven_table(std::string file)
{
    aout_header header;
    aout_decode_header((const unsigned char *)file.data(), &header);
    // With a_syms 23 the table holds one whole entry; the strings begin 32 + 12 + 23 = 67 bytes in
    // and run to the file's end at 83, which is 16 bytes.
    header.a_syms -= 1;
    aout_encode_header(header, (unsigned char *)file.data());
    return file;
}

} // namespace

TEST(AoutFormat, HeaderAndNlistWordsInEitherByteOrder)
{
    const aout_header header{AOUT_MAGIC, 0x100, 0x20, 0x40, 0x18, 0x130000, 0, 0};
    const aout_nlist entry{0x11223344, 0x24, 0x55, 0x6677, 0x8899AABB};
    // With lsb 0 the second header word, a_text 0x100, is 00 00 01 00, and with lsb 1 it is 00 01
    // 00 00; in the entry only the 4- and 2-byte fields turn round, while n_type and n_other stay
    // put.
    struct Case {
        int lsb;
        std::vector<unsigned char> header_start, nlist;
    } cases[] = {
        {0,
         {0x00, 0x02, 0x01, 0x07, 0x00, 0x00, 0x01, 0x00},
         {0x11, 0x22, 0x33, 0x44, 0x24, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB}},
        {1,
         {0x07, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00},
         {0x44, 0x33, 0x22, 0x11, 0x24, 0x55, 0x77, 0x66, 0xBB, 0xAA, 0x99, 0x88}},
    };
    for (const Case &c : cases) {
        TargetOrder order(c.lsb);
        unsigned char bytes[AOUT_HEADER_SIZE];
        aout_encode_header(header, bytes);
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8), c.header_start) << c.lsb;
        aout_header decoded;
        aout_decode_header(bytes, &decoded);
        EXPECT_EQ(decoded.a_entry, 0x130000u) << c.lsb;
        EXPECT_EQ(target_read_u32(bytes + 20), 0x130000u) << c.lsb << ": the entry is word 5";
        EXPECT_EQ(decoded.a_syms, 0x18u) << c.lsb;
        EXPECT_EQ(decoded.a_bss, 0x40) << c.lsb;

        unsigned char nlist[AOUT_NLIST_SIZE];
        aout_encode_nlist(entry, nlist);
        EXPECT_EQ(std::vector<unsigned char>(nlist, nlist + sizeof nlist), c.nlist) << c.lsb;
        aout_nlist back;
        aout_decode_nlist(nlist, &back);
        EXPECT_EQ(back.n_strx, entry.n_strx) << c.lsb;
        EXPECT_EQ(back.n_desc, entry.n_desc) << c.lsb;
        EXPECT_EQ(back.n_value, entry.n_value) << c.lsb;
    }
}

TEST(AoutFormat, TableOffsetsLieInsideTheFile)
{
    // Symbols start at 32 + text + data and strings a_syms bytes later. The first case ends the
    // file right at the string offset, 80, and still fits; one byte less does not, and negative
    // sizes and a wrapping a_syms are refused.
    struct Case {
        const char *label;
        int32_t text, data;
        uint32_t syms;
        int64_t file_size;
        bool fits;
        int64_t symbols, strings;
    } cases[] = {
        {"after text and data", 0x10, 0x8, 24, 32 + 0x18 + 24, true, 32 + 0x18, 32 + 0x18 + 24},
        {"symbols one byte past the end", 0x10, 0x8, 24, 32 + 0x18 + 23, false, 0, 0},
        {"negative text", -4, 0, 0, 1000, false, 0, 0},
        {"negative data", 0, -4, 0, 1000, false, 0, 0},
        {"symbol length that would wrap", 0, 0, 0xFFFFFFF4u, 1000, false, 0, 0},
    };
    for (const Case &c : cases) {
        aout_header header{AOUT_MAGIC, c.text, c.data, 0, c.syms, 0, 0, 0};
        int64_t symbols, strings;
        ASSERT_EQ(aout_table_offsets(header, c.file_size, &symbols, &strings), c.fits) << c.label;
        if (c.fits) {
            EXPECT_EQ(symbols, c.symbols) << c.label;
            EXPECT_EQ(strings, c.strings) << c.label;
        }
    }
}

// The walk that the symbol reader and the toolchain share: the whole entries,
// and the rest of the file as the string table, whose names must end inside it.
TEST(AoutFormat, ReadTablesDecodesTheWholeEntriesAndTakesTheRestAsStrings)
{
    TempTree tree;
    std::string good = two_symbols_file();
    // The 56-byte cut ends after the first entry, though a_syms asks for 24 bytes from offset 44.
    struct Case {
        const char *label;
        std::string file;
        aout_tables_status status;
        size_t entries, strings;
    } cases[] = {
        {"two entries", good, AOUT_TABLES_READ, 2, 15},
        {"a part of an entry left over", with_uneven_table(good), AOUT_TABLES_READ, 1, 16},
        {"shorter than a header", good.substr(0, 20), AOUT_TABLES_NO_HEADER, 0, 0},
        {"table past the end", good.substr(0, 32 + 12 + 12), AOUT_TABLES_OUTSIDE, 0, 0},
    };
    std::vector<aout_nlist> entries;
    std::vector<unsigned char> strings;
    // A failed open gives AOUT_TABLES_UNREADABLE, which no case expects.
    auto read = [&](const std::string &content) {
        owned_file file(fopen(tree.file("tables", content).c_str(), "rb"));
        aout_header header;
        return file ? aout_read_tables(file.get(), &header, &entries, &strings)
                    : AOUT_TABLES_UNREADABLE;
    };
    for (const Case &c : cases) {
        ASSERT_EQ(read(c.file), c.status) << c.label;
        if (c.status != AOUT_TABLES_READ)
            continue;
        EXPECT_EQ(entries.size(), c.entries) << c.label;
        EXPECT_EQ(strings.size(), c.strings) << c.label;
        EXPECT_EQ(entries[0].n_value, 0x400u) << c.label;
    }

    ASSERT_EQ(read(good), AOUT_TABLES_READ);
    EXPECT_STREQ(aout_string_at(strings, 4), "_main");
    EXPECT_STREQ(aout_string_at(strings, 5), "main") << "a name may begin inside another";
    EXPECT_EQ(aout_string_at(strings, (uint32_t)strings.size()), nullptr);
    strings.resize(14); // _buf loses its end
    // With the NUL at 14 cut off, _buf has no end inside the table, while _main still ends at 9.
    EXPECT_EQ(aout_string_at(strings, 10), nullptr);
    EXPECT_STREQ(aout_string_at(strings, 4), "_main");
}

TEST(AoutFormat, ReadSymbolsResolvesNamesAndRefusesWhatLiesOutside)
{
    TempTree tree;
    std::string good = two_symbols_file();
    std::vector<aout_symbol> symbols;
    std::string error;
    ASSERT_EQ(aout_read_symbols(tree.file("good", good).c_str(), &symbols, &error), 1) << error;
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].name, "_main");
    EXPECT_EQ(symbols[0].type, 5);
    EXPECT_EQ(symbols[0].value, 0x400u);
    EXPECT_EQ(symbols[1].name, "_buf");
    EXPECT_EQ(symbols[1].type, 8);

    // The uneven table that the walk accepts is refused here, with the same message as a table
    // past the end.
    struct Case {
        const char *label;
        std::string file, error;
    } cases[] = {
        {"shorter than a header", good.substr(0, 20), " is not an a.out file"},
        {"uneven symbol table", with_uneven_table(good), ": symbol table outside the file"},
        {"table past the end", good.substr(0, 32 + 12 + 12), ": symbol table outside the file"},
        {"name without its end", aout_file(TWO_SYMBOLS_HEADER, {{4, N_TEXT | N_EXT, 0, 0, 0}}, "_main"),
         ": symbol name outside the string table"},
    };
    for (const Case &c : cases) {
        std::string path = tree.file("bad", c.file);
        // A stale entry goes in first so the checks show that a failure empties the list.
        symbols.assign(1, aout_symbol{"stale", 0, 0});
        EXPECT_EQ(aout_read_symbols(path.c_str(), &symbols, &error), 0) << c.label;
        EXPECT_EQ(error, path + c.error) << c.label;
        EXPECT_TRUE(symbols.empty()) << c.label;
    }
    EXPECT_EQ(aout_read_symbols(tree.path("missing").c_str(), &symbols, &error), 0);
    EXPECT_EQ(error, "cannot open " + tree.path("missing"));
}
