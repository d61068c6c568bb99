// The load commands and the file command against a board played on the request
// queue: which requests go out in which order, what the user is asked and shown,
// and that nothing is unloaded or downloaded once a check refuses the load.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "aout.h"
#include "aout_format.h"
#include "byteorder.h"
#include "download.h"
#include "vekpath.h"

namespace {

struct Loads : ProgramFiles {
    static inline int ends = 0;

    static void ended(const intptr_t *) { ends++; }
    static continuation *end() { return make_continuation(ended, 0); }

    void SetUp() override
    {
        ProgramFiles::SetUp();
        ends = 0;
    }
    void TearDown() override
    {
        target_lsb = 0;
        cfg_kernel_name.reset();
        ProgramFiles::TearDown();
    }

    static void load(std::vector<const char *> words, int placement = LOAD_RAM)
    {
        busy = true; // as the shell marks it
        words.push_back(nullptr);
        load_command(rpc_console(), words.data(), placement, 0, end());
    }
};

// The "M" request of the test program's bytes at address: count bytes from first.
std::string memory_write(uint32_t address, int count, int first)
{
    char head[32];
    snprintf(head, sizeof head, "M%X,%X:", address, count);
    std::string text = head;
    for (int i = 0; i < count; i++) {
        snprintf(head, sizeof head, "%02X", (first + i) & 0xFF);
        text += head;
    }
    return text;
}

// The test program's text and data as the download writes them.
Texts program_writes(uint32_t text_at, uint32_t data_at)
{
    std::string text = memory_write(text_at, 0x100, 0);
    text.replace(text.find(':') + 1 + 2 * CRT0_CHECKSUM_WORD, 8, "11223344");
    return {text, memory_write(data_at, 0x20, 0xA0)};
}

Texts concat(std::initializer_list<Texts> parts)
{
    Texts all;
    for (const Texts &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Before it unloads anything, a load asks for every process (2 to 31), and the
// board knows none.
const Texts PROCESSES_ASKED(30, "wpc"), NO_PROCESS(30, "E06");

TEST_F(Loads, ARamLoadChecksTheMapThenUnloadsTheOlderCopyAndDownloads)
{
    std::string foo = executable("foo");
    load({foo.c_str()});
    // The older foo overlaps the new blocks: its own name, so no conflict.
    Texts asked = answer(concat({{"3:8:2:foo:400:180:", "E00", "3:8:2:foo:400:180:", "E00", "E00",
                                  "E00", "E00"},
                                 NO_PROCESS,
                                 {"OK", "OK", "OK", "OK", "OK"}}));
    EXPECT_EQ(asked, concat({{"wmb::::foo:::", "wmb:3:::foo:::", "wmb:::::400:100:",
                              "wmb:3::::400:100:", "wmb:::::500:20:", "wmb:::::520:40:",
                              "wmb:::::560:20:"},
                             PROCESSES_ASKED,
                             {"U::8:2:foo:400:180:", "D400,180:foo"},
                             program_writes(0x400, 0x560),
                             {"D"}}));
    EXPECT_EQ(console_text(), "NOT LOADING SYMBOL TABLE.\n"
                              "Downloading Program (0x400-0x4ff).\n"
                              "Downloading Global Initializers (0x560-0x57f).\n");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(prompts, 0) << "the continuation has the prompt";
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

// A process that runs the older copy ends before it goes, with no second
// question, and its report leaves the prompt to the load's end.
TEST_F(Loads, ARamLoadEndsTheProcessesThatRunTheOlderCopyFirst)
{
    std::string foo = executable("foo");
    load({foo.c_str()});
    busy = true; // as the shell marks it
    answer({"3:8:2:foo:400:180:", "E00", "3:8:2:foo:400:180:", "E00", "E00", "E00", "E00"});
    EXPECT_EQ(answer({"00000410"}), Texts{"wpc"}); // 2 runs foo
    feed(frame(5, "00000410;Xthe kill command", 2));
    Texts asked = answer(concat({{"E06"}, Texts(29, "E06"), {"OK", "OK"}}));
    EXPECT_EQ(asked, concat({{"wpc"}, Texts(29, "wpc"), {"U::8:2:foo:400:180:", "D400,180:foo"}}))
        << "gone after its kill; then the others";
    EXPECT_EQ(console_text(), "NOT LOADING SYMBOL TABLE.\n"
                              "Ending process 2, which runs foo's code\n"
                              "\nProcess 2 halted due to the kill command\n"
                              "Downloading Program (0x400-0x4ff)");
    EXPECT_EQ(prompts, 0);
}

// Each conflict goes whole: the walk for its name finds every block of it.
TEST_F(Loads, AcceptedConflictsAreUnloadedAfterTheOlderCopyBeforeTheDownload)
{
    std::string foo = executable("foo");
    keys("y");
    load({foo.c_str()});
    Texts asked = answer(concat({{"3:8:2:foo:400:180:", "E00", "5:8:2:bar:500:100:", "E00",
                                  "E00", "E00", "E00", "5:8:2:bar:500:100:",
                                  "7:9:2:bar:9000:100:", "E00"},
                                 NO_PROCESS,
                                 {"OK", "OK", "OK", "OK"}}));
    EXPECT_EQ(asked, concat({{"wmb::::foo:::", "wmb:3:::foo:::", "wmb:::::400:100:",
                              "wmb:5::::400:100:", "wmb:::::500:20:", "wmb:::::520:40:",
                              "wmb:::::560:20:", "wmb::::bar:::", "wmb:5:::bar:::",
                              "wmb:7:::bar:::"},
                             PROCESSES_ASKED,
                             {"U::8:2:foo:400:180:", "U::8:2:bar:500:100:",
                              "U::9:2:bar:9000:100:", "D400,180:foo"}}));
    EXPECT_NE(console_text().find("WARNING: Program overlaps other programs:\n"),
              std::string::npos);
}

// A loaded program whose name only begins with the new one's is another program:
// it is asked about and, on "y", unloaded by its own name before the download.
TEST_F(Loads, AProgramWhoseNameBeginsWithTheNewOnesIsAConflict)
{
    std::string fact = executable("fact");
    keys("y");
    load({fact.c_str()});
    // A board that matches names by their beginning reports factory to the
    // walk for fact; that walk keeps only fact itself.
    Texts asked = answer(concat({{"3:8:2:factory:400:180:", "E00", "3:8:2:factory:400:180:",
                                  "E00", "E00", "E00", "E00", "3:8:2:factory:400:180:", "E00"},
                                 NO_PROCESS,
                                 {"OK", "OK"}}));
    EXPECT_EQ(asked, concat({{"wmb::::fact:::", "wmb:3:::fact:::", "wmb:::::400:100:",
                              "wmb:3::::400:100:", "wmb:::::500:20:", "wmb:::::520:40:",
                              "wmb:::::560:20:", "wmb::::factory:::", "wmb:3:::factory:::"},
                             PROCESSES_ASKED,
                             {"U::8:2:factory:400:180:", "D400,180:fact"}}));
    const std::string question = "NOT LOADING SYMBOL TABLE.\n"
                                 "WARNING: Program overlaps other programs:\n"
                                 "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                                 "000400\t00057f\t000180\tExecutable\tfactory        \tRAM\t\n"
                                 "Download will unload above programs.  Continue? (y/[n])  "
                                 "Yes, Continuing with download\n";
    EXPECT_EQ(console_text().substr(0, question.size()), question);
}

// A board whose map reply is no record leaves the map unknown: the load stops
// there, quoting the reply, with nothing unloaded or written.
TEST_F(Loads, AMapReplyThatIsNoRecordStopsTheLoad)
{
    std::string foo = executable("foo");
    struct Case {
        const char *what;
        int placement;
        Texts replies, asked;
    } cases[] = {
        {"older copies", LOAD_RAM, {"ZZZ"}, {"wmb::::foo:::"}},
        {"overlaps", LOAD_RAM, {"E00", ""}, {"wmb::::foo:::", "wmb:::::400:100:"}},
        {"overlaps, after a block", LOAD_RAM, {"E00", "E00", "zz:8:2"},
         {"wmb::::foo:::", "wmb:::::400:100:", "wmb:::::500:20:"}},
        {"free EEPROM", LOAD_EEPROM, {"E00", "OK"}, {"wmb::::foo:::", "wmb::0:5:::130:"}},
    };
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        load({foo.c_str()}, c.placement);
        EXPECT_EQ(answer(c.replies), c.asked) << c.what;
        EXPECT_NE(console_text().find("Memory map walk stopped: the board's reply \"" +
                                      c.replies.back() + "\" is no memory map record\n"),
                  std::string::npos)
            << c.what;
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what;
        EXPECT_EQ(prompts, 1) << c.what;
        EXPECT_EQ(ends, 0) << c.what;
    }
}

// Map records with missing fields are walked past: the older copy's walk asks on
// after one, an overlap that is one is asked about as a conflict, and neither is
// ever unloaded; a free block without a start is no place for the program.
TEST_F(Loads, MapRecordsWithMissingFieldsAreWalkedPastAndNeverUnloaded)
{
    std::string foo = executable("foo");
    keys("y");
    load({foo.c_str()});
    Texts asked = answer({"3:8::foo:400:180:", "E00", "4:8:2", "E00", "E00", "E00", "E00", "OK",
                          "OK", "OK", "OK"});
    EXPECT_EQ(asked, concat({{"wmb::::foo:::", "wmb:3:::foo:::", "wmb:::::400:100:",
                              "wmb:4::::400:100:", "wmb:::::500:20:", "wmb:::::520:40:",
                              "wmb:::::560:20:", "D400,180:foo"},
                             program_writes(0x400, 0x560),
                             {"D"}}));
    EXPECT_NE(console_text().find("WARNING: Program overlaps other programs:\n"),
              std::string::npos);
    EXPECT_EQ(ends, 1);

    fresh();
    ends = 0;
    load({foo.c_str()}, LOAD_EEPROM);
    asked = answer({"E00", "4:0:5:free", "E00"});
    EXPECT_EQ(asked, (Texts{"wmb::::foo:::", "wmb::0:5:::130:", "wmb:4:0:5:::130:"}));
    EXPECT_EQ(console_text(), "NOT LOADING SYMBOL TABLE.\nProgram too large, aborting download\n");
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ends, 1);
}

// A RAM load given an address is refused after the symbols are read, as every
// load reads them before it looks at the board: they are there to use.
TEST_F(Loads, ARamLoadGivenAnAddressReadsTheSymbolsThenRefuses)
{
    std::string foo = executable("foo");
    const char *words[] = {"-addr", "100", foo.c_str(), nullptr};
    CaptureStdout();
    load_command(rpc_console(), words, LOAD_RAM, 1, end());
    EXPECT_EQ(GetCapturedStdout(), "Can't force ram address yet\n");
    EXPECT_EQ(console_text(), "Reading symbol data from " + foo + " ... Read 0 symbols (of 0 "
                              "symbols total)\n");
    EXPECT_TRUE(sent.empty()) << "nothing asked or unloaded";
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ends, 1);
}

TEST_F(Loads, NothingIsUnloadedOrSentOnceACheckRefusesTheLoad)
{
    std::string foo = executable("foo");
    struct Case {
        const char *what;
        std::vector<const char *> words;
        int placement;
        const char *keys;
        Texts replies, asked;
        std::string shown, on_stdout;
    } cases[] = {
        {"conflict refused", {foo.c_str()}, LOAD_RAM, "n",
         {"3:8:2:foo:400:180:", "E00", "5:8:2:bar:500:100:", "E00", "E00", "E00", "E00"},
         {"wmb::::foo:::", "wmb:3:::foo:::", "wmb:::::400:100:", "wmb:5::::400:100:",
          "wmb:::::500:20:", "wmb:::::520:40:", "wmb:::::560:20:"},
         "No\nAborting download\n", ""},
        {"a RAM address", {"-addr", "100", foo.c_str()}, LOAD_RAM, "", {}, {}, "",
         "Can't force ram address yet\n"},
        {"no room in EEPROM", {foo.c_str()}, LOAD_EEPROM, "",
         {"3:8:5:foo:30000:100:", "E00", "E00"},
         {"wmb::::foo:::", "wmb:3:::foo:::", "wmb::0:5:::130:"},
         "Program too large, aborting download\n", ""},
        {"system blocks at the EEPROM address refused", {"-addr", "8000", foo.c_str()},
         LOAD_EEPROM, "n",
         {"E00", "2:3:5:bootstrap:8000:4000:", "E00", "E00"},
         {"wmb::::foo:::", "wmb:::::8000:100:", "wmb:2::::8000:100:", "wmb:::::8100:20:"},
         "ERROR: Program overlaps with system resources:\n", ""},
    };
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        keys(c.keys);
        CaptureStdout();
        load(c.words, c.placement);
        EXPECT_EQ(answer(c.replies), c.asked) << c.what;
        EXPECT_EQ(GetCapturedStdout(), c.on_stdout) << c.what;
        EXPECT_NE(console_text().find(c.shown), std::string::npos) << c.what;
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what;
        EXPECT_EQ(prompts, 1) << c.what;
        EXPECT_EQ(ends, 1) << c.what << ": an aborted load runs its continuation";
    }
}

