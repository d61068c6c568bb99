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
bool link_lock_held = false; // by the main thread
bool (*reader_permitted)() = nullptr;
bool (*reader_pass_needed)() = nullptr;

// What a client of the window gets from the reader must leave the main thread
// nothing to do: no output of an earlier write still waiting (it could be cut
// off, which changes the source table the main thread waits on).
bool client_calm(const window_viewer &viewer)
{
    io_stream *client = viewer.target;
    return window_viewer_gone(viewer) || client->kind != IO_SOCKET ||
           (io_pending_output(client) == 0 && !io_output_refused(client));
}

// The window takes output without the main thread: it opens no client (which
// would wait for it) and none of its clients lags.
bool window_calm(const stream_window *window, int auto_open)
{
    if (window->state != WINDOW_CREATED)
        return window != &raw_window; // no raw window: nothing to show there
    if (window->viewers.empty() && auto_open && !window->open_failed)
        return false;
    return std::all_of(window->viewers.begin(), window->viewers.end(), client_calm);
}

// The reader may show a stream's text: not the packets' (whose frames run the
// link's continuations), to a window that exists (creating one changes the
// source table) and is calm.
bool reader_may_show_stream(int stream)
{
    return board_stream_in_range(stream) && stream != 1 &&
           window_table[stream].state == WINDOW_CREATED &&
           window_calm(&window_table[stream], window_table[stream].auto_open);
}

// Whether the reader may show these bytes: the stream selected before them and
// every stream they select may be shown by the reader, and the raw window is
// calm. A piece is at most a few reads, far below what would cut a calm client
// off, so none is cut off on the reader.
bool reader_may_show(const unsigned char *bytes, int length)
{
    if (!reader_may_show_stream(demux_stream) || !window_calm(&raw_window, raw_autoopen))
        return false;
    const unsigned char *at = bytes, *end = bytes + length;
    bool escape = demux_escape_pending;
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
// thread's retries.
bool clients_wait(const stream_window *window)
{
    return window->state == WINDOW_CREATED &&
           !std::all_of(window->viewers.begin(), window->viewers.end(), client_calm);
}

bool any_clients_wait()
{
    return std::any_of(std::begin(window_table), std::end(window_table),
                       [](const stream_window &window) { return clients_wait(&window); }) ||
           clients_wait(&raw_window);
}

void show_now(const unsigned char *bytes, int length)
{
    for (int done = 0; done < length; done += STREAM_CHUNK)
        demux_board_chunk(bytes + done, std::min(STREAM_CHUNK, length - done));
    stream_flush(demux_stream);
    raw_flush();
}

// The port's input hook, on its reader thread.
bool reader_shows(io_stream *port, const unsigned char *bytes, int length)
{
    if (!main_waiting.load())
        return false;
    std::unique_lock<std::mutex> hold(link_lock, std::try_to_lock);
    if (!hold.owns_lock() || !main_waiting.load() || port != streams_port ||
        io_input_queued(port) != 0 || !reader_permitted() || !reader_may_show(bytes, length))
        return false;
    show_now(bytes, length);
    if (reader_pass_needed() || any_clients_wait())
        io_end_wait();
    return true;
}

} // namespace

void streams_show_output_on_reader(bool (*permitted)(), bool (*pass_needed)())
{
    reader_permitted = permitted;
    reader_pass_needed = pass_needed;
    if (!link_lock_held) {
        link_lock.lock();
        link_lock_held = true;
    }
    if (streams_port != nullptr)
        io_set_input_hook(streams_port, reader_shows);
}

bool reader_showing()
{
    return link_lock_held;
}

void reader_sleep(int timeout)
{
    main_waiting.store(true);
    link_lock.unlock();
    io_wait_for_input(source_objects.data(), source_count, timeout);
    link_lock.lock();
    main_waiting.store(false);
}

void reader_stop()
{
    if (streams_port != nullptr)
        io_set_input_hook(streams_port, nullptr);
    if (link_lock_held) {
        link_lock_held = false;
        link_lock.unlock();
    }
}
