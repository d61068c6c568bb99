/*
 * Tests the board's memory model and memory map on the layout from mapfile_default_text.
 * memory_read, memory_write and memory_load check each access against the installed regions and
 * return MEM_ codes. The map functions find, carve and free named blocks: downloads split free
 * blocks and unloads merge them back. Queries are map_template strings of seven colon-separated
 * fields; map_find_next returns the next matching id after t.id, or a negative number at the end.
 * Each fixture test installs the layout afresh, so blocks from one test do not carry into the
 * next.
 */
#include <gtest/gtest.h>

#include "board_memory.h"
#include "map_file.h"
#include "memory_map.h"

namespace {

// The default layout, installed fresh for each test.
class BoardMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        board_layout layout;
        // The default text must parse cleanly before it is installed; a parse error stops the test
        // here.
        ASSERT_EQ(mapfile_parse(mapfile_default_text(), "default", &layout), "");
        mapfile_install(layout);
    }
};

TEST_F(BoardMemory, ReadsAndWritesBigEndianWordsInRamAndEeprom)
{
    // The first RAM address, the last RAM word at 0x17FFFC and two other mapped addresses. Bytes
    // 0x12 first and 0x78 last show the most significant byte stored first.
    for (uint32_t address : {0x120000u, 0x17FFFCu, 0x025000u, 0xFFF000u}) {
        ASSERT_EQ(memory_write_u32(address, 0x12345678), MEM_OK) << std::hex << address;
        unsigned char bytes[4];
        ASSERT_EQ(memory_read(address, 4, bytes), MEM_OK);
        EXPECT_EQ(bytes[0], 0x12);
        EXPECT_EQ(bytes[3], 0x78);
    }
}

TEST_F(BoardMemory, RefusesUnmappedAccessAndRomWritesWithoutChangingAnything)
{
    unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8}, back[8];
    EXPECT_EQ(memory_read(0x080000, 1, back), MEM_UNMAPPED);
    // Half of the 8 bytes would land past the end of RAM, so the whole write is refused, and the 4
    // bytes inside RAM stay 0.
    EXPECT_EQ(memory_write(0x17FFFC, bytes, 8), MEM_UNMAPPED) << "runs past the end of RAM";
    ASSERT_EQ(memory_read(0x17FFFC, 4, back), MEM_OK);
    EXPECT_EQ(back[0], 0) << "the refused write left nothing behind";
    // Writes touching ROM are refused as read-only, even when they continue into EEPROM.
    // memory_load writes the same span, and a read may cross from ROM into EEPROM: back[2] is the
    // third byte loaded, now at 0x020000.
    EXPECT_EQ(memory_write(0x001000, bytes, 2), MEM_READ_ONLY);
    EXPECT_EQ(memory_write(0x01FFFE, bytes, 4), MEM_READ_ONLY) << "ROM into EEPROM";
    EXPECT_EQ(memory_load(0x01FFFE, bytes, 4), MEM_OK) << "the kernel may load its ROM";
    ASSERT_EQ(memory_read(0x01FFFE, 4, back), MEM_OK) << "a read runs on into EEPROM";
    EXPECT_EQ(back[2], 3);
    // A 2-byte read at the last address would run past the end of the address space and is refused
    // as unmapped.
    EXPECT_EQ(memory_read(0xFFFFFFFF, 2, back), MEM_UNMAPPED) << "past the address space";
    EXPECT_EQ(memory_device_at(0x120000), MB_DEV_RAM);
    EXPECT_EQ(memory_device_at(0x180000), MB_DEV_NONE);
}

// Parses a template, recording a test failure if it does not parse, and returns whatever t then
// holds.
map_template query(const std::string &fields)
{
    map_template t;
    EXPECT_EQ(map_parse_template(fields, &t), "") << fields;
    return t;
}

// The names of the blocks a walk with these fields finds, in order.
std::vector<std::string> walk(const std::string &fields)
{
    std::vector<std::string> names;
    map_template t = query(fields);
    // Each found id goes back into t.id so the next call searches past it; a negative id ends the
    // walk.
    for (int id = map_find_next(t); id >= 0; id = map_find_next(t)) {
        names.push_back(map_blocks()[id].name);
        t.id = id;
    }
    return names;
}

using names = std::vector<std::string>;

TEST_F(BoardMemory, WalksTheMapInIdOrderByItsMatchingRules)
{
    // Fields left empty match anything, so an all-empty template finds every block.
    EXPECT_EQ(walk("::::::").size(), map_blocks().size());
    EXPECT_EQ(walk(":0:::::"), (names{"free", "free"})) << "by type";
    // After the id come type, device, name, start and size. A lone size asks for a block at least
    // that large, and a start with a size matches blocks overlapping that range.
    EXPECT_EQ(walk(":0:5:::130:"), (names{"free"})) << "free EEPROM big enough";
    EXPECT_EQ(walk(":0:2:::70000:"), names{}) << "no free RAM block that large";
    EXPECT_EQ(walk("::::11ffff:2:"), (names{"scratch", "free"})) << "ranges overlap";
    EXPECT_EQ(walk(":::scratch:::"), (names{"scratch"})) << "by exact name";
    EXPECT_EQ(walk(":::scr:::"), names{});
    EXPECT_EQ(walk(":3:3::::"), (names{"kernel"}));
    // map_block_text gives id, type, device, name, start and size in hex, each followed by ':'.
    EXPECT_EQ(map_block_text(0), "0:2:3:vectors:0:400:");
    map_template t = query("9::::::");
    // An id field starts the search after that block, so this returns the block following block 9.
    EXPECT_EQ(map_blocks()[map_find_next(t)].name, "sim registers") << "after block 9";
}

