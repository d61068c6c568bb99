// Output that never blocks: a peer that stops reading costs the writer nothing,
// what its device cannot take waits in order up to the stream's limit, a write
// beyond it is refused silently, and the rest goes out as the peer reads again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <algorithm>
#include <thread>

#include "io_test_support.h"
#include "iob_wn.h"

namespace {

std::string numbered(size_t n, size_t from = 0)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++)
        bytes[i] = (char)((from + i) * 13 % 251);
    return bytes;
}

// Writes numbered blocks until the device keeps some of them waiting, then 64 kB
// more; what was written.
std::string fill_until_waiting(io_stream *stream)
{
    std::string sent;
    auto write_block = [&] {
        std::string block = numbered(4096, sent.size());
        EXPECT_EQ(io_write(stream, block.data(), (int)block.size()), (int)block.size());
        sent += block;
    };
    while (io_pending_output(stream) == 0 && sent.size() < (64u << 20))
        write_block();
    EXPECT_GT(io_pending_output(stream), 0) << "the peer never stopped taking";
    for (int i = 0; i < 16; i++)
        write_block();
    return sent;
}

// Small socket buffers on both ends, so that a peer that stops reading is felt soon.
void small_buffers(io_stream *writer, io_stream *reader)
{
    int small = 4096;
    setsockopt(writer->os_handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(reader->os_handle, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

// Reads from the reader stream, giving the waiting output its tries meanwhile,
// until n bytes came.
std::string drain(io_stream *reader, size_t n)
{
    std::string got;
    char block[1100];
    eventually([&] {
        io_retry_output();
        int k;
        while ((k = io_read_available(reader, block, sizeof block)) > 0)
            got.append(block, k);
        return got.size() >= n;
    });
    return got;
}

// Every test ends with the threads of its streams gone.
class IoNonblocking : public ThreadsEndWithTheTest {};

TEST_F(IoNonblocking, APeerThatStopsReadingCostsTheWriterNothingAndLosesNothing)
{
    io_stream *server = loopback_server();
    ASSERT_NE(server, nullptr);
    io_stream *writer = loopback_client(bound_port(server));
    io_stream *reader = io_socket_accept(server, -1);
    ASSERT_NE(reader, nullptr);
    small_buffers(writer, reader);
    io_set_nonblocking_output(writer, 200000);

    std::string sent = fill_until_waiting(writer); // nobody reads meanwhile
    EXPECT_LE(io_retry_output(), 20) << "a first try soon";
    std::string more = numbered(50000, sent.size());
    io_write_buffered(writer, more.data(), (int)more.size());
    io_flush(writer);
    sent += more;
    EXPECT_FALSE(io_output_refused(writer));

    // Beyond the limit: refused whole, without a word, and told.
    testing::internal::CaptureStderr();
    std::string block;
    do {
        block = numbered(1000, sent.size());
        if (io_write(writer, block.data(), (int)block.size()) == 1000)
            sent += block;
    } while (!io_output_refused(writer));
    io_write_buffered(writer, std::string(1020, 'x').data(), 1020);
    io_flush(writer);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_LE(io_pending_output(writer), 200000);

    // The peer reads again: everything but the refused writes arrives in order.
    int large = 1 << 20; // and at full speed
    setsockopt(writer->os_handle, SOL_SOCKET, SO_SNDBUF, &large, sizeof large);
    setsockopt(reader->os_handle, SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
    std::string got = drain(reader, sent.size());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(io_pending_output(writer), 0);
    EXPECT_FALSE(io_output_refused(writer));
    EXPECT_EQ(io_output_stalled_ms(writer), 0u);
    EXPECT_EQ(io_retry_output(), -1) << "nothing waits";
    io_socket_close(writer);
    io_socket_close(reader);
    io_socket_close(server);
}

TEST_F(IoNonblocking, TriesGrowApartWhileTheDeviceTakesNothing)
{
    io_stream *server = loopback_server();
    io_stream *writer = loopback_client(bound_port(server));
    io_stream *reader = io_socket_accept(server, -1);
    small_buffers(writer, reader);
    io_set_nonblocking_output(writer, 1 << 20);
    fill_until_waiting(writer);
    // 10 ms at first; each try that finds no room doubles the distance.
    int last = io_retry_output();
    EXPECT_LE(last, 20);
    for (int i = 0; i < 6; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(last + 1));
        int next = io_retry_output();
        EXPECT_EQ(next, std::min(std::max(2 * last, 20), 200)) << "after " << last;
        last = next;
    }
    EXPECT_EQ(last, 200) << "at most this far apart";
    EXPECT_GT(io_output_stalled_ms(writer), 300u);
    // Closing the stream drops what waits: no more tries.
    io_socket_close(writer);
    EXPECT_EQ(io_retry_output(), -1);
    io_socket_close(reader);
    io_socket_close(server);
}

TEST_F(IoNonblocking, ABoardThatStopsReadingNeverHoldsTheWriter)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    io_set_nonblocking_output(port, 1 << 20);
    std::string sent = fill_until_waiting(port); // the board reads nothing meanwhile
    std::string got;
    eventually([&] {
        io_retry_output();
        char block[4096];
        pollfd wait{pty.master, POLLIN, 0};
        while (poll(&wait, 1, 0) > 0) {
            ssize_t n = read(pty.master, block, sizeof block);
            if (n <= 0)
                break;
            got.append(block, n);
        }
        return got.size() >= sent.size();
    });
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(io_pending_output(port), 0);
}

} // namespace
