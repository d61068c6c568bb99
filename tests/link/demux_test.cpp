// The board-to-host demultiplexer: which stream window gets which bytes, what the
// raw window gets, and when viewers are flushed, for byte sequences fed in one
// chunk and split at every position.
#include <map>
#include <utility>
#include <vector>

#include "link_fixture.h"

namespace {

// Every piece a window's filter is handed, in order; the filter shows it as it is.
std::vector<std::pair<int, std::string>> pieces;

template <int N>
void recording_filter(int context, const unsigned char *input, int length, unsigned char *output,
                      int *output_length)
{
    EXPECT_EQ(context, -2);
    EXPECT_EQ(*output_length, FILTER_CAPACITY);
    pieces.emplace_back(N, std::string(reinterpret_cast<const char *>(input), length));
    memcpy(output, input, length);
    *output_length = length;
}

const int watched[] = {0, 1, 2, 3, 4, 5, 31};

void install_filters()
{
    static int installed = -1; // on the link made that often anew
    LinkSetup &link = link_setup();
    if (installed == link.generation)
        return;
    set_stream_filter(0, recording_filter<0>, 0);
    set_stream_filter(1, recording_filter<1>, 0);
    set_stream_filter(2, recording_filter<2>, 0);
    set_stream_filter(3, recording_filter<3>, 0);
    set_stream_filter(4, recording_filter<4>, 0);
    set_stream_filter(5, recording_filter<5>, 0);
    set_stream_filter(31, recording_filter<31>, 0);
    installed = link.generation;
}

// Viewers on every watched stream and on the raw window for one case.
struct Viewers {
    std::map<int, CapturedStream> stream;
    CapturedStream raw;
    Viewers()
    {
        install_filters();
        for (int n : watched)
            add_stream_viewer_output_only(n, &stream[n].stream);
        window_add_viewer(raw_window_of(), &raw.stream, 0);
        pieces.clear();
    }
    ~Viewers()
    {
        for (auto &[n, capture] : stream)
            remove_stream_viewer(n, &capture.stream);
        remove_raw_viewer(&raw.stream);
    }
    // Everything each stream's viewer got, flushed or not.
    std::map<int, std::string> received()
    {
        std::map<int, std::string> got;
        for (auto &[n, capture] : stream)
            if (std::string text = capture.all(); !text.empty())
                got[n] = text;
        return got;
    }
};

struct Case {
    const char *what;
    std::string bytes;
    // The pieces the filters get when the bytes come in one chunk.
    std::vector<std::pair<int, std::string>> runs;
    // Streams whose viewers still hold unflushed bytes after that chunk.
    std::vector<int> pending;
    bool raw_flushed;
};

std::vector<Case> cases()
{
    return {
        {"escaped 0xFE inside a line", sel(5) + "ab" + FE + FE + "\n", {{5, "ab\xfe\n"}}, {}, true},
        {"no line end: nothing flushed", sel(3) + "xyz", {{3, "xyz"}}, {3}, false},
        {"0xFE then junk vanishes", sel(3) + "a" + FE + "\x20" + "b" + FE + "A" + FE + "\xff" + "c",
         {{3, "abc"}},
         {3},
         false},
        {"a new selection flushes the old stream", sel(3) + "one" + sel(5) + "two\n",
         {{3, "one"}, {5, "two\n"}},
         {},
         true},
        {"a line end before a selection does not count after it", sel(3) + "a\n" + sel(5) + "b",
         {{3, "a\n"}, {5, "b"}},
         {5},
         false},
        {"stream 1 is always flushed", sel(1) + "$R0,0:OK#00", {{1, "$R0,0:OK#00"}}, {}, true},
        {"both console streams", sel(0) + "hello\r\n" + sel(2) + "world",
         {{0, "hello\r\n"}, {2, "world"}},
         {2},
         false},
        {"the highest stream", sel(31) + "z\n", {{31, "z\n"}}, {}, true},
        {"a run that is only an escaped 0xFE", sel(4) + FE + FE, {{4, "\xfe"}}, {4}, false},
        {"selection again with no data between", sel(3) + sel(3) + sel(4) + "q\n",
         {{4, "q\n"}},
         {},
         true},
    };
}

TEST(Demux, EachCaseInOneChunk)
{
    for (const Case &c : cases()) {
        Viewers viewers;
        demux(c.bytes);
        EXPECT_EQ(pieces, c.runs) << c.what;
        std::vector<int> pending;
        for (auto &[n, capture] : viewers.stream)
            if (capture.pending() > 0)
                pending.push_back(n);
        EXPECT_EQ(pending, c.pending) << c.what;
        EXPECT_EQ(viewers.raw.pending() == 0, c.raw_flushed) << c.what;
        EXPECT_EQ(viewers.raw.all(), c.bytes) << c.what << ": the raw window gets every byte";
    }
}

TEST(Demux, EachCaseSplitAtEveryPosition)
{
    for (const Case &c : cases()) {
        std::map<int, std::string> expected;
        for (auto &[n, run] : c.runs)
            expected[n] += run;
        for (size_t at = 1; at < c.bytes.size(); at++) {
            Viewers viewers;
            demux(c.bytes.substr(0, at));
            demux(c.bytes.substr(at));
            std::string where = std::string(c.what) + ", split at " + std::to_string(at);
            EXPECT_EQ(viewers.received(), expected) << where;
            EXPECT_EQ(viewers.raw.all(), c.bytes) << where;
        }
    }
}

TEST(Demux, AReadEndingInTheEscapeIsCompletedByTheNext)
{
    Viewers viewers;
    demux(sel(3) + "a" + FE);
    demux(sel(5).substr(1) + "b\n"); // the 5 that completes the selection
    demux(FE);
    demux(FE + "\n");
    EXPECT_EQ(viewers.stream[3].all(), "a");
    EXPECT_EQ(viewers.stream[5].all(), "b\n\xfe\n");
}

TEST(Demux, ASelectionAloneFlushesTheOldStream)
{
    Viewers viewers;
    demux(sel(3) + "abc");
    EXPECT_EQ(viewers.stream[3].pending(), 3);
    demux(sel(5));
    EXPECT_EQ(viewers.stream[3].pending(), 0);
    EXPECT_EQ(viewers.stream[3].take(), "abc");
}

TEST(Demux, TheIdlePassFlushesWhatARunLeft)
{
    Viewers viewers;
    demux(sel(4) + "tail");
    EXPECT_EQ(viewers.stream[4].pending(), 4);
    streams_flush_current();
    EXPECT_EQ(viewers.stream[4].take(), "tail");
    EXPECT_EQ(viewers.raw.pending(), 0);
}

TEST(Demux, AFullRunReachesTheFilterInPiecesOfItsCapacity)
{
    Viewers viewers;
    demux(sel(0));
    pieces.clear();
    demux(std::string(STREAM_CHUNK, 'x'));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].second.size(), 1024u);
    EXPECT_EQ(pieces[1].second.size(), 76u);
    EXPECT_EQ(viewers.stream[0].all().size(), (size_t)STREAM_CHUNK);
}

