// Board text shown by the port's reader thread while the loop sleeps: it arrives
// whole and in order whichever thread shows each piece, packets stay on the main
// thread, and the loop is woken when the text needs it.
#include <atomic>
#include <thread>
#include <vector>

#include "link_fixture.h"

namespace {

// Which thread ran a window's filter for each piece; the filter shows the piece as
// it is. Touched only under the link's lock (the main thread holds it outside its
// wait, the reader inside it), as all of the link's state.
struct FilterRecord {
    std::thread::id thread;
    int stream;
    std::string text;
};
std::vector<FilterRecord> &records = *new std::vector<FilterRecord>;
std::thread::id main_thread;

template <int N>
void thread_filter(int, const unsigned char *input, int length, unsigned char *output,
                   int *output_length)
{
    records.push_back({std::this_thread::get_id(), N,
                       std::string(reinterpret_cast<const char *>(input), length)});
    memcpy(output, input, length);
    *output_length = length;
}

std::atomic<bool> permit{true};
std::atomic<bool> want_pass{false};

bool permitted()
{
    return permit.load();
}

bool pass_needed()
{
    return want_pass.load();
}

int pieces_on_reader(int stream)
{
    int count = 0;
    for (const FilterRecord &record : records)
        count += record.stream == stream && record.thread != main_thread;
    return count;
}

// The link made anew, with viewers on streams 0, 1 and 3 and the reader showing
// text; the link is made anew again afterwards, so later tests get the plain one.
struct ReaderLink {
    LinkSetup &link = fresh_link_setup();
    CapturedStream view[4];
    ReaderLink()
    {
        main_thread = std::this_thread::get_id();
        records.clear();
        permit = true;
        want_pass = false;
        for (int n : {0, 1, 3}) {
            set_stream_filter(n, n == 0 ? thread_filter<0> : n == 1 ? thread_filter<1>
                                                                    : thread_filter<3>, 0);
            add_stream_viewer_output_only(n, &view[n].stream);
        }
        streams_show_output_on_reader(permitted, pass_needed);
    }
    ~ReaderLink() { link.fresh(); }
    // The terminal loop's part: waits, and routes what the main thread is given.
    void pump(int timeout)
    {
        int which;
        io_stream *object;
        int byte = streams_wait_for_input(&which, timeout, &object);
        if (byte >= 0)
            route_input_char(which, byte);
    }
    // Pumps, as the loop does, without pausing, until the condition holds (or
    // for 10 s at most, so that a fault fails instead of hanging).
    void pump_until(const std::function<bool()> &condition)
    {
        for (int i = 0; i < 500 && !condition(); i++)
            pump(20);
    }
    // Pumps until the viewer of stream n has been given text, in all, of that size.
    void pump_for(int n, size_t size, std::string *got)
    {
        pump_until([&] {
            *got += view[n].all();
            return got->size() >= size;
        });
    }
};

// Numbered lines, so that a piece lost, doubled or out of place shows.
std::string numbered_lines(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// The board sends the text in pieces of the size, a short while apart.
void send_in_pieces(const test_pty &pty, const std::string &text, size_t size)
{
    for (size_t done = 0; done < text.size(); done += size) {
        pty.send(text.substr(done, size));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(LinkReader, ConsoleTextArrivesWholeAndInOrderFromBothThreads)
{
    ReaderLink reader;
    reader.link.pty.send(sel(0));
    std::string text = numbered_lines(400);
    std::thread board([&] { send_in_pieces(reader.link.pty, text, 25); });
    // The loop is busy at first, so that pieces wait in the queue, and now and
    // then afterwards.
    EXPECT_TRUE(eventually([&] { return io_input_queued(reader.link.port) > 2; }));
    std::string got;
    int passes = 0;
    reader.pump_until([&] {
        got += reader.view[0].all();
        if (++passes % 4 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return got.size() >= text.size();
    });
    board.join();
    EXPECT_EQ(got, text);
    EXPECT_GT(pieces_on_reader(0), 0);
    EXPECT_LT(pieces_on_reader(0), (int)records.size());
}

// Switches between streams the reader may show (0 and 3) go on either thread;
// packets, and a piece that selects the packets' stream, however its escapes
// fall across reads, stay on the main thread; each stream's text stays in order.
TEST(LinkReader, PacketsStayOnTheMainThreadAndSwitchesKeepTheOrder)
{
    ReaderLink reader;
    std::string expected_3, expected_0;
    const int rounds = 30;
    std::thread board([&] {
        for (int i = 0; i < rounds; i++) {
            std::string n = std::to_string(i);
            for (std::string piece :
                 {sel(3) + "line " + n + "\r\n", "more " + n + "\r\n",
                  sel(0) + "console " + n + "\r\n" + sel(3) + "switched " + n + "\r\n",
                  sel(1) + "$packet#00", sel(3), FE, std::string(1, '\x03'),
                  "last " + n + "\r\n", FE, FE + FE + "\x01" + "$pk#00", sel(3) + "end " + n + "\r\n"}) {
                reader.link.pty.send(piece);
                // Apart by more than the serial reader's gathering: a piece a read.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        }
    });
    for (int i = 0; i < rounds; i++) {
        std::string n = std::to_string(i);
        expected_3 += "line " + n + "\r\nmore " + n + "\r\nswitched " + n + "\r\nlast " + n +
                      "\r\n\xfe" + "end " + n + "\r\n";
        expected_0 += "console " + n + "\r\n";
    }
    const std::string expected_1 = [&] {
        std::string packets;
        for (int i = 0; i < rounds; i++)
            packets += "$packet#00$pk#00";
        return packets;
    }();
    std::string shown_3, shown_0, packets;
    reader.pump_until([&] {
        shown_3 += reader.view[3].all();
        shown_0 += reader.view[0].all();
        packets += reader.view[1].all();
        return shown_3.size() >= expected_3.size() && shown_0.size() >= expected_0.size() &&
               packets.size() >= expected_1.size();
    });
    board.join();
    EXPECT_EQ(shown_3, expected_3);
    EXPECT_EQ(shown_0, expected_0);
    EXPECT_EQ(packets, expected_1);
    EXPECT_EQ(pieces_on_reader(1), 0) << "a packet ran on the reader";
    EXPECT_GT(pieces_on_reader(3), 0);
}

TEST(LinkReader, NothingIsShownByTheReaderWhileItIsNotPermitted)
{
    ReaderLink reader;
    permit = false;
    reader.link.pty.send(sel(0));
    std::string text = numbered_lines(50);
    std::thread board([&] { send_in_pieces(reader.link.pty, text, 25); });
    std::string got;
    reader.pump_for(0, text.size(), &got);
    board.join();
    EXPECT_EQ(got, text);
    EXPECT_EQ(pieces_on_reader(0), 0);
}

TEST(LinkReader, TextThatNeedsTheLoopEndsItsWait)
{
    ReaderLink reader;
    reader.link.pty.send(sel(0) + "ready\r\n");
    std::string got;
    reader.pump_for(0, 7, &got);
    want_pass = true;
    std::thread board([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        reader.link.pty.send("wake up\r\n");
    });
    // Without a wait that ends, this call would never return.
    int which;
    io_stream *object;
    int byte = streams_wait_for_input(&which, -1, &object);
    board.join();
    EXPECT_EQ(byte, -1);
    EXPECT_EQ(which, -1);
    EXPECT_EQ(reader.view[0].all(), "wake up\r\n");
    EXPECT_EQ(pieces_on_reader(0), 1);
}

// In debug builds a thread that runs the reader's path without the link's lock
// stops at once, rather than racing the main thread, which holds it.
TEST(LinkLockDeath, AThreadWithoutTheLockStopsOnTheReadersPath)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the check is made in debug builds only";
#else
    ReaderLink reader;
    EXPECT_DEATH(std::thread([] { stream_flush(0); }).join(), "Assertion failed");
    stream_flush(0); // the main thread holds the lock
#endif
}

} // namespace
