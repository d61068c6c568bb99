/*
 * Tests the a.out reader. aout_image builds a header followed by patterned text and data bytes,
 * and the Loader fixture writes it to a temporary file and calls aout_read_blocks. expect_blocks
 * then compares the resulting load blocks by name, start, size and whether they carry file bytes.
 * A case table covers block placement, refusals with their exact messages, and address wraparound
 * at the top of memory. Further tests cover the file-size limit, files that are not regular,
 * little-endian targets, the span and size helpers, and the EEPROM layout that packs program and
 * initializers together.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../libs/file_test_support.h"
#include "../libs/io_test_support.h"
#include "aout.h"
#include "aout_format.h"
#include "byteorder.h"

namespace {

// Sizes and entry address in the order aout_image takes them; values of 0x80000000 and above turn
// negative when cast into the signed header fields, which is how the negative-size cases are made.
struct Header {
    uint32_t text, data, bss, entry;
};

// An a.out file: the header in the target byte order, then text bytes 0x10,
// 0x11, ... and data bytes 0x80, 0x81, ..., then extra bytes (symbols and
// strings, or a negative count to cut the file short).
std::string aout_image(const Header &h, int extra = 0, uint32_t magic = AOUT_MAGIC)
{
    // Header fields that Header does not set are left at zero.
    aout_header header{magic, (int32_t)h.text, (int32_t)h.data, (int32_t)h.bss, 0, h.entry, 0, 0};
    unsigned char bytes[AOUT_HEADER_SIZE];
    aout_encode_header(header, bytes);
    std::string image((const char *)bytes, sizeof bytes);
    // The guard keeps a header that claims more than AOUT_FILE_LIMIT bytes from building a huge
    // string; such an image holds the header and no text, as in "text past the file". Each byte is
    // truncated to char, so after 0xF0 text bytes the pattern wraps back to 0x00.
    for (uint32_t i = 0; h.text <= AOUT_FILE_LIMIT && i < h.text; i++)
        image += (char)(0x10 + i);
    for (uint32_t i = 0; h.data <= AOUT_FILE_LIMIT && i < h.data; i++)
        image += (char)(0x80 + i);
    // A negative extra drops that many bytes from the end, cutting into the data or text.
    if (extra >= 0)
        image += std::string(extra, 'S');
    else
        image.resize(image.size() + extra);
    return image;
}

// One block the reader should produce; bytes says whether the block holds its full size in file
// bytes or holds none, as the bss and Initialized Global Data blocks do.
struct Expected {
    const char *name;
    uint32_t start, size;
    bool bytes;
};

struct Loader : testing::Test {
    TempTree tree;
    CapturedStream out;
    load_block_list blocks;

    // Each call writes the image to the named file in the temporary tree, overwriting the previous
    // one, and reads it back into blocks; the result is 1 on success and -1 on a refusal or an
    // unreadable file.
    int read(const std::string &image, const std::string &name = "prog")
    {
        std::string path = tree.file(name, image);
        return aout_read_blocks(&out.stream, path.c_str(), &blocks);
    }
    void expect_blocks(const std::vector<Expected> &expected, const std::string &label)
    {
        // An ASSERT here leaves only this helper, so the caller's checks that follow still run.
        ASSERT_EQ(blocks.size(), expected.size()) << label;
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_STREQ(blocks[i].name, expected[i].name) << label;
            EXPECT_EQ(blocks[i].start, expected[i].start) << label << " " << expected[i].name;
            EXPECT_EQ(blocks[i].size, expected[i].size) << label << " " << expected[i].name;
            EXPECT_EQ(blocks[i].data.size(), expected[i].bytes ? expected[i].size : 0) << label;
        }
    }
};

} // namespace

TEST_F(Loader, HeadersToBlocksOrTheFormatMessage)
{
    // Printed after the path for every refused case whose Case gives no other text.
    const std::string refused = " doesn't appear to be in a.out format, aborted\n";
    // Printed after the path when the last block would run past 0xFFFFFFFF.
    const std::string too_high = ": its addresses run past the end of memory (0xFFFFFFFF), aborted\n";
    // In "four kinds", Program sits at the entry 0x400 for 0x100 bytes, Initialized Global Data
    // follows at 0x500 for 0x20, the bss at 0x520 for 0x40, and Global Initializers at 0x560 holds
    // the 0x20 data bytes. Zero-sized blocks are left out, and extra bytes are ignored.
    // "initializers wrap" ends at 0xFFFFFFC8 + 0x40 = 0x100000008 and is refused. "ends at the
    // top" ends exactly at 0x100000000, so its last byte is 0xFFFFFFFF, and it is accepted.
    struct Case {
        const char *label;
        std::string image;
        int result;
        std::vector<Expected> blocks;
        std::string said = {}; // after the path, when the file is refused
    } cases[] = {
        {"four kinds", aout_image({0x100, 0x20, 0x40, 0x400}, 24), 1,
         {{"Program", 0x400, 0x100, true},
          {"Initialized Global Data", 0x500, 0x20, false},
          {"Uninitialized Global Data", 0x520, 0x40, false},
          {"Global Initializers", 0x560, 0x20, true}}},
        {"no bss", aout_image({0x10, 0x8, 0, 0x1000}), 1,
         {{"Program", 0x1000, 0x10, true},
          {"Initialized Global Data", 0x1010, 0x8, false},
          {"Global Initializers", 0x1018, 0x8, true}}},
        {"no data", aout_image({0x10, 0, 0x30, 0x1000}), 1,
         {{"Program", 0x1000, 0x10, true}, {"Uninitialized Global Data", 0x1010, 0x30, false}}},
        {"all empty", aout_image({0, 0, 0, 0x1000}), 1, {}},
        {"any magic", aout_image({4, 0, 0, 0}, 0, 0xDEADBEEF), 1, {{"Program", 0, 4, true}}},
        {"one byte short", aout_image({0x10, 0x8, 0, 0x1000}, -1), -1, {}},
        {"negative text", aout_image({0x80000000u, 0, 0, 0}), -1, {}},
        {"negative data", aout_image({0, 0xFFFFFFF0u, 0, 0}), -1, {}},
        {"negative bss", aout_image({4, 0, 0x80000000u, 0}), -1, {}},
        {"text past the file", aout_image({0x7FFFFFF0, 0x20, 0, 0}), -1, {}},
        {"program wraps", aout_image({0x20, 0, 0, 0xFFFFFFF0u}), -1, {}, too_high},
        {"initializers wrap", aout_image({0x10, 0x10, 0x10, 0xFFFFFFC8u}), -1, {}, too_high},
        {"ends at the top", aout_image({0x10, 0x10, 0x10, 0xFFFFFFC0u}), 1,
         {{"Program", 0xFFFFFFC0u, 0x10, true},
          {"Initialized Global Data", 0xFFFFFFD0u, 0x10, false},
          {"Uninitialized Global Data", 0xFFFFFFE0u, 0x10, false},
          {"Global Initializers", 0xFFFFFFF0u, 0x10, true}}},
    };
    // A failing read leaves blocks empty, and out.all() is taken each round, so each case's
    // message is checked on its own and a success must print nothing.
    for (const Case &c : cases) {
        EXPECT_EQ(read(c.image), c.result) << c.label;
        expect_blocks(c.blocks, c.label);
        std::string said = out.all();
        if (c.result == 1)
            EXPECT_EQ(said, "") << c.label;
        else
            EXPECT_EQ(said, tree.path("prog") + (c.said.empty() ? refused : c.said)) << c.label;
    }
}

TEST_F(Loader, BlocksCarryTheFileBytes)
{
    // With text 8, data 4 and no bss, the blocks are Program, Initialized Global Data and Global
    // Initializers, so blocks[2] holds the data bytes.
    ASSERT_EQ(read(aout_image({8, 4, 0, 0x2000}, 12)), 1);
    EXPECT_EQ(blocks[0].data, std::vector<unsigned char>({0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                                          0x16, 0x17}));
    EXPECT_EQ(blocks[2].data, std::vector<unsigned char>({0x80, 0x81, 0x82, 0x83}));
}

TEST_F(Loader, FileSizeLimit)
{
    // The text fills the file, so that the limit alone decides.
    EXPECT_EQ(read(aout_image({(uint32_t)AOUT_FILE_LIMIT - 32, 0, 0, 0}, 0)), 1);
    // Subtracting 32 takes that as the header's size, so header plus text reach the limit exactly;
    // one extra byte is refused with the format message and no blocks.
    EXPECT_EQ(read(aout_image({(uint32_t)AOUT_FILE_LIMIT - 32, 0, 0, 0}, 1)), -1);
    EXPECT_TRUE(blocks.empty());
    EXPECT_NE(out.all().find("a.out format"), std::string::npos);
}

TEST_F(Loader, UnreadableFilesFailWithoutAMessage)
{
    // A missing file and a 31-byte file too short for a header both return -1 and print nothing.
    EXPECT_EQ(aout_read_blocks(&out.stream, tree.path("missing").c_str(), &blocks), -1);
    EXPECT_EQ(read(std::string(31, '\0')), -1); // short header
    EXPECT_EQ(out.all(), "");
}

// A directory, a device or a FIFO nobody writes to is named and refused; none
// holds the read up.
TEST_F(Loader, WhatIsNoRegularFileIsRefusedAtOnce)
{
    std::string fifo = tree.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Each path also goes to aout_read_entry_and_checksum, which returns 0 and prints the same
    // refusal followed by its own "Couldn't open" line; out.all() is taken between the calls, so
    // the second check sees only that call's output.
    for (const std::string &path : {tree.dir("directory"), fifo, std::string("/dev/zero")}) {
        EXPECT_EQ(aout_read_blocks(&out.stream, path.c_str(), &blocks), -1) << path;
        EXPECT_EQ(out.all(), path + " is not a regular file\n");
        uint32_t checksum, entry;
        EXPECT_EQ(aout_read_entry_and_checksum(&out.stream, path.c_str(), &checksum, &entry), 0);
        EXPECT_EQ(out.all(), path + " is not a regular file\nCouldn't open " + path +
                                 " for input, load aborted\n");
    }
}

TEST_F(Loader, LsbReadsTheSameBytesLittleEndian)
{
    std::string image = aout_image({0x100, 0, 0, 0x400});
    // target_lsb is global, so it is reset before the EXPECT; a failing check then cannot leave
    // later reads little-endian.
    target_lsb = 1;
    int result = read(image);
    target_lsb = 0;
    // The bytes 00 00 01 00 read least significant first give 0x00010000, far more than the 0x100
    // text bytes present.
    EXPECT_EQ(result, -1); // 0x100 read little-endian is a text past the file
    // Discards the refusal message before the second read.
    out.all();

    // Built while target_lsb is 1, the header is also written little-endian and reads back as 0x10
    // bytes at 0x400; a new file name keeps it apart from "prog".
    target_lsb = 1;
    std::string little = aout_image({0x10, 0, 0, 0x400});
    result = read(little, "little");
    target_lsb = 0;
    ASSERT_EQ(result, 1);
    EXPECT_EQ(blocks[0].start, 0x400u);
    EXPECT_EQ(blocks[0].size, 0x10u);
}

TEST_F(Loader, SpansAndSizes)
{
    // The four blocks run from 0x400 to 0x57F, so the span is 0x180 bytes and the highest end is
    // the last byte's address. The program size counts the Program block alone, and the ROM size
    // is Program plus Global Initializers, 0x100 + 0x20 = 0x120.
    ASSERT_EQ(read(aout_image({0x100, 0x20, 0x40, 0x400})), 1);
    uint32_t start = 0, size = 0, value = 0;
    ASSERT_EQ(load_blocks_span(blocks, &start, &size), 1);
    EXPECT_EQ(start, 0x400u);
    EXPECT_EQ(size, 0x180u);
    ASSERT_EQ(load_blocks_highest_end(blocks, &value), 1);
    EXPECT_EQ(value, 0x57Fu);
    ASSERT_EQ(load_blocks_program_size(blocks, &value), 1);
    EXPECT_EQ(value, 0x100u);
    ASSERT_EQ(load_blocks_rom_size(blocks, &value), 1);
    EXPECT_EQ(value, 0x120u);

    // Without data there are no initializers, so the ROM size is the text alone.
    ASSERT_EQ(read(aout_image({0x100, 0, 0x40, 0x400})), 1);
    ASSERT_EQ(load_blocks_rom_size(blocks, &value), 1);
    EXPECT_EQ(value, 0x100u);

    // On an empty list each helper returns 0 and leaves its outputs untouched, which the preset
    // value 7 checks.
    load_block_list empty;
    value = 7;
    EXPECT_EQ(load_blocks_lowest_start(empty, &value), 0);
    EXPECT_EQ(load_blocks_span(empty, &start, &size), 0);
    EXPECT_EQ(load_blocks_program_size(empty, &value), 0);
    EXPECT_EQ(load_blocks_rom_size(empty, &value), 0);
    EXPECT_EQ(value, 7u);
}

TEST_F(Loader, EepromLayout)
{
    // The layout keeps only Program and Global Initializers, packed back to back from the
    // Program's linked start or from the given address. A header without text gives 0, and so does
    // 0xFFFFFF00 + 0x120, which runs past the top.
    struct Case {
        const char *label;
        Header header;
        std::optional<uint32_t> address;
        int result;
        std::vector<Expected> placed;
    } cases[] = {
        {"linked place", {0x100, 0x20, 0x40, 0x400}, std::nullopt, 1,
         {{"Program", 0x400, 0x100, true}, {"Global Initializers", 0x500, 0x20, true}}},
        {"given address", {0x100, 0x20, 0x40, 0x400}, 0x800, 1,
         {{"Program", 0x800, 0x100, true}, {"Global Initializers", 0x900, 0x20, true}}},
        {"no data", {0x100, 0, 0x40, 0x400}, 0x800, 1, {{"Program", 0x800, 0x100, true}}},
        {"no program", {0, 0x20, 0x40, 0x400}, 0x800, 0, {}},
        {"past the top", {0x100, 0x20, 0, 0x400}, 0xFFFFFF00u, 0, {}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(read(aout_image(c.header)), 1) << c.label;
        load_block_list placed;
        EXPECT_EQ(load_blocks_rom_layout(blocks, &placed, c.address), c.result) << c.label;
        // After the swap, blocks holds the placed list for expect_blocks and placed holds the
        // sources; the next read refills blocks.
        blocks.swap(placed);
        expect_blocks(c.placed, c.label);
        // Placed blocks carry the file bytes, starting with the first text byte 0x10, while every
        // source block is left without data.
        if (c.result == 1) {
            EXPECT_EQ(blocks[0].data[0], 0x10) << c.label;
            for (const load_block &source : placed)
                EXPECT_TRUE(source.data.empty()) << c.label;
        }
    }
}
