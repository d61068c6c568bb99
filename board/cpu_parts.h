// What the processor's own files share (cpu.cpp: the engine and the board's
// memory mapped into it; cpu_checked.cpp: the blocks of code found to hold only
// the CPU32's instructions; cpu_journal.cpp: what a slice wrote, so that a slice
// that faulted can run again; cpu_slice.cpp: the slice runner and the engine's
// hooks; cpu_stack.cpp: the watch on the running code's stack). Nothing outside
// them includes this; everyone else uses cpu.h.
//
// All of it is the board's main thread's: the engine runs only within cpu_run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unicorn/unicorn.h>
#include <vector>

#include "cpu.h"

// The journal saves a region's bytes by pages of this size.
constexpr uint32_t CPU_SAVED_PAGE = 1024;

// The checked blocks are kept by pages of code of this size, by halfword: the
// length of the block that begins there, and how many such blocks cover the
// halfword (a count that has reached its top stays there), so that a write there
// forgets them. The engine ends a block before it crosses a page of code.
constexpr uint32_t CPU_CODE_PAGE = 4096;

struct cpu_checked_page {
    uint16_t length[CPU_CODE_PAGE / 2];
    uint8_t covering[CPU_CODE_PAGE / 2];
};

// A region of the board's memory as the engine has it mapped.
struct cpu_region {
    uint32_t start;
    uint64_t end;
    unsigned char *bytes;
    std::vector<unsigned char> saved; // by page of the journal: saved in this slice
    uint32_t code_base;               // the start's halfword, where the checked pages begin
    std::vector<std::unique_ptr<cpu_checked_page>> checked; // made when code there is checked
};

// --- cpu.cpp ---

extern uc_engine *cpu_engine;
extern std::vector<cpu_region> cpu_regions;

// The kernel's addresses that the slice runner stops at or runs (builtins.h): the
// function table, from trap_low to trap_high, the two returns into the kernel,
// and the reader of the condition codes.
struct cpu_kernel_places {
    uint32_t trap_low, trap_high, call_return, start_return, flags_reader;
};
extern cpu_kernel_places cpu_kernel;

// The mapped region that holds the address, or null.
cpu_region *cpu_region_at(uint64_t address);
// The engine open and the board's memory as it is now: mapped afresh when the
// regions have changed, else what was written from outside the engine translated
// and checked again. The result is empty, or why the memory cannot be mapped.
std::string cpu_memory_up_to_date();
// Every translation: after memory changed under the engine, or hooks were added.
void cpu_forget_translations();
// SR goes in first: its supervisor bit chooses which stack pointer A7 is.
void cpu_put_registers(cpu_registers *regs);
// All but the condition codes, which the engine keeps apart (cpu_slice.cpp).
void cpu_get_registers(cpu_registers *regs);
// After the board ran an instruction that changed the S bit from sr_before
// (rte): regs->a[7], the stack pointer of the state it left, goes to the engine,
// which keeps it for that state, and regs->a[7] becomes the entered state's.
void cpu_switch_stacks(cpu_registers *regs, uint32_t sr_before);

// --- cpu_checked.cpp ---

// Checked blocks, at most one for each place of the table by address, for the
// quick look that most blocks meet (an empty place has no size).
constexpr uint32_t CPU_RECENT_BLOCKS = 1024;

struct cpu_recent_block {
    uint32_t address, size;
};
extern cpu_recent_block cpu_recent_blocks[CPU_RECENT_BLOCKS];

inline cpu_recent_block &cpu_recent_place(uint64_t address)
{
    return cpu_recent_blocks[(address >> 1) % CPU_RECENT_BLOCKS];
}

// The recent blocks forgotten, when the memory is mapped afresh.
void cpu_forget_recent_blocks();
// Every checked block with a byte in start to end.
void cpu_forget_checked(uint64_t start, uint64_t end);
// Before the code writes size bytes at address: the checked blocks there are
// checked again when they next run.
void cpu_forget_written_code(uint64_t address, int size);
// A block about to run that is not among the recent ones, unless it has been
// found to hold only the CPU32's instructions: each is looked up as the CPU32
// decodes it, and the slice stopped at one that the CPU32 lacks or that the
// board runs itself. Such a block is looked at each time it runs.
void cpu_check_block(uint32_t address, uint32_t size);

