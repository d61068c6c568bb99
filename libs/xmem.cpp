/*
 * Allocation that ends the program instead of returning null, routines that print a message and
 * then stop, and small byte helpers. Each stop routine leaves through fatal_exit, which calls
 * exit.
 */
#include "xmem.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

void *xmalloc(int32_t size)
{
    // A negative size is a request no allocator can meet; report it as such.
    void *block = size < 0 ? nullptr : malloc(size > 0 ? size : 1);
    // A zero size asks malloc for one byte, so null here always means the allocation failed;
    // out_of_memory does not return.
    if (block == nullptr)
        out_of_memory(size);
    return block;
}

void *xcalloc(int32_t size)
{
    void *block = xmalloc(size);
    // Reached only with a real block: xmalloc has already stopped the program on failure or on a
    // negative size.
    memset(block, 0, size);
    return block;
}

void *xrealloc(void *block, int32_t size)
{
    // Same zero and negative size handling as xmalloc, but the failure message is written here and
    // names reallocation.
    void *moved = size < 0 ? nullptr : realloc(block, size > 0 ? size : 1);
    if (moved == nullptr) {
        fprintf(stderr, "Out of memory (tried to reallocate size %ld)\n", (long)size);
        fatal_exit(1);
    }
    return moved;
}

void xfree(void *block)
{
    free(block);
}

void mem_zero(void *p, size_t count)
{
    memset(p, 0, count);
}

void byte_copy(const void *source, void *destination, size_t count)
{
    const unsigned char *from = static_cast<const unsigned char *>(source);
    unsigned char *to = static_cast<unsigned char *>(destination);
    for (size_t i = 0; i < count; i++)
        to[i] = from[i];
}

int sleep_ms(int milliseconds)
{
    if (milliseconds <= 0)
        milliseconds = 1;
    // Example: 1500 ms gives 1 second and 500000000 nanoseconds.
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    // When a signal interrupts, nanosleep stores the time still left in wait, so the loop sleeps
    // only the remainder; any other error ends the sleep.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    return 0;
}

void fatal_internal_error(const char *format, ...)
{
    // Pending standard output is flushed first, so the report comes after everything already
    // printed; this report goes to standard output, not standard error.
    fflush(stdout);
    fputs("Fatal internal error:\n", stdout);
    va_list args;
    va_start(args, format);
    vfprintf(stdout, format, args);
    va_end(args);
    fputs("\n", stdout);
    fatal_exit(-1);
}

void assertion_failed(const char *source, int line)
{
    // Only the part after the last slash of the source path is printed; a path with no slash is
    // printed whole.
    const char *base = strrchr(source, '/');
    fatal_stop(-1, stderr, "\n%s(%d): Assertion failed\n", base ? base + 1 : source, line);
}

void fatal_stop(int status, FILE *stream, const char *format, ...)
{
    fflush(stdout);
    va_list args;
    va_start(args, format);
    vfprintf(stream, format, args);
    va_end(args);
    fatal_exit(status);
}

void out_of_memory(long size)
{
    fprintf(stderr, "Out of memory (tried to allocate size %ld)\n", size);
    fatal_exit(1);
}

void fatal_exit(int status)
{
    exit(status);
}
