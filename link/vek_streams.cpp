#include "vek_streams.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "notice.h"
#include "nst.h"
#include "runner.h"
#include "xmem.h"

constexpr int BOARD_STREAM_ESCAPE = 0xFE;
constexpr int BOARD_STREAMS = 32;
constexpr int START_NO_WINDOW = 3; // the start helper ran the client where nobody sees it
constexpr int WINDOW_CLIENT_QUEUE = 1 << 18; // output a client may fall behind by

int sb_inhibit = 0;
int window_connect_wait_ms = WINDOW_CONNECT_WAIT_MS;
int window_stall_ms = WINDOW_STALL_MS;

// The loop's and the windows' own steps, defined below.
static input_source *register_console_source(io_stream *console);
static input_source *register_port_source(io_stream *port, const std::string &name);
static input_source *register_server_source(io_stream *server, const std::string &label, int stream);
// A byte from the port and what else is queued there (up to STREAM_CHUNK in all).
static void demux_board_input(input_source *port, int first);
static void window_keystrokes_to_board(input_source *client, int first);
static void accept_window_client(input_source *server, int byte);
static void windows_reset();
// Create window n (or the raw window) on the next free port: 1, or 0 when no port
// or source slot is left (the window is then refused and its output dropped).
static int create_stream_server(int stream, const char *port_name, stream_filter filter, int context);
static int create_raw_server(const char *port_name);
static void raw_output(const void *bytes, int length);
static void raw_flush();
static void add_stream_viewer(int stream, io_stream *client);
static void add_raw_viewer(io_stream *client);
static void window_remove_viewer(stream_window *window, io_stream *target);
static void window_flush(stream_window *window);
static void window_write(stream_window *window, const void *bytes, int length, int auto_open);
static void spawn_window_client(stream_window *window);

