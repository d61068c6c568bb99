// Board streams, input sources and stream windows: the lowest layer of vek's
// link to the board.
//
// One serial line carries 32 board streams in each direction. The byte 0xFE
// escapes: 0xFE n (n 0..31) selects stream n for the bytes that follow, 0xFE 0xFE
// is one data byte 0xFE, and 0xFE followed by anything else is dropped with it.
// Streams 0 and 2 are the board kernel's console, stream 1 the request/reply
// packets, the others program output. The host sends a stream's selection only
// when it changes, and data bytes as they are (0xFE is not doubled on the way out).
//
// Every board stream has a window: a listening TCP socket on 127.0.0.1 (ports from
// the port counter, 8790 upwards), its viewers (the console, terminal clients that
// connected) and an optional filter that turns the stream's output into what the
// viewers get. The raw window sees every byte from the port, escapes included, and
// its clients' keys go to the port unchanged; a stream window's clients' keys go to
// the board on that stream. A window whose output arrives while nobody views it
// (and whose auto-open is on) starts "start telwin <port>@localhost" and waits up
// to 5000 ms for the client, which is greeted with "Connected to <%s>\r\n" (the
// window's title for %s); when none comes, that window stays shut until the
// "window" command opens it. Output goes to a client without blocking vek: a
// client that has not taken a piece of it within 5000 ms (stopped, or never
// reading) is cut off with a message and forgotten at the next wait, so one stuck
// terminal cannot stop vek.
//
// The terminal loop waits on the source table: the console, the port, every window
// server and every connected client, at most IO_MAX_WAIT in all; a source beyond
// that is refused with a message, so the console always stays readable. A board
// stream number on the host is 0..31, RAW_STREAM for the raw window, NO_STREAM for
// none.
//
// Threads: everything here runs on the main thread, but for board text that the
// port's reader shows while the main thread sleeps (streams_show_output_on_reader).
// From that call on the link has a lock, which the main thread holds always but in
// that sleep, and which the reader takes only then, for a piece of board text; what
// the link keeps, and what a window's filter and the notice hook keep, is touched
// only by the thread that holds it. Each function on the reader's path says so,
// and begins with STREAMS_UNDER_LOCK().
#pragma once

#include <string>
#include <vector>

#include "iob_wn.h"
#include "xmem.h"

// Whether the calling thread holds the link's lock, or there is none yet.
bool streams_lock_held();
// The check that begins a function the reader also runs; in debug builds only.
#ifdef NDEBUG
#define STREAMS_UNDER_LOCK() ((void)0)
#else
#define STREAMS_UNDER_LOCK() VEK_ASSERT(streams_lock_held())
#endif

constexpr int RAW_STREAM = -2;
constexpr int NO_STREAM = -1;
constexpr int STREAM_CHUNK = 1100;      // bytes taken from a source per wake-up
constexpr int FILTER_CAPACITY = 1024;   // a filter's output buffer, and its pieces
constexpr int WINDOW_CONNECT_WAIT_MS = 5000; // the defaults of the two waits below
constexpr int WINDOW_STALL_MS = 5000;
constexpr int BOARD_OUTPUT_QUEUE = 1 << 16;  // output that may wait for the board

// How long a window waits for the client it started; how long a client may take
// none of its output before it is cut off (both settable; the defaults above).
extern int window_connect_wait_ms;
extern int window_stall_ms;

// Streambreaks are not sent (option -sb_inhibit).
extern int sb_inhibit;

enum source_kind {
    SOURCE_CONSOLE = 0,
    SOURCE_PORT = 1,
    SOURCE_WINDOW_SERVER = 2,
    SOURCE_WINDOW_CLIENT = 3,
};

struct input_source {
    int index;          // position in the source table
    source_kind kind;
    int stream;         // board stream 0..31, RAW_STREAM, or NO_STREAM
    io_stream *object;  // not owned
    std::string name;   // "console", the port name, a server's label, a client's window title
};

// Turns a piece of a window's output (at most *output_length bytes, the capacity of
// output) into what its viewers see; sets *output_length to the bytes produced
// (below 1: nothing shown). context is always -2. Reader thread too, but for
// stream 1's filter.
typedef void (*stream_filter)(int context, const unsigned char *input, int length,
                              unsigned char *output, int *output_length);

struct window_viewer {
    io_stream *target;    // not owned
    bool cut_off = false; // a client that stalled or broke: written to no more
};

enum window_state { WINDOW_NONE = 0, WINDOW_CREATED = 1, WINDOW_REFUSED = 2 };

struct stream_window {
    int state = WINDOW_NONE;   // WINDOW_REFUSED: no port or no source slot was left
    int stream = NO_STREAM;    // 0..31, or RAW_STREAM
    std::string title;         // "<port> (stream n)" or "Port <port>, Raw data"
    input_source *server = nullptr;
    stream_filter filter = nullptr;
    int tcp_port = 0;
    int auto_open = 0;
    int open_failed = 0;       // an automatic open found no client: no more tries
    int told_no_window = 0;    // the console was told how to watch it by hand
    int told_port = 0;         // the port the console last heard the window is open on
    std::vector<window_viewer> viewers;
};

