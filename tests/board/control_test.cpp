/*
 * Drives the board's text control channel through control_execute and checks each reply: "ok\n"
 * when the command succeeds, or a single "error: ..." line when it fails. What a command did is
 * then checked through the fixture's take, ask and shell helpers, and through faults_summary,
 * line_bytewise_gap, proc_find and builtin_table_text. The four tests cover, in turn: parsing and
 * usage errors; text, raw bytes and report frames; the fault knobs and board inspection; and
 * ending or halting processes and releasing parked requests.
 */
#include "board_fixture.h"

#include "builtins.h"
#include "control.h"
#include "memory_map.h"
#include "processes.h"

namespace {

using BoardControl = BoardTest;

TEST_F(BoardControl, AnswersEachCommandWithOkOrAnError)
{
    EXPECT_EQ(control_execute("bogus"), "error: unknown command \"bogus\" (try help)\n");
    EXPECT_EQ(control_execute(""), "error: empty command\n");
    std::string help = control_execute("help");
    // The leading newline means fejunk must begin a line of the help text, so a mention inside
    // another entry's description doesn't satisfy the check.
    EXPECT_NE(help.find("\nfejunk <n> "), std::string::npos);
    EXPECT_EQ(help.substr(help.size() - 3), "ok\n");
    // Each case pairs a command with its exact reply, and the command is streamed into the failure
    // message so a mismatch names its case. "drop -1" gets the usage reply rather than a range
    // error, and "peek 120000 0" shows that a count of zero is refused like an oversized one.
    struct usage_case {
        const char *line;
        const char *reply;
    } cases[] = {
        {"send 32 x", "error: usage: send <stream> <text>\n"},
        {"send 1", "error: usage: send <stream> <text>\n"},
        {"send 0 bad\\x4", "error: broken escape in the text\n"},
        {"drop", "error: usage: drop <n>\n"},
        {"drop -1", "error: usage: drop <n>\n"},
        {"pace maybe", "error: usage: pace on|off\n"},
        {"exit 2", "error: no process 2\n"},
        {"halt 40", "error: usage: halt <pid> [<reason>]\n"},
        {"report 5 0;K#", "error: a report body cannot hold \"$\" or \"#\" (use raw for broken frames)\n"},
        {"peek 80000 4", "error: memory not mapped\n"},
        {"peek 120000 0", "error: usage: peek <addr> <n> (hexadecimal, n at most 10000)\n"},
        {"poke 120000 ABC", "error: usage: poke <addr> <hex digits>\n"},
        {"log twice", "error: usage: log [clear]\n"},
    };
    for (const usage_case &c : cases)
        EXPECT_EQ(control_execute(c.line), c.reply) << c.line;
}

TEST_F(BoardControl, SendsTextAndRawBytesAndReports)
{
    // Sending on stream 5 yields FE 05 before the text, with the \r\n escapes arriving as real CR
    // LF bytes.
    EXPECT_EQ(control_execute("send 5 hello world\\r\\n"), "ok\n");
    host_view view = take();
    EXPECT_EQ(view.raw, "\xFE\x05hello world\r\n");
    // raw passes its escaped bytes through unchanged, including a second FE selector. The
    // following send therefore has to emit FE 05 again rather than assume stream 5 is still
    // selected.
    EXPECT_EQ(control_execute("raw \\xFE\\x07x"), "ok\n");
    EXPECT_EQ(take().raw, "\xFE\x07x");
    EXPECT_EQ(control_execute("send 5 again"), "ok\n");
    EXPECT_EQ(take().raw, "\xFE\x05" "again") << "selected again after raw bytes";
    // The report arrives as one frame carrying the given pid and body. The test pins its sequence
    // number to an odd value.
    EXPECT_EQ(control_execute("report 5 0;K"), "ok\n");
    view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].pid, 5u);
    EXPECT_EQ(view.frames[0].body, "0;K");
    EXPECT_EQ(view.frames[0].seq % 2, 1u);
    EXPECT_EQ(control_execute("reset"), "ok\n");
    EXPECT_EQ(take().frames.at(0).body, "RESET");
}

