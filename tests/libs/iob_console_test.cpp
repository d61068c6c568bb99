#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <thread>

#include "io_test_support.h"
#include "iob_keys.h"
#include "iob_wn.h"
#include "xmem.h"

namespace {

// The console of this test process reads a pseudo-terminal that the test types
// into: its slave becomes standard input before the console stream is made.
class IoConsole : public testing::Test {
protected:
    static test_pty *terminal;
    static io_stream *console;

    static void SetUpTestSuite()
    {
        if (terminal != nullptr)
            return;
        terminal = new test_pty;
        int slave = open(terminal->slave.c_str(), O_RDWR | O_NOCTTY);
        dup2(slave, 0);
        close(slave);
        console = io_console_stream();
    }
    void TearDown() override
    {
        io_console_restore();
        io_drain_input(console);
    }
    static std::string keys(size_t n) { return read_bytes(console, n); }
    static termios settings()
    {
        termios now{};
        tcgetattr(terminal->master, &now);
        return now;
    }
};

test_pty *IoConsole::terminal = nullptr;
io_stream *IoConsole::console = nullptr;

TEST_F(IoConsole, IsOneStreamWithAnEmptyName)
{
    EXPECT_EQ(io_console_stream(), console);
    EXPECT_EQ(console->kind, IO_CONSOLE);
    EXPECT_EQ(console->name, "");
    EXPECT_EQ(console->output_fd, 0);
}

TEST_F(IoConsole, EscapeSequencesArriveAsEditingKeys)
{
    io_set_raw_mode(console);
    terminal->send("a\x1b[A\x1b[2~\x1bOD\x1b[3~\x1b[6~z");
    EXPECT_EQ(keys(6), "a\x10\x02\x04\x0e" "z");
}

// A terminal's replies and titles are no keys, however long.
TEST_F(IoConsole, ControlStringsAndLongRepliesAreNoKeys)
{
    io_set_raw_mode(console);
    std::string reply = "\x1b[";
    for (int i = 0; i < 40; i++)
        reply += "12;";
    terminal->send("\x1b]0;hello\x07" + reply + "R" + "\x1bP1$r0m\x1b\\" + "k");
    EXPECT_EQ(keys(1), "k");
}

// A terminal's reply that comes in two reads, the second some 150 ms later (a
// network link's pace): the reply goes on in the second read.
TEST_F(IoConsole, ASequenceSplitAcrossReadsGoesOn)
{
    io_set_raw_mode(console);
    const struct {
        const char *what;
        std::string first, rest, keys;
    } table[] = {
        {"OSC", "1+\x1b]0;ti", "tle\x07" "2\r", "1+2\r"},
        {"CSI", "1+\x1b[1;", "5C2\r", "1+\x06" "2\r"},
        {"CSI after its ESC", "1+\x1b", "[1;5C2\r", "1+\x06" "2\r"},
        {"OSC after its ESC", "1+\x1b", "]11;rgb:ffff/ffff/ffff\x07" "2\r", "1+2\r"},
        {"ST after its ESC", "1+\x1b]0;x\x1b", "\\2\r", "1+2\r"},
        {"after the introducer", "1+\x1bP", "1$r0m\x1b\\2\r", "1+2\r"},
    };
    for (const auto &row : table) {
        terminal->send(row.first);
        sleep_ms(150);
        terminal->send(row.rest);
        EXPECT_EQ(keys(row.keys.size()), row.keys) << row.what;
    }
}

// A control string that never ends, its text coming in pieces, is dropped whole:
// what comes once the terminal has been quiet is typed again.
TEST_F(IoConsole, AControlStringThatNeverEndsIsDropped)
{
    io_set_raw_mode(console);
    terminal->send("\x1b_Gi=1;");
    for (int piece = 0; piece < 10; piece++) {
        sleep_ms(100);
        terminal->send(std::string(10 * 1024, 'x'));
    }
    // The first key after the quiet is typed; one typed in a pause that the
    // reader had not yet seen as quiet would still be dropped, so try again.
    int key = -1;
    for (int tries = 0; tries < 5 && key < 0; tries++) {
        sleep_ms(2 * IO_KEY_WAIT_MS);
        terminal->send("k");
        key = io_getchar(console, 2 * IO_KEY_WAIT_MS);
    }
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(io_input_queued(console), 0);
}

TEST_F(IoConsole, ALoneEscapeIsTheEscapeKey)
{
    io_set_raw_mode(console);
    terminal->send("\x1b");
    EXPECT_EQ(io_getchar(console, -1), 0x1b);
    terminal->send("\x1b" "d");
    EXPECT_EQ(keys(2), "\x1b" "d");
}

TEST_F(IoConsole, RawKeysGiveCtrlCCtrlQAndEnterAsBytes)
{
    io_set_raw_mode(console);
    terminal->send("\x03\x11\r\x13x");
    EXPECT_EQ(keys(5), "\x03\x11\r\x13x");
}

TEST_F(IoConsole, RawModeKeepsOutputProcessingAndIsUndone)
{
    termios original = settings();
    ASSERT_EQ(io_set_raw_mode(console), 1);
    termios raw = settings();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(raw.c_oflag & (OPOST | ONLCR), original.c_oflag & (OPOST | ONLCR));
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    io_console_restore();
    termios back = settings();
    EXPECT_EQ(back.c_lflag, original.c_lflag);
    EXPECT_EQ(back.c_iflag, original.c_iflag);
    EXPECT_EQ(back.c_oflag, original.c_oflag);
}

TEST_F(IoConsole, WritesGoAfterEarlierStdioText)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    int saved_stdout = dup(1);
    dup2(pipe_ends[1], 1);
    printf("first ");
    io_puts(console, "second");
    io_flush(console);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    close(pipe_ends[1]);
    char text[64] = {};
    ssize_t n = read(pipe_ends[0], text, sizeof text - 1);
    close(pipe_ends[0]);
    EXPECT_EQ(std::string(text, n > 0 ? n : 0), "first second");
}

