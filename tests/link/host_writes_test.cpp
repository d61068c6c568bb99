// What the host sends to the board: stream selection only on change, data bytes as
// they are, streambreaks queued (and left out with sb_inhibit).
#include "link_fixture.h"

namespace {

// Each test's view of the one shared link. It drains whatever earlier tests left on the master
// side and keeps sb_inhibit at 0 on entry and on exit, so a case that sets it cannot carry into
// the next test.
struct Port {
    LinkSetup &link = link_setup();
    Port()
    {
        board_reads_now(link.pty.master); // whatever an earlier test left
        sb_inhibit = 0;
    }
    ~Port() { sb_inhibit = 0; }
    std::string reads(size_t n) { return board_reads(link.pty.master, n); }
    // Counts the bytes still held in the port's output queue, which have not yet been written to
    // the pseudo-terminal.
    int queued() { return bytequeue_count(&link.port->output); }
};

TEST(HostWrites, TheSelectionIsSentOnlyWhenItChanges)
{
    Port port;
    board_stream_puts(3, "ab");
    board_stream_puts(3, "cd");
    board_stream_puts(4, "e");
    board_stream_puts(3, "f");
    // Stream 3 written to twice in a row is selected once. Each change of stream, including the
    // change back to 3, sends its two-byte selection again.
    EXPECT_EQ(port.reads(11), sel(3) + "abcd" + sel(4) + "e" + sel(3) + "f");
    EXPECT_EQ(port.queued(), 0) << "every write is flushed";
}

TEST(HostWrites, ADataByteFEGoesOutOnce)
{
    Port port;
    board_stream_puts(6, "x");
    // The data byte 0xFE, which also begins a selection, goes out as a single byte and is not
    // doubled.
    board_stream_write(6, "\xfe", 1);
    EXPECT_EQ(port.reads(4), sel(6) + "x\xfe");
}

TEST(HostWrites, StreambreakRules)
{
    struct Case {
        const char *what;
        int inhibit;
        int selected_before; // -1: another stream
        std::string wire;
    } cases[] = {
        {"break, then the selection of stream 1", 0, -1, sel(1) + sel(1) + "$p#70"},
        {"break even when stream 1 is selected", 0, 1, sel(1) + "$p#70"},
        {"inhibited: only the selection", 1, -1, sel(1) + "$p#70"},
        {"inhibited and selected: the packet alone", 1, 1, "$p#70"},
    };
    for (const Case &c : cases) {
        Port port;
        // A byte of data selects stream 1 or stream 7 first. The next line drains it, so the
        // compared wire holds only what the break and the packet add.
        board_stream_puts(c.selected_before == 1 ? 1 : 7, "-");
        board_reads_now(port.link.pty.master);
        sb_inhibit = c.inhibit;
        send_streambreak(1);
        // Without inhibit, the break puts two bytes in the output queue. With sb_inhibit set, it
        // queues none.
        EXPECT_EQ(port.queued(), c.inhibit ? 0 : 2) << c.what << ": queued, not flushed";
        EXPECT_EQ(board_reads_now(port.link.pty.master), "") << c.what;
        // This write flushes the queued break. The first case shows that the break looks on the
        // wire like a selection of stream 1 but does not count as one, so a real selection still
        // follows it.
        board_stream_puts(1, "$p#70");
        EXPECT_EQ(port.reads(c.wire.size()), c.wire) << c.what;
    }
}

TEST(HostWrites, AStreambreakDoesNotChangeTheSelection)
{
    Port port;
    board_stream_puts(3, "a");
    // The host still takes stream 3 as selected, so "b" follows the break's bytes without a new
    // selection.
    send_streambreak(0);
    board_stream_puts(3, "b");
    EXPECT_EQ(port.reads(6), sel(3) + "a" + sel(0) + "b");
}

TEST(HostWrites, RawKeysGoOutUnchangedAndTheSelectionIsForgotten)
{
    Port port;
    board_stream_puts(3, "a");
    board_reads_now(port.link.pty.master);
    raw_keystrokes_to_port("\xfe\x05k", 3);
    // The raw keys are only queued, so they reach the board with this flush.
    streams_flush_port();
    EXPECT_EQ(port.reads(3), "\xfe\x05k");
    board_stream_puts(3, "b");
    EXPECT_EQ(port.reads(3), sel(3) + "b") << "the keys may have selected another stream";
}

TEST(HostWrites, ABoardThatStopsReadingNeverHoldsTheHost)
{
    Port port;
    io_stream *line = port.link.port;
    std::string piece(1000, 'b');
    // Forgetting the selection makes the first write send sel(3), which is why sent starts with
    // it.
    streams_forget_output_selection();
    std::string sent = sel(3);
    testing::internal::CaptureStderr();
    // Each write returns at once (the test would hang otherwise).
    for (int i = 0; i < 1000 && !io_output_refused(line); i++) {
        board_stream_write(3, piece.data(), (int)piece.size());
        // A write after which the port refuses counts as dropped, so its piece is left out of
        // sent.
        if (!io_output_refused(line))
            sent += piece;
    }
    // This write comes while the port already refuses. It must be dropped without printing a
    // second message.
    board_stream_write(3, piece.data(), (int)piece.size());
    std::string told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(io_output_refused(line));
    EXPECT_EQ(told, "The board is not reading: " + std::to_string(io_pending_output(line)) +
                        " bytes wait for it, and what is sent beyond that is dropped until it "
                        "reads again\n")
        << "said once";
    EXPECT_LE(io_pending_output(line), BOARD_OUTPUT_QUEUE);

    // The board reads again: what waited arrives whole and in order.
    std::string got;
    // Each pass retries the queued output and reads whatever came without waiting. The wait ends
    // once every expected byte has arrived and nothing is pending.
    eventually([&] {
        streams_retry_output();
        got += board_reads(port.link.pty.master, SIZE_MAX, 0);
        return got.size() >= sent.size() && io_pending_output(line) == 0;
    });
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size();
    EXPECT_FALSE(io_output_refused(line));
}

} // namespace
