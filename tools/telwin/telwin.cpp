#include "telwin.h"

#include <cstdio>
#include <string>

#include "iob_wn.h"
#include "registry.h"
#include "version.h"

static const char usage_line[] =
    "Usage: telwin [port@host]  (port: a number or a name pattern with *; host: localhost; "
    "Ctrl-] ends)\n";

static io_stream *connection = nullptr;
static io_stream *console = nullptr;

// A port to connect to. The stream layer itself refuses ports beyond 65535 but
// takes 0, a listener's "any port"; here 0 means the word was no port number, so
// nothing is tried (nor the host looked up) before the registry is asked. Digits
// that name no port then get the message of a connection that failed (a port the
// registry names is refused before).
static bool port_in_range(int port)
{
    return port >= 1 && port <= 65535;
}

// The port named by digits, connected straight away; null when that fails.
static io_stream *connect_directly(const std::string &host, int port)
{
    if (!port_in_range(port))
        return nullptr;
    io_stream *stream = registry_socket_create(host, port);
    if (stream != nullptr && io_socket_connect(stream) != 0) {
        io_socket_close(stream);
        stream = nullptr;
    }
    return stream;
}

// The port the registry names (or the digits again), or null after the message.
static io_stream *connect_through_registry(const registry_spec &spec)
{
    int port;
    if (registry_choose_port(spec.port, spec.host, &port) != 0)
        return nullptr; // it has said why: nothing found or chosen
    const char *host = spec.host.c_str();
    if (!port_in_range(port)) {
        printf("Cannot connect to server port %d on host %s\n", port, host);
        return nullptr;
    }
    io_stream *stream = registry_socket_create(spec.host, port);
    if (stream == nullptr) {
        printf("Cannot open socket port %d on host %s\n", port, host);
        return nullptr;
    }
    if (io_socket_connect(stream) != 0) {
        io_socket_close(stream);
        printf("Cannot connect to server port %d on host %s\n", port, host);
        return nullptr;
    }
    return stream;
}

// Output that arrived with the byte just read goes to the console queue too.
static void show_output(int byte)
{
    unsigned char block[256];
    io_putchar(byte, console);
    int more = io_read_available(connection, block, sizeof block);
    io_write_buffered(console, block, more);
}

static int relay()
{
    io_stream *streams[] = {console, connection, nullptr};
    int timeout = TELWIN_FLUSH_MS;
    for (;;) {
        int which;
        int byte = io_getchar_any(streams, &which, timeout);
        if (which < 0) { // quiet for a while: show what came, then wait for more
            io_flush(console);
            timeout = -1;
            continue;
        }
        timeout = TELWIN_FLUSH_MS;
        io_stream *from = streams[which];
        if (byte < 0 && from == connection)
            break;
        if (byte < 0) { // no more keys: go on showing the output
            streams[0] = connection;
            streams[1] = nullptr;
        } else if (from == console && byte == TELWIN_QUIT_KEY) {
            io_flush(console);
            io_puts(console, "User typed c-], exiting\n");
            break;
        } else if (from == console) {
            io_putchar(byte, connection);
            io_flush(connection);
        } else {
            show_output(byte);
        }
    }
    io_flush(console);
    return 0;
}

int telwin_run(const char *word)
{
    if (word[0] == '-') { // -h, --help and the like: no port or name begins so
        fputs(usage_line, stderr);
        return 1;
    }
    printf("telwin  version %s\r\n", VEK_VERSION);
    registry_spec spec = registry_parse_spec(word);
    connection = connect_directly(spec.host, registry_port_number(spec.port));
    if (connection == nullptr)
        connection = connect_through_registry(spec);
    if (connection == nullptr)
        return 1;
    console = io_console_stream();
    io_set_raw_mode(console);
    return relay();
}