TEST_F(Loads, AnEepromLoadTakesTheFirstFreeBlockAtAMultipleOf16)
{
    std::string foo = executable("foo");
    load({foo.c_str()}, LOAD_EEPROM);
    Texts asked = answer(
        {"E00", "4:0:5:free:804:1000:", "E00", "E00", "E00", "OK", "OK", "OK", "OK"});
    EXPECT_EQ(asked, concat({{"wmb::::foo:::", "wmb::0:5:::130:", "wmb:4:0:5:::130:",
                              "wmb:::::810:100:", "wmb:::::910:20:", "D810,120:foo"},
                             program_writes(0x810, 0x910),
                             {"D"}}));
    EXPECT_EQ(ends, 1);

    // Given an address, no free space is looked for.
    fresh();
    load({"-addr", "0x8004", foo.c_str()}, LOAD_EEPROM);
    asked = answer({"E00", "E00", "E00", "OK"});
    EXPECT_EQ(asked, (Texts{"wmb::::foo:::", "wmb:::::8010:100:", "wmb:::::8110:20:",
                            "D8010,120:foo"}));
    EXPECT_NE(console_text().find("foo placed at 8010, the next multiple of 16\n"),
              std::string::npos);

    // An address on 16 bytes, large ones included, is taken as given, silently.
    struct Given {
        const char *word, *walk;
    } addresses[] = {{"8000", "wmb:::::8000:100:"}, {"0t4294966784", "wmb:::::fffffe00:100:"}};
    for (const Given &g : addresses) {
        fresh();
        load({"-addr", g.word, foo.c_str()}, LOAD_EEPROM);
        answer({"E00"});
        EXPECT_EQ(console_text().find("placed at"), std::string::npos) << g.word;
        EXPECT_EQ(queued(), Texts{g.walk}) << g.word;
    }
}

