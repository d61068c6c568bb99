// The request/reply packet layer on board stream 1.
//
// Every request to the board kernel is queued here, framed as
//     "$" "H<seq>,<pid>:" body "#" checksum      (pid >= 0)
//     "$" "S<seq>,<-pid>:" body "#" checksum     (pid < 0: a board process)
// and sent by gdb_send_head when it reaches the head of the queue; the head is
// resent every rpc_resend_interval ms until its reply "$R<seq>,<pid>:body#xx"
// arrives. Only the head is ever in flight. The reply runs the request's
// continuation with the body as its first word; the continuation carries the
// operation on, typically by queueing the next request. Nothing here waits.
//
// A request without text is a step of an operation: its continuation runs when it
// reaches the head, and whatever follows it is sent at once. Board frames with an
// odd seq are the board's own reports (a process finished or halted); a "RESET"
// frame flushes the queue and asks the start-up queries again; a "W" reply parks
// its request until the final reply with the same seq.
//
// Sequence numbers are even, 2 upward, wrapping from 0xFFFE to 0; a resend keeps
// its number. The queue owns every continuation handed to it and frees it exactly
// once: after running it, when the request is refused, or when it is flushed.
//
// Everything runs on the main thread. Continuations run nested inside gdb_receive
// (replies) and gdb_send_head (steps) and may queue requests, print, show the
// prompt or reset the queue.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

struct io_stream;

// --- Continuations ---

constexpr int CONTINUATION_MAX_ARGS = 10;

// A continuation's function sees its argument words; for a reply, args[0] is the
// reply body (a const char *, valid only during the call). Pointers and integers
// are stored as intptr_t words: read them back with the matching casts.
using continuation_fn = void (*)(const intptr_t *args);

struct continuation {
    continuation_fn function;
    // Its magnitude is the number of words passed; a negative count marks a step
    // whose first word is its own rather than a reply placeholder.
    // continuation_make takes either sign up to 10; call_continuation runs only
    // 0 to 8 and -1 to -7.
    int count;
    intptr_t args[CONTINUATION_MAX_ARGS];
};

// The record with the first |count| words (missing ones 0). A count beyond 10
// prints "too many args for continuation\n" and ends the program with status -1.
continuation *continuation_make(continuation_fn function, int count, const intptr_t *words,
                                int word_count);
// Calls the function when its count is 0 to 8 or -1 to -7: 1. Any other count
// prints "# of contination args not handled in call_continuation\n": 0, not called.
// Frees nothing.
int call_continuation(continuation *c);
void continuation_free(continuation *c);
// Frees the continuation an operation holds, if any, and clears the hold: for an
// operation that a new one replaces, whose end will never come.
void continuation_drop(continuation **held);

inline intptr_t continuation_word(const void *pointer)
{
    return reinterpret_cast<intptr_t>(pointer);
}
template <typename T>
    requires std::is_integral_v<T> || std::is_enum_v<T>
inline intptr_t continuation_word(T value)
{
    return static_cast<intptr_t>(value);
}

// make_continuation(function, count, word...): each word an integer or a pointer.
// A reply continuation passes 0 as the placeholder of the reply body.
template <typename... Words>
continuation *make_continuation(continuation_fn function, int count, Words... words)
{
    const intptr_t list[] = {0, continuation_word(words)...};
    return continuation_make(function, count, list + 1, (int)sizeof...(Words));
}

// --- The queue ---

// Process numbers: 0 the host's own requests, -2 the program run from the prompt,
// -n requests about board process n.
struct rpc_request {
    bool has_text = false;
    std::string text;
    continuation *cont = nullptr; // owned
    int seq = -1;                 // even 0..0xFFFE; -1 without text
    int pid = 0;
    int operation = 0;            // the operation it belongs to; 0 none
    bool reported = false;        // parked: a report of its process has ended its wait
    rpc_request *next = nullptr;
};

extern int rpc_resend_interval; // ms; 100 while the bootstrap is awaited
extern int rpc_resend_default;  // what rpc_unblock and gdb_reset restore

// Settings of vek: traces of sent frames (level 2 adds "queue accepted\n" and
// "queue denied\n" on standard error), of received frames (level 2 adds every raw
// piece of stream 1), and no start-up queries.
extern int gdb_transmit_debug;
extern int gdb_receive_debug;
extern int gdb_inhibit;

