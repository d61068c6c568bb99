#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "io_test_support.h"
#include "iob_wn.h"

namespace {

// Pairs of connected streams over loopback: the test writes on one end and reads
// on the other.
class IoWait : public ThreadsEndWithTheTest {
protected:
    io_stream *server = nullptr;
    std::vector<io_stream *> writers, readers;

    void SetUp() override
    {
        ThreadsEndWithTheTest::SetUp();
        server = loopback_server();
    }
    void TearDown() override
    {
        for (io_stream *stream : writers)
            io_socket_close(stream);
        for (io_stream *stream : readers)
            io_socket_close(stream);
        io_socket_close(server);
        ThreadsEndWithTheTest::TearDown();
    }
    // The stream that reads what the returned writer sends.
    io_stream *pair()
    {
        writers.push_back(loopback_client(bound_port(server)));
        readers.push_back(io_socket_accept(server, -1));
        return readers.back();
    }
    void send(size_t index, const std::string &text)
    {
        io_write(writers[index], text.data(), (int)text.size());
        ASSERT_TRUE(eventually([&] { return queued_input(readers[index]) >= (int)text.size(); }));
    }
};

TEST_F(IoWait, EarlierStreamsWinOneByteAtATime)
{
    pair();
    pair();
    send(0, "ab");
    send(1, "xy");
    int which;
    std::string got;
    for (int i = 0; i < 4; i++) {
        got += (char)io_getchar_multiple_inputs(readers.data(), &which, -1, 2);
        got += (char)('0' + which);
    }
    EXPECT_EQ(got, "a0b0x1y1");
    EXPECT_EQ(io_getchar_multiple_inputs(readers.data(), &which, 0, 2), -1);
    EXPECT_EQ(which, -1);
}

TEST_F(IoWait, TimeOutsLookWaitOrWaitForEver)
{
    pair();
    int which = 7;
    EXPECT_EQ(io_getchar_multiple_inputs(readers.data(), &which, 0, 1), -1);
    EXPECT_EQ(which, -1);
    which = 7;
    EXPECT_EQ(io_getchar_multiple_inputs(readers.data(), &which, 30, 1), -1);
    EXPECT_EQ(which, -1);
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        io_write(writers[0], "k", 1);
    });
    EXPECT_EQ(io_getchar_multiple_inputs(readers.data(), &which, -1, 1), 'k');
    EXPECT_EQ(which, 0);
    later.join();
}

TEST_F(IoWait, NineteenStreamsAreServedTwentyRefused)
{
    for (int i = 0; i < 20; i++)
        ASSERT_NE(pair(), nullptr);
    send(18, "!");
    int which;
    EXPECT_EQ(io_getchar_multiple_inputs(readers.data(), &which, -1, 19), '!');
    EXPECT_EQ(which, 18);
    send(19, "?");
    which = 7;
    // Refused at once, even with no time-out and input waiting.
    EXPECT_EQ(io_getchar_multiple_inputs(readers.data(), &which, -1, 20), -1);
    EXPECT_EQ(which, -1);
}

TEST_F(IoWait, TheNullTerminatedFormCountsItsStreams)
{
    pair();
    pair();
    send(1, "q");
    io_stream *streams[] = {readers[0], readers[1], nullptr};
    int which;
    EXPECT_EQ(io_getchar_any(streams, &which, -1), 'q');
    EXPECT_EQ(which, 1);
}

