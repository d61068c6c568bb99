// The byte machine: runs byte code (code.h) on the host, a stack machine with
// 32-bit stack words and a frame pointer. Everything it computes stays on the
// host except board memory reads ("m"), writes ("M") and calls of board
// functions ("j"), which it queues on the packet layer for its process number.
// It then waits (BM_WAITING) and bm_go returns to the terminal loop; the reply's
// continuation pushes the result and runs the machine on. Values travel in the
// board's byte order (big-endian; little-endian with the option lsb).
//
// Addresses: stack words are 32 bits. The machine's own memory is its stack block
// of BM_STACK_BLOCK bytes, seen at BM_STACK_ADDRESS onward; frame slots (fprel)
// are addresses in it. A peek or poke of an address in the block (a typed line's
// block locals and temporaries, or a pointer to one) reads or writes the block,
// laid out in the board's byte order, and never reaches the board. Host objects
// the compiler hands the machine (printf formats, bytes to copy into the frame)
// are registered with bm_host_object and seen at the address it gives. localpeek4, localpoke4 and memcpy reach only
// these: any other address, like any stack word outside the block, is a runtime
// error. Code positions (funcall_bm targets, return addresses) are byte offsets
// from the start of the code.
//
// bm_go runs at most BM_BUDGET instructions; a machine that spends them without
// waiting for the board is resumed by bm_resume_pending, which the terminal loop
// calls on every idle pass, until bm_abandon_pending (Ctrl-C) stops it. When a
// machine stops (done or a runtime error) and prompt_on_stop is set, the prompt
// comes back through the packet layer's terminal (rpc_show_prompt). A machine
// that runs on after Ctrl-X brought the prompt back prints on a line of its own,
// and the prompt is drawn again after it with what was half typed (notice.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct io_stream;

constexpr int BM_STACK_SIZE = 4096;
constexpr int BM_STACK_BLOCK = BM_STACK_SIZE + 100; // the stack, then 100 bytes of slack
constexpr uint32_t BM_STACK_ADDRESS = 0xFFFF0000;
constexpr long BM_BUDGET = 1000000;

enum bm_state {
    BM_RUNNING = 0,
    BM_STOPPED = 1, // new, finished, or stopped by a runtime error
    BM_WAITING = 2, // a board request is outstanding
};

struct byte_machine {
    uint32_t magic;
    uint32_t sp; // the top stack word; the stack grows down from stack_limit
    uint32_t pc; // offset of the next instruction in code
    int state;
    uint32_t fp;
    uint32_t stack_base;  // BM_STACK_ADDRESS
    uint32_t stack_limit; // stack_base + BM_STACK_SIZE
    io_stream *out;       // printing, runtime errors and traces
    int prompt_on_stop;
    int pid; // of the machine's board requests; -2 for the typed line
    std::vector<unsigned char> code; // a copy, with zero bytes after its end
    uint32_t code_length;
    unsigned char stack[BM_STACK_BLOCK];
};

// Traces: each instruction run; each board request and its reply.
extern int bm_debug;
extern int bm_packet_debug;
// Set when vek runs without a port: a board read, write or call is then a runtime
// error at once instead of a request that nobody answers.
extern int bm_no_board;

// A stopped machine with an empty stack; it lives until the program ends.
byte_machine *bm_new(io_stream *out, int pid);
// Copies the code and makes the machine run from its first byte.
void bm_start(byte_machine *machine, const unsigned char *code, size_t length);
// Runs the machine until it stops, waits for the board or has spent its budget;
// a stopped machine only shows the prompt (when prompt_on_stop is set).
void bm_go(byte_machine *machine);

// Runs on every machine left running by its budget; the number still left so.
int bm_resume_pending();
// Stops the machines left running by their budget, without a prompt.
void bm_abandon_pending();

// Registers a copy of a host object for the machine (it lives until the program
// ends) and returns the address the machine sees it at; 0 when the room for host
// objects is used up.
uint32_t bm_host_object(const void *bytes, size_t length);
uint32_t bm_host_string(const char *text); // with its terminating zero

uint32_t bm_swap32(uint32_t value);
uint32_t bm_swap16(uint32_t value); // the two low bytes exchanged
