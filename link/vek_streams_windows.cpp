// The stream windows: their servers, viewers and clients.
#include <algorithm>
#include <string>

#include "notice.h"
#include "nst.h"
#include "runner.h"
#include "vek_streams_parts.h"

constexpr int START_NO_WINDOW = 3; // the start helper ran the client where nobody sees it
constexpr int WINDOW_CLIENT_QUEUE = 1 << 18; // output a client may fall behind by

int window_connect_wait_ms = WINDOW_CONNECT_WAIT_MS;
int window_stall_ms = WINDOW_STALL_MS;

namespace {

// A listening socket on the next port the counter gives that is free, or null when
// the counter has run out. Of the ports that could not be used, the first is
// told with its reason; *first_skipped is it, 0 when there was none.
io_stream *open_window_socket(const std::string &label, int *tcp_port, int *first_skipped)
{
    *first_skipped = 0;
    for (;;) {
        int port = nst_next_port();
        if (port < 0) {
            notice_error("No TCP port left for %s\n", label.c_str());
            return nullptr;
        }
        io_stream *socket = io_socket_create("localhost", port);
        bool listening = socket != nullptr && io_socket_listen(socket, 5) == 0;
        if (listening) {
            *tcp_port = port;
            return socket;
        }
        if (*first_skipped == 0) {
            *first_skipped = port;
            if (socket == nullptr)
                notice_error("Cannot open socket port %d for %s\n", port, label.c_str());
            else
                notice_error("Cannot create server for %s (port %d)\n", label.c_str(), port);
        }
        if (socket != nullptr)
            io_socket_close(socket);
        streams.window_ports_shifted = true;
    }
}

// "port 8790", or "ports 8790 to 8799".
std::string ports_named(int first, int last)
{
    if (first == last)
        return "port " + std::to_string(first);
    return "ports " + std::to_string(first) + " to " + std::to_string(last);
}

// "Stream n's window" or "The raw window", for the console's messages.
std::string window_named(int stream)
{
    if (stream == RAW_STREAM)
        return "The raw window";
    return "Stream " + std::to_string(stream) + "'s window";
}

// The socket, port and registration of a window; false (window refused) when
// there is no source slot or no port for it. A window moved by a taken port says
// where it is, in one line with the ports it passed over.
bool start_window_server(stream_window *window, const std::string &label, int stream)
{
    if (streams.source_count >= IO_MAX_WAIT) {
        notice_error("Cannot wait on more than %d sources: no window for %s\n", IO_MAX_WAIT,
                     label.c_str());
        window->state = WINDOW_REFUSED;
        return false;
    }
    int tcp_port = 0, first_skipped = 0;
    io_stream *socket = open_window_socket(label.substr(0, IO_NAME_MAX), &tcp_port, &first_skipped);
    if (socket == nullptr) {
        window->state = WINDOW_REFUSED;
        return false;
    }
    if (first_skipped != 0)
        notice_error("%s serves port %d: %s could not be used\n", window_named(stream).c_str(),
                     tcp_port, ports_named(first_skipped, tcp_port - 1).c_str());
    else if (streams.window_ports_shifted)
        notice_error("%s serves port %d\n", window_named(stream).c_str(), tcp_port);
    window->server = register_server_source(socket, label.substr(0, IO_NAME_MAX), stream);
    STREAMS_ASSERT(window->server != nullptr); // a slot was checked above
    window->tcp_port = tcp_port;
    window->stream = stream;
    window->viewers.clear();
    window->state = WINDOW_CREATED;
    return true;
}

// Reader thread too.
stream_window *created(stream_window *window)
{
    STREAMS_UNDER_LOCK();
    return window->state == WINDOW_CREATED ? window : nullptr;
}

std::vector<stream_window *> all_windows()
{
    std::vector<stream_window *> windows;
    for (stream_window &window : streams.window_table)
        if (window.state == WINDOW_CREATED)
            windows.push_back(&window);
    if (streams.raw_window.state == WINDOW_CREATED)
        windows.push_back(&streams.raw_window);
    return windows;
}

void window_remove_viewer(stream_window *window, io_stream *target)
{
    STREAMS_ASSERT(window->state == WINDOW_CREATED);
    for (auto viewer = window->viewers.begin(); viewer != window->viewers.end(); ++viewer) {
        if (viewer->target == target) {
            window->viewers.erase(viewer);
            return;
        }
    }
}

// A client that fell behind its output (its queue full) or has taken none of it
// for window_stall_ms is marked, to be cut off once the window is done with it.
// Reader thread too, where none is (reader_may_show).
bool client_stuck(stream_window *window, window_viewer *viewer)
{
    STREAMS_UNDER_LOCK();
    io_stream *client = viewer->target;
    if (viewer->cut_off || client->kind != IO_SOCKET)
        return viewer->cut_off;
    if (io_output_refused(client))
        notice_error("A client of %s fell more than %d bytes behind its output: disconnected\n",
                     window->title.c_str(), WINDOW_CLIENT_QUEUE);
    else if (io_output_stalled_ms(client) >= (uint32_t)window_stall_ms)
        notice_error("A client of %s did not take its output within %d ms: disconnected\n",
                     window->title.c_str(), window_stall_ms);
    else
        return false;
    viewer->cut_off = true;
    return true;
}

// Closes and forgets the clients marked: the console, the board line and the
// other viewers go on as before. A window left without viewers so does not open
// itself again (its clients were there, only stuck) until "window" asks for it.
void cut_off_marked(stream_window *window)
{
    std::vector<io_stream *> stuck;
    for (const window_viewer &viewer : window->viewers)
        if (viewer.cut_off)
            stuck.push_back(viewer.target);
    for (io_stream *client : stuck) {
        if (input_source *record = streams_source_of(client))
            window_drop_client(record);
        else
            window_remove_viewer(window, client);
    }
    if (window->viewers.empty())
        window->open_failed = 1;
}

// Reader thread too.
void window_flush(stream_window *window)
{
    STREAMS_UNDER_LOCK();
    STREAMS_ASSERT(window->state == WINDOW_CREATED);
    bool any_stuck = false;
    for (window_viewer &viewer : window->viewers) {
        if (window_viewer_gone(viewer))
            continue;
        io_flush(viewer.target);
        any_stuck |= client_stuck(window, &viewer);
    }
    if (any_stuck)
        cut_off_marked(window);
}

// Output goes to every viewer's queue; a client's reaches its socket without ever
// blocking (what the socket has no room for waits in the client's stream).
// Reader thread too.
void show(stream_window *window, const unsigned char *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    bool any_stuck = false;
    for (window_viewer &viewer : window->viewers) {
        if (window_viewer_gone(viewer))
            continue;
        io_write_buffered(viewer.target, bytes, length);
        any_stuck |= client_stuck(window, &viewer);
    }
    if (any_stuck)
        cut_off_marked(window);
}

// Reader thread too, with the filter.
void filter_and_show(stream_window *window, const unsigned char *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    for (int done = 0; done < length; done += FILTER_CAPACITY) {
        int piece = std::min(FILTER_CAPACITY, length - done);
        unsigned char output[FILTER_CAPACITY];
        int produced = FILTER_CAPACITY;
        window->filter(-2, bytes + done, piece, output, &produced);
        if (produced >= 1)
            show(window, output, produced);
    }
}

// The client of an automatic open did not come, or came without room: leave the
// window shut until the "window" command asks for it, saying so once.
void give_up_auto_open(stream_window *window, bool connected)
{
    window->open_failed = 1;
    if (!connected)
        notice_error("No client connected to port %d for %s; \"window %d\" opens it\n",
                     window->tcp_port, window->title.c_str(), window->stream);
}

// A client has become a viewer of the window: the console hears where it is,
// once for each port.
void tell_window_open(stream_window *window)
{
    if (window->told_port == window->tcp_port)
        return;
    window->told_port = window->tcp_port;
    notice_console(streams.console, "%s is open on port %d\n",
                   window_named(window->stream).c_str(), window->tcp_port);
}

// The next connection of the user's own within timeout ms; another user's
// connections are refused meanwhile and the wait goes on.
io_stream *accept_own_client(stream_window *window, int timeout)
{
    uint32_t start = time_ms();
    for (;;) {
        io_stream *client = io_socket_accept(window->server->object, timeout);
        if (client == nullptr || !io_socket_refuse_stranger(client, window->title.c_str()))
            return client;
        if (timeout > 0) {
            int spent = (int)(time_ms() - start);
            if (spent >= timeout)
                return nullptr;
            timeout -= spent;
            start += spent;
        }
    }
}

// Accepts, greets and adds a client. *connected tells a client that came but had
// no room among the sources (refused with its own message) from one that never came.
io_stream *accept_client(stream_window *window, int timeout, bool *connected)
{
    STREAMS_ASSERT(window->state == WINDOW_CREATED);
    io_stream *client = accept_own_client(window, timeout);
    *connected = client != nullptr;
    if (client == nullptr)
        return nullptr;
    if (!window_add_viewer(window, client, 1)) {
        io_socket_close(client);
        return nullptr;
    }
    io_printf(client, "Connected to <%s>\r\n", window->title.c_str());
    io_flush(client);
    return client;
}

void spawn_window_client(stream_window *window)
{
    STREAMS_ASSERT(window->state == WINDOW_CREATED && window->server != nullptr);
    std::string port = std::to_string(window->tcp_port);
    int status = runner_run({"start", "telwin", port + "@localhost"});
    if (status == START_NO_WINDOW && !window->told_no_window && streams.console != nullptr) {
        // A plain terminal session: the client runs where nobody sees it.
        window->told_no_window = 1;
        notice_console(streams.console,
                       "%s has no window of its own here; \"telwin %s@localhost\" in another "
                       "terminal shows it\n",
                       window->title.c_str(), port.c_str());
    }
}

io_stream *open_window(stream_window *window)
{
    window->open_failed = 0;
    window->told_port = 0; // the window command says where its window is
    spawn_window_client(window);
    bool connected;
    io_stream *client = accept_client(window, window_connect_wait_ms, &connected);
    if (!connected)
        notice_error("No client connected to port %d for %s\n", window->tcp_port,
                     window->title.c_str());
    return client;
}

// Reader thread too, where the window opens no client (reader_may_show).
void window_write(stream_window *window, const void *data, int length, int auto_open)
{
    STREAMS_UNDER_LOCK();
    STREAMS_ASSERT(window->state == WINDOW_CREATED);
    if (window->viewers.empty() && auto_open && !window->open_failed) {
        streams_flush_left(); // the wait for the client must not hold them back
        spawn_window_client(window);
        bool connected;
        if (accept_client(window, window_connect_wait_ms, &connected) == nullptr)
            give_up_auto_open(window, connected);
    }
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    if (window->filter != nullptr)
        filter_and_show(window, bytes, length);
    else
        show(window, bytes, length);
}

// Creates window n on the next free port: 1, or 0 when no port or source slot
// is left (the window is then refused and its output dropped).
int create_stream_server(int stream, const char *name, stream_filter filter, int context)
{
    STREAMS_ASSERT(board_stream_in_range(stream));
    stream_window *window = &streams.window_table[stream];
    if (!start_window_server(window, std::string(name) + ":" + std::to_string(stream), stream))
        return 0;
    window->title = std::string(name) + " (stream " + std::to_string(stream) + ")";
    window->filter = filter;
    window->auto_open = streams.window_autoopen_default;
    window->open_failed = 0;
    return 1;
}

void add_stream_viewer(int stream, io_stream *client)
{
    if (stream_window *window = stream_window_of(stream))
        if (!window_add_viewer(window, client, 1))
            io_socket_close(client);
}

void add_raw_viewer(io_stream *client)
{
    if (streams.raw_window.state != WINDOW_CREATED ||
        !window_add_viewer(&streams.raw_window, client, 1))
        io_socket_close(client);
}

} // namespace