TEST_F(IoWait, OtherKindsOfStreamAreRefused)
{
    io_stream odd;
    odd.kind = 3;
    io_stream *streams[] = {pair(), &odd};
    int which = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(io_getchar_multiple_inputs(streams, &which, -1, 2), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: Unsupported stream type passed to io_getchar_multiple_inputs\n");
    EXPECT_EQ(which, -1);
}

TEST_F(IoWait, ReadAvailableTakesWhatIsQueuedWithoutWaiting)
{
    io_stream *reader = pair();
    char block[10];
    EXPECT_EQ(io_read_available(reader, block, sizeof block), 0);
    send(0, "hello");
    EXPECT_EQ(io_getchar(reader, -1), 'h');
    EXPECT_EQ(io_read_available(reader, block, 3), 3);
    EXPECT_EQ(std::string(block, 3), "ell");
    EXPECT_EQ(io_read_available(reader, block, sizeof block), 1);
    EXPECT_EQ(block[0], 'o');
    // The event may still be set with nothing queued: the next wait finds that out.
    int which;
    EXPECT_EQ(io_getchar_multiple_inputs(&reader, &which, 0, 1), -1);
    EXPECT_EQ(which, -1);
}

// Bytes put back come first, in their order, however they are read, and count
// as queued; they wake a wait as new input does.
TEST_F(IoWait, BytesPutBackComeBeforeWhatIsQueued)
{
    io_stream *reader = pair();
    send(0, "queued");
    EXPECT_EQ(io_getchar(reader, -1), 'q');
    io_unread(reader, "back", 4);
    EXPECT_EQ(io_input_queued(reader), 9);
    EXPECT_EQ(io_getchar(reader, 0), 'b');
    char block[4];
    EXPECT_EQ(io_read_available(reader, block, sizeof block), 4);
    EXPECT_EQ(std::string(block, 4), "acku");
    std::string rest;
    for (int byte; (byte = io_getchar(reader, 0)) >= 0;)
        rest.push_back((char)byte);
    EXPECT_EQ(rest, "eued");
    io_unread(reader, "k", 1);
    int which;
    EXPECT_EQ(io_getchar_multiple_inputs(&reader, &which, -1, 1), 'k');
    EXPECT_EQ(which, 0);
}

// A held stream is passed over by the waits on several streams, its input kept
// for a reader of it alone and for after the hold; a waiter sleeping meanwhile
// takes it once the hold ends.
TEST_F(IoWait, AHeldStreamWaitsForItsOwnReaderOrTheEndOfTheHold)
{
    pair();
    pair();
    send(0, "ab");
    io_hold_input(readers[0], true);
    io_stream *streams[] = {readers[0], readers[1], nullptr};
    int which;
    EXPECT_EQ(io_getchar_any(streams, &which, 50), -1) << "only the held stream has input";
    EXPECT_EQ(which, -1);
    EXPECT_EQ(io_wait_for_input(streams, 2, 0), -1);
    send(1, "z");
    EXPECT_EQ(io_getchar_any(streams, &which, -1), 'z');
    EXPECT_EQ(which, 1);
    EXPECT_EQ(io_getchar(readers[0], 0), 'a') << "its own reader still takes it";

    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        io_hold_input(readers[0], false);
    });
    EXPECT_EQ(io_getchar_any(streams, &which, 5000), 'b');
    EXPECT_EQ(which, 0);
    release.join();
}

TEST_F(IoWait, DrainDiscardsEverythingQueued)
{
    io_stream *reader = pair();
    send(0, "junk");
    io_drain_input(reader);
    EXPECT_EQ(queued_input(reader), 0);
    EXPECT_EQ(io_getchar(reader, 0), -1);
}

