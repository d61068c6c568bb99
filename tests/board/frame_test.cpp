/*
 * Unit tests for the frame codec and the reply cache, run without the board fixture.
 * frame_assembler takes raw bytes through feed and reports each finished piece as a frame_outcome:
 * complete, restarted, noise or too long. frame_parse_request turns complete text into a
 * frame_request, or returns a short reason why it cannot. frame_encode_reply builds reply frames.
 * The cache functions take no object, so each cache test clears the cache first.
 */
#include <gtest/gtest.h>

#include "frame_codec.h"
#include "reply_cache.h"

namespace {

// Collects the outcomes of one frame_feed call; the assembler keeps unfinished input between
// calls, which lets a frame arrive in pieces.
std::vector<frame_outcome> feed(frame_assembler *a, const std::string &bytes)
{
    std::vector<frame_outcome> out;
    frame_feed(a, bytes, &out);
    return out;
}

TEST(BoardFrame, AssemblesAFrameThatArrivesInPieces)
{
    frame_assembler a;
    frame_assembler_init(&a);
    // Fed one byte per call, the frame completes only on its last checksum digit, and exactly
    // once.
    std::string frame = "$H2,0:wsb#5C";
    std::vector<frame_outcome> all;
    for (char c : frame)
        for (const frame_outcome &o : feed(&a, std::string(1, c)))
            all.push_back(o);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].kind, FRAME_COMPLETE);
    EXPECT_EQ(all[0].text, frame);
}

TEST(BoardFrame, LongFramesUpToTheLimitPassAndLongerOnesAreReported)
{
    frame_assembler a;
    frame_assembler_init(&a);
    std::string body = "M120000,200:" + std::string(1024, 'A');
    std::string inner = "H4,0:" + body;
    char checksum[4];
    // The checksum covers the text between '$' and '#' and is written as two uppercase hex digits.
    snprintf(checksum, sizeof checksum, "%02X", frame_checksum(inner));
    std::string frame = "$" + inner + "#" + checksum;
    // The first 500 bytes end mid-frame and yield nothing; the rest completes a frame of 1046
    // characters, and its 1036-character body parses whole.
    auto out = feed(&a, frame.substr(0, 500));
    EXPECT_TRUE(out.empty());
    out = feed(&a, frame.substr(500));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, FRAME_COMPLETE);
    frame_request r;
    EXPECT_EQ(frame_parse_request(out[0].text, &r), "");
    EXPECT_EQ(r.body, body);

    // A body of FRAME_REQUEST_LIMIT bytes pushes the frame past the limit; the outcome keeps only
    // the first FRAME_REQUEST_LIMIT characters.
    out = feed(&a, "$H6,0:" + std::string(FRAME_REQUEST_LIMIT, 'x') + "#00");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, FRAME_TOO_LONG);
    EXPECT_EQ(out[0].text.size(), FRAME_REQUEST_LIMIT);
}

TEST(BoardFrame, DollarRestartsAndStrayBytesAreNoise)
{
    frame_assembler a;
    frame_assembler_init(&a);
    // A '$' inside an unfinished frame reports that frame as restarted and begins a new one. Bytes
    // outside any frame, before the first '$' or after the checksum, come out as noise.
    auto out = feed(&a, "junk$H2,0:ws$H2,0:wsb#5C!");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].kind, FRAME_NOISE);
    EXPECT_EQ(out[0].text, "junk");
    EXPECT_EQ(out[1].kind, FRAME_RESTARTED);
    EXPECT_EQ(out[1].text, "$H2,0:ws");
    EXPECT_EQ(out[2].kind, FRAME_COMPLETE);
    EXPECT_EQ(out[3].kind, FRAME_NOISE);
    EXPECT_EQ(out[3].text, "!");
}

