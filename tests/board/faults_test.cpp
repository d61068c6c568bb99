/*
 * Exercises fault injection and line pacing through the shared BoardTest fixture. Each test arms a
 * fault with fault_arm or sets a line mode, then sends request bytes with board_receive or send.
 * It moves simulated time with advance and checks what reached the host with take or
 * line_take_output. The tests show an armed fault hitting as many following replies as its count
 * and no more. log_lines tells a fresh run from a cached resend.
 */
#include "board_fixture.h"

#include "board_memory.h"
#include "requests.h"

namespace {

using BoardFaults = BoardTest;

TEST_F(BoardFaults, ADroppedReplyIsResentFromTheCacheWithoutRunningAgain)
{
    // Only the first reply is dropped, so sending the same bytes again must be answered; memory
    // shows whether that answer came from the cache or from a second run.
    fault_arm(FAULT_DROP, 1);
    std::string bytes = request_bytes('H', 2, 0, "M120000,1:07");
    board_receive(bytes);
    EXPECT_EQ(take().raw, "");
    // Setting the byte to 9 between the two sends makes a rerun visible: a second run of the write
    // would put 0x07 back, while a cached reply leaves 9.
    memory_write(0x120000, (const unsigned char *)"\x09", 1); // would be undone by a second run
    board_receive(bytes);
    host_view view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].body, "OK");
    unsigned char byte;
    memory_read(0x120000, 1, &byte);
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(log_lines().back(), "H 2 0 resent M120000,1:07");
}

TEST_F(BoardFaults, CorruptedRepliesFailTheirChecksum)
{
    // Two corruptions are armed for the two sends; the later ask checks that the count has run out
    // and the checksum holds again.
    fault_arm(FAULT_CORRUPT, 2);
    for (int i = 0; i < 2; i++) {
        host_view view = send("wsb");
        ASSERT_EQ(view.frames.size(), 1u);
        EXPECT_FALSE(view.frames[0].checksum_ok);
        EXPECT_EQ(view.frames[0].body, "0011000010000") << "only the checksum is off";
    }
    EXPECT_EQ(ask("wsb"), "0011000010000");
}

TEST_F(BoardFaults, DelayedRepliesWaitTheirTime)
{
    // With a 50 ms delay nothing leaves at 49 ms and the reply appears on the 50th, so the delay
    // counts from when the request arrives.
    fault_set_delay(50);
    EXPECT_EQ(send("wkn").raw, "");
    advance(49);
    EXPECT_EQ(take().raw, "");
    advance(1);
    host_view view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].body, "simkernel");
}

TEST_F(BoardFaults, JunkGoesBeforeTheReplyOutsideAnyFrame)
{
    fault_arm(FAULT_GARBAGE, 1);
    host_view view = send("wkn");
    // streams[1] is what the host decodes on stream 1; the junk ahead of "$R" holds no '$', so a
    // frame assembler cannot take it for the start of a frame.
    std::string packets = view.streams[1];
    size_t frame = packets.find("$R");
    ASSERT_NE(frame, std::string::npos);
    EXPECT_GT(frame, 0u) << "junk first";
    EXPECT_EQ(packets.substr(0, frame).find('$'), std::string::npos);
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_TRUE(view.frames[0].checksum_ok);

    fault_arm(FAULT_FEJUNK, 1);
    view = send("wkn");
    // The host's selection makes the board select stream 1 afresh, junk first.
    EXPECT_EQ(view.raw.substr(0, 10), std::string("\xFE\x01\xFE\x20\xFE\x41\xFE\xFF\xFE\xFE"));
    EXPECT_EQ(view.streams[1].substr(0, 3), "\xFE$R") << "the doubled escape lands before the frame";
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_TRUE(view.frames[0].checksum_ok);
    // The count was 1, so the next reply carries only the usual selection of stream 1 before its
    // frame.
    EXPECT_EQ(send("wkn").raw.substr(0, 4), "\xFE\x01$R") << "one reply only";
}