// An EEPROM load is asked about once, for what its blocks overlap where they are
// placed; where they are linked (0x400 on) is never walked, so a program there
// stays.
TEST_F(Loads, AnEepromLoadAsksOnceAboutWhatItsPlacedBlocksOverlap)
{
    std::string foo = executable("foo");
    keys("y");
    load({"-addr", "8000", foo.c_str()}, LOAD_EEPROM);
    Texts asked = answer(concat({{"E00", "5:8:5:bar:7f00:101:", "E00", "E00",
                                  "5:8:5:bar:7f00:101:", "E00"},
                                 NO_PROCESS,
                                 {"OK", "OK", "OK", "OK", "OK"}}));
    EXPECT_EQ(asked, concat({{"wmb::::foo:::", "wmb:::::8000:100:", "wmb:5::::8000:100:",
                              "wmb:::::8100:20:", "wmb::::bar:::", "wmb:5:::bar:::"},
                             PROCESSES_ASKED,
                             {"U::8:5:bar:7f00:101:", "D8000,120:foo"},
                             program_writes(0x8000, 0x8100),
                             {"D"}}));
    std::string shown = console_text();
    EXPECT_NE(shown.find("007f00	008000	000101	Executable	bar"), std::string::npos);
    EXPECT_EQ(shown.find("Continue?"), shown.rfind("Continue?")) << "asked once";
    EXPECT_EQ(ends, 1);
}

