// kernelload, bsload and gdb_send against a bootstrap played on the request
// queue: the questions and their keys, the speed switch, "BS" every 100 ms,
// the 64-byte writes to the image's own addresses, and the way back to the
// ordinary settings when the dialogue ends or is broken off.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "download.h"
#include "download_fixture.h"
#include "vekpath.h"

namespace {

// Printed before kernelload's question and as the tail of its usage text.
const std::string NOTICE = "This command only works if you've installed a bootstrap\n"
                           "in your eeprom.  If you currently are using a pre-0.981\n"
                           "kernel and haven't loaded a bootstrap with `bsload', please\n"
                           "locate instructions for loading the bootstrap first\n";
// Asked after NOTICE; the answer is echoed as "Yes" or "No".
const std::string KERNEL_QUESTION = "Do you wish to download a new kernel at this time? (y/n) ";
const std::string KERNEL_USAGE = "kernelload usage:\nkernelload kernelfile\n\n" + NOTICE;
const std::string BSLOAD_USAGE = "bsload usage:\nbsload bootstrapfile loaderfile\n"
                                 "This command loads a bootstrap into the EEPROM.\n"
                                 "Only use this if you've been instructed to as part of upgrading\n"
                                 "a pre-0.981 kernel\n";
// Shown after a yes: the first line waits for Return, and the other two follow once it comes.
const std::string POWER_TEXTS =
    "\nPlease turn off the processor board and press RETURN\n"
    "Please turn the processor board back on.\n"
    "Download will start when vek has synchronized with the bootstrap\n";
// Printed once the last write of a bootstrap dialogue is answered.
const std::string COMPLETED = "Bootstrap download completed.\n\nPlease reset or power-cycle board.\n";

// Terminal state is static because the callbacks given to download_attach_terminal capture
// nothing; self lets them reach the running fixture's keys.
struct Boots : ProgramFiles {
    // The terminal: the host's speed, the changes asked of it, and the keys the
    // user types once vek has dropped what was typed ahead.
    static inline int32_t speed = 38400;
    static inline std::vector<int32_t> speed_changes;
    static inline std::string typed_later;
    static inline Boots *self = nullptr;

    // The statics outlive each test, so SetUp puts them back to a host at 38400 with no speed
    // changes and nothing typed later.
    void SetUp() override
    {
        ProgramFiles::SetUp();
        self = this;
        speed = 38400;
        speed_changes.clear();
        typed_later.clear();
        // The setter records each speed asked of the host, and the third callback marks the
        // console busy again.
        download_attach_terminal(
            [] {
                // Keys in typed_later are fed only when the host speed is asked for, after vek has
                // dropped what was typed ahead, so they reach the wait for Return.
                self->keys(typed_later); // the wait for Return reads these
                return speed;
            },
            [](int32_t s) { speed_changes.push_back(s); }, [] { busy = true; });
    }
    void TearDown() override
    {
        // Detaching the terminal and restoring download_chunk_size keep one test's dialogue
        // settings out of the next.
        download_attach_terminal(nullptr, nullptr, nullptr);
        download_chunk_size = download_default_chunk_size;
        ProgramFiles::TearDown();
    }

    // The words become a null-terminated argument list; kernelload_command returns 1 once the
    // dialogue is under way and 0 when it ends at once.
    int kernelload(std::vector<const char *> words)
    {
        busy = true; // as the shell marks it
        words.push_back(nullptr);
        return kernelload_command(rpc_console(), words.data());
    }
    void bsload(std::vector<const char *> words)
    {
        busy = true; // as the shell marks it
        words.push_back(nullptr);
        bsload_command(rpc_console(), words.data());
    }