namespace {

// Framing state: the stream the board's bytes now belong to, an escape whose
// follower has not arrived, the stream last selected towards the board.
int demux_stream = NO_STREAM;
int demux_escape_pending = 0;
int output_stream_selected = NO_STREAM;

// The source table: objects (null-terminated, as the multi-stream wait takes them)
// and their records, position for position. Never destroyed: the sources live
// until the program ends.
std::vector<io_stream *> &source_objects = *new std::vector<io_stream *>{nullptr};
std::vector<input_source *> &source_records = *new std::vector<input_source *>{nullptr};
int source_count = 0;

io_stream *console_stream = nullptr;
io_stream *port_stream = nullptr;
input_source *port_source = nullptr;
std::string port_name;

stream_window window_table[BOARD_STREAMS];
stream_window raw_window;
int window_autoopen_default = 1;
int raw_autoopen = 0;

bool is_board_stream(int n)
{
    return n >= 0 && n < BOARD_STREAMS;
}

void check_position(int i)
{
    VEK_ASSERT(source_records[i] != nullptr && source_records[i]->index == i &&
               source_records[i]->object == source_objects[i]);
}

// A taken port was passed over since streams_init: every window made since is
// on another port than the one it has when all are free.
bool ports_shifted = false;

// A listening socket on the next port the counter gives that is free, or null when
// the counter has run out.
io_stream *open_window_socket(const std::string &label, int *tcp_port)
{
    for (;;) {
        int port = nst_next_port();
        if (port < 0) {
            notice_error("No TCP port left for %s\n", label.c_str());
            return nullptr;
        }
        io_stream *socket = io_socket_create("localhost", port);
        if (socket == nullptr) {
            notice_error("Cannot open socket port %d for %s\n", port, label.c_str());
            ports_shifted = true;
            continue;
        }
        if (io_socket_listen(socket, 5) != 0) {
            notice_error("Cannot create server for %s (port %d)\n", label.c_str(), port);
            io_socket_close(socket);
            ports_shifted = true;
            continue;
        }
        *tcp_port = port;
        return socket;
    }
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
// where it is.
bool start_window_server(stream_window *window, const std::string &label, int stream)
{
    if (source_count >= IO_MAX_WAIT) {
        notice_error("Cannot wait on more than %d sources: no window for %s\n", IO_MAX_WAIT,
                     label.c_str());
        window->state = WINDOW_REFUSED;
        return false;
    }
    int tcp_port = 0;
    io_stream *socket = open_window_socket(label.substr(0, IO_NAME_MAX), &tcp_port);
    if (socket == nullptr) {
        window->state = WINDOW_REFUSED;
        return false;
    }
    if (ports_shifted)
        notice_error("%s serves port %d\n", window_named(stream).c_str(), tcp_port);
    window->server = register_server_source(socket, label.substr(0, IO_NAME_MAX), stream);
    VEK_ASSERT(window->server != nullptr); // a slot was checked above
    window->tcp_port = tcp_port;
    window->stream = stream;
    window->viewers.clear();
    window->state = WINDOW_CREATED;
    return true;
}

stream_window *created(stream_window *window)
{
    return window->state == WINDOW_CREATED ? window : nullptr;
}

std::vector<stream_window *> all_windows()
{
    std::vector<stream_window *> windows;
    for (stream_window &window : window_table)
        if (window.state == WINDOW_CREATED)
            windows.push_back(&window);
    if (raw_window.state == WINDOW_CREATED)
        windows.push_back(&raw_window);
    return windows;
}

// The board stops reading: what is sent to it waits, up to BOARD_OUTPUT_QUEUE;
// beyond that it is dropped, which the console hears once per stop.
bool board_told_not_reading = false;

void note_board_not_reading()
{
    if (port_stream == nullptr || !io_output_refused(port_stream)) {
        board_told_not_reading = false;
        return;
    }
    if (board_told_not_reading)
        return;
    board_told_not_reading = true;
    notice_error("The board is not reading: %d bytes wait for it, and what is sent beyond that "
                 "is dropped until it reads again\n",
                 io_pending_output(port_stream));
}

// A client of a window whose connection ended: closed and forgotten.
void drop_window_client(input_source *record)
{
    io_stream *client = record->object;
    io_socket_close(client);
    if (record->stream == RAW_STREAM)
        remove_raw_viewer(client);
    else if (is_board_stream(record->stream))
        remove_stream_viewer(record->stream, client);
    unregister_source(record);
}

// A client whose connection has ended is skipped until the next wait takes it
// out: writing to it would only fail.
bool viewer_gone(const window_viewer &viewer)
{
    return viewer.cut_off || (viewer.target->kind == IO_SOCKET && io_stream_ended(viewer.target));
}

input_source *source_of(io_stream *object)
{
    for (int i = 0; i < source_count; i++)
        if (source_objects[i] == object)
            return source_records[i];
    return nullptr;
}

// A client that fell behind its output (its queue full) or has taken none of it
// for window_stall_ms is marked, to be cut off once the window is done with it.
bool client_stuck(stream_window *window, window_viewer *viewer)
{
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
        if (input_source *record = source_of(client))
            drop_window_client(record);
        else
            window_remove_viewer(window, client);
    }
    if (window->viewers.empty())
        window->open_failed = 1;
}

// Output goes to every viewer's queue; a client's reaches its socket without ever
// blocking (what the socket has no room for waits in the client's stream).
void show(stream_window *window, const unsigned char *bytes, int length)
{
    bool any_stuck = false;
    for (window_viewer &viewer : window->viewers) {
        if (viewer_gone(viewer))
            continue;
        io_write_buffered(viewer.target, bytes, length);
        any_stuck |= client_stuck(window, &viewer);
    }
    if (any_stuck)
        cut_off_marked(window);
}

void filter_and_show(stream_window *window, const unsigned char *bytes, int length)
{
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
    notice_console(console_stream, "%s is open on port %d\n", window_named(window->stream).c_str(),
                   window->tcp_port);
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
    VEK_ASSERT(window->state == WINDOW_CREATED);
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

// Streams that a chunk of board output selected away from, whose viewers still
// hold what the chunk gave them: they are flushed together once the chunk is
// done, so that each viewer gets one write per read of the port however often
// the board switches streams inside it. Everything a viewer gets still comes in
// the board's order, since it all passes through the viewer's one queue. Before
// anything that may write past those queues or wait (the packet layer's stream,
// a window opening its client) they are flushed at once.
uint32_t streams_left = 0; // bit n: board stream n

void leave_stream(int stream)
{
    if (is_board_stream(stream))
        streams_left |= 1u << stream;
}

void flush_streams_left()
{
    while (streams_left != 0) {
        int stream = std::countr_zero(streams_left);
        streams_left &= streams_left - 1;
        stream_flush(stream);
    }
}

// The byte a wait returned and what came with it, at most a chunk: its length.
int take_chunk(io_stream *object, int first, unsigned char chunk[STREAM_CHUNK])
{
    chunk[0] = (unsigned char)first;
    return 1 + io_read_available(object, chunk + 1, STREAM_CHUNK - 1);
}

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
    return viewer_gone(viewer) || client->kind != IO_SOCKET ||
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
    return is_board_stream(stream) && stream != 1 && window_table[stream].state == WINDOW_CREATED &&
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
    if (!hold.owns_lock() || !main_waiting.load() || port != port_stream ||
        io_input_queued(port) != 0 || !reader_permitted() || !reader_may_show(bytes, length))
        return false;
    show_now(bytes, length);
    if (reader_pass_needed() || any_clients_wait())
        io_end_wait();
    return true;
}

// The terminal loop's sleep: the reader may show output meanwhile.
void wait_letting_reader_show(int timeout)
{
    main_waiting.store(true);
    link_lock.unlock();
    io_wait_for_input(source_objects.data(), source_count, timeout);
    link_lock.lock();
    main_waiting.store(false);
}

} // namespace