TEST_F(BoardMemory, RejectsMalformedTemplates)
{
    map_template t;
    // Rejected: empty text, too few or too many fields, non-hex digits in a numeric field, a
    // trailing space, and a nine-digit id.
    for (const char *fields : {"", ":::::", ":::::::", "::::::x", "x:::::", "::::::: ", "::1g::::",
                               "123456789::::::"})
        EXPECT_NE(map_parse_template(fields, &t), "") << fields;
}

TEST_F(BoardMemory, DownloadsCarveFreeSpaceAndUnloadsGiveItBack)
{
    size_t blocks_before = map_blocks().size();
    bool was_open;
    // was_open reports whether an earlier download was still open. Per the block text below, a
    // download becomes a type 8 block on device 2 with the given start and size.
    ASSERT_EQ(map_open_download(0x120400, 0x180, "foo", &was_open), MAP_OK);
    EXPECT_FALSE(was_open);
    EXPECT_EQ(walk(":::foo:::"), (names{"foo"}));
    int id = map_find_next(query(":::foo:::"));
    char id_text[16];
    snprintf(id_text, sizeof id_text, "%x", id);
    EXPECT_EQ(map_block_text(id), std::string(id_text) + ":8:2:foo:120400:180:");
    // The download cuts a free block in two, leaving free space below it and above it.
    EXPECT_EQ(walk(":0:2::::"), (names{"free", "free"})) << "free space on both sides";
    // map_close_download returns true only when a download was open.
    EXPECT_TRUE(map_close_download());
    EXPECT_FALSE(map_close_download());

    // Each refusal has its own code: overlapping foo, scratch or the memmap block is MAP_IN_USE,
    // and running past the end of RAM is MAP_UNMAPPED.
    EXPECT_EQ(map_open_download(0x120500, 0x10, "bar", &was_open), MAP_IN_USE) << "inside foo";
    EXPECT_EQ(map_open_download(0x17FFF0, 0x20, "bar", &was_open), MAP_UNMAPPED);
    EXPECT_EQ(map_open_download(0x110000, 0x10, "bar", &was_open), MAP_IN_USE) << "scratch";
    EXPECT_EQ(map_open_download(0x024F00, 0x200, "bar", &was_open), MAP_IN_USE) << "memmap";

    // Unloading matches the whole template and needs the exact size. System blocks such as the
    // kernel are refused with their own code.
    EXPECT_EQ(map_unload(query(":8:2:foo:120400:17f:")), MAP_NO_BLOCK) << "size must equal";
    EXPECT_EQ(map_unload(query(":3:3:kernel:400:1fc00:")), MAP_SYSTEM_BLOCK);
    EXPECT_EQ(map_unload(query(":8:2:foo:120400:180:")), MAP_OK);
    // The freed space merges with both free neighbours, so the block count is back where it
    // started.
    EXPECT_EQ(map_blocks().size(), blocks_before) << "the free blocks joined again";
    EXPECT_EQ(walk(":::foo:::"), names{});
    EXPECT_EQ(walk(":0:2:::60000:"), (names{"free"}));
}

TEST_F(BoardMemory, ARestartForgetsRamProgramsButKeepsEepromOnes)
{
    bool was_open;
    ASSERT_EQ(map_open_download(0x120000, 0x100, "ramprog", &was_open), MAP_OK);
    // Opening a second download while the first is open is allowed and sets was_open. Afterwards,
    // forgetting RAM programs drops the RAM one, keeps the EEPROM one and leaves no download open.
    ASSERT_EQ(map_open_download(0x025000, 0x100, "romprog", &was_open), MAP_OK);
    EXPECT_TRUE(was_open) << "the first download was never closed";
    map_forget_ram_programs();
    EXPECT_EQ(walk(":8:::::"), (names{"romprog"}));
    EXPECT_FALSE(map_close_download());
}

