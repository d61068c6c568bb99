// The board processes that run a program's code, ended before its blocks are
// unloaded (download_parts.h).
#include <cstdio>
#include <string>

#include "board_mem.h"
#include "download_parts.h"
#include "iob_wn.h"
#include "radix.h"
#include "rpc.h"
#include "vek_streams.h"

namespace {

// Processes are numbered like their board streams: programs from 2 on.
constexpr int FIRST_PROCESS = 2, PROCESS_LIMIT = 32;
// Frames walked per process, as "where" prints them.
constexpr int FRAME_DEPTH_LIMIT = 21;
// Times a process is looked for after its kill before the operation gives up.
constexpr int KILL_CHECKS = 20;

struct ending_state : download_operation {
    mem_block_list blocks;
    int pid = 0;
    int depth = 0;  // frames walked
    uint32_t fp = 0; // the frame whose return address is read next
    int checks = 0;
    const char *what = ""; // the operation the blocks go for
    continuation *then = nullptr;
};
ending_state ending;

void look_at_process(int pid);
void read_return_address();

// A reply continuation of the operation: (reply, operation).
continuation *on_reply(continuation_fn step)
{
    return make_continuation(step, 2, 0, ending.operation);
}

bool current(const intptr_t *args)
{
    return args[1] == ending.operation;
}

// The block that holds the address, or null.
const mem_block *block_holding(uint32_t address)
{
    for (const mem_block &b : ending.blocks)
        if (address >= b.start && (uint64_t)address < (uint64_t)b.start + b.size)
            return &b;
    return nullptr;
}

// A word the board gave: false for an error reply or one without digits.
bool reply_word(const intptr_t *args, uint32_t *word)
{
    const char *reply = (const char *)args[0];
    int32_t value;
    if (reply[0] == 'E' || !parse_int_radix_whole(reply, 'x', &value))
        return false;
    *word = (uint32_t)value;
    return true;
}

// After its kill: gone once the board no longer knows it.
void kill_checked(const intptr_t *args)
{
    if (!current(args))
        return;
    uint32_t pc;
    if (!reply_word(args, &pc)) {
        look_at_process(ending.pid + 1);
    } else if (++ending.checks < KILL_CHECKS) {
        rpc_enqueue(-ending.pid, "wpc", on_reply(kill_checked), 0);
    } else {
        rpc_say(ending.out, "Process %d did not end, %s aborted\n", ending.pid, ending.what);
        mem_block_list_free(&ending.blocks);
        continuation_drop(&ending.then);
        download_operation_stopped();
        rpc_show_prompt();
    }
}

// The kernel's own kill command, typed on its console stream as a user would:
// its report follows.
void end_process(const mem_block &block)
{
    rpc_say(ending.out, "Ending process %d, which runs %s's code\n", ending.pid,
            block.name.c_str());
    char line[32];
    snprintf(line, sizeof line, "kill %d\r", ending.pid);
    board_stream_puts(0, line);
    ending.checks = 0;
    rpc_enqueue(-ending.pid, "wpc", on_reply(kill_checked), 0);
}

// The caller's frame pointer, at the frame pointer: the next frame, if any.
void got_caller_frame(const intptr_t *args)
{
    if (!current(args))
        return;
    uint32_t fp;
    if (!reply_word(args, &fp) || fp == 0 || ++ending.depth == FRAME_DEPTH_LIMIT) {
        look_at_process(ending.pid + 1);
        return;
    }
    ending.fp = fp;
    read_return_address();
}

void got_return_address(const intptr_t *args)
{
    if (!current(args))
        return;
    uint32_t address;
    if (!reply_word(args, &address)) {
        look_at_process(ending.pid + 1);
    } else if (const mem_block *b = block_holding(address)) {
        end_process(*b);
    } else {
        board_read_memory(0, ending.fp, 4, on_reply(got_caller_frame));
    }
}

void read_return_address()
{
    board_read_memory(0, ending.fp + 4, 4, on_reply(got_return_address));
}

void got_frame(const intptr_t *args)
{
    if (!current(args))
        return;
    if (!reply_word(args, &ending.fp) || ending.fp == 0) {
        look_at_process(ending.pid + 1);
        return;
    }
    ending.depth = 0;
    read_return_address();
}

// Where the process is: in the blocks, or called from them further up its frames.
void got_pc(const intptr_t *args)
{
    if (!current(args))
        return;
    uint32_t pc;
    if (!reply_word(args, &pc))
        look_at_process(ending.pid + 1); // no such process
    else if (const mem_block *b = block_holding(pc))
        end_process(*b);
    else
        rpc_enqueue(-ending.pid, "wfp", on_reply(got_frame), 0);
}

void look_at_process(int pid)
{
    ending.pid = pid;
    if (pid < PROCESS_LIMIT) {
        rpc_enqueue(-pid, "wpc", on_reply(got_pc), 0);
        return;
    }
    mem_block_list_free(&ending.blocks);
    continuation *then = ending.then;
    ending.then = nullptr;
    call_continuation(then);
    continuation_free(then);
}

} // namespace

void download_end_processes(io_stream *out, const mem_block_list &blocks, const char *what,
                            continuation *then)
{
    continuation_drop(&ending.then);
    download_operation_begin(&ending, out);
    // Only what the unload will take off: it skips a record with fields missing.
    ending.blocks.clear();
    for (const mem_block &b : blocks)
        if (mem_block_is_complete(b))
            ending.blocks.push_back(b);
    ending.what = what;
    ending.then = then;
    // No code, no process in it.
    look_at_process(ending.blocks.empty() ? PROCESS_LIMIT : FIRST_PROCESS);
}