// --- Set-up, waiting and routing ---

// Registers the console and the port (null without one), creates the raw window's
// server and clears the stream windows. The flags are the auto-open of the raw
// window and of every stream window when it is created.
void streams_init(const char *port_name, io_stream *port, io_stream *console,
                  int raw_autoopen, int window_autoopen);
// Back to the state before streams_init: every window's server and client closed,
// the source table empty, the framing fresh. For tests, which set up the link
// anew for each case.
void streams_reset();
// Waits up to timeout ms for a byte from any source: the byte, with *which its
// source's index and *object its stream; -1 otherwise (time-out, a source that
// ended, a connection waiting). A client that went away is closed and forgotten
// here, and a waiting connection is accepted. When the port's input ends (the
// board gone) the console hears it once, with the reason, and the port is
// forgotten: nothing more is written to it; -1 then comes with *object the port.
int streams_wait_for_input(int *which, int timeout, io_stream **object);
// Handles a byte from a source that is not the console: 1; 0 for the console.
int route_input_char(int which, int byte);

// Board output shown by the port's reader thread. The board sends its text in
// small pieces (a USB adapter's 1 ms frames), and waking the main thread for each
// costs more than the piece, so from this call on, while streams_wait_for_input
// sleeps, the reader shows the pieces itself that need nothing else of the main
// thread: text on streams other than the packets', switching among such streams
// only, to windows that open no client and have none lagging, with nothing queued
// before it. The main thread holds the link's lock from now on and lets go of it
// only in that sleep, so everything else stays on the main thread as before. On
// the reader, under the lock: permitted() tells whether it may show output now,
// and pass_needed(), after it did, whether the main thread must take a pass (its
// wait then ends as on a time-out). Called once the port is known; streams_reset
// ends it.
void streams_show_output_on_reader(bool (*permitted)(), bool (*pass_needed)());

// --- Host to board ---

// Sends bytes on board stream n (selecting it first when another was selected
// last) and flushes the port. Nothing without a port.
void board_stream_write(int stream, const void *bytes, int length);
void board_stream_puts(int stream, const char *text);
// Queues 0xFE code on the port, unflushed; nothing with sb_inhibit or no port.
void send_streambreak(int code);
// The board no longer knows which stream the host selected last (it restarted,
// or keys from the raw window may have selected any): the next board-stream write
// selects its stream again.
void streams_forget_output_selection();
// Flushes the viewers of the stream now arriving, the raw window's and the port.
void streams_flush_current();
// Reader thread too (at a line end of the board's text).
void streams_flush_port();
// Gives output that waits for a slow client or for the board its next try, and
// cuts off the clients that have taken none of theirs for window_stall_ms. The
// time-out (ms) for the next call, -1 when nothing waits.
int streams_retry_output();

// --- The source table ---

// Adds a source, or returns the record that holds this object already; null (after
// a message on standard error) when the table is full.
input_source *register_source(io_stream *object, source_kind kind, int stream, const std::string &name);
void unregister_source(input_source *record);
int source_table_count();
input_source *source_at(int index);

// --- Board to host ---

// The demultiplexer proper, for one chunk of at most STREAM_CHUNK bytes: the raw
// window gets it whole, each stream window its runs. The viewers of every stream
// the chunk selects away from are flushed once, at its end (at once when stream 1
// comes or goes, before the packet layer acts); those of the stream it ends on at
// a line end and always on stream 1, else at the loop's next pass. Reader thread
// too.
void demux_board_chunk(const unsigned char *bytes, int length);

// --- Windows ---

// The window of board stream n (created when needed) or null: n out of range, or
// refused. Reader thread too, for a window that exists.
stream_window *stream_window_of(int stream);
stream_window *raw_window_of();
// context is not kept: a filter is always handed -2.
void set_stream_filter(int stream, stream_filter filter, int context);
void set_stream_autoopen(int stream, int flag);
// Starts a client for the window and waits for it (the "window" command); the
// client, or null. A refused window is tried again first.
io_stream *open_stream_window(int stream);
io_stream *open_raw_window();
// A window's output, and its flush. Reader thread too.
void stream_output(int stream, const void *bytes, int length);
void stream_flush(int stream);
void add_stream_viewer_output_only(int stream, io_stream *target);
void remove_stream_viewer(int stream, io_stream *client);
void remove_raw_viewer(io_stream *client);
// Queues keys on the port unchanged (raw window); the next board-stream write
// selects its stream again.
void raw_keystrokes_to_port(const void *bytes, int length);

// Appends a viewer; with input the target also becomes a source whose keys reach
// the window's stream, and the console hears that the window is open on its port
// when it has not heard of that port yet (the window command always tells it).
// 0 when that registration was refused.
int window_add_viewer(stream_window *window, io_stream *target, int with_input);
int window_viewer_count(const stream_window *window);
// Waits up to timeout ms for a client on the window's port; greets it and adds it
// as a viewer with input.
io_stream *window_accept_client(stream_window *window, int timeout);
