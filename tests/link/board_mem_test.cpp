/*
 * Tests how the board memory layer drives the RPC packet queue: the start-up queries after a
 * reset, the scratch heap made from the scratch buffer reply, the chunked memory writer with its
 * progress and error path, and single-packet reads, word writes and calls in the target byte
 * order. Here `sent` holds the framed packets that went out and queued() holds the bodies still in
 * the queue. answer_head gives the head packet its reply, and idle_at moves the clock. Tests that
 * make a scratch heap run in in_fresh_process, because a heap once made stays for the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_mem.h"
#include "byteorder.h"
#include "packet_fixture.h"
#include "rpc.h"
#include "vekpath.h"

namespace {

struct BoardMem : PacketBench {
    void SetUp() override
    {
        PacketBench::SetUp();
        busy = true; // a command holds the terminal, as the shell marks it
    }
    // Strips a framed packet down to its body. For "$H2,0:wsb#5C" the colon is at 5, so 12 - 5 - 4
    // = 3 bytes from 6 give "wsb", which drops the '#' and the two checksum digits.
    static std::string body_of(const std::string &frame)
    {
        size_t colon = frame.find(':');
        return frame.substr(colon + 1, frame.size() - colon - 4);
    }
};

} // namespace

// --- Start-up queries ---

// The kernel's name is asked from the scratch buffer's answer, whatever it is,
// so it goes out at once rather than on the resend clock behind "wsb".
TEST_F(BoardMem, StartUpAsksScratchBufferThenKernelName)
{
    // Both an address-and-length reply and an error lead to the kernel-name query. Stderr is
    // captured only to keep the error's notice out of the output.
    for (const char *answer : {"00000800400", "E01"}) {
        SCOPED_TRACE(answer);
        in_fresh_process([answer] { // a good answer makes the one scratch heap
            board_query_after_reset();
            EXPECT_EQ(queued(), (std::vector<std::string>{"wsb"}));
            EXPECT_EQ(sent, (std::vector<std::string>{"$H2,0:wsb#5C"}));
            testing::internal::CaptureStderr();
            answer_head(answer);
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(queued(), (std::vector<std::string>{"wkn"}));
            EXPECT_EQ(sent, (std::vector<std::string>{"$H2,0:wsb#5C", "$H4,0:wkn#62"}));
        });
    }
}

TEST_F(BoardMem, InhibitedStartUpOnlyOpensTheQueue)
{
    gdb_inhibit = 1;
    gdb_reset(0);
    board_query_after_reset();
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(rpc_enqueue_packet(0, "x"), 1) << "the queue is open";
}

TEST_F(BoardMem, EveryResetPutsTheChunkSizeBack)
{
    // Both the Ctrl-C reset and a RESET frame from the board put download_chunk_size back to 300,
    // the 0x12C chunk that the writer tests expect.
    for (const char *reset : {"Ctrl-C", "RESET"}) {
        fresh();
        download_chunk_size = 64; // a bootstrap download
        if (reset == std::string("RESET"))
            reply(2, "RESET");
        else
            gdb_reset(0);
        EXPECT_EQ(download_chunk_size, 300) << reset;
    }
}

TEST_F(BoardMem, ScratchHeapFromTheFirstGoodReply)
{
    // Before any reply an allocation fails with a notice. The reply 00000800400 gives 0x400 bytes
    // at 0x800, and one allocation of that size fills them exactly.
    in_fresh_process([] {
        scratch_buffer_query();
        testing::internal::CaptureStderr();
        EXPECT_EQ(scratch_alloc(0), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "don't yet know remote scratchbuffer location\n");
        answer_head("00000800400");
        EXPECT_EQ(scratch_alloc(0x400), 0x800u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(scratch_alloc(1), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "no more space in scratch heap\n");

        // Made once: neither another reply nor a board reset replaces it.
        scratch_heap_init(0x9000, 0x1000);
        testing::internal::CaptureStderr();
        EXPECT_EQ(scratch_alloc(1), 0u);
        testing::internal::GetCapturedStderr();
        // Once the heap exists, a reset's queries skip "wsb" and ask only for the kernel name.
        gdb_reset(0);
        board_query_after_reset();
        EXPECT_EQ(queued(), (std::vector<std::string>{"wkn"}));
    });
}

TEST_F(BoardMem, AScratchBufferMayEndAtTheEndOfMemory)
{
    in_fresh_process([] {
        scratch_buffer_query();
        // 0xfffffff0 plus 0x10 ends exactly at 2^32, which is accepted, and the one string takes
        // all of it.
        answer_head("fffffff000000010");
        EXPECT_EQ(scratch_alloc_string(0x10), 0xfffffff0u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(scratch_alloc(1), 0u);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "no more space in scratch heap\n");
    });
}

TEST_F(BoardMem, ScratchAllocationsAreEven)
{
    in_fresh_process([] {
        // From the odd base each allocation starts on an even address: 3 bytes at 0x1002 end at
        // 0x1005, so the 4 bytes go to 0x1006 and the next byte to 0x100A.
        scratch_heap_init(0x1001, 0x20);
        EXPECT_EQ(scratch_alloc_string(3), 0x1002u);
        EXPECT_EQ(scratch_alloc_global(4), 0x1006u);
        EXPECT_EQ(scratch_alloc(1), 0x100Au);
    });
}

TEST_F(BoardMem, BadScratchRepliesAreIgnoredAndAskedAgain)
{
    const std::string junk = "not an address and a length\n";
    const std::string wraps = "the buffer runs past the end of memory\n";
    // The reply is eight hex digits of address, then the length. A zero or nine-digit length, a
    // gap, a non-hex digit or an error is junk, and an end past 2^32, as with 0xffffffff plus 2,
    // is refused as wrapping. After a refusal there is no heap, so the next start-up asks again.
    struct Case {
        const char *body;
        const std::string &why;
    } cases[] = {{"", junk}, {"0000080", junk}, {"00000800", junk}, {"0000080g400", junk},
                 {"000008000", junk}, {"00000800 400", junk}, {"00000800123456789", junk},
                 {"E01", junk}, {"fffffff000000020", wraps}, {"0000100fffffffff", wraps},
                 {"ffffffff2", wraps}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        fresh();
        scratch_buffer_query();
        testing::internal::CaptureStderr();
        answer_head(c.body);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Ignoring the scratch buffer reply \"" + std::string(c.body) + "\": " + c.why);
        testing::internal::CaptureStderr();
        EXPECT_EQ(scratch_alloc(2), 0u);
        testing::internal::GetCapturedStderr();
        board_query_after_reset();
        EXPECT_EQ(queued(), (std::vector<std::string>{"wsb"}));
    }
}

TEST_F(BoardMem, KernelNameSelectsTheKernelUnlessAnError)
{
    // The name is kept both in cfg_kernel_name and as the VEK_KERNEL setting, and a later error
    // reply leaves it unchanged.
    kernel_name_query();
    testing::internal::CaptureStderr();
    answer_head("332lib");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cfg_kernel_name.has_value());
    EXPECT_EQ(*cfg_kernel_name, "332lib");
    EXPECT_STREQ(cfg_lookup("VEK_KERNEL"), "332lib");
    kernel_name_query();
    answer_head("E01");
    EXPECT_EQ(*cfg_kernel_name, "332lib");
}

// --- Memory writer ---

TEST_F(BoardMem, SevenHundredBytesBecomeThreePackets)
{
    std::vector<uint8_t> bytes(700);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)i;
    bytes[1] = 0x0A;
    bytes[2] = 0xFF;
    // 700 bytes go as 300 (0x12C) at 0x20000, 300 at 0x2012C, then the last 100 (0x64) at 0x20258
    // = 0x20000 + 600. Each OK lets the next chunk go.
    board_write_block(0x20000, bytes.data(), (uint32_t)bytes.size());
    for (uint32_t t = 2000; rpc_queue_first(); t += 2000) {
        answer_head("OK");
        idle_at(t);
    }
    ASSERT_EQ(sent.size(), 3u);
    struct Expect {
        const char *prefix;
        size_t offset, count;
    } expect[] = {{"M20000,12C:", 0, 300}, {"M2012C,12C:", 300, 300}, {"M20258,64:", 600, 100}};
    for (int i = 0; i < 3; i++) {
        std::string hex;
        char two[3];
        for (size_t k = 0; k < expect[i].count; k++) {
            snprintf(two, sizeof two, "%02X", bytes[expect[i].offset + k]);
            hex += two;
        }
        EXPECT_EQ(body_of(sent[i]), expect[i].prefix + hex) << i;
    }
    // A newline and 0xFF still go as hex digits: after the 11-character header the first three
    // bytes read "000AFF".
    EXPECT_EQ(body_of(sent[0]).substr(11, 6), "000AFF");
}

TEST_F(BoardMem, ProgressStepsSitBetweenThePackets)
{
    std::vector<uint8_t> bytes(700, 0x5A);
    // Each chunk is followed in the queue by a "step -3", "step 1" pair, with one extra pair after
    // the last chunk.
    download_write_memory(&console.stream, 0x400, 700, bytes.data());
    std::vector<std::string> shape;
    for (const std::string &q : queued())
        shape.push_back(q[0] == 'M' ? q.substr(0, q.find(':') + 1) : q);
    EXPECT_EQ(shape, (std::vector<std::string>{"M400,12C:", "step -3", "step 1", "M52C,12C:",
                                               "step -3", "step 1", "M658,64:", "step -3",
                                               "step 1", "step -3", "step 1"}));
    // Each answer prints its dot and sends the next packet at once.
    for (int i = 1; i <= 3; i++) {
        answer_head("OK");
        idle_at(10 * i);
        // Each of the first two OKs sends the next chunk at once, and the console gets one dot per
        // chunk and then the line end.
        EXPECT_EQ(sent.size(), (size_t)(i < 3 ? i + 1 : 3));
    }
    EXPECT_EQ(console_text(), "...\n");
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

// Once the prompt is back (Ctrl-X) the write goes on without its progress, to
// its end, even when a command holds the terminal again meanwhile.
TEST_F(BoardMem, ProgressBehindThePromptIsLeftOut)
{
    std::vector<uint8_t> bytes(700, 0x5A);
    int write = download_write_memory(&console.stream, 0x400, 700, bytes.data());
    answer_head("OK");
    idle_at(10);
    EXPECT_EQ(console_text(), ".");
    EXPECT_FALSE(download_write_behind_prompt(write));
    // After the first dot the prompt is back, so the remaining chunks print neither dots nor a
    // line end, even once busy is set again.
    busy = false;
    answer_head("OK");
    idle_at(20);
    busy = true; // a line typed at the prompt runs
    answer_head("OK");
    idle_at(30);
    EXPECT_EQ(console_text(), "");
    EXPECT_TRUE(download_write_behind_prompt(write));
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

TEST_F(BoardMem, EmptyBlockOnlyEndsTheLine)
{
    download_write_memory(&console.stream, 0x400, 0, nullptr);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(console_text(), "\n");
}

TEST_F(BoardMem, ErrorReplyStopsThatWriteAlone)
{
    static int then_ran;
    then_ran = 0;
    continuation *then = make_continuation([](const intptr_t *) { then_ran++; }, 0);
    std::vector<uint8_t> bytes(700, 1);
    download_write_memory(&console.stream, 0x400, 700, bytes.data(), then);
    // Others queued behind the write: start-up queries after a board reset, say.
    rpc_enqueue_packet(0, "wkn");
    rpc_enqueue_packet(-2, "p");
    answer_head("OK");
    idle_at(10);
    // The second chunk, at 0x400 + 300 = 0x52C, gets E01. The write reports it, gives the prompt
    // back once and drops its last chunk and its continuation, while "wkn" and "p" stay queued.
    answer_head("E01");
    EXPECT_EQ(console_text(), ".\nBoard memory write of 300 bytes at 0x52C failed (E01); the rest "
                              "of the write is dropped\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(queued(), (std::vector<std::string>{"wkn", "p"}));
    idle_at(20);
    EXPECT_EQ(body_of(sent.back()), "wkn") << "sent at once, not after a resend interval";
    answer_head("332lib");
    idle_at(4000);
    answer_head("OK");
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(then_ran, 0);
}

TEST_F(BoardMem, TheWritesContinuationRunsAfterItsLastPacket)
{
    static int then_ran;
    then_ran = 0;
    std::vector<uint8_t> bytes(10, 1);
    // A 10-byte write with no console is one chunk, and its continuation runs only when that
    // chunk's OK arrives.
    download_write_memory(nullptr, 0x400, 10, bytes.data(),
                          make_continuation([](const intptr_t *) { then_ran++; }, 0));
    EXPECT_EQ(then_ran, 0);
    answer_head("OK");
    idle_at(10);
    EXPECT_EQ(then_ran, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

// --- Memory reader ---

TEST_F(BoardMem, AReadIsOneMPacketForTheCallersProcess)
{
    static std::string got;
    got.clear();
    auto keep_reply = [](const intptr_t *args) { got = (const char *)args[0]; };
    // The reply reaches the continuation as args[0]. Only the head read is sent, framed "$S2" for
    // process -2, while the process-0 read waits.
    board_read_memory(-2, 0x20008, 4, make_continuation(keep_reply, 1, 0));
    board_read_memory(0, 0xFFFFFFFC, 1, nullptr);
    EXPECT_EQ(queued(), (std::vector<std::string>{"m20008,4", "mFFFFFFFC,1"}));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 3), "$S2");
    answer_head("0000ABCD");
    EXPECT_EQ(got, "0000ABCD");
}

// A word's write and a call: one packet each, for the caller's process, the
// values in the target byte order.
TEST_F(BoardMem, AWordsWriteAndACallAreOnePacketEach)
{
    const uint32_t arguments[] = {1, 0xA0B0C0D0};
    struct Case {
        bool lsb;
        std::vector<std::string> bodies;
    } cases[] = {
        {false, {"M20000,1:78", "M20002,2:5678", "M20004,4:12345678", "j120000,0:",
                 "j120000,8:00000001A0B0C0D0", "j120000,5:00000001A0B0C0D0"}},
        {true, {"M20000,1:78", "M20002,2:7856", "M20004,4:78563412", "j120000,0:",
                "j120000,8:01000000D0C0B0A0", "j120000,5:01000000D0C0B0A0"}},
    };
    for (const Case &c : cases) {
        fresh();
        target_lsb = c.lsb;
        // A word write sends only the low size bytes of 0x12345678, reversed when target_lsb is
        // set.
        board_write_memory(-2, 0x20000, 0x12345678, 1, nullptr);
        board_write_memory(-2, 0x20002, 0x12345678, 2, nullptr);
        board_write_memory(-2, 0x20004, 0x12345678, 4, nullptr);
        board_call_function(-2, 0x120000, 0, nullptr, nullptr);
        // Each call argument goes as eight hex digits in target order. With a count of 5 the
        // header says 5 and both words still go.
        board_call_function(-2, 0x120000, 8, arguments, nullptr);
        board_call_function(-2, 0x120000, 5, arguments, nullptr);
        EXPECT_EQ(queued(), c.bodies) << "lsb " << c.lsb;
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].substr(0, 5), "$S2,2") << "for process 2";
    }
    target_lsb = 0;
}

TEST_F(BoardMem, AReadsReplyIsTwoDigitsPerByteInTheTargetOrder)
{
    struct Case {
        const char *reply;
        int size;
        bool lsb, ok;
        uint32_t value;
    } cases[] = {
        {"7F", 1, false, true, 0x7F},
        {"ff", 1, true, true, 0xFF},
        {"1234", 2, false, true, 0x1234},
        {"1234", 2, true, true, 0x3412},
        {"12345678", 4, false, true, 0x12345678},
        {"12345678", 4, true, true, 0x78563412},
        {"abcdEF01", 4, false, true, 0xABCDEF01},
        {"123456", 2, false, false, 0},
        {"12", 2, false, false, 0},
        {"E01", 4, false, false, 0},
        {"E01", 1, false, false, 0},
        {"12G4", 2, false, false, 0},
        {"", 1, false, false, 0},
        {"123456", 3, false, false, 0},
    };
    // A reply must be exactly two hex digits per byte, in either case, so "1234" reads 0x1234, or
    // 0x3412 with target_lsb. Size 3 fails even with six digits, and every failure leaves the
    // 0xDEAD seed untouched.
    for (const Case &c : cases) {
        target_lsb = c.lsb;
        uint32_t value = 0xDEAD;
        EXPECT_EQ(board_read_value(c.reply, c.size, &value), c.ok) << c.reply << " " << c.size;
        EXPECT_EQ(value, c.ok ? c.value : 0xDEAD) << c.reply << " " << c.size;
    }
    target_lsb = 0;
}
