#include "cpu.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <unicorn/unicorn.h>
#include <vector>

#include "board_memory.h"
#include "board_text.h"
#include "builtins.h"
#include "cpu32.h"

static uc_engine *engine = nullptr;
static uint64_t mapped_serial = 0;
static uint32_t trap_low, trap_high, call_return, start_return, flags_reader;

// Never reached: the one address the engine must be given to stop at is odd,
// and code at an odd address is an address error before it runs.
constexpr uint64_t NO_END = 0xFFFFFFFF;

// How many blocks begin between two looks at the clock.
constexpr uint64_t CLOCK_STRIDE = 64;

// The longest a slice that faulted may take to run again (it ran in at most
// a slice's time before).
constexpr uint64_t RERUN_NS = 2000000000;

// The slice being run, as the hooks see it.
static struct {
    uint64_t left;    // blocks it may still begin
    uint64_t until_ns;
    uint64_t begun;
    // Where the instruction running now began, as far as it is known: the start
    // of its block, or the instruction itself while every one is watched.
    uint32_t instruction;
    bool watched;     // every instruction: the slice runs again after a fault
    // While it is: an instruction of the running block that the CPU32 does not
    // have, where the slice is to stop (odd when there is none).
    uint32_t unrun;
    std::string unrun_reason;
    bool bounds_check; // stopped at a chk2 or cmp2, which the engine does not run
    bool stopped;
    cpu_stop stop;
} slice;

// What the slice's code has written, so that a slice that faulted can run again
// on the memory it began with: each page of a region as it was before the
// slice's first write to it.
constexpr uint32_t SAVED_PAGE = 1024;

// The blocks of code found to hold only instructions that the CPU32 has, so that
// each is looked at once until its memory changes: by halfword, the length of
// the block that begins there, and how many such blocks cover the halfword (a
// count that has reached its top stays there), so that a write there forgets
// them. The engine ends a block before it crosses a page of code; a longer one
// would be looked at each time it runs.
constexpr uint32_t CODE_PAGE = 4096;
constexpr uint32_t LONGEST_BLOCK = 4096;
constexpr uint8_t MOST_COVERING = 255;

struct checked_page {
    uint16_t length[CODE_PAGE / 2];
    uint8_t covering[CODE_PAGE / 2];
};

// Checked blocks, at most one for each place of the table by address, for the
// quick look that most blocks meet (an empty place has no size).
constexpr uint32_t RECENT_BLOCKS = 1024;

struct recent_block {
    uint32_t address, size;
};
static recent_block recent_blocks[RECENT_BLOCKS];

static recent_block &recent_place(uint64_t address)
{
    return recent_blocks[(address >> 1) % RECENT_BLOCKS];
}

struct mapped_region {
    uint32_t start;
    uint64_t end;
    unsigned char *bytes;
    std::vector<unsigned char> saved; // by page: saved in this slice
    uint32_t code_base;               // the start's halfword, where the checked pages begin
    std::vector<std::unique_ptr<checked_page>> checked; // made when code there is checked
};

struct saved_page {
    size_t region;
    uint32_t page;
    size_t at; // in saved_bytes
};

static std::vector<mapped_region> regions;
static mapped_region *last_region = nullptr; // the latest that mapped_at found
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

static int register_ids[18];

static void stop_slice(int kind, uint32_t address, const std::string &reason)
{
    if (slice.stopped)
        return;
    slice.stopped = true;
    slice.stop = {kind, address, reason, 0};
    uc_emu_stop(engine);
}

static bool is_trap(uint32_t address)
{
    if (address < trap_low || address >= trap_high)
        return false;
    if (address == call_return || address == start_return)
        return true;
    const builtin *function = builtin_at(address);
    return function != nullptr && function->handler != nullptr;
}

static mapped_region *mapped_at(uint64_t address)
{
    if (last_region != nullptr && address >= last_region->start && address < last_region->end)
        return last_region;
    for (mapped_region &r : regions)
        if (address >= r.start && address < r.end)
            return last_region = &r;
    return nullptr;
}

