/*
 * Tests request handling end to end through the BoardTest fixture. ask sends one body as a fresh
 * request and returns the reply body; request_bytes with board_receive sends exact frames, and
 * take or line_take_output read what went back. Covered are the host's first exchange on stream 1,
 * hex memory access, error replies, resent requests, the map requests and a restart. Every handled
 * or dropped frame adds a line to log_lines: letter, hex sequence, pid, a verdict and the text.
 */
#include "board_fixture.h"

#include "board_memory.h"
#include "memory_map.h"
#include "requests.h"

namespace {

using BoardRequests = BoardTest;

TEST_F(BoardRequests, AnswersTheFirstQueryOfTheHostByteForByte)
{
    // The host selects stream 1 twice before its first frame; the reply selects stream 1 once, and
    // later replies stay on it without a selection.
    board_receive(std::string("\xFE\x01\xFE\x01$H2,0:wsb#5C"));
    EXPECT_EQ(line_take_output(), std::string("\xFE\x01$R2,0:0011000010000#8D"));
    board_receive("$H4,0:wkn#62");
    EXPECT_EQ(line_take_output(), "$R4,0:simkernel#E6") << "stream 1 is still selected";
}

TEST_F(BoardRequests, ReportsTheKernelNameItIsGiven)
{
    EXPECT_EQ(ask("wkn"), "simkernel");
    request_set_kernel_name("332lib");
    EXPECT_EQ(ask("wkn"), "332lib");
}

TEST_F(BoardRequests, ReadsAndWritesMemoryOfAnySizeUpToTheFrame)
{
    EXPECT_EQ(ask("M120000,4:1234ABCD"), "OK");
    EXPECT_EQ(ask("m120000,4"), "1234ABCD");
    EXPECT_EQ(ask("m120001,2", -2), "34AB") << "as the byte machine reads, for process 2";
    std::string digits;
    // 300 bytes, each the low byte of i as two hex digits: substr(1) drops the leading 1 of 0x100
    // + n to leave a zero-padded pair. They are written as 0x12C bytes and read back as 0xC8 and
    // 0x64 bytes.
    for (int i = 0; i < 300; i++)
        digits += hex_text(0x100 + (i & 0xFF)).substr(1);
    EXPECT_EQ(ask("M130000,12C:" + digits), "OK");
    EXPECT_EQ(ask("m130000,C8"), digits.substr(0, 400));
    EXPECT_EQ(ask("m1300C8,64"), digits.substr(400));
    // The largest read whose reply still fits the host's 499 characters.
    size_t overhead = ("$R" + hex_text(seq + 2) + ",0:#00").size();
    uint32_t most = (uint32_t)(499 - overhead) / 2;
    EXPECT_EQ(ask("m130000," + hex_text(most)).size(), most * 2);
    EXPECT_EQ(ask("m130000," + hex_text(most + 1)), "E07");
}

TEST_F(BoardRequests, AnswersErrorsForBadAddressesAndMalformedBodies)
{
    struct error_case {
        const char *body;
        const char *reply;
    } cases[] = {
        {"m80000,4", "E01"},         {"m17FFFE,4", "E01"},       {"M80000,1:00", "E01"},
        {"M1000,2:4E71", "E03"},     {"m", "E02"},               {"m12", "E02"},
        {"m12,", "E02"},             {"m120000,0", "E02"},       {"mxyz,4", "E02"},
        {"m120000,4x", "E02"},       {"M120000,2:ABC", "E02"},   {"M120000,2:ABCDEF", "E02"},
        {"M120000,1:GG", "E02"},     {"M120000,2", "E02"},       {"j1000,3:000000", "E02"},
        {"j1000,8:00000001", "E02"}, {"j1004,0:", "E05"},        {"j1340,0:", "E05"},
        {"wmb:::", "E02"},           {"U:::::", "E02"},        {"D120000,10:", "E02"},
        {"Dx,10:foo", "E02"},        {"D", "E04"},               {"wpc", "E06"},
        {"p", "E06"},                {"c", "E06"},               {"qSupported", ""},
    };
    for (const error_case &c : cases)
        EXPECT_EQ(ask(c.body), c.reply) << c.body;
    std::vector<std::string> log = log_lines();
    // Sequences start at 2 and rise by 2, so the fifth case, "m", is logged as A and the last, the
    // 27th, as 36.
    EXPECT_EQ(log[4], "H A 0 bad-body m") << "malformed bodies are logged as such";
    EXPECT_EQ(log.back(), "H 36 0 unsupported qSupported");
}

TEST_F(BoardRequests, ResentRequestsGetTheCachedReplyAndDoNotRunAgain)
{
    // print() shows whether the call ran: its text appears on stream 0.
    ASSERT_EQ(ask("M120000,3:686900"), "OK");
    // The call's argument is the address just written; the printed text on stream 0 shows that the
    // call ran.
    std::string call = request_bytes('S', 40, 2, "j1200,4:00120000");
    board_receive(call);
    host_view first = take();
    EXPECT_EQ(first.streams[0], "hi");
    ASSERT_EQ(first.frames.size(), 1u);
    EXPECT_EQ(first.frames[0].body, "00000002");
    board_receive(call);
    host_view again = take();
    EXPECT_EQ(again.streams.count(0), 0u) << "not executed twice";
    ASSERT_EQ(again.frames.size(), 1u);
    EXPECT_EQ(again.frames[0].body, "00000002");
    // The resent reply keeps sequence 40, which the log shows as 28 in hex.
    EXPECT_EQ(again.frames[0].seq, 40u);
    std::vector<std::string> log = log_lines();
    EXPECT_EQ(log[log.size() - 2], "S 28 2 new j1200,4:00120000");
    EXPECT_EQ(log.back(), "S 28 2 resent j1200,4:00120000");
    // The same sequence, pid and body under letter H misses the cache, because the letter is part
    // of the key.
    board_receive(request_bytes('H', 40, 2, "j1200,4:00120000"));
    EXPECT_EQ(take().streams[0], "hi") << "another header letter is another request";
}

TEST_F(BoardRequests, DropsAndLogsFramesThatAreNotGoodRequests)
{
    board_receive(std::string("\xFE\x01$H2,0:wsb#5D"));
    board_receive("$H2,0:ws$H3,0:x#89");
    board_receive("noise");
    board_receive("$H4,0:" + std::string(3000, 'x') + "#00");
    board_receive(std::string("\xFE\x41"));
    EXPECT_EQ(take().raw, "") << "nothing is answered";
    std::vector<std::string> log = log_lines();
    // Five receives give six lines: the second holds a restarted frame followed by an odd-sequence
    // one.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0], "? - - bad-checksum $H2,0:wsb#5D");
    EXPECT_EQ(log[1], "? - - bad-restarted $H2,0:ws");
    EXPECT_EQ(log[2], "? - - bad-odd-seq $H3,0:x#89");
    EXPECT_EQ(log[3], "? - - bad-noise noise");
    EXPECT_EQ(log[4].substr(0, 23), "? - - bad-too-long $H4,");
    // The bad escape is logged with 0xFE written as \xfe and its follower as a character.
    EXPECT_EQ(log[5], "? - - bad-escape \\xfeA");
}

TEST_F(BoardRequests, WalksUnloadsAndRecordsDownloadsInTheMap)
{
    // The wmb fields after "wmb:" form a map template; the reply is the matching block's text, or
    // E00 when none matches.
    EXPECT_EQ(ask("wmb::8::foo:::"), "E00");
    EXPECT_EQ(ask("wmb::0:5:::130:"), "4:0:5:free:25000:5b000:");
    // Starting after block 4 finds no other free block of that size.
    EXPECT_EQ(ask("wmb:4:0:5:::130:"), "E00");
    EXPECT_EQ(ask("D120400,180:foo"), "OK");
    EXPECT_EQ(ask("M120400,2:4E75"), "OK");
    // A bare D closes the open download; with none open it gets E04.
    EXPECT_EQ(ask("D"), "OK");
    EXPECT_EQ(ask("D"), "E04") << "no download is open";
    EXPECT_EQ(ask("wmb::8::foo:::"), "a:8:2:foo:120400:180:");
    EXPECT_EQ(ask("wmb:a:8::foo:::"), "E00");
    // A start and size overlapping foo find it.
    EXPECT_EQ(ask("wmb:::::120500:20:"), "a:8:2:foo:120400:180:");
    EXPECT_EQ(ask("m120408,4"), "00000000") << "the checksum word the file command reads";
    EXPECT_EQ(ask("D120500,10:bar"), "E03") << "overlaps foo";
    EXPECT_EQ(ask("D180000,10:bar"), "E01");
    EXPECT_EQ(ask("U::3:3:kernel:400:1fc00:"), "E03");
    // A template that matches no block gets E04, while the kernel, a system block, gets E03.
    EXPECT_EQ(ask("U::8:2:foo:400:180:"), "E04");
    EXPECT_EQ(ask("U::8:2:foo:120400:180:"), "OK");
    EXPECT_EQ(ask("wmb::8::foo:::"), "E00");
    // foo's space merged with its neighbours into one free block of 0x60000 bytes at 0x120000, now
    // numbered 9.
    EXPECT_EQ(ask("wmb::0:2:::60000:"), "9:0:2:free:120000:60000:") << "the space came back";
}

TEST_F(BoardRequests, ARestartSendsResetAndForgetsRamPrograms)
{
    ASSERT_EQ(ask("D120000,100:ramprog"), "OK");
    ASSERT_EQ(ask("D"), "OK");
    // board_restart sends an unrequested RESET reply with an odd sequence, unlike the even numbers
    // requests use.
    board_restart();
    host_view view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].body, "RESET");
    EXPECT_EQ(view.frames[0].seq % 2, 1u);
    EXPECT_EQ(ask("wmb::::ramprog:::"), "E00");
    EXPECT_EQ(ask("wsb"), "0011000010000");
}

} // namespace

namespace {

using BoardRequests = BoardTest;

// Shows that a host started afresh still hears replies: the board must select a stream again even
// though it last selected that same stream for the old host.
TEST_F(BoardRequests, AHostStartedAgainWhileTheBoardRunsHearsItsReplies)
{
    board_receive(std::string("\xFE\x01\xFE\x01$H2,0:wsb#5C"));
    line_take_output();
    // The new host begins with its streambreak and selection and knows of no
    // selection of the board's, so the reply must select stream 1 again.
    board_receive(std::string("\xFE\x01\xFE\x01$H2,0:wkn#60"));
    EXPECT_EQ(line_take_output(), std::string("\xFE\x01$R2,0:simkernel#E4"));
    // Its board command likewise, after the console answered the old host.
    shell("ps");
    board_receive(std::string("\xFE") + '\0' + "\x01\x0Bvek ps\r");
    // The reply to the new host's command must again start by selecting stream 0.
    EXPECT_EQ(line_take_output().substr(0, 2), std::string("\xFE") + '\0');
}

} // namespace
