// The board processes that run a program's code, ended before its blocks are
// unloaded (download_parts.h).
#include <cstdio>
#include <string>

#include "board_mem.h"
#include "download_parts.h"
#include "frame_walk.h"
#include "iob_wn.h"
#include "rpc.h"
#include "vek_streams.h"

namespace {

// Processes are numbered like their board streams: programs from 2 on.
constexpr int FIRST_PROCESS = 2, PROCESS_LIMIT = 32;
// Times a process is looked for after its kill before the operation gives up.
constexpr int KILL_CHECKS = 20;

struct ending_state : download_operation {
    mem_block_list blocks;
    int pid = 0;
    int checks = 0;
    const char *what = ""; // the operation the blocks go for
    continuation *then = nullptr;
};
ending_state ending;

void look_at_process(int pid);
void kill_checked(const intptr_t *args);

// Asks whether the board still knows the process it was told to kill; the reply
// comes with the operation (reply_words).
void queue_kill_check()
{
    rpc_enqueue(-ending.pid, "wpc", make_continuation(kill_checked, 2, 0, ending.operation), 0);
}

// The block that holds the address, or null.
const mem_block *block_holding(uint32_t address)
{
    for (const mem_block &b : ending.blocks)
        if (address >= b.start && (uint64_t)address < (uint64_t)b.start + b.size)
            return &b;
    return nullptr;
}

// After its kill: gone once the board no longer knows it.
void kill_checked(const intptr_t *args)
{
    auto [reply, operation] = reply_of(args);
    if (operation != ending.operation)
        return;
    uint32_t pc;
    if (!frame_walk_word(reply, &pc)) {
        look_at_process(ending.pid + 1);
    } else if (++ending.checks < KILL_CHECKS) {
        queue_kill_check();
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
    queue_kill_check();
}

// The walk of a process's frames, its context word the operation's number: a
// walk of an operation that a newer one replaced stops at its next word. A
// program counter or return address in the blocks ends the process.
bool pc_elsewhere(intptr_t operation, uint32_t pc)
{
    if (operation != ending.operation)
        return false;
    if (const mem_block *b = block_holding(pc)) {
        end_process(*b);
        return false;
    }
    return true;
}

bool frame_current(intptr_t operation, uint32_t, uint32_t)
{
    return operation == ending.operation;
}

// Its frames all outside the blocks, or the board gave no word (no such process).
void process_walked(intptr_t operation, frame_walk_end, const char *)
{
    if (operation == ending.operation)
        look_at_process(ending.pid + 1);
}

const frame_walk_owner process_walk = {false, pc_elsewhere, frame_current, process_walked};

void look_at_process(int pid)
{
    ending.pid = pid;
    if (pid < PROCESS_LIMIT) {
        frame_walk_start(pid, &process_walk, ending.operation);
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
