// Checked allocation, the ways a module reports an impossible condition and
// stops, and small memory helpers. Every program links this module.
//
// The x-allocators never return without a block: when memory runs out they print
// the requested size on standard error and end the program with status 1.
// fatal_internal_error and a failed VEK_ASSERT end it with status -1; a module
// whose own words for its stop are fixed (the byte queues, the checks of tagged
// values and types) stops with fatal_stop. Every stop ends in fatal_exit, the
// normal exit path; nothing of the program's own is cleaned up first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

void *xmalloc(int32_t size);
void *xcalloc(int32_t size);
void *xrealloc(void *block, int32_t size);
void xfree(void *block);

void mem_zero(void *p, size_t count);
// Source first; copies one byte at a time from the lowest address up.
void byte_copy(const void *source, void *destination, size_t count);
// Sleeps the calling thread; 0 still sleeps 1 ms. Returns 0.
int sleep_ms(int milliseconds);

[[noreturn]] void fatal_internal_error(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
[[noreturn]] void assertion_failed(const char *source, int line);
// What is queued on standard output is written, then the message, printf-style,
// on stream (standard output or standard error); the program ends with status.
[[noreturn]] void fatal_stop(int status, FILE *stream, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// xmalloc's stop, for a module's own buffer that could not grow to size bytes:
// "Out of memory (tried to allocate size %ld)\n" on standard error, status 1.
[[noreturn]] void out_of_memory(long size);
// Ends the program with status, once a stop's message is out.
[[noreturn]] void fatal_exit(int status);

#define VEK_ASSERT(condition) \
    ((condition) ? (void)0 : assertion_failed(__FILE__, __LINE__))
