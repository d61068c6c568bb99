// The blocks of code found to hold only instructions that the CPU32 has, so that
// each is looked at once until its memory changes (cpu_parts.h). A longer block
// than LONGEST_BLOCK is looked at each time it runs.
#include <algorithm>

#include "cpu32.h"
#include "cpu_parts.h"

constexpr uint32_t LONGEST_BLOCK = 4096; // the longest remembered
constexpr uint8_t MOST_COVERING = 255;

cpu_recent_block cpu_recent_blocks[CPU_RECENT_BLOCKS];

void cpu_forget_recent_blocks()
{
    std::fill(std::begin(cpu_recent_blocks), std::end(cpu_recent_blocks), cpu_recent_block{});
}

// The checked page of the halfword at address, made if asked, and the halfword's
// place in it.
struct code_spot {
    cpu_checked_page *page;
    uint32_t index;
};

static code_spot spot_of(cpu_region &r, uint64_t address, bool make)
{
    uint64_t offset = address - r.code_base;
    std::unique_ptr<cpu_checked_page> &page = r.checked[offset / CPU_CODE_PAGE];
    if (page == nullptr && make)
        page = std::make_unique<cpu_checked_page>();
    return {page.get(), (uint32_t)(offset % CPU_CODE_PAGE / 2)};
}

// Counts the checked block of size bytes at address on the halfwords it covers,
// or (by -1) no longer.
static void cover(cpu_region &r, uint32_t address, uint32_t size, int by)
{
    for (uint64_t at = address; at < (uint64_t)address + size; at += 2) {
        code_spot s = spot_of(r, at, true);
        uint8_t &count = s.page->covering[s.index];
        if (count != MOST_COVERING)
            count = (uint8_t)(count + by);
    }
}

static void remember_checked(cpu_region &r, uint32_t address, uint32_t size)
{
    code_spot s = spot_of(r, address, true);
    uint16_t &length = s.page->length[s.index];
    if (length != 0)
        cover(r, address, length, -1);
    length = (uint16_t)size;
    cover(r, address, size, 1);
    cpu_recent_place(address) = {address, size};
}

void cpu_forget_checked(uint64_t start, uint64_t end)
{
    for (cpu_region &r : cpu_regions) {
        uint64_t from = std::max<uint64_t>(r.code_base, start > LONGEST_BLOCK ? start - LONGEST_BLOCK : 0);
        uint64_t to = std::min<uint64_t>(r.end, end);
        for (uint64_t at = from & ~1ull; at < to; at += 2) {
            code_spot s = spot_of(r, at, false);
            if (s.page == nullptr) { // on to the next page
                at += CPU_CODE_PAGE - 2 - (at - r.code_base) % CPU_CODE_PAGE;
                continue;
            }
            uint16_t &length = s.page->length[s.index];
            if (length != 0 && at + length > start) {
                cover(r, (uint32_t)at, length, -1);
                length = 0;
                if (cpu_recent_place(at).address == at)
                    cpu_recent_place(at) = {};
            }
        }
    }
}

// Most writes go to a page without any checked code.
void cpu_forget_written_code(uint64_t address, int size)
{
    uint64_t last = address + (uint64_t)size - 1;
    cpu_region *r = cpu_region_at(address);
    if (r != nullptr && last < r->end) {
        uint64_t page = (address - r->code_base) / CPU_CODE_PAGE;
        if (page == (last - r->code_base) / CPU_CODE_PAGE && r->checked[page] == nullptr)
            return;
    }
    for (uint64_t at = address & ~1ull; at <= last; at += 2) {
        cpu_region *r = cpu_region_at(at);
        if (r == nullptr)
            continue;
        code_spot s = spot_of(*r, at, false);
        if (s.page != nullptr && s.page->covering[s.index] != 0) {
            cpu_forget_checked(address, address + (uint64_t)size);
            return;
        }
    }
}

// Kept out of the block hook, which stays short for the blocks that need no look.
void cpu_check_block(uint32_t address, uint32_t size)
{
    cpu_region *r = cpu_region_at(address);
    if (r == nullptr)
        return;
    code_spot s = spot_of(*r, address, false);
    if (s.page != nullptr && s.page->length[s.index] >= size) {
        cpu_recent_place(address) = {address, s.page->length[s.index]};
        return;
    }
    uint64_t at = address, end = (uint64_t)address + size;
    while (at < end) {
        uint32_t length;
        std::string fault = cpu32_check(r->bytes + (at - r->start), (uint32_t)(r->end - at), &length);
        if (!fault.empty()) {
            cpu_stop_unrun((uint32_t)at, fault);
            return;
        }
        if (length == 0)
            return; // the engine's business from here: checked again the next time
        const unsigned char *word = r->bytes + (at - r->start);
        if (cpu32_board_runs((uint16_t)(word[0] << 8 | word[1]))) {
            cpu_stop_to_run_here((uint32_t)at, address);
            return;
        }
        at += length;
    }
    if (size <= LONGEST_BLOCK)
        remember_checked(*r, address, size);
}
