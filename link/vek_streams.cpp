// The framing of the board streams, the source table, waiting and routing.
#include "vek_streams.h"

#include <bit>
#include <cstring>
#include <string>

#include "notice.h"
#include "nst.h"
#include "vek_streams_parts.h"

int sb_inhibit = 0;

// Never destroyed: the sources live until the program ends, and the port's
// reader may still look at the windows as it does.
streams_shared &streams = *new streams_shared;

namespace {

// The stream last selected towards the board.
int output_stream_selected = NO_STREAM;

// The records of the source table, position for position with streams.source_objects.
std::vector<input_source *> &source_records = *new std::vector<input_source *>{nullptr};

input_source *port_source = nullptr;

void check_position(int i)
{
    STREAMS_ASSERT(source_records[i] != nullptr && source_records[i]->index == i &&
               source_records[i]->object == streams.source_objects[i]);
}

// The board stops reading: what is sent to it waits, up to BOARD_OUTPUT_QUEUE;
// beyond that it is dropped, which the console hears once per stop. Reader
// thread too (its notice with it: notice.h).
bool board_told_not_reading = false;

void note_board_not_reading()
{
    STREAMS_UNDER_LOCK();
    if (streams.port == nullptr || !io_output_refused(streams.port)) {
        board_told_not_reading = false;
        return;
    }
    if (board_told_not_reading)
        return;
    board_told_not_reading = true;
    notice_error("The board is not reading: %d bytes wait for it, and what is sent beyond that "
                 "is dropped until it reads again\n",
                 io_pending_output(streams.port));
}

// Streams that a chunk of board output selected away from, whose viewers still
// hold what the chunk gave them: they are flushed together once the chunk is
// done, so that each viewer gets one write per read of the port however often
// the board switches streams inside it. Everything a viewer gets still comes in
// the board's order, since it all passes through the viewer's one queue. Before
// anything that may write past those queues or wait (the packet layer's stream,
// a window opening its client) they are flushed at once. Reader thread too.
uint32_t streams_left = 0; // bit n: board stream n

void leave_stream(int stream)
{
    STREAMS_UNDER_LOCK();
    if (board_stream_in_range(stream))
        streams_left |= 1u << stream;
}

// The byte a wait returned and what came with it, at most a chunk: its length.
int take_chunk(io_stream *object, int first, unsigned char chunk[STREAM_CHUNK])
{
    chunk[0] = (unsigned char)first;
    return 1 + io_read_available(object, chunk + 1, STREAM_CHUNK - 1);
}

// The port's input has ended: the board is gone. Said once, with the system's
// reason; the port is forgotten, so that nothing more is written to it (each
// write would only fail again) and the wait no longer covers it.
void lose_port(input_source *port)
{
    int error = io_stream_end_error(port->object);
    notice_console(streams.console, "Lost the board connection on %s: %s\n",
                   streams.port_name.c_str(), error != 0 ? strerror(error) : "the port hung up");
    unregister_source(port);
    streams.port = nullptr;
}

// One wait of the source table's, and what its result means for the sources.
int take_input(int *which, int timeout, io_stream **object)
{
    int c = io_getchar_any(streams.source_objects.data(), which, timeout);
    if (*which < 0 || *which >= streams.source_count) {
        *object = nullptr;
        return c;
    }
    input_source *record = source_records[*which];
    *object = record->object;
    if (c == -1 && record->kind == SOURCE_WINDOW_CLIENT) {
        window_drop_client(record);
        *object = nullptr;
    } else if (c == -1 && record->kind == SOURCE_WINDOW_SERVER) {
        accept_window_client(record, c);
    } else if (c == -1 && record->kind == SOURCE_PORT && io_stream_ended(record->object)) {
        lose_port(record);
    }
    return c;
}

input_source *register_console_source(io_stream *console)
{
    return register_source(console, SOURCE_CONSOLE, NO_STREAM, "console");
}

input_source *register_port_source(io_stream *port, const std::string &name)
{
    return register_source(port, SOURCE_PORT, NO_STREAM, name);
}

// A byte from the port and what else is queued there (up to STREAM_CHUNK in all).
void demux_board_input(input_source *port, int first)
{
    STREAMS_ASSERT(port != nullptr && port->kind == SOURCE_PORT);
    unsigned char chunk[STREAM_CHUNK];
    demux_board_chunk(chunk, take_chunk(port->object, first, chunk));
}

void window_keystrokes_to_board(input_source *client, int first)
{
    STREAMS_ASSERT(client != nullptr && client->kind == SOURCE_WINDOW_CLIENT);
    unsigned char chunk[STREAM_CHUNK];
    int length = take_chunk(client->object, first, chunk);
    if (client->stream == RAW_STREAM)
        raw_keystrokes_to_port(chunk, length);
    else if (board_stream_in_range(client->stream))
        board_stream_write(client->stream, chunk, length);
}

} // namespace

