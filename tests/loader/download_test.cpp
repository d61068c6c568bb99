#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_fixture.h"
#include "download.h"
#include "memblock.h"
#include "rpc.h"

namespace {

struct Unloads : Commands {
    static void unload(std::vector<const char *> words)
    {
        words.push_back(nullptr);
        unload_command(rpc_console(), words.data());
    }
};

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
    EXPECT_EQ(download_confirm_conflicts(rpc_console(), "foo", {program("foo", 8, 0x400)},
                                         &conflicts),
              0);
    EXPECT_EQ(console_text(), "") << "no conflict: nothing asked";
}

TEST_F(Unloads, UnloadByNameRemovesExecutablesThenRomBackups)
{
    unload({"foo"});
    Texts asked = answer({"3:8:2:foo:400:180:", "E00", "9:a:5:foo:30000:200:", "E00", "OK", "OK"});
    EXPECT_EQ(asked, (Texts{"wmb::8::foo:::", "wmb:3:8::foo:::", "wmb::a::foo:::",
                            "wmb:9:a::foo:::", "U::8:2:foo:400:180:", "U::a:5:foo:30000:200:"}));
    EXPECT_EQ(console_text(), "Unloading 2 files\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);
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
            EXPECT_EQ(answer({"E00", "E00"}), (Texts{"wmb::8:::::", "wmb::a:::::"}));
            EXPECT_EQ(console_text(), "No matching files loaded\n");
        } else {
            EXPECT_TRUE(sent.empty()) << c.keys;
        }
        EXPECT_EQ(prompts, 1) << c.keys;
    }
}

} // namespace
