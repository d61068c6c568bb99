// The watch on the stack of the code that the slices run for: code that writes
// below its stack's bottom to make room there has run out of its stack, and the
// stack below belongs to another process.
#include "cpu_parts.h"

// The most that one instruction writes below the stack pointer: a movem.l of
// all sixteen registers.
constexpr uint64_t PUSHED_MOST = 64;

static uint32_t stack_bottom = 0, stack_top = 0;

void cpu_set_stack(uint32_t bottom, uint32_t top)
{
    stack_bottom = bottom;
    stack_top = top;
}

// A write there is one to the stack when it is made at or just below the stack
// pointer (a push, a frame linked) or above it (a local of a frame that no
// longer fits), and the stack pointer is on this stack or has left it below.
bool cpu_stack_overflows(uint64_t address)
{
    uint32_t sp;
    if (address >= stack_bottom || uc_reg_read(cpu_engine, UC_M68K_REG_A7, &sp) != UC_ERR_OK)
        return false;
    return sp <= stack_top && address + PUSHED_MOST >= sp;
}