void streams_flush_left()
{
    STREAMS_UNDER_LOCK();
    while (streams_left != 0) {
        int stream = std::countr_zero(streams_left);
        streams_left &= streams_left - 1;
        stream_flush(stream);
    }
}

// --- Set-up, waiting and routing ---

void streams_init(const char *name, io_stream *port, io_stream *console, int raw_flag,
                  int window_flag)
{
    streams.raw_autoopen = raw_flag;
    streams.window_autoopen_default = window_flag;
    streams.port_name = name;
    streams.console = console;
    register_console_source(console);
    streams.port = port;
    if (port != nullptr) {
        port_source = register_port_source(port, streams.port_name);
        io_set_nonblocking_output(port, BOARD_OUTPUT_QUEUE);
    }
    nst_init();
    streams.window_ports_shifted = false;
    create_raw_server(name);
    windows_reset();
}

void streams_reset()
{
    reader_stop();
    for (int i = 0; i < streams.source_count; i++) {
        input_source *record = source_records[i];
        if (record->kind == SOURCE_WINDOW_SERVER || record->kind == SOURCE_WINDOW_CLIENT)
            io_socket_close(record->object);
        delete record;
    }
    streams.source_objects.assign(1, nullptr);
    source_records.assign(1, nullptr);
    streams.source_count = 0;
    windows_reset();
    streams.raw_window = stream_window{};
    streams.demux_stream = NO_STREAM;
    streams.demux_escape_pending = 0;
    output_stream_selected = NO_STREAM;
    streams.console = streams.port = nullptr;
    port_source = nullptr;
    board_told_not_reading = false;
}

int streams_wait_for_input(int *which, int timeout, io_stream **object)
{
    if (timeout != 0 && reader_showing()) {
        int c = take_input(which, 0, object);
        if (c >= 0 || *which >= 0)
            return c;
        reader_sleep(timeout);
        timeout = 0;
    }
    return take_input(which, timeout, object);
}

