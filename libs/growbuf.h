// A growable byte buffer {begin, end, limit}, also used as a list of 16-bit
// values, 32-bit values or pointers (byte code, preprocessor stacks, load-block
// lists, word arrays, ...).
//
// Size is end - begin, capacity limit - begin; the storage always has one spare
// byte beyond limit. A new buffer has capacity 10 and each growth makes it
// capacity * 3 / 2 + 10 (10, 25, 47, 80, 130, ...). Values are stored at the end
// in host byte order without alignment padding, so widths may be mixed; read them
// back with memcpy or the accessors here, never through a cast pointer.
//
// A pointer list closed with a null element can be handed out as a plain
// null-terminated array by giving away growbuf_begin; the receiver frees it with
// free(). Operations that need memory return 0, or 1 when it cannot be had, and
// then leave the buffer exactly as it was. A freed buffer (all null) behaves as
// one of capacity 0: its first growth gives capacity 10.
#pragma once

#include <cstddef>
#include <cstdint>

struct growbuf {
    unsigned char *begin; // null after growbuf_free
    unsigned char *end;
    unsigned char *limit;
};

int growbuf_init(growbuf *buffer);
void growbuf_free(growbuf *buffer);
int growbuf_grow(growbuf *buffer);
int growbuf_append(growbuf *buffer, const void *data, size_t count);
int growbuf_push_short(growbuf *buffer, uint16_t value);
int growbuf_push_int(growbuf *buffer, int32_t value);
int growbuf_push_ptr(growbuf *buffer, const void *pointer);
// Remove and return the last element; the buffer must hold one (assertion).
int32_t growbuf_pop_int(growbuf *buffer);
void *growbuf_pop_ptr(growbuf *buffer);
void *growbuf_begin(const growbuf *buffer);
size_t growbuf_size(const growbuf *buffer);
size_t growbuf_capacity(const growbuf *buffer);
// Empties the buffer and keeps its storage.
void growbuf_clear(growbuf *buffer);
// Initialises destination as a copy of source with no room to spare. On 1 the
// destination holds no storage (all null).
int growbuf_copy_new(growbuf *destination, const growbuf *source);
// Removes the 32-bit element at index, moving the later ones down; index must
// name an element (assertion).
void growbuf_delete_int_at(growbuf *buffer, int32_t index);
// 1 when one of the pointer elements equals pointer, else 0.
int growbuf_contains_ptr(const growbuf *buffer, const void *pointer);

// Pointer elements held, and the one at index (which must exist).
size_t growbuf_ptr_count(const growbuf *buffer);
void *growbuf_ptr_at(const growbuf *buffer, size_t index);
