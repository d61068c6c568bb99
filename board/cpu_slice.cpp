// The slice runner: the engine run from a register set until the slice stops,
// through its hooks on blocks, accesses and exceptions.
#include "board_memory.h"
#include "builtins.h"
#include "cpu32.h"
#include "cpu_parts.h"

// Never reached: the one address the engine must be given to stop at is odd,
// and code at an odd address is an address error before it runs.
constexpr uint64_t NO_END = 0xFFFFFFFF;

// How many blocks begin between two looks at the clock.
constexpr uint64_t CLOCK_STRIDE = 64;

// The trace bits of sr: T1 traces each instruction, T0 each change of flow.
constexpr uint32_t SR_TRACE_EACH = 0x8000, SR_TRACE_FLOW = 0x4000;

cpu_slice_state cpu_slice;

void cpu_stop_slice(int kind, uint32_t address, const std::string &reason)
{
    if (cpu_slice_stopped())
        return;
    cpu_slice.looks |= CPU_STOPPED;
    cpu_slice.stop = {kind, address, reason, 0};
    uc_emu_stop(cpu_engine);
}

void cpu_stop_unrun(uint32_t address, const std::string &reason)
{
    if (!cpu_slice.watched) {
        cpu_stop_slice(CPU_FAULT, address, reason);
        return;
    }
    cpu_slice.unrun = address;
    cpu_slice.unrun_reason = reason;
}

// The block has not begun: it begins again once the engine is to stop inside it.
void cpu_stop_to_run_here(uint32_t instruction, uint32_t block)
{
    cpu_stop_slice(CPU_SPENT, block, "");
    cpu_slice.run_here = instruction;
    cpu_slice.left++;
    cpu_slice.begun--;
}

static bool is_trap(uint32_t address)
{
    if (address < cpu_kernel.trap_low || address >= cpu_kernel.trap_high)
        return false;
    if (address == cpu_kernel.call_return || address == cpu_kernel.start_return)
        return true;
    const builtin *function = builtin_at(address);
    return function != nullptr && function->handler != nullptr;
}

// A block's start while cpu_slice.looks: the stack pointer seen again while it
// was below the bottom, and a traced instruction's step, whose block is counted
// here (its one instruction has been checked) and whose next block stops the
// engine. Whether that is all of the block's start.
static bool look_at_block(uint64_t address)
{
    if ((cpu_slice.looks & CPU_LOOK_STACK) && !cpu_slice.watched)
        cpu_stack_look();
    if (!(cpu_slice.looks & CPU_LOOK_STEP) || (address & 1))
        return false;
    if (cpu_slice.stepped || cpu_slice.left == 0 || cpu_clock_ns() >= cpu_slice.until_ns) {
        cpu_stop_slice(CPU_SPENT, (uint32_t)address, "");
        return true;
    }
    cpu_slice.left--;
    cpu_slice.begun++;
    cpu_slice.stepped = true;
    cpu_slice.instruction = (uint32_t)address;
    return true;
}

// The engine leaves a block only at its start with the whole state in place, so
// a slice stops here and nowhere else but at traps, which begin blocks too. Once
// it has stopped, no block runs but the first of the condition codes' reader.
static void on_block(uc_engine *, uint64_t address, uint32_t size, void *)
{
    if (cpu_slice.looks) {
        if (cpu_slice_stopped()) {
            if (address != cpu_kernel.flags_reader)
                uc_emu_stop(cpu_engine);
            return;
        }
        if (look_at_block(address))
            return;
    }
    bool look_at_clock = ++cpu_slice.begun % CLOCK_STRIDE == 0;
    if (address & 1) // code there is the fault of the jump, branch or return that went there
        cpu_stop_slice(CPU_FAULT, cpu_slice.instruction, "address error");
    else if (cpu_slice.left-- == 0 || (look_at_clock && cpu_clock_ns() >= cpu_slice.until_ns))
        cpu_stop_slice(CPU_SPENT, (uint32_t)address, "");
    else if (cpu_recent_place(address).address != address || cpu_recent_place(address).size < size)
        cpu_check_block((uint32_t)address, size);
    cpu_slice.instruction = (uint32_t)address;
}

