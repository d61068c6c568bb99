/* What the board's floating-point routines (softfloat.c, extended.c and
   complex.c) share: their integer types, the bits of a float, a double and a
   long double, the 128-bit product of two 64-bit significands and the 64-bit
   quotient of two, the rule by which a floating-point value becomes an
   integer, and the integer powers. */
#ifndef SOFTFLOAT_PARTS_H
#define SOFTFLOAT_PARTS_H

typedef unsigned int u32;
typedef int s32;
typedef unsigned long long u64;
typedef long long s64;

union double_bits {
    double d;
    u64 u;
};

union float_bits {
    float f;
    u32 u;
};

static inline u64 bits_of_double(double d)
{
    union double_bits b;
    b.d = d;
    return b.u;
}

static inline double double_of_bits(u64 u)
{
    union double_bits b;
    b.u = u;
    return b.d;
}

static inline u32 bits_of_float(float f)
{
    union float_bits b;
    b.f = f;
    return b.u;
}

static inline float float_of_bits(u32 u)
{
    union float_bits b;
    b.u = u;
    return b.f;
}

/* The leading zeros of a nonzero x: halved twice to the byte that holds its top
   1, whose zeros a table gives. Every value takes the same few steps, so that a
   normalisation costs a small number no more than a large one. */
#define ZEROS_4(n) n, n, n, n
#define ZEROS_16(n) ZEROS_4(n), ZEROS_4(n), ZEROS_4(n), ZEROS_4(n)
#define ZEROS_64(n) ZEROS_16(n), ZEROS_16(n), ZEROS_16(n), ZEROS_16(n)

static inline int leading_zeros_32(u32 x)
{
    static const unsigned char byte_zeros[256] = {
        8, 7, 6, 6, ZEROS_4(5), ZEROS_4(4), ZEROS_4(4), ZEROS_16(3),
        ZEROS_16(2), ZEROS_16(2), ZEROS_64(1), ZEROS_64(0), ZEROS_64(0),
    };
    if (x >> 16)
        return x >> 24 ? byte_zeros[x >> 24] : 8 + byte_zeros[x >> 16];
    return x >> 8 ? 16 + byte_zeros[x >> 8] : 24 + byte_zeros[x];
}

static inline int leading_zeros_64(u64 x)
{
    u32 high = (u32)(x >> 32);
    return high ? leading_zeros_32(high) : 32 + leading_zeros_32((u32)x);
}

/* A nonzero m shifted up until its leading 1 is at bit 63, and the power of two
   of that 1 in m, in *power. */
static inline u64 normalized_64(u64 m, int *power)
{
    int zeros = leading_zeros_64(m);
    *power = 63 - zeros;
    return m << zeros;
}

/* The 128-bit product a * b. */
static inline void multiply_64(u64 a, u64 b, u64 *high, u64 *low)
{
    u32 a1 = (u32)(a >> 32), a0 = (u32)a, b1 = (u32)(b >> 32), b0 = (u32)b;
    u64 p00 = (u64)a0 * b0, p01 = (u64)a0 * b1, p10 = (u64)a1 * b0, p11 = (u64)a1 * b1;
    u64 middle = (p00 >> 32) + (u32)p01 + (u32)p10;
    *low = middle << 32 | (u32)p00;
    *high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

/* (n * 2^16 + next) / d, of which n < d, next < 2^16 and d >= 2^31: one 16-bit
   digit of a long division, and the remainder in *rest. The estimate from d's
   top half is at most 2 too large, which its bottom half then corrects. */
static inline u32 divide_digit_16(u32 n, u32 next, u32 d, u32 *rest)
{
    u32 top = d >> 16, bottom = d & 0xFFFF, q = n / top, r = n % top;
    if (q > 0xFFFF) {
        q = 0xFFFF;
        r = n - q * top;
    }
    while (r <= 0xFFFF && q * bottom > (r << 16 | next)) {
        q--;
        r += top;
    }
    *rest = (n << 16 | next) - q * d;
    return q;
}

/* (n * 2^32 + next) / d, of which n < d, next < 2^32 and d >= 2^63: one 32-bit
   digit, as divide_digit_16 finds one, its estimate by a 64-bit dividend over
   d's top half made of two digits of that. */
static inline u32 divide_digit_32(u64 n, u32 next, u64 d, u64 *rest)
{
    u32 top = (u32)(d >> 32), bottom = (u32)d, high = (u32)(n >> 32), q, r;
    u64 wide_r;
    if (high >= top) { /* high == top: the estimate 2^32 - 1 */
        q = 0xFFFFFFFFU;
        wide_r = n - (u64)q * top;
    } else {
        q = divide_digit_16(high, (u32)n >> 16, top, &r) << 16;
        q |= divide_digit_16(r, (u32)n & 0xFFFF, top, &r);
        wide_r = r;
    }
    while (wide_r <= 0xFFFFFFFFU && (u64)q * bottom > (wide_r << 32 | next)) {
        q--;
        wide_r += top;
    }
    *rest = (n << 32 | next) - (u64)q * bottom - ((u64)(q * top) << 32);
    return q;
}

/* n * 2^64 / d, of which n < d and d >= 2^63: the 64 bits of a quotient of
   two significands with their leading 1s at bit 63, as two 32-bit digits, and
   the remainder in *rest. */
static inline u64 long_quotient(u64 n, u64 d, u64 *rest)
{
    u64 q = (u64)divide_digit_32(n, 0, d, rest) << 32;
    return q | divide_digit_32(*rest, 0, d, rest);
}

/* A long double as gcc lays it out for the m68k: the sign and 15-bit exponent,
   a pad word, and the 64-bit mantissa with its integer bit (extended.c). */
union extended {
    long double x;
    struct {
        unsigned short sign_exponent, pad;
        u32 high, low;
    } w;
};

#define EXTENDED_BIAS 16383
#define INTEGER_BIT (1ULL << 63)

static inline long double pack_extended(int negative, int exponent, u64 mantissa)
{
    union extended e;
    e.w.sign_exponent = (unsigned short)(negative << 15 | exponent);
    e.w.pad = 0;
    e.w.high = (u32)(mantissa >> 32);
    e.w.low = (u32)mantissa;
    return e.x;
}

/* A magnitude, already truncated, with its sign as an integer of bits bits,
   signed or not: one too large for 64 bits comes with too_large set. A negative
   one is 0 unsigned, and a signed one's most negative value is the only
   magnitude of 2^(bits-1) that fits; else what does not fit saturates. */
static inline u64 integer_of(int negative, u64 m, int too_large, int bits, int is_signed)
{
    u64 top = 1ULL << (bits - 1), all = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
    if (!is_signed)
        return negative ? 0 : too_large ? all : m;
    if (negative)
        return too_large || m > top ? 0 - top : 0 - m;
    return too_large || m >= top ? top - 1 : m;
}

/* The magnitude of a signed integer, the most negative included. */
static inline u64 magnitude_of(s64 i)
{
    return i < 0 ? 0 - (u64)i : (u64)i;
}

/* gcc's __builtin_powi of a type: x to the power n, by repeated squaring in
   the type itself. */
#define INTEGER_POWER(type, name)                       \
    type name(type x, s32 n)                            \
    {                                                   \
        u32 left = n < 0 ? 0 - (u32)n : (u32)n;         \
        type result = left & 1 ? x : (type)1;           \
        while (left >>= 1) {                            \
            x = x * x;                                  \
            if (left & 1)                               \
                result = result * x;                    \
        }                                               \
        return n < 0 ? (type)1 / result : result;       \
    }

#endif
