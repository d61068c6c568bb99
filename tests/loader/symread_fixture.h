// Helpers of the symbol-reader tests: a fresh symbol table per test, a.out files
// made of symbol entries, and the reader's output and the Types it bound.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "../libs/io_test_support.h"
#include "aout_format.h"
#include "byteorder.h"
#include "errors.h"
#include "symread.h"
#include "symtab.h"
#include "type.h"

enum : uint8_t {
    ABS_EXTERNAL = 3,
    TEXT_LOCAL = 4,
    TEXT_EXTERNAL = 5,
    DATA_LOCAL = 6,
    DATA_EXTERNAL = 7,
    BSS_LOCAL = 8,
    BSS_EXTERNAL = 9,
    STAB_GSYM = 0x20,
    STAB_FUN = 0x24,
    STAB_STSYM = 0x26,
    STAB_SLINE = 0x44,
    STAB_SO = 0x64,
    STAB_LSYM = 0x80,
};

// One symbol-table entry. Its text goes into the string table, unless strx is
// given (the entry then points there, wherever that is); an unterminated text
// goes last, without its terminator.
struct Entry {
    uint8_t type;
    std::string text;
    uint32_t value = 0;
    int64_t strx = -1;
    bool unterminated = false;
};

// An a.out image with no data: the header, text_size zero bytes of text linked
// at text_start, the entries, and the string table (length word, then each text
// with its terminator).
inline std::string symbol_image(const std::vector<Entry> &entries, uint32_t text_start = 0,
                                int32_t text_size = 0)
{
    std::string strings(4, '\0'), table, tail;
    std::vector<uint32_t> offsets;
    for (const Entry &e : entries) {
        offsets.push_back((uint32_t)(e.strx >= 0 ? e.strx : (int64_t)strings.size()));
        if (e.unterminated)
            tail = e.text;
        else if (e.strx < 0)
            strings += e.text + '\0';
    }
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry &e = entries[i];
        unsigned char bytes[AOUT_NLIST_SIZE];
        uint32_t strx = e.unterminated ? (uint32_t)strings.size() : offsets[i];
        aout_encode_nlist({strx, e.type, 0, 0, e.value}, bytes);
        table.append((const char *)bytes, sizeof bytes);
    }
    strings += tail;
    target_write_u32((unsigned char *)strings.data(), (uint32_t)strings.size());
    aout_header header{AOUT_MAGIC, text_size, 0, 0, (uint32_t)table.size(), text_start, 0, 0};
    unsigned char bytes[AOUT_HEADER_SIZE];
    aout_encode_header(header, bytes);
    return std::string((const char *)bytes, sizeof bytes) + std::string(text_size, '\0') + table +
           strings;
}

struct SymreadTest : testing::Test {
    TempTree tree;
    CapturedStream out;

    void SetUp() override
    {
        symtab_init();
        internal_error_ask = 0;
    }
    void TearDown() override { compile_output = nullptr; }

    // What the reader printed for the image (its result in *result).
    std::string read(const std::string &image, int *result = nullptr)
    {
        std::string path = tree.file("prog", image);
        int status = symread_file(&out.stream, path.c_str());
        if (result)
            *result = status;
        std::string text = out.all();
        for (size_t at; (at = text.find(path)) != std::string::npos;)
            text.replace(at, path.size(), "prog");
        return text;
    }
    static symbol_value *value_of(const std::string &name)
    {
        return symbol_current_value(symbol_create(name));
    }
    static std::string printed(Type *type)
    {
        CapturedStream listing;
        type_print(&listing.stream, type);
        return listing.all();
    }
    // The printed Type bound to a name, "unbound" when none is.
    static std::string printed(const std::string &name)
    {
        symbol_value *value = value_of(name);
        return value ? printed(value->type) : "unbound";
    }
    // A pc and the function that holds it (none: nullptr).
    struct pc_case {
        uint32_t pc;
        const char *function;
    };
    static void expect_functions(const std::vector<pc_case> &cases, const char *label = "")
    {
        for (const pc_case &c : cases) {
            Symbol *found = find_function_by_pc(c.pc);
            EXPECT_STREQ(found ? symbol_name(found) : "none", c.function ? c.function : "none")
                << label << " " << std::hex << c.pc;
        }
    }
};