int route_input_char(int which, int byte)
{
    input_source *record = nullptr;
    if (which >= 0 && which < streams.source_count) {
        record = source_records[which];
        STREAMS_ASSERT(record != nullptr);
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
    stream_flush(streams.demux_stream);
    raw_flush();
    return 0;
}

// --- Host to board ---

void board_stream_write(int stream, const void *bytes, int length)
{
    if (streams.port == nullptr)
        return;
    if (stream != output_stream_selected) {
        io_putchar(BOARD_STREAM_ESCAPE, streams.port);
        io_putchar(stream, streams.port);
        output_stream_selected = stream;
    }
    io_write_buffered(streams.port, bytes, length);
    streams_flush_port();
}

void board_stream_puts(int stream, const char *text)
{
    board_stream_write(stream, text, (int)strlen(text));
}

void send_streambreak(int code)
{
    if (sb_inhibit || streams.port == nullptr)
        return;
    io_putchar(BOARD_STREAM_ESCAPE, streams.port);
    io_putchar(code, streams.port);
}

void streams_forget_output_selection()
{
    output_stream_selected = NO_STREAM;
}

void streams_flush_current()
{
    stream_flush(streams.demux_stream);
    raw_flush();
    streams_flush_port();
}

void streams_flush_port()
{
    STREAMS_UNDER_LOCK();
    if (streams.port == nullptr)
        return;
    io_flush(streams.port);
    note_board_not_reading();
}

int streams_retry_output()
{
    int timeout = io_retry_output();
    note_board_not_reading();
    return windows_retry_clients(timeout);
}

// --- The source table ---

input_source *register_source(io_stream *object, source_kind kind, int stream, const std::string &name)
{
    for (int i = 0; i < streams.source_count; i++) {
        check_position(i);
        if (streams.source_objects[i] == object) {
            STREAMS_ASSERT(source_records[i]->kind == kind && source_records[i]->stream == stream);
            return source_records[i];
        }
    }
    if (streams.source_count >= IO_MAX_WAIT) {
        notice_error("Cannot wait on more than %d sources: %s refused\n", IO_MAX_WAIT,
                     name.c_str());
        return nullptr;
    }
    input_source *record = new input_source{streams.source_count, kind, stream, object, name};
    streams.source_objects[streams.source_count] = object;
    source_records[streams.source_count] = record;
    streams.source_count++;
    streams.source_objects.push_back(nullptr);
    source_records.push_back(nullptr);
    return record;
}

input_source *register_server_source(io_stream *server, const std::string &label, int stream)
{
    return register_source(server, SOURCE_WINDOW_SERVER, stream, label);
}

void unregister_source(input_source *record)
{
    STREAMS_ASSERT(record != nullptr && record->index >= 0 &&
                   record->index < streams.source_count && source_records[record->index] == record);
    int last = streams.source_count - 1;
    if (record->index != last) {
        streams.source_objects[record->index] = streams.source_objects[last];
        source_records[record->index] = source_records[last];
        source_records[record->index]->index = record->index;
    }
    streams.source_objects.pop_back();
    source_records.pop_back();
    streams.source_objects[last] = nullptr;
    source_records[last] = nullptr;
    streams.source_count = last;
    if (record == port_source)
        port_source = nullptr;
    delete record;
}

int source_table_count()
{
    return streams.source_count;
}

input_source *source_at(int index)
{
    return index >= 0 && index < streams.source_count ? source_records[index] : nullptr;
}

input_source *streams_source_of(io_stream *object)
{
    for (int i = 0; i < streams.source_count; i++)
        if (streams.source_objects[i] == object)
            return source_records[i];
    return nullptr;
}

// --- Board to host ---

void demux_board_chunk(const unsigned char *bytes, int length)
{
    STREAMS_UNDER_LOCK();
    STREAMS_ASSERT(length >= 0 && length <= STREAM_CHUNK);
    raw_output(bytes, length);
    unsigned char run[STREAM_CHUNK];
    int run_length = 0;
    bool line_end = false;
    for (int i = 0; i < length; i++) {
        unsigned char byte = bytes[i];
        if (streams.demux_escape_pending) {
            streams.demux_escape_pending = 0;
            if (byte < BOARD_STREAMS) {
                if (run_length > 0)
                    stream_output(streams.demux_stream, run, run_length);
                if (streams.demux_stream == 1 || byte == 1) {
                    streams_flush_left();
                    stream_flush(streams.demux_stream);
                } else {
                    leave_stream(streams.demux_stream);
                }
                line_end = false;
                streams.demux_stream = byte;
                run_length = 0;
            } else if (byte == BOARD_STREAM_ESCAPE) {
                run[run_length++] = byte;
            }
        } else if (byte == BOARD_STREAM_ESCAPE) {
            streams.demux_escape_pending = 1;
        } else {
            run[run_length++] = byte;
            if (byte == '\n')
                line_end = true;
        }
    }
    if (run_length > 0)
        stream_output(streams.demux_stream, run, run_length);
    streams_flush_left();
    if (run_length > 0 && (line_end || streams.demux_stream == 1)) {
        streams_flush_port();
        stream_flush(streams.demux_stream);
        raw_flush();
    }
}
