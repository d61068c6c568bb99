/*
 * Tests the packet layer's request queue on the PacketBench, where every frame the queue sends
 * lands in sent and time moves only when a test sets now or calls idle_at. Requests go out as "$H"
 * frames for a pid of 0 or more and as "$S" frames for a negative pid, followed by an even
 * sequence number, the pid's magnitude, the body and a checksum. Steps are continuations queued
 * without a frame, and they run when they reach the head. Board frames are fed through
 * gdb_receive, and a test observes their effect in the continuations' logs, the console text and
 * the prompt count. gdb_reset blocks the queue, so tests call rpc_unblock before they queue
 * anything not forced.
 */
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <string>
#include <vector>

#include "packet_fixture.h"
#include "rpc.h"

namespace {

using Log = std::vector<std::string>;

// Reply continuation (reply, log): records the body.
void record(const intptr_t *args)
{
    ((Log *)args[1])->push_back((const char *)args[0]);
}

// Step (log, text): records its text.
void note(const intptr_t *args)
{
    ((Log *)args[0])->push_back((const char *)args[1]);
}

// The count of 2 makes this a reply continuation. The 0 fills the first word, which record reads
// as the reply body when the queue calls it, and the second word is the log.
continuation *recorder(Log *log)
{
    return make_continuation(record, 2, 0, log);
}

// The negative count marks a step, a continuation queued by rpc_enqueue_continuation. Its
// magnitude, 2 here, is the number of words: the log and the text.
continuation *step(Log *log, const char *text)
{
    return make_continuation(note, -2, log, text);
}

struct Queue : PacketBench {};

} // namespace

// --- Framing ---

TEST_F(Queue, FramesHeaderBodyAndChecksum)
{
    struct Case {
        uint32_t clock; // seeds the numbering: the request takes (clock AND 0xFFFE) + 2
        int pid;
        const char *body;
        const char *frame;
    } cases[] = {
        {0, 0, "wsb", "$H2,0:wsb#5C"},
        {2, -2, "m10000,4", "$S4,2:m10000,4#DD"},
        {0x1F, 0x1A, "", "$H20,1A:#82"},
        {0, -0x123, "c", "$S2,123:c#E4"},
    };
    // Worked example for the third case: clock 0x1F gives (0x1F AND 0xFFFE) + 2 = 0x20, and pid
    // 0x1A is not negative, so the header reads H20,1A.
    for (const Case &c : cases) {
        now = c.clock;
        // The reset empties the queue and reseeds the numbering from now. It also blocks the
        // queue, so the next line opens it before the request is queued.
        gdb_reset(0);
        rpc_unblock();
        rpc_enqueue_packet(c.pid, c.body);
        // A request queued onto an empty queue is framed and sent at once.
        EXPECT_EQ(sent.back(), c.frame);
    }
}

TEST_F(Queue, RefusesTextsThatWouldBreakTheFraming)
{
    Log log;
    // A '$', a '#' or a 0xFE byte in the body would break the frame, so rpc_enqueue returns 0 for
    // each of these texts and queues nothing.
    for (const char *text : {"wmb:a$b", "x#1", "D\xFE"})
        EXPECT_EQ(rpc_enqueue(0, text, recorder(&log), 0), 0) << text;
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_TRUE(sent.empty());
    EXPECT_NE(console_text().find("Packet not sent"), std::string::npos);
    // A ':' in the body is accepted: the queue does not look into it.
    EXPECT_EQ(rpc_enqueue_packet(0, "wmb:a:b:c"), 1); // ":" is the callers' business
}

// --- Sending and resending on the clock ---

TEST_F(Queue, SecondTextRequestWaitsForTheResendInterval)
{
    Log log;
    rpc_enqueue(0, "a", recorder(&log), 0);
    rpc_enqueue(0, "b", recorder(&log), 0);
    // "b" is queued behind "a", so only "a" goes out on queueing.
    EXPECT_EQ(sent, (std::vector<std::string>{"$H2,0:a#71"}));
    now = 500;
    reply(2, "A");
    EXPECT_EQ(log, Log{"A"});
    // A return of 1 means work is still queued. "b" waits for the resend interval counted from the
    // send of "a" at 0, so it goes out at 2000.
    EXPECT_EQ(idle_at(1999), 1);
    EXPECT_EQ(sent.size(), 1u) << "a reply does not hurry the next request";
    idle_at(2000);
    EXPECT_EQ(sent.back(), "$H4,0:b#74");
    reply(4, "B");
    // A return of 0 means the queue is empty.
    EXPECT_EQ(idle_at(2010), 0);
}

