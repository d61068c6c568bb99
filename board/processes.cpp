#include "processes.h"

#include <map>

#include "aout_format.h"
#include "board_memory.h"
#include "board_text.h"
#include "builtins.h"
#include "byteorder.h"
#include "event_loop.h"
#include "memory_map.h"
#include "reply_cache.h"
#include "transmit.h"

static std::map<int, process> table;
static uint32_t stacks_start = 0, slot_size = 0;
static int last_run = 0; // the process of the latest time slice
static uint64_t start_count = 0;

void proc_set_stacks(uint32_t start, uint32_t size)
{
    stacks_start = start;
    slot_size = size / PROC_SLOTS & ~3u;
}

void proc_clear()
{
    for (auto &[pid, p] : table)
        loop_cancel_timer(p.timer);
    table.clear();
    last_run = 0;
}

process *proc_find(int pid)
{
    auto found = table.find(pid);
    return found == table.end() ? nullptr : &found->second;
}

std::vector<const process *> proc_list()
{
    std::vector<const process *> list;
    for (const auto &[pid, p] : table)
        list.push_back(&p);
    return list;
}

uint32_t proc_stack_top(int slot)
{
    return stacks_start + (uint32_t)(slot + 1) * slot_size;
}

static uint32_t stack_bottom(int slot)
{
    return stacks_start + (uint32_t)slot * slot_size;
}

static const map_block *executable_at(uint32_t address)
{
    for (const map_block &b : map_blocks())
        if (b.type == MB_EXECUTABLE && address >= b.start && address - b.start < b.size)
            return &b;
    return nullptr;
}

std::string proc_program_name(uint32_t address)
{
    const map_block *block = executable_at(address);
    return block != nullptr ? block->name : "program at " + hex_word(address, 6);
}

static uint32_t routine(const char *name)
{
    return builtin_named(name)->address;
}

// A frame at fp: the caller's frame pointer, then the return address.
static void put_frame(uint32_t fp, uint32_t caller_fp, uint32_t return_address)
{
    memory_write_u32(fp, caller_fp);
    memory_write_u32(fp + 4, return_address);
}

static process new_process(int pid, int kind, const std::string &name, uint32_t entry)
{
    process p{};
    p.pid = pid;
    p.kind = kind;
    p.state = PROC_RUNNING;
    p.name = name;
    p.entry = entry;
    return p;
}

// Code that is about to begin at entry, the return address on top of the stack.
static void set_code(process *p, uint32_t entry, uint32_t sp, uint32_t fp)
{
    p->code = true;
    p->regs = cpu_registers{};
    p->regs.a[6] = fp;
    p->regs.a[7] = sp;
    p->regs.sr = CPU_START_SR;
    p->regs.pc = entry;
    p->pc = entry;
    p->fp = fp;
}

// Where a program kept in EEPROM and linked for RAM copies itself, from the words
// of its crt0 struct and its EEPROM block, which holds its text and then its
// initializers; false for any other program.
static bool copy_range(const map_block &block, uint32_t entry, uint32_t *start, uint64_t *end)
{
    uint32_t data = 0, data_size = 0, bss_size = 0, initializers = 0;
    if (block.device != MB_DEV_EEPROM || entry != block.start ||
        memory_read_u32(entry + CRT0_DATA_WORD, &data) != MEM_OK ||
        memory_read_u32(entry + CRT0_DATA_SIZE_WORD, &data_size) != MEM_OK ||
        memory_read_u32(entry + CRT0_BSS_SIZE_WORD, &bss_size) != MEM_OK ||
        memory_read_u32(entry + CRT0_INITIALIZERS_WORD, &initializers) != MEM_OK)
        return false;
    if (initializers == 0 || memory_device_at(data) != MB_DEV_RAM || data_size > block.size ||
        block.size - data_size > data)
        return false;
    *start = data - (block.size - data_size);
    *end = (uint64_t)data + data_size + bss_size;
    return true;
}

// The RAM the program at entry lives in while it runs (see processes.h).
static void find_ram(process *p)
{
    const map_block *block = executable_at(p->entry);
    if (block != nullptr && copy_range(*block, p->entry, &p->ram_start, &p->ram_end)) {
        p->copies = true;
    } else if (block != nullptr && block->device == MB_DEV_RAM) {
        p->ram_start = block->start;
        p->ram_end = (uint64_t)block->start + block->size;
    } else {
        for (const auto &[pid, other] : table) {
            if (other.kind == PROC_PROGRAM && p->entry >= other.ram_start &&
                p->entry < other.ram_end) {
                p->ram_start = other.ram_start;
                p->ram_end = other.ram_end;
            }
        }
    }
}

