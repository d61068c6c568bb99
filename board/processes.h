// The board's processes. A process is numbered like the board stream its output
// goes to: the kernel starts programs as process 2 (the console process that the
// host's prompt runs) or, when that is taken, as the lowest free number from 3
// to 31. A "j" call that has not returned yet is a process too, under the number
// the host made the call for (0 for the host's own requests).
//
// Every process has a stack in its slot of the kernel's Stacks block (slot n for
// process n, a 32nd of the block: 8 KiB on the default board), which is all it
// may use: code that takes its stack pointer below its slot's bottom (cpu.h) ends
// with "<pc>;Xstack overflow at <pc>", the slot below left as it was, and a
// delay() that would link its frame there with "<delay's address>;Xstack
// overflow in delay called at <call>". The stack holds a real frame-pointer
// chain, so that the host can walk it:
// the word at a frame pointer is the caller's frame pointer, the word after it the
// return address, and the outermost frame holds 0. A program begins at its entry
// called from process_start; a call begins in its function called from
// kernel_call, its argument words above the return address.
//
// Programs and calls into loaded code run their 68k code (cpu.h) in time slices,
// one slice of the next running process after each pass of the main loop, so the
// line stays answered however long they run. The kernel functions they call run
// here: delay() sleeps in its own frame until its time has passed, spawn() has
// its program started here, and a pointer result is left in a0 as well as d0. A
// program whose entry returns ends with the report "<d0>;K". A
// call into code runs its first slice at once: a function that returns within it
// is answered with its result, one that runs on is answered "W" and completed
// when it returns. A call of a kernel function that takes time (delay) is
// answered "W" and completed by its timer.
//
// A program kept in EEPROM but linked for RAM copies itself there each time it
// starts (its crt0 struct tells where, its EEPROM block how long its text is).
// Before it does, at its first slice, the kernel ends every program started
// before it whose RAM it would copy over (a program loaded into RAM holds its
// block, code started inside another program's RAM shares it), each with the
// report "<pc>;Xprocess <n> (<name>) starting over its RAM": the program started
// last holds the RAM, and none runs on in code that is no longer its own. The
// memory map then holds that RAM as the program's (map_take_ram_copy), so that
// the host sees it, unloads it with the program and asks before writing there.
//
// Halting a process ("p", the control channel) sends the report "<pc>;X<reason>"
// (code halted on a function's first instruction, its "link", is halted just past
// it, so that the frame chain holds the function's frame); a process that ends
// after it was halted and continued and a program that exits report "<code>;K";
// a killed one reports "<pc>;Xthe kill command". A process
// whose code faults ends with "<pc>;X<fault> at <pc>", the text naming the
// faulting instruction too, since the host shows the text alone ("address error
// at 0012004a"); one whose kernel function cannot reach memory that it was given
// ends with "<function's address>;Xbus error in <function> called at <call>
// (<what it could not reach>)", or "... with return address <address> (...)"
// when no call of the function lies before its return address (it was jumped
// to). A call that faulted is left answered "W" only. A call that returns
// completes its "j" request with the result and leaves the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "builtins.h"
#include "cpu.h"
#include "frame_codec.h"

constexpr int PROC_SLOTS = 32;
// A time slice of 68k code: this many basic blocks at most, or this much time
// once the first PROC_UNTIMED_BLOCKS have run.
constexpr uint64_t PROC_SLICE_BLOCKS = 10000000;
constexpr uint64_t PROC_UNTIMED_BLOCKS = 1000;
constexpr uint64_t PROC_SLICE_NS = 5000000;

enum proc_kind { PROC_PROGRAM, PROC_CALL };
enum proc_state { PROC_RUNNING, PROC_STOPPED };

struct process {
    int pid;
    int kind;
    int state;
    std::string name;
    uint32_t entry; // the program's entry, or the called function
    // The RAM a program's code and data live in (none when ram_start equals
    // ram_end), whether it is yet to copy itself there from EEPROM, and when it
    // was started among the others.
    uint32_t ram_start;
    uint64_t ram_end;
    bool copies;
    uint64_t started;
    uint32_t pc, fp;
    bool halted;    // stopped at least once
    bool code;      // runs 68k code (else a call of a kernel function)
    bool sleeping;  // in delay(), until its timer
    cpu_registers regs;
    // A call's request, whether it has been answered "W", the value it will
    // return, and the timer of a call or a sleep.
    frame_request request;
    bool answered;
    uint32_t result;
    uint64_t due, left;
    int timer;
};

// The Stacks block that the slots divide; a restart of the kernel clears the table
// (no reports: the kernel that had the processes is gone).
void proc_set_stacks(uint32_t start, uint32_t size);
void proc_clear();
process *proc_find(int pid);
std::vector<const process *> proc_list();
uint32_t proc_stack_top(int slot);
// The name of the program whose Executable block holds the address.
std::string proc_program_name(uint32_t address);

// A program at entry; its number, or -1 when no number is free.
int proc_start_program(const std::string &name, uint32_t entry);
// Lays out a call's frame in a slot: the arguments, the return address into
// kernel_call and the function's frame; the frame pointer, or 0 when they do not
// fit the slot.
uint32_t proc_call_frame(int slot, const std::vector<uint32_t> &args);
// A call of a kernel function that returns later: process number slot,
// completing request.
void proc_start_call(int slot, uint32_t function, const std::string &name, uint32_t fp,
                     const frame_request &request, uint32_t result, uint32_t ms);
// A call into code at function, on the frame that proc_call_frame laid out; it
// answers request itself (answered: it has been answered "W" already).
void proc_call_code(int slot, uint32_t function, const std::string &name, uint32_t fp,
                    const frame_request &request, bool answered);
// Runs one time slice of the next running process; whether any process is left
// running.
bool proc_run_slice();
// A call of a kernel function for a process or for the host's "j", with the
// program it spawns started.
builtin_result proc_call_kernel(const builtin &function, const builtin_call &call);

// 0 on success, -1 when there is no such process.
int proc_halt(int pid, const std::string &reason);
// What the host's interrupt for process number pid reaches: what the host waits
// for there, a call made for pid that runs in the kernel's slot 0 because pid's own
// slot was taken, else process pid; null when neither is.
process *proc_interrupt_target(int pid);
// Such a call ends with "<pc>;Xinterrupt"; a process is halted (proc_halt).
int proc_interrupt(int pid);
int proc_continue(int pid);
int proc_exit(int pid, uint32_t code);
int proc_kill(int pid);
