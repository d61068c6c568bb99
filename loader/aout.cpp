/*
 * Turns an a.out executable into load blocks and answers questions about such lists.
 * aout_read_blocks finds the file on the search path and checks the decoded header against the
 * file size and the 32-bit address space before allocating anything. It then reads text and data
 * and passes the four blocks to add_block, which drops the empty ones. The load_blocks_* queries
 * only read a list, while load_blocks_rom_layout takes the Program and Global Initializers bytes
 * out of it, so it comes after every other use of them.
 */
#include "aout.h"

#include <cstdio>
#include <string>

#include "aout_format.h"
#include "byteorder.h"
#include "iob_wn.h"
#include "paths.h"
#include "vekpath.h"

// The format checks: lengths that are not negative and text and data inside a
// file of at most AOUT_FILE_LIMIT bytes.
static bool header_fits(const aout_header &h, int64_t file_size)
{
    // Checked first because a negative length would become a huge size once cast to unsigned for
    // the vectors and blocks.
    if (h.a_text < 0 || h.a_data < 0 || h.a_bss < 0)
        return false;
    // Summed in 64 bits, so two 32-bit lengths cannot wrap; with a_text 100 and a_data 20 the file
    // must hold the header plus 120 bytes.
    if (AOUT_HEADER_SIZE + (int64_t)h.a_text + h.a_data > file_size)
        return false;
    return file_size <= AOUT_FILE_LIMIT;
}

// The Global Initializers, the highest block, end by 2^32.
static bool blocks_fit_memory(const aout_header &h)
{
    // Data counts twice because its reserved area and its Global Initializers copy both take
    // memory. Take a_entry 0xFFFF0000, a_text 0x8000, a_data 0x4000 and a_bss 0x1000: they end at
    // 0x100001000, past 2^32, and are refused. The 64-bit sum keeps such an end from wrapping to a
    // small number.
    uint64_t end = (uint64_t)h.a_entry + (uint64_t)h.a_text + 2 * (uint64_t)h.a_data + h.a_bss;
    return end <= (uint64_t)1 << 32;
}

static void add_block(load_block_list *list, int kind, const char *name, uint32_t start,
                      int32_t size, std::vector<unsigned char> data = {})
{
    // Blocks of size 0 are left out, so every size in a list made here is above 0, which the
    // last-byte sums in load_blocks_highest_end rely on.
    if (size > 0)
        list->push_back(load_block{start, (uint32_t)size, name, kind, std::move(data)});
}

FILE *aout_open_input(io_stream *out, const char *path)
{
    const char *refusal;
    FILE *file = file_open_input(path, &refusal);
    if (refusal != nullptr) {
        io_printf(out, "%s is %s\n", path, refusal);
        io_flush(out);
    }
    return file;
}

int aout_read_entry_and_checksum(io_stream *out, const char *path, uint32_t *checksum,
                                 uint32_t *entry)
{
    // One read of the first CHECKSUM_OFFSET + 4 bytes covers both the header and the checksum
    // word; a file shorter than that fails the read and gets the message below.
    constexpr int CHECKSUM_OFFSET = AOUT_HEADER_SIZE + CRT0_CHECKSUM_WORD;
    owned_file file(aout_open_input(out, path));
    std::vector<unsigned char> words(CHECKSUM_OFFSET + 4);
    if (!file || !file_read_at(file.get(), 0, &words)) {
        io_printf(out, "Couldn't open %s for input, load aborted\n", path);
        io_flush(out);
        return 0;
    }
    aout_header header;
    aout_decode_header(words.data(), &header);
    *entry = header.a_entry;
    *checksum = target_read_u32(words.data() + CHECKSUM_OFFSET);
    return 1;
}