// Only the kernel's function table is watched instruction by instruction: a
// hook on every instruction would halve the speed of the code.
static void on_instruction(uc_engine *, uint64_t address, uint32_t, void *)
{
    if (is_trap((uint32_t)address))
        cpu_stop_slice(CPU_TRAP, (uint32_t)address, "");
}

// An access below the stack's bottom, about to be made: the slice stops where it
// overflows the stack or may.
static void stack_touched(uint64_t address, bool write)
{
    uint32_t sp = 0, faulting;
    uc_reg_read(cpu_engine, UC_M68K_REG_A7, &sp);
    if (cpu_stack_touches(address, write, sp, &faulting)) {
        cpu_stop_slice(CPU_FAULT, faulting, CPU_STACK_OVERFLOW);
        cpu_slice.write_faulted = true;
    }
}

static void on_access(uc_engine *, uc_mem_type type, uint64_t address, int size, int64_t value,
                      void *)
{
    bool write = type == UC_MEM_WRITE;
    bool stopped = cpu_slice_stopped();
    if (address < cpu_stack_bottom && !stopped)
        stack_touched(address, write);
    if (write && !stopped) {
        cpu_forget_written_code(address, size);
        cpu_remember_write(address, size, (uint64_t)value);
    }
    if (size > 1 && (address & 1) && !cpu_slice_stopped()) {
        cpu_stop_slice(CPU_FAULT, cpu_slice.instruction, "address error");
        cpu_slice.write_faulted = write;
    }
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

// An exception that the engine takes is the fault of the instruction running.
static void on_exception(uc_engine *, uint32_t number, void *)
{
    cpu_stop_slice(CPU_FAULT, cpu_slice.instruction, exception_name(number));
}

uc_err cpu_add_slice_hooks()
{
    uc_hook hook;
    uc_err err = uc_hook_add(cpu_engine, &hook, UC_HOOK_BLOCK, (void *)on_block, nullptr, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(cpu_engine, &hook, UC_HOOK_CODE, (void *)on_instruction, nullptr,
                          builtin_table_start(), builtin_table_end() - 1);
    if (err == UC_ERR_OK)
        err = uc_hook_add(cpu_engine, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                          (void *)on_access, nullptr, 1, 0);
    if (err == UC_ERR_OK)
        err = uc_hook_add(cpu_engine, &hook, UC_HOOK_INTR, (void *)on_exception, nullptr, 1, 0);
    return err;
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
    cpu_slice.looks |= CPU_STOPPED; // not yet after a STOP instruction or a fault of the engine's
    if (memory_read_u32(cpu_kernel.flags_reader, &code) == MEM_OK &&
        code == BUILTIN_FLAGS_READER_CODE &&
        uc_emu_start(cpu_engine, cpu_kernel.flags_reader, NO_END, 0, 0) == UC_ERR_OK &&
        uc_reg_read(cpu_engine, UC_M68K_REG_D0, &ccr) == UC_ERR_OK)
        regs->sr = (regs->sr & ~0xFFu) | (ccr & 0xFF);
}

static cpu_stop engine_fault(uc_err err)
{
    cpu_slice.write_faulted = err == UC_ERR_WRITE_UNMAPPED || err == UC_ERR_WRITE_PROT;
    switch (err) {
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_READ_PROT:
    case UC_ERR_WRITE_PROT:
        return {CPU_FAULT, cpu_slice.instruction, "bus error", 0};
    case UC_ERR_READ_UNALIGNED:
    case UC_ERR_WRITE_UNALIGNED:
    case UC_ERR_FETCH_UNALIGNED:
        return {CPU_FAULT, cpu_slice.instruction, "address error", 0};
    case UC_ERR_INSN_INVALID:
        return {CPU_FAULT, cpu_slice.instruction, "illegal instruction", 0};
    default:
        return {CPU_FAULT, cpu_slice.instruction,
                std::string("processor failure: ") + uc_strerror(err), 0};
    }
}

// The fault of a stack overflow at the instruction faulting, which leaves nothing
// of what that instruction and those after it wrote (cpu_journal.cpp).
static cpu_stop stack_overflow(uint32_t faulting)
{
    cpu_slice.write_faulted = true;
    return {CPU_FAULT, faulting, CPU_STACK_OVERFLOW, 0};
}

// While every instruction is watched, at the boundary before next (odd when none
// follows in this run): whether the instruction before it overflowed the
// stack, which *stop then says.
static bool stack_stepped(const cpu_registers &regs, uint32_t next, cpu_stop *stop)
{
    uint32_t faulting;
    if (!cpu_stack_overflowed(regs.a[7], regs.sr, next, &faulting))
        return false;
    *stop = stack_overflow(faulting);
    return true;
}

// Runs the code from regs until the engine stops, or reaches the address until
// (even), where the whole state is in place.
static cpu_stop run_engine(cpu_registers *regs, uint64_t until = NO_END)
{
    cpu_put_registers(regs);
    cpu_slice.instruction = regs->pc;
    cpu_slice.unrun = 1;
    cpu_slice.run_here = 1;
    cpu_slice.looks &= ~CPU_STOPPED;
    cpu_slice.write_faulted = false;
    uc_err err = uc_emu_start(cpu_engine, regs->pc, until, 0, 0);
    cpu_get_registers(regs);
    cpu_stop stop;
    if (cpu_slice_stopped()) {
        stop = cpu_slice.stop;
        if (stop.kind != CPU_FAULT)
            regs->pc = stop.address; // the engine's own may lag behind it here
    } else if (err != UC_ERR_OK) {
        stop = engine_fault(err);
    } else if (regs->pc & 1) {
        stop = {CPU_FAULT, cpu_slice.instruction, "address error", 0};
    } else {
        // until, or a STOP instruction: on at the next slice
        stop = {CPU_SPENT, regs->pc, "", 0};
    }
    if (cpu_slice.watched)
        stack_stepped(*regs, 1, &stop);
    return stop;
}

// The board runs the instruction at regs->pc itself, on registers with their
// condition codes; false, with its fault in *stop, when it takes an exception.
// The stack is watched over it as over the engine's instructions: an operand
// that it read below the bottom is an access there.
static bool run_on_board(cpu_registers *regs, cpu_stop *stop)
{
    uint32_t at = regs->pc, sr_before = regs->sr, sp_before = regs->a[7], faulting;
    if (cpu_slice.watched)
        stack_stepped(*regs, at, stop); // the instruction before ended with the engine's run
    cpu_slice.instruction = at;
    cpu32_read read;
    std::string fault = cpu32_run(regs, &read);
    if (read.count > 0 && read.address < cpu_stack_bottom &&
        cpu_stack_touches(read.address, false, sp_before, &faulting)) {
        *stop = stack_overflow(faulting);
        return false;
    }
    if (!fault.empty()) {
        *stop = {CPU_FAULT, at, fault, 0};
        return false;
    }
    bool switched = (regs->sr ^ sr_before) & CPU_SR_SUPERVISOR;
    if (switched)
        cpu_switch_stacks(regs, sr_before);
    if (cpu_slice.watched && stack_stepped(*regs, 1, stop))
        return false;
    if (switched)
        cpu_stack_seen(regs->a[7]);
    return true;
}

// The slice stopped before a block with an instruction that the board runs
// itself: the engine runs up to it, with its end address there (a stop in the
// middle of a block would leave the condition codes behind), and the board runs
// it. Each run of the engine begins with the condition codes that the one before
// it left. False when the slice stops on the way or there.
static bool run_here(cpu_registers *regs, cpu_stop *stop)
{
    uint32_t at = cpu_slice.run_here;
    read_condition_codes(regs);
    if (regs->pc != at) {
        // The block as the engine has it translated would run on past the end.
        uint32_t block = regs->pc;
        uc_ctl_remove_cache(cpu_engine, block, (uint64_t)at + 2);
        *stop = run_engine(regs, at);
        uc_ctl_remove_cache(cpu_engine, block, (uint64_t)at + 2);
        if (cpu_slice_stopped() || stop->kind != CPU_SPENT || regs->pc != at)
            return false;
        read_condition_codes(regs);
    }
    return run_on_board(regs, stop);
}

// One instruction of code that is traced, of opcode word op (0 when it cannot be
// read, and the engine faults on it): run by the board, or by the engine alone,
// which on_block stops at the next block and its end address at the next
// instruction (none when the instruction cannot be measured). Whether it ran;
// else *stop says why not.
static bool step(cpu_registers *regs, cpu_stop *stop, uint16_t *op)
{
    uint32_t at = regs->pc, length = 0;
    cpu_region *r = cpu_region_at(at);
    *op = 0;
    if (r != nullptr && !(at & 1)) {
        const unsigned char *code = r->bytes + (at - r->start);
        std::string fault = cpu32_check(code, (uint32_t)(r->end - at), &length);
        if (!fault.empty()) {
            *stop = {CPU_FAULT, at, fault, 0};
            return false;
        }
        *op = (uint16_t)(code[0] << 8 | code[1]);
        if (length > 0 && cpu32_board_runs(*op))
            return run_on_board(regs, stop);
    }
    uint64_t end = length > 0 ? (uint64_t)at + length : NO_END;
    cpu_slice.looks |= CPU_LOOK_STEP;
    cpu_slice.stepped = false;
    // Blocks translated with the end address in them would stop there later too.
    uc_ctl_remove_cache(cpu_engine, at, (uint64_t)at + 2);
    *stop = run_engine(regs, end);
    uc_ctl_remove_cache(cpu_engine, at, (length > 0 ? end : at) + 2);
    bool ran = cpu_slice.stepped;
    cpu_slice.looks &= ~CPU_LOOK_STEP;
    cpu_slice.stepped = false;
    read_condition_codes(regs);
    return ran && stop->kind == CPU_SPENT;
}

// Code runs traced while a trace bit of sr is set (T1 with T0, which the CPU32
// reserves, as T1 alone), an instruction at a time: the CPU32 takes the trace
// exception after each instruction that began with T1 set, or with T0 after one
// that changed the flow of control. The exception ends the code there, the
// instruction's work done, as every exception does.
static cpu_stop run_traced(cpu_registers *regs)
{
    cpu_stop stop{CPU_SPENT, regs->pc, "", 0};
    while (regs->sr & (SR_TRACE_EACH | SR_TRACE_FLOW)) {
        cpu_registers before = *regs;
        uint16_t op;
        if (!step(regs, &stop, &op))
            return stop;
        if ((before.sr & SR_TRACE_EACH) || cpu32_changes_flow(op, before))
            return {CPU_FAULT, before.pc, "trace", 0};
        stop = {CPU_SPENT, regs->pc, "", 0};
    }
    return stop;
}

// The code goes on from regs: traced, or in the engine until the slice stops.
static cpu_stop run_on(cpu_registers *regs)
{
    return regs->sr & (SR_TRACE_EACH | SR_TRACE_FLOW) ? run_traced(regs) : run_engine(regs);
}

cpu_stop cpu_run_slice(cpu_registers *regs, uint64_t blocks, uint64_t until_ns)
{
    cpu_slice.left = blocks > 0 ? blocks : 1;
    cpu_slice.until_ns = until_ns;
    cpu_slice.begun = 0;
    cpu_stack_slice_begins(regs->a[7]);
    cpu_stop stop = run_on(regs);
    while (stop.kind == CPU_SPENT && !(cpu_slice.run_here & 1) && run_here(regs, &stop))
        stop = run_on(regs);
    uint32_t faulting;
    if (stop.kind != CPU_FAULT && cpu_stack_left(regs->a[7], &faulting))
        stop = stack_overflow(faulting);
    stop.blocks = cpu_slice.begun;
    return stop;
}

cpu_stop cpu_run(cpu_registers *regs, uint64_t blocks, uint64_t until_ns)
{
    std::string why = cpu_memory_up_to_date();
    if (!why.empty())
        return {CPU_FAULT, regs->pc, why, 0};
    cpu_forget_saved_pages();
    cpu_registers at_start = *regs;
    cpu_stop stop = cpu_run_slice(regs, blocks, until_ns);
    if (stop.kind == CPU_FAULT)
        stop = cpu_run_again(regs, at_start, stop);
    cpu_forget_saved_pages();
    read_condition_codes(regs);
    return stop;
}