// Text for the error output never lands inside console text still queued: what
// the console holds goes out first, and so does what standard output holds.
TEST_F(IoConsole, ErrorOutputGoesAfterTheConsolesQueuedText)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    int saved_stdout = dup(1), saved_stderr = dup(2);
    dup2(pipe_ends[1], 1);
    dup2(pipe_ends[1], 2);
    printf("stdio, ");
    io_puts(console, "a console line\n");
    fprintf(stderr, "an error\n");
    io_puts(console, "the next line\n");
    io_flush(console);
    fflush(stderr);
    dup2(saved_stdout, 1);
    dup2(saved_stderr, 2);
    close(saved_stdout);
    close(saved_stderr);
    close(pipe_ends[1]);
    char text[128] = {};
    ssize_t n = read(pipe_ends[0], text, sizeof text - 1);
    close(pipe_ends[0]);
    EXPECT_EQ(std::string(text, n > 0 ? n : 0),
              "stdio, a console line\nan error\nthe next line\n");
}

TEST_F(IoConsole, OutputCanGoToAnotherDescriptor)
{
    int terminal_out = dup(0);
    console->output_fd = terminal_out;
    io_puts(console, "shown");
    io_flush(console);
    console->output_fd = 0;
    close(terminal_out);
    char text[16] = {};
    ssize_t n = read(terminal->master, text, sizeof text - 1);
    EXPECT_EQ(std::string(text, n > 0 ? n : 0), "shown");
}

// Standard output left non-blocking by another program fills up: the console
// waits for room instead of losing the rest.
TEST_F(IoConsole, AFullNonBlockingOutputWaitsForRoom)
{
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    fcntl(pipe_ends[1], F_SETPIPE_SZ, 4096);
    fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    std::string text;
    for (int i = 0; i < 100000; i++)
        text += (char)('a' + i % 26);
    std::string got;
    std::thread reader([&] {
        char block[1000];
        ssize_t n;
        while ((n = read(pipe_ends[0], block, sizeof block)) > 0) {
            got.append(block, n);
            usleep(200);
        }
    });
    console->output_fd = pipe_ends[1];
    EXPECT_EQ(io_write(console, text.data(), (int)text.size()), (int)text.size());
    console->output_fd = 0;
    close(pipe_ends[1]);
    reader.join();
    close(pipe_ends[0]);
    EXPECT_EQ(got, text);
}

} // namespace