// In a fresh start of the program: no stream selected yet.
bool early_bytes_reach_only_the_raw_window()
{
    Viewers viewers;
    demux("early\n");
    bool alone = viewers.received().empty() && pieces.empty() && viewers.raw.all() == "early\n";
    demux(sel(3) + "late");
    std::map<int, std::string> late = {{3, "late"}};
    return alone && viewers.received() == late;
}

TEST(Demux, DataBeforeTheFirstSelectionReachesOnlyTheRawWindow)
{
    EXPECT_EXIT(exit(early_bytes_reach_only_the_raw_window() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(Demux, BytesFromThePortAreTakenAsOneChunk)
{
    LinkSetup &link = link_setup();
    Viewers viewers;
    std::string bytes = sel(3) + "from the line\n";
    link.pty.send(bytes);
    ASSERT_TRUE(eventually([&] { return queued_input(link.port) == (int)bytes.size(); }));
    int which;
    io_stream *object;
    int first = streams_wait_for_input(&which, 1000, &object);
    ASSERT_EQ(object, link.port);
    EXPECT_EQ(route_input_char(which, first), 1);
    EXPECT_EQ(pieces, (std::vector<std::pair<int, std::string>>{{3, "from the line\n"}}));
    EXPECT_EQ(viewers.stream[3].take(), "from the line\n");
}

} // namespace
