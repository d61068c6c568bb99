// Cost of the stream layer: bytes per second and host CPU seconds per megabyte
// through a serial stream on a pseudo-terminal, each way, and the CPU a process
// spends waiting in io_getchar_multiple_inputs with no input.
//
// The far side of the line is a child process that only writes or reads the
// pseudo-terminal master, so its CPU is not counted: the figures are those of the
// process that owns the stream (main thread and reader threads together).
//
//   stream_bench [megabytes] [seconds]     (defaults 64 and 10)
//
// seconds: how long the paced run at 256000 baud and the idle wait last.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "iob_wn.h"

namespace {

constexpr double MEGABYTE = 1 << 20;
// 256000 baud with 8N1 framing: ten bit times per byte.
constexpr double FASTEST_LINE_BYTES = 256000 / 10.0;

struct usage_mark {
    std::chrono::steady_clock::time_point wall;
    double cpu;
};

usage_mark mark()
{
    return {std::chrono::steady_clock::now(), process_cpu_seconds()};
}

void report(const char *what, size_t bytes, usage_mark start)
{
    usage_mark end = mark();
    double wall = std::chrono::duration<double>(end.wall - start.wall).count();
    double cpu = end.cpu - start.cpu;
    double megabytes = bytes / MEGABYTE;
    double cpu_per_mb = cpu / megabytes;
    printf("%-28s %10.0f bytes/s  %8.5f CPU s/MB  %6.3f%% of a core at 256000 baud\n", what,
           bytes / wall, cpu_per_mb, 100.0 * cpu_per_mb * FASTEST_LINE_BYTES / MEGABYTE);
}

io_stream *open_port(const pseudo_terminal &pty)
{
    io_stream *port = io_serial_open(pty.slave.c_str());
    if (port == nullptr) {
        fprintf(stderr, "cannot open %s\n", pty.slave.c_str());
        exit(1);
    }
    io_serial_set_baud(256000, port);
    return port;
}

// The child only writes or reads the master (async-signal-safe calls only: the
// parent has threads running).
pid_t board_writes(int master, const std::vector<char> &data)
{
    pid_t child = fork();
    if (child == 0) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(master, data.data() + done, data.size() - done);
            if (n <= 0)
                _exit(1);
            done += n;
        }
        _exit(0);
    }
    return child;
}

pid_t board_reads(int master, size_t bytes)
{
    pid_t child = fork();
    if (child == 0) {
        static char block[65536];
        size_t done = 0;
        while (done < bytes) {
            ssize_t n = read(master, block, sizeof block);
            if (n <= 0)
                _exit(1);
            done += n;
        }
        _exit(0);
    }
    return child;
}

void bench_input(size_t bytes)
{
    pseudo_terminal pty = open_pty();
    io_stream *port = open_port(pty);
    std::vector<char> data(bytes);
    for (size_t i = 0; i < bytes; i++)
        data[i] = (char)(i * 7 % 251);
    usage_mark start = mark();
    pid_t child = board_writes(pty.master, data);
    size_t got = 0;
    bool intact = true;
    char block[1100];
    while (got < bytes) {
        int which;
        int byte = io_getchar_multiple_inputs(&port, &which, -1, 1);
        if (byte < 0)
            continue;
        block[0] = (char)byte;
        int n = 1 + io_read_available(port, block + 1, sizeof block - 1);
        for (int i = 0; i < n; i++)
            intact = intact && block[i] == data[got + i];
        got += n;
    }
    report("serial input (board->host)", bytes, start);
    waitpid(child, nullptr, 0);
    if (!intact)
        printf("  input arrived damaged\n");
}

// The board sends at the fastest line speed, 16 bytes at a time (a UART's receive
// FIFO), so the host wakes about 1600 times a second.
constexpr int PACED_CHUNK = 16;

size_t paced_bytes(int seconds)
{
    return (size_t)(FASTEST_LINE_BYTES * seconds) / PACED_CHUNK * PACED_CHUNK;
}

