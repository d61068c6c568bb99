/*
 * Checks the arena allocator: addresses come out upward from the base, 0 means a refusal that
 * leaves the arena as it was, sizes are checked against the room left, and alignment padding
 * counts as used.
 */
#include <gtest/gtest.h>

#include "arena.h"

TEST(Arena, HandsOutAddressesUpwardUntilFull)
{
    arena *a = arena_new(0x800, 0x10);
    EXPECT_EQ(arena_alloc(a, 0), 0x800u);
    EXPECT_EQ(arena_alloc(a, 3), 0x800u);
    EXPECT_EQ(arena_alloc(a, 0xD), 0x803u);
    EXPECT_EQ(arena_used(a), 0x10u);
    // 3 and then 0xD fill the 0x10 bytes from 0x800, so one more byte is refused, but a zero-size
    // request still gets the end address 0x810.
    EXPECT_EQ(arena_alloc(a, 1), 0u);
    EXPECT_EQ(arena_alloc(a, 0), 0x810u);
    arena_free(a);
}

TEST(Arena, SizesThatWouldOverflowAreRefused)
{
    struct Case {
        uint32_t base, length, first, second;
        uint32_t expect_second;
    } cases[] = {
        {0x100, 0x100, 0x80, 0xFFFFFFFF, 0},  // room 0x80, not a wrapped sum
        {0x100, 0x100, 0x80, 0x80000000, 0},  // negative as a signed count
        {0x100, 0x100, 0x80, 0x80, 0x180},
        {0xFFFFFF00, 0x100, 0x80, 0x80, 0xFFFFFF80}, // the top of the address space
        {0, 10000000, 8, 4, 8},                // frame offsets start at 0
    };
    for (const Case &c : cases) {
        arena *a = arena_new(c.base, c.length);
        arena_alloc(a, c.first);
        uint32_t before = a->next;
        EXPECT_EQ(arena_alloc(a, c.second), c.expect_second) << std::hex << c.base;
        if (c.expect_second == 0) {
            EXPECT_EQ(a->next, before) << "a refusal changes nothing";
        }
        arena_free(a);
    }
}

TEST(Arena, AlignedAllocationSkipsToTheBoundary)
{
    // From 0x1001 the end is 0x1009. Padding to 0x1002, 0x1004 and 0x1006 leaves next at 0x1008,
    // so a 2-byte request is refused and 0x1008 - 0x1001 = 7 bytes are used.
    arena *a = arena_new(0x1001, 8);
    EXPECT_EQ(arena_alloc_aligned(a, 1, 2), 0x1002u);
    EXPECT_EQ(arena_alloc_aligned(a, 2, 4), 0x1004u);
    EXPECT_EQ(arena_alloc_aligned(a, 2, 2), 0x1006u);
    EXPECT_EQ(arena_alloc_aligned(a, 2, 2), 0u) << "one byte left";
    EXPECT_EQ(arena_used(a), 7u) << "the skipped bytes are used up";
    arena_free(a);
}