TEST_F(Loads, AnOlderCopyInEepromMakesRoomForTheNewOne)
{
    std::string foo = executable("foo");
    load({foo.c_str()}, LOAD_EEPROM);
    Texts asked = answer(concat({{"3:a:5:foo:30000:200:", "E00", "6:0:5:free:40000:1000:", "E00",
                                  "3:a:5:foo:30000:200:", "E00", "E00"},
                                 NO_PROCESS,
                                 {"OK", "OK"}}));
    EXPECT_EQ(asked, concat({{"wmb::::foo:::", "wmb:3:::foo:::", "wmb::0:5:::130:",
                              "wmb:6:0:5:::130:", "wmb:::::30000:100:", "wmb:3::::30000:100:",
                              "wmb:::::30100:20:"},
                             PROCESSES_ASKED,
                             {"U::a:5:foo:30000:200:", "D30000,120:foo"}}));
}

// --- Loads that do not finish ---

// The replies to foo's RAM load up to its opening "D" (a map with nothing where
// foo goes): the download is under way, its first write in flight.
const Texts UP_TO_THE_DOWNLOAD = {"E00", "E00", "E00", "E00", "E00", "OK"};

const char FOO_BEING_TAKEN_OFF[] =
    "The load of foo was cut off: its block is being taken off the board\n";
const char FOO_TAKEN_OFF[] = "The block of foo is off the board: foo is not loaded\n";

// Cut off once its download has begun (Ctrl-C here), a load takes off the block
// that its "D" made, past the queue the reset blocked, and says so; that the
// program is not loaded it says once the board has answered. Its continuation is
// dropped with the steps that would run it.
TEST_F(Loads, ALoadCutOffInItsDownloadTakesOffItsBlockAndSaysSo)
{
    struct Case {
        const char *what, *reply, *said;
    } cases[] = {
        {"taken off", "OK", FOO_TAKEN_OFF},
        {"a board that has no such block", "E04", FOO_TAKEN_OFF},
        {"refused", "E01", "The board did not take off the block of foo at 0x400 (E01)\n"},
    };
    std::string foo = executable("foo");
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        load({foo.c_str()});
        EXPECT_EQ(answer(UP_TO_THE_DOWNLOAD).back(), "D400,180:foo") << c.what;
        ASSERT_NE(rpc_queue_first(), nullptr);
        EXPECT_EQ(rpc_queue_first()->text.substr(0, 9), "M400,100:") << c.what;
        console_text();
        gdb_reset(0);
        EXPECT_EQ(console_text(), std::string("\n") + FOO_BEING_TAKEN_OFF) << c.what;
        EXPECT_EQ(answer({c.reply}), Texts{"U::8::foo:400:180:"}) << c.what;
        EXPECT_EQ(console_text(), c.said) << c.what;
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what;
        EXPECT_EQ(ends, 0) << c.what;
        gdb_reset(0);
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what << ": answered, it is not sent again";
    }
}

// A board that says nothing (powered off) while a load is cut off: every reset
// drops the take-off unanswered, so each queues it again, once, ahead of the
// start-up queries after the board's "RESET", until the board answers it.
TEST_F(Loads, ATakeOffGoesAgainAfterEachResetUntilTheBoardAnswers)
{
    std::string foo = executable("foo");
    load({foo.c_str()});
    answer(UP_TO_THE_DOWNLOAD);
    console_text();
    gdb_reset(0); // Ctrl-C
    EXPECT_EQ(queued(), Texts{"U::8::foo:400:180:"});
    gdb_reset(0); // Ctrl-C again
    EXPECT_EQ(queued(), Texts{"U::8::foo:400:180:"});
    EXPECT_EQ(console_text(), std::string("\n") + FOO_BEING_TAKEN_OFF);
    gdb_reset(1); // power on: the board restarts
    EXPECT_EQ(queued(), (Texts{"U::8::foo:400:180:", "wsb"}));
    EXPECT_EQ(console_text(), RPC_RESET_NOTICE) << "nothing cut off again";
    EXPECT_EQ(answer({"OK"}), Texts{"U::8::foo:400:180:"});
    EXPECT_EQ(console_text(), FOO_TAKEN_OFF);
    gdb_reset(1);
    EXPECT_EQ(queued(), Texts{"wsb"});
}

