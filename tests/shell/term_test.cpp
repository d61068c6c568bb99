// The terminal's modes: console keys by mode, Ctrl-X and Ctrl-C, the board-command
// filter, the prompt redrawn after board output, lines that wait for the board's
// start-up answers, and the Ctrl-C series.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../config/config_fixture.h"
#include "../cc/code_fixture.h"
#include "bm_common.h"
#include "board_mem.h"
#include "iob_wn.h"
#include "notice.h"
#include "rpc.h"
#include "run_control.h"
#include "term_parts.h"
#include "vek.h"
#include "xmem.h"

namespace {

struct Terminal {
    CapturedStream screen;
    Terminal()
    {
        term = terminal_state{};
        term_console_stream = &screen.stream;
        ledit_init(&term.editor, &screen.stream, stdout);
        term_show_prompt();
        screen.take();
    }
    ~Terminal() { term_console_stream = nullptr; }
    std::string keys(const std::string &bytes)
    {
        for (unsigned char key : bytes)
            term_step(key, 0, &screen.stream);
        io_flush(&screen.stream);
        return screen.take();
    }
    std::string idle()
    {
        term_step(-1, -1, nullptr);
        io_flush(&screen.stream);
        return screen.take();
    }
    int typed_ahead_count() { return io_input_queued(&screen.stream); }
    // Turns of the loop as it runs them: each waits on the console (not at all)
    // and takes its byte, or passes without one; what they showed.
    std::string turns(int count)
    {
        io_stream *sources[] = {&screen.stream, nullptr};
        for (int i = 0; i < count; i++) {
            int which;
            int byte = io_getchar_any(sources, &which, 0);
            term_step(byte, which, byte >= 0 ? &screen.stream : nullptr);
        }
        io_flush(&screen.stream);
        return screen.take();
    }
};

// What the console filter of streams 0 and 2 makes of board text.
std::string filtered(const std::string &input)
{
    unsigned char output[1024];
    int length = sizeof output;
    console_stream_filter(-2, reinterpret_cast<const unsigned char *>(input.data()),
                          (int)input.size(), output, &length);
    return std::string(reinterpret_cast<char *>(output), length);
}

TEST(Terminal, CtrlXLeavesThePromptAndComesBack)
{
    Terminal t;
    EXPECT_EQ(t.keys("\x18"), " Resuming terminal\n");
    EXPECT_EQ(term.mode, MODE_TERMINAL);
    EXPECT_EQ(t.keys("abc\r"), "") << "keys are dropped, not kept";
    EXPECT_EQ(t.keys("\x18"), "vek> \a") << "the prompt, then ^X reaches the editor";
    EXPECT_EQ(term.mode, MODE_PROMPT);
    EXPECT_EQ(t.keys("x"), "x");
    EXPECT_STREQ(term.line, "x");
}

TEST(Terminal, CtrlXInABusyModeBringsThePromptBack)
{
    Terminal t;
    term_set_mode(MODE_BUSY);
    io_puts(term_console_stream, "a line the command ended\n");
    EXPECT_EQ(t.keys("typed\x18"), "a line the command ended\nvek> \a") << "typed: dropped";
    EXPECT_EQ(term.mode, MODE_PROMPT);
    EXPECT_STREQ(term.line, "");
    // After a line the command left open (a load's dots), on a line of its own.
    term_set_mode(MODE_BUSY);
    io_puts(term_console_stream, "Downloading Program (0x120000-0x120257)..");
    EXPECT_EQ(t.keys("\x18"), "Downloading Program (0x120000-0x120257)..\nvek> \a");
}

TEST(Terminal, AnAcceptedLineRunsInTheShell)
{
    Terminal t;
    startup_typed_c();
    rpc_attach_terminal(&t.screen.stream, term_show_prompt, term_leave_board_command);
    std::string shown = t.keys("help2\r");
    rpc_attach_terminal(nullptr, nullptr, nullptr);
    EXPECT_EQ(shown, "help2\r\nerror: help2 undefined\nvek> ");
}

TEST(Terminal, TheBoardCommandFilterHidesTheEchoAndEndsAtByteOne)
{
    Terminal t;
    term_enter_board_command();
    EXPECT_EQ(filtered("vek p"), "");
    EXPECT_EQ(filtered("s\r\nPID  NAME\n"), "PID  NAME\n") << "the echo ends at its line feed";
    EXPECT_EQ(term.mode, MODE_BOARD_COMMAND);
    EXPECT_EQ(filtered("1 idle\n\x01" "after\n"), "1 idle\nafter\n");
    EXPECT_EQ(term.mode, MODE_BOARD_COMMAND_DONE);
    EXPECT_EQ(t.idle(), "vek> ");
    EXPECT_EQ(term.mode, MODE_PROMPT);
    EXPECT_EQ(filtered("\x01 shown\n"), "\x01 shown\n") << "at the prompt nothing is held back";
}

TEST(Terminal, KeysDuringABoardCommandAreNotEdited)
{
    Terminal t;
    term_enter_board_command();
    EXPECT_EQ(t.keys("q"), "") << "they go to the board (none here)";
    EXPECT_STREQ(term.line, "");
    t.keys("\x18");
    EXPECT_EQ(term.mode, MODE_PROMPT);
}

TEST(Terminal, BoardOutputKeepsTheHalfTypedLine)
{
    Terminal t;
    t.keys("hal");
    filtered("board text\n");
    EXPECT_EQ(term_step(-1, -1, nullptr), 1000) << "quiet for less than a second: wait on";
    term.output_time -= 1001;
    EXPECT_EQ(t.idle(), "\nvek> hal");
    EXPECT_EQ(term.output_time, 0u);
    EXPECT_EQ(t.idle(), "");
    // A key typed before the second is over redraws at once, without "\n".
    filtered("more\n");
    EXPECT_EQ(t.keys("f"), "vek> half");
    EXPECT_STREQ(term.line, "half");
}

TEST(Terminal, TheRedrawnPromptKeepsTheCursorInTheLine)
{
    Terminal t;
    t.keys("wrong\x02\x02\x02"); // three to the left: after "wr"
    filtered("board text\n");
    term.output_time -= 1001;
    EXPECT_EQ(t.idle(), "\nvek> wrong\b\b\b");
    EXPECT_EQ(t.keys("o"), "oong\b\b\b") << "typed where the cursor was";
    EXPECT_STREQ(term.line, "wroong");
}

// The terminal with the board link's hooks attached, as the loop runs it.
struct TerminalWithLink : Terminal {
    TerminalWithLink() { term_attach_link(); }
    ~TerminalWithLink()
    {
        rpc_attach_terminal(nullptr, nullptr, nullptr);
        notice_attach(nullptr);
    }
    // A frame from the board on stream 1, checksummed.
    std::string board_frame(const std::string &body)
    {
        char checksum[3];
        snprintf(checksum, sizeof checksum, "%02X", gdb_checksum(body.c_str()));
        std::string frame = "$" + body + "#" + checksum;
        gdb_process_packet(frame.data());
        io_flush(&screen.stream);
        return screen.take();
    }
    std::string notice(const char *text)
    {
        notice_console(&screen.stream, "%s", text);
        return screen.take();
    }
};

TEST(Terminal, NoticesAtThePromptGetTheirOwnLinesAndThePromptComesBackOnce)
{
    TerminalWithLink t;
    t.keys("hal\x02"); // the cursor one to the left
    EXPECT_EQ(t.notice("Cannot create server for tty:6 (port 8794)\n"),
              "\nCannot create server for tty:6 (port 8794)\n");
    EXPECT_EQ(t.notice("Stream 6's window serves port 8795\n"),
              "Stream 6's window serves port 8795\n") << "already on a line of its own";
    EXPECT_EQ(t.idle(), "vek> hal\b") << "drawn again once, the cursor where it was";
    EXPECT_EQ(t.idle(), "");
    EXPECT_EQ(t.notice("\nbegins a line itself\n"), "\nbegins a line itself\n");
    EXPECT_EQ(t.keys("f"), "vek> hal\bfl\b") << "a key draws it at once";
    EXPECT_STREQ(term.line, "hafl");
    // After board text that ended its line the notice follows it, and one redraw
    // serves both.
    filtered("board text\n");
    EXPECT_EQ(t.notice("after board text\n"), "after board text\n");
    EXPECT_EQ(t.idle(), "vek> hafl\b");
    EXPECT_EQ(term.output_time, 0u);
    EXPECT_EQ(t.idle(), "");
}

TEST(Terminal, ANoticeWhileNoPromptIsShownIsOnlyWritten)
{
    TerminalWithLink t;
    term_set_mode(MODE_BUSY);
    EXPECT_EQ(t.notice("busy\n"), "busy\n");
    EXPECT_EQ(t.idle(), "");
    term_show_prompt();
    t.screen.take();
    t.keys("\x18");
    EXPECT_EQ(t.notice("resumed\n"), "resumed\n");
    EXPECT_EQ(t.idle(), "") << "no prompt while the board program runs";
}

TEST(Terminal, AProcessReportAtThePromptKeepsTheLine)
{
    TerminalWithLink t;
    t.keys("hal");
    EXPECT_EQ(t.board_frame("R3,2:00120000;Xbus error"), "\nProcess 2 halted due to bus error\n");
    EXPECT_EQ(t.idle(), "vek> hal");
    EXPECT_EQ(t.board_frame("R5,2:0;K"), "\nProcess 2 finished\n");
    EXPECT_EQ(t.idle(), "vek> hal");
    EXPECT_STREQ(term.line, "hal");
    EXPECT_EQ(term.mode, MODE_PROMPT);
    // A report that ends what was running brings a fresh prompt, as before.
    term_set_mode(MODE_TERMINAL);
    EXPECT_EQ(t.board_frame("R7,3:0;K"), "Process 3 finished\nvek> ");
    EXPECT_STREQ(term.line, "");
}

TEST(Terminal, ABoardResetAtThePromptIsToldAndKeepsTheLine)
{
    TerminalWithLink t;
    t.keys("hal");
    EXPECT_EQ(t.board_frame("R0,0:RESET"), RPC_RESET_NOTICE) << "no second prompt on the line";
    EXPECT_EQ(t.idle(), "vek> hal");
    EXPECT_STREQ(term.line, "hal");
    EXPECT_EQ(t.keys("f"), "f");
    // A reset ends a board command that was running: the prompt comes back.
    term_enter_board_command();
    EXPECT_EQ(t.board_frame("R0,0:RESET"), std::string(RPC_RESET_NOTICE) + "vek> ");
    EXPECT_EQ(term.mode, MODE_PROMPT);
}

// Only the board's end byte ends a board command: neither a process report nor
// the end of an operation left behind the prompt brings the prompt back early.
TEST(Terminal, AProcessReportOrAnOperationsEndDoesNotEndABoardCommand)
{
    TerminalWithLink t;
    term_enter_board_command();
    filtered("ps\r\n");
    EXPECT_EQ(t.board_frame("R5,5:0;K"), "Process 5 finished\n");
    EXPECT_EQ(t.board_frame("R7,2:00120000;Xbus error"), "\nProcess 2 halted due to bus error\n");
    rpc_show_prompt();
    EXPECT_EQ(term.mode, MODE_BOARD_COMMAND);
    EXPECT_EQ(t.idle(), "");
    EXPECT_EQ(filtered("No processes\r\n\x01"), "No processes\r\n");
    rpc_show_prompt();
    EXPECT_EQ(term.mode, MODE_BOARD_COMMAND_DONE);
    EXPECT_EQ(t.idle(), "vek> ");
}

// A script's board command that has answered its line with a prompt of its own
// and then been quiet gets the script's next line, one line at a time, each
// ended with a Return; a command that shows whole lines, or has not echoed its
// line yet, gets none.
TEST(Terminal, AScriptsLinesReachABoardCommandWaitingForKeys)
{
    Terminal t;
    term.keys_from_terminal = false;
    t.screen.type_keys("41\n\r\n.\n");
    term_enter_board_command();
    t.idle();
    EXPECT_EQ(t.turns(3), "");
    EXPECT_EQ(t.typed_ahead_count(), 7) << "no echo yet";
    // The board shows text, then is quiet for a second: the keys left.
    auto left_after = [&t](const char *text) {
        filtered(text);
        term.output_time -= 1001;
        EXPECT_EQ(t.turns(8), "") << text;
        return t.typed_ahead_count();
    };
    EXPECT_EQ(left_after("mm 120200\r\n"), 7) << "echoed, but no prompt of its own";
    filtered("120200: 00 ");
    EXPECT_EQ(term_step(-1, -1, nullptr), 1000) << "at its prompt, not quiet for long yet";
    EXPECT_EQ(t.typed_ahead_count(), 7);
    EXPECT_EQ(left_after(""), 4) << "the first line, and no more";
    EXPECT_EQ(left_after("41\r\n"), 4) << "a whole line shown: no prompt";
    EXPECT_EQ(left_after("120201: 00 "), 3) << "an empty line: its Return";
    EXPECT_EQ(left_after("\r\n120202: 00 "), 0) << "the feed after that Return, then the next line";
    EXPECT_EQ(term.mode, MODE_BOARD_COMMAND);
    filtered("\r\n\x01");
    EXPECT_EQ(t.idle(), "vek> ");
}

TEST(Terminal, CtrlCBreaksAndEmptiesTheLine)
{
    Terminal t;
    t.keys("some");
    term_set_mode(MODE_BUSY);
    EXPECT_EQ(t.keys("\x03"), "[BREAK]\nvek> ");
    EXPECT_EQ(term.mode, MODE_PROMPT);
    EXPECT_STREQ(term.line, "");
}

// The board's start-up queries asked and not yet answered, on the test's clock.
struct TerminalAtStart : Terminal {
    static inline uint32_t now = 1000;
    static uint32_t clock() { return now; }
    static void drop_frame(const std::string &) {}
    TerminalAtStart()
    {
        startup_typed_c();
        rpc_attach_terminal(&screen.stream, term_show_prompt, term_leave_board_command);
        rpc_set_clock(clock);
        rpc_set_transmitter(drop_frame);
        board_query_after_reset();
    }
    ~TerminalAtStart()
    {
        gdb_reset(0);
        rpc_set_transmitter(nullptr);
        rpc_set_clock(nullptr);
        rpc_attach_terminal(nullptr, nullptr, nullptr);
    }
    std::string typed_ahead()
    {
        std::string keys;
        for (int key; (key = io_getchar(&screen.stream, 0)) >= 0;)
            keys.push_back((char)key);
        return keys;
    }
};

// A line that may use the start-up answers waits for them, however fast it
// came; the keys typed meanwhile follow it, as if typed after it. A board that
// does not answer has BOARD_STARTUP_WAIT_MS; then the line runs without the
// answers.
TEST(Terminal, ALineThatUsesTheStartUpAnswersWaitsForThem)
{
    TerminalAtStart t;
    ASSERT_EQ(board_startup_wait_ms(), BOARD_STARTUP_WAIT_MS);
    EXPECT_EQ(t.keys("1+1\r"), "1+1\r");
    EXPECT_EQ(term.mode, MODE_BUSY);
    EXPECT_EQ(t.keys("pwd\rx"), "") << "kept, not echoed";
    t.now += 1000;
    EXPECT_EQ(t.idle(), "") << "still waiting";
    int timeout = term_step(-1, -1, nullptr);
    EXPECT_TRUE(timeout > 0 && timeout <= BOARD_STARTUP_WAIT_MS - 1000) << timeout;
    t.now += BOARD_STARTUP_WAIT_MS - 1000;
    std::string shown = t.idle();
    EXPECT_EQ(shown.find("\n<int> 2\nvek> pwd\r\nCurrent directory is "), 0u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 7), "\nvek> x") << shown;
    EXPECT_STREQ(term.line, "x");
    EXPECT_EQ(t.typed_ahead(), "") << "nothing was put back";

