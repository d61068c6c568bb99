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
//   written or mapped afresh), while the CPU32's instructions that the engine
//   lacks or runs otherwise (cpu32.h) are run by the board itself; and with a
//   trace bit of sr set the code runs an instruction at a time, for the trace
//   exception ("trace") that the CPU32 takes after each instruction that began
//   with T1 set, or with T0 after one that changed the flow of control
//   (cpu32.h), reported at that instruction, which has run. A fault is
//   reported at the instruction that faulted, whose address the CPU32's
//   exception frame holds (code at an odd address is the fault of the jump,
//   branch or return that went there; a trap is reported at its own
//   instruction, where its frame holds the next one). What ran before it
//   stands, and memory is left as the CPU32 leaves it: what the instruction
//   wrote before its faulting access stands, and of that access the words
//   before the one that faulted, the board's memory being 16 bits wide (a long
//   is two word cycles); an address error writes nothing of its access.
// A slice that is not ended by a fault stops at an instruction boundary where the
// registers given back are the whole state of the code (the condition codes in
// sr too), so a process can be resumed from them at any later time.
//
// The engine knows where the block of a fault began, not its instruction, so a
// slice that faulted runs once more from its start, with each instruction
// watched, on the memory it began with: the pages it wrote are put back as they
// were first. The second run repeats the first exactly, which rests on two
// things a change here must keep. Everything the code reaches is plain memory:
// ROM, RAM, EEPROM and the I/O region hold what was last written and do nothing
// on an access, so once the written pages are back the second run reads what the
// first one read. And a slice never spans a kernel call (it stops before one
// runs), so nothing outside the memory (a stream, a process, the clock) has seen
// the slice's work. A device model whose access does something (a read that
// takes a byte from a queue, a write that sends one) would do it twice: its
// accesses must end the slice before they happen, as a kernel call does.
#pragma once

#include <cstdint>
#include <string>

#include "cpu_registers.h"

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
// The stack, bottom to top, of the code that the next runs are for (0 to 0: none
// is watched). An instruction that takes the stack pointer from this stack to
// below its bottom (a push, a link, a lea, sub or adda to it, a movem to -(sp)) is
// the fault "stack overflow" once anything below the bottom is read or written
// while the stack pointer stays there, or the slice ends with it there, whichever
// comes first, by the engine or by an instruction that the board runs itself; it
// leaves nothing of what it and the instructions after it wrote, so that a stack
// never runs into the one below it. A stack pointer that went below and came back
// before either did no harm. One that was off the stack before the instruction
// (switched by the S bit too) overflows nothing; while it is below the bottom,
// each block's start looks where it is. A write below the bottom through another
// register, or at an offset from a stack pointer on the stack, is the code's own.
void cpu_set_stack(uint32_t bottom, uint32_t top);
