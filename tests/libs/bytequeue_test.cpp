/*
 * Exercises the byte ring: a ring of size n holds n - 1 bytes, block copies keep their order
 * wherever they cross the end of the ring, and single-byte get and put mix with block copies.
 * Queue ties each ring to a scope, counting builds the expected bytes and take removes them from
 * the head. Overruns end the process with exit code 255 and a fixed message; the death tests check
 * that text and that the parent's ring is unchanged afterwards.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bytequeue.h"

using testing::ExitedWithCode;

namespace {

// Sets the ring up on construction (0 means success) and frees it when the test's scope ends.
struct Queue {
    bytequeue q;
    explicit Queue(int32_t size) { EXPECT_EQ(bytequeue_init(&q, size), 0); }
    ~Queue() { bytequeue_free(&q); }
};

// Bytes from, from+1, ... as unsigned char, so they wrap past 255; count 3 from 254 gives 254,
// 255, 0.
std::vector<unsigned char> counting(int count, int from = 0)
{
    std::vector<unsigned char> bytes(count);
    std::iota(bytes.begin(), bytes.end(), (unsigned char)from);
    return bytes;
}

std::vector<unsigned char> take(bytequeue *q, int count)
{
    std::vector<unsigned char> bytes(count);
    bytequeue_remove_head(q, bytes.data(), count);
    return bytes;
}

} // namespace

// A ring of 1020 has room for 1019; once it is emptied, head and tail stand at the same place
// again.
TEST(Bytequeue, HoldsOneLessThanItsSize)
{
    Queue queue(1020);
    EXPECT_EQ(bytequeue_room(&queue.q), 1019);
    bytequeue_add(&queue.q, counting(1019).data(), 1019);
    EXPECT_EQ(bytequeue_count(&queue.q), 1019);
    EXPECT_EQ(bytequeue_room(&queue.q), 0);
    EXPECT_EQ(take(&queue.q, 1019), counting(1019));
    EXPECT_EQ(queue.q.head, queue.q.tail);
}

TEST(Bytequeue, KeepsOrderAcrossTheEndOfTheRing)
{
    // Every split of a copy: none, in the middle, exactly at the end of the ring.
    struct Case {
        // The test sets head and tail directly, so the copy starts where it should. In a ring of
        // 10, {6, 5} fills 6..9 and then 0, ending with tail at 1, while {5, 5} ends exactly at
        // the end of the ring, with tail at 0.
        int start; // where head and tail stand before the copy
        int count;
    } cases[] = {{0, 7}, {3, 7}, {6, 5}, {5, 5}, {9, 9}, {9, 1}, {1, 9}};
    for (const Case &c : cases) {
        Queue queue(10);
        queue.q.head = queue.q.tail = c.start;
        bytequeue_add(&queue.q, counting(c.count, 100).data(), c.count);
        EXPECT_EQ(bytequeue_count(&queue.q), c.count) << c.start << "+" << c.count;
        EXPECT_EQ(take(&queue.q, c.count), counting(c.count, 100)) << c.start << "+" << c.count;
        EXPECT_EQ(queue.q.head, queue.q.tail);
        EXPECT_EQ(queue.q.tail, (c.start + c.count) % 10);
    }
}

// A ring of 5 holds 4. Each round puts 3 bytes and takes 3, so head and tail move 36 places in 12
// rounds, crossing the end of the ring several times.
TEST(Bytequeue, SingleBytesWrapAndMixWithBlocks)
{
    Queue queue(5);
    for (int round = 0; round < 12; round++) {
        bytequeue_put(&queue.q, (unsigned char)round);
        bytequeue_add(&queue.q, counting(2, round + 50).data(), 2);
        EXPECT_EQ(bytequeue_get(&queue.q), round);
        EXPECT_EQ(take(&queue.q, 2), counting(2, round + 50));
    }
    EXPECT_EQ(bytequeue_get(&queue.q), -1);
}

TEST(Bytequeue, ByteFFIsNotEmpty)
{
    // bytequeue_get returns -1 for an empty ring, so the byte 0xFF has to come back as 255 and be
    // told apart from it.
    Queue queue(4);
    EXPECT_EQ(bytequeue_get(&queue.q), -1);
    bytequeue_put(&queue.q, 0xFF);
    bytequeue_put(&queue.q, 0x00);
    EXPECT_EQ(bytequeue_get(&queue.q), 255);
    EXPECT_EQ(bytequeue_get(&queue.q), 0);
    EXPECT_EQ(bytequeue_get(&queue.q), -1);
}

// Zero-length add and remove accept null pointers. Freeing sets data to null and size to 0, so the
// second free here and the one in Queue's destructor do nothing.
TEST(Bytequeue, ZeroCountsAndFreeTwice)
{
    Queue queue(3);
    bytequeue_add(&queue.q, nullptr, 0);
    bytequeue_remove_head(&queue.q, nullptr, 0);
    EXPECT_EQ(bytequeue_count(&queue.q), 0);
    bytequeue_free(&queue.q);
    EXPECT_EQ(queue.q.data, nullptr);
    EXPECT_EQ(queue.q.size, 0);
    bytequeue_free(&queue.q); // no ring: nothing to do
}

TEST(BytequeueDeath, OverrunsStopWithTheirMessage)
{
    Queue queue(1020);
    bytequeue_add(&queue.q, counting(1019).data(), 1019);
    // EXPECT_EXIT runs the statement in a child process, so the parent's ring still holds its 1019
    // bytes afterwards.
    EXPECT_EXIT(bytequeue_add(&queue.q, "x", 1), ExitedWithCode(255),
                "^too much data placed in bytequeue\n$");
    EXPECT_EXIT(bytequeue_put(&queue.q, 'x'), ExitedWithCode(255),
                "^attempt to put too much in bytequeue\n$");
    // The failed put must not have moved tail in the parent either.
    EXPECT_EQ(bytequeue_count(&queue.q), 1019);
    take(&queue.q, 1000);
    EXPECT_EXIT(take(&queue.q, 20), ExitedWithCode(255),
                "^bytequeue_remove_head: not enough data\n$");
    // Taking 1000 bytes leaves 19 that start at index 1000 of counting(1019), whose byte value is
    // 1000 % 256 = 232.
    EXPECT_EQ(take(&queue.q, 19), counting(19, 1000 % 256));
}
