#include <gtest/gtest.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "io_test_support.h"
#include "iob_baud2.h"
#include "iob_wn.h"
#include "iob_wn_parts.h"

namespace {

// Every test ends with its port's reader gone: it stops once the test's
// pseudo-terminal closes.
class IoSerial : public ThreadsEndWithTheTest {};
class IoEndWait : public ThreadsEndWithTheTest {};

TEST_F(IoSerial, PortNamesMapToDevices)
{
    const struct {
        std::string port, device;
    } table[] = {
        {"com1", "/dev/ttyS0"},      {"com12", "/dev/ttyS11"},  {"/dev/pts/3", "/dev/pts/3"},
        {"./here", "./here"},        {"ttyUSB0", "/dev/ttyUSB0"}, {"comx", "/dev/comx"},
        {"com0", "/dev/com0"},       {"com", "/dev/com"},
        {"/" + std::string(300, 'p'), "/" + std::string(300, 'p')},
    };
    for (const auto &row : table)
        EXPECT_EQ(io_serial_device_path(row.port), row.device) << row.port;
}

TEST_F(IoSerial, RatesOutsideTheListGive9600)
{
    for (long rate : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 128000, 256000})
        EXPECT_EQ(io_serial_rate(rate), rate);
    for (long rate : {0L, -1L, 57600L, 115200L, 12345L, 1L << 40})
        EXPECT_EQ(io_serial_rate(rate), 9600) << rate;
}

TEST_F(IoSerial, OpensTheSlaveRawAt9600)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->name, pty.slave);
    EXPECT_EQ(port->kind, IO_SERIAL);
    EXPECT_EQ(port->baud_rate, 9600);
    EXPECT_EQ(baud2_get_speed(pty.master), 9600);
    termios settings;
    ASSERT_EQ(tcgetattr(pty.master, &settings), 0); // the slave's settings
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_EQ(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), (tcflag_t)CS8);
    EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(settings.c_cc[VMIN], 1);
}

TEST_F(IoSerial, DevicesThatCannotBeOpenedGiveNull)
{
    EXPECT_EQ(io_serial_open("/nonexistent/port"), nullptr);
    EXPECT_EQ(io_serial_open("/dev/null"), nullptr); // not a terminal
}

TEST_F(IoSerial, TheOtherSideSeesTheSpeedSet)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    const struct {
        long requested, seen;
    } table[] = {{19200, 19200}, {56000, 56000}, {256000, 256000}, {38400, 38400},
                 {14400, 14400}, {128000, 128000}, {57600, 9600}, {115200, 9600}};
    for (auto row : table) {
        EXPECT_EQ(io_serial_set_baud(row.requested, port), 1);
        EXPECT_EQ(baud2_get_speed(pty.master), row.seen) << row.requested;
        // Both directions, also after a rate that needed termios2.
        EXPECT_EQ(baud2_get_input_speed(pty.master), row.seen) << row.requested;
        EXPECT_EQ(port->baud_rate, row.requested);
    }
}

// A port that an earlier program left at a rate without a termios constant opens
// at 9600 in both directions.
TEST_F(IoSerial, OpeningResetsBothDirectionsOfAPortLeftAtAnOddRate)
{
    test_pty pty;
    int earlier = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(earlier, 0);
    ASSERT_EQ(baud2_set_speed(earlier, 56000), 0);
    io_stream *port = io_serial_open(pty.slave.c_str());
    close(earlier);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(baud2_get_speed(pty.master), 9600);
    EXPECT_EQ(baud2_get_input_speed(pty.master), 9600);
}

TEST_F(IoSerial, ChangingTheSpeedDiscardsQueuedInput)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    pty.send("abc");
    ASSERT_TRUE(eventually([&] { return queued_input(port) == 3; }));
    io_serial_set_baud(19200, port);
    int which;
    EXPECT_EQ(io_getchar_multiple_inputs(&port, &which, 0, 1), -1);
    EXPECT_EQ(which, -1);
}

