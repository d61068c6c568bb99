#include "iob_wn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "iob_baud2.h"
#include "iob_keys.h"

int io_debug = 0;

namespace {

constexpr int READ_BLOCK = 256;
constexpr int SERIAL_INPUT = 1020, SERIAL_OUTPUT = 1021;
constexpr int CONSOLE_INPUT = 1022, CONSOLE_OUTPUT = 1023;
constexpr int FLUSH_BUFFER = 1024;
constexpr int PRINTF_BUFFER = 2000;
// How long a reader rests after a device error before it tries again.
constexpr int ERROR_BACKOFF_MS = 100;

using steady = std::chrono::steady_clock;

// All data events share one mutex and condition variable: a waiter on several
// streams sleeps on the condition and looks at their flags. Never destroyed, so
// stream threads may still signal while the program exits.
std::mutex &event_mutex = *new std::mutex;
std::condition_variable &event_changed = *new std::condition_variable;

io_stream *console_singleton = nullptr;

bool tracing()
{
    return __atomic_load_n(&io_debug, __ATOMIC_RELAXED) != 0;
}

void trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *format, ...)
{
    if (!tracing())
        return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

// --- Events ---

// Sets the stream's data event; called with the stream's lock held. True when a
// waiter must be woken with wake_waiters, which is best done after the stream's
// lock is released so that the woken main thread does not find it taken.
bool raise_data_event(io_stream *stream)
{
    if (stream->data_event.load())
        return false;
    std::lock_guard<std::mutex> guard(event_mutex);
    stream->data_event.store(true);
    return true;
}

void wake_waiters(bool raised)
{
    if (raised)
        event_changed.notify_all();
}

int first_set(io_stream **streams, int count)
{
    for (int i = 0; i < count; i++)
        if (streams[i]->data_event.load())
            return i;
    return -1;
}

// The lowest index whose data event is set, waiting up to timeout; -1 on time-out.
int wait_for_events(io_stream **streams, int count, int timeout)
{
    std::unique_lock<std::mutex> hold(event_mutex);
    int found = first_set(streams, count);
    if (found >= 0 || timeout == 0)
        return found;
    auto ready = [&] { return (found = first_set(streams, count)) >= 0; };
    if (timeout < 0)
        event_changed.wait(hold, ready);
    else
        event_changed.wait_until(hold, steady::now() + std::chrono::milliseconds(timeout), ready);
    return found;
}

// After the main thread took bytes: a thread waiting for room may go on.
void room_made(io_stream *stream)
{
    if (stream->reader_waiting)
        stream->wake.notify_all();
}

// The device's input has ended and every byte of it has been taken.
bool drained_at_end(io_stream *stream)
{
    std::lock_guard<std::mutex> guard(stream->lock);
    return stream->eof && bytequeue_count(&stream->input) == 0;
}

// --- Records ---

io_stream *stream_alloc(const std::string &name, int kind, int input_size, int output_size)
{
    io_stream *stream = new io_stream;
    stream->name = name.substr(0, IO_NAME_MAX);
    stream->kind = kind;
    if (bytequeue_init(&stream->input, input_size) != 0 ||
        bytequeue_init(&stream->output, output_size) != 0) {
        fprintf(stderr, "Out of memory (tried to allocate size %ld)\n", (long)output_size);
        exit(1);
    }
    return stream;
}

void close_descriptor(int fd)
{
    if (fd >= 0)
        close(fd);
}

// Frees a socket stream: on its own thread, or at once when it never had one.
void stream_free(io_stream *stream)
{
    stream->socket_state = SOCKET_CLOSED;
    for (int fd : stream->accepted)
        close_descriptor(fd); // connections nobody took
    close_descriptor(stream->os_handle);
    bytequeue_free(&stream->input);
    bytequeue_free(&stream->output);
    delete stream;
}

template <typename Body>
void start_thread(io_stream *stream, Body body)
{
    stream->has_thread = true;
    std::thread(body, stream).detach();
}

// The queueing step of every reader: appends n bytes, waiting for room when the
// queue is full. False when the stream was closed meanwhile.
bool queue_input(io_stream *stream, const unsigned char *data, int n)
{
    int done = 0;
    while (done < n) {
        bool raised;
        {
            std::unique_lock<std::mutex> hold(stream->lock);
            while (bytequeue_room(&stream->input) == 0 && !stream->stop) {
                stream->reader_waiting = true;
                stream->wake.wait(hold);
                stream->reader_waiting = false;
            }
            if (stream->stop)
                return false;
            int m = std::min(n - done, (int)bytequeue_room(&stream->input));
            bytequeue_add(&stream->input, data + done, m);
            done += m;
            raised = raise_data_event(stream);
        }
        wake_waiters(raised);
    }
    return true;
}

void mark_ended(io_stream *stream)
{
    bool raised;
    {
        std::lock_guard<std::mutex> guard(stream->lock);
        stream->eof = 1;
        raised = raise_data_event(stream);
    }
    wake_waiters(raised);
}

void wait_for_stop(io_stream *stream)
{
    std::unique_lock<std::mutex> hold(stream->lock);
    stream->wake.wait(hold, [stream] { return stream->stop; });
}

// --- Threads ---

void serial_reader(io_stream *stream)
{
    unsigned char block[READ_BLOCK];
    for (;;) {
        ssize_t n = read(stream->os_handle, block, sizeof block);
        if (n > 0) {
            trace("Done with read (%d) in serial ReadFile\n", (int)n);
            queue_input(stream, block, (int)n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            trace("Got error %d in serial ReadFile\n", n < 0 ? errno : 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(ERROR_BACKOFF_MS));
        }
    }
}

void socket_reader(io_stream *stream)
{
    unsigned char block[READ_BLOCK];
    for (;;) {
        ssize_t n = recv(stream->os_handle, block, sizeof block, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            mark_ended(stream);
            break;
        }
        if (!queue_input(stream, block, (int)n))
            break;
    }
    wait_for_stop(stream);
    stream_free(stream);
}

void socket_acceptor(io_stream *stream)
{
    for (;;) {
        int fd = accept4(stream->os_handle, nullptr, nullptr, SOCK_CLOEXEC);
        int error = errno;
        std::unique_lock<std::mutex> hold(stream->lock);
        if (stream->stop) {
            close_descriptor(fd); // caught while the server closes
            break;
        }
        if (fd >= 0) {
            stream->accepted.push_back(fd);
            bool raised = raise_data_event(stream);
            hold.unlock();
            wake_waiters(raised);
        } else if (error != EINTR) {
            // Out of descriptors, for example: rest instead of spinning.
            stream->wake.wait_for(hold, std::chrono::milliseconds(ERROR_BACKOFF_MS),
                                  [stream] { return stream->stop; });
        }
    }
    stream_free(stream);
}

// Turns terminal bytes into key bytes; a key event that gives nothing is left out.
int translate_keys(io_key_event *events, int n, unsigned char *keys)
{
    int out = 0;
    for (int i = 0; i < n; i++) {
        int byte = io_key_byte(events[i]);
        if (byte >= 0)
            keys[out++] = (unsigned char)byte;
    }
    return out;
}

// True when standard input has something to read within timeout ms.
bool console_input_within(int timeout)
{
    pollfd wait{0, POLLIN, 0};
    int ready;
    while ((ready = poll(&wait, 1, timeout)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

void console_reader(io_stream *stream)
{
    io_key_decoder decoder;
    unsigned char block[READ_BLOCK];
    io_key_event events[2 * READ_BLOCK];
    unsigned char keys[2 * READ_BLOCK];
    for (;;) {
        ssize_t n = read(0, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            console_input_within(-1);
            continue;
        }
        if (n <= 0)
            break;
        int count = 0;
        for (ssize_t i = 0; i < n; i++)
            count += io_key_feed(&decoder, block[i], events + count);
        // A sequence cut at the end of the block: wait briefly for its rest.
        if (io_key_pending(&decoder) && !console_input_within(IO_KEY_ESC_WAIT_MS))
            count += io_key_timeout(&decoder, events + count);
        queue_input(stream, keys, translate_keys(events, count, keys));
    }
    // End of input (or the terminal is gone): what was pending is a key, then stop.
    int count = io_key_timeout(&decoder, events);
    queue_input(stream, keys, translate_keys(events, count, keys));
    mark_ended(stream);
}

// --- Console settings ---

termios console_original;
volatile sig_atomic_t console_saved = 0;
const int restore_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

void restore_and_die(int signal_number)
{
    io_console_restore();
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// At exit and on the signals that end the program, the terminal gets its settings
// back. A signal the program was started ignoring stays ignored.
void install_restore()
{
    atexit(io_console_restore);
    for (int signal_number : restore_signals) {
        struct sigaction old;
        sigaction(signal_number, nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = restore_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

int console_set_raw()
{
    termios settings;
    if (tcgetattr(0, &settings) != 0)
        return errno;
    if (!console_saved) {
        console_original = settings;
        console_saved = 1;
        install_restore();
    }
    settings.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    settings.c_iflag &= ~(IXON | ICRNL);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(0, TCSANOW, &settings) == 0 ? 1 : errno;
}

// --- Serial line ---

void serial_line_setup(termios *settings)
{
    settings->c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                           IXON | IXOFF | INPCK);
    settings->c_oflag &= ~OPOST;
    settings->c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings->c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings->c_cflag |= CS8 | CLOCAL | CREAD;
    settings->c_cc[VMIN] = 1;
    settings->c_cc[VTIME] = 0;
}

// The termios constant of a rate, or B0 for the rates that need termios2.
speed_t standard_speed(int rate)
{
    switch (rate) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    }
    return B0;
}

// Both directions at one termios speed. The input speed bits are cleared, so the
// input follows the output: a rate set through termios2 before (by us or by an
// earlier program) leaves them naming its own speed, and cfsetispeed keeps them.
void set_both_speeds(termios *settings, speed_t speed)
{
    cfsetispeed(settings, speed);
    cfsetospeed(settings, speed);
    settings->c_cflag &= ~CIBAUD;
}

bool set_speed(int fd, int rate)
{
    speed_t speed = standard_speed(rate);
    if (speed == B0)
        return baud2_set_speed(fd, rate) == 0;
    termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return false;
    set_both_speeds(&settings, speed);
    return tcsetattr(fd, TCSADRAIN, &settings) == 0;
}

// Opens and sets up the device; the descriptor, or -1.
int serial_open_device(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios settings;
    if (tcgetattr(fd, &settings) != 0) {
        close(fd);
        return -1;
    }
    serial_line_setup(&settings);
    set_both_speeds(&settings, B9600);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        close(fd);
        return -1;
    }
    tcflush(fd, TCIOFLUSH);
    // Opened without waiting for a carrier; from now on reads wait for a byte and
    // writes until the driver has taken the bytes.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines); // a pseudo-terminal has no modem lines
    return fd;
}

// --- Device writes: one step writes what it can of the rest ---

ssize_t serial_write_step(io_stream *stream, const unsigned char *data, size_t n)
{
    ssize_t done;
    while ((done = write(stream->write_handle, data, n)) < 0 && errno == EINTR) {
    }
    return done;
}

ssize_t socket_write_step(io_stream *stream, const unsigned char *data, size_t n)
{
    ssize_t done;
    while ((done = send(stream->os_handle, data, n, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return done;
}

ssize_t console_write_step(io_stream *stream, const unsigned char *data, size_t n)
{
    int fd = stream->output_fd == 0 ? 1 : stream->output_fd;
    for (;;) {
        ssize_t done = write(fd, data, n);
        if (done >= 0 || errno == EINTR)
            return done >= 0 ? done : 0;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        // A terminal that another program left non-blocking: wait for room.
        pollfd room{fd, POLLOUT, 0};
        poll(&room, 1, -1);
    }
}

// --- Sockets ---

void start_socket_library()
{
    static bool started = false;
    if (!started) {
        signal(SIGPIPE, SIG_IGN); // a peer that went away is an error result
        started = true;
    }
}

bool resolve_host(const char *host, int port, sockaddr_in *address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr)
        return false;
    *address = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    address->sin_port = htons((uint16_t)port);
    freeaddrinfo(found);
    return true;
}

bool connect_socket(int fd, const sockaddr_in *address)
{
    if (connect(fd, reinterpret_cast<const sockaddr *>(address), sizeof *address) == 0)
        return true;
    if (errno != EINTR)
        return false;
    // Interrupted: the connection goes on in the background; wait for its result.
    pollfd wait{fd, POLLOUT, 0};
    while (poll(&wait, 1, -1) < 0 && errno == EINTR) {
    }
    int error = 0;
    socklen_t length = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

} // namespace

uint32_t time_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)now.tv_sec * 1000u + (uint32_t)(now.tv_nsec / 1000000);
}

// --- Console ---

io_stream *io_console_stream()
{
    if (console_singleton == nullptr) {
        console_singleton = stream_alloc("", IO_CONSOLE, CONSOLE_INPUT, CONSOLE_OUTPUT);
        console_singleton->os_handle = 0;
        start_thread(console_singleton, console_reader);
    }
    return console_singleton;
}

int io_set_raw_mode(io_stream *stream)
{
    return console_set_raw();
}

void io_console_restore()
{
    if (console_saved)
        tcsetattr(0, TCSANOW, &console_original);
}

// --- Serial ports ---

std::string io_serial_device_path(const std::string &port)
{
    if (port.find('/') != std::string::npos)
        return port;
    if (port.size() > 3 && port.compare(0, 3, "com") == 0 &&
        port.find_first_not_of("0123456789", 3) == std::string::npos) {
        unsigned long number = strtoul(port.c_str() + 3, nullptr, 10);
        if (number >= 1 && number <= 10000)
            return "/dev/ttyS" + std::to_string(number - 1);
    }
    return "/dev/" + port;
}

io_stream *io_serial_open(const char *port)
{
    int fd = serial_open_device(io_serial_device_path(port));
    if (fd < 0)
        return nullptr;
    io_stream *stream = stream_alloc(port, IO_SERIAL, SERIAL_INPUT, SERIAL_OUTPUT);
    stream->os_handle = stream->write_handle = fd;
    stream->baud_rate = 9600;
    start_thread(stream, serial_reader);
    return stream;
}

int io_serial_rate(long baud)
{
    switch (baud) {
    case 110: case 300: case 600: case 1200: case 2400: case 4800: case 9600:
    case 14400: case 19200: case 38400: case 56000: case 128000: case 256000:
        return (int)baud;
    }
    return 9600;
}

int io_serial_set_baud(long baud, io_stream *stream)
{
    if (stream == nullptr || stream->kind != IO_SERIAL)
        return -1;
    if (!set_speed(stream->os_handle, io_serial_rate(baud)))
        return 0;
    stream->baud_rate = (int)baud;
    io_drain_input(stream);
    return 1;
}

// --- Sockets ---

io_stream *io_socket_create(const char *host, int port)
{
    if (port < 0 || port > 65535)
        return nullptr; // no such TCP port: never wrapped onto another one
    start_socket_library();
    sockaddr_in address;
    if (!resolve_host(host, port, &address)) {
        fprintf(stderr, "Couldn't locate host %s\n", host);
        return nullptr;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    io_stream *stream = stream_alloc(std::string(host) + ":" + std::to_string(port), IO_SOCKET,
                                     SERIAL_INPUT, SERIAL_OUTPUT);
    stream->socket_state = SOCKET_CREATED;
    stream->address = address;
    stream->os_handle = fd;
    return stream;
}

int io_socket_connect(io_stream *stream)
{
    if (stream == nullptr || stream->kind != IO_SOCKET || stream->socket_state != SOCKET_CREATED)
        return -1;
    if (!connect_socket(stream->os_handle, &stream->address))
        return -1;
    stream->socket_state = SOCKET_CONNECTED;
    start_thread(stream, socket_reader);
    return 0;
}

int io_socket_listen(io_stream *stream, int backlog)
{
    if (stream == nullptr || stream->kind != IO_SOCKET || stream->socket_state != SOCKET_CREATED)
        return -1;
    int on = 1;
    setsockopt(stream->os_handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(stream->os_handle, reinterpret_cast<sockaddr *>(&stream->address),
             sizeof stream->address) != 0 ||
        listen(stream->os_handle, backlog) != 0)
        return -1;
    stream->socket_state = SOCKET_LISTENING;
    start_thread(stream, socket_acceptor);
    return 0;
}

// Takes the newest, or the oldest, pending connection of a listening stream.
static io_stream *accept_pending(io_stream *server, int timeout, bool oldest)
{
    if (server == nullptr || server->kind != IO_SOCKET || server->socket_state != SOCKET_LISTENING)
        return nullptr;
    if (wait_for_events(&server, 1, timeout) < 0)
        return nullptr;
    int fd = -1;
    {
        std::lock_guard<std::mutex> guard(server->lock);
        std::vector<int> &pending = server->accepted;
        if (!pending.empty()) {
            fd = oldest ? pending.front() : pending.back();
            pending.erase(oldest ? pending.begin() : pending.end() - 1);
        }
        if (pending.empty())
            server->data_event.store(false);
    }
    if (fd < 0)
        return nullptr;
    io_stream *stream = stream_alloc("Connected client", IO_SOCKET, SERIAL_INPUT, SERIAL_OUTPUT);
    stream->socket_state = SOCKET_CONNECTED;
    stream->os_handle = fd;
    start_thread(stream, socket_reader);
    return stream;
}

io_stream *io_socket_accept(io_stream *server, int timeout)
{
    return accept_pending(server, timeout, false);
}

io_stream *io_socket_accept_oldest(io_stream *server, int timeout)
{
    return accept_pending(server, timeout, true);
}

void io_socket_close(io_stream *stream)
{
    if (stream == nullptr || stream->kind != IO_SOCKET)
        return;
    if (!stream->has_thread) {
        stream_free(stream);
        return;
    }
    // Wake the thread out of its receive or accept; it closes the socket itself,
    // so the descriptor cannot be reused under it.
    shutdown(stream->os_handle, SHUT_RDWR);
    std::lock_guard<std::mutex> guard(stream->lock);
    stream->stop = true;
    stream->wake.notify_all(); // under the lock: the thread frees the record after
}

// --- Reading ---

int io_getchar_multiple_inputs(io_stream **streams, int *which, int timeout, int count)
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
        int first = wait_for_events(streams, count, timeout);
        if (first < 0)
            return -1;
        for (int i = first; i < count; i++) {
            io_stream *stream = streams[i];
            if (!stream->data_event.load())
                continue;
            if (stream->kind == IO_SOCKET && stream->socket_state == SOCKET_LISTENING) {
                *which = i; // a connection waits; io_socket_accept clears the event
                return -1;
            }
            std::lock_guard<std::mutex> guard(stream->lock);
            int byte = bytequeue_get(&stream->input);
            bool found = byte >= 0 || stream->eof;
            // Emptied: the event clears, unless an end of input is still to be
            // told (it is told once, by the next call).
            if (bytequeue_count(&stream->input) == 0 && !(byte >= 0 && stream->eof))
                stream->data_event.store(false);
            if (byte >= 0)
                room_made(stream);
            if (found) {
                *which = i;
                return byte;
            }
        }
        if (timeout == 0)
            return -1;
    }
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
        io_stream *streams[2] = {stream, nullptr};
        int which;
        result = io_getchar_any(streams, &which, timeout);
    }
    if (tracing()) {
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

int io_getline_within(io_stream *stream, char *buffer, int size, int timeout)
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
    return 0;
}

int io_read_available(io_stream *stream, void *buffer, int max)
{
    std::lock_guard<std::mutex> guard(stream->lock);
    int n = std::min((int)bytequeue_count(&stream->input), max);
    if (n > 0) {
        bytequeue_remove_head(&stream->input, buffer, n);
        room_made(stream);
    }
    return n;
}

void io_drain_input(io_stream *stream)
{
    while (io_getchar(stream, 0) != -1) {
    }
}

bool io_stream_ended(io_stream *stream)
{
    std::lock_guard<std::mutex> guard(stream->lock);
    return stream->eof != 0;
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
    // After a failed write the rest is taken too, with the one message.
    unsigned char block[FLUSH_BUFFER];
    bool failed = false;
    while (int n = std::min((int)bytequeue_count(&stream->output), FLUSH_BUFFER)) {
        bytequeue_remove_head(&stream->output, block, n);
        if (failed)
            continue;
        int written = io_write(stream, block, n);
        if (written != n) {
            perror("write");
            fprintf(stderr, "Error on write: stream %s.  Tried to write %ld chars, ret= %ld\n",
                    stream->name.c_str(), (long)n, (long)written);
            failed = true;
        }
    }
}

int io_write(io_stream *stream, const void *buffer, int length)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(buffer);
    if (stream->kind == IO_SOCKET && stream->socket_state != SOCKET_CONNECTED) {
        fprintf(stderr, "Attempt to write to invalid socket\n");
        return -1;
    }
    if (stream->kind == IO_CONSOLE)
        fflush(stdout); // stdio text written earlier comes first
    int done = 0;
    while (done < length) {
        ssize_t step;
        if (stream->kind == IO_SERIAL)
            step = serial_write_step(stream, bytes + done, length - done);
        else if (stream->kind == IO_SOCKET)
            step = socket_write_step(stream, bytes + done, length - done);
        else
            step = console_write_step(stream, bytes + done, length - done);
        if (step < 0) {
            int error = errno;
            fprintf(stderr, "Error in io_write\n");
            errno = error;
            return -1;
        }
        done += (int)step;
    }
    return length;
}

void io_pause(int milliseconds)
{
}
