#include "iob_wn.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iob_wn_parts.h"
#include "xmem.h"

int io_debug = 0;

namespace {

constexpr int FLUSH_BUFFER = 1024;
constexpr int PRINTF_BUFFER = 2000;

using steady = std::chrono::steady_clock;

// All data events share one mutex and condition variable: a waiter on several
// streams sleeps on the condition and looks at their flags. Never destroyed, so
// stream threads may still signal while the program exits.
std::mutex &event_mutex = *new std::mutex;
std::condition_variable &event_changed = *new std::condition_variable;
// Under event_mutex: io_end_wait was called, and no io_wait_for_input has ended for it yet.
bool wait_ended = false;

// Whether a wait passes the stream over: a wait on several streams, while the
// stream is held (io_hold_input).
bool passed_over(const io_stream *stream, bool pass_held)
{
    return pass_held && stream->state->held.load();
}

int first_set(io_stream **streams, int count, bool pass_held)
{
    for (int i = 0; i < count; i++)
        if (!passed_over(streams[i], pass_held) && streams[i]->state->data_event.load())
            return i;
    return -1;
}

// After the main thread took bytes: a thread waiting for room may go on.
void room_made(io_stream_state *state)
{
    if (state->reader_waiting)
        state->wake.notify_all();
}

// Bytes to take, those put back included; under the stream's lock.
int queued(io_stream_state *state)
{
    return (int)(state->unread.size() + bytequeue_count(&state->input));
}

// The oldest byte to take, or -1; under the stream's lock.
int take_byte(io_stream_state *state)
{
    if (state->unread.empty())
        return bytequeue_get(&state->input);
    int byte = (unsigned char)state->unread[0];
    state->unread.erase(0, 1);
    return byte;
}

// The device's input has ended and every byte of it has been taken.
bool drained_at_end(io_stream *stream)
{
    io_stream_state *state = stream->state;
    std::lock_guard<std::mutex> guard(state->lock);
    return state->eof && queued(state) == 0;
}

// The last io_write was refused for want of room, not failed.
bool refused_now = false;

// Streams whose device has not taken all their output yet, oldest first.
std::vector<io_stream *> &pending_streams = *new std::vector<io_stream *>;

// A device that took nothing is tried again after RETRY_FIRST_MS, then at
// doubling distances up to RETRY_LONGEST_MS: a stuck peer costs next to nothing.
constexpr int RETRY_FIRST_MS = 10, RETRY_LONGEST_MS = 200;

size_t pending_size(const io_stream_state *state)
{
    return state->pending.size() - state->pending_start;
}

// One attempt of the device to take bytes, never waiting: the count it took (0
// when it has no room now), or -1 with errno set.
ssize_t device_take(io_stream *stream, const unsigned char *bytes, size_t n)
{
    if (stream->kind == IO_SERIAL)
        return iob_serial_write_step(stream, bytes, n);
    if (stream->kind == IO_SOCKET)
        return iob_socket_write_step(stream, bytes, n);
    return iob_console_write_step(stream, bytes, n);
}

int device_descriptor(const io_stream *stream)
{
    if (stream->kind == IO_SERIAL)
        return stream->write_handle;
    if (stream->kind == IO_SOCKET)
        return stream->os_handle;
    return stream->output_fd == 0 ? 1 : stream->output_fd;
}

void wait_for_room(const io_stream *stream)
{
    pollfd room{device_descriptor(stream), POLLOUT, 0};
    while (poll(&room, 1, -1) < 0 && errno == EINTR) {
    }
}

// Writes everything, waiting for the device as long as it takes: length or -1.
int write_all(io_stream *stream, const unsigned char *bytes, int length)
{
    int done = 0;
    while (done < length) {
        ssize_t step = device_take(stream, bytes + done, length - done);
        if (step < 0)
            return -1;
        if (step == 0)
            wait_for_room(stream);
        done += (int)step;
    }
    return length;
}

void forget_pending(io_stream *stream)
{
    io_stream_state *state = stream->state;
    state->pending.clear();
    state->pending_start = 0;
    state->refused = false;
    pending_streams.erase(std::remove(pending_streams.begin(), pending_streams.end(), stream),
                          pending_streams.end());
}

// What the device takes now of the waiting output: the count, or -1 on failure.
int push_pending(io_stream *stream)
{
    io_stream_state *state = stream->state;
    size_t taken = 0;
    while (pending_size(state) > 0) {
        ssize_t step = device_take(stream, (const unsigned char *)state->pending.data() +
                                               state->pending_start,
                                   pending_size(state));
        if (step < 0)
            return -1;
        if (step == 0)
            break;
        state->pending_start += step;
        taken += step;
    }
    if (taken > 0) {
        state->pending_moved = time_ms();
        state->retry_ms = RETRY_FIRST_MS;
    }
    if (pending_size(state) == 0) {
        forget_pending(stream);
    } else if (state->pending_start > state->pending.size() / 2) {
        state->pending.erase(0, state->pending_start);
        state->pending_start = 0;
    }
    return (int)taken;
}

void plan_retry(io_stream_state *state, uint32_t now)
{
    state->next_try = now + state->retry_ms;
    state->retry_ms = std::min(2 * state->retry_ms, RETRY_LONGEST_MS);
}

// Output that never blocks: what waits goes first, then as much as the device
// takes; the rest waits, up to the stream's limit. length, or -1.
int write_without_blocking(io_stream *stream, const unsigned char *bytes, int length)
{
    io_stream_state *state = stream->state;
    int done = 0;
    if (pending_size(state) > 0 && push_pending(stream) < 0) {
        forget_pending(stream);
        return -1;
    }
    while (pending_size(state) == 0 && done < length) {
        ssize_t step = device_take(stream, bytes + done, length - done);
        if (step < 0)
            return -1;
        if (step == 0)
            break;
        done += (int)step;
    }
    int rest = length - done;
    if (rest == 0)
        return length;
    if (pending_size(state) + rest > (size_t)state->pending_limit) {
        state->refused = true;
        refused_now = true;
        return -1;
    }
    if (pending_size(state) == 0) {
        uint32_t now = time_ms();
        state->pending_moved = now;
        state->retry_ms = RETRY_FIRST_MS;
        plan_retry(state, now);
        pending_streams.push_back(stream);
    }
    state->pending.append((const char *)bytes + done, rest);
    return length;
}

} // namespace