TEST_F(IoWait, LinesComeTogetherFromPieces)
{
    io_stream *reader = pair();
    std::thread peer([&] {
        for (const char *piece : {"ab", "c\r\n", "de\n", "f\r"}) {
            io_write(writers[0], piece, (int)strlen(piece));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    char line[200];
    std::vector<std::string> lines;
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(io_getline(reader, line, sizeof line), 0);
        lines.push_back(line);
    }
    peer.join();
    EXPECT_EQ(lines, (std::vector<std::string>{"abc", "", "de", "f"}));
}

TEST_F(IoWait, ALongLineComesInPiecesAndEndOfInputIsMinusOne)
{
    io_stream *reader = pair();
    std::string text(250, 'L');
    text += "\n";
    io_write(writers[0], text.data(), (int)text.size());
    io_write(writers[0], "tail", 4);
    io_socket_close(writers[0]);
    writers.clear();
    char line[200];
    ASSERT_EQ(io_getline(reader, line, sizeof line), 0);
    EXPECT_EQ(std::string(line), std::string(199, 'L'));
    ASSERT_EQ(io_getline(reader, line, sizeof line), 0);
    EXPECT_EQ(std::string(line), std::string(51, 'L'));
    EXPECT_EQ(io_getline(reader, line, sizeof line), -1); // "tail" never ended
    EXPECT_EQ(io_getline(reader, line, sizeof line), -1);
}

// A peer that sends part of a line and then nothing: the reader gives up when the
// time is up, and a peer that ends its line in time is read as usual.
TEST_F(IoWait, ALineReadWithATimeLimitGivesUpOnASilentPeer)
{
    io_stream *reader = pair();
    char line[200];
    send(0, "half a li");
    EXPECT_EQ(io_getline_within(reader, line, sizeof line, 30), -1);
    send(0, "ne\r");
    ASSERT_EQ(io_getline_within(reader, line, sizeof line, 10000), 0);
    EXPECT_EQ(std::string(line), "ne"); // what came before the give-up was taken
    EXPECT_EQ(io_getline_within(reader, line, sizeof line, 0), -1);
    send(0, "whole\n");
    ASSERT_EQ(io_getline_within(reader, line, sizeof line, 0), 0);
    EXPECT_EQ(std::string(line), "whole");
    // The length tells the bytes stored, a NUL among them.
    io_write(writers[0], "a\0b\n", 4);
    int length = -1;
    ASSERT_EQ(io_getline_within(reader, line, sizeof line, 10000, &length), 0);
    EXPECT_EQ(std::string(line, length), std::string("a\0b", 3));
}

class IoWrite : public IoWait {
protected:
    int queued_output(size_t index) { return bytequeue_count(&writers[index]->output); }
};

// 3000 bytes through a queue that holds 1020: two full queues go out on the way,
// the last 960 bytes wait for the flush.
TEST_F(IoWrite, BufferedWritesFlushOnlyWhenTheQueueIsFull)
{
    io_stream *reader = pair();
    std::string text;
    for (int i = 0; i < 3000; i++)
        text += (char)('a' + i % 26);
    io_write_buffered(writers[0], text.data(), 500);
    EXPECT_EQ(queued_output(0), 500);
    io_write_buffered(writers[0], text.data() + 500, 2500);
    EXPECT_EQ(queued_output(0), 960);
    EXPECT_EQ(read_bytes(reader, 2040), text.substr(0, 2040));
    io_flush(writers[0]);
    EXPECT_EQ(queued_output(0), 0);
    EXPECT_EQ(read_bytes(reader, 960), text.substr(2040));
}

TEST_F(IoWrite, PrintfQueuesUntilTheFlush)
{
    io_stream *reader = pair();
    std::string text(1999, 'p');
    EXPECT_EQ(io_printf(writers[0], "%s", text.c_str()), 1999);
    EXPECT_EQ(queued_output(0), 1999 - 1020);
    io_flush(writers[0]);
    EXPECT_EQ(read_bytes(reader, 1999), text);
    EXPECT_EQ(io_printf(writers[0], "%d-%s", 42, "x"), 4);
    EXPECT_EQ(queued_output(0), 4);
}

TEST_F(IoWrite, PrintfOfALongerTextLosesNothing)
{
    io_stream *reader = pair();
    std::string text;
    for (int i = 0; i < 5000; i++)
        text += (char)('0' + i % 10);
    EXPECT_EQ(io_printf(writers[0], "<%s>", text.c_str()), 5002);
    io_flush(writers[0]);
    EXPECT_EQ(read_bytes(reader, 5002), "<" + text + ">");
}

TEST(IoPrintf, AFormattedTextEndsAtItsFirstNul)
{
    // The formatted length is the result, but only the text up to a NUL is
    // queued, as a C string is.
    CapturedStream out;
    EXPECT_EQ(io_printf(&out.stream, "ab%cafter", 0), 8);
    EXPECT_EQ(out.all(), "ab");
    std::string text(3000, 'x');
    EXPECT_EQ(io_printf(&out.stream, "%s%c%s", text.c_str(), 0, "tail"), 3005);
    EXPECT_EQ(out.all(), text);
}

TEST_F(IoWrite, PutcharOnAFullQueueWritesTheQueueFirst)
{
    io_stream *reader = pair();
    std::string full(1020, 'f');
    io_write_buffered(writers[0], full.data(), (int)full.size());
    EXPECT_EQ(queued_output(0), 1020);
    io_putchar('!', writers[0]);
    EXPECT_EQ(queued_output(0), 1);
    EXPECT_EQ(read_bytes(reader, 1020), full);
    io_flush(writers[0]);
    EXPECT_EQ(read_bytes(reader, 1), "!");
}

TEST_F(IoWrite, FlushingNothingWritesNothing)
{
    io_stream *reader = pair();
    io_flush(writers[0]);
    io_puts(writers[0], "only");
    io_flush(writers[0]);
    io_flush(writers[0]);
    EXPECT_EQ(read_bytes(reader, 4), "only");
    io_socket_close(writers[0]);
    writers.clear();
    EXPECT_EQ(io_getchar(reader, -1), -1);
}

// A queue larger than the flush's own block drains whole, in order.
TEST(IoFlush, AQueueOfAnySizeGoesOutWhole)
{
    CapturedStream out;
    bytequeue_free(&out.stream.output);
    ASSERT_EQ(bytequeue_init(&out.stream.output, 5000), 0);
    std::string text;
    for (int i = 0; i < 4999; i++)
        text += (char)('A' + i % 23);
    io_write_buffered(&out.stream, text.data(), (int)text.size());
    EXPECT_EQ(out.pending(), 4999);
    io_flush(&out.stream);
    EXPECT_EQ(out.pending(), 0);
    EXPECT_EQ(out.take(), text);
}

TEST(IoTime, MillisecondsMoveForward)
{
    uint32_t start = time_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(time_ms() - start, 20u);
}

} // namespace
