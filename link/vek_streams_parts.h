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

// --- vek_streams.cpp ---

// Framing state: the stream the board's bytes now belong to, an escape whose
// follower has not arrived.
extern int demux_stream;
extern int demux_escape_pending;

// The source table: objects (null-terminated, as the multi-stream wait takes them)
// and their records, position for position.
extern std::vector<io_stream *> &source_objects;
extern int source_count;

// What streams_init was given: the console, the port (null without one, or once
// it is lost) and its name.
extern io_stream *streams_console;
extern io_stream *streams_port;
extern std::string streams_port_name;

input_source *register_server_source(io_stream *server, const std::string &label, int stream);
// The record that holds this object, or null.
input_source *streams_source_of(io_stream *object);
// Flushes the viewers of the streams the chunk now read selected away from.
void streams_flush_left();

// --- vek_streams_windows.cpp ---

extern stream_window window_table[BOARD_STREAMS];
extern stream_window raw_window;
extern int window_autoopen_default;
extern int raw_autoopen;
// A taken port was passed over since streams_init: every window made since is
// on another port than the one it has when all are free.
extern bool window_ports_shifted;

void windows_reset();
// Creates the raw window on the next free port: 1, or 0 when no port or source
// slot is left (the window is then refused and its output dropped).
int create_raw_server(const char *port_name);
void raw_output(const void *bytes, int length);
void raw_flush();
// Accepts a waiting connection on a window's port (the byte is not used).
void accept_window_client(input_source *server, int byte);
// A client of a window whose connection ended: closed and forgotten.
void window_drop_client(input_source *record);
// A viewer that is written to no more: cut off, or a client whose connection ended.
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
