/*
 * Tests the multiplexer that shares one line among numbered streams. 0xFE followed by a number up
 * to 31 selects that stream, and 0xFE 0xFE carries one 0xFE data byte. Any other follower is
 * dropped with its escape and reported in bad_escapes. mux_decode splits wire bytes into runs per
 * stream and keeps the selected stream and a pending escape in the decoder between calls.
 * mux_encode adds a selection only when the stream changes.
 */
#include <gtest/gtest.h>

#include "stream_mux.h"

namespace {

// Builds a byte string from int values, so bytes such as 0xFE can be written as numbers.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += (char)v;
    return s;
}

// One decoding case: a description, the wire bytes, the expected runs, the rejected escape
// followers and the stream selected afterwards.
struct decode_case {
    const char *what;
    std::string wire;
    std::vector<mux_run> runs;
    std::vector<int> bad;
    int stream_after;
};

TEST(BoardMux, DecodesSelectionsDoubledEscapesAndJunk)
{
    const decode_case cases[] = {
        {"data before any selection stays on the starting stream", "ab", {{0, "ab"}}, {}, 0},
        {"a selection moves the data", bytes({0xFE, 5}) + "ab", {{5, "ab"}}, {}, 5},
        {"a doubled escape is one data byte",
         bytes({0xFE, 5, 'a', 0xFE, 0xFE, '\n'}), {{5, bytes({'a', 0xFE, '\n'})}}, {}, 5},
        {"escapes that select nothing vanish with their follower",
         bytes({0xFE, 0x20, 'x', 0xFE, 0x41, 0xFE, 0xFF, 'y'}), {{0, "xy"}}, {0x20, 0x41, 0xFF}, 0},
        {"streambreak then selection of stream 1",
         bytes({0xFE, 1, 0xFE, 1}) + "$H2,0:wsb#5C", {{1, "$H2,0:wsb#5C"}}, {}, 1},
        {"runs of two streams", bytes({0xFE, 1, 'p', 0xFE, 0, 'k', 0xFE, 31, 'w'}),
         {{1, "p"}, {0, "k"}, {31, "w"}}, {}, 31},
    };
    for (const decode_case &c : cases) {
        mux_decoder decoder;
        mux_decoder_init(&decoder, 0);
        mux_decoded out;
        // Each case gets a fresh decoder starting on stream 0, so cases cannot affect one another.
        mux_decode(&decoder, c.wire, &out);
        ASSERT_EQ(out.runs.size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < c.runs.size(); i++) {
            EXPECT_EQ(out.runs[i].stream, c.runs[i].stream) << c.what;
            EXPECT_EQ(out.runs[i].bytes, c.runs[i].bytes) << c.what;
        }
        EXPECT_EQ(out.bad_escapes, c.bad) << c.what;
        EXPECT_EQ(decoder.stream, c.stream_after) << c.what;
    }
}

TEST(BoardMux, AnEscapeSplitAcrossReadsDecodes)
{
    mux_decoder decoder;
    mux_decoder_init(&decoder, 0);
    mux_decoded out;
    // The trailing 0xFE waits in escape_pending. The next read's 3 completes the selection, and a
    // 0xFE split across the last two reads still decodes as one data byte.
    mux_decode(&decoder, "a" + bytes({0xFE}), &out);
    EXPECT_TRUE(decoder.escape_pending);
    mux_decode(&decoder, bytes({3}) + "b" + bytes({0xFE}), &out);
    mux_decode(&decoder, bytes({0xFE}), &out);
    ASSERT_EQ(out.runs.size(), 2u);
    EXPECT_EQ(out.runs[0].bytes, "a");
    EXPECT_EQ(out.runs[1].stream, 3);
    EXPECT_EQ(out.runs[1].bytes, "b" + bytes({0xFE}));
}

TEST(BoardMux, EncodingSelectsOnChangeAndDoublesTheEscape)
{
    mux_encoder encoder;
    mux_encoder_init(&encoder);
    EXPECT_EQ(mux_encode(&encoder, 1, "$R"), bytes({0xFE, 1}) + "$R");
    EXPECT_EQ(mux_encode(&encoder, 1, "x"), "x");
    EXPECT_EQ(mux_encode(&encoder, 5, bytes({'a', 0xFE})), bytes({0xFE, 5, 'a', 0xFE, 0xFE}));
    // Empty data emits nothing and leaves stream 5 selected, as the next check confirms.
    EXPECT_EQ(mux_encode(&encoder, 0, ""), "") << "no data, no selection";
    EXPECT_EQ(encoder.selected, 5);
    // mux_select likewise emits a selection only when the stream changes.
    EXPECT_EQ(mux_select(&encoder, 5), "");
    EXPECT_EQ(mux_select(&encoder, 1), bytes({0xFE, 1}));
}

} // namespace
