// Bump allocators over a range of board addresses (or of frame offsets): an
// arena hands out addresses from its base upward and never takes one back.
// Invariant: next - base <= length.
#pragma once

#include <cstdint>

struct arena {
    uint32_t base;
    uint32_t length;
    uint32_t next;
};

arena *arena_new(uint32_t base, uint32_t length);
void arena_free(arena *a);
// The next n bytes: their first address, or 0 (nothing changes) when they do not
// fit. n = 0 gives next. An arena based at 0 gives 0 as its first address too.
uint32_t arena_alloc(arena *a, uint32_t n);
// The same with the first address rounded up to a multiple of alignment (a power
// of two); the skipped bytes stay unused.
uint32_t arena_alloc_aligned(arena *a, uint32_t n, uint32_t alignment);
uint32_t arena_used(const arena *a);
