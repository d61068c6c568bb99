/*
 * Turns the 32-byte a.out header and 12-byte nlist entries to and from their byte form, finds the
 * symbol and string tables from the header's lengths, and reads them from an open file.
 * aout_read_symbols chains these steps: it opens the file, reads the tables through
 * aout_read_tables, then resolves each entry's name with aout_string_at, turning each failure into
 * one message. Every word goes through target_read_u32 or target_write_u32, so target_lsb must be
 * set before any call.
 */
#include "aout_format.h"

#include <cstdio>
#include <cstring>

#include "byteorder.h"
#include "paths.h"

void aout_decode_header(const unsigned char *bytes, aout_header *header)
{
    header->a_magic = target_read_u32(bytes);
    // The three lengths are read as unsigned words and cast to signed, so a word with its top bit
    // set becomes negative, which aout_table_offsets then rejects.
    header->a_text = (int32_t)target_read_u32(bytes + 4);
    header->a_data = (int32_t)target_read_u32(bytes + 8);
    header->a_bss = (int32_t)target_read_u32(bytes + 12);
    header->a_syms = target_read_u32(bytes + 16);
    header->a_entry = target_read_u32(bytes + 20);
    header->a_trsize = target_read_u32(bytes + 24);
    header->a_drsize = target_read_u32(bytes + 28);
}

void aout_encode_header(const aout_header &header, unsigned char *bytes)
{
    const uint32_t words[8] = {header.a_magic,          (uint32_t)header.a_text,
                               (uint32_t)header.a_data, (uint32_t)header.a_bss,
                               header.a_syms,           header.a_entry,
                               header.a_trsize,         header.a_drsize};
    for (int i = 0; i < 8; i++)
        target_write_u32(bytes + 4 * i, words[i]);
}

void aout_decode_nlist(const unsigned char *bytes, aout_nlist *entry)
{
    entry->n_strx = target_read_u32(bytes);
    entry->n_type = bytes[4];
    entry->n_other = bytes[5];
    entry->n_desc = (uint16_t)target_read_u16(bytes + 6);
    entry->n_value = target_read_u32(bytes + 8);
}

void aout_encode_nlist(const aout_nlist &entry, unsigned char *bytes)
{
    target_write_u32(bytes, entry.n_strx);
    bytes[4] = entry.n_type;
    bytes[5] = entry.n_other;
    (target_lsb ? put_u16_le : put_u16_be)(bytes + 6, entry.n_desc);
    target_write_u32(bytes + 8, entry.n_value);
}

bool aout_table_offsets(const aout_header &header, int64_t file_size, int64_t *symbols,
                        int64_t *strings)
{
    *symbols = AOUT_HEADER_SIZE + (int64_t)header.a_text + header.a_data;
    *strings = *symbols + header.a_syms;
    // Both offsets are written even when false is returned; a string table that starts exactly at
    // the end of the file is allowed and is empty.
    return header.a_text >= 0 && header.a_data >= 0 && *strings <= file_size;
}

aout_tables_status aout_read_tables(FILE *file, aout_header *header,
                                    std::vector<aout_nlist> *entries,
                                    std::vector<unsigned char> *strings)
{
    int64_t size = file_size_of_stream(file);
    std::vector<unsigned char> bytes(AOUT_HEADER_SIZE);
    if (size < AOUT_HEADER_SIZE || !file_read_at(file, 0, &bytes))
        return AOUT_TABLES_NO_HEADER;
    aout_decode_header(bytes.data(), header);
    int64_t table, string_table;
    if (!aout_table_offsets(*header, size, &table, &string_table))
        return AOUT_TABLES_OUTSIDE;
    std::vector<unsigned char> table_bytes(header->a_syms);
    // The string table is every byte from its offset to the end of the file; its leading length
    // word is not checked.
    strings->resize(size - string_table);
    if (!file_read_at(file, table, &table_bytes) || !file_read_at(file, string_table, strings))
        return AOUT_TABLES_UNREADABLE;
    // Integer division drops a trailing partial entry; e.g. a_syms 30 gives 2 entries.
    entries->resize(table_bytes.size() / AOUT_NLIST_SIZE);
    for (size_t i = 0; i < entries->size(); i++)
        aout_decode_nlist(&table_bytes[i * AOUT_NLIST_SIZE], &(*entries)[i]);
    return AOUT_TABLES_READ;
}

const char *aout_string_at(const std::vector<unsigned char> &strings, uint32_t strx)
{
    if (strx >= strings.size())
        return nullptr;
    const char *text = (const char *)&strings[strx];
    // The search for the NUL is bounded by the table, so a name running to the end without one is
    // refused rather than read past.
    return memchr(text, '\0', strings.size() - strx) != nullptr ? text : nullptr;
}

int aout_read_symbols(const char *path, std::vector<aout_symbol> *symbols, std::string *error)
{
    // The vector is cleared first, so every failure leaves it empty.
    symbols->clear();
    const char *refusal;
    owned_file file(file_open_input(path, &refusal));
    if (!file) {
        *error = refusal ? std::string(path) + " is " + refusal : std::string("cannot open ") + path;
        return 0;
    }
    aout_header header;
    std::vector<aout_nlist> entries;
    std::vector<unsigned char> strings;
    aout_tables_status status = aout_read_tables(file.get(), &header, &entries, &strings);
    if (status == AOUT_TABLES_NO_HEADER) {
        *error = std::string(path) + " is not an a.out file";
        return 0;
    }
    // An a_syms that is not a whole number of entries gets the same message as tables lying past
    // the file.
    if (status == AOUT_TABLES_OUTSIDE || header.a_syms % AOUT_NLIST_SIZE != 0) {
        *error = std::string(path) + ": symbol table outside the file";
        return 0;
    }
    if (status == AOUT_TABLES_UNREADABLE) {
        *error = std::string("cannot read ") + path;
        return 0;
    }
    for (const aout_nlist &entry : entries) {
        const char *name = aout_string_at(strings, entry.n_strx);
        if (name == nullptr) {
            *error = std::string(path) + ": symbol name outside the string table";
            // Entries already resolved are dropped so that a failure never returns part of a
            // table.
            symbols->clear();
            return 0;
        }
        symbols->push_back({name, entry.n_type, entry.n_value});
    }
    return 1;
}
