/* __builtin_clz, ctz, ffs and clrsb of 32 and 64 bits, which gcc leaves to
   libgcc for the CPU32: of single bits at every place of note, of runs of ones,
   of both signs; and ffs and clrsb of 0 and -1, which C defines. */
#include "check.h"

/* clrsb is the count of bits after the sign bit that equal it. For example 0xFFFFFF80 has ones
   from bit 31 down to bit 7, so it gives 24. For any nonzero x, ffs is ctz + 1. */
struct count_case {
    unsigned int x;
    int clz, ctz, ffs, clrsb;
};

struct wide_count_case {
    unsigned long long x;
    int clz, ctz, ffs, clrsb;
};

/* Traced for 0x12345678: the top nibble 0001 gives clz 3 and the low nibble 1000 gives ctz 3. ffs
   is then 4, and clrsb is clz - 1 = 2 because the sign bit is 0. */
static const struct count_case cases[] = {
    {0x1U, 31, 0, 1, 30},
    {0x2U, 30, 1, 2, 29},
    {0x100U, 23, 8, 9, 22},
    {0xFFFFU, 16, 0, 1, 15},
    {0x10000U, 15, 16, 17, 14},
    {0x12345678U, 3, 3, 4, 2},
    {0x40000000U, 1, 30, 31, 0},
    {0x7FFFFFFFU, 1, 0, 1, 0},
    {0x80000000U, 0, 31, 32, 0},
    {0xC0000000U, 0, 30, 31, 1},
    {0xFFFF0000U, 0, 16, 17, 15},
    {0xFFFFFF80U, 0, 7, 8, 24},
    {0xFFFFFFFFU, 0, 0, 1, 31},
};

/* These values reach across the 32-bit halves. For example 0x100000000 has its one bit in the high
   word, so ctz is 32 and clz is 31. */
static const struct wide_count_case wide_cases[] = {
    {0x1ULL, 63, 0, 1, 62},
    {0x10000ULL, 47, 16, 17, 46},
    {0x80000000ULL, 32, 31, 32, 31},
    {0xFFFFFFFFULL, 32, 0, 1, 31},
    {0x100000000ULL, 31, 32, 33, 30},
    {0x3FFFFFFF0ULL, 30, 4, 5, 29},
    {0xF0000000000000ULL, 8, 52, 53, 7},
    {0x123456789ABCDEFULL, 7, 0, 1, 6},
    {0x7FFFFFFFFFFFFFFFULL, 1, 0, 1, 0},
    {0x8000000000000000ULL, 0, 63, 64, 0},
    {0x8000000000000001ULL, 0, 0, 1, 0},
    {0xFFFFFFFE00000000ULL, 0, 33, 34, 30},
    {0xFFFFFFFF00000000ULL, 0, 32, 33, 31},
    {0xFFFFFFFFFFFFFFFFULL, 0, 0, 1, 63},
};

int bit_counts(void)
{
    const struct count_case *c = place((void *)cases);
    const struct wide_count_case *w = place((void *)wide_cases);
    int i, zero = opaque(0);

    for (i = 0; i < COUNT(cases); i++) {
        unsigned int x = c[i].x;
        CHECK(__builtin_clz(x) == c[i].clz && __builtin_ctz(x) == c[i].ctz);
        /* ffs and clrsb take an int, so x is converted. 0x80000000 becomes negative, and its clrsb
           is 0 because bit 30 differs from the sign. */
        CHECK(__builtin_ffs((int)x) == c[i].ffs && __builtin_clrsb((int)x) == c[i].clrsb);
    }
    for (i = 0; i < COUNT(wide_cases); i++) {
        unsigned long long x = w[i].x;
        CHECK(__builtin_clzll(x) == w[i].clz && __builtin_ctzll(x) == w[i].ctz);
        CHECK(__builtin_ffsll((long long)x) == w[i].ffs);
        CHECK(__builtin_clrsbll((long long)x) == w[i].clrsb);
    }
    /* 0 is the only input with no set bit, so ffs gives 0. clz and ctz of 0 are undefined and are
       not checked. */
    CHECK(__builtin_ffs(zero) == 0 && __builtin_ffsll(zero) == 0);
    /* zero - 1 is -1, all ones. Like 0, every bit after its sign matches, giving 31 of 32 (63 of
       64 for the long long form). */
    CHECK(__builtin_clrsb(zero) == 31 && __builtin_clrsb(zero - 1) == 31);
    CHECK(__builtin_clrsbll(zero) == 63 && __builtin_clrsbll(zero - 1) == 63);
    return 0;
}
