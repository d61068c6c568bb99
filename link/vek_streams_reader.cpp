// Board text shown by the port's reader thread while the terminal loop sleeps,
// and the lock that lets it.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "vek_streams_parts.h"

namespace {

// Board output shown by the port's reader. The main thread holds link_lock from
// streams_show_output_on_reader on, and lets go of it only while it sleeps in
// streams_wait_for_input with main_waiting set; the reader shows a piece only
// with the lock taken and main_waiting seen set under it.
std::mutex &link_lock = *new std::mutex;
std::atomic<bool> main_waiting{false};
std::atomic<bool> lock_in_use{false}; // set and cleared by the main thread, holding it
thread_local bool lock_held_here = false;
bool (*reader_permitted)() = nullptr;
bool (*reader_pass_needed)() = nullptr;

// The main thread's hold of the lock, marked as its own while it lasts.
void main_takes_lock()
{
    link_lock.lock();
    lock_held_here = true;
}

void main_lets_go()
{
    lock_held_here = false;
    link_lock.unlock();
}

// What a client of the window gets from the reader must leave the main thread
// nothing to do: no output of an earlier write still waiting (it could be cut
// off, which changes the source table the main thread waits on). On the reader,
// under the lock.
bool client_calm(const window_viewer &viewer)
{
    STREAMS_UNDER_LOCK();
    io_stream *client = viewer.target;
    return window_viewer_gone(viewer) || client->kind != IO_SOCKET ||
           (io_pending_output(client) == 0 && !io_output_refused(client));
}

// The window takes output without the main thread: it opens no client (which
// would wait for it) and none of its clients lags. On the reader, under the lock.
bool window_calm(const stream_window *window, int auto_open)
{
    STREAMS_UNDER_LOCK();
    if (window->state != WINDOW_CREATED)
        return window != &streams.raw_window; // no raw window: nothing to show there
    if (window->viewers.empty() && auto_open && !window->open_failed)
        return false;
    return std::all_of(window->viewers.begin(), window->viewers.end(), client_calm);
}

// The reader may show a stream's text: not the packets' (whose frames run the
// link's continuations), to a window that exists (creating one changes the
// source table) and is calm. On the reader, under the lock.
bool reader_may_show_stream(int stream)
{
    STREAMS_UNDER_LOCK();
    return board_stream_in_range(stream) && stream != 1 &&
           streams.window_table[stream].state == WINDOW_CREATED &&
           window_calm(&streams.window_table[stream], streams.window_table[stream].auto_open);
}

// Whether the reader may show these bytes: the stream selected before them and
// every stream they select may be shown by the reader, and the raw window is
// calm. A piece is at most a few reads, far below what would cut a calm client
// off, so none is cut off on the reader. On the reader, under the lock.
bool reader_may_show(const unsigned char *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    if (!reader_may_show_stream(streams.demux_stream) ||
        !window_calm(&streams.raw_window, streams.raw_autoopen))
        return false;
    const unsigned char *at = bytes, *end = bytes + length;
    bool escape = streams.demux_escape_pending;
    for (;;) {
        if (!escape) {
            at = (const unsigned char *)memchr(at, BOARD_STREAM_ESCAPE, end - at);
            if (at == nullptr)
                return true;
            at++;
        }
        if (at == end)
            return true;
        // The escape's follower: a selection, an escaped 0xFE or dropped.
        if (*at < BOARD_STREAMS && !reader_may_show_stream(*at))
            return false;
        at++;
        escape = false;
    }
}

// After the reader showed output: a client with output waiting needs the main
// thread's retries. On the reader, under the lock.
bool clients_wait(const stream_window *window)
{
    STREAMS_UNDER_LOCK();
    return window->state == WINDOW_CREATED &&
           !std::all_of(window->viewers.begin(), window->viewers.end(), client_calm);
}

// On the reader, under the lock.
bool any_clients_wait()
{
    STREAMS_UNDER_LOCK();
    return std::any_of(std::begin(streams.window_table), std::end(streams.window_table),
                       [](const stream_window &window) { return clients_wait(&window); }) ||
           clients_wait(&streams.raw_window);
}

// On the reader, under the lock.
void show_now(const unsigned char *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    for (int done = 0; done < length; done += STREAM_CHUNK)
        demux_board_chunk(bytes + done, std::min(STREAM_CHUNK, length - done));
    stream_flush(streams.demux_stream);
    raw_flush();
}

// The piece, shown when the main thread sleeps and nothing in it needs the main
// thread. On the reader, under the lock.
bool reader_shows_under_lock(io_stream *port, const unsigned char *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    if (!main_waiting.load() || port != streams.port || io_input_queued(port) != 0 ||
        !reader_permitted() || !reader_may_show(bytes, length))
        return false;
    show_now(bytes, length);
    if (reader_pass_needed() || any_clients_wait())
        io_end_wait();
    return true;
}

// The port's input hook, on its reader thread: it takes the lock, if it is free,
// for the piece.
bool reader_shows(io_stream *port, const unsigned char *bytes, int length)
{
    if (!main_waiting.load())
        return false;
    std::unique_lock<std::mutex> hold(link_lock, std::try_to_lock);
    if (!hold.owns_lock())
        return false;
    lock_held_here = true;
    bool shown = reader_shows_under_lock(port, bytes, length);
    lock_held_here = false;
    return shown;
}

} // namespace

void streams_show_output_on_reader(bool (*permitted)(), bool (*pass_needed)())
{
    if (!lock_in_use.load()) {
        main_takes_lock();
        lock_in_use.store(true);
    }
    reader_permitted = permitted;
    reader_pass_needed = pass_needed;
    if (streams.port != nullptr)
        io_set_input_hook(streams.port, reader_shows);
}

bool streams_lock_held()
{
    return lock_held_here || !lock_in_use.load();
}

bool reader_showing()
{
    return lock_in_use.load();
}

// The wait looks at the source table without the lock: the reader never changes
// it (reader_may_show).
void reader_sleep(int timeout)
{
    io_stream **sources = streams.source_objects.data();
    int count = streams.source_count;
    main_waiting.store(true);
    main_lets_go();
    io_wait_for_input(sources, count, timeout);
    main_takes_lock();
    main_waiting.store(false);
}

void reader_stop()
{
    if (streams.port != nullptr)
        io_set_input_hook(streams.port, nullptr);
    if (lock_in_use.load()) {
        lock_in_use.store(false);
        main_lets_go();
    }
}