// Before its "D" the board holds nothing of the load: it is cut off with no
// request at all.
TEST_F(Loads, ALoadCutOffBeforeItsDownloadSendsNothingMore)
{
    std::string foo = executable("foo");
    load({foo.c_str()});
    answer({"E00", "E00"});
    gdb_reset(0);
    EXPECT_EQ(console_text(), "NOT LOADING SYMBOL TABLE.\n"
                              "\nThe load of foo was cut off: foo is not loaded\n");
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(ends, 0);
    // A second reset finds no load to cut off.
    gdb_reset(0);
    EXPECT_EQ(console_text(), "");
}

// The board's "RESET" has its notice first; the load's line follows it. A RAM
// load's block went with the reset; an EEPROM one's is taken off before the
// start-up queries.
TEST_F(Loads, ABoardResetCutsOffALoadAfterItsNotice)
{
    std::string foo = executable("foo");
    load({foo.c_str()});
    answer(UP_TO_THE_DOWNLOAD);
    console_text();
    gdb_reset(1);
    EXPECT_EQ(console_text(), std::string(RPC_RESET_NOTICE) +
                                  "The load of foo was cut off: foo is not loaded\n");
    EXPECT_EQ(queued(), Texts{"wsb"});
    EXPECT_EQ(ends, 0);

    fresh();
    load({foo.c_str()}, LOAD_EEPROM);
    EXPECT_EQ(answer({"E00", "2:0:5:free:30000:1000:", "E00", "E00", "E00", "OK"}).back(),
              "D30000,120:foo");
    console_text();
    gdb_reset(1);
    EXPECT_EQ(console_text(), std::string(RPC_RESET_NOTICE) + FOO_BEING_TAKEN_OFF);
    EXPECT_EQ(queued(), (Texts{"U::8::foo:30000:120:", "wsb"}));
    EXPECT_EQ(ends, 0);
}

// A write the board refuses ends the download with the writer's message; then the
// load is cut off like any other, and the prompt comes back once.
TEST_F(Loads, ARefusedWriteCutsOffTheLoad)
{
    std::string foo = executable("foo");
    load({foo.c_str()});
    answer(UP_TO_THE_DOWNLOAD);
    console_text();
    EXPECT_EQ(answer({"E01", "OK"}), (Texts{program_writes(0x400, 0x560)[0], "U::8::foo:400:180:"}));
    EXPECT_EQ(console_text(), std::string("\nBoard memory write of 256 bytes at 0x400 failed "
                                          "(E01); the rest of the write is dropped\n") +
                                  FOO_BEING_TAKEN_OFF + FOO_TAKEN_OFF);
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ends, 0);
}

// A command of the loader given while a load is still under way (its prompt
// given back by Ctrl-X) takes over: the load is cut off first, the rest of its
// write unsent.
TEST_F(Loads, ANewLoadTakesOverFromOneUnderWay)
{
    std::string foo = executable("foo", 0x400, 0x400), bar = executable("bar");
    load({foo.c_str()});
    answer(UP_TO_THE_DOWNLOAD);
    EXPECT_EQ(queued().front().substr(0, 9), "M400,12C:") << "the first of four writes";
    console_text();
    load({bar.c_str()});
    EXPECT_EQ(console_text(), std::string(FOO_BEING_TAKEN_OFF) + "NOT LOADING SYMBOL TABLE.\n");
    EXPECT_EQ(answer({"OK", "E00"}), (Texts{"U::8::foo:400:480:", "wmb::::bar:::"}));
    EXPECT_EQ(ends, 0);
}

// A load behind the prompt ends with its notice, which draws the prompt again: a
// command typed meanwhile keeps the terminal, as its own end brings the prompt.
TEST_F(Loads, ALoadBehindThePromptLeavesTheTerminalToTheCommandTypedSince)
{
    std::string foo = executable("foo", 0x400, 0x400);
    busy = true;
    const char *words[] = {foo.c_str(), nullptr};
    load_command(rpc_console(), words, LOAD_RAM, 0, nullptr); // as the shell does
    answer(UP_TO_THE_DOWNLOAD);
    busy = false; // Ctrl-X: the prompt is back
    answer({"OK"});
    busy = true; // a typed line now waits for the board
    prompts = 0;
    while (rpc_queue_first() != nullptr)
        answer({"OK"});
    EXPECT_NE(console_text().find("The load of foo has finished\n"), std::string::npos);
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(busy) << "the typed line still holds the terminal";
}

