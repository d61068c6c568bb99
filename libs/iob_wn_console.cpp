// The console stream: its reader, which turns a terminal's escape sequences into
// the line editor's keys, raw keys, writes to standard output, and the error
// output kept behind the console's text.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "iob_keys.h"
#include "iob_wn_parts.h"

namespace {

io_stream *console_singleton = nullptr;

// --- The error output ---
//
// The error output shares the terminal with the console, whose text waits in its
// queue until flushed: the process's stderr writes through here, so that what the
// console (and standard output) holds goes out first and the two never mix inside
// a line. Only the thread that made the console stream (the main thread, which
// writes its text) flushes it; a message of another thread (the console's
// reader, say), or one that the flush itself raises, goes out as it is.
std::thread::id console_owner;
bool flushing_before_error = false;

ssize_t error_output_write(void *, const char *data, size_t n)
{
    if (std::this_thread::get_id() == console_owner && !flushing_before_error) {
        flushing_before_error = true;
        fflush(stdout);
        io_flush(console_singleton);
        flushing_before_error = false;
    }
    size_t done = 0;
    while (done < n) {
        ssize_t written = write(2, data + done, n - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += (size_t)written;
    }
    return (ssize_t)done;
}

void route_error_output()
{
    cookie_io_functions_t functions{nullptr, error_output_write, nullptr, nullptr};
    FILE *errors = fopencookie(nullptr, "w", functions);
    if (errors == nullptr)
        return; // the plain error output stays
    setvbuf(errors, nullptr, _IONBF, 0);
    stderr = errors;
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
    unsigned char block[IOB_READ_BLOCK];
    io_key_event events[2 * IOB_READ_BLOCK];
    unsigned char keys[2 * IOB_READ_BLOCK];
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
        iob_queue_input(stream, keys, translate_keys(events, count, keys));
        // A sequence cut at the end of the block goes on in the next read, unless
        // the terminal falls quiet first.
        int wait = io_key_wait_ms(&decoder);
        if (wait > 0 && !console_input_within(wait)) {
            count = io_key_timeout(&decoder, events);
            iob_queue_input(stream, keys, translate_keys(events, count, keys));
        }
    }
    // End of input (or the terminal is gone): a pending ESC is a key, a sequence
    // cut short is dropped; then stop.
    int count = io_key_timeout(&decoder, events);
    iob_queue_input(stream, keys, translate_keys(events, count, keys));
    iob_mark_ended(stream);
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

} // namespace

// A terminal that another program left non-blocking has no room at times: 0.
ssize_t iob_console_write_step(io_stream *stream, const unsigned char *data, size_t n)
{
    int fd = stream->output_fd == 0 ? 1 : stream->output_fd;
    ssize_t done;
    while ((done = write(fd, data, n)) < 0 && errno == EINTR) {
    }
    return done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : done;
}

io_stream *io_console_stream()
{
    if (console_singleton == nullptr) {
        console_singleton = iob_stream_alloc("", IO_CONSOLE, IOB_CONSOLE_INPUT, IOB_CONSOLE_OUTPUT);
        console_singleton->os_handle = 0;
        console_owner = std::this_thread::get_id();
        route_error_output();
        iob_start_thread(console_singleton, console_reader);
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