// --- Records ---

io_stream::io_stream() : state(new io_stream_state) {}

io_stream::~io_stream()
{
    bytequeue_free(&state->input);
    delete state;
}

uint32_t time_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)now.tv_sec * 1000u + (uint32_t)(now.tv_nsec / 1000000);
}

bool iob_tracing()
{
    return __atomic_load_n(&io_debug, __ATOMIC_RELAXED) != 0;
}

void iob_trace(const char *format, ...)
{
    if (!iob_tracing())
        return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

io_stream *iob_stream_alloc(const std::string &name, int kind, int input_size, int output_size)
{
    io_stream *stream = new io_stream;
    stream->name = name.substr(0, IO_NAME_MAX);
    stream->kind = kind;
    if (bytequeue_init(&stream->state->input, input_size) != 0 ||
        bytequeue_init(&stream->output, output_size) != 0)
        out_of_memory((long)output_size);
    return stream;
}

void iob_close_descriptor(int fd)
{
    if (fd >= 0)
        close(fd);
}

void iob_stream_free(io_stream *stream)
{
    stream->socket_state = SOCKET_CLOSED;
    for (int fd : stream->state->accepted)
        iob_close_descriptor(fd); // connections nobody took
    iob_close_descriptor(stream->os_handle);
    bytequeue_free(&stream->output);
    delete stream;
}

// --- Events ---

bool iob_raise_data_event(io_stream *stream)
{
    io_stream_state *state = stream->state;
    if (state->data_event.load())
        return false;
    std::lock_guard<std::mutex> guard(event_mutex);
    state->data_event.store(true);
    return true;
}

void iob_wake_waiters(bool raised)
{
    if (raised)
        event_changed.notify_all();
}

namespace {

// The lowest index whose data event is set, waiting up to timeout; -1 on time-out,
// and with endable also once io_end_wait was called. With pass_held, held streams
// count as quiet.
int wait_for_events(io_stream **streams, int count, int timeout, bool endable, bool pass_held)
{
    std::unique_lock<std::mutex> hold(event_mutex);
    int found = first_set(streams, count, pass_held);
    if (found >= 0 || timeout == 0)
        return found;
    auto ready = [&] {
        return (found = first_set(streams, count, pass_held)) >= 0 || (endable && wait_ended);
    };
    if (timeout < 0)
        event_changed.wait(hold, ready);
    else
        event_changed.wait_until(hold, steady::now() + std::chrono::milliseconds(timeout), ready);
    if (endable && found < 0)
        wait_ended = false;
    return found;
}

} // namespace

int iob_wait_for_events(io_stream **streams, int count, int timeout)
{
    return wait_for_events(streams, count, timeout, false, false);
}

int io_wait_for_input(io_stream **streams, int count, int timeout)
{
    return wait_for_events(streams, count, timeout, true, true);
}

void io_end_wait()
{
    {
        std::lock_guard<std::mutex> guard(event_mutex);
        wait_ended = true;
    }
    event_changed.notify_all();
}

// --- What the stream threads do ---

bool iob_queue_input(io_stream *stream, const unsigned char *data, int n)
{
    io_stream_state *state = stream->state;
    int done = 0;
    while (done < n) {
        bool raised;
        {
            std::unique_lock<std::mutex> hold(state->lock);
            while (bytequeue_room(&state->input) == 0 && !state->stop) {
                state->reader_waiting = true;
                state->wake.wait(hold);
                state->reader_waiting = false;
            }
            if (state->stop)
                return false;
            int m = std::min(n - done, (int)bytequeue_room(&state->input));
            bytequeue_add(&state->input, data + done, m);
            done += m;
            raised = iob_raise_data_event(stream);
        }
        iob_wake_waiters(raised);
    }
    return true;
}

void iob_mark_ended(io_stream *stream, int error)
{
    bool raised;
    {
        std::lock_guard<std::mutex> guard(stream->state->lock);
        stream->state->eof = 1;
        stream->state->end_error = error;
        raised = iob_raise_data_event(stream);
    }
    iob_wake_waiters(raised);
}

void iob_wait_for_stop(io_stream *stream)
{
    io_stream_state *state = stream->state;
    std::unique_lock<std::mutex> hold(state->lock);
    state->wake.wait(hold, [state] { return state->stop; });
}

// --- Reading ---

namespace {

// A byte from the first of count streams that has one, as io_getchar_multiple_inputs
// gives it; with pass_held, held streams are passed over.
int getchar_from(io_stream **streams, int *which, int timeout, int count, bool pass_held)
{
    *which = -1;
    if (count > IO_MAX_WAIT)
        return -1;
    for (int i = 0; i < count; i++) {
        int kind = streams[i]->kind;
        if (kind != IO_SERIAL && kind != IO_SOCKET && kind != IO_CONSOLE) {
            fprintf(stderr, "ERROR: Unsupported stream type passed to io_getchar_multiple_inputs\n");
            return -1;
        }
    }
    for (;;) {
        int first = wait_for_events(streams, count, timeout, false, pass_held);
        if (first < 0)
            return -1;
        for (int i = first; i < count; i++) {
            io_stream *stream = streams[i];
            io_stream_state *state = stream->state;
            if (passed_over(stream, pass_held) || !state->data_event.load())
                continue;
            if (stream->kind == IO_SOCKET && stream->socket_state == SOCKET_LISTENING) {
                *which = i; // a connection waits; io_socket_accept clears the event
                return -1;
            }
            std::lock_guard<std::mutex> guard(state->lock);
            int byte = take_byte(state);
            bool found = byte >= 0 || state->eof;
            // Emptied: the event clears, unless an end of input is still to be
            // told (it is told once, by the next call).
            if (queued(state) == 0 && !(byte >= 0 && state->eof))
                state->data_event.store(false);
            if (byte >= 0)
                room_made(state);
            if (found) {
                *which = i;
                return byte;
            }
        }
        if (timeout == 0)
            return -1;
    }
}

} // namespace

int io_getchar_multiple_inputs(io_stream **streams, int *which, int timeout, int count)
{
    return getchar_from(streams, which, timeout, count, true);
}

int io_getchar_any(io_stream **streams, int *which, int timeout)
{
    int count = 0;
    while (streams[count] != nullptr)
        count++;
    return io_getchar_multiple_inputs(streams, which, timeout, count);
}

int io_getchar(io_stream *stream, int timeout)
{
    int result = -1;
    // End of input is reported again to a reader of this one stream, so that a
    // loop over io_getline cannot wait for ever after it.
    if (!drained_at_end(stream)) {
        int which;
        result = getchar_from(&stream, &which, timeout, 1, false);
    }
    if (iob_tracing()) {
        if (result >= 32 && result <= 127)
            printf("getchar %ld >%c<\n", (long)result, result);
        else
            printf("getchar %ld\n", (long)result);
    }
    return result;
}

int io_getline(io_stream *stream, char *buffer, int size)
{
    return io_getline_within(stream, buffer, size, -1);
}

int io_getline_within(io_stream *stream, char *buffer, int size, int timeout, int *length_read)
{
    uint32_t start = time_ms();
    int length = 0;
    while (length < size - 1) {
        int left = timeout;
        if (timeout > 0) {
            uint32_t spent = time_ms() - start;
            if (spent >= (uint32_t)timeout)
                return -1;
            left = timeout - (int)spent;
        }
        int byte = io_getchar(stream, left);
        if (byte < 0)
            return -1;
        if (byte == '\n' || byte == '\r')
            break;
        buffer[length++] = (char)byte;
    }
    buffer[length] = '\0';
    if (length_read != nullptr)
        *length_read = length;
    return 0;
}

int io_input_queued(io_stream *stream)
{
    std::lock_guard<std::mutex> guard(stream->state->lock);
    return queued(stream->state);
}

int io_read_available(io_stream *stream, void *buffer, int max)
{
    io_stream_state *state = stream->state;
    std::lock_guard<std::mutex> guard(state->lock);
    int back = std::min((int)state->unread.size(), max);
    memcpy(buffer, state->unread.data(), (size_t)back);
    state->unread.erase(0, (size_t)back);
    int n = std::min((int)bytequeue_count(&state->input), max - back);
    if (n > 0) {
        bytequeue_remove_head(&state->input, (unsigned char *)buffer + back, n);
        room_made(state);
    }
    return back + n;
}

void io_unread(io_stream *stream, const void *bytes, int length)
{
    if (length <= 0)
        return;
    io_stream_state *state = stream->state;
    bool raised;
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->unread.insert(0, (const char *)bytes, (size_t)length);
        raised = iob_raise_data_event(stream);
    }
    iob_wake_waiters(raised);
}

