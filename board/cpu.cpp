// The engine and the board's memory mapped into it.
#include "cpu.h"

#include <ctime>

#include "board_memory.h"
#include "board_text.h"
#include "builtins.h"
#include "cpu_parts.h"

// Null until open_engine succeeds.
uc_engine *cpu_engine = nullptr;
// One entry per board memory region mapped into the engine; cpu_map_memory rebuilds the list.
std::vector<cpu_region> cpu_regions;
cpu_kernel_places cpu_kernel;

// The layout serial at the last mapping; when memory_layout_serial differs, cpu_memory_up_to_date
// maps everything again.
static uint64_t mapped_serial = 0;
static cpu_region *last_region = nullptr; // the latest that cpu_region_at found
// Engine register numbers in the order d0 to d7, a0 to a7, sr, pc, matching the places
// register_places fills.
static int register_ids[18];

cpu_region *cpu_region_at(uint64_t address)
{
    // The last hit is tried first; cpu_map_memory resets it because clearing cpu_regions leaves
    // the pointer dangling.
    if (last_region != nullptr && address >= last_region->start && address < last_region->end)
        return last_region;
    for (cpu_region &r : cpu_regions)
        if (address >= r.start && address < r.end)
            return last_region = &r;
    return nullptr;
}

static std::string open_engine()
{
    // Opens once; on any failure a half-made engine is closed and cpu_engine stays null, so a
    // later call tries again.
    if (cpu_engine != nullptr)
        return "";
    uc_err err = uc_open(UC_ARCH_M68K, UC_MODE_BIG_ENDIAN, &cpu_engine);
    if (err == UC_ERR_OK)
        err = uc_ctl_set_cpu_model(cpu_engine, UC_CPU_M68K_M68020);
    if (err == UC_ERR_OK)
        err = cpu_add_slice_hooks();
    if (err != UC_ERR_OK) {
        if (cpu_engine != nullptr)
            uc_close(cpu_engine);
        cpu_engine = nullptr;
        return std::string("no 68k processor: ") + uc_strerror(err);
    }
    for (int i = 0; i < 8; i++) {
        register_ids[i] = UC_M68K_REG_D0 + i;
        register_ids[8 + i] = UC_M68K_REG_A0 + i;
    }
    register_ids[16] = UC_M68K_REG_SR;
    register_ids[17] = UC_M68K_REG_PC;
    uint32_t start = builtin_named("process_start")->address;
    // The table bounds, the return addresses that kernel_call and process_start use, and the flags
    // reader's address, each at its fixed offset from the routine's start.
    cpu_kernel = {builtin_table_start(), builtin_table_end(),
                  builtin_named("kernel_call")->address + BUILTIN_CALL_RETURN,
                  start + BUILTIN_START_RETURN, start + BUILTIN_FLAGS_READER};
    return "";
}

