// What the board streams' own files share (vek_streams.cpp: the framing, the
// source table, waiting and routing; vek_streams_windows.cpp: the stream windows,
// their servers, viewers and clients; vek_streams_reader.cpp: board text shown by
// the port's reader thread, and the lock that lets it). Nothing outside them
// includes this; everyone else uses vek_streams.h.
#pragma once

#include <string>
#include <vector>

#include "vek_streams.h"
#include "xmem.h"

// A check of the board streams reports as the module's one source file,
// whichever of its files holds it.
#define STREAMS_ASSERT(condition) \
    ((condition) ? (void)0 : assertion_failed("vek_streams.cpp", __LINE__))

constexpr int BOARD_STREAM_ESCAPE = 0xFE;
constexpr int BOARD_STREAMS = 32;

inline bool board_stream_in_range(int n)
{
    return n >= 0 && n < BOARD_STREAMS;
}

// The link's state that its files share, and the rule for touching it (the
// files' own state keeps the same rule): only the thread that holds the link's
// lock touches it (vek_streams.h). That is the main thread, always but while it
// sleeps in streams_wait_for_input, and during that sleep the port's reader,
// which takes the lock for a piece of board text; before
// streams_show_output_on_reader there is no reader and no lock, and the main
// thread alone touches it. The reader reads the framing, the windows and the
// port, and changes only the framing and what writing to the windows and
// flushing the port change: it never opens, refuses or cuts off a window or a
// client, nor changes the source table (reader_may_show sees to that).
// vek_streams.cpp holds it.
struct streams_shared {
    // The framing: the stream the board's bytes now belong to, an escape whose
    // follower has not arrived.
    int demux_stream = NO_STREAM;
    int demux_escape_pending = 0;
    // The source table: objects (null-terminated, as the multi-stream wait takes
    // them), position for position with their records (vek_streams.cpp).
    std::vector<io_stream *> source_objects{nullptr};
    int source_count = 0;
    // What streams_init was given: the console, the port (null without one, or
    // once it is lost) and its name.
    io_stream *console = nullptr;
    io_stream *port = nullptr;
    std::string port_name;
    // The windows of the board streams and the raw window, and their auto-open.
    stream_window window_table[BOARD_STREAMS];
    stream_window raw_window;
    int window_autoopen_default = 1;
    int raw_autoopen = 0;
    // A taken port was passed over since streams_init: every window made since is
    // on another port than the one it has when all are free.
    bool window_ports_shifted = false;
};
extern streams_shared &streams;

// --- vek_streams.cpp ---

input_source *register_server_source(io_stream *server, const std::string &label, int stream);
// The record that holds this object, or null.
input_source *streams_source_of(io_stream *object);
// Flushes the viewers of the streams the chunk now read selected away from.
// Reader thread too.
void streams_flush_left();

// --- vek_streams_windows.cpp ---

void windows_reset();
// Creates the raw window on the next free port: 1, or 0 when no port or source
// slot is left (the window is then refused and its output dropped).
int create_raw_server(const char *port_name);
// The raw window's output and its flush. Reader thread too.
void raw_output(const void *bytes, int length);
void raw_flush();
// Accepts a waiting connection on a window's port (the byte is not used).
void accept_window_client(input_source *server, int byte);
// A client of a window whose connection ended: closed and forgotten.
void window_drop_client(input_source *record);
// A viewer that is written to no more: cut off, or a client whose connection
// ended. Reader thread too.
bool window_viewer_gone(const window_viewer &viewer);
// Cuts off the clients that have taken none of their output for window_stall_ms;
// the time-out (ms) for the next try, the smaller of this and timeout (-1: none).
int windows_retry_clients(int timeout);

// --- vek_streams_reader.cpp ---

// The reader shows board text (streams_show_output_on_reader was called).
bool reader_showing();
// The terminal loop's sleep of up to timeout ms, during which the reader may
// show board text.
void reader_sleep(int timeout);
// The reader shows nothing more, and the main thread lets go of the lock.
void reader_stop();
