// The watch on the stack of the code that the slices run for (cpu.h): an
// instruction that takes the stack pointer from its stack to below the bottom
// overflows it once anything below the bottom is read or written while the
// stack pointer is there, or the slice ends with it there, for the stack below
// belongs to another process. A slice finds only where that may have happened,
// cheaply; the slice then runs again with every instruction watched
// (cpu_journal.cpp), and the stack pointer before and after each instruction,
// with the accesses below the bottom between, decides. The instructions that
// the board runs itself take part in both alike.
#include "cpu_parts.h"

// The most that one instruction writes below the stack pointer it began with: a
// movem.l of all sixteen registers.
constexpr uint64_t PUSHED_MOST = 64;

uint32_t cpu_stack_bottom = 0;
static uint32_t stack_top = 0;

// While every instruction is watched: the one running, with the stack pointer
// and sr it began with and whether it has touched what lies below the bottom;
// and the instruction that took the stack pointer below the bottom, while it
// stays there.
static struct {
    bool known;
    uint32_t instruction, sp, sr;
    bool touched;
} began;

static struct {
    bool pending;
    uint32_t instruction;
} dip;

void cpu_set_stack(uint32_t bottom, uint32_t top)
{
    cpu_stack_bottom = bottom;
    stack_top = top;
}

static bool below(uint32_t sp)
{
    return sp < cpu_stack_bottom;
}

void cpu_stack_seen(uint32_t sp)
{
    if (below(sp))
        cpu_slice.looks |= CPU_LOOK_STACK;
    else
        cpu_slice.looks &= ~CPU_LOOK_STACK;
    dip.pending = false;
}

static bool seen_below()
{
    return cpu_slice.looks & CPU_LOOK_STACK;
}

void cpu_stack_slice_begins(uint32_t sp)
{
    cpu_stack_seen(sp);
    began.known = false;
}

void cpu_stack_look()
{
    uint32_t sp = 0;
    uc_reg_read(cpu_engine, UC_M68K_REG_A7, &sp);
    cpu_stack_seen(sp);
}

// Unwatched, the stack pointer may have gone below the bottom since it was last
// seen elsewhere, or a push from a stack pointer on the stack may be under way
// (the engine moves the stack pointer once the instruction has written).
// Watched, it has gone below, and this is the harm; or the running instruction
// may take it there, which its end tells.
bool cpu_stack_touches(uint64_t address, bool write, uint32_t sp, uint32_t *faulting)
{
    *faulting = cpu_slice.instruction;
    if (cpu_slice.watched) {
        if (dip.pending) {
            *faulting = dip.instruction;
            return true;
        }
        began.touched = true;
        return false;
    }
    if (below(sp))
        return !seen_below();
    return write && sp <= stack_top && address + PUSHED_MOST >= sp;
}

bool cpu_stack_left(uint32_t sp, uint32_t *faulting)
{
    *faulting = cpu_slice.instruction;
    if (cpu_slice.watched) {
        *faulting = dip.instruction;
        return dip.pending && below(sp);
    }
    return !seen_below() && below(sp);
}

bool cpu_stack_dipped()
{
    return dip.pending;
}

// After an instruction that switched the state (the S bit), the stack pointer is
// the other state's, which overflows nothing.
bool cpu_stack_overflowed(uint32_t sp, uint32_t sr, uint32_t next, uint32_t *faulting)
{
    bool overflowed = false;
    *faulting = began.instruction;
    if (began.known) {
        if ((sr ^ began.sr) & CPU_SR_SUPERVISOR || !below(sp)) {
            dip.pending = false;
        } else if (!below(began.sp) && began.sp <= stack_top) {
            overflowed = began.touched;
            dip = {true, began.instruction};
        }
    }
    began = {!(next & 1), next, sp, sr, false};
    return overflowed;
}
