// The stream layer: one kind of byte stream, the io_stream, over a serial port
// (or pseudo-terminal), a TCP socket (client, listening server or accepted
// connection) and the console.
//
// Every open stream has a thread of its own that blocks on the device and moves
// what arrives into the stream's input queue under the stream's lock, setting its
// data event; when the queue is full it waits for room, so nothing is ever lost.
// The main thread never blocks on a device: it waits on the data events of up to
// IO_MAX_WAIT streams at once (io_getchar_multiple_inputs), takes one byte, then
// the rest of what is queued with io_read_available. Output is gathered in a
// second queue per stream and reaches the device on io_flush, or when the queue
// is full; callers flush after each message. A write waits until the device has
// taken the bytes, unless the stream's output never blocks (for a peer that may
// stop reading): then what the device has no room for waits in the stream, in
// order, and goes out on later tries. Everything but the stream threads (and a
// serial stream's input hook, which its reader calls) runs on the main thread.
//
// Ownership: the console stream and serial streams live until the program ends.
// A socket stream is ended with io_socket_close; its thread (if it has one) then
// frees the record, so the caller drops every pointer to it at once.
//
// Time-outs: -1 waits without limit, 0 only looks, any other value is milliseconds.
// Stream functions return -1 for failure, time-out or end of input; constructors
// return NULL.
#pragma once

#include <netinet/in.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "bytequeue.h"

enum io_kind { IO_SERIAL = 1, IO_SOCKET = 2, IO_CONSOLE = 4 };

enum io_socket_state {
    SOCKET_CREATED = 1,   // made, neither connected nor listening
    SOCKET_CONNECTED = 2, // connected or accepted: the only state that sends
    SOCKET_LISTENING = 3,
    SOCKET_CLOSED = 4,    // while its thread tears the record down
};

constexpr int IO_MAX_WAIT = 19;      // streams one wait can cover
constexpr int IO_NAME_MAX = 99;      // longer stream names are cut

struct io_stream_state; // the side the stream's thread shares: the layer's own

struct io_stream {
    std::string name;  // device; "host:port"; "Connected client"; console ""
    bytequeue output{}; // main thread only
    int output_fd = 0;  // console: descriptor text goes to; 0 means 1
    int kind = 0;       // io_kind
    int socket_state = 0;
    int os_handle = -1; // serial: the port; socket: the socket; console: 0
    int write_handle = -1; // serial: the same descriptor as os_handle
    int baud_rate = 0;  // serial: the rate last requested
    sockaddr_in address{}; // socket made by io_socket_create
    io_stream_state *state; // input queue, lock, events: made and freed with the record

    io_stream();
    ~io_stream();
    io_stream(const io_stream &) = delete;
    io_stream &operator=(const io_stream &) = delete;
};

// Traces of the serial reader and writer and of io_getchar on standard output.
extern int io_debug;

// Milliseconds of a monotonic clock, wrapping in 32 bits; use only differences.
uint32_t time_ms();

// --- Opening, settings and closing ---

// The console stream of the process (standard input for keys, standard output for
// text), made with its reader thread on the first call. Escape sequences from a
// terminal arrive as the line editor's keys (iob_keys.h). At end of console input
// the reader stops and the stream reports end of input. From then on text for
// the error output (stderr) written on the thread that made the stream goes out
// after what the console and standard output hold, never inside their lines.
io_stream *io_console_stream();
// Puts a terminal on standard input into raw keys: no line input, echo, signals or
// flow control, Ctrl-C as byte 3, Enter as 13; output processing stays. The
// original settings come back at exit and on SIGTERM, SIGHUP, SIGINT and SIGQUIT.
// The stream is not used. 1, or the error code when the terminal refused.
int io_set_raw_mode(io_stream *stream);
// Puts the console's original settings back (safe inside a signal handler).
void io_console_restore();

// The device a port name means: a name with "/" as given, "comN" /dev/ttyS(N-1),
// anything else under /dev/.
std::string io_serial_device_path(const std::string &port);
// Opens an existing serial device (raw 8N1, no flow control, DTR and RTS off) at
// 9600 baud and starts its reader. NULL on failure, without a message; errno tells why.
io_stream *io_serial_open(const char *port);
// 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 128000 and
// 256000 give themselves; any other request gives 9600.
int io_serial_rate(long baud);
// Sets the port to io_serial_rate(baud) and discards the input queued so far.
// 1; 0 when the driver refuses (the old rate stays); -1 for another kind of stream.
int io_serial_set_baud(long baud, io_stream *stream);

// A TCP stream for host:port, neither connected nor listening; port 0 listens on
// any free port. A host that cannot be resolved prints "Couldn't locate host %s\n"
// on standard error. NULL on failure, and for a port outside 0..65535.
io_stream *io_socket_create(const char *host, int port);
// Connects and starts the reader. 0, or -1 with the stream unchanged.
int io_socket_connect(io_stream *stream);
// Binds (SO_REUSEADDR), listens and starts the acceptor. 0, or -1 unchanged.
int io_socket_listen(io_stream *stream, int backlog);
// Takes the newest pending connection of a listening stream as a new connected
// stream named "Connected client", waiting up to timeout ms. NULL when none.
io_stream *io_socket_accept(io_stream *server, int timeout);
// The same, taking the oldest pending connection: a server that answers its
// clients one after the other serves them in the order they came.
io_stream *io_socket_accept_oldest(io_stream *server, int timeout);
// A server on this host serves only its own user: when the peer of an accepted
// connection belongs to another user (or cannot be found), tells the peer, closes
// the stream, says "Refused a connection to <server> from another user\n" (or
// "from a peer not found on this host") on standard error and gives true; the
// stream is then gone.
bool io_socket_refuse_stranger(io_stream *client, const char *server);
// Ends a socket stream: wakes its thread, which closes the socket and frees the
// record; a stream without a thread is freed at once. Never touch it afterwards.
void io_socket_close(io_stream *stream);