// Ctrl-X gives the prompt back while a load goes on: from there on its
// announcements and dots are left out, and its end is told.
TEST_F(Loads, ALoadBehindThePromptShowsNoProgressAndTellsItsEnd)
{
    std::string foo = executable("foo", 0x400, 0x400);
    load({foo.c_str()});
    answer(UP_TO_THE_DOWNLOAD);
    EXPECT_EQ(console_text(), "NOT LOADING SYMBOL TABLE.\nDownloading Program (0x400-0x7ff)");
    answer({"OK"});
    EXPECT_EQ(console_text(), ".");
    busy = false; // Ctrl-X: the prompt is back
    while (rpc_queue_first() != nullptr)
        answer({"OK"});
    EXPECT_EQ(console_text(), "The load of foo has finished\n");
    EXPECT_EQ(ends, 1);

    // In front to its end, a load says nothing more than its progress.
    fresh();
    ends = 0;
    load({foo.c_str()});
    while (rpc_queue_first() != nullptr)
        answer({rpc_queue_first()->text.rfind("wmb", 0) == 0 ? "E00" : "OK"});
    EXPECT_EQ(console_text().find("finished"), std::string::npos);
    EXPECT_EQ(ends, 1);
}

TEST_F(Loads, TheCommandWordsChooseWhatIsLoaded)
{
    std::string a = executable("a");
    cfg_kernel_name = "k";
    struct Case {
        std::vector<const char *> words;
        std::string shown, on_stdout, on_stderr;
        Texts asked; // the first request, if any
    } cases[] = {
        {{}, "", "", "", {}},
        {{"-nosyms", "-syms"}, "", "", "", {}},
        {{"a.s19", "b.s19"}, "Can only load one .s19 file at a time, sorry\n", "", "", {}},
        {{"foo.c", "bar"}, "Can't load both executable and source files\n",
         "Can only specify one executable file, bar ignored\n", "", {}},
        {{"-addr"}, "", "", "-addr needs address\n", {}},
        {{"-addr", "zz", a.c_str()}, "", "", "-addr zz is not an address from 0 to ffffffff, "
         "load aborted\n", {}},
        {{"-addr", "8000x", "a.s19"}, "", "", "-addr 8000x is not an address from 0 to "
         "ffffffff, load aborted\n", {}},
        {{"-addr", "100000000", a.c_str()}, "", "", "-addr 100000000 is not an address from 0 "
         "to ffffffff, load aborted\n", {}},
        {{"-addr", "0t4294967296", a.c_str()}, "", "", "-addr 0t4294967296 is not an address "
         "from 0 to ffffffff, load aborted\n", {}},
        {{"-addr", "-10", a.c_str()}, "", "", "-addr -10 is not an address from 0 to "
         "ffffffff, load aborted\n", {}},
        {{"-addr", "0x", a.c_str()}, "", "", "-addr 0x is not an address from 0 to ffffffff, "
         "load aborted\n", {}},
        {{"-addr", "0tabc", a.c_str()}, "", "", "-addr 0tabc is not an address from 0 to "
         "ffffffff, load aborted\n", {}},
        {{"missing"}, "", "Could not open missing for input, load aborted\n", "", {}},
        {{a.c_str(), "b"}, "NOT LOADING SYMBOL TABLE.\n",
         "Can only specify one executable file, b ignored\n", "", {"wmb::::a:::"}},
        {{"nodir/"}, "A program cannot be loaded under the name \"\", load aborted\n", "", "", {}},
    };
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        CaptureStdout();
        CaptureStderr();
        load(c.words);
        EXPECT_EQ(GetCapturedStdout(), c.on_stdout);
        EXPECT_EQ(GetCapturedStderr(), c.on_stderr);
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_EQ(queued().size() > 0 ? Texts{queued()[0]} : Texts{}, c.asked);
        EXPECT_EQ(prompts, c.asked.empty() ? 1 : 0);
        EXPECT_EQ(ends, 0) << "refused before a file was read";
    }
}

TEST_F(Loads, AFailedBuildSendsNothing)
{
    cfg_kernel_name = "k";
    CaptureStderr(); // the runner's word on a vekc it cannot find
    load({"DEBUG=1", "-addr", "8000", "-nosyms", "foo.c", "b.lis"});
    GetCapturedStderr();
    EXPECT_EQ(console_text(), "Running vekc KERNEL=k DEBUG=1 foo.c b.lis\n"
                              "Errors, not loading\n");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(prompts, 1);

    fresh();
    cfg_kernel_name = "";
    const char *words[] = {"x.c", nullptr};
    CaptureStderr();
    EXPECT_EQ(vekc_command(rpc_console(), words), 1);
    GetCapturedStderr();
    EXPECT_EQ(console_text(), "Running vekc x.c\nErrors encountered\n");
    const char *none[] = {nullptr};
    EXPECT_EQ(vekc_command(rpc_console(), none), 1);
    EXPECT_EQ(console_text(), "No arguments given to vekc\n");
}

TEST_F(Loads, SettingsAreWordsWithAnEqualsSignAndNoLowerCaseBeforeIt)
{
    for (const char *word : {"DEBUG=1", "=x", "VEK_CODE_ADDR=0x8000", "A1=b=c"})
        EXPECT_EQ(download_is_assignment(word), 1) << word;
    for (const char *word : {"debug=1", "Debug=1", "DEBUG", "foo.c"})
        EXPECT_EQ(download_is_assignment(word), 0) << word;
}

// --- S-record files ---