    // Answered (here: the queries dropped), a line runs at once.
    t.keys("\x01\x0b"); // ^A ^K: the line emptied
    board_query_after_reset();
    EXPECT_EQ(t.keys("2+2\r"), "2+2\r");
    rpc_flush();
    EXPECT_EQ(t.idle(), "\n<int> 4\nvek> ");
}

// A board reset while a line waits for the start-up answers: its notice says
// that what was under way has ended, and the line, which had not begun, says so
// and waits on for the answers asked again.
TEST(Terminal, ALineWaitingForTheStartUpAnswersOutlivesABoardReset)
{
    TerminalAtStart t;
    term_attach_link();
    rpc_attach_reset(board_after_reset);
    EXPECT_EQ(t.keys("1+1\r"), "1+1\r");
    char reset[] = "$R0,0:RESET#9B";
    gdb_process_packet(reset);
    EXPECT_EQ(t.screen.take(),
              std::string(RPC_RESET_NOTICE) +
                  "\"1+1\" had not begun: it runs once the board has answered again\n");
    EXPECT_EQ(term.mode, MODE_BUSY);
    EXPECT_GT(board_startup_wait_ms(), 0) << "asked again";
    rpc_flush(); // the answers are in
    EXPECT_EQ(t.idle(), "\n<int> 2\nvek> ");
    rpc_attach_reset(nullptr);
    notice_attach(nullptr);
}