void io_drain_input(io_stream *stream)
{
    while (io_getchar(stream, 0) != -1) {
    }
}

void io_hold_input(io_stream *stream, bool held)
{
    if (stream->state->held.load() == held)
        return;
    {
        std::lock_guard<std::mutex> guard(event_mutex);
        stream->state->held.store(held);
    }
    // A wait that passed it over takes its input now.
    if (!held)
        event_changed.notify_all();
}

bool io_stream_ended(io_stream *stream)
{
    std::lock_guard<std::mutex> guard(stream->state->lock);
    return stream->state->eof != 0;
}

int io_stream_end_error(io_stream *stream)
{
    std::lock_guard<std::mutex> guard(stream->state->lock);
    return stream->state->end_error;
}

// --- Writing ---

int io_printf(io_stream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int length = io_vprintf(stream, format, args);
    va_end(args);
    return length;
}

int io_vprintf(io_stream *stream, const char *format, va_list args)
{
    char text[PRINTF_BUFFER];
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(text, sizeof text, format, args);
    if (length >= (int)sizeof text) {
        // Longer than the buffer: queue the whole text rather than cut it.
        std::string longer(length + 1, '\0');
        vsnprintf(longer.data(), longer.size(), format, again);
        io_puts(stream, longer.c_str());
    } else if (length > 0) {
        io_puts(stream, text);
    }
    va_end(again);
    return length;
}