TEST_F(Loads, AnSRecordFileGoesInBlocksOfAtMost129Records)
{
    std::string path = dir + "/image.s19";
    FILE *f = fopen(path.c_str(), "w");
    for (int i = 0; i < 300; i++)
        fputs(s1_record(0x1000 + 16 * i, 16).c_str(), f);
    fputs("S9030000FC\n", f);
    fclose(f);
    load({path.c_str(), "-addr", "8000"});
    EXPECT_EQ(console_text(), "Download " + path + " (s19 file, gdb protocol) starting at addr "
                              "0x8000\n");
    // The map is walked for what the blocks overlap first: nothing here.
    EXPECT_EQ(answer({"E00", "E00", "E00"}),
              (Texts{"wmb:::::8000:810:", "wmb:::::8810:810:", "wmb:::::9020:2a0:"}));
    EXPECT_EQ(console_text(), "Downloading addresses 0x8000-0x880f\n");
    Texts asked = answer(Texts(17, "OK"));
    ASSERT_EQ(asked.size(), 17u) << "7 + 7 + 3 writes of at most 300 bytes";
    EXPECT_EQ(asked[0].substr(0, 14), "M8000,12C:0001");
    EXPECT_EQ(asked[7].substr(0, 10), "M8810,12C:");
    EXPECT_EQ(asked[14].substr(0, 10), "M9020,12C:");
    EXPECT_EQ(console_text(), ".......\nDownloading addresses 0x8810-0x901f\n.......\n"
                              "Downloading addresses 0x9020-0x92bf\n...\n");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);

    // A write the board refuses ends the download there.
    fresh();
    ends = 0;
    load({path.c_str()});
    console_text();
    EXPECT_EQ(answer({"E00", "E00", "E00", "OK", "E01"}).size(), 5u);
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(prompts, 1);

    fresh();
    load({(dir + "/none.s19").c_str()});
    EXPECT_EQ(console_text(), "Download " + dir + "/none.s19 (s19 file, gdb protocol) \n"
                              "Cannot open " + dir + "/none.s19 for input\n");
    EXPECT_EQ(prompts, 1);
}

// A file with one damaged record among sound ones is refused whole: nothing is
// asked of the board, and the load ends as aborted.
TEST_F(Loads, AnSRecordFileWithADamagedRecordWritesNothing)
{
    const std::string sound = s1_record(0x1000, 16) + s1_record(0x1010, 16);
    struct Case {
        const char *what, *damaged, *why;
    } cases[] = {
        {"a wrong checksum", "S1041020AA00\n", "has the checksum 00, but its bytes give 21"},
        {"a digit changed under its checksum", "S1041020AB13\n",
         "has the checksum 13, but its bytes give 20"},
        {"more bytes than its count", "S1031020AA13\n", "holds more bytes than its count of 3"},
        {"a digit that is none", "S1041020AG13\n", "has an illegal hex digit >G<"},
        {"a digit missing", "S1041020AA4\n", "is shorter than its count of 4 bytes"},
    };
    for (const Case &c : cases) {
        std::string path = dir + "/damaged.s19";
        FILE *f = fopen(path.c_str(), "w");
        fputs((sound + c.damaged + s1_record(0x1021, 16)).c_str(), f);
        fclose(f);
        fresh();
        ends = 0;
        testing::internal::CaptureStderr();
        load({path.c_str()});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        EXPECT_EQ(console_text(), "Download " + path + " (s19 file, gdb protocol) \n"
                                  "Nothing of " + path + " is written: its record at line 3 " +
                                  c.why + "\n") << c.what;
        EXPECT_TRUE(sent.empty()) << c.what;
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what;
        EXPECT_EQ(ends, 1) << c.what;
    }
}

// Records over a program are asked about once, listing the programs only; the
// answer decides whether anything is written, and nothing is ever unloaded.
TEST_F(Loads, AnSRecordFileOverProgramsAsksFirst)
{
    std::string path = dir + "/over.s19";
    FILE *f = fopen(path.c_str(), "w");
    fputs((s1_record(0x1000, 16) + s1_record(0x1010, 16)).c_str(), f);
    fclose(f);
    const Texts walk = {"wmb:::::1000:20:", "wmb:5::::1000:20:", "wmb:6::::1000:20:"};
    const Texts map = {"5:7:2:heap:f00:101:", "6:8:2:bar:101f:100:", "E00"};
    const std::string table = "WARNING: Program overlaps other programs:\n"
                              "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                              "00101f\t00111e\t000100\tExecutable\tbar            \tRAM\t\n"
                              "Download will write over above programs.  Continue? (y/[n])  ";
    struct Case {
        const char *what, *keys;
        Texts map;
        std::string shown;
        bool written;
    } cases[] = {
        {"refused", "n", map, table + "No\nAborting download\n", false},
        {"accepted", "y", map, table + "Yes, Continuing with download\n", true},
        {"only system blocks", "", {"5:7:2:heap:f00:101:", "E00"}, "", true},
    };
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        keys(c.keys);
        load({path.c_str()});
        console_text();
        EXPECT_EQ(answer(c.map), Texts(walk.begin(), walk.begin() + c.map.size())) << c.what;
        EXPECT_EQ(console_text(), c.shown + (c.written ? "Downloading addresses 0x1000-0x101f\n"
                                                       : "")) << c.what;
        Texts rest = c.written ? answer({"OK"}) : Texts{};
        EXPECT_EQ(rest.size(), c.written ? 1u : 0u) << c.what;
        if (c.written)
            EXPECT_EQ(rest[0].substr(0, 12), "M1000,20:000") << c.what;
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what << ": nothing unloaded";
        EXPECT_EQ(ends, 1) << c.what;
    }
}