// Each line typed ahead waits for the end of the command before it; keys typed
// while that command runs are dropped, as at any command.
TEST(Terminal, LinesTypedAheadWaitForTheCommandBeforeThem)
{
    TerminalAtStart t;
    run_control_attach_terminal([] { term_set_mode(MODE_BUSY); }, nullptr);
    t.keys("1+1\r*(int *)0x1000\r3*3\r");
    t.now += BOARD_STARTUP_WAIT_MS;
    EXPECT_EQ(t.idle(), "\n<int> 2\nvek> *(int *)0x1000\r\n");
    EXPECT_EQ(term.mode, MODE_BUSY) << "the read waits for the board";
    EXPECT_EQ(t.keys("9\r"), "");
    EXPECT_EQ(t.idle(), "");
    term_show_prompt(); // the read's last step
    EXPECT_EQ(t.idle(), "vek> 3*3\r\n<int> 9\nvek> ");
    EXPECT_EQ(t.idle(), "") << "the key typed during the read is gone";
    run_control_attach_terminal(nullptr, nullptr);
}

// Keys that do not come from a terminal stay queued while a command runs, each
// line waiting for the command before it, whatever its mode; cont from a script
// waits for the board to take the continue.
TEST(Terminal, KeysPipedInWaitForEachCommand)
{
    Terminal t;
    startup_typed_c();
    rpc_attach_terminal(&t.screen.stream, term_show_prompt, term_leave_board_command);
    term.keys_from_terminal = false;
    const struct {
        terminal_mode mode;
        busy_with busy;
    } commands[] = {
        {MODE_BUSY, BUSY_OPERATION}, {MODE_BUSY, BUSY_CONTINUE}, {MODE_BOARD_COMMAND, BUSY_OPERATION}};
    for (auto [mode, busy] : commands) {
        t.screen.type_keys("1+1\r2+2\r");
        term.mode = mode;
        term.busy = busy;
        term_step(-1, -1, nullptr);
        EXPECT_EQ(t.turns(5), "") << mode << " " << busy;
        EXPECT_EQ(t.typed_ahead_count(), 8) << mode << " " << busy;
        term_show_prompt();
        EXPECT_EQ(t.turns(10), "vek> 1+1\r\n<int> 2\nvek> 2+2\r\n<int> 4\nvek> ")
            << mode << " " << busy;
    }
    rpc_attach_terminal(nullptr, nullptr, nullptr);
}

