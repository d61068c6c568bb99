// The board link set up in one call, by vek's terminal and by everything else
// that talks to a board the way vek does (the benchmarks, the fuzz targets).
//
// From then on a byte from the serial port goes to the demultiplexer
// (vek_streams.h), which hands each board stream's run to that stream's window:
// streams 0 and 2 reach the console through the terminal's filter, stream 1
// reaches the packet layer's frame assembler (gdb_receive, rpc.h), where replies
// are matched to their requests by sequence number and run their continuations.
// Stream 1 never opens a window by itself. A reset runs board_mem.h's
// board_after_reset. Nothing is asked of the board here: the terminal queues
// the start-up queries itself, once its line editor is set up.
#pragma once

#include "vek_streams.h"

// What the terminal gives the link; every hook may be null. Each runs on the
// main thread unless it says otherwise; where it runs on the port's reader thread
// too, it runs there under the link's lock (vek_streams.h).
struct board_link_terminal {
    io_stream *console = nullptr; // the link's traces and reports, board streams 0 and 2
    // The filter of streams 0 and 2 on the console, on the reader thread too.
    // Null: the console does not view them.
    stream_filter console_filter = nullptr;
    // At an operation's end, after a process report. Null: no prompt is drawn.
    void (*show_prompt)() = nullptr;
    // The board said "RESET". Null: nothing more is done.
    void (*leave_board_command)() = nullptr;
    // Whether a host operation runs, whose end brings the prompt: a process
    // report then leaves it alone. Null: never.
    bool (*operation_busy)() = nullptr;
    // Before each notice (notice.h), on the reader thread too for the notice that
    // the board is not reading. Null: a notice is only written.
    void (*before_notice)(bool starts_line) = nullptr;
    // Board text shown by the port's reader while the loop sleeps, and when the
    // loop must take a pass after it (streams_show_output_on_reader): both on the
    // reader thread only, both or none. Null: the reader shows nothing, and all
    // board text waits for the main thread.
    bool (*reader_permitted)() = nullptr;
    bool (*reader_pass_needed)() = nullptr;
    int window_autoopen = 0; // of the windows of streams other than 1
};

// Sets the link up on the port (null without one), named port_name in window
// titles and labels, and attaches the terminal.
void board_link_start(const char *port_name, io_stream *port, const board_link_terminal &terminal);
// Attaches only the terminal's hooks to the packet layer and the notices.
void board_link_attach_terminal(const board_link_terminal &terminal);

// The filter of board stream 1: the bytes go to the packet layer, none is shown.
void gdb_stream_filter(int context, const unsigned char *input, int length,
                       unsigned char *output, int *output_length);