    // Answers every request until none is left, each with what board gives it;
    // the requests answered ("<pid> <text>" for process numbers other than 0).
    static Texts play(const std::function<std::string(const std::string &)> &board)
    {
        // The head is answered only while it has text, and idle_at(now) after each answer lets the
        // queue send what comes next, so one call plays a whole dialogue; a nonzero pid shows up
        // as in "-2 j25000,0:".
        Texts asked;
        while (rpc_queue_first() != nullptr && rpc_queue_first()->has_text) {
            const rpc_request *head = rpc_queue_first();
            asked.push_back(head->pid == 0 ? head->text
                                           : std::to_string(head->pid) + " " + head->text);
            answer_head(board(head->text));
            idle_at(now);
        }
        return asked;
    }
    static std::string agrees(const std::string &) { return "OK"; }
};

// "M<address>,<count>:" and no more.
std::string write_head(uint32_t address, int count)
{
    char text[32];
    // Address and count are uppercase hex without leading zeros, so write_head(0x4C0, 0x40) gives
    // "M4C0,40:".
    snprintf(text, sizeof text, "M%X,%X:", address, count);
    return text;
}

Texts heads(const Texts &asked)
{
    Texts out;
    // Each text is cut after its first colon so the hex payload drops out; texts without a colon,
    // such as "BS" and "D", stay whole.
    for (const std::string &a : asked)
        out.push_back(a.find(':') == std::string::npos ? a : a.substr(0, a.find(':') + 1));
    return out;
}

TEST_F(Boots, KernelloadNeedsOneKernelThatCanBeFound)
{
    struct Case {
        std::vector<const char *> words;
        std::string shown;
    } cases[] = {
        {{}, KERNEL_USAGE},
        {{"a", "b"}, KERNEL_USAGE},
        {{"no-such-kernel"}, "Can't find `no-such-kernel'\n" + KERNEL_USAGE},
    };
    for (const Case &c : cases) {
        fresh();
        // Every malformed or unfound case returns 0 with its usage text and queues nothing.
        EXPECT_EQ(kernelload(c.words), 0);
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_EQ(rpc_queue_first(), nullptr);
    }
}

TEST_F(Boots, AKernelNamedAloneIsLookedForInEveryDirectoryOfTheRoot)
{
    // RootAt restores cfg_root_dir in its destructor, so an ASSERT that leaves the test early
    // still puts the root back.
    struct RootAt {
        std::string saved = cfg_root_dir;
        explicit RootAt(const std::string &root) { cfg_root_dir = root; }
        ~RootAt() { cfg_root_dir = saved; }
    } root(dir);
    for (const char *sub : {"/332lib", "/old"})
        ASSERT_EQ(mkdir((dir + sub).c_str(), 0700), 0);
    std::string kernel = executable("332lib/onlyhere");
    executable("332lib/twice");
    executable("old/twice");

    // "onlyhere" lies in a single directory under the root, so it is found and the question is
    // asked; "n" ends it there.
    keys("n");
    EXPECT_EQ(kernelload({"onlyhere"}), 0);
    EXPECT_EQ(console_text(), NOTICE + KERNEL_QUESTION + "No\nKernel load aborted\n");

    fresh();
    CaptureStderr();
    // A name found in two directories is reported on stderr and then treated as not found.
    EXPECT_EQ(kernelload({"twice"}), 0);
    EXPECT_EQ(GetCapturedStderr(), "Error: `twice' found in both " + dir + "/332lib/twice and " +
                                       dir + "/old/twice\n");
    EXPECT_EQ(console_text(), "Can't find `twice'\n" + KERNEL_USAGE);
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

// The download is announced under the name as typed, however long the path the
// search found under the root.
TEST_F(Boots, AKernelFoundUnderTheRootIsAnnouncedByTheNameTyped)
{
    // A 100-character root makes the found path longer than MEM_BLOCK_NAME_MAX, yet the D request
    // names only "simkernel".
    std::string deep = dir + "/" + std::string(100, 'r');
    struct RootAt {
        std::string saved = cfg_root_dir;
        explicit RootAt(const std::string &root) { cfg_root_dir = root; }
        ~RootAt() { cfg_root_dir = saved; }
    } root(deep);
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((deep + "/332lib").c_str(), 0700), 0);
    std::string kernel = executable((std::string(100, 'r') + "/332lib/simkernel").c_str());
    ASSERT_GT(kernel.size(), MEM_BLOCK_NAME_MAX);
    keys("y");
    typed_later = "\r";
    ASSERT_EQ(kernelload({"simkernel"}), 1);
    Texts asked = play(agrees);
    // The eight requests are BS, the D frame for 0x120 bytes (0x100 text plus 0x20 initializers),
    // four 0x40 text writes, one 0x20 write at 0x500 and the closing D.
    ASSERT_EQ(asked.size(), 8u);
    EXPECT_EQ(asked[1], "D400,120:simkernel");
    EXPECT_EQ(asked[6], write_head(0x500, 0x20) + "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
                                                  "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF");
    EXPECT_EQ(asked[7], "D");
}

// What the board or the packet framing would refuse, or what cannot be read, is
// refused before the question: nothing is asked and nothing sent.
TEST_F(Boots, AnImageThatCannotGoThroughTheDialogueIsRefusedBeforeTheQuestion)
{
    std::string sub = dir + "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
    std::string long_name = executable((std::string(100, 'd') + "/kernel").c_str());
    std::string colon = executable("k:1");
    std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The second record's checksum does not match its bytes, and the message names the line and
    // both checksums.
    std::string bad = s1_record(0x400, 0x20) + "S1041000AA00\n"; // a wrong checksum
    std::string damaged = write_file("damaged.s19", std::vector<unsigned char>(bad.begin(), bad.end()));
    // Tail of the refusal for a name the board cannot take: over 99 characters, or holding one of
    // ":$#".
    const std::string unnamed = "\" (at most 99 characters, none of \":$#\"), load aborted\n";
    struct Case {
        std::string word, shown;
    } cases[] = {
        {damaged, "Nothing of " + damaged + " is written: its record at line 2 has the checksum "
                       "00, but its bytes give 41\n"},
        {long_name, "An image cannot be downloaded under the name \"" + long_name + unnamed},
        {colon, "An image cannot be downloaded under the name \"" + colon + unnamed},
        {fifo, fifo + " is not a regular file\nCould not open " + fifo +
                   " for input, load aborted\n"},
        {sub, sub + " is not a regular file\nCould not open " + sub + " for input, load aborted\n"},
    };
    // Each bad file is refused the same way by kernelload, as bsload's bootstrap and as bsload's
    // loader, and sent stays empty each time.
    for (const Case &c : cases) {
        fresh();
        keys("y");
        typed_later = "\r";
        EXPECT_EQ(kernelload({c.word.c_str()}), 0) << c.word;
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_TRUE(sent.empty()) << c.word;

        // The bootstrap of bsload, and its loader, the same; "K" is not sent.
        std::string boot = executable("boot");
        fresh();
        keys("y");
        bsload({c.word.c_str(), boot.c_str()});
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_TRUE(sent.empty()) << c.word;
        // bsload's refusals leave prompts at 1.
        EXPECT_EQ(prompts, 1);
        if (c.word == colon || c.word == long_name)
            continue; // the loader goes by its base name
        // The bad file in the loader's place, after a good bootstrap.
        fresh();
        keys("y");
        bsload({boot.c_str(), c.word.c_str()});
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_TRUE(sent.empty()) << c.word;
    }

    // An S-record image is written without a name: a long one is no obstacle.
    std::string records = s1_record(0x400, 0x20);
    std::string s19 = write_file((std::string(100, 'd') + "/k.s19").c_str(),
                                 std::vector<unsigned char>(records.begin(), records.end()));
    fresh();
    keys("y");
    typed_later = "\r";
    EXPECT_EQ(kernelload({s19.c_str()}), 1);
    EXPECT_EQ(heads(play(agrees)), (Texts{"BS", write_head(0x400, 0x20)}));
}

TEST_F(Boots, KernelloadAsksIgnoringOtherKeysAndWaitsForReturn)
{
    std::string kernel = executable("newkern");
    // "x" and Ctrl-C are ignored and "n" answers, so nothing is queued.
    keys("x\3n");
    EXPECT_EQ(kernelload({kernel.c_str()}), 0);
    EXPECT_EQ(console_text(), NOTICE + KERNEL_QUESTION + "No\nKernel load aborted\n");
    EXPECT_EQ(rpc_queue_first(), nullptr);

    // What was typed ahead of the question's answer is dropped.
    fresh();
    // The "\r" typed along with "Y" is dropped and typed_later is empty, so the wait for Return
    // finds nothing and the load aborts after the first power text.
    keys("Y\r");
    EXPECT_EQ(kernelload({kernel.c_str()}), 0);
    EXPECT_EQ(console_text(), NOTICE + KERNEL_QUESTION +
                                  "Yes\n\nPlease turn off the processor board and press RETURN\n"
                                  "Kernel load aborted\n");

    fresh();
    keys("y");
    // "a" and the space are ignored and "\n" counts as Return; only BS is queued, and prompts
    // stays 0 while the dialogue goes on.
    typed_later = "a \n";
    EXPECT_EQ(kernelload({kernel.c_str()}), 1);
    EXPECT_EQ(console_text(), NOTICE + KERNEL_QUESTION + "Yes\n" + POWER_TEXTS);
    EXPECT_TRUE(speed_changes.empty()) << "38400 already";
    EXPECT_EQ(queued(), Texts{"BS"});
    EXPECT_EQ(prompts, 0);
}

TEST_F(Boots, KernelloadSwitchesTheHostToTheBootstrapsSpeedAndSendsBsEvery100Ms)
{
    std::string kernel = executable("newkern");
    // A host at 9600 is switched once to 38400. BS goes out framed as "H2,0:BS" with its checksum
    // and is resent at each 100 ms idle: 99 sends nothing, while 100, 200 and 300 add three more.
    speed = 9600;
    keys("y");
    typed_later = "\r";
    ASSERT_EQ(kernelload({kernel.c_str()}), 1);
    EXPECT_EQ(speed_changes, std::vector<int32_t>{38400});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], checksummed("H2,0:BS"));
    EXPECT_EQ(rpc_resend_interval, 100);
    idle_at(99);
    EXPECT_EQ(sent.size(), 1u);
    for (uint32_t at : {100, 200, 300})
        idle_at(at);
    EXPECT_EQ(sent, Texts(4, checksummed("H2,0:BS")));
}