void io_puts(io_stream *stream, const char *text)
{
    io_write_buffered(stream, text, (int)strlen(text));
}

void io_write_buffered(io_stream *stream, const void *data, int length)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    for (;;) {
        int m = std::min(length, (int)bytequeue_room(&stream->output));
        bytequeue_add(&stream->output, bytes, m);
        length -= m;
        bytes += m;
        if (length <= 0)
            return;
        io_flush(stream);
    }
}

void io_putchar(int byte, io_stream *stream)
{
    if (bytequeue_room(&stream->output) == 0)
        io_flush(stream);
    bytequeue_put(&stream->output, (unsigned char)byte);
}

void io_flush(io_stream *stream)
{
    // Block by block, so an output queue of any size drains through the stack buffer.
    // After a failed write the rest is taken too, with the one message; a write
    // refused for want of room (output that never blocks) says nothing here.
    unsigned char block[FLUSH_BUFFER];
    bool failed = false;
    while (int n = std::min((int)bytequeue_count(&stream->output), FLUSH_BUFFER)) {
        bytequeue_remove_head(&stream->output, block, n);
        if (failed)
            continue;
        int written = io_write(stream, block, n);
        failed = written != n;
        if (failed && !refused_now) {
            perror("write");
            fprintf(stderr, "Error on write: stream %s.  Tried to write %ld chars, ret= %ld\n",
                    stream->name.c_str(), (long)n, (long)written);
        }
    }
}

