// Typed C lines through the whole interpreter: each line of the input (after two
// bytes that set up the board) is typed at the prompt, parsed, compiled and run
// on the byte machine, so that the globals, types and macros of one line hold in
// the next. The board answers every request the line makes: memory reads with
// bytes of its own, writes and calls with "OK" and a word; with bit 0 of the first
// byte it also refuses some ("E01") and garbles some, as the second byte picks. A
// line that keeps the board busy, or runs on without it, is stopped as Ctrl-C
// stops it. Include files are looked for in a directory of the target's own.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bm_common.h"
#include "board_mem.h"
#include "compile.h"
#include "errors.h"
#include "fuzz_support.h"
#include "preprocess.h"
#include "rpc.h"
#include "run_control.h"
#include "symtab.h"

namespace {

constexpr uint32_t HEAP = 0x20000;
constexpr uint32_t HEAP_SIZE = 0x10000;
// Board replies per line before it is stopped, and budget-long runs of its machine.
constexpr int MOST_REPLIES = 300;
constexpr int MOST_RESUMES = 1;

uint32_t now;
uint32_t fuzz_clock() { return now; }
void drop_frame(const std::string &) {}
void no_prompt() {}

void set_up()
{
    std::string directory = fuzz_temp_directory();
    if (!directory.empty() && chdir(directory.c_str()) == 0)
        fuzz_write_file("a.h", "#define A_H 1\ntypedef int a_t;\nstruct a { int x; char c[4]; };\n");
    io_stream *null = fuzz_null_stream();
    compile_output = null;
    internal_error_ask = 0;
    rpc_attach_terminal(null, no_prompt, no_prompt);
    rpc_set_transmitter(drop_frame);
    rpc_set_clock(fuzz_clock);
    scratch_heap_init(HEAP, HEAP_SIZE);
}

// The board's bytes: a small generator, so that one input always reads the same.
struct board {
    uint32_t state;
    int refusals; // of 256 replies, this many refused and as many garbled

    uint8_t next()
    {
        state = state * 1103515245u + 12345u;
        return (uint8_t)(state >> 16);
    }

    std::string hex_bytes(unsigned count)
    {
        std::string text;
        char two[3];
        for (unsigned i = 0; i < count && i < 0x400; i++) {
            snprintf(two, sizeof two, "%02X", next());
            text += two;
        }
        return text;
    }

    std::string reply_to(const std::string &request)
    {
        int chance = next();
        if (chance < refusals)
            return "E01";
        if (chance < 2 * refusals)
            return hex_bytes(next() % 3) + "zz";
        unsigned address = 0, count = 0;
        switch (request.empty() ? 0 : request[0]) {
        case 'm':
            if (sscanf(request.c_str(), "m%x,%x", &address, &count) == 2)
                return hex_bytes(count);
            return "E02";
        case 'j':
            return hex_bytes(4);
        default:
            return "OK";
        }
    }
};

void reply(unsigned seq, const std::string &body)
{
    char head[32];
    snprintf(head, sizeof head, "R%X,0:", seq);
    std::string inner = head + body;
    char sum[3];
    snprintf(sum, sizeof sum, "%02X", gdb_checksum(inner.c_str()));
    std::string frame = "$" + inner + "#" + sum;
    gdb_receive(frame.data(), (int)frame.size());
}

// Plays the board until the line is done with it, then stops what is left.
void serve(board &b)
{
    int replies = 0, resumes = 0;
    for (;;) {
        const rpc_request *head = rpc_queue_first();
        if (head != nullptr && head->has_text && replies < MOST_REPLIES) {
            replies++;
            reply(head->seq, b.reply_to(head->text));
        } else if (head != nullptr && !head->has_text && replies < MOST_REPLIES) {
            replies++; // a step: the idle pass runs it
        } else if (head == nullptr && resumes < MOST_RESUMES && bm_resume_pending()) {
            resumes++;
            continue;
        } else {
            break;
        }
        now += 10;
        gdb_send_head();
    }
    gdb_reset(0);
    bm_abandon_pending();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz_reader input{data, size};
    uint8_t settings = input.byte();
    board b{input.byte(), settings & 1 ? 16 : 0};

    symtab_init();
    preprocess_init();
    compiler_init();
    uint32_t heap_mark = scratch_mark();
    now = 0x1000;
    gdb_reset(0);
    rpc_unblock();
    while (!input.done()) {
        std::string line = input.line();
        execute_c_line(compile_output, line.c_str());
        serve(b);
    }
    scratch_release(heap_mark);
    return 0;
}