// Pieces every 1 ms go on a few at a time, a piece after a pause at once, and
// nothing waits longer than the hold time.
TEST_F(IoSerial, QuickPiecesAreGatheredForTheHoldTimeOnly)
{
    const struct {
        uint32_t at;     // time_ms of the piece
        size_t bytes;
        bool hand_on;    // all held goes on now
        int wait;        // what the reader may wait for more afterwards
    } pieces[] = {
        {100, 25, true, -1},  // after a pause: at once
        {101, 25, false, 3},  // 1 ms later: held
        {102, 25, false, 2},
        {103, 25, false, 1},
        {104, 25, true, -1},  // the first held has waited 3 ms
        {114, 256, true, -1}, // 10 ms pieces never wait
        {124, 256, true, -1},
        {125, 256, false, 3},
        {125, 256, true, -1}, // a flood goes on in pieces of the limit
        {126, 5, false, 3},
        {128, 5, true, -1},   // a gap of 2 ms ends the gathering
    };
    iob_gather gather;
    std::string expected_held;
    unsigned char data[IOB_READ_BLOCK] = {};
    for (const auto &p : pieces) {
        EXPECT_EQ(iob_gather_piece(&gather, data, p.bytes, p.at), p.hand_on) << "at " << p.at;
        if (p.hand_on)
            gather.held.clear(); // as the reader does when it queues them
        EXPECT_EQ(iob_gather_wait(&gather, p.at), p.wait) << "at " << p.at;
    }
    gather.held = "x";
    gather.held_since = 200;
    EXPECT_EQ(iob_gather_wait(&gather, 205), 0) << "overdue: at once";
}

// A reply packet or an echo that comes right after the host wrote is what the
// host waits for: it is never held, also when its pieces come quickly.
TEST_F(IoSerial, AnswersToAWriteAreNeverHeld)
{
    iob_gather gather;
    unsigned char data[8] = {};
    EXPECT_TRUE(iob_gather_piece(&gather, data, 8, 100, true));
    gather.held.clear();
    EXPECT_TRUE(iob_gather_piece(&gather, data, 8, 101, true)) << "quick, but an answer";
    gather.held.clear();
    EXPECT_FALSE(iob_gather_piece(&gather, data, 8, 102, false)) << "quick and no answer: held";
    EXPECT_TRUE(iob_gather_piece(&gather, data, 8, 103, true)) << "an answer takes the held along";
    EXPECT_EQ(gather.held.size(), 16u);
}

// The answer to a write can only come once the write is through on the line: a
// 300-byte memory write takes 80 ms at 38400 baud, and its reply comes after
// that, not within IOB_ANSWER_MS of the moment the device took the bytes. A
// write behind another goes out after it; the clock wraps.
TEST_F(IoSerial, AnswersAreAwaitedFromWhenTheWriteIsThroughOnTheLine)
{
    const struct {
        uint32_t line_done, now;
        size_t bytes;
        int baud;
        uint32_t through;
    } writes[] = {
        {0, 1000, 624, 38400, 1163},       // 162.5 ms, rounded up
        {0, 1000, 1, 38400, 1001},         // a key: a fraction of a ms
        {0, 1000, 624, 9600, 1650},
        {1163, 1100, 624, 38400, 1326},    // behind the one still going out
        {1163, 5000, 10, 38400, 5003},     // the line was idle meanwhile
        {UINT32_MAX - 10, UINT32_MAX - 20, 96, 9600, 89}, // across the wrap
        {0, 1000, 0, 38400, 1000},
    };
    for (const auto &w : writes)
        EXPECT_EQ(iob_line_done(w.line_done, w.now, w.bytes, w.baud), w.through)
            << w.bytes << " bytes at " << w.now;
    const struct {
        uint32_t line_done, now;
        bool due;
    } inputs[] = {
        {1163, 1100, true},                      // the write still going out
        {1163, 1163 + IOB_ANSWER_MS - 1, true},
        {1163, 1163 + IOB_ANSWER_MS, false},
        {89, UINT32_MAX - 5, true},              // before the wrap, the write through after it
        {UINT32_MAX - 5, 40, true},
        {UINT32_MAX - 5, 200, false},
    };
    for (const auto &i : inputs)
        EXPECT_EQ(iob_answer_due(i.line_done, i.now), i.due) << "at " << i.now;
}

TEST_F(IoSerial, SetBaudRefusesOtherStreams)
{
    io_stream *socket = io_socket_create("127.0.0.1", 1);
    ASSERT_NE(socket, nullptr);
    EXPECT_EQ(io_serial_set_baud(9600, socket), -1);
    io_socket_close(socket);
}

std::string pattern(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; i++)
        bytes[i] = (char)(i * 7 % 251);
    return bytes;
}

// The main thread is busy elsewhere: the reader fills the queue and then waits;
// once the main thread reads, a megabyte arrives whole and in order.
TEST_F(IoSerial, AMegabyteArrivesWholeWhileTheReaderWaitsForRoom)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    const std::string sent = pattern(1 << 20);
    std::thread board([&] { pty.send(sent); });
    EXPECT_TRUE(eventually([&] { return queued_input(port) == 1019; }));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> guard(port->state->lock);
        return port->state->reader_waiting;
    }));
    std::string got = read_bytes(port, sent.size());
    board.join();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