int proc_start_program(const std::string &name, uint32_t entry)
{
    int pid = proc_find(2) == nullptr ? 2 : -1;
    for (int n = 3; pid < 0 && n < PROC_SLOTS; n++)
        if (proc_find(n) == nullptr)
            pid = n;
    if (pid < 0)
        return -1;
    uint32_t outer = proc_stack_top(pid) - 8;
    put_frame(outer, 0, 0);
    memory_write_u32(outer - 4, routine("process_start") + BUILTIN_START_RETURN);
    process p = new_process(pid, PROC_PROGRAM, name, entry);
    set_code(&p, entry, outer - 4, outer);
    find_ram(&p);
    p.started = ++start_count;
    table[pid] = p;
    return pid;
}

builtin_result proc_call_kernel(const builtin &function, const builtin_call &call)
{
    builtin_result result = function.handler(call);
    if (result.spawns && result.fault.empty())
        result.value = (uint32_t)proc_start_program(proc_program_name(result.value), result.value);
    return result;
}

uint32_t proc_call_frame(int slot, const std::vector<uint32_t> &args)
{
    uint32_t need = 16 + 4 * (uint32_t)args.size();
    if (slot < 0 || slot >= PROC_SLOTS || need > slot_size)
        return 0;
    uint32_t outer = proc_stack_top(slot) - 8;
    uint32_t first_arg = outer - 4 * (uint32_t)args.size();
    uint32_t fp = first_arg - 8;
    put_frame(outer, 0, 0);
    for (size_t i = 0; i < args.size(); i++)
        memory_write_u32(first_arg + 4 * (uint32_t)i, args[i]);
    put_frame(fp, outer, routine("kernel_call") + BUILTIN_CALL_RETURN);
    return fp;
}

static void report_end(const process &p, uint32_t code)
{
    transmit_report((uint32_t)p.pid, hex_word(code) + ";K");
}

static void call_returns(int pid)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return;
    std::string reply = hex_word(p->result, 8);
    cache_complete(p->request, reply);
    transmit_reply(p->request.seq, p->request.pid, reply);
    if (p->halted)
        report_end(*p, p->result);
    table.erase(pid);
}

// A kernel function's call completes, or a sleep in delay() is over.
static void timer_done(int pid)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return;
    p->timer = 0;
    if (p->code)
        p->sleeping = false;
    else
        call_returns(pid);
}

static void arm_timer(process *p, uint64_t ms)
{
    int pid = p->pid;
    p->due = loop_now() + ms;
    p->timer = loop_add_timer(ms, [pid] { timer_done(pid); });
}

static bool waits_for_timer(const process &p)
{
    return !p.code || p.sleeping;
}

void proc_start_call(int slot, uint32_t function, const std::string &name, uint32_t fp,
                     const frame_request &request, uint32_t result, uint32_t ms)
{
    process p = new_process(slot, PROC_CALL, name, function);
    p.pc = function + BUILTIN_PC_OFFSET;
    p.fp = fp;
    p.request = request;
    p.answered = true;
    p.result = result;
    table[slot] = p;
    arm_timer(&table[slot], ms);
}

// A call into code that runs beyond its first slice is answered "W" once.
static void answer_wait(process *p)
{
    if (p->kind != PROC_CALL || p->answered)
        return;
    p->answered = true;
    cache_complete(p->request, "W");
    transmit_reply(p->request.seq, p->request.pid, "W");
}

static void end_with_fault(process *p, uint32_t pc, const std::string &reason)
{
    int pid = p->pid;
    answer_wait(p);
    loop_cancel_timer(p->timer);
    transmit_report((uint32_t)pid, hex_word(pc) + ";X" + reason);
    table.erase(pid);
}

// The outermost function has returned into the kernel with its value.
static void code_returns(process *p, uint32_t value)
{
    if (p->kind == PROC_CALL) {
        p->result = value;
        call_returns(p->pid);
        return;
    }
    report_end(*p, value);
    table.erase(p->pid);
}

// Whether the instruction at at, which ends at back, calls function as the
// registers are on the function's entry: jsr or bsr in the forms gcc writes.
static bool calls(const cpu_registers &r, uint32_t at, uint32_t back, uint32_t function)
{
    unsigned char code[6];
    if (memory_read(at, back - at, code) != MEM_OK)
        return false;
    uint32_t op = get_u16_be(code);
    uint32_t word = back - at >= 4 ? (uint32_t)(int32_t)(int16_t)get_u16_be(code + 2) : 0;
    uint32_t base = r.a[op & 7] + ((op & 7) == 7 ? 4 : 0); // a7 before the return address
    switch (back - at) {
    case 2: // jsr (An), bsr.b
        return ((op & 0xFFF8) == 0x4E90 && base == function) ||
               ((op & 0xFF00) == 0x6100 && (op & 0xFF) != 0 && (op & 0xFF) != 0xFF &&
                back + (uint32_t)(int32_t)(int8_t)op == function);
    case 4: // jsr d16(An), jsr abs.w, jsr d16(pc), bsr.w
        return ((op & 0xFFF8) == 0x4EA8 && base + word == function) ||
               (op == 0x4EB8 && word == function) ||
               ((op == 0x4EBA || op == 0x6100) && at + 2 + word == function);
    default: // jsr abs.l, bsr.l
        return (op == 0x4EB9 && get_u32_be(code + 2) == function) ||
               (op == 0x61FF && at + 2 + get_u32_be(code + 2) == function);
    }
}