std::string cpu_map_memory()
{
    std::string why = open_engine();
    if (!why.empty())
        return why;
    uc_mem_region *mapped;
    uint32_t count;
    // Everything mapped earlier is unmapped first, so each mapping starts from an empty engine.
    if (uc_mem_regions(cpu_engine, &mapped, &count) == UC_ERR_OK) {
        for (uint32_t i = 0; i < count; i++)
            uc_mem_unmap(cpu_engine, mapped[i].begin, mapped[i].end - mapped[i].begin + 1);
        uc_free(mapped);
    }
    cpu_forget_saved_pages();
    cpu_regions.clear();
    last_region = nullptr;
    cpu_forget_recent_blocks();
    for (const memory_region &r : memory_regions()) {
        // ROM may be read and executed but not written by code the engine runs; every other region
        // gets all access.
        uint32_t access = r.device == MB_DEV_ROM ? UC_PROT_READ | UC_PROT_EXEC : UC_PROT_ALL;
        unsigned char *bytes = memory_region_bytes(r.start);
        // uc_mem_map_ptr maps the board's own bytes, so engine and board share one store.
        uc_err err = uc_mem_map_ptr(cpu_engine, r.start, r.size, access, bytes);
        if (err != UC_ERR_OK)
            return "the processor cannot map the region at " + hex_word(r.start, 6) + ": " +
                   uc_strerror(err);
        // Code translated from earlier bytes at these addresses (a whole flush of the
        // engine's translations takes far longer).
        uc_ctl_remove_cache(cpu_engine, r.start, (uint64_t)r.start + r.size);
        // One byte per CPU_SAVED_PAGE, rounded up: a size of 0x1800 with pages of 0x1000 gives 2.
        std::vector<unsigned char> pages((r.size + CPU_SAVED_PAGE - 1) / CPU_SAVED_PAGE);
        // Rounded down to even, as 68k code sits on word boundaries; the checked pages then run
        // from there to the region's end, rounded up.
        uint32_t code_base = r.start & ~1u;
        std::vector<std::unique_ptr<cpu_checked_page>> checked(
            ((uint64_t)r.start + r.size - code_base + CPU_CODE_PAGE - 1) / CPU_CODE_PAGE);
        cpu_regions.push_back({r.start, (uint64_t)r.start + r.size, bytes, std::move(pages),
                               code_base, std::move(checked)});
    }
    mapped_serial = memory_layout_serial();
    uint32_t start;
    uint64_t end;
    // The writes gathered so far are discarded, since every region's translations were just
    // removed.
    memory_take_written(&start, &end);
    return "";
}

std::string cpu_memory_up_to_date()
{
    if (cpu_engine == nullptr || mapped_serial != memory_layout_serial())
        return cpu_map_memory();
    uint32_t start;
    uint64_t end;
    // Only the span written since the last call loses its translations and its checked pages.
    if (memory_take_written(&start, &end)) {
        uc_ctl_remove_cache(cpu_engine, start, end);
        cpu_forget_checked(start, end);
    }
    return "";
}

void cpu_forget_translations()
{
    for (const cpu_region &r : cpu_regions)
        uc_ctl_remove_cache(cpu_engine, r.start, r.end);
}

// Where each register of register_ids lives in a register set.
static void register_places(cpu_registers *regs, void *places[18])
{
    for (int i = 0; i < 8; i++) {
        places[i] = &regs->d[i];
        places[8 + i] = &regs->a[i];
    }
    places[16] = &regs->sr;
    places[17] = &regs->pc;
}

void cpu_put_registers(cpu_registers *regs)
{
    void *places[18];
    register_places(regs, places);
    // SR goes in alone first so that the engine already stands in the state the batch's A7 belongs
    // to, and the SR inside the batch changes nothing.
    uc_reg_write(cpu_engine, UC_M68K_REG_SR, &regs->sr);
    uc_reg_write_batch(cpu_engine, register_ids, places, 18);
}

void cpu_get_registers(cpu_registers *regs)
{
    void *places[18];
    register_places(regs, places);
    uc_reg_read_batch(cpu_engine, register_ids, places, 18);
}

// Writing sr makes the engine put A7 away as the stack pointer of the state it
// leaves and take the other's.
void cpu_switch_stacks(cpu_registers *regs, uint32_t sr_before)
{
    // Registers go in under the old SR, so A7 is stored as that state's stack pointer; writing the
    // new SR swaps stacks, and A7 read back is the new state's.
    uint32_t sr = regs->sr;
    regs->sr = sr_before;
    cpu_put_registers(regs);
    uc_reg_write(cpu_engine, UC_M68K_REG_SR, &sr);
    uc_reg_read(cpu_engine, UC_M68K_REG_A7, &regs->a[7]);
    regs->sr = sr;
}

uint64_t cpu_clock_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic nanoseconds: 2 s and 5 ns give 2000000005.
    return (uint64_t)now.tv_sec * 1000000000 + (uint64_t)now.tv_nsec;
}
