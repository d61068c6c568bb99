/*
 * Tests the growable byte buffer: how capacity grows, appends that grow several times, clearing
 * without giving up storage, pushing and popping ints, shorts and pointers at any offset, and a
 * list of pointers handed out as a plain array. Capacity follows new = old * 3 / 2 + 10 in integer
 * arithmetic, starting at 10 after init, at 0 after a copy of an empty buffer, and at the source's
 * size after growbuf_copy_new. Buffer ties a buffer to a scope. Calls that fail return 1 and leave
 * the buffer as it was. Bad indexes and pops with too few bytes end the process with an assertion.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "growbuf.h"

using testing::ExitedWithCode;

namespace {

struct Buffer {
    growbuf b;
    Buffer() { EXPECT_EQ(growbuf_init(&b), 0); }
    ~Buffer() { growbuf_free(&b); }
};

} // namespace

TEST(Growbuf, CapacityFollowsItsSequence)
{
    Buffer buffer;
    std::vector<size_t> seen{growbuf_capacity(&buffer.b)};
    for (int i = 0; i < 8; i++) {
        ASSERT_EQ(growbuf_grow(&buffer.b), 0);
        seen.push_back(growbuf_capacity(&buffer.b));
    }
    // Each value comes from the one before it, e.g. 317 * 3 / 2 = 475, plus 10 gives 485.
    EXPECT_EQ(seen, (std::vector<size_t>{10, 25, 47, 80, 130, 205, 317, 485, 737}));
}

TEST(Growbuf, AppendGrowsAsOftenAsNeeded)
{
    struct Case {
        size_t count;
        size_t capacity;
    } cases[] = {{0, 10}, {10, 10}, {11, 25}, {100, 130}, {131, 205}};
    std::vector<unsigned char> data(200);
    // i * 7 gives each byte a different value, so memcmp catches data that was shifted or lost
    // while the buffer grew.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (unsigned char)(i * 7);
    for (const Case &c : cases) {
        Buffer buffer;
        ASSERT_EQ(growbuf_append(&buffer.b, data.data(), c.count), 0);
        EXPECT_EQ(growbuf_capacity(&buffer.b), c.capacity) << c.count;
        EXPECT_EQ(growbuf_size(&buffer.b), c.count);
        EXPECT_EQ(0, memcmp(growbuf_begin(&buffer.b), data.data(), c.count));
    }
}

TEST(Growbuf, ClearKeepsTheStorage)
{
    Buffer buffer;
    growbuf_append(&buffer.b, "0123456789abcdefghijkl", 22);
    ASSERT_EQ(growbuf_capacity(&buffer.b), 25u);
    growbuf_clear(&buffer.b);
    EXPECT_EQ(growbuf_size(&buffer.b), 0u);
    // Six ints take 24 bytes, which fit in the 25 kept by clear; the seventh needs 28 and grows
    // the buffer to 47.
    for (int i = 0; i < 6; i++)
        growbuf_push_int(&buffer.b, i);
    EXPECT_EQ(growbuf_capacity(&buffer.b), 25u);
    growbuf_push_int(&buffer.b, 6);
    EXPECT_EQ(growbuf_capacity(&buffer.b), 47u);
}

TEST(Growbuf, MixedWidthsAtUnalignedOffsets)
{
    Buffer buffer;
    int marker = 0;
    // After this one byte, every later value starts at an odd offset.
    growbuf_append(&buffer.b, "x", 1); // everything after this sits off alignment
    growbuf_push_short(&buffer.b, 0xBEEF);
    growbuf_push_int(&buffer.b, -123456789);
    growbuf_push_ptr(&buffer.b, &marker);
    growbuf_push_int(&buffer.b, 0x7FFFFFFF);
    EXPECT_EQ(growbuf_size(&buffer.b), 1 + 2 + 4 + sizeof(void *) + 4);

    const unsigned char *bytes = static_cast<const unsigned char *>(growbuf_begin(&buffer.b));
    uint16_t short_value;
    // The short is copied out rather than read through a pointer, because offset 1 is not aligned
    // for it.
    memcpy(&short_value, bytes + 1, 2);
    EXPECT_EQ(short_value, 0xBEEF);

    // Pops come off the end in reverse order; after three of them the 3 bytes left are the "x" and
    // the short.
    EXPECT_EQ(growbuf_pop_int(&buffer.b), 0x7FFFFFFF);
    EXPECT_EQ(growbuf_pop_ptr(&buffer.b), &marker);
    EXPECT_EQ(growbuf_pop_int(&buffer.b), -123456789);
    EXPECT_EQ(growbuf_size(&buffer.b), 3u);
}

TEST(Growbuf, PointerListHandedOutAsArray)
{
    static char a[] = "A", b[] = "B", c[] = "C";
    // This buffer has no Buffer wrapper, because its storage goes to free() as an array.
    growbuf list;
    ASSERT_EQ(growbuf_init(&list), 0);
    for (char *word : {a, b, c, (char *)nullptr})
        growbuf_push_ptr(&list, word);
    // The count includes the null pointer that ends the list, and contains_ptr matches only stored
    // values, not a + 1.
    EXPECT_EQ(growbuf_ptr_count(&list), 4u);
    EXPECT_EQ(growbuf_ptr_at(&list, 1), b);
    EXPECT_EQ(growbuf_contains_ptr(&list, c), 1);
    EXPECT_EQ(growbuf_contains_ptr(&list, a + 1), 0);

    char **array = static_cast<char **>(growbuf_begin(&list));
    int count = 0;
    while (array[count] != nullptr)
        count++;
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(array[2], "C");
    free(array); // the record is dropped; the array is the receiver's now
}

TEST(Growbuf, ContainsPtrSeesOnlyWholeElements)
{
    Buffer buffer;
    int target = 0;
    EXPECT_EQ(growbuf_contains_ptr(&buffer.b, nullptr), 0);
    growbuf_push_ptr(&buffer.b, &target);
    growbuf_append(&buffer.b, "abc", 3); // a trailing part element is no pointer
    EXPECT_EQ(growbuf_contains_ptr(&buffer.b, &target), 1);
    // Only whole pointer-sized elements count, so the three trailing bytes add none.
    EXPECT_EQ(growbuf_ptr_count(&buffer.b), 1u);
}

TEST(Growbuf, CopyNewHasNoRoomToSpare)
{
    Buffer source;
    growbuf_append(&source.b, "hello", 5);
    // copy starts uninitialized, and growbuf_copy_new sets it up.
    growbuf copy;
    ASSERT_EQ(growbuf_copy_new(&copy, &source.b), 0);
    EXPECT_EQ(growbuf_capacity(&copy), 5u);
    EXPECT_EQ(0, memcmp(growbuf_begin(&copy), "hello", 5));
    growbuf_push_short(&copy, 1); // first growth from 5: 5 * 3 / 2 + 10
    EXPECT_EQ(growbuf_capacity(&copy), 17u);
    growbuf_free(&copy);

    growbuf empty_source, empty_copy;
    growbuf_init(&empty_source);
    ASSERT_EQ(growbuf_copy_new(&empty_copy, &empty_source), 0);
    EXPECT_EQ(growbuf_capacity(&empty_copy), 0u);
    growbuf_push_int(&empty_copy, 1); // from capacity 0 the first growth gives 10
    EXPECT_EQ(growbuf_capacity(&empty_copy), 10u);
    growbuf_free(&empty_copy);
    growbuf_free(&empty_source);
}

TEST(Growbuf, FreedBufferIsNullAndUsableAgain)
{
    growbuf buffer;
    growbuf_init(&buffer);
    growbuf_free(&buffer);
    EXPECT_EQ(buffer.begin, nullptr);
    EXPECT_EQ(buffer.end, nullptr);
    // A freed buffer acts like an empty one: the push below grows it from capacity 0 to 10.
    EXPECT_EQ(buffer.limit, nullptr);
    EXPECT_EQ(growbuf_push_int(&buffer, 9), 0);
    EXPECT_EQ(growbuf_capacity(&buffer), 10u);
    growbuf_free(&buffer);
}

TEST(Growbuf, FailedGrowthLeavesTheBufferAsItWas)
{
    Buffer buffer;
    growbuf_append(&buffer.b, "keep", 4);
    // Copies the three pointers so the test can check they did not move.
    growbuf saved = buffer.b;
    // No buffer may grow past the 32-bit size range; the request fails before
    // anything is touched (the data pointer is never read).
    EXPECT_EQ(growbuf_append(&buffer.b, "", (size_t)INT32_MAX), 1);
    EXPECT_EQ(growbuf_append(&buffer.b, "", SIZE_MAX), 1);
    EXPECT_EQ(buffer.b.begin, saved.begin);
    EXPECT_EQ(buffer.b.end, saved.end);
    EXPECT_EQ(buffer.b.limit, saved.limit);
    EXPECT_EQ(0, memcmp(growbuf_begin(&buffer.b), "keep", 4));
}

TEST(Growbuf, DeleteIntAtMovesTheRestDown)
{
    Buffer buffer;
    for (int32_t value : {10, 20, 30})
        growbuf_push_int(&buffer.b, value);
    // Indexes count ints, not bytes. Removing index 0 of 10, 20, 30 leaves 20, 30 in 8 bytes.
    growbuf_delete_int_at(&buffer.b, 0);
    ASSERT_EQ(growbuf_size(&buffer.b), 8u);
    EXPECT_EQ(growbuf_pop_int(&buffer.b), 30);
    EXPECT_EQ(growbuf_pop_int(&buffer.b), 20);

    for (int32_t value : {1, 2, 3})
        growbuf_push_int(&buffer.b, value);
    // 1, 2, 3 minus index 2 leaves 1, 2; minus index 0 leaves only 2.
    growbuf_delete_int_at(&buffer.b, 2);
    growbuf_delete_int_at(&buffer.b, 0);
    EXPECT_EQ(growbuf_size(&buffer.b), 4u);
    EXPECT_EQ(growbuf_pop_int(&buffer.b), 2);
}

TEST(GrowbufDeath, OutOfRangeIsAnAssertion)
{
    Buffer buffer;
    for (int32_t value : {1, 2, 3})
        growbuf_push_int(&buffer.b, value);
    // With three ints, 3 and -1 are both out of range. After clear, a 2-byte short is too little
    // to pop a 4-byte int or a pointer.
    EXPECT_EXIT(growbuf_delete_int_at(&buffer.b, 3), ExitedWithCode(255), "Assertion failed");
    EXPECT_EXIT(growbuf_delete_int_at(&buffer.b, -1), ExitedWithCode(255), "Assertion failed");
    growbuf_clear(&buffer.b);
    growbuf_push_short(&buffer.b, 1);
    EXPECT_EXIT(growbuf_pop_int(&buffer.b), ExitedWithCode(255), "Assertion failed");
    EXPECT_EXIT(growbuf_pop_ptr(&buffer.b), ExitedWithCode(255), "Assertion failed");
}