// Starts the layer (queueing before the first call is an assertion failure) and
// lifts the block of gdb_reset. Every command that talks to the board calls it.
void rpc_unblock();
// Queues a request: 1 when queued. It is refused (0, its continuation freed
// unrun) while the queue is blocked unless force is set, and when the text holds
// a character that would break the framing ("$", "#" or the stream escape 0xFE).
// text is null for a step, which must then have a continuation.
int rpc_enqueue(int pid, const char *text, continuation *cont, int force);
int rpc_enqueue_packet(int pid, const char *text);
int rpc_enqueue_continuation(continuation *cont);
// An operation made of several requests (a memory write, say) tags them with its
// own number, so that a failure can drop its remaining requests and leave the
// others queued. rpc_new_operation gives a number not in use (never 0).
int rpc_new_operation();
int rpc_enqueue_tagged(int operation, int pid, const char *text, continuation *cont, int force);
// Drops the queued requests of the operation unrun (a request already in flight
// among them too: its reply is then ignored); what was queued behind them goes
// out at once. The count dropped.
int rpc_drop_operation(int operation);
// Sends the head when it is new or its resend is due, and runs the steps that
// reach the head. 0 when the queue is empty, else 1 (poll again soon).
int gdb_send_head();
// Milliseconds until gdb_send_head has work: 0 when a new head or a step waits,
// the time left until the head's resend while its reply is awaited, -1 with the
// queue empty; a terminal loop may sleep that long.
int rpc_ms_until_due();
// Drops every queued request unrun, leaving the queue open (the block, the
// numbering and the parked requests are untouched).
int rpc_flush();
// Flushes the queue and the parked requests, blocks the queue, restores the
// resend interval and seeds the numbering from the clock. flag 1: the board said
// "RESET", so the next frame selects stream 1 again, the console hears what the
// reset means (RPC_RESET_NOTICE, once per "RESET") and the board-command mode
// ends. The reset listeners run before that end (rpc_listen_reset), then the
// attached reset hook with the flag (rpc_attach_reset).
void gdb_reset(int flag);
inline constexpr char RPC_RESET_NOTICE[] =
    "\nThe board was reset: its kernel started afresh, the programs in its RAM are gone "
    "and so are their blocks in its memory map, and a load, call or board command under "
    "way has ended\n";
// The queue from its head (the request in flight), for a look only.
const rpc_request *rpc_queue_first();
int rpc_parked_count();

// --- Frames from the board ---

constexpr int GDB_FRAME_MAX = 499; // characters kept of one frame

// Feeds bytes of board stream 1 to the frame assembler; frames may come in pieces.
void gdb_receive(const char *bytes, int length);
// Acts on one complete frame ("$...#xx"); the frame is changed in place.
void gdb_process_packet(char *frame);

int gdb_checksum(const char *text);
// A hexadecimal digit's value, and two digits' value; a character that is no
// digit counts as 0 (the radix module's hex_digit reads the digit).
int hex_digit_value(int c);
int hex_byte_value(const char *two);

// --- What the layer uses around it ---

// The console takes the traces and the board's reports (as notices, notice.h);
// show_prompt brings the prompt back at the end of an operation and after a
// report, but for a report that comes while operation_busy says a host operation
// runs (null: never), which leaves the prompt to the operation's end unless the
// operation is a call that the board answered "W" and that runs as the reported
// process (a call still unanswered has not reached the board when the report
// left it); leave_board_command ends the
// board-command mode on a board reset. The terminal attaches them at start.
void rpc_attach_terminal(io_stream *console, void (*show_prompt)(),
                         void (*leave_board_command)(), bool (*operation_busy)() = nullptr);
// What follows every reset, told whether the board said "RESET" (flag 1): vek
// attaches board_mem.h's board_after_reset, which puts the memory writer's chunk
// size back and asks the start-up queries again after a "RESET". Without one a
// "RESET" only unblocks the queue. Null detaches.
void rpc_attach_reset(void (*after_reset)(int flag));
// An operation above the link that a reset ends hears of every reset: the
// listener runs with the flag once the queue is flushed (and blocked), and may
// queue forced requests that put right what the operation left on the board, or
// say that it ended. A listener added again is still heard once.
void rpc_listen_reset(void (*listener)(int flag));
// Whether an operation running now runs behind the prompt: the attached
// operation_busy says no host operation holds the terminal (Ctrl-X gave the
// prompt back). Its progress is then left out, so that none lands on the
// prompt's line. False without that hook.
bool rpc_behind_prompt();
// The attached console (the process's console until one is attached), and the
// prompt brought back by the attached terminal, for the link's own operations.
io_stream *rpc_console();
void rpc_show_prompt();
// A message of an operation on out (on the console without one), flushed at once
// so that it keeps its place among the board's own output.
void rpc_say(io_stream *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Where finished frames go: the default selects stream 1, sends a streambreak and
// the frame, and flushes the port. Tests capture them instead (null: default).
void rpc_set_transmitter(void (*transmit)(const std::string &frame));
// The clock of resends and seeds; time_ms unless set (null: time_ms).
void rpc_set_clock(uint32_t (*clock)());
uint32_t rpc_time();