TEST_F(Boots, AnAoutKernelGoesToItsLinkedAddressesIn64ByteWrites)
{
    // The 0x100 text bytes go in four 64-byte writes from 0x400 to 0x4C0 and the 0x20 initializer
    // bytes in one write at 0x500; the D frame names the path as typed.
    std::string kernel = executable("newkern"); // 0x100 bytes at 0x400, 0x20 of data
    keys("y");
    typed_later = "\r";
    ASSERT_EQ(kernelload({kernel.c_str()}), 1);
    console_text();
    Texts asked = play(agrees);
    EXPECT_EQ(heads(asked), (Texts{"BS", "D400,120:", write_head(0x400, 0x40),
                                   write_head(0x440, 0x40), write_head(0x480, 0x40),
                                   write_head(0x4C0, 0x40), write_head(0x500, 0x20), "D"}));
    EXPECT_EQ(asked[1], "D400,120:" + kernel);
    EXPECT_EQ(asked[6], write_head(0x500, 0x20) + "A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"
                                                  "B0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF");
    // One dot per write: four for the program, one for the initializers.
    EXPECT_EQ(console_text(), "Downloading Program (0x400-0x4ff)....\n"
                              "Downloading Global Initializers (0x500-0x51f).\n" +
                                  COMPLETED);
    EXPECT_EQ(prompts, 1);
    // After the dialogue the chunk size is back to 300 and the resend interval to 2000.
    EXPECT_EQ(download_chunk_size, 300);
    EXPECT_EQ(rpc_resend_interval, 2000);
}