// Board output in 1 ms pieces, as a USB adapter delivers it, first as the answer
// to a write and then unasked, held while the reader sleeps: every byte arrives,
// in order.
TEST_F(IoSerial, QuickPiecesArriveWholeAndInOrder)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    const std::string sent = pattern(150 * 25);
    io_write_buffered(port, "k", 1); // what comes in the first 100 ms is an answer
    io_flush(port);
    std::thread board([&] {
        for (size_t at = 0; at < sent.size(); at += 25) {
            pty.send(sent.substr(at, 25));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::string got = read_bytes(port, sent.size());
    board.join();
    EXPECT_TRUE(got == sent);
}

TEST_F(IoSerial, WritesReachTheOtherSideInOrder)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    const std::string sent = pattern(100000);
    std::string got;
    std::thread board([&] {
        char block[4096];
        while (got.size() < sent.size()) {
            ssize_t n = read(pty.master, block, sizeof block);
            if (n <= 0)
                break;
            got.append(block, n);
        }
    });
    io_write_buffered(port, sent.data(), (int)sent.size());
    io_flush(port);
    board.join();
    EXPECT_TRUE(got == sent);
}

// When the far side is gone its last bytes are still read, then the end is told
// once, with no system error for a line that hung up, and the reader stops
// instead of spinning.
TEST_F(IoSerial, AVanishedLineEndsItsInputAndCostsNoCpu)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    pty.send("last");
    EXPECT_EQ(io_getchar(port, 5000), 'l');
    pty.close_master();
    int which;
    std::string rest;
    int byte;
    while ((byte = io_getchar_multiple_inputs(&port, &which, 5000, 1)) >= 0)
        rest += (char)byte;
    EXPECT_EQ(rest, "ast");
    EXPECT_EQ(which, 0) << "the end, not a time-out";
    EXPECT_TRUE(io_stream_ended(port));
    EXPECT_EQ(io_stream_end_error(port), 0);
    double before = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(process_cpu_seconds() - before, 0.1);
    EXPECT_EQ(io_getchar_multiple_inputs(&port, &which, 0, 1), -1);
    EXPECT_EQ(which, -1) << "told once";
}

// The reader offers each piece to the input hook first: what the hook took is not
// queued, what it left is, and together they are the line's bytes in order.
std::string &hooked = *new std::string;
std::atomic<int> hook_calls{0};

bool take_every_other_piece(io_stream *, const unsigned char *bytes, int length)
{
    if (hook_calls++ % 2 == 1)
        return false;
    hooked.append(reinterpret_cast<const char *>(bytes), length);
    return true;
}

TEST_F(IoSerial, TheInputHookTakesPiecesBeforeTheQueue)
{
    hooked.clear();
    hook_calls = 0;
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    io_set_input_hook(port, take_every_other_piece);
    std::string queued;
    for (int i = 0; i < 6; i++) {
        std::string piece = "piece " + std::to_string(i) + ";";
        // Apart by more than the gathering's gap, so that each is a piece of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * IOB_GATHER_GAP_MS));
        pty.send(piece);
        EXPECT_TRUE(eventually([&] { return hook_calls.load() > i; }));
        if (i % 2 == 1)
            queued += read_bytes(port, piece.size());
    }
    io_set_input_hook(port, nullptr);
    pty.send("after");
    queued += read_bytes(port, 5);
    EXPECT_EQ(hooked, "piece 0;piece 2;piece 4;");
    EXPECT_EQ(queued, "piece 1;piece 3;piece 5;after");
    EXPECT_EQ(io_input_queued(port), 0);
}

// io_end_wait ends the wait for input, from another thread or before it begins,
// once; the layer's other waits do not hear it.
TEST_F(IoEndWait, EndsOnlyTheWaitForInput)
{
    test_pty pty;
    io_stream *port = io_serial_open(pty.slave.c_str());
    ASSERT_NE(port, nullptr);
    io_end_wait();
    EXPECT_EQ(io_wait_for_input(&port, 1, -1), -1); // ended before it began
    std::thread other([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        io_end_wait();
    });
    EXPECT_EQ(io_wait_for_input(&port, 1, -1), -1); // would wait for ever otherwise
    other.join();
    io_end_wait();
    EXPECT_EQ(io_getchar(port, 30), -1); // a time-out of its own, the end still due
    EXPECT_EQ(io_wait_for_input(&port, 1, -1), -1);
    pty.send("x");
    EXPECT_EQ(io_wait_for_input(&port, 1, -1), 0);
    EXPECT_EQ(io_input_queued(port), 1);
    EXPECT_EQ(io_getchar(port, 0), 'x');
}

} // namespace
