#include "serial_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "event_loop.h"
#include "iob_baud2.h"
#include "pty_port.h"

// A host that does not read loses output beyond this, oldest first.
constexpr size_t QUEUE_LIMIT = 1u << 20;
constexpr size_t READ_CHUNK = 4096;

struct pace {
    double credit = 0; // bytes that may move now
    uint64_t since = 0;
};

static int line_fd = -1;
static void (*receiver)(const std::string &) = nullptr;
static uint32_t (*speed_reader)() = nullptr;
static std::string queue, captured;
static bool pacing = false, write_blocked = false, input_held = false, input_idle = true;
static uint32_t byte_gap = 0;
static uint64_t next_byte_time = 0, dropped = 0;
static pace out_pace, in_pace;
static int output_timer = 0, input_timer = 0;

// The board's own speed (0: the host's), and one to take once the queued output
// before it has gone (line_fix_speed).
static uint32_t fixed_speed = 0;
static struct {
    uint32_t baud = 0;
    size_t bytes_before = 0;
    bool waiting = false;
} next_speed;

constexpr uint32_t KNOWN_SPEEDS[] = {110,   300,   600,   1200,  2400,   4800,  9600,
                                     14400, 19200, 38400, 56000, 128000, 256000};

// On the master side the speed read is the one the host set on its slave.
static uint32_t host_speed()
{
    long baud = line_fd >= 0 ? baud2_get_speed(line_fd) : -1;
    return baud > 0 ? (uint32_t)baud : 0;
}

uint32_t line_host_speed()
{
    uint32_t baud = speed_reader ? speed_reader() : host_speed();
    return baud != 0 ? baud : 38400;
}

uint32_t line_speed()
{
    return fixed_speed != 0 ? fixed_speed : line_host_speed();
}

bool line_known_speed(uint32_t baud)
{
    return std::find(std::begin(KNOWN_SPEEDS), std::end(KNOWN_SPEEDS), baud) !=
           std::end(KNOWN_SPEEDS);
}

bool line_in_step()
{
    return fixed_speed == 0 || fixed_speed == line_host_speed();
}

uint32_t line_fixed_speed()
{
    return fixed_speed;
}

// The bytes of the queue have gone out up to the change of speed: it is made.
static void sent(size_t count)
{
    if (!next_speed.waiting)
        return;
    next_speed.bytes_before -= std::min(count, next_speed.bytes_before);
    if (next_speed.bytes_before == 0) {
        next_speed.waiting = false;
        fixed_speed = next_speed.baud;
    }
}

static double bytes_per_ms()
{
    return line_speed() / 10000.0;
}

// A line that falls idle banks no time: the first byte of what comes next takes
// its own byte time from the moment it comes.
static void restart(pace *p)
{
    *p = pace{0, loop_now()};
}

// Credit up to a few ms of bytes, so that a loop running late does not slow the
// line down; restart keeps an idle line from saving up a burst.
static void refill(pace *p)
{
    uint64_t now = loop_now();
    double rate = bytes_per_ms();
    p->credit = std::min(std::max(1.0, rate * 4), p->credit + (double)(now - p->since) * rate);
    p->since = now;
}

static uint64_t ms_until_a_byte(const pace &p)
{
    return std::max<uint64_t>(1, (uint64_t)std::ceil((1.0 - p.credit) / bytes_per_ms()));
}

static void update_watch()
{
    if (line_fd >= 0)
        loop_set_events(line_fd, (short)((input_held ? 0 : POLLIN) | (write_blocked ? POLLOUT : 0)));
}

static void pump();

static void schedule_pump(uint64_t wait)
{
    if (output_timer == 0)
        output_timer = loop_add_timer(wait, [] {
            output_timer = 0;
            pump();
        });
}

// How many queued bytes may go now; 0 with the wait until more may.
static size_t allowance(uint64_t *wait)
{
    size_t allowed = queue.size();
    *wait = 0;
    if (byte_gap != 0) {
        uint64_t now = loop_now();
        if (now < next_byte_time)
            *wait = next_byte_time - now;
        allowed = 1;
    }
    if (pacing) {
        refill(&out_pace);
        if (out_pace.credit < 1)
            *wait = std::max(*wait, ms_until_a_byte(out_pace));
        allowed = std::min(allowed, (size_t)out_pace.credit);
    }
    return *wait != 0 ? 0 : allowed;
}

