/*
 * Checks the board's text shell from the host side: each test feeds the board a typed line or raw
 * bytes, takes what the board sends back, and compares the echoed line, the answer, the closing
 * Control-A and the board's log lines. shell returns the whole answer to one command, while
 * board_receive and take handle answers that arrive in pieces, as in the key-by-key memory editor.
 * ask sends a packet request and returns its reply. The baud test swaps in a host speed through
 * line_set_speed_reader and uses the global host_baud.
 */
#include "board_fixture.h"

#include "builtins.h"
#include "processes.h"

namespace {

using BoardShell = BoardTest;

TEST_F(BoardShell, EchoesAnswersAndEndsWithControlA)
{
    // Each answer repeats the typed line with CR LF, then its text, then Control-A, which marks
    // the end of the answer.
    EXPECT_EQ(shell("ps"), "ps\r\nNo processes\r\n\x01");
    EXPECT_EQ(shell("frob 1"), "frob 1\r\nfrob: unknown command\r\n\x01");
    EXPECT_EQ(shell("clock"), "clock\r\nclock: not available on this kernel\r\n\x01");
    EXPECT_EQ(shell(""), "\r\n\x01");
    EXPECT_EQ(log_lines()[0], "0 - - command ps");
}

TEST_F(BoardShell, ALineWithoutThePrefixGetsNoClosingByte)
{
    // The length is passed because the literal holds a zero byte, which would end it early as a C
    // string.
    board_receive(std::string("\xFE\x00ps\r", 5));
    // This line is answered without the closing byte and is logged as console input, not as a
    // command.
    EXPECT_EQ(take().streams[0], "ps\r\nNo processes\r\n");
    EXPECT_EQ(log_lines()[0], "0 - - console ps");
    // Bytes ahead of the command do not stop it from being answered and closed, but the log names
    // them as junk.
    board_receive(std::string("junk\x01\x0Bvek ps\r"));
    EXPECT_EQ(take().streams[0], "ps\r\nNo processes\r\n\x01");
    EXPECT_EQ(log_lines()[1], "0 - - bad-junk-before-command junk");
}

TEST_F(BoardShell, ShowsTheMapAndMemory)
{
    std::string map = shell("memmap");
    EXPECT_EQ(map.substr(0, 8), "memmap\r\n");
    // Map rows give index, start, end and size in hex; row 9 runs from 120000 to 17ffff, so its
    // size is 17ffff - 120000 + 1 = 60000.
    EXPECT_NE(map.find(" 9  120000  17ffff  060000  Unused        RAM     free\r\n"), std::string::npos);
    EXPECT_NE(map.find(" 0  000000  0003ff  000400  Vector Table  ROM     vectors\r\n"), std::string::npos);
    EXPECT_EQ(map.back(), '\x01');
    std::string free = shell("memfree");
    EXPECT_NE(free.find("765952 bytes free"), std::string::npos) << free;
    // The count is hex: 14 is 20 bytes, so 16 fill the first row and the last 4 stand alone, with
    // the text column padded to line up.
    EXPECT_EQ(shell("md 1000 14"),
              "md 1000 14\r\n"
              "001000: 4e 56 00 00 4e 71 4e 71 4e 71 4e 71 4e 71 4e 71  NV..NqNqNqNqNqNq\r\n"
              "001010: 4e 71 4e 71                                      NqNq\r\n\x01");
    EXPECT_EQ(shell("md 7fff8"), "md 7fff8\r\nmd: bus error at 07fff8\r\n\x01");
    EXPECT_EQ(shell("md"), "md\r\nusage: md <address> [<count>]\r\n\x01");
}

TEST_F(BoardShell, ModifiesMemoryKeyByKeyUntilTheQuitKey)
{
    EXPECT_EQ(shell("mm 120000"), "mm 120000\r\n120000: 00 ") << "no closing byte yet";
    board_receive("4");
    board_receive("2");
    EXPECT_EQ(take().streams[0], "42");
    board_receive("\r");
    EXPECT_EQ(take().streams[0], "\r\n120001: 00 ");
    // 7 is echoed, x is refused with a bell, DEL erases the 7 with backspace-space-backspace,
    // Enter moves on to 120002 leaving 120001 unwritten, LF adds nothing, and - steps back to
    // 120001.
    board_receive("7x\x7F\r\n-");
    EXPECT_EQ(take().streams[0], "7\a\b \b\r\n120002: 00 \r\n120001: 00 ");
    board_receive(".");
    EXPECT_EQ(take().streams[0], "\r\n\x01");
    // "md 120000 2" and its CR LF take 13 characters, so the substring begins at the first dump
    // row.
    EXPECT_EQ(shell("md 120000 2").substr(13, 15), "120000: 42 00  ");
    std::vector<std::string> log = log_lines();
    // One keys line is logged per chunk received, not per key, so the fifth chunk, the quit key,
    // is entry 5.
    EXPECT_EQ(log[1], "0 - - keys 4");
    EXPECT_EQ(log[5], "0 - - keys .");
    // Address 1000 is ROM: its byte reads back, but writing it fails and ends the session with
    // Control-A.
    EXPECT_EQ(shell("mm 1000"), "mm 1000\r\n001000: 4e ");
    board_receive("00\r");
    EXPECT_EQ(take().streams[0], "00\r\nmm: cannot write 001000\r\n\x01") << "ROM";
    EXPECT_EQ(shell("mm 7ffff"), "mm 7ffff\r\n07ffff: 00 ");
    board_receive("\r");
    // Enter at 7ffff moves to 080000, which cannot be read, so the session ends with a bus error
    // there.
    EXPECT_EQ(take().streams[0], "\r\nmm: bus error at 080000\r\n\x01");
}

TEST_F(BoardShell, RunsListsAndKillsPrograms)
{
    ASSERT_EQ(ask("D120400,100:blink"), "OK");
    ASSERT_EQ(ask("D"), "OK");
    EXPECT_EQ(shell("run blink"), "run blink\r\nProcess 2 started: blink at 120400\r\n\x01");
    EXPECT_EQ(shell("run 120400"), "run 120400\r\nProcess 3 started at 120400\r\n\x01");
    EXPECT_EQ(shell("run nothing"), "run nothing\r\nrun: no program nothing\r\n\x01");
    char line[100];
    // A ps row shows pid, state, pc and fp, each as eight hex digits, taken here from the live
    // process.
    snprintf(line, sizeof line, "  2  running  %08x  %08x  blink\r\n", proc_find(2)->pc, proc_find(2)->fp);
    EXPECT_NE(shell("ps").find(line), std::string::npos);
    board_receive(std::string("\xFE\x00\x01\x0Bvek kill 2\r", 15));
    host_view killed = take();
    // The report alone tells of the kill, and only after the answer has ended, so
    // the host's prompt comes back once.
    EXPECT_EQ(killed.streams[0], "kill 2\r\n\x01");
    ASSERT_EQ(killed.frames.size(), 1u);
    EXPECT_EQ(killed.frames[0].pid, 2u);
    EXPECT_EQ(killed.frames[0].body, hex_text(proc_find(3)->pc) + ";Xthe kill command");
    EXPECT_LT(killed.raw.find("\r\n\x01"), killed.raw.find("$"));
    EXPECT_EQ(proc_find(2), nullptr);
    EXPECT_EQ(shell("kill 2"), "kill 2\r\nkill: no process 2\r\n\x01");
    std::string streams = shell("streams");
    EXPECT_NE(streams.find("     0  "), std::string::npos);
    EXPECT_NE(streams.find("packets"), std::string::npos);
}

// "baud" fixes the line's speed once its answer is out: a host still at the old
// speed is not heard and hears nothing, one at the new speed is answered; a
// speed the line does not know is refused; a restart follows the host again.
uint32_t host_baud = 38400;

TEST_F(BoardShell, BaudChangesTheLinesSpeedAfterItsAnswer)
{
    host_baud = 38400;
    line_set_speed_reader([] { return host_baud; });
    // The length 13 covers the zero byte; the answer goes out at the old speed and, lacking the
    // prefix, is not closed.
    board_receive(std::string("\xFE\x00\rbaud 9600\r", 13));
    EXPECT_EQ(take().streams[0], "baud 9600\r\n");
    EXPECT_EQ(line_fixed_speed(), 9600u);
    EXPECT_EQ(line_speed(), 9600u);
    // A packet from a host still at 38400 is dropped and logged as bad-speed with no pid.
    EXPECT_TRUE(send("wkn").frames.empty()) << "the host is still at 38400";
    EXPECT_EQ(log_lines().back().substr(0, 15), "? - - bad-speed");
    host_baud = 9600;
    EXPECT_EQ(ask("wkn"), "simkernel");

    // Refused are an unknown speed, a missing speed, letter O in place of zeros, and an extra
    // argument.
    for (const char *refused : {"baud 12345", "baud", "baud 96OO", "baud 9600 1"}) {
        std::string answer = shell(refused);
        EXPECT_NE(answer.find(" is not a speed of this board, which stays at 9600\r\n\x01"),
                  std::string::npos) << answer;
        EXPECT_EQ(line_speed(), 9600u) << refused;
    }
    EXPECT_EQ(shell("baud 38400"), "baud 38400\r\n\x01") << "the whole answer at 9600";
    EXPECT_EQ(line_speed(), 38400u);
    EXPECT_EQ(line_fixed_speed(), 38400u);
    host_baud = 9600;
    EXPECT_TRUE(send("wkn").frames.empty());

    // A restart sets the fixed speed back to 0, so the line follows the reader again, which now
    // reports 9600.
    board_restart();
    EXPECT_EQ(line_fixed_speed(), 0u) << "the kernel starts on the host's speed";
    EXPECT_FALSE(take().frames.empty()) << "its RESET is heard at 9600";
    EXPECT_EQ(ask("wkn"), "simkernel");
}

} // namespace
