// Checked allocation, the two ways a module reports an impossible condition and
// stops, and small memory helpers. Every program links this module.
//
// The x-allocators never return without a block: when memory runs out they print
// the requested size on standard error and end the program with status 1.
// fatal_internal_error and a failed VEK_ASSERT end it with status -1 through the
// normal exit path; nothing of the program's own is cleaned up first.
#pragma once

#include <cstddef>
#include <cstdint>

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

#define VEK_ASSERT(condition) \
    ((condition) ? (void)0 : assertion_failed(__FILE__, __LINE__))
