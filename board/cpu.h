// The board's processor: a 68k core (the Unicorn engine's M68020, which runs the
// code gcc writes for the 68332's CPU32) over the board's memory. Each region of
// board_memory.h is mapped in place, ROM readable and executable only, so the
// protocol's reads and writes and the running code see the same bytes; code that
// the host rewrites is translated afresh on the next run.
//
// Code runs a slice at a time for one register set. A slice ends
// - when its budget of basic blocks or of time is spent,
// - before the instruction at a trap address: the start of a kernel function
//   with a handler and the two return addresses into the kernel (builtins.h),
//   which the kernel handles outside the core,
// - or on a fault, checked as the CPU32 checks: a word or long access at an odd
//   address, or code at one, is an address error; an access to unmapped memory or
//   a write to ROM is a bus error; illegal instructions, zero divides, traps and
//   privilege violations are exceptions of their own, named as the 68k names its
//   vectors ("zero divide", "trap 15": no "#", which would end a report's
//   frame); an instruction of the engine's 68020 that the CPU32 does not have
//   (cpu32.h) is the exception the CPU32 takes there, before it runs (each basic
//   block is looked at when it first runs, and again once its memory has been
//   written or mapped afresh), while chk2 and cmp2, which the CPU32 has and the
//   engine lacks, are run by the board itself. A fault is reported at the
//   instruction that faulted, whose address the CPU32's exception frame holds
//   (code at an odd address is the fault of the jump, branch or return that went
//   there; a trap is reported at its own instruction, where its frame holds the
//   next one), and that instruction has written nothing; what ran before it
//   stands.
// A slice that is not ended by a fault stops at an instruction boundary where the
// registers given back are the whole state of the code (the condition codes in
// sr too), so a process can be resumed from them at any later time.
#pragma once

#include <cstdint>
#include <string>

struct cpu_registers {
    uint32_t d[8];
    uint32_t a[8]; // a[6] is the frame pointer, a[7] the stack pointer
    uint32_t sr;
    uint32_t pc;
};

// Supervisor state, interrupt mask 0: how the kernel starts every process.
constexpr uint32_t CPU_START_SR = 0x2000;

enum cpu_stop_kind { CPU_SPENT, CPU_TRAP, CPU_FAULT };

struct cpu_stop {
    int kind;
    uint32_t address;   // the next instruction, or the faulting one
    std::string reason; // for a fault: "bus error", "illegal instruction", ...
    uint64_t blocks;    // basic blocks begun in the slice
};

// Maps the board's memory afresh; the result is empty, or why it cannot be mapped.
// The core also maps it by itself before a run when the regions have changed.
std::string cpu_map_memory();
// The monotonic clock in nanoseconds, the clock of the slices' time budgets.
uint64_t cpu_clock_ns();
// Runs the code at regs->pc for at most blocks basic blocks (at least one) and
// until about the time until_ns of cpu_clock_ns.
cpu_stop cpu_run(cpu_registers *regs, uint64_t blocks, uint64_t until_ns);