pid_t board_writes_paced(int master, size_t bytes)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    const long interval_ns = (long)(1e9 * PACED_CHUNK / FASTEST_LINE_BYTES);
    char chunk[PACED_CHUNK] = {};
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (size_t done = 0; done < bytes; done += PACED_CHUNK) {
        next.tv_nsec += interval_ns;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            next.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        if (write(master, chunk, PACED_CHUNK) != PACED_CHUNK)
            _exit(1);
    }
    _exit(0);
}

void report_paced(const char *what, size_t bytes, usage_mark start)
{
    usage_mark end = mark();
    double wall = std::chrono::duration<double>(end.wall - start.wall).count();
    double cpu = end.cpu - start.cpu;
    printf("%-28s %10.0f bytes/s  %8.5f CPU s/MB  %6.3f%% of a core, measured\n", what,
           bytes / wall, cpu / (bytes / MEGABYTE), 100.0 * cpu / wall);
}

void bench_paced_input(int seconds)
{
    pseudo_terminal pty = open_pty();
    io_stream *port = open_port(pty);
    const size_t bytes = paced_bytes(seconds);
    usage_mark start = mark();
    pid_t child = board_writes_paced(pty.master, bytes);
    size_t got = 0;
    char block[1100];
    while (got < bytes) {
        int which;
        if (io_getchar_multiple_inputs(&port, &which, -1, 1) < 0)
            continue;
        got += 1 + io_read_available(port, block, sizeof block);
    }
    report_paced("serial input at 256000 baud", got, start);
    waitpid(child, nullptr, 0);
}

// The same pacing read by a bare read() loop on the slave, without the stream
// layer: what the system's pseudo-terminal and wake-ups cost by themselves.
void bench_paced_floor(int seconds)
{
    pseudo_terminal pty = open_pty();
    int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const size_t bytes = paced_bytes(seconds);
    usage_mark start = mark();
    pid_t child = board_writes_paced(pty.master, bytes);
    size_t got = 0;
    char block[256];
    while (got < bytes) {
        ssize_t n = read(slave, block, sizeof block);
        if (n <= 0)
            break;
        got += n;
    }
    report_paced("  bare read() for comparison", got, start);
    waitpid(child, nullptr, 0);
    close(slave);
}

void bench_output(size_t bytes)
{
    pseudo_terminal pty = open_pty();
    io_stream *port = open_port(pty);
    std::string line(1000, 'o');
    usage_mark start = mark();
    pid_t child = board_reads(pty.master, bytes);
    for (size_t sent = 0; sent < bytes; sent += line.size())
        io_write_buffered(port, line.data(), (int)std::min(line.size(), bytes - sent));
    io_flush(port);
    int status = 0;
    waitpid(child, &status, 0);
    report("serial output (host->board)", bytes, start);
}

void bench_idle(int seconds)
{
    pseudo_terminal pty = open_pty();
    io_stream *server = io_socket_create("127.0.0.1", 0);
    if (server == nullptr || io_socket_listen(server, 5) != 0) {
        fprintf(stderr, "cannot listen on the loopback host\n");
        exit(1);
    }
    io_stream *streams[] = {open_port(pty), server};
    usage_mark start = mark();
    int which;
    int result = io_getchar_multiple_inputs(streams, &which, seconds * 1000, 2);
    usage_mark end = mark();
    double wall = std::chrono::duration<double>(end.wall - start.wall).count();
    printf("idle wait (serial port, listening socket): %.1f s waited, %.6f CPU s (result %d, which %d)\n",
           wall, end.cpu - start.cpu, result, which);
    io_socket_close(server);
}

} // namespace

int main(int argc, char **argv)
{
    size_t megabytes = argc > 1 ? strtoul(argv[1], nullptr, 10) : 64;
    int idle_seconds = argc > 2 ? atoi(argv[2]) : 10;
    size_t bytes = megabytes << 20;
    bench_input(bytes);
    bench_paced_input(idle_seconds);
    bench_paced_floor(idle_seconds);
    bench_output(bytes);
    bench_idle(idle_seconds);
    return 0;
}