// The checked page of the halfword at address, made if asked, and the halfword's
// place in it.
struct code_spot {
    checked_page *page;
    uint32_t index;
};

static code_spot spot_of(mapped_region &r, uint64_t address, bool make)
{
    uint64_t offset = address - r.code_base;
    std::unique_ptr<checked_page> &page = r.checked[offset / CODE_PAGE];
    if (page == nullptr && make)
        page = std::make_unique<checked_page>();
    return {page.get(), (uint32_t)(offset % CODE_PAGE / 2)};
}

// Counts the checked block of size bytes at address on the halfwords it covers,
// or (by -1) no longer.
static void cover(mapped_region &r, uint32_t address, uint32_t size, int by)
{
    for (uint64_t at = address; at < (uint64_t)address + size; at += 2) {
        code_spot s = spot_of(r, at, true);
        uint8_t &count = s.page->covering[s.index];
        if (count != MOST_COVERING)
            count = (uint8_t)(count + by);
    }
}

static void remember_checked(mapped_region &r, uint32_t address, uint32_t size)
{
    code_spot s = spot_of(r, address, true);
    uint16_t &length = s.page->length[s.index];
    if (length != 0)
        cover(r, address, length, -1);
    length = (uint16_t)size;
    cover(r, address, size, 1);
    recent_place(address) = {address, size};
}

// Every checked block with a byte in start to end.
static void forget_checked(uint64_t start, uint64_t end)
{
    for (mapped_region &r : regions) {
        uint64_t from = std::max<uint64_t>(r.code_base, start > LONGEST_BLOCK ? start - LONGEST_BLOCK : 0);
        uint64_t to = std::min<uint64_t>(r.end, end);
        for (uint64_t at = from & ~1ull; at < to; at += 2) {
            code_spot s = spot_of(r, at, false);
            if (s.page == nullptr) { // on to the next page
                at += CODE_PAGE - 2 - (at - r.code_base) % CODE_PAGE;
                continue;
            }
            uint16_t &length = s.page->length[s.index];
            if (length != 0 && at + length > start) {
                cover(r, (uint32_t)at, length, -1);
                length = 0;
                if (recent_place(at).address == at)
                    recent_place(at) = {};
            }
        }
    }
}

// Before the code writes size bytes at address: the checked blocks there are
// checked again when they next run. Most writes go to a page without any.
static void forget_written_code(uint64_t address, int size)
{
    uint64_t last = address + (uint64_t)size - 1;
    mapped_region *r = mapped_at(address);
    if (r != nullptr && last < r->end) {
        uint64_t page = (address - r->code_base) / CODE_PAGE;
        if (page == (last - r->code_base) / CODE_PAGE && r->checked[page] == nullptr)
            return;
    }
    for (uint64_t at = address & ~1ull; at <= last; at += 2) {
        mapped_region *r = mapped_at(at);
        if (r == nullptr)
            continue;
        code_spot s = spot_of(*r, at, false);
        if (s.page != nullptr && s.page->covering[s.index] != 0) {
            forget_checked(address, address + (uint64_t)size);
            return;
        }
    }
}

// Stops the slice at an instruction the CPU32 does not have, before it runs: at
// once, the block not run, or when the slice runs again, at the instruction.
static void stop_unrun(uint32_t address, const std::string &reason)
{
    if (!slice.watched) {
        stop_slice(CPU_FAULT, address, reason);
        return;
    }
    slice.unrun = address;
    slice.unrun_reason = reason;
}

