/*
 * Keeps a byte buffer as three pointers and grows it only through resize_to, reached from
 * make_room, growbuf_grow, growbuf_init and growbuf_copy_new. make_room works out the final
 * capacity first, so an append moves the storage at most once. Pushes append raw host-order bytes,
 * and pops and ptr_at read them back with memcpy, so unaligned elements work. A failed allocation
 * returns 1 and leaves the pointers as they were.
 */
#include "growbuf.h"

#include <cstdlib>
#include <cstring>

#include "xmem.h"

// Sizes stay within int32_t so that 32-bit callers can hold any of them.
static const size_t largest_capacity = INT32_MAX - 1;

// Each step adds half plus 10: 10 gives 25 and 25 gives 47, while 0 gives 10, so a freed buffer
// can grow again.
static size_t next_capacity(size_t capacity)
{
    return capacity * 3 / 2 + 10;
}

// Moves the buffer to storage of the given capacity + 1 bytes; 1 and nothing
// changed when it cannot be had.
static int resize_to(growbuf *buffer, size_t capacity)
{
    // Taken before realloc because begin may move; end is rebuilt from this offset.
    size_t size = growbuf_size(buffer);
    // The extra byte keeps one spare byte past limit; on failure realloc keeps the old block, so
    // the buffer stays unchanged.
    void *storage = realloc(buffer->begin, capacity + 1);
    if (storage == nullptr)
        return 1;
    buffer->begin = static_cast<unsigned char *>(storage);
    buffer->end = buffer->begin + size;
    buffer->limit = buffer->begin + capacity;
    return 0;
}

// Grows as often as the formula needs until count more bytes fit, in one move.
static int make_room(growbuf *buffer, size_t count)
{
    size_t size = growbuf_size(buffer);
    size_t capacity = growbuf_capacity(buffer);
    if (count <= capacity - size)
        return 0;
    // Rejecting here keeps size + count within largest_capacity, so the sum in the loop cannot
    // overflow.
    if (count > largest_capacity - size)
        return 1;
    // Example: size 20, capacity 25 and count 30 need 50; 25 becomes 47 and then 80, so there is
    // one resize to 80.
    while (capacity < size + count)
        capacity = next_capacity(capacity);
    // The last step can overshoot the cap; the clamped value still fits, since size + count is at
    // most largest_capacity.
    if (capacity > largest_capacity)
        capacity = largest_capacity;
    return resize_to(buffer, capacity);
}

int growbuf_init(growbuf *buffer)
{
    // Nulled first so realloc allocates fresh storage and growbuf_size reads 0.
    buffer->begin = buffer->end = buffer->limit = nullptr;
    return resize_to(buffer, 10);
}

void growbuf_free(growbuf *buffer)
{
    free(buffer->begin);
    buffer->begin = buffer->end = buffer->limit = nullptr;
}

int growbuf_grow(growbuf *buffer)
{
    size_t capacity = next_capacity(growbuf_capacity(buffer));
    if (capacity > largest_capacity)
        return 1;
    return resize_to(buffer, capacity);
}

int growbuf_append(growbuf *buffer, const void *data, size_t count)
{
    if (make_room(buffer, count) != 0)
        return 1;
    // Skipping memcpy for zero lets data be null when count is 0.
    if (count > 0)
        memcpy(buffer->end, data, count);
    buffer->end += count;
    return 0;
}

int growbuf_push_short(growbuf *buffer, uint16_t value)
{
    return growbuf_append(buffer, &value, sizeof value);
}

int growbuf_push_int(growbuf *buffer, int32_t value)
{
    return growbuf_append(buffer, &value, sizeof value);
}

int growbuf_push_ptr(growbuf *buffer, const void *pointer)
{
    return growbuf_append(buffer, &pointer, sizeof pointer);
}

int32_t growbuf_pop_int(growbuf *buffer)
{
    int32_t value;
    VEK_ASSERT(growbuf_size(buffer) >= sizeof value);
    buffer->end -= sizeof value;
    memcpy(&value, buffer->end, sizeof value);
    return value;
}

void *growbuf_pop_ptr(growbuf *buffer)
{
    void *pointer;
    VEK_ASSERT(growbuf_size(buffer) >= sizeof pointer);
    buffer->end -= sizeof pointer;
    memcpy(&pointer, buffer->end, sizeof pointer);
    return pointer;
}

void *growbuf_begin(const growbuf *buffer)
{
    return buffer->begin;
}

size_t growbuf_size(const growbuf *buffer)
{
    return buffer->end - buffer->begin;
}

size_t growbuf_capacity(const growbuf *buffer)
{
    return buffer->limit - buffer->begin;
}

void growbuf_clear(growbuf *buffer)
{
    buffer->end = buffer->begin;
}

int growbuf_copy_new(growbuf *destination, const growbuf *source)
{
    size_t size = growbuf_size(source);
    destination->begin = destination->end = destination->limit = nullptr;
    // Capacity equals size, so the next append grows it; with size 0 the storage is only the spare
    // byte.
    if (resize_to(destination, size) != 0)
        return 1;
    if (size > 0)
        memcpy(destination->begin, source->begin, size);
    destination->end = destination->begin + size;
    return 0;
}

void growbuf_delete_int_at(growbuf *buffer, int32_t index)
{
    size_t elements = growbuf_size(buffer) / sizeof(int32_t);
    VEK_ASSERT(index >= 0 && (size_t)index < elements);
    unsigned char *at = buffer->begin + (size_t)index * sizeof(int32_t);
    // Example: with three elements and index 1, at is begin + 4 and 4 bytes move down.
    memmove(at, at + sizeof(int32_t), buffer->end - at - sizeof(int32_t));
    buffer->end -= sizeof(int32_t);
}

size_t growbuf_ptr_count(const growbuf *buffer)
{
    return growbuf_size(buffer) / sizeof(void *);
}

void *growbuf_ptr_at(const growbuf *buffer, size_t index)
{
    VEK_ASSERT(index < growbuf_ptr_count(buffer));
    void *pointer;
    memcpy(&pointer, buffer->begin + index * sizeof pointer, sizeof pointer);
    return pointer;
}

int growbuf_contains_ptr(const growbuf *buffer, const void *pointer)
{
    for (size_t i = 0; i < growbuf_ptr_count(buffer); i++)
        if (growbuf_ptr_at(buffer, i) == pointer)
            return 1;
    return 0;
}
