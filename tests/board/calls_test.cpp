/*
 * Drives the board's kernel calls through requests built by call_body, checking the hex reply
 * bodies that ask returns or the streams and frames that send and take collect. A negative second
 * argument to ask or send addresses the request to the process of that number, as getpid's reply
 * and the pid of later frames show. Slow calls answer "W" and finish only when advance moves the
 * board's clock far enough, and their final reply carries the seq of the request that started
 * them. Halts, resends and busy processes are checked against that completion path.
 */
#include "board_fixture.h"

#include "board_memory.h"
#include "builtins.h"
#include "processes.h"

namespace {

using BoardCalls = BoardTest;

// Address of a kernel builtin looked up by name, so tests reach entry points such as delay and
// spawn without fixed addresses.
uint32_t address_of(const char *name)
{
    return builtin_named(name)->address;
}

TEST_F(BoardCalls, ComputesWithTheArgumentsAsTheCallerPassedThem)
{
    // Each argument keeps its place: 0x1040 with 1 and 2 answers 1 - 2 = FFFFFFFF, and 0x1080 with
    // -1 and 7 answers FFFFFFF9, that is -7.
    EXPECT_EQ(ask(call_body(0x1000, {1, 2})), "00000003");
    EXPECT_EQ(ask(call_body(0x1040, {1, 2})), "FFFFFFFF");
    EXPECT_EQ(ask(call_body(0x1080, {0xFFFFFFFF, 7})), "FFFFFFF9");
    EXPECT_EQ(ask(call_body(0x1280, {}), -2), "00000002") << "getpid of the prompt's process";
    // With no process given, getpid answers 0.
    EXPECT_EQ(ask(call_body(0x1280, {})), "00000000");
}

TEST_F(BoardCalls, WorksOnStringsAndMemoryOfTheBoard)
{
    ASSERT_EQ(ask("M120000,6:68656C6C6F00"), "OK"); // "hello"
    ASSERT_EQ(ask("M120010,4:68656C70"), "OK");     // "help", then zeros
    // "hello" has length 5, the copy to 0x120100 answers its destination, equal strings compare as
    // 0, and "hello" against "help" compares as -1 because 'l' is below 'p'.
    EXPECT_EQ(ask(call_body(0x10C0, {0x120000})), "00000005");
    EXPECT_EQ(ask(call_body(0x1100, {0x120100, 0x120000})), "00120100");
    EXPECT_EQ(ask("m120100,6"), "68656C6C6F00");
    EXPECT_EQ(ask(call_body(0x1140, {0x120000, 0x120100})), "00000000");
    EXPECT_EQ(ask(call_body(0x1140, {0x120000, 0x120010})), "FFFFFFFF");
    // Three bytes of 0x41 are set, and the byte after them stays zero, as the read below shows.
    EXPECT_EQ(ask(call_body(0x1180, {0x120200, 0x41, 3})), "00120200");
    EXPECT_EQ(ask("m120200,4"), "41414100");
    // Only the count's two bytes of "hello" reach 0x120300, and the reply is again the
    // destination.
    EXPECT_EQ(ask(call_body(0x11C0, {0x120300, 0x120000, 2})), "00120300");
    EXPECT_EQ(ask("m120300,3"), "686500");
    // Reading 0x080000 faults and answers E01 instead of a value; copying into 0x001000, in ROM,
    // fails the same way.
    EXPECT_EQ(ask(call_body(0x10C0, {0x080000})), "E01") << "a bus error in the function";
    EXPECT_EQ(ask(call_body(0x1100, {0x001000, 0x120000})), "E01") << "strcpy into ROM";
}

TEST_F(BoardCalls, ReadsAStringUpToItsNulHoweverLongItIs)
{
    // 10000 characters from 0x120000 on, the last of each string changed or cut.
    std::string text(10000, 'A');
    for (uint32_t at : {0x120000, 0x130000})
        ASSERT_EQ(memory_write(at, (const unsigned char *)text.data(), 10000), MEM_OK);
    // 10000 characters give a length of 0x2710.
    EXPECT_EQ(ask(call_body(0x10C0, {0x120000})), "00002710");
    EXPECT_EQ(ask(call_body(0x1140, {0x120000, 0x130000})), "00000000");
    // 0x13270F is 0x130000 + 9999, the second string's last character; making it 'B' turns the
    // comparison to -1.
    ASSERT_EQ(ask("M13270F,1:42"), "OK");
    EXPECT_EQ(ask(call_body(0x1140, {0x120000, 0x130000})), "FFFFFFFF");
    EXPECT_EQ(ask(call_body(0x1100, {0x140000, 0x120000})), "00140000");
    // 0x14270E and 0x14270F hold the copy's last two characters, and 0x142710 holds its NUL.
    EXPECT_EQ(ask("m14270E,3"), "414100");
    // All 10000 characters appear on stream 0, followed by one reply frame with their count.
    host_view view = send(call_body(0x1200, {0x120000}));
    EXPECT_EQ(view.streams[0], std::string(10000, 'A'));
    ASSERT_EQ(view.frames.size(), 1u);
    EXPECT_EQ(view.frames[0].body, "00002710");
    // Up to the end of RAM without a NUL: a bus error.
    ASSERT_EQ(ask("M17FFFE,2:4141"), "OK");
    // With 'A' in the last two bytes of RAM, the search runs off the end and answers E01.
    EXPECT_EQ(ask(call_body(0x10C0, {0x17FFFE})), "E01");
    ASSERT_EQ(ask("M17FFFF,1:00"), "OK");
    EXPECT_EQ(ask(call_body(0x10C0, {0x17FFFE})), "00000001") << "its NUL in the last byte";
}

TEST_F(BoardCalls, PrintsBoardStringsOnStreamZeroOrAnyStream)
{
    ASSERT_EQ(ask("M120000,4:6869210A"), "OK"); // "hi!\n" and a zero after it
    host_view view = send(call_body(0x1200, {0x120000}));
    EXPECT_EQ(view.streams[0], "hi!\n");
    ASSERT_EQ(view.frames.size(), 1u);
    // The print reply is the number of characters written, 4 for "hi!\n".
    EXPECT_EQ(view.frames[0].body, "00000004");
    view = send(call_body(0x1240, {5, 0x120000}));
    EXPECT_EQ(view.streams[5], "hi!\n");
    // Stream 5 is accepted, while stream 32 is refused with -1.
    EXPECT_EQ(ask(call_body(0x1240, {32, 0x120000})), "FFFFFFFF");
}

TEST_F(BoardCalls, RefusesWhatIsNoFunctionOrDoesNotFitTheStack)
{
    // 0x1002 is not an entry point, and process_start cannot be called, so both answer E05.
    EXPECT_EQ(ask(call_body(0x1002, {})), "E05");
    EXPECT_EQ(ask(call_body(address_of("process_start"), {})), "E05");
    std::vector<uint32_t> many(250, 0);
    many[0] = 1;
    many[1] = 2;
    std::string digits;
    for (uint32_t w : many)
        digits += words({w});
    // 0x3E8 bytes are 250 words; only the first two are nonzero, so the add still answers 3.
    EXPECT_EQ(ask("j1000,3E8:" + digits), "00000003") << "250 words, as many as a request holds";
    // A process's stack holds a call's words, its return address and the two
    // frames, and no more.
    uint32_t stack = proc_stack_top(1) - proc_stack_top(0);
    EXPECT_EQ(stack, 0x2000u) << "8 KiB";
    // With 16 bytes for the saved frame pointer, the return address and the outermost frame,
    // (0x2000 - 16) / 4 = 2044 words fit; 2045 do not, and proc_call_frame answers 0.
    EXPECT_NE(proc_call_frame(3, std::vector<uint32_t>((stack - 16) / 4)), 0u);
    EXPECT_EQ(proc_call_frame(3, std::vector<uint32_t>((stack - 16) / 4 + 1)), 0u);
    EXPECT_EQ(ask(call_body(0x1000, {1, 2}), -40), "E06") << "no process 40";
}

TEST_F(BoardCalls, ASlowCallAnswersWaitAndCompletesOnItsFrameChain)
{
    std::string request = call_body(address_of("delay"), {100});
    // The seq is kept after the W reply because the completion frame reuses it.
    EXPECT_EQ(ask(request, -3), "W");
    uint32_t call_seq = seq;
    EXPECT_EQ(ask("wpc", -3), hex_text(address_of("delay") + BUILTIN_PC_OFFSET).insert(0, "0000"));
    // The frame pointer leads a chain: fp+8 holds the argument 100, fp+4 a return into
    // kernel_call, and fp the outer frame, eight zero bytes just below the stack top.
    uint32_t fp = (uint32_t)strtoul(ask("wfp", -3).c_str(), nullptr, 16);
    EXPECT_EQ(ask("m" + hex_text(fp + 8) + ",4"), "00000064") << "the argument at fp+8";
    EXPECT_EQ(ask("m" + hex_text(fp + 4) + ",4"),
              words({address_of("kernel_call") + BUILTIN_CALL_RETURN}));
    uint32_t outer = (uint32_t)strtoul(ask("m" + hex_text(fp) + ",4").c_str(), nullptr, 16);
    EXPECT_EQ(outer, proc_stack_top(3) - 8);
    EXPECT_EQ(ask("m" + hex_text(outer) + ",8"), words({0, 0})) << "the outermost frame";
    // 99 of the 100 ticks are not enough; the 100th completes the call with its own seq, pid 3 and
    // the result 100.
    advance(99);
    EXPECT_TRUE(take().frames.empty());
    advance(1);
    host_view done = take();
    ASSERT_EQ(done.frames.size(), 1u);
    EXPECT_EQ(done.frames[0].seq, call_seq);
    EXPECT_EQ(done.frames[0].pid, 3u);
    EXPECT_EQ(done.frames[0].body, "00000064");
    EXPECT_EQ(ask("wpc", -3), "E06") << "the call has returned";
}

TEST_F(BoardCalls, AResendOfTheLastRequestGetsTheCallsFinalReply)
{
    // The host resends only the request in flight: a call whose "W" was lost.
    std::string request = call_body(address_of("delay"), {100});
    EXPECT_EQ(ask(request, -3), "W");
    uint32_t call_seq = seq;
    advance(100);
    EXPECT_EQ(take().frames.at(0).body, "00000064");
    // The resend repeats the call's 'S' header, seq and pid, and the board answers it with the
    // stored final reply.
    board_receive(request_bytes('S', call_seq, 3, request));
    EXPECT_EQ(take().frames.at(0).body, "00000064");
    EXPECT_EQ(ask("wpc", -3), "E06") << "not run again";
}

TEST_F(BoardCalls, HaltAndContinueAreAnsweredAndReportedLater)
{
    EXPECT_EQ(ask(call_body(address_of("delay"), {1000}), -2), "W");
    uint32_t call_seq = seq;
    advance(400);
    // A halt answers OK and then sends a report frame with an odd seq, naming the pc inside delay
    // and Xinterrupt.
    host_view halted = send("p", -2);
    ASSERT_EQ(halted.frames.size(), 2u);
    EXPECT_EQ(halted.frames[0].body, "OK");
    EXPECT_EQ(halted.frames[1].seq % 2, 1u) << "a report";
    EXPECT_EQ(halted.frames[1].pid, 2u);
    EXPECT_EQ(halted.frames[1].body, hex_text(address_of("delay") + BUILTIN_PC_OFFSET) + ";Xinterrupt");
    EXPECT_EQ(send("p", -2).frames.size(), 1u) << "halting a halted process reports nothing";
    advance(5000);
    EXPECT_TRUE(take().frames.empty()) << "a halted call does not return";
    EXPECT_EQ(ask("c", -2), "OK");
    // Time spent halted does not count: 400 ticks ran before the halt, so 600 more are needed
    // after continuing, and 599 give nothing.
    advance(599);
    EXPECT_TRUE(take().frames.empty());
    advance(1);
    host_view ended = take();
    ASSERT_EQ(ended.frames.size(), 2u);
    EXPECT_EQ(ended.frames[0].seq, call_seq);
    EXPECT_EQ(ended.frames[0].body, "000003E8");
    // The reply to the original seq comes first, then a report for process 2 that begins with the
    // returned 0x3E8.
    EXPECT_EQ(ended.frames[1].body, "3E8;K");
    EXPECT_EQ(ended.frames[1].pid, 2u);
}

TEST_F(BoardCalls, CallsForABusyProcessRunInTheKernelsContext)
{
    uint32_t delay = address_of("delay");
    EXPECT_EQ(ask(call_body(delay, {1000}), -2), "W");
    // While process 2 waits in delay, a fast call for it still answers at once, 2 + 3 = 5.
    EXPECT_EQ(ask(call_body(0x1000, {2, 3}), -2), "00000005");
    EXPECT_EQ(ask(call_body(delay, {10}), -2), "W") << "in slot 0";
    // Slot 0 already holds the previous slow call and process 2 holds the first, so a third slow
    // call gets E03.
    EXPECT_EQ(ask(call_body(delay, {10}), -2), "E03") << "both contexts busy";
    // Ten ticks finish only the slot 0 call; the 1000-tick call goes on.
    advance(10);
    EXPECT_EQ(take().frames.size(), 1u);

    // A halt for process 2 reaches the call made for it in slot 0 first, and ends
    // it; process 2 runs on, and the next halt is its own.
    EXPECT_EQ(ask(call_body(delay, {10}), -2), "W");
    host_view interrupted = send("p", -2);
    ASSERT_EQ(interrupted.frames.size(), 2u);
    EXPECT_EQ(interrupted.frames[0].body, "OK");
    EXPECT_EQ(interrupted.frames[1].pid, 0u);
    EXPECT_EQ(interrupted.frames[1].body, hex_text(delay + BUILTIN_PC_OFFSET) + ";Xinterrupt");
    // After the halt, process 0, the interrupted call's context, is no longer found.
    EXPECT_EQ(proc_find(0), nullptr);
    advance(10);
    EXPECT_TRUE(take().frames.empty()) << "the ended call does not return";
    ASSERT_NE(proc_find(2), nullptr);
    EXPECT_EQ(proc_find(2)->state, PROC_RUNNING);
    host_view halted = send("p", -2);
    ASSERT_EQ(halted.frames.size(), 2u);
    EXPECT_EQ(halted.frames[1].pid, 2u);
    EXPECT_EQ(proc_find(2)->state, PROC_STOPPED);
}

TEST_F(BoardCalls, SpawnStartsAProcessNamedAfterItsProgram)
{
    ASSERT_EQ(ask("D120400,100:blink"), "OK");
    ASSERT_EQ(ask("D"), "OK");
    // Each spawn takes the next process number, 2 and then 3, and the one from 0x120410 is named
    // blink and is a program.
    EXPECT_EQ(ask(call_body(address_of("spawn"), {0x120400})), "00000002");
    EXPECT_EQ(ask(call_body(address_of("spawn"), {0x120410})), "00000003");
    ASSERT_NE(proc_find(3), nullptr);
    EXPECT_EQ(proc_find(3)->name, "blink");
    EXPECT_EQ(proc_find(3)->kind, PROC_PROGRAM);
}

} // namespace