// Watching the board after a Ctrl-X in a script waits for no report: the
// script's keys are taken as a terminal's would be, dropped until its Ctrl-X.
TEST(Terminal, KeysPipedInAfterCtrlXReachTheTerminalMode)
{
    Terminal t;
    startup_typed_c();
    rpc_attach_terminal(&t.screen.stream, term_show_prompt, term_leave_board_command);
    term.keys_from_terminal = false;
    t.screen.type_keys("\x18" "abc\r\x18" "1+1\r");
    EXPECT_EQ(t.turns(20), " Resuming terminal\nvek> \a1+1\r\n<int> 2\nvek> ");
    rpc_attach_terminal(nullptr, nullptr, nullptr);
}

TEST(Terminal, AHostCommandDoesNotWaitForTheStartUpAnswers)
{
    TerminalAtStart t;
    EXPECT_EQ(t.keys("baud\r"), "baud\r\nbaud requires baud rate argument\nvek> ");
    EXPECT_EQ(term.mode, MODE_PROMPT);
}

TEST(Terminal, CtrlCAndCtrlXDropTheWaitingLineAndItsKeys)
{
    for (const char *key : {"\x03", "\x18"}) {
        TerminalAtStart t;
        t.keys("1+1\rtyped");
        EXPECT_NE(t.keys(key), "") << "the prompt is back";
        EXPECT_EQ(term.mode, MODE_PROMPT);
        EXPECT_EQ(t.idle(), "") << "the line does not run";
        EXPECT_EQ(t.typed_ahead(), "");
    }
}

