// Helpers of the stream-layer tests: pseudo-terminals, loopback servers, output
// streams whose text the test reads back (and that can hold typed keys), waiting
// for a condition that another thread brings about, counting threads (and waiting
// for a test's own to end), CPU time, and a client that connects as another user.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "iob_wn.h"
#include "iob_wn_parts.h"

// A pseudo-terminal: the test holds the master, the stream layer opens the slave.
struct test_pty {
    int master = -1;
    std::string slave;

    test_pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = ptsname(master);
    }
    ~test_pty() { close_master(); }
    void close_master()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }
    void send(const std::string &bytes) const
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += n;
        }
    }
};

// An output stream, as a console or a viewer, whose flushed text lands in a file;
// what is only queued stays in its output queue.
struct CapturedStream {
    io_stream stream;
    FILE *file = tmpfile();
    CapturedStream()
    {
        stream.kind = IO_CONSOLE;
        stream.output_fd = fileno(file);
        EXPECT_EQ(bytequeue_init(&stream.output, 1023), 0);
    }
    ~CapturedStream()
    {
        bytequeue_free(&stream.output);
        fclose(file);
    }
    int pending() const { return bytequeue_count(&stream.output); }
    // Input waiting to be read from it, as if typed: the keys, then (with
    // end_after) the end of input.
    void type_keys(const std::string &keys, bool end_after = false)
    {
        io_stream_state *state = stream.state;
        std::lock_guard<std::mutex> guard(state->lock);
        if (state->input.data == nullptr) {
            EXPECT_EQ(bytequeue_init(&state->input, 1023), 0);
        }
        bytequeue_add(&state->input, keys.data(), (int32_t)keys.size());
        state->eof = end_after;
        state->data_event.store(bytequeue_count(&state->input) > 0 || end_after);
    }
    // What reached the file so far (only flushed text does), then starts afresh.
    std::string take()
    {
        struct stat status;
        fstat(fileno(file), &status);
        std::string text(status.st_size, '\0');
        if (pread(fileno(file), text.data(), text.size(), 0) != (ssize_t)text.size())
            text = "(read failed)";
        EXPECT_EQ(ftruncate(fileno(file), 0), 0);
        lseek(fileno(file), 0, SEEK_SET);
        return text;
    }
    // Everything it was given, flushed or not; starts afresh.
    std::string all()
    {
        io_flush(&stream);
        return take();
    }
};

// Waits (up to a generous bound, so that a fault fails instead of hanging) until
// the condition holds; true when it did.
inline bool eventually(const std::function<bool()> &condition)
{
    for (int i = 0; i < 2000; i++) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

inline int queued_input(io_stream *stream)
{
    std::lock_guard<std::mutex> guard(stream->state->lock);
    return bytequeue_count(&stream->state->input);
}

inline int thread_count()
{
    int count = 0;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            count++;
    closedir(tasks);
    return count;
}

// A test that ends only once every thread it started is gone (a serial reader
// ends when the other side of its line closes, a socket's thread when its stream
// closes), so that the next test counts its threads from a settled start.
class ThreadsEndWithTheTest : public testing::Test {
protected:
    int threads_at_start = 0;
    void SetUp() override
    {
        // The process's first thread may bring one of the runtime's own along
        // (ThreadSanitizer's background thread), which stays: it comes now.
        static std::once_flag runtime_threads_up;
        std::call_once(runtime_threads_up, [] { std::thread([] {}).join(); });
        threads_at_start = thread_count();
    }
    void TearDown() override
    {
        EXPECT_TRUE(eventually([&] { return thread_count() == threads_at_start; }));
    }
};

// User and system CPU seconds of the whole process.
inline double process_cpu_seconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The port a listening stream was given by the system (created with port 0).
inline int bound_port(io_stream *server)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(server->os_handle, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// A listening stream on a free loopback port.
inline io_stream *loopback_server()
{
    io_stream *server = io_socket_create("127.0.0.1", 0);
    if (server != nullptr && io_socket_listen(server, 5) != 0) {
        io_socket_close(server);
        return nullptr;
    }
    return server;
}

inline io_stream *loopback_client(int port)
{
    io_stream *client = io_socket_create("127.0.0.1", port);
    if (client != nullptr && io_socket_connect(client) != 0) {
        io_socket_close(client);
        return nullptr;
    }
    return client;
}

// A child that connects to the loopback port as user uid (the test must run as
// root), sends keys, and writes on report what it was told until the other end
// closes. Its exit status is 0 when all of that went through.
inline pid_t connect_as(uid_t uid, int port, int report, const std::string &keys = "")
{
    pid_t child = fork();
    if (child != 0)
        return child;
    if (setuid(uid) != 0)
        _exit(2);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        _exit(3);
    if (!keys.empty() && write(fd, keys.data(), keys.size()) != (ssize_t)keys.size())
        _exit(4);
    char block[256];
    ssize_t n;
    while ((n = read(fd, block, sizeof block)) > 0)
        if (write(report, block, n) != n)
            _exit(5);
    _exit(0);
}

// Reads exactly n bytes from a stream, waiting as needed; fewer at end of input or
// when nothing comes for 10 s (a fault, which then fails instead of hanging).
inline std::string read_bytes(io_stream *stream, size_t n)
{
    std::string got;
    char block[1100];
    while (got.size() < n) {
        int byte = io_getchar(stream, 10000);
        if (byte < 0)
            break;
        got.push_back((char)byte);
        int more = io_read_available(stream, block, (int)std::min(sizeof block, n - got.size()));
        got.append(block, more);
    }
    return got;
}
