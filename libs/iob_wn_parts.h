// What the stream layer's own files share (iob_wn.cpp: records, waiting, reading
// and writing; iob_wn_console.cpp, iob_wn_serial.cpp, iob_wn_socket.cpp: the
// three devices and their threads). Nothing outside the layer includes this but
// its tests and fuzz targets; everyone else uses iob_wn.h.
//
// The thread-shared side of a stream lives in its io_stream_state: the input
// queue, end of input and the accepted connections, guarded by the stream's lock,
// and the data event, set under that lock while input, end of input or a pending
// connection waits and cleared under it when they are gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

#include "bytequeue.h"
#include "iob_wn.h"

constexpr int IOB_READ_BLOCK = 256;    // devices are read this much at a time
// The serial reader asks for more: a read that fills the block is followed by
// one that finds nothing, and a board's 10 ms piece at 256000 baud is 256 bytes.
constexpr int IOB_SERIAL_READ_BLOCK = 4 * IOB_READ_BLOCK;
constexpr int IOB_ERROR_BACKOFF_MS = 100; // a reader rests this long after an error
constexpr int IOB_SERIAL_INPUT = 1020, IOB_SERIAL_OUTPUT = 1021;
constexpr int IOB_CONSOLE_INPUT = 1022, IOB_CONSOLE_OUTPUT = 1023;

struct io_stream_state {
    bytequeue input{};            // under lock: filled by the thread, taken by the main thread
    std::string unread;           // under lock: bytes put back (io_unread), taken before input
    std::mutex lock;
    std::condition_variable wake; // the thread waits here for room or for stop
    std::atomic<bool> data_event{false};
    std::atomic<bool> held{false}; // io_hold_input: waits on several streams pass it over
    int eof = 0;                  // under lock: the device's input has ended
    int end_error = 0;            // under lock: the errno that ended it, 0 for a plain end
    bool stop = false;            // under lock: io_socket_close was called
    bool reader_waiting = false;  // under lock: the thread waits for room
    std::vector<int> accepted;    // under lock: listening socket, newest last
    bool has_thread = false;      // main thread: a thread will free the record

    // Main thread only: output that never blocks (io_set_nonblocking_output).
    int pending_limit = 0;        // 0: writes wait until the device took them
    std::string pending;          // what the device has not taken, from pending_start
    size_t pending_start = 0;
    uint32_t pending_moved = 0;   // time_ms when the device last took some
    uint32_t next_try = 0;        // time_ms of the next try
    int retry_ms = 0;             // the distance of the try after it
    bool refused = false;         // a write was refused since the output last drained
    // The last byte io_write gave the device (a line end before any).
    std::atomic<unsigned char> last_written{'\n'};

    // Serial streams: time_ms when the bytes the device took last are through on
    // the line (the reader's gathering lets answers to them through at once), and
    // whether there was a write.
    std::atomic<uint32_t> line_done{0};
    std::atomic<bool> wrote{false};
    // Serial streams: what the reader offers its pieces to first (io_set_input_hook).
    std::atomic<io_input_hook> input_hook{nullptr};
};

// Traces of the serial reader and writer and of io_getchar, while io_debug is on.
bool iob_tracing();
void iob_trace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// A record of the kind with queues of those sizes (cut name, no descriptor yet).
io_stream *iob_stream_alloc(const std::string &name, int kind, int input_size, int output_size);
// Frees a socket stream: on its own thread, or at once when it never had one.
void iob_stream_free(io_stream *stream);
void iob_close_descriptor(int fd);

// Starts the stream's thread, which from then on owns the freeing of a socket.
template <typename Body> void iob_start_thread(io_stream *stream, Body body);

// The queueing step of every reader: appends n bytes, waiting for room when the
// queue is full. False when the stream was closed meanwhile.
bool iob_queue_input(io_stream *stream, const unsigned char *data, int n);
// The device's input has ended (error: the errno of the failed read, 0 for a
// plain end): told once, through the data event.
void iob_mark_ended(io_stream *stream, int error = 0);
// Sets the stream's data event; called with the stream's lock held. True when the
// waiters must be woken with iob_wake_waiters, best after the stream's lock is
// released, so that the woken main thread does not find it taken.
bool iob_raise_data_event(io_stream *stream);
void iob_wake_waiters(bool raised);
// Waits until io_socket_close has been called on the stream.
void iob_wait_for_stop(io_stream *stream);
// The lowest index whose data event is set, waiting up to timeout; -1 on time-out.
int iob_wait_for_events(io_stream **streams, int count, int timeout);

// The serial reader's gathering of quick pieces. A USB serial adapter delivers
// what arrives once every 1 ms frame; handing each piece on would wake the main
// thread a thousand times a second. Pieces that follow each other closer than
// IOB_GATHER_GAP_MS are held and handed on together once the first of them has
// waited IOB_GATHER_HOLD_MS (or IOB_GATHER_LIMIT bytes are held); a piece after
// a pause goes on at once, so that an echoed key reaches the screen without delay.
// Nothing is held within IOB_ANSWER_MS of a write to the device either, counted
// from when the written bytes are through on the line (a 300-byte memory write
// takes 80 ms at 38400 baud): what comes then is most likely the board's answer
// (a reply packet, an echo), which the host waits for, so a round trip never
// pays the hold time.
constexpr uint32_t IOB_GATHER_GAP_MS = 2;
constexpr uint32_t IOB_GATHER_HOLD_MS = 3;
constexpr size_t IOB_GATHER_LIMIT = 2 * IOB_READ_BLOCK;
constexpr uint32_t IOB_ANSWER_MS = 100;

struct iob_gather {
    std::string held;
    uint32_t held_since = 0; // time_ms of the first byte held
    uint32_t last_piece = 0; // time_ms of the last piece
    bool seen = false;       // a piece came before
};

// When a write of n bytes that the device takes at now is through on a line of
// that baud rate, behind what was written before (through at line_done).
uint32_t iob_line_done(uint32_t line_done, uint32_t now, size_t n, int baud);
// Whether input at now may be the answer to the writes through at line_done.
bool iob_answer_due(uint32_t line_done, uint32_t now);

// Adds a piece read at now to what is held: true when the held bytes are to be
// handed on now. answering: iob_answer_due of the device's writes.
bool iob_gather_piece(iob_gather *gather, const unsigned char *data, size_t n, uint32_t now,
                      bool answering = false);
// How long the reader may wait for more before it hands the held bytes on: 0
// when that is due, -1 when it holds nothing.
int iob_gather_wait(const iob_gather *gather, uint32_t now);

// Drops the output a closing stream still had waiting.
void iob_forget_pending(io_stream *stream);

// One attempt of a device write that never waits: what it wrote of the n bytes (0
// when the device has no room now), or -1 with errno set.
ssize_t iob_serial_write_step(io_stream *stream, const unsigned char *data, size_t n);
ssize_t iob_socket_write_step(io_stream *stream, const unsigned char *data, size_t n);
ssize_t iob_console_write_step(io_stream *stream, const unsigned char *data, size_t n);

#include <thread>

template <typename Body> void iob_start_thread(io_stream *stream, Body body)
{
    stream->state->has_thread = true;
    std::thread(body, stream).detach();
}