TEST_F(Queue, StepBetweenTwoRequestsSendsTheSecondAtOnce)
{
    Log log;
    rpc_enqueue(0, "a", recorder(&log), 0);
    rpc_enqueue_continuation(step(&log, "step"));
    rpc_enqueue(0, "b", recorder(&log), 0);
    now = 500;
    reply(2, "A");
    // The reply alone sends nothing. The step runs on the next idle pass, and "b" goes out in that
    // same pass at 510 instead of waiting until 2000.
    EXPECT_EQ(sent.size(), 1u);
    idle_at(510);
    EXPECT_EQ(log, (Log{"A", "step"}));
    EXPECT_EQ(sent, (std::vector<std::string>{"$H2,0:a#71", "$H4,0:b#74"}));
}

TEST_F(Queue, ResendsKeepTheirNumberUntilAnswered)
{
    Log log;
    rpc_enqueue(0, "wkn", recorder(&log), 0);
    // The request is sent at 0, then again at 2000 and 4000, each a full interval after the
    // previous send. That makes three identical frames with the same number.
    for (uint32_t t : {100u, 1999u, 2000u, 2500u, 4000u})
        idle_at(t);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], sent[0]);
    reply(2, "332lib");
    idle_at(9000);
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(log, Log{"332lib"});
}

// What a terminal loop may sleep: nothing to do with the queue empty, the time left
// until the resend while a reply is awaited, nothing at all once the next is due.
TEST_F(Queue, TimeUntilDueFollowsTheResendClock)
{
    Log log;
    EXPECT_EQ(rpc_ms_until_due(), -1);
    rpc_enqueue(0, "a", recorder(&log), 0);
    rpc_enqueue(0, "b", recorder(&log), 0);
    struct Case {
        uint32_t clock;
        int due;
    } cases[] = {{0, 2000}, {1, 1999}, {1999, 1}, {2000, 0}, {2001, 0}};
    for (const Case &c : cases) {
        now = c.clock;
        EXPECT_EQ(rpc_ms_until_due(), c.due) << "at " << c.clock;
    }
    idle_at(2001);
    // The resend at 2001 restarts the count, so the next send is due 2000 later.
    EXPECT_EQ(rpc_ms_until_due(), 2000) << "just resent";
    now = 2500;
    reply(2, "A");
    // The reply at 2500 runs "a". "b" then becomes due at 2001 + 2000 = 4001, which is 1501 from
    // now.
    EXPECT_EQ(rpc_ms_until_due(), 1501) << "the next waits out the interval";
    rpc_flush();
    EXPECT_EQ(rpc_ms_until_due(), -1);
}