// The RAM a program kept in EEPROM copies itself into is its ROM Backup block,
// over free RAM and over the programs whose code the copy writes over, whole;
// anything else there (scratch, another device) leaves the map as it was.
TEST_F(BoardMemory, AProgramsRamCopyIsItsBlockInPlaceOfWhatItWritesOver)
{
    bool was_open;
    ASSERT_EQ(map_open_download(0x120100, 0x100, "ramprog", &was_open), MAP_OK);
    ASSERT_EQ(map_open_download(0x025000, 0x100, "romprog", &was_open), MAP_OK);
    map_close_download();
    std::vector<map_block> before = map_blocks();
    // Each refused copy leaves the map unchanged, as the count check below confirms.
    EXPECT_FALSE(map_take_ram_copy("romprog", 0x10ff00, 0x120200)) << "into the scratch heap";
    EXPECT_FALSE(map_take_ram_copy("romprog", 0x17ff00, 0x180100)) << "past the end of RAM";
    EXPECT_FALSE(map_take_ram_copy("romprog", 0x024000, 0x024100)) << "not RAM";
    EXPECT_EQ(map_blocks().size(), before.size());

    // 0x120000 to 0x120180 covers the free RAM below ramprog and half of ramprog. ramprog goes
    // whole, the copy becomes a type a block of 0x180 bytes, and ramprog's remaining 0x80 bytes at
    // 0x120180 become free.
    ASSERT_TRUE(map_take_ram_copy("romprog", 0x120000, 0x120180));
    EXPECT_EQ(walk(":::ramprog:::"), names{}) << "written over";
    EXPECT_EQ(walk(":::romprog:::"), (names{"romprog", "romprog"}));
    int id = map_find_next(query(":a:2:romprog:::"));
    // Cutting at the first ':' skips the id, which this test does not pin down.
    EXPECT_EQ(map_block_text(id).substr(map_block_text(id).find(':')), ":a:2:romprog:120000:180:");
    EXPECT_EQ(walk(":0:2::120180:80:"), (names{"free"})) << "the rest of ramprog's is free";

    // Started again, over its own copy; a restart forgets it with the RAM programs.
    ASSERT_TRUE(map_take_ram_copy("romprog", 0x120000, 0x120180));
    EXPECT_EQ(walk(":a:::::"), (names{"romprog"}));
    map_forget_ram_programs();
    EXPECT_EQ(walk(":::romprog:::"), (names{"romprog"}));
    EXPECT_EQ(map_blocks().size(), before.size() - 2) << "ramprog's and the copy's space joined";
}

TEST(BoardMapFile, ReadsALayoutAndReportsItsFaultsByLine)
{
    const char *good = "region ROM 0 10000\n"
                       "region RAM 0x100000 10000  # comment\n"
                       "block code ROM 0 10000 kernel\n"
                       "block Stacks RAM 100000 2000 stacks\n"
                       "block 7 RAM 102000 1000 my heap\n"
                       "block unused RAM 103000 d000 free\n"
                       "scratch 102000 800\n";
    board_layout layout;
    ASSERT_EQ(mapfile_parse(good, "m", &layout), "");
    EXPECT_EQ(layout.blocks.size(), 4u);
    EXPECT_EQ(layout.blocks[2].name, "my heap");
    EXPECT_EQ(layout.blocks[2].type, MB_HEAP);
    EXPECT_EQ(layout.stacks_start, 0x100000u);

    struct bad_case {
        const char *text;
        const char *error;
    } cases[] = {
        {"regoin ROM 0 10\n", "m:1: unknown directive \"regoin\""},
        {"region FLASH 0 10\n", "m:1: unknown device \"FLASH\""},
        {"region RAM 0 10\nregion ROM 8 10\n", "m:2: region overlaps another region"},
        {"region RAM 0 10\nblock code RAM 0 20 x\n", "m:2: block does not lie inside a region of its device"},
        {"region RAM 0 10\nblock code ROM 0 10 x\n", "m:2: block does not lie inside a region of its device"},
        {"region RAM 0 10\nblock code RAM 0 8 a\nblock data RAM 4 8 b\n", "m:3: block overlaps block \"a\""},
        {"region RAM 0 10\nblock cod RAM 0 8 a\n", "m:2: unknown block type \"cod\""},
        {"region RAM 0 10\nblock code RAM 0 8 a:b\n", "m:2: block name longer than 99 characters or holding \":\", \"$\" or \"#\""},
        {"region RAM 0 10\nblock code RAM 0 8\n", "m:2: block takes a type, a device, a start, a size and a name"},
        {"region RAM 0 4000\nblock stacks RAM 0 1000 s\n", "m:0: no Stacks block of at least 0x2000 bytes in RAM"},
        {"region RAM 0 4000\nblock stacks RAM 0 2000 s\nblock unused RAM 2000 2000 free\nscratch 2000 10\n",
         "m:0: the scratch buffer does not lie inside one RAM block in use"},
        {"region RAM 0 5000000\n", "m:0: more memory than the board can hold (64 MiB)"},
        {"region RAM 0 4000\nregion ROM 8000 800\nblock stacks RAM 0 2000 s\n"
         "block heap RAM 2000 1000 h\nscratch 2000 10\n",
         "m:0: region at 008000 does not start and end on a 4 KiB boundary (the processor maps "
         "whole pages)"},
    };
    for (const bad_case &c : cases)
        EXPECT_EQ(mapfile_parse(c.text, "m", &layout), c.error) << c.text;
}

} // namespace