TEST_F(Boots, AnSRecordKernelIsWrittenByTheSRecordDownload)
{
    // Three 0x20 records from 0x400 to 0x45F are regrouped into 64-byte writes, M400,40 and
    // M440,20, with no D frame; two writes give two dots.
    std::string records;
    for (uint32_t at : {0x400, 0x420, 0x440})
        records += s1_record(at, 0x20);
    std::string kernel = write_file("k.s19", std::vector<unsigned char>(records.begin(), records.end()));
    keys("y");
    typed_later = "\r";
    ASSERT_EQ(kernelload({kernel.c_str()}), 1);
    console_text();
    Texts asked = play(agrees);
    EXPECT_EQ(heads(asked), (Texts{"BS", write_head(0x400, 0x40), write_head(0x440, 0x20)}));
    EXPECT_EQ(console_text(), "Calling load command\nDownload " + kernel +
                                  " (s19 file, gdb protocol) \n"
                                  "Downloading addresses 0x400-0x45f\n..\n" + COMPLETED);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(download_chunk_size, 300);
}

TEST_F(Boots, AKernelWithoutProgramTextOrNotAnExecutableEndsWithAMessage)
{
    // A data-only executable and 40 bytes of 0xFF both get past the checks made before the
    // question, so kernelload returns 1. After BS is answered, each ends with its message, and the
    // junk file also prints "Could not open" on stdout; the ordinary chunk size comes back.
    struct Case {
        std::string kernel, shown, on_stdout;
    } cases[] = {
        {executable("data-only", 0x400, 0, 0x20, 0), "", ""},
        {write_file("junk", std::vector<unsigned char>(40, 0xFF)), "", ""},
    };
    cases[0].shown = cases[0].kernel + " has no program text to download, load aborted\n";
    cases[1].shown = cases[1].kernel + " doesn't appear to be in a.out format, aborted\n";
    cases[1].on_stdout = "Could not open " + cases[1].kernel + " for input, load aborted\n";
    for (const Case &c : cases) {
        fresh();
        keys("y");
        typed_later = "\r";
        ASSERT_EQ(kernelload({c.kernel.c_str()}), 1);
        console_text();
        CaptureStdout();
        EXPECT_EQ(play(agrees), Texts{"BS"});
        EXPECT_EQ(GetCapturedStdout(), c.on_stdout);
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(download_chunk_size, 300);
    }
}

