/*
 * Checks the byte-order helpers from four angles: table-driven loads of 16- and 32-bit values in
 * both orders, stores at an odd address with guard bytes around them, stores read back by the
 * matching load, and the target_* calls that pick their order from the global target_lsb. Each
 * table row is traced through every function it names, so a new case is one more row. The last
 * test changes target_lsb, which is shared by every caller, and sets it back to 0 before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "byteorder.h"

TEST(ByteOrder, LoadsBothOrders)
{
    struct Case {
        unsigned char bytes[4];
        // All four expectations are uint32_t so one type compares with every load; for FF FE the
        // 16-bit little-endian load gives 0xFEFF = 65279 and the big-endian one 0xFFFE = 65534.
        uint32_t u16_le, u16_be, u32_le, u32_be;
    } cases[] = {
        {{0xFF, 0xFE, 0x00, 0x00}, 65279, 65534, 0x0000FEFF, 0xFFFE0000},
        {{0x01, 0x02, 0x03, 0x04}, 0x0201, 0x0102, 0x04030201, 0x01020304},
        {{0x80, 0x00, 0x00, 0x80}, 0x0080, 0x8000, 0x80000080, 0x80000080},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(get_u16_le(c.bytes), c.u16_le);
        EXPECT_EQ(get_u16_be(c.bytes), c.u16_be);
        EXPECT_EQ(get_u32_le(c.bytes), c.u32_le);
        EXPECT_EQ(get_u32_be(c.bytes), c.u32_be);
    }
}

TEST(ByteOrder, StoresWriteOnlyTheirWidthAtUnalignedPlaces)
{
    struct Case {
        void (*put)(unsigned char *, uint32_t);
        uint32_t value;
        // The 16-bit rows store 0x12345, of which only the low 0x2345 fits; the three trailing
        // 0xAA bytes show that nothing past the width was written.
        unsigned char expected[6]; // one guard byte either side
    } cases[] = {
        {put_u16_be, 0x12345, {0xAA, 0x23, 0x45, 0xAA, 0xAA, 0xAA}},
        {put_u16_le, 0x12345, {0xAA, 0x45, 0x23, 0xAA, 0xAA, 0xAA}},
        {put_u32_be, 0x01020304, {0xAA, 0x01, 0x02, 0x03, 0x04, 0xAA}},
        {put_u32_le, 0x01020304, {0xAA, 0x04, 0x03, 0x02, 0x01, 0xAA}},
    };
    for (const Case &c : cases) {
        unsigned char buffer[6];
        memset(buffer, 0xAA, sizeof buffer);
        // Storing at buffer + 1 puts the value at an odd address and leaves buffer[0] as the
        // leading guard.
        c.put(buffer + 1, c.value);
        EXPECT_EQ(0, memcmp(buffer, c.expected, sizeof buffer)) << std::hex << c.value;
    }
}

TEST(ByteOrder, RoundTripsEveryStoreThroughItsLoad)
{
    unsigned char buffer[5];
    // The values sit on the 16-bit edges (0x7FFF, 0x8000, 0xFFFF) and beyond them, where a 16-bit
    // store keeps only the low half, e.g. 0x12345678 reads back as 0x5678.
    for (uint32_t value : {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x12345678u, 0xFFFFFFFFu}) {
        put_u32_le(buffer + 1, value);
        EXPECT_EQ(get_u32_le(buffer + 1), value);
        put_u32_be(buffer + 1, value);
        EXPECT_EQ(get_u32_be(buffer + 1), value);
        put_u16_le(buffer + 1, value);
        EXPECT_EQ(get_u16_le(buffer + 1), value & 0xFFFF);
        put_u16_be(buffer + 1, value);
        EXPECT_EQ(get_u16_be(buffer + 1), value & 0xFFFF);
    }
}

TEST(ByteOrder, TargetWordFollowsTheLsbFlag)
{
    const unsigned char bytes[] = {0x12, 0x34, 0x56, 0x78};
    // With target_lsb at 0 the first byte is the most significant, so 12 34 56 78 reads
    // 0x12345678; at 1 the same bytes read 0x78563412.
    target_lsb = 0;
    EXPECT_EQ(target_read_u32(bytes), 0x12345678u);
    EXPECT_EQ(target_read_u16(bytes), 0x1234u);
    unsigned char word[4];
    target_write_u32(word, 0x12345678);
    EXPECT_EQ(memcmp(word, bytes, 4), 0);
    target_lsb = 1;
    EXPECT_EQ(target_read_u32(bytes), 0x78563412u);
    EXPECT_EQ(target_read_u16(bytes), 0x3412u);
    target_write_u32(word, 0x78563412);
    EXPECT_EQ(memcmp(word, bytes, 4), 0);
    target_lsb = 0;
}