// A typed line's machine counting to 3,000,000, run once: its instruction
// budget is spent long before the end.
byte_machine *long_count(io_stream *out)
{
    code_fragment *code = counting_loop(3000000);
    byte_machine *m = bm_new(out, -2);
    bm_start(m, code_bytes(code), code_size(code));
    bm_go(m);
    return m;
}

struct TerminalWithMachine : Terminal {
    TerminalWithMachine()
    {
        rpc_attach_terminal(&screen.stream, term_show_prompt, term_leave_board_command);
        term_set_mode(MODE_BUSY);
    }
    ~TerminalWithMachine() { rpc_attach_terminal(nullptr, nullptr, nullptr); }
};

TEST(Terminal, AMachineLeftRunningByItsBudgetRunsOnAtIdlePassesToItsPrompt)
{
    TerminalWithMachine t;
    byte_machine *m = long_count(&t.screen.stream);
    ASSERT_EQ(m->state, BM_RUNNING);
    int passes = 0;
    while (m->state == BM_RUNNING && passes < 100)
        EXPECT_EQ(term_step(-1, -1, nullptr), passes++ < 20 ? 0 : -1) << "no wait while it runs";
    EXPECT_EQ(passes, 21);
    EXPECT_EQ(m->state, BM_STOPPED);
    EXPECT_EQ(term.mode, MODE_PROMPT);
    EXPECT_EQ(t.idle(), "vek> ");
}

