// The watch on the stack of the code that the slices run for (cpu.h): an
// instruction that takes the stack pointer from its stack to below the bottom
// overflows it, for the stack below belongs to another process. A slice finds
// only where that may have happened, cheaply; the slice then runs again with
// every instruction watched (cpu_journal.cpp), and the stack pointer before and
// after each instruction decides.
#include "cpu_parts.h"

// The most that one instruction writes below the stack pointer it began with: a
// movem.l of all sixteen registers.
constexpr uint64_t PUSHED_MOST = 64;

uint32_t cpu_stack_bottom = 0;
static uint32_t stack_top = 0;

// While every instruction is watched: the one running and the stack pointer and
// sr it began with.
static struct {
    bool known;
    uint32_t instruction, sp, sr;
} began;

void cpu_set_stack(uint32_t bottom, uint32_t top)
{
    cpu_stack_bottom = bottom;
    stack_top = top;
}

static bool below(uint32_t sp)
{
    return sp < cpu_stack_bottom;
}

static uint32_t engine_sp()
{
    uint32_t sp = 0;
    uc_reg_read(cpu_engine, UC_M68K_REG_A7, &sp);
    return sp;
}

static void seen(uint32_t sp)
{
    if (below(sp))
        cpu_slice.looks |= CPU_LOOK_STACK;
    else
        cpu_slice.looks &= ~CPU_LOOK_STACK;
}

static bool seen_below()
{
    return cpu_slice.looks & CPU_LOOK_STACK;
}

void cpu_stack_run_begins(uint32_t sp)
{
    seen(sp);
    began.known = false;
}

void cpu_stack_look()
{
    seen(engine_sp());
}

// The stack pointer may have gone below the bottom since it was last seen
// elsewhere, or a push from a stack pointer on the stack may be under way (the
// engine moves the stack pointer once the instruction has written).
bool cpu_stack_suspect(uint64_t address, bool write)
{
    uint32_t sp = engine_sp();
    if (below(sp))
        return !seen_below();
    return write && sp <= stack_top && address + PUSHED_MOST >= sp;
}

bool cpu_stack_left(uint32_t sp)
{
    return !seen_below() && below(sp);
}

// After an instruction that switched the state (the S bit), the stack pointer is
// the other state's, which overflows nothing.
bool cpu_stack_overflowed(uint32_t sp, uint32_t sr, uint32_t next, uint32_t *faulting)
{
    bool overflowed = began.known && !below(began.sp) && began.sp <= stack_top && below(sp) &&
                      !((sr ^ began.sr) & CPU_SR_SUPERVISOR);
    *faulting = began.instruction;
    began = {true, next, sp, sr};
    return overflowed;
}
