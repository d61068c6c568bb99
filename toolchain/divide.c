/* The board's 64-bit division: gcc calls these for every long long / and %.
   Debian's m68k libgcc has them too, but built for a 68020, whose bit-field
   instruction bfffo they use to count leading zeros; the CPU32 has no bit-field
   instructions and takes an illegal instruction there. So the board's libgcc
   (make-libgcc) has these instead.

   Two operands that both fit in 32 bits are divided by the CPU's own 32-bit
   divide; any other pair by shift and subtract, one quotient bit a step. A
   divisor of 0 takes the 32-bit divide too, whose zero-divide trap ends the
   program as a 32-bit division by 0 does. Signed division truncates towards
   zero and the remainder has the dividend's sign; the quotient of the most
   negative value by -1, which C leaves undefined, wraps to that value, with a
   remainder of 0. */

typedef unsigned int u32;
typedef unsigned long long u64;
typedef long long s64;

/* n / d, and n % d in *remainder unless it is null. */
u64 __udivmoddi4(u64 n, u64 d, u64 *remainder)
{
    u64 quotient = 0, bit = 1;

    if ((u32)(d >> 32) == 0 && ((u32)(n >> 32) == 0 || (u32)d == 0)) {
        u32 n32 = (u32)n, d32 = (u32)d;
        if (remainder)
            *remainder = n32 % d32;
        return n32 / d32;
    }
    /* d scaled up by the power of two bit until it reaches n or its top bit;
       then each step takes d * bit from n where it fits, and halves both. */
    while (d < n && !(d >> 63)) {
        d <<= 1;
        bit <<= 1;
    }
    for (; bit; d >>= 1, bit >>= 1)
        if (n >= d) {
            n -= d;
            quotient |= bit;
        }
    if (remainder)
        *remainder = n;
    return quotient;
}

u64 __udivdi3(u64 n, u64 d)
{
    return __udivmoddi4(n, d, 0);
}

u64 __umoddi3(u64 n, u64 d)
{
    u64 remainder;
    __udivmoddi4(n, d, &remainder);
    return remainder;
}

static u64 magnitude(s64 v)
{
    return v < 0 ? -(u64)v : (u64)v;
}

/* a / b, and a % b in *remainder unless it is null. */
s64 __divmoddi4(s64 a, s64 b, s64 *remainder)
{
    u64 r, q = __udivmoddi4(magnitude(a), magnitude(b), &r);
    if (remainder)
        *remainder = (s64)(a < 0 ? -r : r);
    return (s64)((a < 0) != (b < 0) ? -q : q);
}

s64 __divdi3(s64 a, s64 b)
{
    return __divmoddi4(a, b, 0);
}

s64 __moddi3(s64 a, s64 b)
{
    s64 remainder;
    __divmoddi4(a, b, &remainder);
    return remainder;
}
