/*
 * Keeps the board's address space as a list of regions sorted by start address, each owning a byte
 * vector of its own size. Every access first goes through check_range, which uses memory_reach to
 * hop from region to region, and only a fully reachable range is then copied piece by piece by
 * walk, so a refused access touches nothing. Writes and loads both go through store, which also
 * widens the written range that memory_take_written hands out and then empties. layout_serial
 * grows on every clear and every added region, so a caller can tell that the layout has changed.
 */
#include "board_memory.h"

#include <algorithm>

#include "board_text.h"
#include "byteorder.h"

struct region_bytes {
    memory_region region;
    std::vector<unsigned char> bytes;
};

static std::vector<region_bytes> regions; // by start address
static uint64_t layout_serial = 0;
// The range starts empty, with start above end, so nothing is reported until a store succeeds; a
// write of 4 bytes at 0x100 and then 2 bytes at 0x80 leave 0x80 to 0x104.
static uint64_t written_start = UINT64_MAX, written_end = 0;

// Computed in 64 bits so that a region ending at the top of the address space, such as start
// 0xFFFF0000 and size 0x10000, gives 0x100000000 rather than wrapping to 0.
static uint64_t region_end(const memory_region &region)
{
    return (uint64_t)region.start + region.size;
}

void memory_clear()
{
    regions.clear();
    layout_serial++;
}

std::string memory_add_region(int device, uint32_t start, uint32_t size)
{
    memory_region region{device, start, size};
    if (size == 0)
        return "empty region";
    // An end above 2^32 means the region would wrap past address 0xFFFFFFFF.
    if (region_end(region) > 0x100000000ull)
        return "region runs past the end of the address space";
    uint64_t total = size;
    for (const region_bytes &other : regions) {
        // Half-open ranges overlap when each one starts before the other ends; the same pass also
        // sums the sizes for the total limit.
        if (start < region_end(other.region) && other.region.start < region_end(region))
            return "region overlaps another one";
        total += other.region.size;
    }
    if (total > MEMORY_TOTAL_LIMIT)
        return "more memory than the board can hold (64 MiB)";
    regions.push_back({region, std::vector<unsigned char>(size)});
    layout_serial++;
    // Keeps the list in address order, which is the order memory_regions reports.
    std::sort(regions.begin(), regions.end(), [](const region_bytes &a, const region_bytes &b) {
        return a.region.start < b.region.start;
    });
    return "";
}

std::vector<memory_region> memory_regions()
{
    std::vector<memory_region> list;
    for (const region_bytes &r : regions)
        list.push_back(r.region);
    return list;
}

// Takes a 64-bit address so that the position just past 0xFFFFFFFF finds no region instead of
// wrapping to 0.
static region_bytes *region_at(uint64_t address)
{
    for (region_bytes &r : regions)
        if (address >= r.region.start && address < region_end(r.region))
            return &r;
    return nullptr;
}

int memory_device_at(uint32_t address)
{
    region_bytes *r = region_at(address);
    return r ? r->region.device : MB_DEV_NONE;
}

uint32_t memory_reach(uint32_t address, uint32_t count, bool writing)
{
    uint64_t at = address, end = (uint64_t)address + count;
    // With RAM at 0x0-0x1000 and ROM at 0x1000-0x2000, a write of 0x20 bytes at 0xFF0 stops at the
    // ROM and reaches 0x10; a read of the same range hops to 0x2000, which is capped at the end of
    // 0x1010, giving 0x20.
    while (at < end) {
        region_bytes *r = region_at(at);
        if (r == nullptr || (writing && r->region.device == MB_DEV_ROM))
            break;
        at = region_end(r->region);
    }
    return (uint32_t)(std::min(at, end) - address);
}

std::string memory_refusal(uint32_t address, uint32_t count, bool writing)
{
    uint32_t reach = memory_reach(address, count, writing);
    if (reach == count)
        return "";
    uint64_t at = (uint64_t)address + reach;
    // When the first refused byte is mapped, the only thing that could have stopped the reach is
    // ROM during a write.
    if (region_at(at) != nullptr)
        return "a write to ROM at " + text_address((uint32_t)at);
    return "nothing mapped at " + text_address((uint32_t)at);
}

// Checks the whole range first, so that a refused access changes nothing.
static int check_range(uint32_t address, uint32_t count, bool writing)
{
    uint32_t reach = memory_reach(address, count, writing);
    if (reach == count)
        return MEM_OK;
    return region_at((uint64_t)address + reach) == nullptr ? MEM_UNMAPPED : MEM_READ_ONLY;
}

bool memory_mapped(uint32_t address, uint32_t count)
{
    return check_range(address, count, false) == MEM_OK;
}

// Only called after check_range gave MEM_OK, so region_at never returns null here; offset is the
// position in the caller's buffer and piece is the part lying in the current region.
template <typename Copy> static void walk(uint32_t address, uint32_t count, Copy copy)
{
    uint64_t at = address, end = (uint64_t)address + count;
    while (at < end) {
        region_bytes *r = region_at(at);
        uint64_t piece = std::min(end, region_end(r->region)) - at;
        copy(r->bytes.data() + (at - r->region.start), (size_t)(at - address), (size_t)piece);
        at += piece;
    }
}

int memory_read(uint32_t address, uint32_t count, unsigned char *bytes)
{
    int status = check_range(address, count, false);
    if (status == MEM_OK)
        walk(address, count, [&](unsigned char *memory, size_t offset, size_t n) {
            std::copy(memory, memory + n, bytes + offset);
        });
    return status;
}

static int store(uint32_t address, const unsigned char *bytes, uint32_t count, bool rom_too)
{
    // A load passes writing as false so that ROM is not refused, while unmapped bytes still are.
    int status = check_range(address, count, !rom_too);
    // An empty access does not widen the range; otherwise a zero-length store at 0 would pull
    // written_start down to 0.
    if (status == MEM_OK && count > 0) {
        written_start = std::min<uint64_t>(written_start, address);
        written_end = std::max<uint64_t>(written_end, (uint64_t)address + count);
    }
    if (status == MEM_OK)
        walk(address, count, [&](unsigned char *memory, size_t offset, size_t n) {
            std::copy(bytes + offset, bytes + offset + n, memory);
        });
    return status;
}

int memory_write(uint32_t address, const unsigned char *bytes, uint32_t count)
{
    return store(address, bytes, count, false);
}

int memory_load(uint32_t address, const unsigned char *bytes, uint32_t count)
{
    return store(address, bytes, count, true);
}

int memory_read_u32(uint32_t address, uint32_t *value)
{
    unsigned char word[4];
    int status = memory_read(address, 4, word);
    if (status == MEM_OK)
        *value = get_u32_be(word);
    return status;
}

int memory_write_u32(uint32_t address, uint32_t value)
{
    unsigned char word[4];
    put_u32_be(word, value);
    return memory_write(address, word, 4);
}

// Matches only an exact region start; an address inside a region gives null.
unsigned char *memory_region_bytes(uint32_t start)
{
    for (region_bytes &r : regions)
        if (r.region.start == start)
            return r.bytes.data();
    return nullptr;
}

uint64_t memory_layout_serial()
{
    return layout_serial;
}

bool memory_take_written(uint32_t *start, uint64_t *end)
{
    if (written_start >= written_end)
        return false;
    *start = (uint32_t)written_start;
    *end = written_end;
    written_start = UINT64_MAX;
    written_end = 0;
    return true;
}
