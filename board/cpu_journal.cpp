// What a slice's code has written, so that a slice that faulted can run again on
// the memory it began with (cpu.h says what that relies on): each page of a
// region as it was before the slice's first write to it.
#include <algorithm>
#include <cstring>

#include "board_memory.h"
#include "cpu_parts.h"

// The longest a slice that faulted may take to run again (it ran in at most
// a slice's time before).
constexpr uint64_t RERUN_NS = 2000000000;

struct saved_page {
    size_t region;
    uint32_t page;
    size_t at; // in saved_bytes
};

static std::vector<saved_page> saved_pages;
static std::vector<unsigned char> saved_bytes;
static uint64_t saved_from = 0, saved_to = 0; // the page that the latest write found saved

// While the slice runs again: the bytes that its running instruction has
// written, as they were, so that the instruction that faults writes nothing.
struct written_bytes {
    uint32_t address;
    uint32_t count;
    unsigned char old[8];
};
static std::vector<written_bytes> instruction_writes;

// The page of the byte at address, unless the slice has saved it already.
static void save_page(uint64_t address)
{
    if (address >= saved_from && address < saved_to)
        return;
    cpu_region *r = cpu_region_at(address);
    if (r == nullptr)
        return;
    uint32_t page = (uint32_t)((address - r->start) / CPU_SAVED_PAGE);
    uint64_t from = (uint64_t)page * CPU_SAVED_PAGE;
    uint64_t length = std::min<uint64_t>(CPU_SAVED_PAGE, r->end - r->start - from);
    if (!r->saved[page]) {
        r->saved[page] = 1;
        saved_pages.push_back({(size_t)(r - cpu_regions.data()), page, saved_bytes.size()});
        saved_bytes.insert(saved_bytes.end(), r->bytes + from, r->bytes + from + length);
    }
    saved_from = r->start + from;
    saved_to = saved_from + length;
}

void cpu_forget_saved_pages()
{
    for (const saved_page &p : saved_pages)
        cpu_regions[p.region].saved[p.page] = 0;
    saved_pages.clear();
    saved_bytes.clear();
    saved_from = saved_to = 0;
}

// Memory as the slice found it.
static void restore_saved_pages()
{
    for (const saved_page &p : saved_pages) {
        cpu_region &r = cpu_regions[p.region];
        uint64_t from = (uint64_t)p.page * CPU_SAVED_PAGE;
        uint64_t length = std::min<uint64_t>(CPU_SAVED_PAGE, r.end - r.start - from);
        memcpy(r.bytes + from, saved_bytes.data() + p.at, length);
        cpu_forget_checked(r.start + from, r.start + from + length);
    }
    cpu_forget_saved_pages();
}

void cpu_remember_write(uint64_t address, int size)
{
    if (cpu_slice.watched) {
        written_bytes w{(uint32_t)address, (uint32_t)std::min(size, 8), {}};
        if (memory_read(w.address, w.count, w.old) == MEM_OK)
            instruction_writes.push_back(w);
        return;
    }
    save_page(address);
    save_page(address + (uint64_t)size - 1);
}

// While the slice runs again: every instruction, before it runs.
static void on_watched_instruction(uc_engine *, uint64_t address, uint32_t, void *)
{
    if (cpu_slice.stopped)
        return;
    if (address == cpu_slice.unrun) {
        cpu_stop_slice(CPU_FAULT, cpu_slice.unrun, cpu_slice.unrun_reason);
        return;
    }
    cpu_slice.instruction = (uint32_t)address;
    instruction_writes.clear();
}

// The slice runs once more from its start, on the memory it found, with every
// instruction watched (watching them always would halve the engine's speed),
// and stops at the same fault, before its instruction has written anything, as
// the CPU32 leaves it. Should the second run not fault, the first one's stop holds.
cpu_stop cpu_run_again(cpu_registers *regs, const cpu_registers &start, const cpu_stop &first)
{
    uc_hook watch;
    if (uc_hook_add(cpu_engine, &watch, UC_HOOK_CODE, (void *)on_watched_instruction, nullptr, 1,
                    0) != UC_ERR_OK)
        return first;
    restore_saved_pages();
    cpu_forget_translations();
    cpu_registers again_regs = start;
    cpu_slice.watched = true;
    instruction_writes.clear();
    cpu_stop again = cpu_run_slice(&again_regs, UINT64_MAX, cpu_clock_ns() + RERUN_NS);
    for (size_t i = instruction_writes.size(); i-- > 0;)
        memory_load(instruction_writes[i].address, instruction_writes[i].old,
                    instruction_writes[i].count);
    cpu_slice.watched = false;
    uc_hook_del(cpu_engine, watch);
    cpu_forget_translations();
    if (again.kind != CPU_FAULT)
        return first;
    *regs = again_regs;
    again.blocks = first.blocks;
    return again;
}
