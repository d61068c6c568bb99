// What the host asks the board at start-up and after every board reset, and the
// board memory the host manages itself.
//
// "wsb" asks for the board's scratch buffer (eight hex digits of address, then
// the length in hex); the first good answer makes the scratch heap, a bump
// allocator that holds typed C's globals and string constants for the rest of the
// run. "wkn" asks for the running kernel's name, which selects the kernel in the
// configuration. The memory writer turns a block of host bytes into "M" packets
// of at most download_chunk_size bytes, queued back to back; with an output
// stream each answered packet prints a "." and the block ends the line. A board
// read is one "m" packet for 1, 2 or 4 bytes, answered with two hexadecimal
// digits per byte in address order; a word written is one "M" packet, and a
// call of a board function one "j" packet with its argument words. Every body
// of these packets is made here.
//
// The queries and the writer send with process number 0, a read, a word's write
// and a call with the number their caller gives; nothing here waits for the
// board.
#pragma once

#include <cstdint>

struct continuation;
struct io_stream;

extern int download_chunk_size;               // most bytes per "M" packet
extern const int download_default_chunk_size; // 300; a bootstrap download uses 64

// Unblocks the queue and, unless gdb_inhibit is set, asks "wsb" (while no scratch
// heap exists) and "wkn", the second once the first is answered.
void board_query_after_reset();
// How much longer a typed line that needs the start-up answers (the scratch heap,
// the kernel's name) waits for them: what is left of BOARD_STARTUP_WAIT_MS since
// the queries were asked while one of them is still queued; 0 once both are
// answered or dropped, and once a board that does not answer has had its time.
constexpr int BOARD_STARTUP_WAIT_MS = 3000;
int board_startup_wait_ms();
// The packet layer's reset hook (rpc_attach_reset): every reset ends a bootstrap
// download, so the writer's chunk size goes back to its default; after the
// board's own "RESET" (flag 1) the start-up queries are asked again.
void board_after_reset(int flag);
void scratch_buffer_query();
void kernel_name_query();

// Queues the "M" packets that write length bytes at address; with out, progress
// steps between them (a "." per packet, a line end after the last), of which
// those that run behind the prompt (rpc_behind_prompt), and every one after,
// print nothing; then (may be null) is queued last, as a step of the write.
// A reply beginning with "E" stops this write alone: its remaining packets and
// steps, then included, are dropped (other requests stay queued), the message
// goes to out (or the console), refused (may be null) runs, and the prompt
// returns. The write's operation number (rpc_drop_operation drops what is left of
// it).
int download_write_memory(io_stream *out, uint32_t address, uint32_t length,
                           const uint8_t *bytes, continuation *then = nullptr,
                           void (*refused)() = nullptr);
void board_write_block(uint32_t address, const uint8_t *bytes, uint32_t length);
// Whether the progress of the write (its operation number) has been left out,
// behind the prompt.
bool download_write_behind_prompt(int operation);
// Whether a download that writes through the operation runs behind the prompt;
// once it has, it does to its end, which *behind keeps.
bool download_runs_behind(int operation, bool *behind);
// A step that flushes out when it runs: the writer queues one after each of its
// progress texts, and the loader after its announcements of what it writes.
continuation *download_flush_step(io_stream *out);

// Queues the "m" packet that reads size bytes at address for process pid; the
// reply goes to then as its first word.
void board_read_memory(int pid, uint32_t address, int size, continuation *then);
// The value that a reply to a read of size bytes (1, 2 or 4) gives: exactly two
// hexadecimal digits per byte, the bytes taken in the target byte order. False,
// and value untouched, for any other reply.
bool board_read_value(const char *reply, int size, uint32_t *value);
// Queues the "M" packet that writes the low size bytes (1, 2 or 4) of value at
// address, in the target byte order, for process pid; the reply goes to then.
void board_write_memory(int pid, uint32_t address, uint32_t value, int size, continuation *then);
// Queues the "j" packet that calls the board function at address for process
// pid with argument_bytes bytes of arguments: the first (argument_bytes + 3) / 4
// of words, each sent in the target byte order. The reply goes to then.
void board_call_function(int pid, uint32_t address, uint32_t argument_bytes,
                         const uint32_t *words, continuation *then);

// Whether the scratch heap is known (a "wsb" reply has made it).
bool scratch_heap_known();
// The heap's next free address, and the giving back of everything allocated since
// that mark: a typed line that is abandoned takes back its globals and strings.
uint32_t scratch_mark();
void scratch_release(uint32_t mark);
// Makes the scratch heap unless one exists.
void scratch_heap_init(uint32_t address, uint32_t length);
// n bytes of scratch memory at an even address, or 0 with a message on standard
// error when the heap is not known yet or has no room.
uint32_t scratch_alloc(uint32_t n);
uint32_t scratch_alloc_global(uint32_t n);
uint32_t scratch_alloc_string(uint32_t n);