// The call that reached function and returns to back, or back when none is found
// before it (a jump to the function, for one).
static uint32_t call_site(const cpu_registers &r, uint32_t function, uint32_t back)
{
    for (uint32_t length : {2u, 4u, 6u})
        if (back >= length && calls(r, back - length, back, function))
            return back - length;
    return back;
}

// The report of a fault in a kernel function: its kind, the function, the call
// that reached it and, for a bus error, what it could not reach.
static std::string kernel_fault(const char *kind, const builtin &function,
                                const cpu_registers &r, const std::string &why)
{
    std::string text = std::string(kind) + " in " + function.name;
    uint32_t back;
    if (memory_read_u32(r.a[7], &back) == MEM_OK) {
        uint32_t call = call_site(r, function.address, back);
        text += call != back ? " called at " + text_address(call)
                             : " with return address " + text_address(back);
    }
    return why.empty() ? text : text + " (" + why + ")";
}

// The code has reached a trap address (cpu.h) with a return address on top of
// its stack; false when the process does not go on at once (it has ended or
// sleeps).
static bool enter_kernel(process *p, uint32_t address)
{
    cpu_registers &r = p->regs;
    const builtin *function = builtin_at(address);
    if (function == nullptr || function->handler == nullptr) {
        code_returns(p, r.d[0]);
        return false;
    }
    builtin_result result = proc_call_kernel(*function, {r.a[7] - 4, p->pid});
    // A function that sleeps links its frame, as its own code would, and sleeps
    // in its body; any other returns at once.
    if (result.fault.empty())
        result.fault = result.delay_ms > 0 ? memory_refusal(r.a[7] - 4, 4, true)
                                           : memory_refusal(r.a[7], 4, false);
    if (!result.fault.empty()) {
        end_with_fault(p, address, kernel_fault("bus error", *function, r, result.fault));
        return false;
    }
    if (result.delay_ms > 0 && r.a[7] - 4 < stack_bottom(p->pid) &&
        r.a[7] <= proc_stack_top(p->pid)) {
        end_with_fault(p, address, kernel_fault("stack overflow", *function, r, ""));
        return false;
    }
    r.d[0] = result.value;
    if (builtin_returns_pointer(*function))
        r.a[0] = result.value;
    if (result.delay_ms > 0) {
        memory_write_u32(r.a[7] - 4, r.a[6]);
        r.a[7] -= 4;
        r.a[6] = r.a[7];
        r.pc = address + BUILTIN_PC_OFFSET;
        p->sleeping = true;
        arm_timer(p, result.delay_ms);
        return false;
    }
    uint32_t back = 0;
    memory_read_u32(r.a[7], &back);
    r.a[7] += 4;
    r.pc = back;
    return true;
}

static void show_frame(process *p)
{
    p->pc = p->regs.pc;
    p->fp = p->regs.a[6];
}

// Runs one time slice of the process's code, kernel functions counted as a
// block each; the process may have ended afterwards. The clock counts only after
// the slice's first PROC_UNTIMED_BLOCKS, so what short code does in a slice does
// not depend on the machine.
static void run_code(process *p)
{
    int pid = p->pid;
    uint64_t until = cpu_clock_ns() + PROC_SLICE_NS;
    cpu_set_stack(stack_bottom(pid), proc_stack_top(pid));
    for (uint64_t used = 0; used < PROC_SLICE_BLOCKS;) {
        bool timed = used >= PROC_UNTIMED_BLOCKS;
        if (timed && cpu_clock_ns() >= until)
            return;
        uint64_t allowed = (timed ? PROC_SLICE_BLOCKS : PROC_UNTIMED_BLOCKS) - used;
        cpu_stop stop = cpu_run(&p->regs, allowed, timed ? until : UINT64_MAX);
        used += stop.blocks + 1;
        show_frame(p);
        if (stop.kind == CPU_FAULT) {
            end_with_fault(p, stop.address, stop.reason + " at " + text_address(stop.address));
            return;
        }
        if (stop.kind == CPU_SPENT)
            continue;
        bool goes_on = enter_kernel(p, stop.address);
        if (proc_find(pid) == nullptr)
            return;
        show_frame(p);
        if (!goes_on)
            return;
    }
}

