/*
 * Holds the kernel's memory map as a vector of blocks kept sorted by start address, whose indices
 * are the block ids shown, listed and matched by queries, plus an open-download flag and the
 * scratch buffer. Queries use a map_template in which MAP_ANY stands for a field left empty.
 * Changes go through free_block, which merges adjacent free blocks of one device, and through
 * carve, which cuts a new block out of a run of free ones. Since both erase and insert, any change
 * can shift the ids of later blocks.
 */
#include "memory_map.h"

#include <algorithm>
#include <cstdio>

#include "board_memory.h"
#include "board_text.h"

static std::vector<map_block> blocks;
static bool download_open = false;
static uint32_t scratch_start = 0, scratch_size = 0;

// Indexed by type number; map_type_text answers "?" for a number outside the table.
static const char *const type_texts[MB_TYPES] = {
    "Unused", "Memory Map", "Vector Table", "Code", "Data", "Data Inits",
    "Stacks", "Heap", "Executable", "Backup", "ROM Backup",
};
static const char *const device_texts[] = {"None", "New", "RAM", "ROM", "IO", "EEPROM"};

const char *map_type_text(int type)
{
    return type >= 0 && type < MB_TYPES ? type_texts[type] : "?";
}

const char *map_device_text(int device)
{
    return device >= MB_DEV_NONE && device <= MB_DEV_EEPROM ? device_texts[device] : "?";
}

static uint64_t block_end(const map_block &block)
{
    return (uint64_t)block.start + block.size;
}

// Only these types can be unloaded, written over by a RAM copy or forgotten.
static bool is_program(int type)
{
    return type == MB_EXECUTABLE || type == MB_BACKUP || type == MB_ROM_BACKUP;
}

static void sort_blocks()
{
    std::sort(blocks.begin(), blocks.end(),
              [](const map_block &a, const map_block &b) { return a.start < b.start; });
}

// The list is copied and sorted by start; any open download is closed.
void map_set_blocks(const std::vector<map_block> &list)
{
    blocks = list;
    sort_blocks();
    download_open = false;
}

const std::vector<map_block> &map_blocks()
{
    return blocks;
}

// Lower-case hex without leading zeros.
static std::string hex_field(uint32_t value)
{
    char text[16];
    snprintf(text, sizeof text, "%x", (unsigned)value);
    return text;
}

std::string map_block_text(int id)
{
    const map_block &b = blocks.at(id);
    return hex_field(id) + ":" + hex_field(b.type) + ":" + hex_field(b.device) + ":" + b.name +
           ":" + hex_field(b.start) + ":" + hex_field(b.size) + ":";
}

static bool parse_number_field(const std::string &text, int64_t *value)
{
    uint32_t number;
    if (text.empty()) {
        *value = MAP_ANY;
        return true;
    }
    if (!hex_parse(text, &number))
        return false;
    *value = number;
    return true;
}

// Wants exactly six fields, each ended by ":", with nothing after the last one. ":3:::::" gives
// any id, type 3, any device, no name, any start and any size. The name field is taken as text and
// not parsed as a number.
std::string map_parse_template(const std::string &fields, map_template *out)
{
    std::vector<std::string> parts;
    size_t from = 0, colon;
    while ((colon = fields.find(':', from)) != std::string::npos) {
        parts.push_back(fields.substr(from, colon - from));
        from = colon + 1;
    }
    if (parts.size() != 6 || from != fields.size())
        return "not six fields each ended by \":\"";
    int64_t *numbers[] = {&out->id, &out->type, &out->device, nullptr, &out->start, &out->size};
    for (int i = 0; i < 6; i++)
        if (numbers[i] != nullptr && !parse_number_field(parts[i], numbers[i]))
            return "field " + std::to_string(i + 1) + " is not a hexadecimal number";
    out->name = parts[3];
    return "";
}

// An empty name matches any name.
static bool fields_match(const map_block &b, const map_template &t)
{
    return (t.type == MAP_ANY || t.type == b.type) &&
           (t.device == MAP_ANY || t.device == b.device) && (t.name.empty() || t.name == b.name);
}

// The search starts after query.id, so passing back the previous result as the id walks through
// every match. Given a start, a block must overlap start..start+size, where a size of 0 or MAP_ANY
// counts as one byte. With no start, the size is a minimum.
int map_find_next(const map_template &query)
{
    for (size_t id = query.id == MAP_ANY ? 0 : (size_t)query.id + 1; id < blocks.size(); id++) {
        const map_block &b = blocks[id];
        if (!fields_match(b, query))
            continue;
        if (query.start != MAP_ANY) {
            uint64_t end = (uint64_t)query.start + (query.size == MAP_ANY || query.size == 0
                                                        ? 1 : (uint64_t)query.size);
            if (!((uint64_t)query.start < block_end(b) && b.start < end))
                continue;
        } else if (query.size != MAP_ANY && b.size < (uint64_t)query.size) {
            continue;
        }
        return (int)id;
    }
    return -1;
}

// Frees block id: Unused, named "free", joined with free neighbours of its device.
static void free_block(size_t id)
{
    blocks[id].type = MB_UNUSED;
    blocks[id].name = "free";
    auto joins = [](const map_block &low, const map_block &high) {
        return low.type == MB_UNUSED && high.type == MB_UNUSED && low.device == high.device &&
               block_end(low) == high.start;
    };
    // The following free neighbour is merged first, then the preceding one; after that the freed
    // block's content may sit at id - 1.
    if (id + 1 < blocks.size() && joins(blocks[id], blocks[id + 1])) {
        blocks[id].size += blocks[id + 1].size;
        blocks.erase(blocks.begin() + id + 1);
    }
    if (id > 0 && joins(blocks[id - 1], blocks[id])) {
        blocks[id - 1].size += blocks[id].size;
        blocks.erase(blocks.begin() + id);
    }
}

