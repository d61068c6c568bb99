/*
 * Tests the memory-map module against a simulated board: colon-separated block records, lists that
 * keep one block per start, conflict classes and the printed table, "wmb" walks, "U" unloads and
 * "D"/"M" downloads. Tests that send requests use the MemMap fixture, built on PacketBench. Its
 * answer() feeds replies in order and returns what was sent, and fresh() resets between cases.
 * end() hands each operation a continuation that bumps a static counter. Tests read that counter,
 * prompts and console text to tell an operation that finished from one that stopped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "download_fixture.h"
#include "memblock.h"
#include "rpc.h"

namespace {

using Texts = std::vector<std::string>;

// Builds a mem_block field by field; start and size are unsigned, so callers cast MB_ANY to pass
// "any" there.
mem_block block(int32_t id, int32_t type, int32_t device, const char *name, uint32_t start,
                uint32_t size)
{
    mem_block b;
    b.id = id;
    b.type = type;
    b.device = device;
    b.name = name;
    b.start = start;
    b.size = size;
    return b;
}

// Load blocks that only give ranges.
load_block_list spans(std::initializer_list<std::pair<uint32_t, uint32_t>> ranges)
{
    // Each pair becomes a program block with no bytes, since range walks read only start and size.
    load_block_list list;
    for (auto [start, size] : ranges)
        list.push_back(load_block{start, size, "Program", BLOCK_PROGRAM, {}});
    return list;
}

// Fixture for tests that exchange packets: it clears the sent record and the end counter before
// each test.
struct MemMap : PacketBench {
    // Static because count_end is a plain function pointer with no fixture to reach; tests reset
    // it again after each fresh().
    static inline int ends = 0;
    // Target list for walks, reused across the cases of one test.
    mem_block_list list;

    void SetUp() override
    {
        PacketBench::SetUp();
        board_takes_off_left_blocks();
        console_text();
        // Requests made during set-up must not show up in a test's sent record.
        sent.clear();
        ends = 0;
        busy = true; // a command holds the terminal, as the shell marks it
    }

    // Step or walk end: counts.
    static void count_end(const intptr_t *) { ends++; }
    // Every operation gets its own continuation, so ends counts how many operations ran on to
    // their caller.
    static continuation *end() { return make_continuation(count_end, 0); }


    // Names in list order, so a whole list compares against one Texts value.
    static Texts names(const mem_block_list &list)
    {
        Texts out;
        for (const mem_block &b : list)
            out.push_back(b.name);
        return out;
    }
};

// --- Records and text ---

TEST(MemBlockText, FieldsInOrderWithEmptyFieldsForAny)
{
    // Fields are lowercase hex without padding and each ends in a colon; an MB_ANY field is left
    // empty. Example: id 0x1f gives "1f" and type 10 gives "a".
    struct Case {
        mem_block record;
        const char *text;
    } cases[] = {
        {block(3, 8, 2, "foo", 0x400, 0x180), "3:8:2:foo:400:180:"},
        {block(MB_ANY, 8, MB_ANY, "foo", (uint32_t)MB_ANY, (uint32_t)MB_ANY), ":8::foo:::"},
        {block(0, 0, 0, "", 0, 0), "0:0:0::0:0:"},
        {block(0x1f, 10, 5, "a b", 0xFFFFFFFE, 0x10), "1f:a:5:a b:fffffffe:10:"},
    };
    for (const Case &c : cases) {
        std::string text;
        mem_block_format_fields(c.record, &text);
        EXPECT_EQ(text, c.text);
    }
    // query starts as "x" to show that formatting appends; the unload text carries the same fields
    // after "U:".
    std::string query = "x", unload;
    mem_block_format_query(cases[0].record, &query);
    mem_block_format_unload(cases[0].record, &unload);
    EXPECT_EQ(query, "xwmb:3:8:2:foo:400:180:") << "appended";
    EXPECT_EQ(unload, "U:3:8:2:foo:400:180:");
}

TEST(MemBlockText, RepliesAreReadWordByWord)
{
    const uint32_t ANY = (uint32_t)MB_ANY;
    struct Case {
        const char *reply;
        mem_block expect;
        bool complete;
    } cases[] = {
        {"3:8:2:foo:400:180:", block(3, 8, 2, "foo", 0x400, 0x180), true},
        {"3:8:2", block(3, 8, 2, "", ANY, ANY), false},
        // An empty field is skipped: what follows moves up one place.
        {"3:8::prog:400:180:", block(3, 8, MB_ANY, "400", 0x180, ANY), false},
        {"3:8:foo:x:1:2:", block(3, 8, 0xf, "x", 1, 2), true},
        {"", block(MB_ANY, MB_ANY, MB_ANY, "", ANY, ANY), false},
        {"::::", block(MB_ANY, MB_ANY, MB_ANY, "", ANY, ANY), false},
        {"zz:8:2:foo:400:180:", block(MB_ANY, 8, 2, "foo", 0x400, 0x180), false},
        {"0:0:5:free:25000:5b000:", block(0, 0, 5, "free", 0x25000, 0x5b000), true},
        {"7:8:2:foo:400:180:extra:", block(7, 8, 2, "foo", 0x400, 0x180), true},
    };
    for (const Case &c : cases) {
        // Every field starts as 9 or "old", so each case shows that parsing overwrites all six,
        // with missing ones becoming MB_ANY or "".
        mem_block got = block(9, 9, 9, "old", 9, 9);
        // Parsing returns 1 in every case, even for an empty reply or an id that is not hex.
        EXPECT_EQ(mem_block_parse(c.reply, &got), 1);
        EXPECT_EQ(got.id, c.expect.id) << c.reply;
        EXPECT_EQ(got.type, c.expect.type) << c.reply;
        EXPECT_EQ(got.device, c.expect.device) << c.reply;
        EXPECT_EQ(got.name, c.expect.name) << c.reply;
        EXPECT_EQ(got.start, c.expect.start) << c.reply;
        EXPECT_EQ(got.size, c.expect.size) << c.reply;
        // Only replies with all six fields readable count as complete; a trailing extra field does
        // not spoil that, while "zz" as id does.
        EXPECT_EQ(mem_block_is_complete(got), c.complete) << c.reply;
    }
}

// A board's name longer than a request can carry is kept whole for the printed
// map (never blank), but such a block is never unloaded by it.
TEST(MemBlockText, NamesLongerThanTheFieldAreShownWholeButNeverSent)
{
    // A name of exactly MEM_BLOCK_NAME_MAX characters still makes a complete record.
    std::string longest(MEM_BLOCK_NAME_MAX, 'n');
    mem_block got;
    mem_block_parse(("1:8:2:" + longest + ":400:10:").c_str(), &got);
    EXPECT_EQ(got.name, longest);
    EXPECT_TRUE(mem_block_is_complete(got));
    // One character more is still a record and keeps its whole name, but is not complete.
    mem_block_parse(("1:8:2:" + longest + "n:400:10:").c_str(), &got);
    EXPECT_EQ(got.name, longest + "n");
    EXPECT_TRUE(mem_block_is_record(got));
    EXPECT_FALSE(mem_block_is_complete(got));
    CapturedStream out;
    // Names longer than the padded column are printed whole, with no padding.
    mem_block_list_print(&out.stream, {got});
    EXPECT_EQ(out.take(), "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                          "000400\t00040f\t000010\tExecutable\t" + longest + "n\tRAM\t\n");

    // Rejected names: empty, over the limit, holding a colon, '$' or '#', or a byte above 0x7F.
    EXPECT_TRUE(mem_block_name_ok(longest.c_str()));
    for (std::string bad : {std::string(""), longest + "n", std::string("a:b"), std::string("a$"),
                            std::string("#"), std::string("a\xFE")})
        EXPECT_FALSE(mem_block_name_ok(bad.c_str())) << bad;
}

// --- Lists ---

TEST(MemBlockList, OneBlockPerStart)
{
    mem_block_list list;
    // add returns 1 when the block goes in and 0 when a block with that start is already listed;
    // the first one stays.
    EXPECT_EQ(mem_block_list_add(&list, block(1, 8, 2, "a", 0x400, 0x10)), 1);
    EXPECT_EQ(mem_block_list_add(&list, block(2, 8, 2, "b", 0x400, 0x20)), 0);
    EXPECT_EQ(mem_block_list_add(&list, block(3, 8, 2, "c", 0x410, 0x20)), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "a");
    mem_block_list_free(&list);
    EXPECT_TRUE(list.empty());
}

TEST(MemBlockList, ConflictClassesForProgramFoo)
{
    // Unused blocks and blocks of the loaded name are ignored; other programs, by exact name, give
    // 0; any other type, including unknown type 12, gives -1, which wins over 0.
    const mem_block free_block = block(0, MB_UNUSED, 5, "free", 0x25000, 0x1000);
    const mem_block foo = block(7, MB_EXECUTABLE, 5, "foo", 0x24000, 0x100);
    const mem_block foo_backup = block(8, MB_ROM_BACKUP, 5, "foo", 0x24800, 0x100);
    const mem_block foobar = block(1, MB_EXECUTABLE, 5, "foobar", 0x26000, 0x100);
    const mem_block bar = block(2, MB_EXECUTABLE, 5, "bar", 0x27000, 0x100);
    const mem_block backup = block(3, MB_ROM_BACKUP, 5, "baz", 0x28000, 0x100);
    const mem_block fo = block(4, MB_BACKUP, 5, "fo", 0x29000, 0x100);
    const mem_block stacks = block(5, MB_STACKS, 2, "stacks", 0x104000, 0x8000);
    const mem_block odd = block(6, 12, 2, "odd", 0x10c000, 0x100);
    struct Case {
        mem_block_list overlaps;
        int result;
        Texts conflicts;
    } cases[] = {
        {{}, 1, {}},
        {{free_block}, 1, {}},
        {{foo, foo_backup}, 1, {}}, // older copies, which the load unloads by name
        {{foobar}, 0, {"foobar"}},  // another program, whose name only begins with foo
        {{bar}, 0, {"bar"}},
        {{fo}, 0, {"fo"}},
        {{stacks}, -1, {"stacks"}},
        {{odd}, -1, {"odd"}},
        {{bar, free_block, backup}, 0, {"bar", "baz"}},
        {{bar, stacks, backup}, -1, {"bar", "stacks", "baz"}},
        {{stacks, bar}, -1, {"stacks", "bar"}},
    };
    for (const Case &c : cases) {
        // The conflicts list starts with a block that no case expects, showing the call clears it
        // before appending.
        mem_block_list conflicts = {free_block};
        // Conflicts keep the order of the overlaps, and a -1 block does not stop later ones from
        // being listed.
        EXPECT_EQ(mem_block_list_conflicts("foo", c.overlaps, &conflicts), c.result);
        EXPECT_EQ(MemMap::names(conflicts), c.conflicts);
    }
}

TEST(MemBlockList, PrintedTable)
{
    CapturedStream out;
    // An empty list prints just "None".
    mem_block_list_print(&out.stream, {});
    EXPECT_EQ(out.take(), "None\n") << "flushed";

    mem_block_list_print(&out.stream, {block(2, MB_EXECUTABLE, MB_DEV_RAM, "bar", 0x120000, 0x180),
                                       block(5, MB_STACKS, MB_DEV_RAM, "stacks", 0x104000, 0x8000),
                                       block(0, MB_VECTOR_TABLE, MB_DEV_ROM, "vectors", 0, 0x400),
                                       block(9, MB_UNUSED, MB_DEV_EEPROM, "a-rather-long-name",
                                             0x25000, 0x5b000)});
    // End is start+size-1 in six hex digits, e.g. 0x25000+0x5b000-1 = 0x7ffff; short type names
    // get a second tab and names are padded to 15 characters.
    EXPECT_EQ(out.take(), "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                          "120000\t12017f\t000180\tExecutable\tbar            \tRAM\t\n"
                          "104000\t10bfff\t008000\tStacks\t\tstacks         \tRAM\t\n"
                          "000000\t0003ff\t000400\tVector Table\tvectors        \tROM\t\n"
                          "025000\t07ffff\t05b000\tUnused\t\ta-rather-long-name\tEEPROM\t\n");

    // Numbers outside the tables, as a board may report them.
    mem_block_list_print(&out.stream, {block(1, 11, 6, "x", 0x10, 0x10),
                                       block(2, MB_ANY, MB_ANY, "", 0x20, 1)});
    // Types and devices without a name print as numbers, so MB_ANY shows as -1.
    EXPECT_EQ(out.take(), "Start\tEnd\tSize\tType\t\tName\t\tDevice\n"
                          "000010\t00001f\t000010\tType 11\t\tx              \tDevice 6\n"
                          "000020\t000020\t000001\tType -1\t\t               \tDevice -1\n");
}

// --- Walks ---

TEST_F(MemMap, WalkRequestsCarryTheTemplateAndTheLastNumber)
{
    // Each walk first sends its template with an empty id, then again with the last id received,
    // until an error reply.
    struct Case {
        const char *what;
        void (*start)(mem_block_list *list);
        Texts asked;
    } cases[] = {
        {"Executable blocks named foo",
         [](mem_block_list *l) { mem_block_query_by_name("foo", MB_EXECUTABLE, MB_ANY, l, end()); },
         {"wmb::8::foo:::", "wmb:3:8::foo:::"}},
        {"free EEPROM blocks for 0x130 bytes",
         [](mem_block_list *l) { mem_block_query_free(MB_DEV_EEPROM, 0x130, l, end()); },
         {"wmb::0:5:::130:", "wmb:3:0:5:::130:"}},
        {"blocks touching 0x400 to 0x57f",
         [](mem_block_list *l) { mem_block_query_ranges(spans({{0x400, 0x180}}), l, end()); },
         {"wmb:::::400:180:", "wmb:3::::400:180:"}},
        {"every program",
         [](mem_block_list *l) { mem_block_query_by_name("", MB_ANY, MB_ANY, l, end()); },
         {"wmb:::::::", "wmb:3::::::"}},
    };
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        // The stale entry must be gone afterwards: a walk clears its list when it starts.
        list = {block(0, 0, 0, "stale", 0, 1)};
        c.start(&list);
        // The one record matches all four templates; the second request carries its id 3 and "E00"
        // ends the walk.
        EXPECT_EQ(answer({"3:8:5:foo:400:180:", "E00"}), c.asked) << c.what;
        EXPECT_EQ(ends, 1) << c.what;
        EXPECT_EQ(names(list), Texts{"foo"}) << c.what << ": the list starts empty";
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.what;
    }
}

TEST_F(MemMap, WalkEndsAtTheFirstErrorReply)
{
    // An error on the first reply ends the walk after one request, with the list still cleared.
    list = {block(0, 0, 0, "stale", 0, 1)};
    mem_block_query_free(MB_DEV_RAM, 0x10, &list, end());
    EXPECT_EQ(answer({"E00"}), Texts{"wmb::0:2:::10:"});
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

TEST_F(MemMap, ASecondBlockWithTheSameStartIsNotListedButTheWalkGoesOnFromIt)
{
    mem_block_query_ranges(spans({{0x400, 0x100}}), &list, end());
    // Block 4 shares start 0x400 with block 1 and is dropped, yet the next request still asks
    // after id 4.
    EXPECT_EQ(answer({"1:8:2:first:400:100:", "4:8:2:second:400:80:", "6:0:2:free:480:80:", "E00"}),
              (Texts{"wmb:::::400:100:", "wmb:1::::400:100:", "wmb:4::::400:100:",
                     "wmb:6::::400:100:"}));
    EXPECT_EQ(names(list), (Texts{"first", "free"}));
    EXPECT_EQ(ends, 1);
}

// A walk that cannot go on ends the operation that needed it: its message, the
// prompt, and not the caller's continuation (a load must not go on without
// knowing the map).
TEST_F(MemMap, AWalkThatCannotGoOnStopsItsOperation)
{
    // A walk stops when an id does not exceed the last one, or when a reply's id does not convert;
    // "3:8:2" converts and is walked past.
    const std::string not_increasing = "Memory map walk stopped: block numbers do not increase";
    struct Case {
        Texts replies;
        Texts listed;
        std::string message;
    } cases[] = {
        {{"3:8:2:a:400:10:", "3:8:2:b:500:10:"}, {"a"},
         not_increasing + " (\"3:8:2:b:500:10:\" after block 3)\n"},
        {{"3:8:2:a:400:10:", "2:8:2:b:500:10:"}, {"a"},
         not_increasing + " (\"2:8:2:b:500:10:\" after block 3)\n"},
        // Replies that are no map record: asking again would start over.
        {{"ZZZ"}, {},
         "Memory map walk stopped: the board's reply \"ZZZ\" is no memory map record\n"},
        {{"5:8:2:a:400:10:", ""}, {"a"},
         "Memory map walk stopped: the board's reply \"\" is no memory map record\n"},
        {{"x:8:2:a:400:10:"}, {}, "the board's reply \"x:8:2:a:400:10:\" is no memory map"},
        {{"5:8:2:a:400:10:", "zz:8:2:b:500:10:"}, {"a"}, "\"zz:8:2:b:500:10:\" is no memory map"},
        {{"3:8:2", "G:8:2"}, {}, "the board's reply \"G:8:2\" is no memory map record"},
    };
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        mem_block_query_by_name("", MB_ANY, MB_ANY, &list, end());
        answer(c.replies);
        // A stopped walk leaves nothing queued, skips the continuation and shows one prompt.
        EXPECT_EQ(rpc_queue_first(), nullptr) << c.replies.back() << ": nothing more is asked";
        EXPECT_EQ(ends, 0) << c.replies.back();
        EXPECT_EQ(prompts, 1) << c.replies.back();
        EXPECT_EQ(names(list), c.listed) << c.replies.back();
        EXPECT_NE(console_text().find(c.message), std::string::npos) << c.replies.back();
    }
}

// A reply whose block number converts is a record however many of its fields are
// missing: the walk asks on after it. A walk over ranges lists it as the board
// gave it; a walk by name, which leads to unloads, never does.
TEST_F(MemMap, ARecordWithMissingFieldsIsWalkedPast)
{
    // "12345" converts as an id but has no start, like "3:8:2", so the range walk lists only the
    // first of them.
    const Texts replies = {"3:8:2", "5:8::prog:400:180:", "7:8:2:foo:400:180:", "12345", "E00"};
    struct Case {
        const char *what;
        void (*start)(mem_block_list *list);
        Texts asked, listed;
    } cases[] = {
        {"blocks touching 0x400 to 0x57f",
         [](mem_block_list *l) { mem_block_query_ranges(spans({{0x400, 0x180}}), l, end()); },
         {"wmb:::::400:180:", "wmb:3::::400:180:", "wmb:5::::400:180:", "wmb:7::::400:180:",
          "wmb:12345::::400:180:"},
         // 12345 has no start either: one block per start.
         {"", "400", "foo"}},
        {"every program",
         [](mem_block_list *l) { mem_block_query_by_name("", MB_ANY, MB_ANY, l, end()); },
         {"wmb:::::::", "wmb:3::::::", "wmb:5::::::", "wmb:7::::::", "wmb:12345::::::"},
         {"foo"}},
    };
    for (const Case &c : cases) {
        fresh();
        ends = 0;
        c.start(&list);
        EXPECT_EQ(answer(replies), c.asked) << c.what;
        EXPECT_EQ(names(list), c.listed) << c.what;
        EXPECT_EQ(ends, 1) << c.what;
        EXPECT_EQ(prompts, 0) << c.what;
        EXPECT_EQ(console_text(), "") << c.what;
    }
}

TEST_F(MemMap, AWalkByNameListsOnlyCompleteProgramsOfThatExactName)
{
    mem_block_query_by_name("foo", MB_ANY, MB_ANY, &list, end());
    // Only exact, case-sensitive names of types 8, 9 and 0xa are kept; foobar, Foo and the type 6
    // block are dropped.
    answer({"1:8:2:foobar:400:10:", // a board that matches the name's beginning
            "2:6:2:foo:500:10:",    // a system block of that name
            "4:9:2:foo:600:10:",    // backups are programs
            "5:a:5:foo:700:10:", "6:8:2:Foo:800:10:", "7:8:2:foo:900:10:", "E00"});
    EXPECT_EQ(names(list), (Texts{"foo", "foo", "foo"}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].start, 0x600u);
    EXPECT_EQ(list[2].start, 0x900u);

    // The type and device asked for hold too, whatever the board sends.
    fresh();
    // Type and device from the request are checked again on each reply, so blocks of other types
    // or devices are dropped.
    mem_block_query_by_name("foo", MB_EXECUTABLE, MB_DEV_RAM, &list, end());
    answer({"1:a:2:foo:400:10:", "2:8:5:foo:500:10:", "3:8:2:foo:600:10:", "E00"});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].start, 0x600u);
}

TEST_F(MemMap, ANameThatCannotBeSentStopsTheWalkBeforeAnythingGoes)
{
    // A name with a colon or one character over the limit fails before any request is queued; the
    // walk prints, prompts and does not continue.
    for (std::string name : {std::string("a:b"), std::string(MEM_BLOCK_NAME_MAX + 1, 'n')}) {
        fresh();
        ends = 0;
        mem_block_query_by_name(name.c_str(), MB_ANY, MB_ANY, &list, end());
        EXPECT_EQ(rpc_queue_first(), nullptr);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(ends, 0);
        EXPECT_EQ(prompts, 1);
        EXPECT_NE(console_text().find("cannot be looked up in the memory map"), std::string::npos);
    }
}

TEST_F(MemMap, RangeWalksShareOneList)
{
    // Ranges are walked one after another into one list, each starting with an empty id; block 2,
    // found by two ranges, is listed once.
    mem_block_query_ranges(spans({{0x400, 0x100}, {0x500, 0x20}, {0x520, 0x40}}), &list, end());
    Texts asked = answer({"2:8:2:old:400:180:", "E00",      // first range
                          "2:8:2:old:400:180:", "E00",      // second: the same block
                          "3:0:2:free:580:1000:", "E00"});  // third
    EXPECT_EQ(asked, (Texts{"wmb:::::400:100:", "wmb:2::::400:100:", "wmb:::::500:20:",
                            "wmb:2::::500:20:", "wmb:::::520:40:", "wmb:3::::520:40:"}));
    EXPECT_EQ(names(list), (Texts{"old", "free"}));
    EXPECT_EQ(ends, 1);

    fresh();
    ends = 0;
    list = {block(0, 0, 0, "stale", 0, 1)};
    // With no ranges the continuation runs at once; the list is still cleared and nothing is sent.
    mem_block_query_ranges({}, &list, end());
    EXPECT_EQ(ends, 1) << "no range: at once";
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(MemMap, AWalkStartedAnewReplacesTheOneBefore)
{
    mem_block_list other;
    mem_block_query_by_name("a", MB_ANY, MB_ANY, &other, end());
    // Keeps the first walk's request number so it can be answered after the second walk has begun.
    const unsigned first_seq = rpc_queue_first()->seq;
    mem_block_query_by_name("b", MB_ANY, MB_ANY, &list, end());
    // This late reply leaves the first walk's list empty and adds nothing to the second walk's
    // requests.
    reply(first_seq, "1:8:2:a:400:10:"); // the first walk's request, answered late
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(answer({"1:8:2:b:500:10:", "E00"}), (Texts{"wmb::::b:::", "wmb:1:::b:::"}));
    EXPECT_EQ(names(list), Texts{"b"});
    EXPECT_EQ(ends, 1);
}

// --- Unloading ---

TEST_F(MemMap, UnloadSendsOneRequestPerBlockThenTheContinuation)
{
    const mem_block_list two = {block(3, 8, 2, "foo", 0x400, 0x180),
                                block(7, 10, 5, "foo", 0x30000, 0x200)};
    // Returns 1 once there are blocks to unload; each "U" request leaves out the id and goes only
    // after the one before is answered.
    EXPECT_EQ(mem_block_list_unload(two, end()), 1);
    EXPECT_EQ(answer({"OK"}), Texts{"U::8:2:foo:400:180:"});
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(answer({"OK"}), Texts{"U::a:5:foo:30000:200:"}) << "sent once the first is in";
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);

    fresh();
    ends = 0;
    // An empty list returns 0 and runs the continuation at once.
    EXPECT_EQ(mem_block_list_unload({}, end()), 0);
    EXPECT_EQ(ends, 1) << "an empty list: at once";
    EXPECT_TRUE(sent.empty());

    fresh();
    ends = 0;
    // Records without a name or an id are skipped, yet the call still returns 1 and continues.
    EXPECT_EQ(mem_block_list_unload({block(3, 8, 2, "", 0x400, 0x180),
                                     block(MB_ANY, 8, 2, "foo", 0x400, 0x180)},
                                    end()),
              1);
    EXPECT_TRUE(sent.empty()) << "records with fields missing are never unloaded";
    EXPECT_EQ(ends, 1);
}

TEST_F(MemMap, AnUnloadTheBoardRefusesStopsTheOperation)
{
    mem_block_list_unload({block(3, 8, 2, "foo", 0x400, 0x180), block(4, 8, 2, "foo", 0x800, 0x10)},
                          end());
    // A packet queued by someone else, which the refused unload must not clear away.
    rpc_enqueue_packet(0, "other"); // not the unload's: it stays
    answer({"E03"});
    EXPECT_EQ(queued(), Texts{"other"});
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(prompts, 1);
    // The message names the block, its start in hex and the board's error code; the second block
    // is never sent.
    EXPECT_EQ(console_text(), "\nThe board did not unload foo at 0x400 (E03)\n");
}

TEST_F(MemMap, UnloadByNamesWalksForEachNameOnceThenUnloads)
{
    const mem_block_list conflicts = {
        block(2, 8, 2, "bar", 0x400, 0x100),
        block(5, 6, 2, "stacks", 0x104000, 0x8000), // found, but no program
        block(6, 8, 2, "", 0x600, 0x100),             // no name: would mean every program
        block(7, 8, 2, "bar", 0x700, 0x100),          // its name walked for once
    };
    // Each distinct non-empty name is walked once, on the given device, in first-seen order; then
    // the programs found are unloaded.
    mem_block_unload_by_names(conflicts, MB_DEV_RAM, end());
    // The stacks walk finds block 5, but type 6 is no program, so only the two bar blocks get "U"
    // requests.
    Texts asked = answer({"2:8:2:bar:400:100:", "7:8:2:bar:700:100:", "E00",
                          "5:6:2:stacks:104000:8000:", "E00",
                          "OK", "OK"});
    EXPECT_EQ(asked, (Texts{"wmb:::2:bar:::", "wmb:2::2:bar:::", "wmb:7::2:bar:::",
                            "wmb:::2:stacks:::", "wmb:5::2:stacks:::",
                            "U::8:2:bar:400:100:", "U::8:2:bar:700:100:"}));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);

    fresh();
    ends = 0;
    // No conflicts: the continuation runs at once and nothing is sent.
    mem_block_unload_by_names({}, MB_ANY, end());
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(sent.empty());
}

} // namespace

namespace {

// --- Downloads ---

// The RAM load of a program with 0x100 bytes of text at 0x400, 0x20 of data and
// 0x40 of bss.
load_block_list ram_load()
{
    // Text bytes run 0x00 to 0xFF and initializer bytes from 0xA0, so each "M" payload can be told
    // apart.
    std::vector<unsigned char> text(0x100), data(0x20);
    for (size_t i = 0; i < text.size(); i++)
        text[i] = (unsigned char)i;
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(0xA0 + i);
    load_block_list list;
    list.push_back({0x400, 0x100, "Program", BLOCK_PROGRAM, text});
    // The data block has no bytes, so like bss it is never written.
    list.push_back({0x500, 0x20, "Initialized Global Data", BLOCK_DATA, {}});
    list.push_back({0x520, 0x40, "Uninitialized Global Data", BLOCK_BSS, {}});
    list.push_back({0x560, 0x20, "Global Initializers", BLOCK_INITIALIZERS, data});
    return list;
}

// Uppercase two-digit hex per byte, as the "M" requests carry it.
std::string hex_of(const std::vector<unsigned char> &bytes)
{
    std::string text;
    char two[3];
    for (unsigned char b : bytes) {
        // sizeof two is 3: two digits plus the terminating null.
        snprintf(two, sizeof two, "%02X", b);
        text += two;
    }
    return text;
}

TEST_F(MemMap, ADownloadIsOpenedWrittenBlockByBlockAndClosed)
{
    const load_block_list blocks = ram_load();
    // "D400,180" opens from the lowest start over the whole span, 0x400 to 0x57f, which is 0x180
    // bytes.
    EXPECT_EQ(load_blocks_download(rpc_console(), "foo", blocks, end()), 1);
    // Each request is queued only after the one before it is answered "OK".
    EXPECT_EQ(queued(), Texts{"D400,180:foo"}) << "nothing more until the board takes it";
    // Only blocks with bytes get an "M"; a bare "D" closes the download.
    Texts asked = answer({"OK", "OK", "OK", "OK"});
    EXPECT_EQ(asked, (Texts{"D400,180:foo", "M400,100:" + hex_of(blocks[0].data),
                            "M560,20:" + hex_of(blocks[3].data), "D"}));
    // Ranges are inclusive: 0x400+0x100-1 = 0x4ff.
    EXPECT_EQ(console_text(), "Downloading Program (0x400-0x4ff).\n"
                              "Downloading Global Initializers (0x560-0x57f).\n");
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(rpc_queue_first(), nullptr);
}

TEST_F(MemMap, ADownloadTheBoardRefusesSendsNothingMore)
{
    const load_block_list blocks = ram_load();
    load_blocks_download(rpc_console(), "foo", blocks, end());
    // A refused open sends nothing more; it prints the message and a prompt and does not run the
    // continuation.
    EXPECT_EQ(answer({"E03"}), Texts{"D400,180:foo"});
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(console_text(), "\nThe board refused the download of foo (E03)\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ends, 0);

    fresh();
    load_blocks_download(rpc_console(), "foo", blocks, end());
    // A refused close is reported after both progress lines, and the continuation still does not
    // run.
    answer({"OK", "OK", "OK", "E04"});
    EXPECT_EQ(console_text(), "Downloading Program (0x400-0x4ff).\n"
                              "Downloading Global Initializers (0x560-0x57f).\n"
                              "\nThe board did not close the download of foo (E04)\n");
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ends, 0);

    // A refused write ends the download: no later block, no closing "D", and the
    // load does not go on as if it had finished.
    fresh();
    load_blocks_download(rpc_console(), "foo", blocks, end());
    EXPECT_EQ(answer({"OK", "E02"}), (Texts{"D400,180:foo", "M400,100:" + hex_of(blocks[0].data)}));
    EXPECT_EQ(rpc_queue_first(), nullptr);
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(ends, 0);
}

TEST_F(MemMap, ADownloadWithNothingToAnnounceOrNoUsableNameIsRefused)
{
    // Each case returns 0 before anything is sent, shows its message and a prompt, and never runs
    // the continuation.
    struct Case {
        load_block_list blocks;
        std::string name;
        std::string shown;
    } cases[] = {
        {{}, "foo", "Nothing to download for foo\n"},
        {ram_load(), "", "A program cannot be downloaded under the name \"\"\n"},
        {ram_load(), "a:b", "A program cannot be downloaded under the name \"a:b\"\n"},
        {ram_load(), std::string(MEM_BLOCK_NAME_MAX + 1, 'n'),
         "A program cannot be downloaded under the name \"" +
             std::string(MEM_BLOCK_NAME_MAX + 1, 'n') + "\"\n"},
    };
    for (const Case &c : cases) {
        fresh();
        EXPECT_EQ(load_blocks_download(rpc_console(), c.name.c_str(), c.blocks, end()), 0);
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(console_text(), c.shown);
        EXPECT_EQ(prompts, 1);
        EXPECT_EQ(ends, 0);
    }

    // Blocks that only reserve memory: opened and closed, nothing written.
    fresh();
    load_block_list bss;
    bss.push_back({0x520, 0x40, "Uninitialized Global Data", BLOCK_BSS, {}});
    load_blocks_download(rpc_console(), "foo", bss, end());
    // Blocks that only reserve memory still open a download over their range, which is then closed
    // with no "M".
    EXPECT_EQ(answer({"OK", "OK"}), (Texts{"D520,40:foo", "D"}));
    EXPECT_EQ(ends, 1);
}

} // namespace