int aout_read_blocks(io_stream *out, const char *path, load_block_list *list)
{
    list->clear();
    std::string found;
    if (!cfg_find_in_search_path(path, &found))
        return -1;
    owned_file file(aout_open_input(out, found.c_str()));
    if (!file)
        return -1;
    unsigned char bytes[AOUT_HEADER_SIZE];
    if (fread(bytes, 1, sizeof bytes, file.get()) != sizeof bytes)
        return -1;
    aout_header h;
    aout_decode_header(bytes, &h);
    if (!header_fits(h, file_size_of_stream(file.get()))) {
        io_printf(out, "%s doesn't appear to be in a.out format, aborted\n", path);
        io_flush(out);
        return -1;
    }
    if (!blocks_fit_memory(h)) {
        io_printf(out, "%s: its addresses run past the end of memory (0xFFFFFFFF), aborted\n",
                  path);
        io_flush(out);
        return -1;
    }
    // Allocated only now, after both checks, so a bogus header cannot ask for a huge buffer.
    std::vector<unsigned char> text(h.a_text), data(h.a_data);
    if (!file_read_at(file.get(), AOUT_HEADER_SIZE, &text) ||
        !file_read_at(file.get(), AOUT_HEADER_SIZE + h.a_text, &data))
        return -1;
    // With a_entry 0x1000, a_text 0x200, a_data 0x40 and a_bss 0x80, data starts at 0x1200, bss at
    // 0x1240 and the Global Initializers at 0x12C0. blocks_fit_memory keeps these 32-bit sums from
    // wrapping, except for an initializers start of exactly 2^32 when a_data is 0, a block
    // add_block drops.
    uint32_t data_start = h.a_entry + (uint32_t)h.a_text;
    uint32_t bss_start = data_start + (uint32_t)h.a_data;
    add_block(list, BLOCK_PROGRAM, "Program", h.a_entry, h.a_text, std::move(text));
    // This block only reserves the data area; its bytes travel in the Global Initializers block
    // added last.
    add_block(list, BLOCK_DATA, "Initialized Global Data", data_start, h.a_data);
    add_block(list, BLOCK_BSS, "Uninitialized Global Data", bss_start, h.a_bss);
    add_block(list, BLOCK_INITIALIZERS, "Global Initializers", bss_start + (uint32_t)h.a_bss,
              h.a_data, std::move(data));
    return 1;
}

int load_blocks_lowest_start(const load_block_list &list, uint32_t *result)
{
    if (list.empty())
        return 0;
    uint32_t lowest = list[0].start;
    for (const load_block &block : list)
        if (block.start < lowest)
            lowest = block.start;
    *result = lowest;
    return 1;
}

int load_blocks_highest_end(const load_block_list &list, uint32_t *result)
{
    if (list.empty())
        return 0;
    uint32_t highest = 0;
    for (const load_block &block : list)
        if (block.start + block.size - 1 > highest)
            highest = block.start + block.size - 1;
    *result = highest;
    return 1;
}

int load_blocks_span(const load_block_list &list, uint32_t *start, uint32_t *size)
{
    uint32_t lowest, highest;
    if (!load_blocks_lowest_start(list, &lowest) || !load_blocks_highest_end(list, &highest))
        return 0;
    *start = lowest;
    *size = highest - lowest + 1;
    return 1;
}

static const load_block *first_of_kind(const load_block_list &list, int kind)
{
    for (const load_block &block : list)
        if (block.kind == kind)
            return &block;
    return nullptr;
}

int load_blocks_program_size(const load_block_list &list, uint32_t *result)
{
    const load_block *program = first_of_kind(list, BLOCK_PROGRAM);
    if (program == nullptr)
        return 0;
    *result = program->size;
    return 1;
}

int load_blocks_rom_size(const load_block_list &list, uint32_t *result)
{
    const load_block *program = first_of_kind(list, BLOCK_PROGRAM);
    const load_block *initializers = first_of_kind(list, BLOCK_INITIALIZERS);
    if (program == nullptr)
        return 0;
    *result = program->size + (initializers ? initializers->size : 0);
    return 1;
}

int load_blocks_rom_layout(load_block_list &list, load_block_list *placed,
                           std::optional<uint32_t> address)
{
    placed->clear();
    load_block *program = nullptr, *initializers = nullptr;
    for (load_block &block : list) {
        if (block.kind == BLOCK_PROGRAM && program == nullptr)
            program = &block;
        if (block.kind == BLOCK_INITIALIZERS && initializers == nullptr)
            initializers = &block;
    }
    if (program == nullptr)
        return 0;
    uint32_t start = address.value_or(program->start);
    uint64_t end = (uint64_t)start + program->size + (initializers ? initializers->size : 0);
    if (end > (uint64_t)1 << 32)
        return 0;
    for (load_block *source : {program, initializers}) {
        if (source == nullptr)
            continue;
        // The initializers follow the Program wherever it is placed: a start of 0x2000 and a
        // Program of 0x200 put them at 0x2200, not at their own linked address.
        uint32_t at = source == program ? start : start + program->size;
        placed->push_back(load_block{at, source->size, source->name, source->kind, {}});
        placed->back().data.swap(source->data); // the source is left without bytes
    }
    return 1;
}

void load_blocks_free(load_block_list *list)
{
    list->clear();
    list->shrink_to_fit();
}