// --- Set-up, waiting and routing ---

void streams_init(const char *name, io_stream *port, io_stream *console, int raw_flag,
                  int window_flag)
{
    raw_autoopen = raw_flag;
    window_autoopen_default = window_flag;
    port_name = name;
    console_stream = console;
    register_console_source(console);
    port_stream = port;
    if (port != nullptr) {
        port_source = register_port_source(port, port_name);
        io_set_nonblocking_output(port, BOARD_OUTPUT_QUEUE);
    }
    nst_init();
    ports_shifted = false;
    create_raw_server(name);
    windows_reset();
}

void streams_reset()
{
    if (port_stream != nullptr)
        io_set_input_hook(port_stream, nullptr);
    for (int i = 0; i < source_count; i++) {
        input_source *record = source_records[i];
        if (record->kind == SOURCE_WINDOW_SERVER || record->kind == SOURCE_WINDOW_CLIENT)
            io_socket_close(record->object);
        delete record;
    }
    source_objects.assign(1, nullptr);
    source_records.assign(1, nullptr);
    source_count = 0;
    windows_reset();
    raw_window = stream_window{};
    demux_stream = NO_STREAM;
    demux_escape_pending = 0;
    output_stream_selected = NO_STREAM;
    console_stream = port_stream = nullptr;
    port_source = nullptr;
    board_told_not_reading = false;
    if (link_lock_held) {
        link_lock_held = false;
        link_lock.unlock();
    }
}

void streams_show_output_on_reader(bool (*permitted)(), bool (*pass_needed)())
{
    reader_permitted = permitted;
    reader_pass_needed = pass_needed;
    if (!link_lock_held) {
        link_lock.lock();
        link_lock_held = true;
    }
    if (port_stream != nullptr)
        io_set_input_hook(port_stream, reader_shows);
}

// The port's input has ended: the board is gone. Said once, with the system's
// reason; the port is forgotten, so that nothing more is written to it (each
// write would only fail again) and the wait no longer covers it.
static void lose_port(input_source *port)
{
    int error = io_stream_end_error(port->object);
    notice_console(console_stream, "Lost the board connection on %s: %s\n", port_name.c_str(),
                   error != 0 ? strerror(error) : "the port hung up");
    unregister_source(port);
    port_stream = nullptr;
}

static int take_input(int *which, int timeout, io_stream **object);

int streams_wait_for_input(int *which, int timeout, io_stream **object)
{
    if (timeout != 0 && link_lock_held) {
        int c = take_input(which, 0, object);
        if (c >= 0 || *which >= 0)
            return c;
        wait_letting_reader_show(timeout);
        timeout = 0;
    }
    return take_input(which, timeout, object);
}

// One wait of the source table's, and what its result means for the sources.
static int take_input(int *which, int timeout, io_stream **object)
{
    int c = io_getchar_any(source_objects.data(), which, timeout);
    if (*which < 0 || *which >= source_count) {
        *object = nullptr;
        return c;
    }
    input_source *record = source_records[*which];
    *object = record->object;
    if (c == -1 && record->kind == SOURCE_WINDOW_CLIENT) {
        drop_window_client(record);
        *object = nullptr;
    } else if (c == -1 && record->kind == SOURCE_WINDOW_SERVER) {
        accept_window_client(record, c);
    } else if (c == -1 && record->kind == SOURCE_PORT && io_stream_ended(record->object)) {
        lose_port(record);
    }
    return c;
}