// --- The file command ---

struct FileCommand : Loads {
    int file(const std::string &name, int force = 0)
    {
        return file_command(rpc_console(), name.c_str(), force);
    }
};

TEST_F(FileCommand, TheBoardsChecksumAndAddressMustMatchTheFile)
{
    struct Case {
        const char *what;
        int lsb;
        Texts replies;
        std::string shown; // its beginning
    } cases[] = {
        {"match", 0, {"3:8:2:foo:400:180:", "E00", "11223344"}, "Reading symbol data from "},
        {"match, lsb", 1, {"3:8:2:foo:400:180:", "E00", "44332211"}, "Reading symbol data from "},
        {"skew", 0, {"3:8:2:foo:400:180:", "E00", "11223345"},
         "Checksum mismatch indicates version skew, aborting (use load instead)\n"
         "\t(host 11223344, target 11223345)\n"},
        {"skew, lsb", 1, {"3:8:2:foo:400:180:", "E00", "11223344"},
         "Checksum mismatch indicates version skew, aborting (use load instead)\n"
         "\t(host 11223344, target 44332211)\n"},
        {"elsewhere", 0, {"3:8:5:foo:30000:120:", "E00", "11223344"},
         "Address mismatch (host 400, target 30000), aborting\n"},
        {"no word", 0, {"3:8:2:foo:400:180:", "E00", "E01"},
         "The board did not give the checksum word at 0x408 (\"E01\"), aborting\n"},
        {"short word", 0, {"3:8:2:foo:400:180:", "E00", "112233"},
         "The board did not give the checksum word at 0x408 (\"112233\"), aborting\n"},
        {"not loaded", 0, {"E00"}, "No matching file loaded, aborting\n"},
        {"twice", 0, {"3:8:2:foo:400:180:", "4:8:5:foo:30000:120:", "E00"},
         "Multiple matching files loaded, aborting\n"},
    };
    for (const Case &c : cases) {
        fresh();
        target_lsb = c.lsb;
        std::string foo = executable("foo");
        EXPECT_EQ(file(foo), 0) << c.what;
        Texts asked = answer(c.replies);
        EXPECT_EQ(asked[0], "wmb::8::foo:::") << c.what;
        if (c.replies.size() == 3 && c.replies[1] == "E00") {
            EXPECT_EQ(asked[2], c.what == std::string("elsewhere") ? "m30008,4" : "m408,4");
        }
        EXPECT_EQ(console_text().substr(0, c.shown.size()), c.shown) << c.what;
        EXPECT_EQ(prompts, 1) << c.what;
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what;
    }
}

TEST_F(FileCommand, WithoutTheBoard)
{
    EXPECT_EQ(file("nowhere"), 1);
    EXPECT_EQ(console_text(), "Could not find nowhere\n");
    std::string foo = executable("foo");
    EXPECT_EQ(file(foo, 1), 1) << "-f reads the symbols at once";
    EXPECT_EQ(console_text().substr(0, 25), "Reading symbol data from ");
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(file(dir + "/"), 1) << "a directory names no program";
    EXPECT_TRUE(sent.empty());
}

// A FIFO nobody writes to, a directory or a device named to a command is named
// as no regular file and refused at once, before the board hears of it; the
// prompt comes back.
TEST_F(FileCommand, WhatIsNoRegularFileIsRefusedAtOnce)
{
    std::string fifo = dir + "/fifo", fifo_s19 = dir + "/fifo.s19", sub = dir + "/sub";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo_s19.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/d.s19").c_str(), 0700), 0);
    const std::string refused = " is not a regular file\n";
    for (const std::string &path : {fifo, sub, std::string("/dev/null")}) {
        fresh();
        CaptureStdout();
        load({path.c_str()});
        EXPECT_EQ(GetCapturedStdout(), "Could not open " + path + " for input, load aborted\n");
        EXPECT_EQ(console_text(), path + refused) << path;
        EXPECT_EQ(file(path), 1) << path;
        EXPECT_EQ(console_text(), path + refused + "Couldn't open " + path +
                                      " for input, load aborted\n");
        EXPECT_EQ(file(path, 1), 1) << path;
        EXPECT_EQ(console_text(), path + refused + "Couldn't open " + path + " for input\n");
        EXPECT_TRUE(sent.empty()) << path;
        EXPECT_EQ(prompts, 1) << path << ": the load's; the shell shows the file command's";
    }
    for (const std::string &path : {fifo_s19, dir + "/d.s19"}) {
        fresh();
        load({path.c_str()});
        EXPECT_EQ(console_text(), "Download " + path + " (s19 file, gdb protocol) \n" + path +
                                      refused + "Cannot open " + path + " for input\n");
        EXPECT_TRUE(sent.empty()) << path;
        EXPECT_EQ(prompts, 1) << path;
    }
}

} // namespace
