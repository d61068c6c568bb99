// The board-to-host demultiplexer: which stream window gets which bytes, what the
// raw window gets, and when viewers are flushed, for byte sequences fed in one
// chunk and split at every position.
#include <sys/socket.h>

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
const int UNWATCHED = 6; // a stream nobody views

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
    // Streams whose viewers still hold unflushed bytes after that chunk, which
    // comes while the board's unwatched stream is selected.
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
        {"switches inside the chunk: each stream left is flushed at its end",
         sel(3) + "one" + sel(5) + "two" + sel(4) + "three",
         {{3, "one"}, {5, "two"}, {4, "three"}},
         {4},
         false},
        {"a stream left and selected again is flushed at the end, all of it",
         sel(3) + "a" + sel(5) + "b" + sel(3) + "c",
         {{3, "a"}, {5, "b"}, {3, "c"}},
         {},
         false},
        {"the current stream selected again", sel(4) + "a" + sel(4) + "b", {{4, "a"}, {4, "b"}},
         {},
         false},
    };
}

TEST(Demux, EachCaseInOneChunk)
{
    for (const Case &c : cases()) {
        Viewers viewers;
        demux(sel(UNWATCHED));
        viewers.raw.all();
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

// A destination that keeps each write it was given apart (a packet socket), so
// that a test sees how its output was cut into writes.
struct CountedWrites {
    int ends[2] = {-1, -1};
    io_stream stream;
    CountedWrites()
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        stream.kind = IO_CONSOLE;
        stream.output_fd = ends[0];
        EXPECT_EQ(bytequeue_init(&stream.output, 1023), 0);
    }
    ~CountedWrites()
    {
        bytequeue_free(&stream.output);
        close(ends[0]);
        close(ends[1]);
    }
    // The writes that reached it so far, each whole.
    std::vector<std::string> writes()
    {
        std::vector<std::string> got;
        char block[8192];
        ssize_t n;
        while ((n = recv(ends[1], block, sizeof block, MSG_DONTWAIT)) > 0)
            got.emplace_back(block, n);
        return got;
    }
};

// The board switches streams inside one read: the console (viewer of streams 0
// and 2) and a window's client get what they got before, in the same order, the
// console with the two streams interleaved as the board sent them, and each in
// one write for the read, not one per run. The same bytes in two reads, cut
// anywhere, give every destination the same text.
TEST(Demux, SwitchesInsideOneReadKeepEachDestinationsOrderInOneWrite)
{
    install_filters(); // they show what they get
    std::string bytes, console_text, client_text;
    for (int i = 0; i < 6; i++) {
        std::string line = "line " + std::to_string(i) + " of the board\r\n";
        int stream = i % 3 == 0 ? 0 : i % 3 == 1 ? 5 : 2;
        bytes += sel(stream) + line;
        (stream == 5 ? client_text : console_text) += line;
    }
    bytes += sel(0) + "tail without a line end";
    console_text += "tail without a line end";
    ASSERT_LE(bytes.size(), (size_t)STREAM_CHUNK);
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        CountedWrites console, client;
        for (int n : {0, 2})
            add_stream_viewer_output_only(n, &console.stream);
        add_stream_viewer_output_only(5, &client.stream);
        demux(sel(UNWATCHED));
        if (cut > 0)
            demux(bytes.substr(0, cut));
        demux(bytes.substr(cut));
        streams_flush_current(); // the loop's pass once the reads are done
        std::string where = "cut at " + std::to_string(cut);
        std::vector<std::string> console_writes = console.writes(), client_writes = client.writes();
        if (cut == 0) {
            EXPECT_EQ(console_writes.size(), 1u) << "one read, one write";
            EXPECT_EQ(client_writes.size(), 1u) << "one read, one write";
        } else {
            EXPECT_LE(console_writes.size(), 2u) << where;
            EXPECT_LE(client_writes.size(), 2u) << where;
        }
        std::string shown, sent;
        for (const std::string &w : console_writes)
            shown += w;
        for (const std::string &w : client_writes)
            sent += w;
        EXPECT_EQ(shown, console_text) << where;
        EXPECT_EQ(sent, client_text) << where;
        for (int n : {0, 2})
            remove_stream_viewer(n, &console.stream);
        remove_stream_viewer(5, &client.stream);
    }
}

// What the board sent on other streams before a packet has reached its viewers
// before the packet layer gets the packet: its replies may print or wait.
std::string &console_at_packet = *new std::string;
CapturedStream *packet_console = nullptr;

void packet_filter(int, const unsigned char *, int, unsigned char *, int *output_length)
{
    console_at_packet += packet_console->take();
    *output_length = 0;
}

TEST(Demux, TextBeforeAPacketIsWrittenBeforeThePacketLayerGetsIt)
{
    install_filters();
    CapturedStream console, client;
    packet_console = &console;
    console_at_packet.clear();
    add_stream_viewer_output_only(0, &console.stream);
    add_stream_viewer_output_only(5, &client.stream);
    set_stream_filter(1, packet_filter, 0);
    demux(sel(0) + "before the packet" + sel(5) + "window" + sel(1) + "$R2,0:OK#00" + sel(0) +
          "after");
    set_stream_filter(1, recording_filter<1>, 0);
    EXPECT_EQ(console_at_packet, "before the packet");
    EXPECT_EQ(client.take(), "window") << "flushed before the packet too";
    EXPECT_EQ(console.all(), "after");
    remove_stream_viewer(0, &console.stream);
    remove_stream_viewer(5, &client.stream);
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