// Start and size must match exactly, not just overlap. If any match is not a program, nothing is
// freed. Matches are freed highest id first, so merges do not shift the ids still to be freed.
int map_unload(const map_template &what)
{
    std::vector<size_t> found;
    for (size_t id = 0; id < blocks.size(); id++) {
        const map_block &b = blocks[id];
        if (fields_match(b, what) && (what.id == MAP_ANY || what.id == (int64_t)id) &&
            (what.start == MAP_ANY || what.start == b.start) &&
            (what.size == MAP_ANY || what.size == b.size))
            found.push_back(id);
    }
    if (found.empty())
        return MAP_NO_BLOCK;
    for (size_t id : found)
        if (!is_program(blocks[id].type))
            return MAP_SYSTEM_BLOCK;
    for (size_t i = found.size(); i-- > 0;)
        free_block(found[i]);
    return MAP_OK;
}

// The blocks that together cover start to end, first to last, each one that
// takes; false when the range is not wholly covered so.
template <typename Takes>
static bool cover(uint64_t start, uint64_t end, Takes takes, size_t *first, size_t *last)
{
    size_t id = 0;
    while (id < blocks.size() && block_end(blocks[id]) <= start)
        id++;
    if (id == blocks.size() || blocks[id].start > start)
        return false;
    *first = id;
    for (uint64_t covered = start;; id++) {
        if (id == blocks.size() || !takes(blocks[id]) || blocks[id].start > covered)
            return false;
        covered = block_end(blocks[id]);
        if (covered >= end) {
            *last = id;
            return true;
        }
    }
}

// The free blocks of one device that cover the range.
static bool free_cover(uint64_t start, uint64_t end, size_t *first, size_t *last)
{
    int device = -1;
    // The first covering block fixes the device, so a run crossing into another device's free
    // block is refused.
    return cover(start, end, [&device](const map_block &b) {
        if (device < 0)
            device = b.device;
        return b.type == MB_UNUSED && b.device == device;
    }, first, last);
}

// A block of the type and name in place of the free blocks first to last, which
// cover start to end; what they hold beyond the range stays free.
static void carve(size_t first, size_t last, uint32_t start, uint64_t end, int type,
                  const std::string &name)
{
    int device = blocks[first].device;
    map_block low = blocks[first], high = blocks[last];
    blocks.erase(blocks.begin() + first, blocks.begin() + last + 1);
    std::vector<map_block> pieces;
    if (low.start < start)
        pieces.push_back({MB_UNUSED, device, low.start, start - low.start, low.name});
    pieces.push_back({type, device, start, (uint32_t)(end - start), name});
    if (block_end(high) > end)
        pieces.push_back({MB_UNUSED, device, (uint32_t)end, (uint32_t)(block_end(high) - end),
                          high.name});
    blocks.insert(blocks.begin() + first, pieces.begin(), pieces.end());
}

// *was_open reports a download left open. Any call closes it, even one that then fails, and a new
// one is opened only when the whole range lies in free blocks of one device.
int map_open_download(uint32_t start, uint32_t span, const std::string &name, bool *was_open)
{
    *was_open = download_open;
    download_open = false;
    uint64_t end = (uint64_t)start + span;
    if (span == 0 || end > 0x100000000ull)
        return MAP_UNMAPPED;
    if (!memory_mapped(start, span))
        return MAP_UNMAPPED;
    size_t first, last;
    if (!free_cover(start, end, &first, &last))
        return MAP_IN_USE;
    carve(first, last, start, end, MB_EXECUTABLE, name);
    download_open = true;
    return MAP_OK;
}

// The range must lie in RAM blocks that are free or hold programs. Such programs are freed whole,
// even beyond the range, and the range, now free, becomes one ROM Backup block.
bool map_take_ram_copy(const std::string &name, uint32_t start, uint64_t end)
{
    size_t first, last;
    auto ram = [](const map_block &b) {
        return b.device == MB_DEV_RAM && (b.type == MB_UNUSED || is_program(b.type));
    };
    if (end <= start || end > 0x100000000ull || !cover(start, end, ram, &first, &last))
        return false;
    // The programs whose code the copy writes over are gone, whole.
    for (size_t id = last + 1; id-- > first;)
        if (id < blocks.size() && is_program(blocks[id].type))
            free_block(id);
    // Checked again because the freed blocks must merge into free blocks of one device covering
    // the range.
    if (!free_cover(start, end, &first, &last))
        return false;
    carve(first, last, start, end, MB_ROM_BACKUP, name);
    return true;
}

bool map_close_download()
{
    bool was_open = download_open;
    download_open = false;
    return was_open;
}

// Only program blocks in RAM are freed; those in ROM and EEPROM stay.
void map_forget_ram_programs()
{
    download_open = false;
    for (size_t id = blocks.size(); id-- > 0;)
        if (id < blocks.size() && is_program(blocks[id].type) && blocks[id].device == MB_DEV_RAM)
            free_block(id);
}

// Stored as given; its placement is checked only when a layout is parsed.
void map_set_scratch(uint32_t start, uint32_t size)
{
    scratch_start = start;
    scratch_size = size;
}

uint32_t map_scratch_start()
{
    return scratch_start;
}

uint32_t map_scratch_size()
{
    return scratch_size;
}