// --- Reading (main thread) ---

// Waits up to timeout for a byte from any of count streams (at most IO_MAX_WAIT)
// and returns it, oldest first, one byte per call; a stream earlier in the array
// wins. -1 with *which = -1: time-out or a refused call; -1 with *which = i: stream
// i is a listening socket with a connection pending, or has reached its end of
// input (reported once).
int io_getchar_multiple_inputs(io_stream **streams, int *which, int timeout, int count);
// The same for a NULL-terminated array.
int io_getchar_any(io_stream **streams, int *which, int timeout);
// One byte from one stream; -1 on time-out and (every time) at end of input.
int io_getchar(io_stream *stream, int timeout);
// Reads up to size-1 bytes up to "\n" or "\r" (not stored), waiting without limit;
// NUL-terminates and gives 0. -1 at end of input (the buffer is then unterminated).
// A longer line comes in pieces.
int io_getline(io_stream *stream, char *buffer, int size);
// The same, giving up (-1) when the whole line has not come within timeout ms, so
// that a silent peer cannot hold its reader for ever. With length, the count of
// bytes stored before the terminator (a NUL byte among them counts as one).
int io_getline_within(io_stream *stream, char *buffer, int size, int timeout,
                      int *length = nullptr);
// Moves up to max bytes already queued into buffer without waiting; their count.
int io_read_available(io_stream *stream, void *buffer, int max);
// Discards what is queued.
void io_drain_input(io_stream *stream);
// Puts bytes taken from the stream back in front of what is queued, to be taken
// again first, in their order (the terminal keeps keys typed ahead so).
void io_unread(io_stream *stream, const void *bytes, int length);
// While held, the waits on several streams (io_getchar_multiple_inputs,
// io_getchar_any, io_wait_for_input) pass the stream over: its input stays queued
// for a reader of that stream alone (io_getchar, io_getline, io_read_available)
// and for after the hold. The terminal holds keys piped in so while a command runs.
void io_hold_input(io_stream *stream, bool held);
// True once the stream's device input has ended (the queue may still hold bytes).
bool io_stream_ended(io_stream *stream);
// Why it ended: the errno of the read that failed, 0 when the device told its end
// (a serial line hung up, a peer that closed).
int io_stream_end_error(io_stream *stream);

// --- Writing (main thread) ---

int io_printf(io_stream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int io_vprintf(io_stream *stream, const char *format, va_list args);
void io_puts(io_stream *stream, const char *text);
// Queues all bytes, flushing each time the queue has filled and more remains.
void io_write_buffered(io_stream *stream, const void *data, int length);
// Note the order: the byte first. Flushes first when the queue is full.
void io_putchar(int byte, io_stream *stream);
// Writes everything queued; a failed write is reported on standard error and the
// bytes are dropped.
void io_flush(io_stream *stream);
// Writes the whole buffer to the device now, bypassing the queue: length, or -1
// ("Error in io_write\n" on standard error).
int io_write(io_stream *stream, const void *buffer, int length);
// Whether what went to the device last (through io_write) ended its line, true
// before anything did: a writer whose text needs a line of its own (after what
// others left, say a row of dots) flushes and looks here first.
bool io_output_at_line_start(io_stream *stream);

// --- Output that never blocks (main thread) ---
//
// For a peer that may stop reading (a terminal window, the board): from now on
// io_write, and so io_flush, give the device at once what it takes and keep the
// rest, in order, up to limit bytes; io_retry_output writes it as the device
// takes it. A write that would pass the limit is refused whole and silently:
// io_write gives -1, io_flush says nothing, and io_output_refused tells until the
// waiting output has drained. What waits when a socket closes is dropped.
void io_set_nonblocking_output(io_stream *stream, int limit);
int io_pending_output(io_stream *stream);
// How long the device has taken nothing of the waiting output; 0 when none waits.
uint32_t io_output_stalled_ms(io_stream *stream);
bool io_output_refused(io_stream *stream);
// Writes what the devices take of every stream's waiting output. The time-out
// (ms) after which to call it again, -1 when nothing waits: a device that takes
// nothing is tried at growing distances, up to 200 ms apart.
int io_retry_output();
// Returns at once: the stream layer has no pause.
void io_pause(int milliseconds);

// --- Input the reader hands on itself ---
//
// A serial stream's reader offers every piece it read to the stream's input hook,
// on the reader's own thread, before it queues it; a piece the hook took (it
// gives true) is not queued. The hook must keep the stream's order: it takes
// nothing while earlier input is still queued (io_input_queued).
typedef bool (*io_input_hook)(io_stream *stream, const unsigned char *bytes, int length);
void io_set_input_hook(io_stream *stream, io_input_hook hook);
// The count of bytes queued on the stream now; any thread.
int io_input_queued(io_stream *stream);
// Waits up to timeout ms until one of count streams has input, its end of input
// or a connection waiting, taking nothing: the lowest such index; -1 on time-out
// and when io_end_wait was called (since a wait last ended for it).
int io_wait_for_input(io_stream **streams, int count, int timeout);
// Ends the io_wait_for_input under way, or the next one, as a time-out does; any
// thread. The other waits of the layer do not hear it.
void io_end_wait();
