// A fixed-size circular byte queue. Every io_stream has one for input and one
// for output; the stream's reader thread appends and the main thread takes bytes
// out, both under the stream's semaphore: the queue itself has no lock.
//
// One position of the ring always stays free so that a full queue can be told
// from an empty one: a queue of size n holds at most n-1 bytes. Empty when head
// equals tail. Putting in more than fits, or taking out more than is queued, is a
// fault of the caller: it prints one line on standard error and ends the program
// with status -1. Callers keep within bytequeue_count and bytequeue_room.
#pragma once

#include <cstdint>

struct bytequeue {
    int32_t size;        // bytes in the ring
    int32_t head;        // position of the oldest byte
    int32_t tail;        // position where the next byte goes
    unsigned char *data; // the ring, owned by the queue
};

// size must be at least 1. 0, or 1 when the ring cannot be allocated (the queue
// is then left empty, with no ring).
int bytequeue_init(bytequeue *queue, int32_t size);
// Releases the ring and zeroes the record; a queue without a ring is left alone.
void bytequeue_free(bytequeue *queue);

void bytequeue_add(bytequeue *queue, const void *data, int32_t count);
void bytequeue_put(bytequeue *queue, unsigned char byte);
// The oldest byte as 0 to 255, or -1 when the queue is empty.
int bytequeue_get(bytequeue *queue);
// Moves the count oldest bytes into buffer, oldest first.
void bytequeue_remove_head(bytequeue *queue, void *buffer, int32_t count);

// Bytes queued, and bytes that may still be added.
int32_t bytequeue_count(const bytequeue *queue);
int32_t bytequeue_room(const bytequeue *queue);
