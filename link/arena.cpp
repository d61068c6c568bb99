/*
 * Bump allocation over a 32-bit address range: next only moves up, and each request is checked
 * against the room left before next advances.
 */
#include "arena.h"

#include "xmem.h"

arena *arena_new(uint32_t base, uint32_t length)
{
    auto *a = (arena *)xmalloc(sizeof(arena));
    a->base = base;
    a->length = length;
    a->next = base;
    return a;
}

void arena_free(arena *a)
{
    xfree(a);
}

uint32_t arena_used(const arena *a)
{
    return a->next - a->base;
}

// Compared as room left, so that no sum can overflow.
static bool arena_fits(const arena *a, uint32_t skip, uint32_t n)
{
    uint32_t room = a->length - arena_used(a);
    return skip <= room && n <= room - skip;
}

uint32_t arena_alloc(arena *a, uint32_t n)
{
    return arena_alloc_aligned(a, n, 1);
}

uint32_t arena_alloc_aligned(arena *a, uint32_t n, uint32_t alignment)
{
    // Bytes up to the next multiple of alignment: with next 0x1003 and alignment 2, the skip is 1
    // and the block starts at 0x1004.
    uint32_t skip = (0u - a->next) & (alignment - 1);
    if (!arena_fits(a, skip, n))
        return 0;
    uint32_t address = a->next + skip;
    a->next = address + n;
    return address;
}
