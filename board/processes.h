// The board's processes. A process is numbered like the board stream its output
// goes to: the kernel starts programs as process 2 (the console process that the
// host's prompt runs) or, when that is taken, as the lowest free number from 3
// to 31. A "j" call that has not returned yet is a process too, under the number
// the host made the call for (0 for the host's own requests).
//
// Every process has a stack in its slot of the kernel's Stacks block (slot n for
// process n) with a real frame-pointer chain in it, so that the host can walk it:
// the word at a frame pointer is the caller's frame pointer, the word after it the
// return address, and the outermost frame holds 0. A program sits in delay(),
// called from its entry code, called from process_start; a call sits in its
// function, called from kernel_call.
//
// Halting a process ("p", the control channel) sends the report "<pc>;X<reason>";
// a process that ends after it was halted and continued, a program that exits,
// and a process that is killed report "<code>;K" or "<pc>;Xkilled". A call that
// returns completes its "j" request with the result and leaves the table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_codec.h"

constexpr int PROC_SLOTS = 32;

enum proc_kind { PROC_PROGRAM, PROC_CALL };
enum proc_state { PROC_RUNNING, PROC_STOPPED };

struct process {
    int pid;
    int kind;
    int state;
    std::string name;
    uint32_t entry; // the program's entry, or the called function
    uint32_t pc, fp;
    bool halted;    // stopped at least once
    // A call's request, the value it will return and its timer.
    frame_request request;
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
uint32_t proc_slot_size();

// A program at entry; its number, or -1 when no number is free.
int proc_start_program(const std::string &name, uint32_t entry);
// Lays out a call's frame in a slot: the arguments, the return address into
// kernel_call and the function's frame; the frame pointer, or 0 when they do not
// fit the slot.
uint32_t proc_call_frame(int slot, const std::vector<uint32_t> &args);
// A call that returns later: process number slot, completing request.
void proc_start_call(int slot, uint32_t function, const std::string &name, uint32_t fp,
                     const frame_request &request, uint32_t result, uint32_t ms);

// 0 on success, -1 when there is no such process.
int proc_halt(int pid, const std::string &reason);
int proc_continue(int pid);
int proc_exit(int pid, uint32_t code);
int proc_kill(int pid);