TEST_F(BoardControl, SetsTheKnobsTheKernelNameAndShowsTheBoard)
{
    EXPECT_EQ(control_execute("drop 3"), "ok\n");
    EXPECT_EQ(control_execute("delay 20"), "ok\n");
    EXPECT_EQ(control_execute("park"), "ok\n");
    // A bare park shows as park 1 with park_time -1. clear resets every knob and restores
    // park_time to 200.
    EXPECT_EQ(faults_summary(), "drop 3 corrupt 0 garbage 0 fejunk 0 park 1 delay 20 park_time -1");
    EXPECT_EQ(control_execute("bytewise 5"), "ok\n");
    EXPECT_EQ(line_bytewise_gap(), 5u);
    EXPECT_EQ(control_execute("clear"), "ok\n");
    EXPECT_EQ(faults_summary(), "drop 0 corrupt 0 garbage 0 fejunk 0 park 0 delay 0 park_time 200");
    EXPECT_EQ(line_bytewise_gap(), 0u);

    EXPECT_EQ(control_execute("kernel my kernel"), "ok\n");
    EXPECT_EQ(ask("wkn"), "my kernel");
    // A name holding # is refused and leaves the earlier name in place, as the second wkn query
    // confirms.
    EXPECT_EQ(control_execute("kernel k#1"), "error: a kernel name cannot hold \"$\" or \"#\"\n");
    EXPECT_EQ(ask("wkn"), "my kernel");
    std::string status = control_execute("status");
    EXPECT_NE(status.find("kernel my kernel\n"), std::string::npos);
    EXPECT_NE(status.find("pace off\n"), std::string::npos);

    std::string map = control_execute("map");
    // The first 21 characters include the newline, so the vectors entry must end exactly there.
    EXPECT_EQ(map.substr(0, 21), "0:2:3:vectors:0:400:\n");
    EXPECT_EQ(control_execute("functions"), builtin_table_text() + "ok\n");
    // poke succeeds even at 0x1000, and peek accepts a 0x prefix, replying with the bytes as hex
    // and then ok.
    EXPECT_EQ(control_execute("poke 1000 4E75"), "ok\n") << "ROM too";
    EXPECT_EQ(control_execute("peek 0x1000 2"), "4E75\nok\n");
    std::string log = control_execute("log");
    EXPECT_NE(log.find(" H 2 0 new wkn\n"), std::string::npos);
    // After log clear, log has no entries to print and replies with ok alone.
    EXPECT_EQ(control_execute("log clear"), "ok\n");
    EXPECT_EQ(control_execute("log"), "ok\n");
}

TEST_F(BoardControl, EndsAndHaltsProcessesAndReleasesParkedRequests)
{
    // Loads blink with the D query and starts it from the shell, so process 2 exists for the
    // commands below.
    ASSERT_EQ(ask("D120400,100:blink"), "OK");
    shell("run blink");
    EXPECT_EQ(control_execute("ps").substr(0, 18), "2 program running ");
    EXPECT_EQ(control_execute("halt 2 bus error"), "ok\n");
    // proc_find(2) still finds the process after the halt, and the frame body joins its pc in hex
    // with ";X" and the reason.
    EXPECT_EQ(take().frames.at(0).body, hex_text(proc_find(2)->pc) + ";Xbus error");
    EXPECT_EQ(control_execute("exit 2 7"), "ok\n");
    EXPECT_EQ(take().frames.at(0).body, "7;K");
    // Once exit has reported "7;K", ps lists nothing, so process 2 is gone.
    EXPECT_EQ(control_execute("ps"), "ok\n");

    EXPECT_EQ(control_execute("park"), "ok\n");
    // While park is in effect, the wsb query is answered with W. release then reports how many
    // requests it let go, and the held reply arrives as a frame.
    EXPECT_EQ(ask("wsb"), "W");
    EXPECT_EQ(control_execute("release"), "released 1\nok\n");
    EXPECT_EQ(take().frames.at(0).body, "0011000010000");
}

} // namespace