// A block about to run that is not among the recent ones, unless it has been
// found to hold only the CPU32's instructions: each is looked up as the CPU32
// decodes it. Kept out of the block hook, which stays short for the blocks that
// need no look.
[[gnu::noinline]] static void check_block(uint32_t address, uint32_t size)
{
    mapped_region *r = mapped_at(address);
    if (r == nullptr)
        return;
    code_spot s = spot_of(*r, address, false);
    if (s.page != nullptr && s.page->length[s.index] >= size) {
        recent_place(address) = {address, s.page->length[s.index]};
        return;
    }
    uint64_t at = address, end = (uint64_t)address + size;
    while (at < end) {
        uint32_t length;
        std::string fault = cpu32_check(r->bytes + (at - r->start), (uint32_t)(r->end - at), &length);
        if (!fault.empty()) {
            stop_unrun((uint32_t)at, fault);
            return;
        }
        if (length == 0)
            return; // the engine's business from here: checked again the next time
        at += length;
    }
    if (size <= LONGEST_BLOCK)
        remember_checked(*r, address, size);
}

// The engine leaves a block only at its start with the whole state in place, so
// a slice stops here and nowhere else but at traps, which begin blocks too. Once
// it has stopped, no block runs but the first of the condition codes' reader.
static void on_block(uc_engine *, uint64_t address, uint32_t size, void *)
{
    if (slice.stopped) {
        if (address != flags_reader)
            uc_emu_stop(engine);
        return;
    }
    bool look_at_clock = ++slice.begun % CLOCK_STRIDE == 0;
    if (address & 1) // code there is the fault of the jump, branch or return that went there
        stop_slice(CPU_FAULT, slice.instruction, "address error");
    else if (slice.left-- == 0 || (look_at_clock && cpu_clock_ns() >= slice.until_ns))
        stop_slice(CPU_SPENT, (uint32_t)address, "");
    else if (recent_place(address).address != address || recent_place(address).size < size)
        check_block((uint32_t)address, size);
    slice.instruction = (uint32_t)address;
}

// Only the kernel's function table is watched instruction by instruction: a
// hook on every instruction would halve the speed of the code.
static void on_instruction(uc_engine *, uint64_t address, uint32_t, void *)
{
    if (is_trap((uint32_t)address))
        stop_slice(CPU_TRAP, (uint32_t)address, "");
}

// While the slice runs again: every instruction, before it runs.
static void on_watched_instruction(uc_engine *, uint64_t address, uint32_t, void *)
{
    if (slice.stopped)
        return;
    if (address == slice.unrun) {
        stop_slice(CPU_FAULT, slice.unrun, slice.unrun_reason);
        return;
    }
    slice.instruction = (uint32_t)address;
    instruction_writes.clear();
}

// The page of the byte at address, unless the slice has saved it already.
static void save_page(uint64_t address)
{
    if (address >= saved_from && address < saved_to)
        return;
    mapped_region *r = mapped_at(address);
    if (r == nullptr)
        return;
    uint32_t page = (uint32_t)((address - r->start) / SAVED_PAGE);
    uint64_t from = (uint64_t)page * SAVED_PAGE;
    uint64_t length = std::min<uint64_t>(SAVED_PAGE, r->end - r->start - from);
    if (!r->saved[page]) {
        r->saved[page] = 1;
        saved_pages.push_back({(size_t)(r - regions.data()), page, saved_bytes.size()});
        saved_bytes.insert(saved_bytes.end(), r->bytes + from, r->bytes + from + length);
    }
    saved_from = r->start + from;
    saved_to = saved_from + length;
}

static void forget_saved_pages()
{
    for (const saved_page &p : saved_pages)
        regions[p.region].saved[p.page] = 0;
    saved_pages.clear();
    saved_bytes.clear();
    saved_from = saved_to = 0;
}

// Memory as the slice found it.
static void restore_saved_pages()
{
    for (const saved_page &p : saved_pages) {
        mapped_region &r = regions[p.region];
        uint64_t from = (uint64_t)p.page * SAVED_PAGE;
        uint64_t length = std::min<uint64_t>(SAVED_PAGE, r.end - r.start - from);
        memcpy(r.bytes + from, saved_bytes.data() + p.at, length);
        forget_checked(r.start + from, r.start + from + length);
    }
    forget_saved_pages();
}

