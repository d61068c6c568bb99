// The board link as vek's terminal loop drives it, for the benchmark programs
// that talk to a board without vek: the board streams demultiplex the port,
// stream 1 feeds the packet assembler, and each pass without input flushes the
// streams and gives the queue its turn, waiting 10 ms while requests are queued
// or parked. Console keys are not read.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "board_link.h"
#include "iob_wn.h"
#include "rpc.h"
#include "vek_streams.h"

inline io_stream *bench_console = nullptr;

// Opens the port (at baud unless it is 0) and sets the link up on it, with
// show_prompt as the terminal's prompt; ends the program when the port will not
// open.
inline void bench_open_link(const std::string &port_path, long baud, void (*show_prompt)())
{
    io_stream *port = io_serial_open(port_path.c_str());
    if (port == nullptr) {
        fprintf(stderr, "cannot open %s\n", port_path.c_str());
        exit(1);
    }
    if (baud != 0)
        io_serial_set_baud(baud, port);
    bench_console = io_console_stream();
    board_link_terminal terminal;
    terminal.console = bench_console;
    terminal.show_prompt = show_prompt;
    board_link_start(port_path.c_str(), port, terminal);
    rpc_unblock();
}

// One turn of the loop, waiting up to timeout; the next turn's time-out. A pass
// without input also runs idle (when given), whose non-zero result means more
// work waits at once.
inline int bench_link_turn(int timeout, int (*idle)() = nullptr)
{
    int which;
    io_stream *object;
    int byte = streams_wait_for_input(&which, timeout, &object);
    if (byte >= 0) {
        if (object != bench_console)
            route_input_char(which, byte);
        return 0;
    }
    streams_flush_current();
    int next = gdb_send_head() || rpc_parked_count() > 0 ? 10 : -1;
    int output_wait = streams_retry_output();
    if (output_wait >= 0 && (next < 0 || output_wait < next))
        next = output_wait;
    if (idle && idle())
        next = 0;
    return next;
}
