// Board executables on their way to the board: the load blocks an a.out file
// (aout_format.h) becomes, and the reads of it that loading and the file command
// make.
//
// aout_read_blocks makes, in this order and only when their size is above 0:
//   Program                     a_entry                          a_text  bytes
//   Initialized Global Data     a_entry + a_text                 a_data  none
//   Uninitialized Global Data   ... + a_data                     a_bss   none
//   Global Initializers         ... + a_bss                      a_data  bytes
// so the data area is reserved and its bytes travel behind the bss. The EEPROM
// layout keeps only the Program and its Global Initializers, right after it.
//
// A file is refused with "%s doesn't appear to be in a.out format, aborted\n"
// unless its lengths are not negative, the text and data lie inside it and it is
// at most 10,000,000 bytes long, and with a message of its own unless every
// block it makes ends inside the 32-bit address space. Nothing is allocated
// before those checks have passed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

struct io_stream;

constexpr int64_t AOUT_FILE_LIMIT = 10000000;

enum load_block_kind {
    BLOCK_PROGRAM = 1,
    BLOCK_DATA = 2,
    BLOCK_BSS = 3,
    BLOCK_INITIALIZERS = 4,
};

struct load_block {
    uint32_t start;
    uint32_t size; // never 0 in a list made here
    const char *name; // the kind's text, static
    int kind;
    std::vector<unsigned char> data; // empty for a block that only reserves memory
};

// In kind order, at most one of each, ascending and without overlaps.
using load_block_list = std::vector<load_block>;

// Finds path along the search path and reads it into list (emptied first): 1,
// or -1 when it cannot be found, opened or read (no message), or fails the
// format checks (the message on out, flushed).
int aout_read_blocks(io_stream *out, const char *path, load_block_list *list);

// 1 and the result, or 0 for an empty list (result untouched).
int load_blocks_lowest_start(const load_block_list &list, uint32_t *result);
int load_blocks_highest_end(const load_block_list &list, uint32_t *result); // last byte
int load_blocks_span(const load_block_list &list, uint32_t *start, uint32_t *size);
// The first Program block's size; 0 when there is none.
int load_blocks_program_size(const load_block_list &list, uint32_t *result);
// Program plus Global Initializers (a missing one counts 0).
int load_blocks_rom_size(const load_block_list &list, uint32_t *result);
// The EEPROM layout into placed (emptied first): the Program at address (its own
// start when none) and the Global Initializers right after it, each taking over
// its source block's bytes. 0 when list has no Program block, or when the placed
// blocks would run past the end of the address space.
int load_blocks_rom_layout(load_block_list &list, load_block_list *placed,
                           std::optional<uint32_t> address);
void load_blocks_free(load_block_list *list);

// Opens a file the user named for reading (file_open_input, paths.h): a FIFO or
// a device is never waited on. Null when it cannot be read; one that is no
// regular file is named on out ("%s is not a regular file\n").
FILE *aout_open_input(io_stream *out, const char *path);

// The header's entry address and the crt0 struct's checksum word of the
// executable at path (no search path): 1, or 0 with "Couldn't open %s for
// input, load aborted\n" on out when it cannot be read or is too short to hold
// both.
int aout_read_entry_and_checksum(io_stream *out, const char *path, uint32_t *checksum,
                                 uint32_t *entry);