// Called before the write is made.
static void remember_write(uint64_t address, int size)
{
    if (slice.watched) {
        written_bytes w{(uint32_t)address, (uint32_t)std::min(size, 8), {}};
        if (memory_read(w.address, w.count, w.old) == MEM_OK)
            instruction_writes.push_back(w);
        return;
    }
    save_page(address);
    save_page(address + (uint64_t)size - 1);
}

static void on_access(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t, void *)
{
    if (type == UC_MEM_WRITE && !slice.stopped) {
        forget_written_code(address, size);
        remember_write(address, size);
    }
    if (size > 1 && (address & 1))
        stop_slice(CPU_FAULT, slice.instruction, "address error");
}

// The names go into report frames on the packet stream, so they hold neither of
// its frame characters "$" and "#".
static std::string exception_name(uint32_t number)
{
    static const char *const names[] = {
        nullptr, nullptr, "bus error", "address error", "illegal instruction", "zero divide",
        "CHK instruction", "TRAPV instruction", "privilege violation", "trace",
        "line 1010 emulator", "line 1111 emulator", nullptr, nullptr, "format error",
    };
    if (number < sizeof names / sizeof names[0] && names[number] != nullptr)
        return names[number];
    if (number >= 32 && number < 48)
        return "trap " + std::to_string(number - 32);
    return "exception " + std::to_string(number);
}

constexpr uint32_t ILLEGAL_INSTRUCTION = 4;

// The engine stops at an exception before the instruction has run, with the
// whole state in place, pc at the instruction.
static void on_exception(uc_engine *, uint32_t number, void *)
{
    uint32_t pc;
    unsigned char word[2];
    if (!slice.stopped && number == ILLEGAL_INSTRUCTION &&
        uc_reg_read(engine, UC_M68K_REG_PC, &pc) == UC_ERR_OK && memory_read(pc, 2, word) == MEM_OK &&
        cpu32_is_bounds_check((uint16_t)(word[0] << 8 | word[1]))) {
        slice.bounds_check = true;
        stop_slice(CPU_SPENT, pc, "");
        return;
    }
    stop_slice(CPU_FAULT, slice.instruction, exception_name(number));
}