// --- cpu_journal.cpp ---

// Called before the code's write of value is made.
void cpu_remember_write(uint64_t address, int size, uint64_t value);
// Memory as it is now is where the next slice begins.
void cpu_forget_saved_pages();
// The slice that began at start and stopped at first, a fault, run once more to
// find the instruction that faulted (cpu.h): its stop, with regs as it left
// them, or first when the second run does not fault.
cpu_stop cpu_run_again(cpu_registers *regs, const cpu_registers &start, const cpu_stop &first);

// --- cpu_slice.cpp ---

// The slice being run, as the hooks see it.
struct cpu_slice_state {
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
    // An instruction that the board runs itself (cpu32.h), before whose block the
    // slice has stopped (odd when there is none).
    uint32_t run_here;
    // What a block's start does besides counting it, by bit: one byte for the
    // hook that every block meets (on_block).
    uint8_t looks;
    // While code that is traced runs an instruction at a time: whether the
    // instruction's block has begun, after which the next block stops the engine.
    bool stepped;
    bool write_faulted; // the stop is a fault of the engine's latest write
    cpu_stop stop;
};
extern cpu_slice_state cpu_slice;

// The bits of cpu_slice.looks: the slice has stopped; the stack pointer was below
// its stack's bottom when last seen (cpu_stack.cpp), and is seen again; a traced
// instruction runs alone.
enum { CPU_STOPPED = 1, CPU_LOOK_STACK = 2, CPU_LOOK_STEP = 4 };

inline bool cpu_slice_stopped()
{
    return cpu_slice.looks & CPU_STOPPED;
}

void cpu_stop_slice(int kind, uint32_t address, const std::string &reason);
// Stops the slice at an instruction the CPU32 does not have, before it runs: at
// once, the block not run, or when the slice runs again, at the instruction.
void cpu_stop_unrun(uint32_t address, const std::string &reason);
// Stops the slice before the block that begins at block to run the instruction
// at instruction, which the board runs itself.
void cpu_stop_to_run_here(uint32_t instruction, uint32_t block);
// The runner's hooks on every block, access and exception, and on each
// instruction of the kernel's function table.
uc_err cpu_add_slice_hooks();
// Runs the code from regs until the slice stops, and each instruction on the way
// that the board runs itself.
cpu_stop cpu_run_slice(cpu_registers *regs, uint64_t blocks, uint64_t until_ns);

// --- cpu_stack.cpp ---

// The fault of an instruction that takes the stack pointer below its stack's
// bottom (cpu_set_stack) where it then touches what lies below, or ends the
// slice. A slice that is not watched stops with it where the stack may have
// overflowed; the second run, every instruction watched, tells.
constexpr char CPU_STACK_OVERFLOW[] = "stack overflow";

// The bottom of the stack watched: only an access below it is looked at.
extern uint32_t cpu_stack_bottom;
// A slice begins with this stack pointer.
void cpu_stack_slice_begins(uint32_t sp);
// The stack pointer sp seen afresh: at a block's start while CPU_LOOK_STACK
// (cpu_stack_look reads the engine's), and after the board switched the state.
void cpu_stack_seen(uint32_t sp);
void cpu_stack_look();
// Whether the access at address, below the bottom and about to be made with the
// stack pointer at sp, may overflow the stack (unwatched) or does (watched),
// and at which instruction, in *faulting.
bool cpu_stack_touches(uint64_t address, bool write, uint32_t sp, uint32_t *faulting);
// Whether the stack pointer sp at the slice's end may have overflowed the stack
// (unwatched) or has (watched), and at which instruction, in *faulting.
bool cpu_stack_left(uint32_t sp, uint32_t *faulting);
// While every instruction is watched: whether the stack pointer is below the
// bottom, taken there by an instruction of this slice, which may yet overflow.
bool cpu_stack_dipped();
// While every instruction is watched, before the instruction at next (odd after
// the run has stopped), the stack pointer and sr as they are: whether the
// instruction before it, at *faulting, took the stack pointer below the bottom
// and touched what lies there itself.
bool cpu_stack_overflowed(uint32_t sp, uint32_t sr, uint32_t next, uint32_t *faulting);