TEST_F(Queue, ClockGoingBackwardsMakesTheHeadDue)
{
    now = 5000;
    rpc_enqueue_packet(0, "a");
    // The clock reads 4999, earlier than the send at 5000, so the head counts as due and is sent
    // again.
    idle_at(4999);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(Queue, ShorterResendIntervalAndItsRestore)
{
    rpc_enqueue_packet(0, "BS");
    rpc_resend_interval = 100;
    idle_at(100);
    idle_at(200);
    // With a 100 ms interval, the frame is sent at 0, 100 and 200.
    EXPECT_EQ(sent.size(), 3u);
    rpc_unblock();
    EXPECT_EQ(rpc_resend_interval, rpc_resend_default);
}

TEST_F(Queue, SequenceNumbersAreEvenAndWrap)
{
    // 0x1FFFD AND 0xFFFE gives 0xFFFC, so the first number is 0xFFFE. Adding 2 then wraps to 0 and
    // then to 2.
    now = 0x1FFFD; // seeds 0xFFFC
    gdb_reset(0);
    rpc_unblock();
    for (int i = 0; i < 3; i++)
        rpc_enqueue_packet(0, "x");
    std::vector<int> seqs;
    for (const rpc_request *r = rpc_queue_first(); r; r = r->next)
        seqs.push_back(r->seq);
    EXPECT_EQ(seqs, (std::vector<int>{0xFFFE, 0, 2}));
    EXPECT_EQ(sent[0].substr(0, 9), "$HFFFE,0:");
}

TEST_F(Queue, StepsTakeNoNumber)
{
    Log log;
    rpc_enqueue(0, "a", nullptr, 0);
    rpc_enqueue_continuation(step(&log, "s"));
    rpc_enqueue(0, "b", nullptr, 0);
    const rpc_request *r = rpc_queue_first();
    EXPECT_EQ(r->seq, 2);
    // A step carries seq -1, and the next request takes 4 straight after 2.
    EXPECT_EQ(r->next->seq, -1);
    EXPECT_EQ(r->next->next->seq, 4);
}

TEST_F(Queue, BlockedQueueRefusesWhatIsNotForced)
{
    Log log;
    now = 0x1235;
    gdb_reset(0);
    // After the reset the queue is blocked, so requests and steps that are not forced come back 0
    // and are dropped.
    EXPECT_EQ(rpc_enqueue(0, "a", recorder(&log), 0), 0);
    EXPECT_EQ(rpc_enqueue_continuation(step(&log, "s")), 0);
    EXPECT_EQ(rpc_queue_first(), nullptr);
    // A forced request (last argument 1) goes out anyway. It takes (0x1235 AND 0xFFFE) + 2 =
    // 0x1236, and its pid of -2 makes an S frame with 2.
    EXPECT_EQ(rpc_enqueue(-2, "p", nullptr, 1), 1);
    EXPECT_EQ(sent, (std::vector<std::string>{"$S1236,2:p#27"}));
    rpc_unblock();
    rpc_enqueue(0, "b", recorder(&log), 0);
    // The forced "p" stays at the head unanswered, and "b" behind it takes the next number,
    // 0x1238.
    EXPECT_EQ(rpc_queue_first()->next->seq, 0x1238);
    EXPECT_TRUE(log.empty());
}

TEST_F(Queue, LevelTwoTransmitTraceTellsAcceptedAndDenied)
{
    gdb_transmit_debug = 2;
    testing::internal::CaptureStderr();
    rpc_enqueue_packet(0, "a");
    // The reset blocks the queue, so the next packet is denied.
    gdb_reset(0);
    rpc_enqueue_packet(0, "b");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "queue accepted\nqueue denied\n");
}

TEST_F(Queue, TransmitTraceShowsEachFrameAndWhyItWent)
{
    gdb_transmit_debug = 1;
    std::string long_body(60, 'a');
    rpc_enqueue_packet(0, long_body.c_str());
    idle_at(2000);
    // The level 1 trace shows at most 49 body characters, then "..." before the '#'.
    std::string shown = "sending gdb packet:$H2,0:" + long_body.substr(0, 49) + "...#";
    std::string text = console_text();
    EXPECT_EQ(text.find("new packet, sending\n" + shown), 0u) << text;
    EXPECT_NE(text.find("timeout on packet reply, resending\n" + shown), std::string::npos) << text;
}

// --- Steps ---

namespace {

// Step (log): queues a request while the step is still the head.
void queue_from_step(const intptr_t *args)
{
    ((Log *)args[0])->push_back("step");
    // This request is queued while the step is still the head of an otherwise empty queue.
    rpc_enqueue(0, "late", recorder((Log *)args[0]), 0);
}

void count_up(const intptr_t *args)
{
    ++*(long *)args[0];
}

// Step: the queue is reset under the running step.
void reset_from_step(const intptr_t *args)
{
    ++*(long *)args[0];
    gdb_reset(0);
}

} // namespace