static std::string open_engine()
{
    if (engine != nullptr)
        return "";
    uc_err err = uc_open(UC_ARCH_M68K, UC_MODE_BIG_ENDIAN, &engine);
    if (err == UC_ERR_OK)
        err = uc_ctl_set_cpu_model(engine, UC_CPU_M68K_M68020);
    uc_hook hook;
    if (err == UC_ERR_OK)
        err = uc_hook_add(engine, &hook, UC_HOOK_BLOCK, (void *)on_block, nullptr, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(engine, &hook, UC_HOOK_CODE, (void *)on_instruction, nullptr,
                          builtin_table_start(), builtin_table_end() - 1);
    if (err == UC_ERR_OK)
        err = uc_hook_add(engine, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, (void *)on_access,
                          nullptr, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(engine, &hook, UC_HOOK_INTR, (void *)on_exception, nullptr, 1, 0);
    if (err != UC_ERR_OK) {
        if (engine != nullptr)
            uc_close(engine);
        engine = nullptr;
        return std::string("no 68k processor: ") + uc_strerror(err);
    }
    for (int i = 0; i < 8; i++) {
        register_ids[i] = UC_M68K_REG_D0 + i;
        register_ids[8 + i] = UC_M68K_REG_A0 + i;
    }
    register_ids[16] = UC_M68K_REG_SR;
    register_ids[17] = UC_M68K_REG_PC;
    trap_low = builtin_table_start();
    trap_high = builtin_table_end();
    call_return = builtin_named("kernel_call")->address + BUILTIN_CALL_RETURN;
    start_return = builtin_named("process_start")->address + BUILTIN_START_RETURN;
    flags_reader = builtin_named("process_start")->address + BUILTIN_FLAGS_READER;
    return "";
}

std::string cpu_map_memory()
{
    std::string why = open_engine();
    if (!why.empty())
        return why;
    uc_mem_region *mapped;
    uint32_t count;
    if (uc_mem_regions(engine, &mapped, &count) == UC_ERR_OK) {
        for (uint32_t i = 0; i < count; i++)
            uc_mem_unmap(engine, mapped[i].begin, mapped[i].end - mapped[i].begin + 1);
        uc_free(mapped);
    }
    forget_saved_pages();
    regions.clear();
    last_region = nullptr;
    std::fill(std::begin(recent_blocks), std::end(recent_blocks), recent_block{});
    for (const memory_region &r : memory_regions()) {
        uint32_t access = r.device == MB_DEV_ROM ? UC_PROT_READ | UC_PROT_EXEC : UC_PROT_ALL;
        unsigned char *bytes = memory_region_bytes(r.start);
        uc_err err = uc_mem_map_ptr(engine, r.start, r.size, access, bytes);
        if (err != UC_ERR_OK)
            return "the processor cannot map the region at " + hex_word(r.start, 6) + ": " +
                   uc_strerror(err);
        // Code translated from earlier bytes at these addresses (a whole flush of the
        // engine's translations takes far longer).
        uc_ctl_remove_cache(engine, r.start, (uint64_t)r.start + r.size);
        std::vector<unsigned char> pages((r.size + SAVED_PAGE - 1) / SAVED_PAGE);
        uint32_t code_base = r.start & ~1u;
        std::vector<std::unique_ptr<checked_page>> checked(
            ((uint64_t)r.start + r.size - code_base + CODE_PAGE - 1) / CODE_PAGE);
        regions.push_back({r.start, (uint64_t)r.start + r.size, bytes, std::move(pages), code_base,
                           std::move(checked)});
    }
    mapped_serial = memory_layout_serial();
    uint32_t start;
    uint64_t end;
    memory_take_written(&start, &end);
    return "";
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

// SR goes in first: its supervisor bit chooses which stack pointer A7 is.
static void put_registers(cpu_registers *regs)
{
    void *places[18];
    register_places(regs, places);
    uc_reg_write(engine, UC_M68K_REG_SR, &regs->sr);
    uc_reg_write_batch(engine, register_ids, places, 18);
}

static void get_registers(cpu_registers *regs)
{
    void *places[18];
    register_places(regs, places);
    uc_reg_read_batch(engine, register_ids, places, 18);
}

// The engine reads SR back without the condition codes (it keeps them apart;
// writing SR does set them), so after a slice they are read by the kernel's
// reader (builtins.h): with the slice stopped, on_block lets only the reader's
// first block, "move.w ccr,d0", run, and d0 is the code's again when its
// registers are next put in. The reader runs only as the kernel wrote it (the
// host may write ROM), and without an end address, which would make the engine
// translate its block afresh each time.
static void read_condition_codes(cpu_registers *regs)
{
    uint32_t code = 0, ccr = 0;
    slice.stopped = true; // not yet after a STOP instruction or a fault of the engine's
    if (memory_read_u32(flags_reader, &code) == MEM_OK && code == BUILTIN_FLAGS_READER_CODE &&
        uc_emu_start(engine, flags_reader, NO_END, 0, 0) == UC_ERR_OK &&
        uc_reg_read(engine, UC_M68K_REG_D0, &ccr) == UC_ERR_OK)
        regs->sr = (regs->sr & ~0xFFu) | (ccr & 0xFF);
}

static cpu_stop engine_fault(uc_err err)
{
    switch (err) {
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
        return {CPU_FAULT, slice.instruction, "bus error", 0};
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
        return {CPU_FAULT, slice.instruction, "address error", 0};
    case UC_ERR_INSN_INVALID:
        return {CPU_FAULT, slice.instruction, "illegal instruction", 0};
    default:
        return {CPU_FAULT, slice.instruction, std::string("processor failure: ") + uc_strerror(err),
                0};
    }
}

uint64_t cpu_clock_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000 + (uint64_t)now.tv_nsec;
}

// Runs the code from regs until the engine stops.
static cpu_stop run_engine(cpu_registers *regs)
{
    put_registers(regs);
    slice.instruction = regs->pc;
    slice.unrun = 1;
    slice.bounds_check = false;
    slice.stopped = false;
    uc_err err = uc_emu_start(engine, regs->pc, NO_END, 0, 0);
    get_registers(regs);
    cpu_stop stop;
    if (slice.stopped) {
        stop = slice.stop;
        if (stop.kind != CPU_FAULT)
            regs->pc = stop.address; // the engine's own may lag behind it here
    } else if (err != UC_ERR_OK) {
        stop = engine_fault(err);
    } else if (regs->pc & 1) {
        stop = {CPU_FAULT, slice.instruction, "address error", 0};
    } else {
        stop = {CPU_SPENT, regs->pc, "", 0}; // a STOP instruction: on at the next slice
    }
    return stop;
}

// Runs the code from regs until the slice stops, and a chk2 or cmp2 that it meets
// on the way, on the registers with their condition codes.
static cpu_stop run_slice(cpu_registers *regs, uint64_t blocks, uint64_t until_ns)
{
    slice.left = blocks > 0 ? blocks : 1;
    slice.until_ns = until_ns;
    slice.begun = 0;
    cpu_stop stop = run_engine(regs);
    while (slice.bounds_check) {
        read_condition_codes(regs);
        std::string fault = cpu32_bounds_check(regs);
        if (!fault.empty()) {
            stop = {CPU_FAULT, regs->pc, fault, 0};
            break;
        }
        stop = run_engine(regs);
    }
    stop.blocks = slice.begun;
    return stop;
}

// Every translation: after memory changed under the engine, or hooks were added.
static void forget_translations()
{
    for (const mapped_region &r : regions)
        uc_ctl_remove_cache(engine, r.start, r.end);
}

// The engine knows where the block of a fault began, not its instruction: the
// slice runs once more from its start, on the memory it found, with every
// instruction watched (watching them always would halve the engine's speed),
// and stops at the same fault, before its instruction has written anything, as
// the CPU32 leaves it. Should the second run not fault, the first one's stop holds.
static cpu_stop run_again(cpu_registers *regs, const cpu_registers &start, const cpu_stop &first)
{
    uc_hook watch;
    if (uc_hook_add(engine, &watch, UC_HOOK_CODE, (void *)on_watched_instruction, nullptr, 1, 0) !=
        UC_ERR_OK)
        return first;
    restore_saved_pages();
    forget_translations();
    cpu_registers again_regs = start;
    slice.watched = true;
    instruction_writes.clear();
    cpu_stop again = run_slice(&again_regs, UINT64_MAX, cpu_clock_ns() + RERUN_NS);
    for (size_t i = instruction_writes.size(); i-- > 0;)
        memory_load(instruction_writes[i].address, instruction_writes[i].old,
                    instruction_writes[i].count);
    slice.watched = false;
    uc_hook_del(engine, watch);
    forget_translations();
    if (again.kind != CPU_FAULT)
        return first;
    *regs = again_regs;
    again.blocks = first.blocks;
    return again;
}

cpu_stop cpu_run(cpu_registers *regs, uint64_t blocks, uint64_t until_ns)
{
    if (engine == nullptr || mapped_serial != memory_layout_serial()) {
        std::string why = cpu_map_memory();
        if (!why.empty())
            return {CPU_FAULT, regs->pc, why, 0};
    }
    uint32_t start;
    uint64_t end;
    if (memory_take_written(&start, &end)) {
        uc_ctl_remove_cache(engine, start, end);
        forget_checked(start, end);
    }
    forget_saved_pages();
    cpu_registers at_start = *regs;
    cpu_stop stop = run_slice(regs, blocks, until_ns);
    if (stop.kind == CPU_FAULT)
        stop = run_again(regs, at_start, stop);
    forget_saved_pages();
    read_condition_codes(regs);
    return stop;
}