TEST_F(Boots, CtrlCEndsTheDialogueAndBringsBackTheOrdinarySettings)
{
    std::string kernel = executable("newkern");
    keys("y");
    typed_later = "\r";
    ASSERT_EQ(kernelload({kernel.c_str()}), 1);
    gdb_reset(0); // Ctrl-C while "BS" is resent
    // The queue empties and the resend interval returns to 2000.
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(rpc_resend_interval, 2000);

    fresh();
    keys("y");
    typed_later = "\r";
    ASSERT_EQ(kernelload({kernel.c_str()}), 1);
    answer({"OK", "OK", "OK"}); // in step, the image framed, its first write
    // During the writes the chunk size is 64, and a reset partway through the image restores 300.
    EXPECT_EQ(download_chunk_size, 64);
    gdb_reset(0);
    EXPECT_EQ(download_chunk_size, 300);
}

TEST_F(Boots, BsloadNeedsTwoFilesThatExistAndAYes)
{
    std::string boot = executable("boot");
    struct Case {
        std::vector<const char *> words;
        std::string typed, shown;
    } cases[] = {
        {{}, "", BSLOAD_USAGE},
        {{boot.c_str()}, "", BSLOAD_USAGE},
        {{boot.c_str(), "missing"}, "", "Can't find file `missing'\n" + BSLOAD_USAGE},
        {{"gone", boot.c_str()}, "", "Can't find file `gone'\n" + BSLOAD_USAGE},
        {{boot.c_str(), boot.c_str()}, "qN", "Do you wish to download a boostrap at this time? (y/n) "
                                              "No\nBootstrap load aborted\n"},
    };
    for (const Case &c : cases) {
        fresh();
        keys(c.typed);
        bsload(c.words);
        std::string shown = console_text();
        // Only the tail is compared, so the usage text is checked whatever precedes it; in the
        // last case "q" is ignored and "N" answers No.
        EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), c.shown.size())), c.shown);
        EXPECT_EQ(rpc_queue_first(), nullptr);
        EXPECT_EQ(prompts, 1);
    }
}