// --- Shared with the other files of the board streams ---

void windows_reset()
{
    for (stream_window &window : streams.window_table)
        window = stream_window{};
}

int create_raw_server(const char *name)
{
    if (streams.raw_window.state == WINDOW_CREATED)
        return 1;
    if (!start_window_server(&streams.raw_window, std::string(name) + ":raw", RAW_STREAM))
        return 0;
    streams.raw_window.title = std::string("Port ") + name + ", Raw data";
    streams.raw_window.filter = nullptr;
    return 1;
}

void raw_output(const void *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    if (streams.raw_window.state == WINDOW_CREATED)
        window_write(&streams.raw_window, bytes, length, streams.raw_autoopen);
}

void raw_flush()
{
    STREAMS_UNDER_LOCK();
    if (streams.raw_window.state == WINDOW_CREATED)
        window_flush(&streams.raw_window);
}

void accept_window_client(input_source *server, int byte)
{
    io_stream *client = io_socket_accept(server->object, 0);
    if (client == nullptr)
        return;
    const stream_window *window = server->stream == RAW_STREAM
                                      ? created(&streams.raw_window)
                                      : stream_window_of(server->stream);
    if (io_socket_refuse_stranger(client, window != nullptr ? window->title.c_str()
                                                            : server->name.c_str()))
        return;
    if (server->stream == RAW_STREAM)
        add_raw_viewer(client);
    else
        add_stream_viewer(server->stream, client);
}