TEST_F(BoardFaults, ByteAtATimeOutputLeavesOneByteAfterTheOther)
{
    // At 2 ms a byte, one byte leaves at once and one more on each odd step of the loop: 1 + 19
    // bytes over 38 ms give the 20-byte wire checked below.
    line_set_bytewise(2);
    board_receive(request_bytes('H', 2, 0, "wkn"));
    std::string wire = line_take_output();
    EXPECT_EQ(wire.size(), 1u);
    for (int i = 0; i < 38; i++) {
        advance(1);
        std::string more = line_take_output();
        EXPECT_EQ(more.size(), (size_t)(i % 2)) << "a byte every 2 ms";
        wire += more;
    }
    EXPECT_EQ(wire, "\xFE\x01$R2,0:simkernel#E4");
}

TEST_F(BoardFaults, ParkedRequestsAnswerWaitAndCompleteLater)
{
    // With a park time of 100 ms the write is answered "W" at once and runs only when simulated
    // time reaches 100 ms.
    fault_set_park_time(100);
    fault_arm(FAULT_PARK, 1);
    EXPECT_EQ(ask("M120000,1:55"), "W");
    // seq holds the number the last ask used; the late final reply must carry this same number.
    uint32_t parked = seq;
    unsigned char byte;
    memory_read(0x120000, 1, &byte);
    EXPECT_EQ(byte, 0) << "not run yet";
    EXPECT_EQ(ask("wkn"), "simkernel") << "other requests go on meanwhile";
    advance(100);
    host_view view = take();
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].seq, parked);
    EXPECT_EQ(view.frames[0].body, "OK");
    memory_read(0x120000, 1, &byte);
    EXPECT_EQ(byte, 0x55);

    // A park time of -1 parks without a timeout: even 100000 ms later nothing arrives until
    // request_release_parked, which returns how many requests it let go.
    fault_set_park_time(-1);
    fault_arm(FAULT_PARK, 1);
    EXPECT_EQ(ask("wsb"), "W");
    advance(100000);
    EXPECT_EQ(take().raw, "");
    EXPECT_EQ(request_release_parked(), 1);
    EXPECT_EQ(take().frames.at(0).body, "0011000010000");
    EXPECT_EQ(log_lines()[0], "H 2 0 parked M120000,1:55");
}

// Speed reader handed to the line; with pacing on, output is held to the rate it returns.
uint32_t slow_line()
{
    return 9600;
}

TEST_F(BoardFaults, PacingHoldsOutputToTheHostsLineSpeed)
{
    line_set_speed_reader(slow_line);
    line_set_pacing(true);
    send("wsb"); // 24 bytes with the stream selection
    size_t out = 0;
    for (int ms = 0; ms < 10; ms++) {
        advance(1);
        out += line_take_output().size();
    }
    // The bounds leave room for rounding around the roughly 9.6 bytes that 10 ms carries.
    EXPECT_GE(out, 7u) << "9600 baud is 0.96 bytes a millisecond";
    EXPECT_LE(out, 10u);
    // Output not taken stays queued; by the end, 50 more ms have passed, well past the 25 ms that
    // 24 bytes need at this rate.
    advance(40);
    for (int ms = 0; ms < 40; ms++) {
        advance(1);
        out += line_take_output().size();
    }
    EXPECT_EQ(out, 24u);
}

uint32_t line_38400()
{
    return 38400;
}

// An idle line saves up no burst: after a pause each reply still leaves at 3.84
// bytes a millisecond, so round trips cannot beat what the line carries.
TEST_F(BoardFaults, PacingLetsNoBurstThroughAfterAPause)
{
    // 3.84 bytes a ms moves 24 bytes in about 6.25 ms, so 8 ms suffice. Each round starts after 50
    // idle ms, and no more than 4 bytes may leave in the first ms.
    line_set_speed_reader(line_38400);
    line_set_pacing(true);
    for (int round = 0; round < 3; round++) {
        advance(50);
        send("wsb");
        std::vector<size_t> per_ms;
        size_t out = line_take_output().size();
        EXPECT_EQ(out, 0u) << "round " << round << ": the first byte takes its byte time";
        for (int ms = 0; ms < 8; ms++) {
            advance(1);
            per_ms.push_back(line_take_output().size());
            out += per_ms.back();
        }
        EXPECT_LE(per_ms[0], 4u) << "round " << round;
        EXPECT_EQ(out, 24u) << "round " << round << ": the reply in 7 ms";
    }
}

} // namespace