// A board whose only free EEPROM is 0x25000 upward.
std::string board_with_free_eeprom(const std::string &request)
{
    // The query beginning "wmb::0:5:::" gets one free region from 0x25000 to 0x5b000; any other
    // "wmb:" request gets "E00", and the rest get "OK".
    if (request.rfind("wmb::0:5:::", 0) == 0)
        return "4:0:5:free:25000:5b000:";
    return request.rfind("wmb:", 0) == 0 ? "E00" : "OK";
}

TEST_F(Boots, BsloadLoadsTheLoaderIntoEepromStartsItAndWritesTheBootstrap)
{
    // The loader is linked at 0x120000 but written at 0x25000, the free EEPROM.
    std::string boot = executable("boot", 0x20000, 0x80, 0, 0);
    std::string loader = executable("ldr", 0x120000, 0x40, 0, 0);
    keys("y");
    bsload({boot.c_str(), loader.c_str()});
    Texts asked = play(board_with_free_eeprom);
    // After K and four wmb requests, the loader is framed and written, then started by the j
    // request with pid -2. BS then resynchronizes, and the bootstrap goes to its linked 0x20000 in
    // two 64-byte writes.
    EXPECT_EQ(heads(asked),
              (Texts{"K", "wmb:", "wmb:", "wmb:", "wmb:", "D25000,40:",
                     write_head(0x25000, 0x40), "D", "-2 j25000,0:", "BS", "D20000,80:",
                     write_head(0x20000, 0x40), write_head(0x20040, 0x40), "D"}));
    EXPECT_EQ(asked[5], "D25000,40:ldr");
    EXPECT_EQ(asked[10], "D20000,80:" + boot);
    std::string shown = console_text();
    EXPECT_NE(shown.find("Yes\nNOT LOADING SYMBOL TABLE.\nDownloading Program (0x25000-0x2503f).\n"
                         "Running loader (at address 0x25000)\n"
                         "Downloading Program (0x20000-0x2007f)..\n" + COMPLETED),
              std::string::npos)
        << shown;
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(download_chunk_size, 300);
}

TEST_F(Boots, BsloadStopsWhenTheLoadersLoadIsAborted)
{
    std::string boot = executable("boot", 0x20000, 0x80, 0, 0);
    std::string loader = executable("ldr", 0x120000, 0x40, 0, 0);
    keys("y");
    bsload({boot.c_str(), loader.c_str()});
    // Every wmb request fails, so no free region is found; the dialogue stops after the query,
    // with no jump and no BS.
    Texts asked = play([](const std::string &r) { return r.rfind("wmb:", 0) == 0 ? "E00" : "OK"; });
    EXPECT_EQ(asked.back(), "wmb::0:5:::50:") << "no room: no j, no BS";
    EXPECT_NE(console_text().find("Program too large, aborting download\n"), std::string::npos);
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(prompts, 1);
}

TEST_F(Boots, GdbSendSendsTheTextAsItIsAndShowsNothing)
{
    // The text is framed with "H2,0:" and its checksum; the answer is taken off the queue without
    // showing anything or bringing back a prompt.
    gdb_send_command("wpc");
    EXPECT_EQ(sent, Texts{checksummed("H2,0:wpc")});
    answer_head("00001234");
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(console_text(), "");
    EXPECT_EQ(prompts, 0);
}

} // namespace