int io_write(io_stream *stream, const void *buffer, int length)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    refused_now = false;
    if (stream->kind == IO_SOCKET && stream->socket_state != SOCKET_CONNECTED) {
        fprintf(stderr, "Attempt to write to invalid socket\n");
        return -1;
    }
    if (stream->kind == IO_CONSOLE)
        fflush(stdout); // stdio text written earlier comes first
    int written = stream->state->pending_limit > 0 ? write_without_blocking(stream, bytes, length)
                                                   : write_all(stream, bytes, length);
    if (written > 0)
        stream->state->last_written.store(bytes[written - 1]);
    if (written < 0 && !refused_now) {
        int error = errno;
        fprintf(stderr, "Error in io_write\n");
        errno = error;
    }
    return written;
}

bool io_output_at_line_start(io_stream *stream)
{
    return stream->state->last_written.load() == '\n';
}

// --- Output that never blocks ---

void io_set_nonblocking_output(io_stream *stream, int limit)
{
    stream->state->pending_limit = limit;
}

int io_pending_output(io_stream *stream)
{
    return (int)pending_size(stream->state);
}

uint32_t io_output_stalled_ms(io_stream *stream)
{
    io_stream_state *state = stream->state;
    return pending_size(state) > 0 ? time_ms() - state->pending_moved : 0;
}

bool io_output_refused(io_stream *stream)
{
    return stream->state->refused;
}

int io_retry_output()
{
    uint32_t now = time_ms();
    int timeout = -1;
    std::vector<io_stream *> waiting = pending_streams;
    for (io_stream *stream : waiting) {
        io_stream_state *state = stream->state;
        if ((int32_t)(now - state->next_try) >= 0) {
            if (push_pending(stream) < 0)
                forget_pending(stream); // the device failed: its reader tells the end
            else if (pending_size(state) > 0)
                plan_retry(state, now);
        }
        if (pending_size(state) > 0) {
            int left = std::max(0, (int32_t)(state->next_try - now));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
    }
    return timeout;
}

void iob_forget_pending(io_stream *stream)
{
    forget_pending(stream);
}

void io_pause(int milliseconds)
{
}
