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

// While the slice runs again: the writes of its running instruction, each with
// the bytes there as they were, where they could be read; and while the stack
// pointer is below its stack's bottom, taken there in this slice
// (cpu_stack_dipped), those of every instruction from the one that took it there.
struct made_write {
    uint32_t address;
    int size;
    uint64_t value;
    unsigned char old[8];
    bool readable[8];
};
static std::vector<made_write> instruction_writes;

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

void cpu_remember_write(uint64_t address, int size, uint64_t value)
{
    if (cpu_slice.watched) {
        made_write w{(uint32_t)address, std::min(size, 8), value, {}, {}};
        for (int i = 0; i < w.size; i++)
            w.readable[i] = memory_read(w.address + i, 1, &w.old[i]) == MEM_OK;
        instruction_writes.push_back(w);
        return;
    }
    save_page(address);
    save_page(address + (uint64_t)size - 1);
}

static void put_back(const made_write &w)
{
    for (int i = 0; i < w.size; i++)
        if (w.readable[i])
            memory_load(w.address + i, &w.old[i], 1);
}

// The write that faulted leaves what the CPU32 leaves: nothing at an address
// error, which is found before the access, and at a bus error the words of the
// access before the one that faulted, for the board's memory is 16 bits wide (a
// long is two word cycles). What the engine wrote of it is put back first. An
// instruction that overflowed its stack has run whole, and leaves nothing of
// what it wrote, nor of what the instructions after it wrote before the
// overflow was found.
static void leave_faulting_write(const std::string &fault)
{
    if (fault == CPU_STACK_OVERFLOW) {
        for (auto w = instruction_writes.rbegin(); w != instruction_writes.rend(); ++w)
            put_back(*w);
        return;
    }
    const made_write &last = instruction_writes.back();
    put_back(last);
    if (fault != "bus error")
        return;
    for (int at = 0; at < last.size; at += 2) {
        int count = std::min(2, last.size - at);
        unsigned char cycle[2];
        for (int i = 0; i < count; i++)
            cycle[i] = (unsigned char)(last.value >> 8 * (last.size - 1 - at - i));
        if (memory_write(last.address + at, cycle, count) != MEM_OK)
            return;
    }
}

// While the slice runs again: every instruction, before it runs.
static void on_watched_instruction(uc_engine *, uint64_t address, uint32_t, void *)
{
    if (cpu_slice_stopped())
        return;
    uint32_t sp = 0, sr = 0, faulting;
    uc_reg_read(cpu_engine, UC_M68K_REG_A7, &sp);
    uc_reg_read(cpu_engine, UC_M68K_REG_SR, &sr);
    if (cpu_stack_overflowed(sp, sr, (uint32_t)address, &faulting)) {
        cpu_stop_slice(CPU_FAULT, faulting, CPU_STACK_OVERFLOW);
        cpu_slice.write_faulted = true;
        return;
    }
    if (address == cpu_slice.unrun) {
        cpu_stop_slice(CPU_FAULT, cpu_slice.unrun, cpu_slice.unrun_reason);
        return;
    }
    cpu_slice.instruction = (uint32_t)address;
    if (!cpu_stack_dipped())
        instruction_writes.clear();
}

// The slice runs once more from its start, on the memory it found, with every
// instruction watched (watching them always would halve the engine's speed),
// and stops at the same fault. What the faulting instruction wrote before its
// faulting access stands, as on the CPU32 (a movem writes register by
// register); of that access, see leave_faulting_write. Should the second run
// not fault, the first one's stop holds, but for a stack that the first run
// only found may have overflowed: the second run goes as far, and where it
// stops holds.
cpu_stop cpu_run_again(cpu_registers *regs, const cpu_registers &start, const cpu_stop &first)
{
    bool suspected = first.reason == CPU_STACK_OVERFLOW;
    uc_hook watch;
    if (uc_hook_add(cpu_engine, &watch, UC_HOOK_CODE, (void *)on_watched_instruction, nullptr, 1,
                    0) != UC_ERR_OK)
        return first;
    restore_saved_pages();
    cpu_forget_translations();
    cpu_registers again_regs = start;
    cpu_slice.watched = true;
    instruction_writes.clear();
    cpu_stop again = cpu_run_slice(&again_regs, suspected ? first.blocks : UINT64_MAX,
                                   cpu_clock_ns() + RERUN_NS);
    if (again.kind == CPU_FAULT && cpu_slice.write_faulted && !instruction_writes.empty())
        leave_faulting_write(again.reason);
    cpu_slice.watched = false;
    uc_hook_del(cpu_engine, watch);
    cpu_forget_translations();
    if (again.kind != CPU_FAULT && !suspected)
        return first;
    *regs = again_regs;
    again.blocks = first.blocks;
    return again;
}