TEST_F(Queue, StepQueueingARequestRunsOnceAndTheRequestGoesOutOnce)
{
    Log log;
    rpc_enqueue_continuation(make_continuation(queue_from_step, -1, &log));
    // The queue was empty, so the step runs during its own enqueue.
    EXPECT_EQ(log, Log{"step"});
    // "$H2,0:late#" is 11 characters. The checksum is taken from the frame itself, so the check is
    // that exactly one frame went out.
    EXPECT_EQ(sent, (std::vector<std::string>{"$H2,0:late#" + sent.at(0).substr(11)}));
    reply(2, "done");
    EXPECT_EQ(log, (Log{"step", "done"}));
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

TEST_F(Queue, LongChainOfStepsRunsWithoutNesting)
{
    long runs = 0;
    rpc_enqueue_packet(0, "first");
    const long chain = 200000;
    for (long i = 0; i < chain; i++)
        rpc_enqueue_continuation(make_continuation(count_up, -1, &runs));
    rpc_enqueue_packet(0, "last");
    reply(2, "OK");
    idle_at(10);
    EXPECT_EQ(runs, chain);
    // After all the steps, "last" goes out with the next number, 4.
    EXPECT_EQ(sent.back().substr(0, 10), "$H4,0:last");
}

TEST_F(Queue, ResetInsideAStepFreesEverythingOnce)
{
    long runs = 0;
    rpc_enqueue_packet(0, "a");
    rpc_enqueue_continuation(make_continuation(reset_from_step, -1, &runs));
    rpc_enqueue_continuation(make_continuation(count_up, -1, &runs));
    reply(2, "OK");
    idle_at(10);
    // The reset inside the first step frees the second step without running it, so runs stays at 1
    // and the queue ends empty.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

// --- Continuations ---

namespace {

void nine_words(const intptr_t *args)
{
    ADD_FAILURE() << "a continuation of 9 words is never called";
}

void sum_words(const intptr_t *args)
{
    long *total = (long *)args[0];
    for (int i = 1; i < 8; i++)
        *total += args[i];
}

} // namespace

TEST(Continuation, CarriesPointersAndIntegersAsWords)
{
    long total = 0;
    // Unsigned, 16-bit and long arguments are each carried as one word, and -7 keeps its sign. So
    // 1 + 2 + 3 + 4 + 5 + 6 - 7 = 14.
    continuation *c = make_continuation(sum_words, 8, &total, 1, 2u, (int16_t)3, 4L, 5, 6, -7);
    EXPECT_EQ(call_continuation(c), 1);
    EXPECT_EQ(total, 14);
    continuation_free(c);
}

TEST(Continuation, CountsItCannotCallArePrintedAndSkipped)
{
    continuation *c = make_continuation(nine_words, 9);
    testing::internal::CaptureStdout();
    // A count of 9 is printed to standard output, with its spelling as shown, and is not called.
    // The return is 0.
    EXPECT_EQ(call_continuation(c), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# of contination args not handled in call_continuation\n");
    // A step of 8 words is refused as well, although 8 words were called as a reply continuation
    // above.
    c->count = -8;
    testing::internal::CaptureStdout();
    EXPECT_EQ(call_continuation(c), 0);
    testing::internal::GetCapturedStdout();
    continuation_free(c);
}

TEST(ContinuationDeath, MoreThanTenWordsStopTheProgram)
{
    // With the threadsafe style, the statement runs in a freshly started copy of the test program.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message goes to standard output; the status is -1.
    EXPECT_EXIT(make_continuation(nine_words, -11), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(make_continuation(nine_words, 11), testing::ExitedWithCode(255), "");
}

TEST(QueueDeath, QueueingBeforeTheFirstUnblockIsAnAssertionFailure)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In that fresh copy rpc_unblock has never been called, so queueing fails the assertion in
    // rpc.cpp.
    EXPECT_EXIT(rpc_enqueue_packet(0, "wsb"), testing::ExitedWithCode(255),
                "rpc\\.cpp\\([0-9]+\\): Assertion failed");
}

namespace {

struct Tally {
    long runs = 0;
};

// A reply continuation's first word holds the reply, so the tally is its second word.
void tally(const intptr_t *args)
{
    ((Tally *)args[1])->runs++;
}

void tally_step(const intptr_t *args)
{
    ((Tally *)args[0])->runs++;
}

} // namespace

// Every continuation handed to the queue is freed exactly once, whether it ran,
// was refused, was flushed, was parked and dropped by a reset, or never had a
// function that could be called. A double free stops the test under
// AddressSanitizer; one never freed is reported by the leak check below.
TEST_F(Queue, EveryContinuationIsFreedExactlyOnce)
{
    Tally ran, refused, flushed, parked, uncallable;
    // Run: a reply, a step.
    rpc_enqueue(0, "a", make_continuation(tally, 2, 0, &ran), 0);
    rpc_enqueue_continuation(make_continuation(tally_step, -1, &ran));
    // The reply runs "a", and the idle pass then runs the step, so ran reaches 2.
    reply(2, "OK");
    idle_at(10);
    // A count that cannot be called is freed all the same.
    testing::internal::CaptureStdout();
    // The queue is empty, so this uncallable step is tried at once: its message is printed, and it
    // is freed.
    rpc_enqueue_continuation(make_continuation(tally_step, 9, &uncallable));
    rpc_enqueue(0, "u", make_continuation(tally, 9, 0, &uncallable), 0);
    // The reply reaches a continuation of 9 words, which cannot be called, so nothing counts in
    // uncallable.
    reply(rpc_queue_first()->seq, "OK");
    testing::internal::GetCapturedStdout();
    // Parked, then dropped by a reset with the queue flushed behind it.
    rpc_enqueue(0, "p", make_continuation(tally, 2, 0, &parked), 0);
    // A "W" answer parks "p". "f1" and its step are then queued behind it.
    reply(rpc_queue_first()->seq, "W");
    rpc_enqueue(0, "f1", make_continuation(tally, 2, 0, &flushed), 0);
    rpc_enqueue_continuation(make_continuation(tally_step, -1, &flushed));
    EXPECT_EQ(rpc_parked_count(), 1);
    // The reset drops the parked request and flushes "f1" and its step, and leaves the queue
    // blocked.
    gdb_reset(0);
    EXPECT_EQ(rpc_parked_count(), 0);
    // Refused while blocked, and for the framing.
    rpc_enqueue(0, "r", make_continuation(tally, 2, 0, &refused), 0);
    rpc_enqueue_continuation(make_continuation(tally_step, -1, &refused));
    rpc_unblock();
    rpc_enqueue(0, "$", make_continuation(tally, 2, 0, &refused), 0);
    // Flushed without a reset.
    rpc_enqueue(0, "f2", make_continuation(tally, 2, 0, &flushed), 0);
    rpc_enqueue_continuation(make_continuation(tally_step, -1, &flushed));
    // rpc_flush returns 2 for the entries it removed: "f2", already sent, and the step behind it.
    EXPECT_EQ(rpc_flush(), 2);

    EXPECT_EQ(ran.runs, 2);
    EXPECT_EQ(uncallable.runs, 0);
    EXPECT_EQ(parked.runs, 0);
    EXPECT_EQ(flushed.runs, 0);
    EXPECT_EQ(refused.runs, 0);
#if defined(__SANITIZE_ADDRESS__)
    // The recoverable leak check returns nonzero if any continuation above was never freed.
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// --- Frames from the board ---

namespace {

struct Effect {
    // Only the bodies passed to the recorder of the request queued by after().
    Log replies;      // bodies the head's continuation got
    std::string said; // console text
    int prompts;
};

} // namespace

struct Frames : PacketBench {
    Log log;
    // Queues one request (seq 2) with a recorder, feeds the bytes, tells what came of it.
    Effect after(const std::string &bytes, bool bytewise = false)
    {
        rpc_enqueue(0, "q", recorder(&log), 0);
        // Clears the console text written before the bytes are fed.
        console_text();
        if (bytewise)
            for (char c : bytes)
                feed(std::string(1, c));
        else
            feed(bytes);
        return {log, console_text(), prompts};
    }
};

TEST_F(Frames, AssemblyAndProcessing)
{
    // "$R2,0:" is 6 characters and "#xx" is 3, so a body of 490 fills exactly 499.
    std::string longest_body(499 - 9, 'x'); // "$R2,0:" + body + "#xx" = 499
    struct Case {
        const char *what;
        std::string bytes;
        Log replies;
        std::string said;
        int prompts = 0;
        bool bytewise = false;
    } cases[] = {
        {"valid reply", frame(2, "hello"), {"hello"}, ""},
        {"lower-case checksum", "$R2,0:ab#dd", {"ab"}, ""},
        {"upper-case checksum", "$R2,0:ab#DD", {"ab"}, ""},
        {"bad checksum", "$R2,0:ab#DE", {}, ""},
        {"checksum not hex counts 0", "$R2,0:ab#Dz", {}, ""},
        {"non-hex checksum digit read as 0", "$R2,0:aU#Dz", {"aU"}, ""},
        {"one byte at a time", frame(2, "slow"), {"slow"}, "", 0, true},
        {"bytes between frames", "noise#12 " + frame(2, "ok") + " tail#", {"ok"}, ""},
        {"$ restarts inside a frame", "$R2,0:brok" + frame(2, "ok"), {"ok"}, ""},
        {"longest frame", frame(2, longest_body), {longest_body}, ""},
        {"over 499 characters", frame(2, longest_body + "y"), {}, ""},
        {"unreadable header", checksummed("Q2,0:x"), {}, "got bad gdb packet: >$Q2,0:x<\n"},
        {"header without colon", checksummed("R2,0"), {}, "got bad gdb packet: >$R2,0<\n"},
        {"unmatched reply", frame(6, "late"), {}, ""},
        {"process finished", "$R3,5:0;K#D6", {}, "Process 5 finished\n", 1},
        {"process halted", frame(0x11, "1200;Xbus error", 0x1c), {},
         "\nProcess 28 halted due to bus error\n", 1},
        {"report of another kind", frame(3, "0;Q", 5), {}, "", 0},
        {"report without ;", frame(3, "0K", 5), {}, "got old async packet: >$R3,5:0K<\n"},
        {"report without number", frame(3, "z;K", 5), {}, "got old async packet: >$R3,5:z;K<\n"},
        {"reply pid is not compared", frame(2, "any", 7), {"any"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        log.clear();
        Effect e = after(c.bytes, c.bytewise);
        EXPECT_EQ(e.replies, c.replies);
        EXPECT_EQ(e.said, c.said);
        EXPECT_EQ(e.prompts, c.prompts);
        bool answered = !c.replies.empty();
        // A request stays queued unless some reply body reached its recorder.
        EXPECT_EQ(rpc_queue_first() == nullptr, answered) << "an unanswered request stays";
    }
}

TEST_F(Frames, MisformedFramesAreDroppedWithATrace)
{
    gdb_receive_debug = 1;
    for (std::string text : {"$ab", "xR2,0:ab#DD", "$R2,0:ab#DDx"}) {
        // The three texts are missing '#', do not start with '$', and have bytes after the
        // checksum, in that order.
        gdb_process_packet(text.data());
        EXPECT_NE(console_text().find("Misformatted packet, sending NACK\n"), std::string::npos)
            << text;
    }
    feed("$R2,0:ab#00");
    EXPECT_NE(console_text().find("Bad checksum, sending NACK"), std::string::npos);
}

TEST_F(Frames, DuplicateReplyRunsNothingTwice)
{
    Effect e = after(frame(2, "one") + frame(2, "one"));
    EXPECT_EQ(e.replies, Log{"one"});
    rpc_enqueue(0, "next", recorder(&log), 0);
    // The first reply already took seq 2, and "next" has 4. A second reply to 2 finds nothing and
    // leaves "next" queued.
    reply(2, "stale");
    EXPECT_EQ(log, Log{"one"});
    EXPECT_NE(rpc_queue_first(), nullptr);
}

TEST_F(Frames, WaitParksTheRequestUntilItsFinalReply)
{
    gdb_receive_debug = 1;
    Log other;
    rpc_enqueue(0, "slow", recorder(&log), 0);
    rpc_enqueue(0, "fast", recorder(&other), 0);
    feed("$R2,0:W#71");
    EXPECT_NE(console_text().find("0x2, please pull aside\n"), std::string::npos);
    EXPECT_EQ(rpc_parked_count(), 1);
    // "fast" was queued behind "slow" at 0, so it goes out once the interval has passed. The
    // parked "slow" no longer holds the head.
    idle_at(2000);
    EXPECT_EQ(sent.back().substr(0, 10), "$H4,0:fast");
    reply(4, "F");
    // The replies come in either order. Each one reaches its own recorder, and the final reply to
    // 2 un-parks "slow".
    reply(2, "S");
    EXPECT_NE(console_text().find("0x2, your big mac is ready\n"), std::string::npos);
    EXPECT_EQ(log, Log{"S"});
    EXPECT_EQ(other, Log{"F"});
    EXPECT_EQ(rpc_parked_count(), 0);
}

// A report while a host operation runs is printed, and the operation's end brings
// the prompt; but a call of the reported process that the board has answered "W"
// never gets its reply, so its operation ends with the report. A call still in
// flight has not reached the board when the report left it: the report is of an
// earlier process of its number, and the call goes on.
TEST_F(Frames, ReportsWhileAnOperationIsBusyLeaveThePromptToIt)
{
    struct Case {
        const char *what;
        bool busy;
        int pid;            // of the request before the report
        const char *body;
        const char *answer; // "W" parks it; none leaves it in flight
        int prompts;
    } cases[] = {
        {"idle", false, 0, "j100,0:", "OK", 1},
        {"busy", true, 0, "j100,0:", "OK", 0},
        {"busy, a host request parked", true, 0, "m100,4", "W", 0},
        {"busy, a call of another process parked", true, -3, "j100,0:", "W", 0},
        {"busy, the reported process's call answered", true, -5, "j100,0:", "OK", 0},
        {"busy, the reported process's call in flight", true, -5, "j100,0:", nullptr, 0},
        {"busy, the reported process's call parked", true, -5, "j100,0:", "W", 1},
        {"busy, a read of the reported process parked", true, -5, "m100,4", "W", 0},
        {"idle, the reported process's call parked", false, -5, "j100,0:", "W", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        busy = c.busy;
        rpc_enqueue(c.pid, c.body, recorder(&log), 0);
        if (c.answer)
            feed(frame(2, c.answer, -c.pid));
        console_text();
        // Only the prompts caused by the report of process 5 are counted.
        prompts = 0;
        feed(frame(3, "0;K", 5));
        EXPECT_EQ(console_text(), "Process 5 finished\n");
        // An idle host gets a prompt from every report. A busy one gets a prompt only when the
        // reported process's own call is parked; a parked read or an answered call does not count.
        EXPECT_EQ(prompts, c.prompts);
    }
}

// A call made as a program of its number ends: the program's report left the
// board before the call reached it, so it comes before the call's first answer,
// and the call's own end comes after that answer.
TEST_F(Frames, OnlyTheCallsOwnReportEndsIt)
{
    struct Case {
        const char *what;
        std::vector<std::string> frames; // after the call (seq 2, process 2) went out
        Log replies;
        std::vector<int> prompts; // the prompts counted after each frame
    } cases[] = {
        {"the program's end, then the call's value",
         {frame(3, "0;K", 2), frame(2, "00000007", 2)}, {"00000007"}, {0, 0}},
        {"the program's end, then the call's fault",
         {frame(3, "0;K", 2), frame(2, "W", 2), frame(5, "120254;Xzero divide at 00120254", 2)},
         {}, {0, 0, 1}},
        {"the program's fault, then the call's value",
         {frame(3, "120010;Xbus error", 2), frame(2, "00000001", 2)}, {"00000001"}, {0, 0}},
        {"a call that runs on, then its fault",
         {frame(2, "W", 2), frame(3, "120254;Xzero divide at 00120254", 2)}, {}, {0, 1}},
        {"a call that runs on, its halt, then its value after cont",
         {frame(2, "W", 2), frame(3, "120254;Xinterrupt", 2), frame(2, "00000003", 2)},
         {"00000003"}, {0, 1, 1}},
        {"a call that runs as process 0, its number taken", // a program runs as 2
         {frame(2, "W", 2), frame(3, "120254;Xzero divide at 00120254", 0)}, {}, {0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        log.clear();
        busy = true;
        // The call runs as process 2. Each frame below is fed in turn, and the prompt count is
        // taken after each one.
        rpc_enqueue(-2, "j120240,4:00000000", recorder(&log), 0);
        console_text();
        std::vector<int> seen;
        for (const std::string &f : c.frames) {
            feed(f);
            seen.push_back(prompts);
        }
        EXPECT_EQ(log, c.replies);
        EXPECT_EQ(seen, c.prompts);
    }
}

// Once a report has ended a call's wait, a later report of its number is another
// process's: it leaves a host operation that runs then to its own end.
TEST_F(Frames, AReportedCallWaitsForNoOtherReport)
{
    busy = true;
    rpc_enqueue(-2, "j120240,4:00000000", recorder(&log), 0);
    feed(frame(2, "W", 2));
    feed(frame(3, "120254;Xzero divide at 00120254", 2));
    // The parked call's own fault report ends it with a prompt.
    EXPECT_EQ(prompts, 1);
    busy = true; // the next line, a memory map walk say
    rpc_enqueue(0, "wmb:", recorder(&log), 0);
    feed(frame(5, "0;K", 2));
    // This report of process 2 comes after the call's wait has already ended. It brings no prompt
    // and leaves the new operation running.
    EXPECT_EQ(prompts, 1);
    reply(4, "done");
    EXPECT_EQ(log, Log{"done"});
}

TEST_F(Frames, ResetFromTheBoardFlushesAndAsksAgain)
{
    for (unsigned seq : {8u, 3u}) {
        for (int inhibit : {0, 1}) {
            SCOPED_TRACE("seq " + std::to_string(seq) + " inhibit " + std::to_string(inhibit));
            fresh();
            gdb_inhibit = inhibit;
            gdb_receive_debug = 1;
            Log log;
            rpc_enqueue(0, "a", recorder(&log), 0);
            rpc_enqueue(0, "b", recorder(&log), 0);
            now = 0x400;
            // RESET is taken whatever its sequence number. now=0x400 reseeds the numbering used
            // for the requests queued after it.
            feed(frame(seq, "RESET"));
            EXPECT_EQ(board_command_ends, 1);
            EXPECT_NE(console_text().find("gdb_reset: flushed 2 outgoing packets\n"),
                      std::string::npos);
            EXPECT_TRUE(log.empty());
            std::vector<std::string> bodies;
            for (const rpc_request *r = rpc_queue_first(); r; r = r->next)
                bodies.push_back(r->text);
            if (inhibit)
                EXPECT_TRUE(bodies.empty());
            else
                EXPECT_EQ(bodies, std::vector<std::string>{"wsb"}) << "wkn follows its answer";
            if (!inhibit) {
                // "wsb" takes (0x400 AND 0xFFFE) + 2 = 0x402. "$H402,0:wsb#" is 12 characters, so
                // only the checksum is taken from the frame.
                EXPECT_EQ(sent.back(), "$H402,0:wsb#" + sent.back().substr(12));
            }
        }
    }
}

TEST_F(Frames, ResetWithoutAttachedQueriesOnlyOpensTheQueue)
{
    rpc_attach_reset(nullptr);
    rpc_enqueue(0, "a", nullptr, 0);
    feed(frame(9, "RESET"));
    EXPECT_EQ(rpc_queue_first(), nullptr);
    // With no reset hook attached, RESET still flushes the queue and opens it, so an unforced
    // request is accepted.
    EXPECT_EQ(rpc_enqueue(0, "b", nullptr, 0), 1) << "not left blocked";
}

TEST_F(Frames, ReceiveTraceShowsRawPiecesAtLevelTwo)
{
    gdb_receive_debug = 2;
    feed("ab\xFE");
    // Level 2 prints each raw piece as it was received, 0xFE included.
    EXPECT_EQ(console_text(), "\ngdb received <ab\xFE>\n");
    gdb_receive_debug = 1;
    rpc_enqueue_packet(0, "q");
    reply(2, "OK");
    // Level 1 prints each whole frame that is processed. "$R2,0:OK#" is 9 characters, so the
    // checksum digits are taken from frame().
    EXPECT_EQ(console_text(), "Gdb process packet >$R2,0:OK#" + frame(2, "OK").substr(9) + "<\n");
}

TEST(Hex, DigitsAndBytes)
{
    const struct {
        int c, value;
    } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                  {'g', 0}, {'x', 0}, {' ', 0}, {0, 0},   {0xFE, 0}, {-2, 0}};
    // Bytes outside the hex digits, including 0, 0xFE and negative values, all read as 0.
    for (const auto &d : digits)
        EXPECT_EQ(hex_digit_value(d.c), d.value) << d.c;
    EXPECT_EQ(hex_byte_value("00"), 0);
    EXPECT_EQ(hex_byte_value("09"), 9);
    EXPECT_EQ(hex_byte_value("0a"), 10);
    EXPECT_EQ(hex_byte_value("0F"), 15);
    EXPECT_EQ(hex_byte_value("0g"), 0);
    EXPECT_EQ(hex_byte_value("5c"), 0x5C);
    EXPECT_EQ(hex_byte_value("x1"), 1);
    // Each of the two digits is read on its own, so a non-hex digit counts 0 in its place: "x1"
    // gives 1 and "Ex" gives 0xE0.
    EXPECT_EQ(hex_byte_value("Ex"), 0xE0);
    EXPECT_EQ(gdb_checksum("H2,0:wsb"), 0x5C);
    // The checksum is the byte sum modulo 256: 0xFF + 0xFF = 0x1FE, which leaves 0xFE.
    EXPECT_EQ(gdb_checksum("\xFF\xFF"), 0xFE);
}