void proc_call_code(int slot, uint32_t function, const std::string &name, uint32_t fp,
                    const frame_request &request, bool answered)
{
    uint32_t outer = 0;
    memory_read_u32(fp, &outer);
    process p = new_process(slot, PROC_CALL, name, function);
    set_code(&p, function, fp + 4, outer);
    p.request = request;
    p.answered = answered;
    table[slot] = p;
    run_code(&table[slot]);
    if (process *running = proc_find(slot))
        answer_wait(running);
}

static bool runnable(const process &p)
{
    return p.code && p.state == PROC_RUNNING && !p.sleeping;
}

// A program about to copy itself into its RAM: the programs started before it
// there end first, and the map holds the copy as the program's while it is there.
static void take_ram(process *p)
{
    p->copies = false;
    std::vector<int> over;
    for (const auto &[pid, other] : table)
        if (pid != p->pid && other.kind == PROC_PROGRAM && other.started < p->started &&
            other.ram_start < p->ram_end && p->ram_start < other.ram_end)
            over.push_back(pid);
    std::string reason =
        "process " + std::to_string(p->pid) + " (" + p->name + ") starting over its RAM";
    for (int pid : over) {
        process *other = proc_find(pid);
        end_with_fault(other, other->pc, reason);
    }
    if (const map_block *kept = executable_at(p->entry)) {
        std::string name = kept->name; // the map changes under kept
        map_take_ram_copy(name, p->ram_start, p->ram_end);
    }
}

bool proc_run_slice()
{
    process *next = nullptr;
    for (int step = 1; step <= PROC_SLOTS && next == nullptr; step++) {
        process *p = proc_find((last_run + step) % PROC_SLOTS);
        if (p != nullptr && runnable(*p))
            next = p;
    }
    if (next == nullptr)
        return false;
    last_run = next->pid;
    if (next->copies)
        take_ram(next);
    run_code(next);
    for (const auto &[pid, p] : table)
        if (runnable(p))
            return true;
    return false;
}

// Code halted on a function's first instruction, "link a6,#n", has not linked
// the function's frame yet, so a walk of the frame chain would miss the function:
// the kernel links it (the instruction leaves the condition codes alone). The
// kernel's own functions are left to their trap.
static void link_frame_at_entry(process *p)
{
    cpu_registers &r = p->regs;
    unsigned char code[4];
    if (!p->code || p->sleeping || (r.pc >= builtin_table_start() && r.pc < builtin_table_end()) ||
        memory_read(r.pc, 4, code) != MEM_OK || code[0] != 0x4E || code[1] != 0x56 ||
        memory_write_u32(r.a[7] - 4, r.a[6]) != MEM_OK)
        return;
    r.a[7] -= 4;
    r.a[6] = r.a[7];
    r.a[7] += (uint32_t)(int32_t)(int16_t)(code[2] << 8 | code[3]);
    r.pc += 4;
    show_frame(p);
}

int proc_halt(int pid, const std::string &reason)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    if (p->state == PROC_STOPPED)
        return 0;
    p->state = PROC_STOPPED;
    p->halted = true;
    link_frame_at_entry(p);
    if (waits_for_timer(*p)) {
        loop_cancel_timer(p->timer);
        uint64_t now = loop_now();
        p->left = p->due > now ? p->due - now : 0;
    }
    transmit_report((uint32_t)pid, hex_word(p->pc) + ";X" + reason);
    return 0;
}

process *proc_interrupt_target(int pid)
{
    process *call = proc_find(0);
    if (pid > 0 && call != nullptr && call->kind == PROC_CALL && call->request.pid == (uint32_t)pid)
        return call;
    return proc_find(pid);
}

int proc_interrupt(int pid)
{
    process *p = proc_interrupt_target(pid);
    if (p == nullptr || p->pid == pid)
        return proc_halt(pid, "interrupt");
    end_with_fault(p, p->pc, "interrupt");
    return 0;
}

int proc_continue(int pid)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    if (p->state == PROC_STOPPED) {
        p->state = PROC_RUNNING;
        if (waits_for_timer(*p))
            arm_timer(p, p->left);
    }
    return 0;
}

int proc_exit(int pid, uint32_t code)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    loop_cancel_timer(p->timer);
    if (p->kind == PROC_CALL) {
        p->result = code;
        p->halted = true; // the report is asked for
        call_returns(pid);
        return 0;
    }
    report_end(*p, code);
    table.erase(pid);
    return 0;
}

int proc_kill(int pid)
{
    process *p = proc_find(pid);
    if (p == nullptr)
        return -1;
    loop_cancel_timer(p->timer);
    transmit_report((uint32_t)pid, hex_word(p->pc) + ";Xthe kill command");
    table.erase(pid);
    return 0;
}