TEST(BoardFrame, ParsesGoodRequestsAndNamesWhyOthersAreRejected)
{
    // A frame, the reason frame_parse_request must give (empty when it parses), and the fields a
    // good parse must fill.
    struct parse_case {
        const char *frame;
        const char *reason;
        char letter;
        uint32_t seq, pid;
        const char *body;
    } cases[] = {
        {"$H2,0:wsb#5C", "", 'H', 2, 0, "wsb"},
        {"$S4,2:m10000,4#DD", "", 'S', 4, 2, "m10000,4"},
        {"$S4,2:m10000,4#dd", "", 'S', 4, 2, "m10000,4"},
        {"$H2,0:wsb#5D", "checksum", 0, 0, 0, ""},
        {"$H2,0:wsb#5G", "checksum", 0, 0, 0, ""},
        {"$H2,0:wsb5C", "form", 0, 0, 0, ""},
        {"$#0", "form", 0, 0, 0, ""},
        {"$#00", "header", 0, 0, 0, ""},
        {"$R2,0:x#92", "header", 0, 0, 0, ""},
        {"$H2:0,x#88", "header", 0, 0, 0, ""},
        {"$Hx,0:x#CE", "header", 0, 0, 0, ""},
        {"$H3,0:x#89", "odd-seq", 0, 0, 0, ""},
        {"$H10000,0:x#47", "header", 0, 0, 0, ""},
    };
    // Lowercase checksum digits are accepted, a non-hex digit counts as a checksum fault, and a
    // missing '#' or a one-digit checksum is a form fault. Letter R, a misplaced separator, a
    // non-hex or five-digit sequence are header faults. An odd sequence number has its own reason.
    for (const parse_case &c : cases) {
        frame_request r{};
        EXPECT_EQ(frame_parse_request(c.frame, &r), c.reason) << c.frame;
        // Fields are compared only for frames that parse, since rejected ones leave r unspecified.
        if (*c.reason == 0) {
            EXPECT_EQ(r.letter, c.letter) << c.frame;
            EXPECT_EQ(r.seq, c.seq) << c.frame;
            EXPECT_EQ(r.pid, c.pid) << c.frame;
            EXPECT_EQ(r.body, c.body) << c.frame;
        }
    }
}

TEST(BoardFrame, EncodesRepliesAsTheHostReadsThem)
{
    // Replies use letter R, with sequence and pid in uppercase hex and no padding;
    // frame_reply_overhead is the length of the reply with an empty body.
    EXPECT_EQ(frame_encode_reply(4, 0, "332lib"), "$R4,0:332lib#EB");
    EXPECT_EQ(frame_encode_reply(0xFFFE, 0x1F, "OK"), "$RFFFE,1F:OK#E0");
    EXPECT_EQ(frame_reply_overhead(4, 0), std::string("$R4,0:#EB").size());
}

TEST(BoardReplyCache, RemembersTheLastReplyByTheWholeRequest)
{
    // The key is the whole request: changing any one of letter, sequence, pid or body misses.
    cache_clear();
    frame_request wsb{'H', 2, 0, "wsb"};
    cache_store(wsb, "0011000010000");
    ASSERT_NE(cache_find(wsb), nullptr);
    EXPECT_EQ(*cache_find(wsb), "0011000010000");
    frame_request other_body{'H', 2, 0, "wkn"}, other_letter{'S', 2, 0, "wsb"},
        other_pid{'H', 2, 1, "wsb"}, other_seq{'H', 4, 0, "wsb"};
    for (const frame_request &r : {other_body, other_letter, other_pid, other_seq})
        EXPECT_EQ(cache_find(r), nullptr) << r.letter << r.seq << r.pid << r.body;
    cache_store(wsb, "W");
    EXPECT_EQ(*cache_find(wsb), "W") << "storing again replaces";
    cache_clear();
    EXPECT_EQ(cache_find(wsb), nullptr);
}

TEST(BoardReplyCache, OnlyTheLastRequestIsARepeat)
{
    // A host started afresh numbers its requests from 2 again: the earlier
    // session's replies must not answer them.
    cache_clear();
    frame_request wsb{'H', 2, 0, "wsb"}, wkn{'H', 4, 0, "wkn"};
    // Storing the wkn reply pushes out the wsb one, so the cache holds a single entry for the
    // latest request.
    cache_store(wsb, "0011000010000");
    cache_store(wkn, "oldkernel");
    EXPECT_EQ(cache_find(wsb), nullptr);
    ASSERT_NE(cache_find(wkn), nullptr);
    EXPECT_EQ(*cache_find(wkn), "oldkernel");
}

TEST(BoardReplyCache, ALateFinalReplyReplacesItsWaitOnlyWhileItIsTheLastRequest)
{
    cache_clear();
    frame_request call{'S', 2, 2, "j1000,0:"}, next{'H', 4, 0, "wkn"};
    cache_store(call, "W");
    // cache_complete swaps the "W" for the final reply while call is still the latest. Once next
    // is stored, call's entry is gone and the completion changes nothing.
    cache_complete(call, "00000007");
    EXPECT_EQ(*cache_find(call), "00000007");
    cache_store(call, "W");
    cache_store(next, "k");
    cache_complete(call, "00000007");
    EXPECT_EQ(cache_find(call), nullptr);
    EXPECT_EQ(*cache_find(next), "k") << "the newer request keeps its own reply";
}

} // namespace
