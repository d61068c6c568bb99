/* long long division and remainder, which gcc leaves to libgcc: signed and
   unsigned, operands of 32 bits and of 64, divisors above 2^32 and with their
   top bit set, negative operands and the extremes; then quotients and
   remainders of a stream of operands of every size, checked against the
   multiplication they undo. */
#include <stdint.h>

#include "check.h"

struct unsigned_case {
    uint64_t n, d, q, r;
};

struct signed_case {
    int64_t a, b, q, r;
};

static const struct unsigned_case unsigned_cases[] = {
    {0x0ULL, 0x1ULL, 0x0ULL, 0x0ULL},
    {0x7ULL, 0x7ULL, 0x1ULL, 0x0ULL},
    {0x64ULL, 0x7ULL, 0xEULL, 0x2ULL},
    {0xFFFFFFFFULL, 0x1ULL, 0xFFFFFFFFULL, 0x0ULL},
    {0xFFFFFFFFULL, 0x10000ULL, 0xFFFFULL, 0xFFFFULL},
    {0x100000000ULL, 0x2ULL, 0x80000000ULL, 0x0ULL},
    {0xFFFFFFFFFFFFFFFFULL, 0x1ULL, 0xFFFFFFFFFFFFFFFFULL, 0x0ULL},
    {0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, 0x1ULL, 0x0ULL},
    {0xFFFFFFFFFFFFFFFFULL, 0x100000000ULL, 0xFFFFFFFFULL, 0xFFFFFFFFULL},
    {0xFFFFFFFFFFFFFFFFULL, 0x100000001ULL, 0xFFFFFFFFULL, 0x0ULL},
    {0x123456789ABCDEF0ULL, 0x12345ULL, 0x100005B00205ULL, 0xA497ULL},
    {0x123456789ABCDEF0ULL, 0x9ABCDEF01ULL, 0x1E1E1E2ULL, 0xDEFEFF0EULL},
    {0x5ULL, 0x100000000ULL, 0x0ULL, 0x5ULL},
    {0x8000000000000000ULL, 0x3ULL, 0x2AAAAAAAAAAAAAAAULL, 0x2ULL},
    {0x8000000000000000ULL, 0x8000000000000001ULL, 0x0ULL, 0x8000000000000000ULL},
    {0xFFFFFFFFFFFFFFFEULL, 0x8000000000000000ULL, 0x1ULL, 0x7FFFFFFFFFFFFFFEULL},
    {0xFFFFFFFF00000000ULL, 0xFFFFFFFFULL, 0x100000000ULL, 0x0ULL},
    {1000000000000ULL, 1000000ULL, 1000000ULL, 0x0ULL},
    {0x1FFFFFFFFULL, 0xFFFFFFFFULL, 0x2ULL, 0x1ULL},
    {0xFFFFFFFFFFFFFFFFULL, 0xAULL, 0x1999999999999999ULL, 0x5ULL},
};

static const struct signed_case signed_cases[] = {
    {-7, 2, -3, -1},
    {7, -2, -3, 1},
    {-7, -2, 3, -1},
    {7, 2, 3, 1},
    {-100, 7, -14, -2},
    {-1, 0x10000000000LL, 0, -1},
    {INT64_MIN, 1, INT64_MIN, 0},
    {INT64_MIN, 2, -0x4000000000000000LL, 0},
    {INT64_MIN, 3, -0x2AAAAAAAAAAAAAAALL, -2},
    {INT64_MIN, INT64_MIN, 1, 0},
    {INT64_MIN, INT64_MAX, -1, -1},
    {INT64_MAX, INT64_MIN, 0, INT64_MAX},
    {INT64_MIN, -0x100000000LL, 0x80000000LL, 0},
    {INT64_MAX, -1, -INT64_MAX, 0},
    {-INT64_MAX, -1, INT64_MAX, 0},
    {-0x123456789ABCDEF0LL, 0x9ABCDEF01LL, -0x1E1E1E2LL, -0xDEFEFF0ELL},
    {0x123456789ABCDEF0LL, -1000000007LL, -0x4E2FFF8ALL, 0x10C5FE2ALL},
    {-1000000000000LL, -0x100000000LL, 0xE8LL, -0xD4A51000LL},
    /* C leaves this quotient undefined; the board's routines wrap it. */
    {INT64_MIN, -1, INT64_MIN, 0},
};

/* The next of a stream of 64-bit values. */
static uint64_t next(uint64_t *state)
{
    *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
    return *state;
}

int wide_division(void)
{
    const struct unsigned_case *u = place((void *)unsigned_cases);
    const struct signed_case *s = place((void *)signed_cases);
    uint64_t state = (uint64_t)opaque(12345);
    int i;

    for (i = 0; i < COUNT(unsigned_cases); i++)
        CHECK(u[i].n / u[i].d == u[i].q && u[i].n % u[i].d == u[i].r);
    for (i = 0; i < COUNT(signed_cases); i++)
        CHECK(s[i].a / s[i].b == s[i].q && s[i].a % s[i].b == s[i].r);

    /* Divisors of every width from 1 to 64 bits, over dividends of 64. */
    for (i = 0; i < 256; i++) {
        uint64_t n = next(&state), d = next(&state) >> (i % 64) | 1, q = n / d, r = n % d;
        int64_t a = (int64_t)next(&state), b = (int64_t)next(&state) >> (i % 64) | 1;
        int64_t sq = a / b, sr = a % b;
        CHECK(q * d + r == n && r < d);
        CHECK(sq * b + sr == a);
        CHECK(sr == 0 || (sr < 0) == (a < 0));
        CHECK((sr < 0 ? -(uint64_t)sr : (uint64_t)sr) < (b < 0 ? -(uint64_t)b : (uint64_t)b));
    }
    return 0;
}
