// The board line as vek reads it from the serial port: the bytes are cut into
// pieces (byte by byte up to whole chunks, as the first byte says) and
// demultiplexed into board streams. Streams 0 and 2 pass the console's filter
// (at the prompt, or while a board-kernel command runs), stream 1 the packet
// layer's frame assembler, whose frames answer the requests queued first: the
// start-up queries, a memory write of several "M" packets with its progress
// steps, and a request of a board process. Reports, resets ("RESET" asks the
// start-up queries again), parked replies and resends after the clock moves on
// all follow from the bytes. With bit 1 of the second byte every "#xx" after a
// "$" gets the right checksum first, so frames get past the check.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board_link.h"
#include "board_mem.h"
#include "fuzz_support.h"
#include "iob_wn.h"
#include "ledit.h"
#include "nst.h"
#include "rpc.h"
#include "term_parts.h"
#include "vek.h"
#include "vek_streams.h"
#include "vekpath.h"

namespace {

uint32_t now = 0x1000;
uint32_t fuzz_clock() { return now; }
void drop_frame(const std::string &) {}

// An installation root holding one kernel with its ".info" file, so that a
// kernel name from the board can select something.
void make_root()
{
    std::string root = fuzz_temp_directory();
    if (root.empty())
        return;
    std::string lib = root + "/332lib";
    mkdir(lib.c_str(), 0700);
    if (FILE *info = fopen((lib + "/simkernel.info").c_str(), "w")) {
        fputs("VEK_ARCH 332\nVEK_CODE_ADDR 0x20000\n", info);
        fclose(info);
    }
    if (FILE *kernel = fopen((lib + "/simkernel").c_str(), "w"))
        fclose(kernel);
    cfg_root_dir = root;
}

// vek's terminal set-up, without its loop: the link on no port, the console
// the viewer of streams 0 and 2, stream 1 the packet layer's.
void set_up()
{
    int first_port = 30000 + getpid() % 20000; // far from vek's own windows
    while (nst_next_port() < first_port) {
    }
    make_root();
    term_console_stream = fuzz_null_stream();
    board_link_terminal terminal;
    terminal.console = term_console_stream;
    terminal.console_filter = console_stream_filter;
    terminal.show_prompt = term_show_prompt;
    terminal.leave_board_command = term_leave_board_command;
    board_link_start("fuzz", nullptr, terminal);
    ledit_init(&term.editor, term_console_stream, stdout);
    rpc_set_transmitter(drop_frame);
    rpc_set_clock(fuzz_clock);
}

void feed(const uint8_t *piece, int length)
{
    demux_board_chunk(piece, length);
}

void fix_checksums(std::string &bytes)
{
    for (size_t start = bytes.find('$'); start != std::string::npos;
         start = bytes.find('$', start + 1)) {
        size_t hash = bytes.find('#', start);
        if (hash == std::string::npos || hash + 2 >= bytes.size())
            return;
        char sum[3];
        snprintf(sum, sizeof sum, "%02X", gdb_checksum(bytes.substr(start + 1, hash - start - 1).c_str()));
        bytes.replace(hash + 1, 2, sum, 2);
    }
}

void step(const intptr_t *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = (set_up(), true);
    (void)ready;
    fuzz_reader input{data, size};
    int chunk = input.byte();
    uint8_t settings = input.byte();
    std::string bytes = input.rest();
    if (settings & 1)
        fix_checksums(bytes);

    // Whatever the last input left half done (an escape, a stream, a frame) is
    // finished: stream 1 closes any frame, then stream 0 is selected.
    now = 0x1000;
    gdb_reset(0);
    static const uint8_t settle[] = {0, 0xFE, 1, '$', '#', '0', '0', 0xFE, 0};
    demux_board_chunk(settle, sizeof settle);
    if (settings & 2)
        term_enter_board_command();
    else
        term_show_prompt();

    gdb_inhibit = 0;
    board_query_after_reset();
    static const uint8_t memory[700] = {1, 2, 3};
    download_write_memory(term_console_stream, 0x20000, settings & 4 ? 700 : 4, memory,
                          make_continuation(step, 1, 0));
    rpc_enqueue(-3, "p", make_continuation(step, 1, 0), 0);

    fuzz_feed_in_pieces(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), chunk,
                        STREAM_CHUNK, feed);
    now += 5000; // the head's resend is due
    gdb_send_head();
    streams_flush_current();
    return 0;
}
