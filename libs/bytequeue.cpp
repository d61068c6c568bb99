/*
 * Keeps head and tail indexes into a ring allocated once; the byte count comes from their
 * difference and the room keeps one slot free. add and remove_head copy in at most two memcpy
 * pieces, split where the ring wraps, while put and get move one byte at a time and wrap by
 * comparison.
 */
#include "bytequeue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xmem.h"

int bytequeue_init(bytequeue *queue, int32_t size)
{
    VEK_ASSERT(size >= 1);
    queue->head = queue->tail = 0;
    queue->data = static_cast<unsigned char *>(malloc(size));
    // With no ring the size is 0, so the count stays 0.
    queue->size = queue->data ? size : 0;
    return queue->data ? 0 : 1;
}

void bytequeue_free(bytequeue *queue)
{
    if (queue->data == nullptr)
        return;
    free(queue->data);
    queue->data = nullptr;
    queue->size = queue->head = queue->tail = 0;
}

int32_t bytequeue_count(const bytequeue *queue)
{
    int32_t count = queue->tail - queue->head;
    // A negative difference means the bytes wrap; e.g. size 8, head 6, tail 2 gives -4 + 8 = 4
    // bytes, at positions 6, 7, 0 and 1.
    return count < 0 ? count + queue->size : count;
}

int32_t bytequeue_room(const bytequeue *queue)
{
    // E.g. an empty queue of size 8 has room for 7 bytes.
    return queue->size - bytequeue_count(queue) - 1;
}

void bytequeue_add(bytequeue *queue, const void *data, int32_t count)
{
    VEK_ASSERT(count >= 0);
    if (count > bytequeue_room(queue))
        fatal_stop(-1, stderr, "too much data placed in bytequeue\n");
    if (count == 0)
        return;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    // The first piece runs up to the end of the ring and the rest goes to its start; e.g. size 8,
    // tail 6, count 4 puts 2 bytes at 6 and 7 and 2 at 0 and 1, leaving tail 2. Without a wrap the
    // second copy has length 0.
    int32_t first = count < queue->size - queue->tail ? count : queue->size - queue->tail;
    memcpy(queue->data + queue->tail, bytes, first);
    memcpy(queue->data, bytes + first, count - first);
    queue->tail = (queue->tail + count) % queue->size;
}

void bytequeue_put(bytequeue *queue, unsigned char byte)
{
    // put tests for a full ring itself, as the next slot meeting head, rather than calling
    // bytequeue_room.
    int32_t next = queue->tail + 1 == queue->size ? 0 : queue->tail + 1;
    if (next == queue->head)
        fatal_stop(-1, stderr, "attempt to put too much in bytequeue\n");
    queue->data[queue->tail] = byte;
    queue->tail = next;
}

int bytequeue_get(bytequeue *queue)
{
    if (queue->head == queue->tail)
        return -1;
    int byte = queue->data[queue->head];
    queue->head = queue->head + 1 == queue->size ? 0 : queue->head + 1;
    return byte;
}

void bytequeue_remove_head(bytequeue *queue, void *buffer, int32_t count)
{
    VEK_ASSERT(count >= 0);
    if (count > bytequeue_count(queue))
        fatal_stop(-1, stderr, "bytequeue_remove_head: not enough data\n");
    if (count == 0)
        return;
    unsigned char *bytes = static_cast<unsigned char *>(buffer);
    // Mirrors the split in bytequeue_add, reading from head instead of writing at tail.
    int32_t first = count < queue->size - queue->head ? count : queue->size - queue->head;
    memcpy(bytes, queue->data + queue->head, first);
    memcpy(bytes + first, queue->data, count - first);
    queue->head = (queue->head + count) % queue->size;
}
