// Run control against the test's board: the where walk's requests, process
// numbers and frame lines, its depth limit and a refusal; cont and its refusal.
#include <string>
#include <vector>

#include "byteorder.h"
#include "line_fixture.h"
#include "symtab.h"

namespace {

struct RunControl : TypedLine {
    // The process-number part of the last frame sent: "S3" or "H0".
    std::string last_pid() const
    {
        const std::string &frame = sent.back();
        return frame.substr(1, 1) + frame.substr(frame.find(',') + 1, frame.find(':') - frame.find(',') - 1);
    }
    void function_at(const char *name, uint32_t address)
    {
        symbol_define_global(sym(name), value_make(type_make_function(type_int(), nullptr),
                                                   LOC_ADDRESS, (int32_t)address));
    }
    // A request the walk must send, the process number it goes out for, and the
    // board's reply to it.
    struct Step {
        const char *asked, *pid, *reply;
    };
    // where for process 3 of a board running spin, called from process_start.
    void walk(const std::vector<Step> &steps)
    {
        function_at("spin", 0x120000);
        function_at("process_start", 0x1380);
        where_command(&out.stream, 3);
        for (const Step &step : steps) {
            ASSERT_EQ(queued(), std::vector<std::string>{step.asked});
            EXPECT_EQ(last_pid(), step.pid) << step.asked;
            answer({step.reply});
        }
        EXPECT_EQ(queued(), std::vector<std::string>{});
        EXPECT_EQ(out.take(), "FP= 00130ff0, PC= 00120010 (spin)\n"
                              "FP= 00130ffc, PC= 0000139c (process_start)\n"
                              "FP= 00000000, PC= 00000000 \n");
        EXPECT_EQ(prompts, 1);
    }
};

TEST_F(RunControl, WhereWalksTheFrameChainAndNamesEachFunction)
{
    walk({
        {"wpc", "S3", "00120010"},
        {"wfp", "S3", "00130ff0"},
        {"m130FF4,4", "H0", "0000139c"}, // the return address
        {"m130FF0,4", "S3", "00130ffc"}, // the caller's frame pointer
        {"m131000,4", "H0", "00000000"},
        {"m130FFC,4", "S3", "00000000"},
    });
}

// Under -lsb a word of board memory comes as its bytes in address order, the
// lowest first, as every read of the byte machine takes it; "wpc" and "wfp"
// answer with the number itself.
TEST_F(RunControl, WhereReadsTheFrameWordsInTheTargetByteOrder)
{
    struct little_endian_target {
        little_endian_target() { target_lsb = 1; }
        ~little_endian_target() { target_lsb = 0; }
    } lsb;
    walk({
        {"wpc", "S3", "00120010"},
        {"wfp", "S3", "00130ff0"},
        {"m130FF4,4", "H0", "9c130000"},
        {"m130FF0,4", "S3", "fc0f1300"},
        {"m131000,4", "H0", "00000000"},
        {"m130FFC,4", "S3", "00000000"},
    });
}

TEST_F(RunControl, WhereStopsAfterTwentyTwoFrames)
{
    where_command(&out.stream, 2);
    answer({"00000100", "00001000"});
    // Every frame points at the next one up.
    for (uint32_t fp = 0x1000; rpc_queue_first() != nullptr; fp += 0x10) {
        char next[16];
        snprintf(next, sizeof next, "%08x", (unsigned)(fp + 0x10));
        answer({"00000200", next});
    }
    std::string shown = out.take();
    size_t lines = 0;
    for (char c : shown)
        lines += c == '\n';
    EXPECT_EQ(lines, 23u) << shown;
    EXPECT_EQ(shown.substr(shown.size() - 5), "... \n");
    EXPECT_EQ(prompts, 1);
}

TEST_F(RunControl, AWalkTheBoardRefusesEndsWithItsAnswer)
{
    where_command(&out.stream, 9);
    answer({"E06"});
    EXPECT_EQ(out.take(), "Error from board on where: >E06<\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(queued(), std::vector<std::string>{});
}

TEST_F(RunControl, ContContinuesTheProgramRunFromThePrompt)
{
    cont_command(-2);
    EXPECT_EQ(queued(), std::vector<std::string>{"c"});
    EXPECT_EQ(last_pid(), "S2");
    answer({"OK"});
    EXPECT_EQ(prompts, 0) << "the prompt waits for Ctrl-X, Ctrl-C or a report";
    EXPECT_EQ(console_text(), "");
}

// No program to continue: the board's error is shown and the prompt comes back.
TEST_F(RunControl, AContTheBoardRefusesShowsItsErrorAndThePrompt)
{
    cont_command(-2);
    answer({"E06"});
    EXPECT_EQ(console_text(), "Error from board on cont: >E06<\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(queued(), std::vector<std::string>{});
}

} // namespace