int route_input_char(int which, int byte)
{
    input_source *record = nullptr;
    if (which >= 0 && which < source_count) {
        record = source_records[which];
        VEK_ASSERT(record != nullptr);
    }
    switch (record ? record->kind : SOURCE_CONSOLE) {
    case SOURCE_PORT:
        demux_board_input(record, byte);
        return 1;
    case SOURCE_WINDOW_SERVER:
        accept_window_client(record, byte);
        return 1;
    case SOURCE_WINDOW_CLIENT:
        window_keystrokes_to_board(record, byte);
        streams_flush_port();
        return 1;
    case SOURCE_CONSOLE:
        break;
    }
    stream_flush(demux_stream);
    raw_flush();
    return 0;
}

// --- Host to board ---

void board_stream_write(int stream, const void *bytes, int length)
{
    if (port_stream == nullptr)
        return;
    if (stream != output_stream_selected) {
        io_putchar(BOARD_STREAM_ESCAPE, port_stream);
        io_putchar(stream, port_stream);
        output_stream_selected = stream;
    }
    io_write_buffered(port_stream, bytes, length);
    streams_flush_port();
}

void board_stream_puts(int stream, const char *text)
{
    board_stream_write(stream, text, (int)strlen(text));
}

void send_streambreak(int code)
{
    if (sb_inhibit || port_stream == nullptr)
        return;
    io_putchar(BOARD_STREAM_ESCAPE, port_stream);
    io_putchar(code, port_stream);
}

void streams_forget_output_selection()
{
    output_stream_selected = NO_STREAM;
}

void streams_flush_current()
{
    stream_flush(demux_stream);
    raw_flush();
    streams_flush_port();
}

void streams_flush_port()
{
    if (port_stream == nullptr)
        return;
    io_flush(port_stream);
    note_board_not_reading();
}

