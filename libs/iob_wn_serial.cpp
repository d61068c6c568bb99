// Serial streams: the device and its line settings, speeds, and the reader.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "iob_baud2.h"
#include "iob_wn_parts.h"

namespace {

// Hands what the gathering holds to the input hook, or else queues it.
void hand_on(io_stream *stream, iob_gather *gather)
{
    const unsigned char *bytes = (const unsigned char *)gather->held.data();
    int length = (int)gather->held.size();
    io_input_hook hook = stream->state->input_hook.load();
    if (hook == nullptr || !hook(stream, bytes, length))
        iob_queue_input(stream, bytes, length);
    gather->held.clear();
}

// Whether the host's last write went out on the line a moment ago (or is still
// going out), so that this input is likely the answer it waits for.
bool answering(const io_stream *stream, uint32_t now)
{
    return stream->state->wrote.load() && iob_answer_due(stream->state->line_done.load(), now);
}

// Waits for input, or only until the bytes held are due, which then go on.
// While quick pieces nobody asked for are held, the reader sleeps out the hold
// and then takes all that came meanwhile in one read: a wake-up per piece costs
// more than the piece. Should the host write meanwhile, its answer waits at most
// the rest of the hold.
void wait_for_input(io_stream *stream, iob_gather *gather)
{
    pollfd wait{stream->os_handle, POLLIN, 0};
    uint32_t now = time_ms();
    int timeout = iob_gather_wait(gather, now);
    if (timeout > 0 && !answering(stream, now)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        return;
    }
    if (timeout != 0 && poll(&wait, 1, timeout) != 0)
        return;
    if (!gather->held.empty())
        hand_on(stream, gather);
}

void serial_reader(io_stream *stream)
{
    unsigned char block[IOB_SERIAL_READ_BLOCK];
    iob_gather gather;
    for (;;) {
        ssize_t n = read(stream->os_handle, block, sizeof block);
        if (n > 0) {
            iob_trace("Done with read (%d) in serial ReadFile\n", (int)n);
            uint32_t now = time_ms();
            if (iob_gather_piece(&gather, block, (size_t)n, now, answering(stream, now)))
                hand_on(stream, &gather);
            // Less than asked for: the driver has no more now, and the descriptor
            // never blocks (for the writes' sake), so the wait comes next.
            if (n < (ssize_t)sizeof block)
                wait_for_input(stream, &gather);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            wait_for_input(stream, &gather);
        } else {
            // A line that hung up or a device that failed (unplugged) does not
            // come back on this descriptor: its input has ended.
            int error = n < 0 ? errno : 0;
            iob_trace("Got error %d in serial ReadFile\n", error);
            if (!gather.held.empty())
                hand_on(stream, &gather);
            iob_mark_ended(stream, error);
            return;
        }
    }
}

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
    // Opened without waiting for a carrier, and kept so: the reader waits for a
    // byte in poll, and a write takes what the driver has room for (io_write
    // waits for the rest unless the stream's output never blocks).
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines); // a pseudo-terminal has no modem lines
    return fd;
}

} // namespace

bool iob_gather_piece(iob_gather *gather, const unsigned char *data, size_t n, uint32_t now,
                      bool answering)
{
    bool quick = gather->seen && now - gather->last_piece < IOB_GATHER_GAP_MS;
    gather->seen = true;
    gather->last_piece = now;
    if (gather->held.empty())
        gather->held_since = now;
    gather->held.append((const char *)data, n);
    return !quick || answering || now - gather->held_since >= IOB_GATHER_HOLD_MS ||
           gather->held.size() >= IOB_GATHER_LIMIT;
}

uint32_t iob_line_done(uint32_t line_done, uint32_t now, size_t n, int baud)
{
    constexpr uint64_t BITS_PER_BYTE = 10; // 8N1
    uint64_t ms = (n * BITS_PER_BYTE * 1000 + (uint64_t)baud - 1) / (uint64_t)baud;
    uint32_t start = (int32_t)(line_done - now) > 0 ? line_done : now;
    return start + (uint32_t)ms;
}

bool iob_answer_due(uint32_t line_done, uint32_t now)
{
    return (int32_t)(now - line_done) < (int32_t)IOB_ANSWER_MS;
}

int iob_gather_wait(const iob_gather *gather, uint32_t now)
{
    if (gather->held.empty())
        return -1;
    uint32_t waited = now - gather->held_since;
    return waited >= IOB_GATHER_HOLD_MS ? 0 : (int)(IOB_GATHER_HOLD_MS - waited);
}

ssize_t iob_serial_write_step(io_stream *stream, const unsigned char *data, size_t n)
{
    ssize_t done;
    while ((done = write(stream->write_handle, data, n)) < 0 && errno == EINTR) {
    }
    if (done > 0) {
        io_stream_state *state = stream->state;
        uint32_t now = time_ms();
        uint32_t before = state->wrote.load() ? state->line_done.load() : now;
        state->line_done.store(
            iob_line_done(before, now, (size_t)done, io_serial_rate(stream->baud_rate)));
        state->wrote.store(true);
    }
    return done < 0 && errno == EAGAIN ? 0 : done;
}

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

// Every serial stream opened: they live until the program ends, also once their
// reader has stopped at the end of the line.
static std::vector<io_stream *> &serial_streams = *new std::vector<io_stream *>;

io_stream *io_serial_open(const char *port)
{
    int fd = serial_open_device(io_serial_device_path(port));
    if (fd < 0)
        return nullptr;
    io_stream *stream = iob_stream_alloc(port, IO_SERIAL, IOB_SERIAL_INPUT, IOB_SERIAL_OUTPUT);
    stream->os_handle = stream->write_handle = fd;
    stream->baud_rate = 9600;
    serial_streams.push_back(stream);
    iob_start_thread(stream, serial_reader);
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

void io_set_input_hook(io_stream *stream, io_input_hook hook)
{
    stream->state->input_hook.store(hook);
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