void window_drop_client(input_source *record)
{
    io_stream *client = record->object;
    io_socket_close(client);
    if (record->stream == RAW_STREAM)
        remove_raw_viewer(client);
    else if (board_stream_in_range(record->stream))
        remove_stream_viewer(record->stream, client);
    unregister_source(record);
}

// A client whose connection has ended is skipped until the next wait takes it
// out: writing to it would only fail.
bool window_viewer_gone(const window_viewer &viewer)
{
    STREAMS_UNDER_LOCK();
    return viewer.cut_off || (viewer.target->kind == IO_SOCKET && io_stream_ended(viewer.target));
}

int windows_retry_clients(int timeout)
{
    for (stream_window *window : all_windows()) {
        bool any_stuck = false;
        for (window_viewer &viewer : window->viewers) {
            if (window_viewer_gone(viewer) || viewer.target->kind != IO_SOCKET ||
                io_pending_output(viewer.target) == 0)
                continue;
            if (client_stuck(window, &viewer)) {
                any_stuck = true;
                continue;
            }
            int left = window_stall_ms - (int)io_output_stalled_ms(viewer.target);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (any_stuck)
            cut_off_marked(window);
    }
    return timeout;
}

// --- Windows ---

stream_window *stream_window_of(int stream)
{
    STREAMS_UNDER_LOCK();
    if (!board_stream_in_range(stream))
        return nullptr;
    stream_window *window = &streams.window_table[stream];
    if (window->state == WINDOW_NONE)
        create_stream_server(stream, streams.port_name.c_str(), nullptr, 0);
    return created(window);
}

stream_window *raw_window_of()
{
    return created(&streams.raw_window);
}

void set_stream_filter(int stream, stream_filter filter, int context)
{
    if (stream_window *window = stream_window_of(stream))
        window->filter = filter;
}

void set_stream_autoopen(int stream, int flag)
{
    if (stream_window *window = stream_window_of(stream))
        window->auto_open = flag;
}

io_stream *open_stream_window(int stream)
{
    if (!board_stream_in_range(stream))
        return nullptr;
    if (streams.window_table[stream].state == WINDOW_REFUSED)
        streams.window_table[stream].state = WINDOW_NONE;
    stream_window *window = stream_window_of(stream);
    return window ? open_window(window) : nullptr;
}

io_stream *open_raw_window()
{
    if (streams.raw_window.state == WINDOW_REFUSED)
        create_raw_server(streams.port_name.c_str());
    return streams.raw_window.state == WINDOW_CREATED ? open_window(&streams.raw_window) : nullptr;
}

void stream_output(int stream, const void *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    if (stream_window *window = stream_window_of(stream))
        window_write(window, bytes, length, window->auto_open);
}

void stream_flush(int stream)
{
    STREAMS_UNDER_LOCK();
    if (board_stream_in_range(stream) && streams.window_table[stream].state == WINDOW_CREATED)
        window_flush(&streams.window_table[stream]);
}

void add_stream_viewer_output_only(int stream, io_stream *target)
{
    if (stream_window *window = stream_window_of(stream))
        window_add_viewer(window, target, 0);
}

void remove_stream_viewer(int stream, io_stream *client)
{
    if (board_stream_in_range(stream) && streams.window_table[stream].state == WINDOW_CREATED)
        window_remove_viewer(&streams.window_table[stream], client);
}

void remove_raw_viewer(io_stream *client)
{
    if (streams.raw_window.state == WINDOW_CREATED)
        window_remove_viewer(&streams.raw_window, client);
}

void raw_keystrokes_to_port(const void *bytes, int length)
{
    if (streams.port == nullptr)
        return;
    io_write_buffered(streams.port, bytes, length);
    streams_forget_output_selection();
}

int window_add_viewer(stream_window *window, io_stream *target, int with_input)
{
    STREAMS_ASSERT(window->state == WINDOW_CREATED);
    if (with_input && register_source(target, SOURCE_WINDOW_CLIENT, window->stream,
                                      window->title) == nullptr)
        return 0;
    if (target->kind == IO_SOCKET)
        io_set_nonblocking_output(target, WINDOW_CLIENT_QUEUE);
    window->viewers.push_back(window_viewer{target});
    if (with_input)
        tell_window_open(window);
    return 1;
}

int window_viewer_count(const stream_window *window)
{
    STREAMS_ASSERT(window->state == WINDOW_CREATED);
    return (int)window->viewers.size();
}

io_stream *window_accept_client(stream_window *window, int timeout)
{
    bool connected;
    return accept_client(window, timeout, &connected);
}