TEST(Terminal, CtrlCStopsAMachineLeftRunningByItsBudget)
{
    TerminalWithMachine t;
    byte_machine *m = long_count(&t.screen.stream);
    EXPECT_EQ(t.keys("\x03"), "[BREAK]\nvek> ");
    EXPECT_EQ(m->state, BM_STOPPED);
    EXPECT_EQ(term_step(-1, -1, nullptr), -1);
    EXPECT_EQ(t.idle(), "") << "no second prompt";
}

// After "baud" the terminal waits for the board's echo of the line, which is not
// shown; then the host takes the speed. Without an echo in time it keeps its own.
TEST(Terminal, BaudWaitsForTheBoardsEchoBeforeTheHostTakesTheSpeed)
{
    Terminal t;
    option_baud = 38400;
    term_wait_for_baud_echo(9600, 13);
    EXPECT_EQ(term.mode, MODE_BUSY);
    EXPECT_EQ(t.keys("x"), "") << "keys are dropped meanwhile";
    EXPECT_EQ(filtered("\r\n"), "") << "the echo of the line's first Return";
    int timeout = term_step(-1, -1, nullptr);
    EXPECT_TRUE(timeout > BAUD_ECHO_WAIT_MS && timeout <= BAUD_ECHO_WAIT_MS + 7) << timeout;
    EXPECT_EQ(filtered("baud 9600\r\nafter\n"), "after\n");
    EXPECT_EQ(t.idle(), "Changing host baud to 9600\r\nvek> ");
    EXPECT_EQ(option_baud, 9600);

    term_wait_for_baud_echo(19200, 14);
    EXPECT_EQ(filtered("baud 9600\r\n"), "") << "an echo of another speed";
    term.baud.deadline = time_ms() - 1;
    EXPECT_EQ(t.idle(), "The board did not echo \"baud 19200\": the host stays at 9600 baud\nvek> ");
    EXPECT_EQ(option_baud, 9600);
    option_baud = -1;
}

