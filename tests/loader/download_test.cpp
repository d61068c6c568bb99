/*
 * Drives the unload command and the download's conflict question against the packet bench. Each
 * test queues the user's keys, starts a command, then plays the board by answering the queued
 * requests in turn, and compares what was asked and shown. An unload first walks the memory map
 * for the name. It then queries every process from 2 to 31 and ends those whose code lies in the
 * blocks. Only after that does it send one "U" per block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "byteorder.h"
#include "download_fixture.h"
#include "download.h"
#include "memblock.h"
#include "rpc.h"

namespace {

struct Unloads : Commands {
    static void unload(std::vector<const char *> words)
    {
        // The command reads its words up to a null entry, so the terminator is appended to this
        // by-value copy before the call.
        words.push_back(nullptr);
        unload_command(rpc_console(), words.data());
    }
};

// A RAM block of 0x100 bytes from start, so the tables show it as start to start + 0xff, e.g.
// 000500 to 0005ff.
mem_block program(const char *name, int32_t type, uint32_t start)
{
    mem_block b;
    b.id = 1;
    b.type = type;
    b.device = MB_DEV_RAM;
    b.name = name;
    b.start = start;
    b.size = 0x100;
    return b;
}

TEST_F(Commands, ConflictsAreShownAndConfirmedWithOneKey)
{
    const mem_block_list programs = {program("foo", MB_EXECUTABLE, 0x400),
                                     program("bar", MB_EXECUTABLE, 0x500)};
    const mem_block_list system = {program("bar", MB_EXECUTABLE, 0x500),
                                   program("stacks", MB_STACKS, 0x600)};
    const std::string warning = "WARNING: Program overlaps other programs:\n"
                                "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                                "000500\t0005ff\t000100\tExecutable\tbar            \tRAM\t\n"
                                "Download will unload above programs.  Continue? (y/[n])  ";
    const std::string error = "ERROR: Program overlaps with system resources:\n"
                              "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                              "000500\t0005ff\t000100\tExecutable\tbar            \tRAM\t\n"
                              "000600\t0006ff\t000100\tStacks\t\tstacks         \tRAM\t\n"
                              "Download could cause system crash.  Continue? (y/[n])  ";
    // Each case gives the overlapping blocks, the keys typed and the expected return: 1 to go on,
    // -1 to abort. Only "y" or "Y" continues; any other key, a carriage return or the end of input
    // aborts. A list holding a stacks block is shown as an error rather than a warning, and the
    // executable in it is listed too.
    struct Case {
        const mem_block_list *overlaps;
        const char *keys;
        int result;
        std::string shown;
    } cases[] = {
        {&programs, "y", 1, warning + "Yes, Continuing with download\n"},
        {&programs, "Y", 1, warning + "Yes, Continuing with download\n"},
        {&programs, "n", -1, warning + "No\nAborting download\n"},
        {&programs, "x", -1, warning + "No\nAborting download\n"},
        {&programs, "", -1, warning + "No\nAborting download\n"}, // end of input
        {&system, "y", 1, error + "Yes, Continuing with download\n"},
        {&system, "\r", -1, error + "No\nAborting download\n"},
    };
    for (const Case &c : cases) {
        fresh();
        keys(c.keys);
        mem_block_list conflicts;
        EXPECT_EQ(download_confirm_conflicts(rpc_console(), "foo", *c.overlaps, &conflicts),
                  c.result)
            << c.keys;
        EXPECT_EQ(console.take(), c.shown) << "flushed";
    }

    fresh();
    mem_block_list conflicts;
    // An overlap list holding only a block under the program's own name is no conflict: 0 comes
    // back and nothing is printed or asked.
    EXPECT_EQ(download_confirm_conflicts(rpc_console(), "foo", {program("foo", 8, 0x400)},
                                         &conflicts),
              0);
    EXPECT_EQ(console_text(), "") << "no conflict: nothing asked";
}

TEST_F(Unloads, UnloadByNameRemovesExecutablesThenRomBackups)
{
    unload({"foo"});
    // Each name walk goes on from the last id it got: after the record with id 3 it asks
    // "wmb:3:8::foo:::". "E00" ends each of the two walks, the second for blocks of type a.
    Texts asked = answer({"3:8:2:foo:400:180:", "E00", "9:a:5:foo:30000:200:", "E00"});
    EXPECT_EQ(asked, (Texts{"wmb::8::foo:::", "wmb:3:8::foo:::", "wmb::a::foo:::",
                            "wmb:9:a::foo:::"}));
    // Thirty process queries, pids 2 to 31, each answered "E06", must come before any "U" request.
    EXPECT_EQ(answer(Texts(30, "E06")), Texts(30, "wpc")) << "no process runs foo";
    EXPECT_EQ(answer({"OK", "OK"}), (Texts{"U::8:2:foo:400:180:", "U::a:5:foo:30000:200:"}));
    EXPECT_EQ(console_text(), "Unloading 2 files\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

// The requests answered, each with the process number it went out for.
Texts answer_with_pids(const Texts &replies)
{
    // Unlike answer(), this tags each request with its pid, so a test can tell which process a
    // "wpc" or frame read went to. It stops with a failure when the queue's head holds no text
    // request.
    Texts asked;
    for (const std::string &r : replies) {
        if (rpc_queue_first() == nullptr || !rpc_queue_first()->has_text) {
            ADD_FAILURE() << "nothing asked for the reply " << r;
            break;
        }
        asked.push_back(rpc_queue_first()->text + " " + std::to_string(rpc_queue_first()->pid));
        PacketBench::answer_head(r);
        PacketBench::idle_at(PacketBench::now);
    }
    return asked;
}

// Before its blocks go, every process whose code is in them is ended: one that
// runs there, one whose frames return there; one that runs elsewhere stays.
TEST_F(Unloads, UnloadEndsTheProcessesThatRunTheProgramFirst)
{
    unload({"foo"});
    busy = true; // as the shell marks it
    // The one record, then "E00" to end each of the two walks; the process queries follow.
    Texts asked = answer_with_pids({"3:8:2:foo:400:180:", "E00", "E00"});
    EXPECT_EQ(console_text(), "Unloading 1 files\n");
    // The board reports each end before it answers the next request.
    auto killed = [](unsigned pid, const char *pc) {
        feed(frame(2 * pid + 1, std::string(pc) + ";Xthe kill command", pid));
    };
    asked = answer_with_pids({"00000410"}); // 2 runs foo
    killed(2, "00000410");
    // Process 3 runs at 0x1300, outside foo's 0x400-0x57f, so its frames are read. From frame
    // pointer 0xc6000, the word at 0xc6004 is the return address 0x450, inside foo, so 3 is ended
    // too. The frame reads go out under pid 0.
    Texts more = answer_with_pids({"E06", "00001300", "000c6000", "00000450"}); // 3 called from foo
    killed(3, "00001300");
    // Process 4: the return address 0x1398 read at 0xc8004 lies outside foo, and the saved frame
    // pointer at 0xc8000 is 0, which ends the walk, so 4 is left running.
    Texts rest = {"E06", "00001300", "000c8000", "00001398", "0"}; // 4 elsewhere
    Texts none(27, "E06");
    rest.insert(rest.end(), none.begin(), none.end());
    rest.push_back("OK");
    for (const Texts &part : {more, answer_with_pids(rest)})
        asked.insert(asked.end(), part.begin(), part.end());
    Texts expected = {"wpc -2", "wpc -2", "wpc -3", "wfp -3", "mC6004,4 0", "wpc -3",
                      "wpc -4", "wfp -4", "mC8004,4 0", "mC8000,4 0"};
    for (int pid = 5; pid < 32; pid++)
        expected.push_back("wpc -" + std::to_string(pid));
    expected.push_back("U::8:2:foo:400:180: 0");
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(console_text(), "Ending process 2, which runs foo's code\n"
                              "\nProcess 2 halted due to the kill command\n"
                              "Ending process 3, which runs foo's code\n"
                              "\nProcess 3 halted due to the kill command\n");
    EXPECT_EQ(prompts, 1) << "the reports leave the prompt to the unload's end";
    EXPECT_EQ(rpc_queue_first(), nullptr);

    // A process that the board keeps after its kill keeps its program too.
    fresh();
    unload({"foo"});
    answer({"3:8:2:foo:400:180:", "E00", "E00"});
    // Process 2 is still at 0x410 after its kill: after 21 queries that all find it there the
    // unload gives up, and no "U" goes out.
    asked = answer(Texts(21, "00000410"));
    EXPECT_EQ(asked, Texts(21, "wpc"));
    EXPECT_EQ(console_text(), "Unloading 1 files\nEnding process 2, which runs foo's code\n"
                              "Process 2 did not end, unload aborted\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

// Under -lsb the words read along the frames come as their bytes in address
// order, the lowest first: the return address 0x450 lies in foo.
TEST_F(Unloads, TheFramesAreReadInTheTargetByteOrder)
{
    // Sets target_lsb for this test and clears it when the scope is left, so later tests run with
    // target_lsb 0 again.
    struct little_endian_target {
        little_endian_target() { target_lsb = 1; }
        ~little_endian_target() { target_lsb = 0; }
    } lsb;
    unload({"foo"});
    answer({"3:8:2:foo:400:180:", "E00", "E00"});
    // No kill report is fed here, so no halt line is shown; the last "E06" answers the query that
    // finds process 2 gone.
    Texts asked = answer_with_pids({"00001300", "000c6000", "50040000", "E06"});
    EXPECT_EQ(asked, (Texts{"wpc -2", "wfp -2", "mC6004,4 0", "wpc -2"}));
    EXPECT_EQ(console_text(), "Unloading 1 files\nEnding process 2, which runs foo's code\n");
}

TEST_F(Unloads, UnloadOfANameNotLoaded)
{
    unload({"foo"});
    EXPECT_EQ(answer({"E00", "E00"}), (Texts{"wmb::8::foo:::", "wmb::a::foo:::"}));
    EXPECT_EQ(console_text(), "No matching files loaded\n");
    EXPECT_EQ(prompts, 1);
}

TEST_F(Unloads, UnloadOfEveryProgramAsksFirst)
{
    // With no name, or with "all" in either case, the command asks first. Keys other than y or n
    // are passed over until one decides, and the end of input counts as no. Two words are refused
    // without a question.
    struct Case {
        std::vector<const char *> words;
        const char *keys;
        bool asked_board;
        const char *shown;
    } cases[] = {
        {{}, "xqY", true, "Do you wish to unload all programs? (y/n) Yes\n"},
        {{"ALL"}, "y", true, "Do you wish to unload all programs? (y/n) Yes\n"},
        {{"all"}, "zN", false, "Do you wish to unload all programs? (y/n) No\nUnload aborted\n"},
        {{"all"}, "", false, "Do you wish to unload all programs? (y/n) No\nUnload aborted\n"},
        {{"a", "b"}, "", false, "Must provide one argument to unload\n"},
    };
    for (const Case &c : cases) {
        fresh();
        keys(c.keys);
        unload(c.words);
        EXPECT_EQ(console.take(), c.shown) << c.keys;
        if (c.asked_board) {
            // An accepted unload of all walks both types with the name field left empty.
            EXPECT_EQ(answer({"E00", "E00"}), (Texts{"wmb::8:::::", "wmb::a:::::"}));
            EXPECT_EQ(console_text(), "No matching files loaded\n");
        } else {
            // A refused or malformed command sends no request at all.
            EXPECT_TRUE(sent.empty()) << c.keys;
        }
        EXPECT_EQ(prompts, 1) << c.keys;
    }
}

} // namespace