int streams_retry_output()
{
    int timeout = io_retry_output();
    note_board_not_reading();
    for (stream_window *window : all_windows()) {
        bool any_stuck = false;
        for (window_viewer &viewer : window->viewers) {
            if (viewer_gone(viewer) || viewer.target->kind != IO_SOCKET ||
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

// --- The source table ---

input_source *register_source(io_stream *object, source_kind kind, int stream, const std::string &name)
{
    for (int i = 0; i < source_count; i++) {
        check_position(i);
        if (source_objects[i] == object) {
            VEK_ASSERT(source_records[i]->kind == kind && source_records[i]->stream == stream);
            return source_records[i];
        }
    }
    if (source_count >= IO_MAX_WAIT) {
        notice_error("Cannot wait on more than %d sources: %s refused\n", IO_MAX_WAIT,
                     name.c_str());
        return nullptr;
    }
    input_source *record = new input_source{source_count, kind, stream, object, name};
    source_objects[source_count] = object;
    source_records[source_count] = record;
    source_count++;
    source_objects.push_back(nullptr);
    source_records.push_back(nullptr);
    return record;
}

static input_source *register_console_source(io_stream *console)
{
    return register_source(console, SOURCE_CONSOLE, NO_STREAM, "console");
}

static input_source *register_port_source(io_stream *port, const std::string &name)
{
    return register_source(port, SOURCE_PORT, NO_STREAM, name);
}

static input_source *register_server_source(io_stream *server, const std::string &label, int stream)
{
    return register_source(server, SOURCE_WINDOW_SERVER, stream, label);
}

void unregister_source(input_source *record)
{
    VEK_ASSERT(record != nullptr && record->index >= 0 && record->index < source_count &&
               source_records[record->index] == record);
    int last = source_count - 1;
    if (record->index != last) {
        source_objects[record->index] = source_objects[last];
        source_records[record->index] = source_records[last];
        source_records[record->index]->index = record->index;
    }
    source_objects.pop_back();
    source_records.pop_back();
    source_objects[last] = nullptr;
    source_records[last] = nullptr;
    source_count = last;
    if (record == port_source)
        port_source = nullptr;
    delete record;
}

int source_table_count()
{
    return source_count;
}

input_source *source_at(int index)
{
    return index >= 0 && index < source_count ? source_records[index] : nullptr;
}

// --- Board to host ---

static void demux_board_input(input_source *port, int first)
{
    VEK_ASSERT(port != nullptr && port->kind == SOURCE_PORT);
    unsigned char chunk[STREAM_CHUNK];
    demux_board_chunk(chunk, take_chunk(port->object, first, chunk));
}

void demux_board_chunk(const unsigned char *bytes, int length)
{
    VEK_ASSERT(length >= 0 && length <= STREAM_CHUNK);
    raw_output(bytes, length);
    unsigned char run[STREAM_CHUNK];
    int run_length = 0;
    bool line_end = false;
    for (int i = 0; i < length; i++) {
        unsigned char byte = bytes[i];
        if (demux_escape_pending) {
            demux_escape_pending = 0;
            if (byte < BOARD_STREAMS) {
                if (run_length > 0)
                    stream_output(demux_stream, run, run_length);
                if (demux_stream == 1 || byte == 1) {
                    flush_streams_left();
                    stream_flush(demux_stream);
                } else {
                    leave_stream(demux_stream);
                }
                line_end = false;
                demux_stream = byte;
                run_length = 0;
            } else if (byte == BOARD_STREAM_ESCAPE) {
                run[run_length++] = byte;
            }
        } else if (byte == BOARD_STREAM_ESCAPE) {
            demux_escape_pending = 1;
        } else {
            run[run_length++] = byte;
            if (byte == '\n')
                line_end = true;
        }
    }
    if (run_length > 0)
        stream_output(demux_stream, run, run_length);
    flush_streams_left();
    if (run_length > 0 && (line_end || demux_stream == 1)) {
        streams_flush_port();
        stream_flush(demux_stream);
        raw_flush();
    }
}

static void window_keystrokes_to_board(input_source *client, int first)
{
    VEK_ASSERT(client != nullptr && client->kind == SOURCE_WINDOW_CLIENT);
    unsigned char chunk[STREAM_CHUNK];
    int length = take_chunk(client->object, first, chunk);
    if (client->stream == RAW_STREAM)
        raw_keystrokes_to_port(chunk, length);
    else if (is_board_stream(client->stream))
        board_stream_write(client->stream, chunk, length);
}

static void accept_window_client(input_source *server, int byte)
{
    io_stream *client = io_socket_accept(server->object, 0);
    if (client == nullptr)
        return;
    const stream_window *window = server->stream == RAW_STREAM ? created(&raw_window)
                                                                 : stream_window_of(server->stream);
    if (io_socket_refuse_stranger(client, window != nullptr ? window->title.c_str()
                                                            : server->name.c_str()))
        return;
    if (server->stream == RAW_STREAM)
        add_raw_viewer(client);
    else
        add_stream_viewer(server->stream, client);
}

static void windows_reset()
{
    for (stream_window &window : window_table)
        window = stream_window{};
}

// --- Windows ---

static int create_stream_server(int stream, const char *name, stream_filter filter, int context)
{
    VEK_ASSERT(is_board_stream(stream));
    stream_window *window = &window_table[stream];
    if (!start_window_server(window, std::string(name) + ":" + std::to_string(stream), stream))
        return 0;
    window->title = std::string(name) + " (stream " + std::to_string(stream) + ")";
    window->filter = filter;
    window->context = context;
    window->auto_open = window_autoopen_default;
    window->open_failed = 0;
    return 1;
}

static int create_raw_server(const char *name)
{
    if (raw_window.state == WINDOW_CREATED)
        return 1;
    if (!start_window_server(&raw_window, std::string(name) + ":raw", RAW_STREAM))
        return 0;
    raw_window.title = std::string("Port ") + name + ", Raw data";
    raw_window.filter = nullptr;
    raw_window.context = 0;
    return 1;
}

stream_window *stream_window_of(int stream)
{
    if (!is_board_stream(stream))
        return nullptr;
    stream_window *window = &window_table[stream];
    if (window->state == WINDOW_NONE)
        create_stream_server(stream, port_name.c_str(), nullptr, 0);
    return created(window);
}

stream_window *raw_window_of()
{
    return created(&raw_window);
}

void set_stream_filter(int stream, stream_filter filter, int context)
{
    if (stream_window *window = stream_window_of(stream)) {
        window->filter = filter;
        window->context = context;
    }
}

void set_stream_autoopen(int stream, int flag)
{
    if (stream_window *window = stream_window_of(stream))
        window->auto_open = flag;
}

io_stream *open_stream_window(int stream)
{
    if (!is_board_stream(stream))
        return nullptr;
    if (window_table[stream].state == WINDOW_REFUSED)
        window_table[stream].state = WINDOW_NONE;
    stream_window *window = stream_window_of(stream);
    return window ? open_window(window) : nullptr;
}

io_stream *open_raw_window()
{
    if (raw_window.state == WINDOW_REFUSED)
        create_raw_server(port_name.c_str());
    return raw_window.state == WINDOW_CREATED ? open_window(&raw_window) : nullptr;
}

void stream_output(int stream, const void *bytes, int length)
{
    if (stream_window *window = stream_window_of(stream))
        window_write(window, bytes, length, window->auto_open);
}

static void raw_output(const void *bytes, int length)
{
    if (raw_window.state == WINDOW_CREATED)
        window_write(&raw_window, bytes, length, raw_autoopen);
}

void stream_flush(int stream)
{
    if (is_board_stream(stream) && window_table[stream].state == WINDOW_CREATED)
        window_flush(&window_table[stream]);
}

static void raw_flush()
{
    if (raw_window.state == WINDOW_CREATED)
        window_flush(&raw_window);
}

static void add_stream_viewer(int stream, io_stream *client)
{
    if (stream_window *window = stream_window_of(stream))
        if (!window_add_viewer(window, client, 1))
            io_socket_close(client);
}

void add_stream_viewer_output_only(int stream, io_stream *target)
{
    if (stream_window *window = stream_window_of(stream))
        window_add_viewer(window, target, 0);
}

static void add_raw_viewer(io_stream *client)
{
    if (raw_window.state != WINDOW_CREATED || !window_add_viewer(&raw_window, client, 1))
        io_socket_close(client);
}

void remove_stream_viewer(int stream, io_stream *client)
{
    if (is_board_stream(stream) && window_table[stream].state == WINDOW_CREATED)
        window_remove_viewer(&window_table[stream], client);
}

void remove_raw_viewer(io_stream *client)
{
    if (raw_window.state == WINDOW_CREATED)
        window_remove_viewer(&raw_window, client);
}

void raw_keystrokes_to_port(const void *bytes, int length)
{
    if (port_stream == nullptr)
        return;
    io_write_buffered(port_stream, bytes, length);
    streams_forget_output_selection();
}

int window_add_viewer(stream_window *window, io_stream *target, int with_input)
{
    VEK_ASSERT(window->state == WINDOW_CREATED);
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

static void window_remove_viewer(stream_window *window, io_stream *target)
{
    VEK_ASSERT(window->state == WINDOW_CREATED);
    for (auto viewer = window->viewers.begin(); viewer != window->viewers.end(); ++viewer) {
        if (viewer->target == target) {
            window->viewers.erase(viewer);
            return;
        }
    }
}

static void window_flush(stream_window *window)
{
    VEK_ASSERT(window->state == WINDOW_CREATED);
    bool any_stuck = false;
    for (window_viewer &viewer : window->viewers) {
        if (viewer_gone(viewer))
            continue;
        io_flush(viewer.target);
        any_stuck |= client_stuck(window, &viewer);
    }
    if (any_stuck)
        cut_off_marked(window);
}

int window_viewer_count(const stream_window *window)
{
    VEK_ASSERT(window->state == WINDOW_CREATED);
    return (int)window->viewers.size();
}

static void window_write(stream_window *window, const void *data, int length, int auto_open)
{
    VEK_ASSERT(window->state == WINDOW_CREATED);
    if (window->viewers.empty() && auto_open && !window->open_failed) {
        flush_streams_left(); // the wait for the client must not hold them back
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

static void spawn_window_client(stream_window *window)
{
    VEK_ASSERT(window->state == WINDOW_CREATED && window->server != nullptr);
    std::string port = std::to_string(window->tcp_port);
    int status = runner_run({"start", "telwin", port + "@localhost"});
    if (status == START_NO_WINDOW && !window->told_no_window && console_stream != nullptr) {
        // A plain terminal session: the client runs where nobody sees it.
        window->told_no_window = 1;
        notice_console(console_stream,
                       "%s has no window of its own here; \"telwin %s@localhost\" in another "
                       "terminal shows it\n",
                       window->title.c_str(), port.c_str());
    }
}

io_stream *window_accept_client(stream_window *window, int timeout)
{
    bool connected;
    return accept_client(window, timeout, &connected);
}
