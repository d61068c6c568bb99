/* The board's bit counts: gcc calls these for __builtin_clz, __builtin_ctz,
   __builtin_ffs and __builtin_clrsb and their long long forms, since the CPU32
   has no instruction that counts bits. Debian's m68k libgcc has them built for
   a 68020, with its bit-field instruction bfffo, which the CPU32 lacks; the
   board's libgcc (make-libgcc) has these instead. They count by halving the
   field that holds the top set bit, and nothing here uses a builtin that would
   call them. Where C leaves a count undefined, of a 0, these give the width. */

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

int __clzsi2(u32 x)
{
    int zeros = 0;
    if (x == 0)
        return 32;
    if (!(x >> 16)) {
        zeros += 16;
        x <<= 16;
    }
    if (!(x >> 24)) {
        zeros += 8;
        x <<= 8;
    }
    if (!(x >> 28)) {
        zeros += 4;
        x <<= 4;
    }
    if (!(x >> 30)) {
        zeros += 2;
        x <<= 2;
    }
    if (!(x >> 31))
        zeros += 1;
    return zeros;
}

int __clzdi2(u64 x)
{
    u32 high = (u32)(x >> 32);
    return high ? __clzsi2(high) : 32 + __clzsi2((u32)x);
}

/* x & -x keeps the lowest set bit alone, so the zeros below it are those above
   it subtracted from 31. */
int __ctzsi2(u32 x)
{
    return x ? 31 - __clzsi2(x & -x) : 32;
}

int __ctzdi2(u64 x)
{
    u32 low = (u32)x;
    return low ? __ctzsi2(low) : 32 + __ctzsi2((u32)(x >> 32));
}

int __ffssi2(u32 x)
{
    return x ? __ctzsi2(x) + 1 : 0;
}

int __ffsdi2(u64 x)
{
    return x ? __ctzdi2(x) + 1 : 0;
}

/* The bits below the sign bit that repeat it. */
int __clrsbsi2(s32 x)
{
    return __clzsi2((u32)(x < 0 ? ~x : x)) - 1;
}

int __clrsbdi2(s64 x)
{
    return __clzdi2((u64)(x < 0 ? ~x : x)) - 1;
}