TEST(Terminal, HostBaudWithoutAPortOnlyTellsAndStores)
{
    Terminal t;
    term_set_host_baud(56000);
    EXPECT_EQ(option_baud, 56000);
    io_flush(term_console_stream);
    EXPECT_EQ(t.screen.take(), "Changing host baud to 56000\r\n");
}

// Presses of Ctrl-C in quick succession, in a fresh start of the program.
int presses(int count)
{
    Terminal t;
    for (int i = 0; i < count; i++)
        t.keys("\x03");
    return 7;
}

TEST(TerminalDeath, TheFourthQuickCtrlCEndsVek)
{
    EXPECT_EXIT(exit(presses(3)), testing::ExitedWithCode(7), "")
        << "the first press is no repeat, so three are not enough";
    EXPECT_EXIT(exit(presses(4)), testing::ExitedWithCode(0), "");
}

TEST(Terminal, APauseStartsANewSeries)
{
    Terminal t;
    sleep_ms(BREAK_REPEAT_MS + 100); // after any earlier press
    t.keys("\x03\x03\x03");
    sleep_ms(BREAK_REPEAT_MS + 100);
    EXPECT_EQ(t.keys("\x03\x03\x03"), "[BREAK]\nvek> [BREAK]\nvek> [BREAK]\nvek> ");
}

std::vector<std::string> frames_sent;

void capture_frame(const std::string &frame)
{
    frames_sent.push_back(frame);
}

// The interrupt goes out for the first press of a series and its first quick
// repeat; the second quick repeat only empties the queue.
TEST(Terminal, OnlyTheFirstPressAndItsFirstQuickRepeatInterruptTheProgram)
{
    Terminal t;
    io_stream port;
    board_port = &port;
    rpc_set_transmitter(capture_frame);
    sleep_ms(BREAK_REPEAT_MS + 100); // after any earlier press
    std::vector<size_t> sent;
    for (int press = 0; press < 3; press++) {
        frames_sent.clear();
        t.keys("\x03");
        t.idle();
        sent.push_back(frames_sent.size());
        if (!frames_sent.empty()) {
            EXPECT_NE(frames_sent[0].find(",2:p#"), std::string::npos) << frames_sent[0];
        }
    }
    rpc_set_transmitter(nullptr);
    board_port = nullptr;
    EXPECT_EQ(sent, (std::vector<size_t>{1, 1, 0}));
}

} // namespace

namespace {

TEST(Terminal, SerialDebugTracesEveryByteWithItsSource)
{
    Terminal t;
    serial_debug = 1;
    std::string shown = t.keys("a");
    serial_debug = 0;
    EXPECT_EQ(shown, "{0:97}a");
}

} // namespace