static ssize_t emit(size_t count)
{
    if (!line_in_step())
        return (ssize_t)count; // noise to a host at another speed: lost
    if (line_fd < 0) {
        captured.append(queue, 0, count);
        return (ssize_t)count;
    }
    ssize_t written;
    do
        written = write(line_fd, queue.data(), count);
    while (written < 0 && errno == EINTR);
    return written;
}

static void pump()
{
    write_blocked = false;
    while (!queue.empty()) {
        uint64_t wait;
        size_t allowed = allowance(&wait);
        if (allowed == 0) {
            schedule_pump(wait);
            break;
        }
        ssize_t written = emit(allowed);
        if (written <= 0) {
            write_blocked = true; // poll says when the host has read some
            break;
        }
        queue.erase(0, (size_t)written);
        sent((size_t)written);
        if (pacing)
            out_pace.credit -= (double)written;
        if (byte_gap != 0)
            next_byte_time = loop_now() + byte_gap;
    }
    update_watch();
}

static void read_input();

static void hold_input(uint64_t wait)
{
    input_held = true;
    update_watch();
    if (input_timer == 0)
        input_timer = loop_add_timer(wait, [] {
            input_timer = 0;
            input_held = false;
            update_watch();
        });
}

// Whether more of the host's bytes wait to be read. A read held to the credit
// takes all it is allowed also when it took the last byte there was, so a short
// read alone cannot tell an idle line; the count waiting can.
static bool host_sent_more(bool short_read)
{
    int waiting = 0;
    if (ioctl(line_fd, FIONREAD, &waiting) == 0)
        return waiting > 0;
    return !short_read;
}

static void read_input()
{
    size_t allowed = READ_CHUNK;
    if (pacing) {
        if (input_idle) {
            input_idle = false;
            restart(&in_pace);
        }
        refill(&in_pace);
        if (in_pace.credit < 1) {
            hold_input(ms_until_a_byte(in_pace));
            return;
        }
        allowed = std::min(allowed, (size_t)in_pace.credit);
    }
    char buffer[READ_CHUNK];
    ssize_t got = read(line_fd, buffer, allowed);
    if (got <= 0) {
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            hold_input(100); // no host side at all: look again later, never spin
        return;
    }
    if (pacing)
        in_pace.credit -= (double)got;
    input_idle = !host_sent_more((size_t)got < allowed);
    if (receiver)
        receiver(std::string(buffer, (size_t)got));
}

void line_open(int fd)
{
    line_fd = fd;
    queue.clear();
    captured.clear();
    write_blocked = input_held = false;
    input_idle = true;
    restart(&out_pace);
    restart(&in_pace);
    if (fd >= 0)
        loop_watch(fd, POLLIN, [](short revents) {
            if (revents & (POLLIN | POLLHUP | POLLERR))
                read_input();
            if (revents & POLLOUT)
                pump();
        });
}

void line_close()
{
    if (line_fd >= 0)
        loop_unwatch(line_fd);
    for (int *timer : {&output_timer, &input_timer}) {
        loop_cancel_timer(*timer);
        *timer = 0;
    }
    line_fd = -1;
}

void line_set_receiver(void (*r)(const std::string &))
{
    receiver = r;
}

void line_put(const std::string &bytes)
{
    if (queue.empty() && pacing)
        restart(&out_pace);
    queue += bytes;
    if (queue.size() > QUEUE_LIMIT) {
        dropped += queue.size() - QUEUE_LIMIT;
        sent(queue.size() - QUEUE_LIMIT);
        queue.erase(0, queue.size() - QUEUE_LIMIT);
    }
    if (output_timer == 0 && !write_blocked)
        pump();
}

std::string line_take_output()
{
    std::string out;
    out.swap(captured);
    return out;
}

void line_set_pacing(bool on)
{
    pacing = on;
    input_idle = true;
    restart(&out_pace);
    restart(&in_pace);
}

bool line_pacing()
{
    return pacing;
}

void line_set_bytewise(uint32_t gap_ms)
{
    byte_gap = gap_ms;
    next_byte_time = 0;
}

uint32_t line_bytewise_gap()
{
    return byte_gap;
}

void line_fix_speed(uint32_t baud)
{
    next_speed.baud = baud;
    next_speed.bytes_before = baud == 0 ? 0 : queue.size();
    next_speed.waiting = true;
    if (next_speed.bytes_before == 0)
        sent(0);
    else if (output_timer == 0 && !write_blocked)
        pump();
}

void line_set_speed_reader(uint32_t (*reader)())
{
    speed_reader = reader;
}

uint64_t line_dropped_bytes()
{
    return dropped;
}
