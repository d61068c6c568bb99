/* The board's float and double arithmetic. The 68332 has no floating-point
   unit: gcc calls helpers for every float and double operation, which take
   their arguments on the stack and return a float in d0 and a double in d0 and
   d1. Debian's m68k libgcc is built for a 68881: its conversions, written in C,
   compute in the 68881's registers and return there, and its arithmetic,
   written in assembler, rounds otherwise than IEEE does (ties away from even,
   quotients truncated) and mistakes infinities, NaNs and signed zeros. The
   board's libgcc (make-libgcc) leaves those members out and takes these
   instead: sums, differences, products, quotients and negation, the
   comparisons, the conversions between float and double and to and from int,
   unsigned and 64-bit integers, and integer powers. They work on the bits
   alone, so that nothing here calls itself.

   Every result is IEEE's binary32 or binary64, rounded to the nearest (ties to
   even): an overflow gives infinity and an underflow the subnormals or zero, an
   exact 0 of a sum or difference is +0 (-0 only for -0 + -0), and a subnormal
   operand is read by its value. An invalid operation (infinity minus infinity,
   0 times infinity, 0/0, infinity/infinity) gives the default NaN that gcc
   writes for __builtin_nan, all the fraction's bits set; a NaN operand comes
   out quieted with its sign and payload, the left one first. A NaN, whatever
   its payload, is unordered with every value, so that every comparison with
   one but != is false, and -0 equals +0.

   Integers become floating-point values rounded to the nearest (ties to even);
   floating-point values become integers truncated towards zero, and one out of
   the integer's range (NaN by its sign) saturates to the range's nearer end. A
   double becomes a float rounded to the nearest, an overflow giving infinity and
   an underflow the float's subnormals or zero, and a float becomes a double
   exactly; a NaN stays one either way, quieted, with its sign and the top of its
   payload. */

#include "softfloat_parts.h"

#define DOUBLE_FRACTION ((1ULL << 52) - 1)
#define FLOAT_FRACTION ((1U << 23) - 1)
#define FLOAT_SIGN 0x80000000U
#define FLOAT_INFINITY 0x7F800000U
#define FLOAT_QUIET 0x00400000U
#define FLOAT_DEFAULT_NAN 0x7FFFFFFFU
#define FLOAT_FRACTION_BITS 23
#define FLOAT_ALL_ONES 0xFF /* the exponent of infinities and NaNs */
#define FLOAT_GUARD_BITS 7
#define DOUBLE_SIGN (1ULL << 63)
#define DOUBLE_INFINITY (0x7FFULL << 52)
#define DOUBLE_QUIET (1ULL << 51)
#define DOUBLE_DEFAULT_NAN (~0ULL >> 1)
#define DOUBLE_FRACTION_BITS 52
#define DOUBLE_ALL_ONES 0x7FF
#define DOUBLE_GUARD_BITS 10

/* The arithmetic below carries a float's significand in a u32 with its leading
   1 at bit 30, and a double's in a u64 with it at bit 62: 7 and 10 guard bits
   below the last one kept, the lowest of them set when any 1 further down was
   lost, which is all that rounding to the nearest needs. With that significand
   m, a value is m * 2^(e - 127 - 30) or m * 2^(e - 1023 - 62): e is the
   exponent as the format writes it, and may lie outside the format's range
   until the value is rounded.

   What floats and doubles do alike, but for their widths, is written once, for
   the format named by format (float or double), whose constants begin with
   FORMAT, of unsigned type bits and signed type signed_bits, width bits wide:

   format_is_nan      whether the bits are a NaN's.
   format_nan_of      the result of an operation with a NaN operand: the left
                      one if it is one, quieted.
   format_shift_sticky m >> count, a 1 that falls out kept in the lowest bit.
   format_rounded     the value nearest to m * 2^(e - bias - leading), m's
                      leading 1 at the leading bit, or below it only where e is
                      1: a subnormal. Below e = 1 the significand is shifted down
                      to the subnormals' exponent first, so that it rounds once.
                      Adding the exponent to the rounded significand, its
                      leading 1 at the fraction's top, lets a carry out of the
                      significand raise the exponent and a subnormal reach the
                      least normal.
   format_sum         a + b, or a - b with flip the sign bit: the larger
                      magnitude's sign and exponent, the smaller's significand
                      shifted to it and added or subtracted. A subnormal has
                      exponent 1 without the leading 1.
   format_order       -1, 0 or 1 as a is below, equal to or above b, and
                      unordered when either is a NaN. Zeros are equal whatever
                      their signs. Else the bits order two values of which one
                      is not negative as signed integers do, and two negative
                      ones the other way round. */
#define IEEE_ROUTINES(format, FORMAT, bits, signed_bits, width)                                  \
    static int format##_is_nan(bits x)                                                          \
    {                                                                                           \
        return (x & ~FORMAT##_SIGN) > FORMAT##_INFINITY;                                        \
    }                                                                                           \
                                                                                                \
    static bits format##_nan_of(bits a, bits b)                                                 \
    {                                                                                           \
        return (format##_is_nan(a) ? a : b) | FORMAT##_QUIET;                                   \
    }                                                                                           \
                                                                                                \
    static inline bits format##_shift_sticky(bits m, int count)                                 \
    {                                                                                           \
        if (count >= width - 1)                                                                 \
            return m != 0;                                                                      \
        return m >> count | (m << (width - count) != 0);                                        \
    }                                                                                           \
                                                                                                \
    static inline bits format##_rounded(bits sign, int e, bits m)                               \
    {                                                                                           \
        const bits half = (bits)1 << (FORMAT##_GUARD_BITS - 1);                                 \
        u32 rest;                                                                               \
        if (e >= FORMAT##_ALL_ONES)                                                             \
            return sign | FORMAT##_INFINITY;                                                    \
        if (e < 1) {                                                                            \
            m = format##_shift_sticky(m, 1 - e);                                                \
            e = 1;                                                                              \
        }                                                                                       \
        rest = (u32)m & ((1U << FORMAT##_GUARD_BITS) - 1);                                      \
        m >>= FORMAT##_GUARD_BITS;                                                              \
        if (rest > half || (rest == half && (m & 1)))                                           \
            m++;                                                                                \
        m += (bits)(e - 1) << FORMAT##_FRACTION_BITS;                                           \
        return sign | (m >= FORMAT##_INFINITY ? FORMAT##_INFINITY : m);                         \
    }                                                                                           \
                                                                                                \
    static bits format##_sum(bits a, bits b, bits flip)                                         \
    {                                                                                           \
        const bits leading = (bits)1 << (FORMAT##_FRACTION_BITS + FORMAT##_GUARD_BITS);         \
        bits ma, mb, swapped;                                                                   \
        int ea, eb;                                                                             \
        if (format##_is_nan(a) || format##_is_nan(b))                                           \
            return format##_nan_of(a, b);                                                       \
        b ^= flip;                                                                              \
        if ((a & ~FORMAT##_SIGN) < (b & ~FORMAT##_SIGN)) {                                      \
            swapped = a;                                                                        \
            a = b;                                                                              \
            b = swapped;                                                                        \
        }                                                                                       \
        if ((a & ~FORMAT##_SIGN) == FORMAT##_INFINITY)                                          \
            return b == (a ^ FORMAT##_SIGN) ? FORMAT##_DEFAULT_NAN : a;                         \
        if ((b & ~FORMAT##_SIGN) == 0)                                                          \
            return (a & ~FORMAT##_SIGN) == 0 ? a & b : a;                                       \
        ea = (int)(a >> FORMAT##_FRACTION_BITS & FORMAT##_ALL_ONES);                            \
        eb = (int)(b >> FORMAT##_FRACTION_BITS & FORMAT##_ALL_ONES);                            \
        ma = (a & FORMAT##_FRACTION) << FORMAT##_GUARD_BITS;                                    \
        mb = (b & FORMAT##_FRACTION) << FORMAT##_GUARD_BITS;                                    \
        if (ea)                                                                                 \
            ma |= leading;                                                                      \
        else                                                                                    \
            ea = 1;                                                                             \
        if (eb)                                                                                 \
            mb |= leading;                                                                      \
        else                                                                                    \
            eb = 1;                                                                             \
        if (ea > eb)                                                                            \
            mb = format##_shift_sticky(mb, ea - eb);                                            \
        if (!((a ^ b) & FORMAT##_SIGN)) {                                                       \
            ma += mb;                                                                           \
            if (ma & FORMAT##_SIGN) {                                                           \
                ma = ma >> 1 | (ma & 1);                                                        \
                ea++;                                                                           \
            }                                                                                   \
        } else {                                                                                \
            ma -= mb;                                                                           \
            if (ma == 0)                                                                        \
                return 0;                                                                       \
            while (!(ma & leading) && ea > 1) {                                                 \
                ma <<= 1;                                                                       \
                ea--;                                                                           \
            }                                                                                   \
        }                                                                                       \
        return format##_rounded(a & FORMAT##_SIGN, ea, ma);                                     \
    }                                                                                           \
                                                                                                \
    static int format##_order(bits a, bits b, int unordered)                                    \
    {                                                                                           \
        if (format##_is_nan(a) || format##_is_nan(b))                                           \
            return unordered;                                                                   \
        if (((a | b) & ~FORMAT##_SIGN) == 0)                                                    \
            return 0;                                                                           \
        if (a & b & FORMAT##_SIGN)                                                              \
            return a > b ? -1 : a < b;                                                          \
        return (signed_bits)a < (signed_bits)b ? -1 : (signed_bits)a > (signed_bits)b;          \
    }

IEEE_ROUTINES(float, FLOAT, u32, s32, 32)
IEEE_ROUTINES(double, DOUBLE, u64, s64, 64)

/* A finite nonzero operand's significand, its leading 1 at bit 23 or 52 (a
   subnormal's shifted up to there), and its exponent to go with it. */
static u32 float_significand(u32 bits, int *e)
{
    u32 m = bits & FLOAT_FRACTION;
    int shift;
    *e = (int)(bits >> 23 & 0xFF);
    if (*e)
        return m | 1U << 23;
    shift = leading_zeros_32(m) - 8;
    *e = 1 - shift;
    return m << shift;
}

static u64 double_significand(u64 bits, int *e)
{
    u64 m = bits & DOUBLE_FRACTION;
    int shift;
    *e = (int)(bits >> 52 & 0x7FF);
    if (*e)
        return m | 1ULL << 52;
    shift = leading_zeros_64(m) - 11;
    *e = 1 - shift;
    return m << shift;
}

static u32 float_product(u32 a, u32 b)
{
    u32 sign = (a ^ b) & FLOAT_SIGN, ma, mb, m;
    u64 p;
    int ea, eb, e;
    if (float_is_nan(a) || float_is_nan(b))
        return float_nan_of(a, b);
    if ((a & ~FLOAT_SIGN) == FLOAT_INFINITY || (b & ~FLOAT_SIGN) == FLOAT_INFINITY)
        return (a & ~FLOAT_SIGN) == 0 || (b & ~FLOAT_SIGN) == 0 ? FLOAT_DEFAULT_NAN
                                                                 : sign | FLOAT_INFINITY;
    if ((a & ~FLOAT_SIGN) == 0 || (b & ~FLOAT_SIGN) == 0)
        return sign;
    ma = float_significand(a, &ea);
    mb = float_significand(b, &eb);
    p = (u64)ma * mb; /* its leading 1 at bit 46 or 47 */
    m = (u32)(p >> 16) | ((u32)p & 0xFFFF ? 1 : 0);
    e = ea + eb - 127;
    if (m & 1U << 31) {
        m = m >> 1 | (m & 1);
        e++;
    }
    return float_rounded(sign, e, m);
}

static u64 double_product(u64 a, u64 b)
{
    u64 sign = (a ^ b) & DOUBLE_SIGN, high, low;
    int ea, eb, e;
    if (double_is_nan(a) || double_is_nan(b))
        return double_nan_of(a, b);
    if ((a & ~DOUBLE_SIGN) == DOUBLE_INFINITY || (b & ~DOUBLE_SIGN) == DOUBLE_INFINITY)
        return (a & ~DOUBLE_SIGN) == 0 || (b & ~DOUBLE_SIGN) == 0 ? DOUBLE_DEFAULT_NAN
                                                                   : sign | DOUBLE_INFINITY;
    if ((a & ~DOUBLE_SIGN) == 0 || (b & ~DOUBLE_SIGN) == 0)
        return sign;
    /* Both significands' leading 1s at bit 63: the product's at 127 or 126. */
    multiply_64(double_significand(a, &ea) << 11, double_significand(b, &eb) << 11, &high, &low);
    high |= low != 0;
    e = ea + eb - 1023;
    if (high & DOUBLE_SIGN) {
        high = high >> 1 | (high & 1);
        e++;
    }
    return double_rounded(sign, e, high);
}

static u32 float_quotient(u32 a, u32 b)
{
    u32 sign = (a ^ b) & FLOAT_SIGN, ma, mb, q, r;
    int ea, eb, e;
    if (float_is_nan(a) || float_is_nan(b))
        return float_nan_of(a, b);
    if ((a & ~FLOAT_SIGN) == FLOAT_INFINITY)
        return (b & ~FLOAT_SIGN) == FLOAT_INFINITY ? FLOAT_DEFAULT_NAN : sign | FLOAT_INFINITY;
    if ((b & ~FLOAT_SIGN) == FLOAT_INFINITY)
        return sign;
    if ((b & ~FLOAT_SIGN) == 0)
        return (a & ~FLOAT_SIGN) == 0 ? FLOAT_DEFAULT_NAN : sign | FLOAT_INFINITY;
    if ((a & ~FLOAT_SIGN) == 0)
        return sign;
    ma = float_significand(a, &ea);
    mb = float_significand(b, &eb);
    e = ea - eb + 127;
    if (ma < mb) {
        ma <<= 1;
        e--;
    }
    /* ma * 2^30 / mb, of 31 bits, by four divisions of 7, 8, 8 and 7 bits:
       each remainder, below mb's 2^24, leaves room for 8 bits. */
    r = ma << 7;
    q = r / mb;
    r = (r % mb) << 8;
    q = q << 8 | r / mb;
    r = (r % mb) << 8;
    q = q << 8 | r / mb;
    r = (r % mb) << 7;
    q = q << 7 | r / mb;
    return float_rounded(sign, e, q | (r % mb != 0));
}

static u64 double_quotient(u64 a, u64 b)
{
    u64 sign = (a ^ b) & DOUBLE_SIGN, ma, mb, r, q;
    int ea, eb, e;
    if (double_is_nan(a) || double_is_nan(b))
        return double_nan_of(a, b);
    if ((a & ~DOUBLE_SIGN) == DOUBLE_INFINITY)
        return (b & ~DOUBLE_SIGN) == DOUBLE_INFINITY ? DOUBLE_DEFAULT_NAN : sign | DOUBLE_INFINITY;
    if ((b & ~DOUBLE_SIGN) == DOUBLE_INFINITY)
        return sign;
    if ((b & ~DOUBLE_SIGN) == 0)
        return (a & ~DOUBLE_SIGN) == 0 ? DOUBLE_DEFAULT_NAN : sign | DOUBLE_INFINITY;
    if ((a & ~DOUBLE_SIGN) == 0)
        return sign;
    /* Both significands' leading 1s at bit 63, and then a's at 62 unless it is
       the smaller, so that the quotient's 64 bits, two digits, have theirs at
       63. */
    ma = double_significand(a, &ea) << 11;
    mb = double_significand(b, &eb) << 11;
    e = ea - eb + 1022;
    if (ma >= mb) {
        ma >>= 1;
        e++;
    }
    q = long_quotient(ma, mb, &r);
    return double_rounded(sign, e, q >> 1 | ((q & 1) | (r != 0)));
}

float __addsf3(float x, float y)
{
    return float_of_bits(float_sum(bits_of_float(x), bits_of_float(y), 0));
}

/* x + -y, but for a NaN y, which keeps its sign. */
float __subsf3(float x, float y)
{
    return float_of_bits(float_sum(bits_of_float(x), bits_of_float(y), FLOAT_SIGN));
}

float __mulsf3(float x, float y)
{
    return float_of_bits(float_product(bits_of_float(x), bits_of_float(y)));
}

float __divsf3(float x, float y)
{
    return float_of_bits(float_quotient(bits_of_float(x), bits_of_float(y)));
}

float __negsf2(float x)
{
    return float_of_bits(bits_of_float(x) ^ FLOAT_SIGN);
}

double __adddf3(double x, double y)
{
    return double_of_bits(double_sum(bits_of_double(x), bits_of_double(y), 0));
}

double __subdf3(double x, double y)
{
    return double_of_bits(double_sum(bits_of_double(x), bits_of_double(y), DOUBLE_SIGN));
}

double __muldf3(double x, double y)
{
    return double_of_bits(double_product(bits_of_double(x), bits_of_double(y)));
}

double __divdf3(double x, double y)
{
    return double_of_bits(double_quotient(bits_of_double(x), bits_of_double(y)));
}

double __negdf2(double x)
{
    return double_of_bits(bits_of_double(x) ^ DOUBLE_SIGN);
}

/* gcc tests each of these against 0 with the operator's own relation, so an
   unordered pair gives the value that makes that test false. */
#define COMPARISONS(type, suffix, order, bits_of)                                             \
    int __eq##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), 1) != 0; }    \
    int __ne##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), 1) != 0; }    \
    int __lt##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), 1); }         \
    int __le##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), 1); }         \
    int __gt##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), -1); }        \
    int __ge##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), -1); }        \
    int __cmp##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), 1); }        \
    int __unord##suffix##2(type x, type y) { return order(bits_of(x), bits_of(y), 2) == 2; }

COMPARISONS(float, sf, float_order, bits_of_float)
COMPARISONS(double, df, double_order, bits_of_double)

/* Rounds m >> shift (0 < shift < 64) to the nearest, ties to even. */
static u64 round_shift(u64 m, int shift)
{
    u64 kept = m >> shift, rest = m & ((1ULL << shift) - 1), half = 1ULL << (shift - 1);
    if (rest > half || (rest == half && (kept & 1)))
        kept++;
    return kept;
}

/* An integer's magnitude m with its sign bit, as a float or double: m shifted
   up to its leading 1 at bit 63, the bits below the significand rounded off
   (ties to even), and the significand added to the exponent less 1, so that a
   carry out of the rounding raises the exponent. A float rounds its top word,
   with a 1 lost below it kept in its lowest bit. No integer is too large for
   either. */
static float float_of_magnitude(u32 sign, u64 m)
{
    int power;
    u32 top, rest, kept;
    if (m == 0)
        return float_of_bits(0);
    m = normalized_64(m, &power);
    top = (u32)(m >> 32) | ((u32)m != 0);
    rest = top & 0xFF;
    kept = top >> 8;
    if (rest > 0x80 || (rest == 0x80 && (kept & 1)))
        kept++;
    return float_of_bits(sign | ((u32)(power + 127 - 1) << 23) + kept);
}

static double double_of_magnitude(u64 sign, u64 m)
{
    int power;
    u32 rest;
    u64 kept;
    if (m == 0)
        return double_of_bits(0);
    m = normalized_64(m, &power);
    rest = (u32)m & 0x7FF;
    kept = m >> 11;
    if (rest > 0x400 || (rest == 0x400 && (kept & 1)))
        kept++;
    return double_of_bits(sign | ((u64)(power + 1023 - 1) << 52) + kept);
}

/* A double's magnitude truncated to an integer: 0 below 1, and *too_large set
   (nothing computed) from 2 to the power limit on. */
static u64 double_magnitude(u64 bits, int limit, int *too_large)
{
    int e = (int)(bits >> 52 & 0x7FF) - 1023;
    u64 m = (bits & DOUBLE_FRACTION) | 1ULL << 52;
    *too_large = e >= limit;
    if (e < 0 || *too_large)
        return 0;
    return e >= 52 ? m << (e - 52) : m >> (52 - e);
}

static u64 float_magnitude(u32 bits, int limit, int *too_large)
{
    int e = (int)(bits >> 23 & 0xFF) - 127;
    u64 m = (bits & FLOAT_FRACTION) | 1U << 23;
    *too_large = e >= limit;
    if (e < 0 || *too_large)
        return 0;
    return e >= 23 ? m << (e - 23) : m >> (23 - e);
}

static u64 fix_double(double d, int bits, int is_signed)
{
    u64 b = bits_of_double(d);
    int too_large;
    u64 m = double_magnitude(b, bits, &too_large);
    return integer_of((int)(b >> 63), m, too_large, bits, is_signed);
}

static u64 fix_float(float f, int bits, int is_signed)
{
    u32 b = bits_of_float(f);
    int too_large;
    u64 m = float_magnitude(b, bits, &too_large);
    return integer_of((int)(b >> 31), m, too_large, bits, is_signed);
}

double __floatsidf(s32 i)
{
    return double_of_magnitude(i < 0 ? DOUBLE_SIGN : 0, magnitude_of(i));
}

double __floatunsidf(u32 u)
{
    return double_of_magnitude(0, u);
}

double __floatdidf(s64 i)
{
    return double_of_magnitude(i < 0 ? DOUBLE_SIGN : 0, magnitude_of(i));
}

double __floatundidf(u64 u)
{
    return double_of_magnitude(0, u);
}

float __floatsisf(s32 i)
{
    return float_of_magnitude(i < 0 ? FLOAT_SIGN : 0, magnitude_of(i));
}

float __floatunsisf(u32 u)
{
    return float_of_magnitude(0, u);
}

float __floatdisf(s64 i)
{
    return float_of_magnitude(i < 0 ? FLOAT_SIGN : 0, magnitude_of(i));
}

float __floatundisf(u64 u)
{
    return float_of_magnitude(0, u);
}

s32 __fixdfsi(double d)
{
    return (s32)fix_double(d, 32, 1);
}

s64 __fixdfdi(double d)
{
    return (s64)fix_double(d, 64, 1);
}

u32 __fixunsdfsi(double d)
{
    return (u32)fix_double(d, 32, 0);
}

u64 __fixunsdfdi(double d)
{
    return fix_double(d, 64, 0);
}

s32 __fixsfsi(float f)
{
    return (s32)fix_float(f, 32, 1);
}

s64 __fixsfdi(float f)
{
    return (s64)fix_float(f, 64, 1);
}

u32 __fixunssfsi(float f)
{
    return (u32)fix_float(f, 32, 0);
}

u64 __fixunssfdi(float f)
{
    return fix_float(f, 64, 0);
}

double __extendsfdf2(float f)
{
    u32 bits = bits_of_float(f);
    u64 sign = (u64)(bits >> 31) << 63, fraction = bits & FLOAT_FRACTION;
    int e = (int)(bits >> 23 & 0xFF), shift;
    if (e == 0xFF) /* a NaN comes out quiet, with its payload */
        return double_of_bits(sign | DOUBLE_INFINITY | (fraction ? DOUBLE_QUIET : 0) | fraction << 29);
    if (e == 0) {
        if (fraction == 0)
            return double_of_bits(sign);
        /* A subnormal float is a normal double. */
        shift = leading_zeros_32((u32)fraction) - 8;
        e = 1 - shift;
        fraction = fraction << shift & FLOAT_FRACTION;
    }
    return double_of_bits(sign | (u64)(e - 127 + 1023) << 52 | fraction << 29);
}

float __truncdfsf2(double d)
{
    u64 bits = bits_of_double(d), m = (bits & DOUBLE_FRACTION) | 1ULL << 52;
    u32 sign = (u32)(bits >> 63) << 31, fraction;
    int exponent = (int)(bits >> 52 & 0x7FF), e = exponent - 1023 + 127, shift = 29;
    if (exponent == 0x7FF) /* a NaN stays one, keeping the top of its payload */
        return float_of_bits(sign | 0x7F800000U |
                             ((bits & DOUBLE_FRACTION) ? 0x400000U | (u32)(m >> 29 & FLOAT_FRACTION) : 0));
    if (exponent == 0 || e >= 0xFF)
        return float_of_bits(exponent == 0 ? sign : sign | 0x7F800000U);
    if (e <= 0) {
        shift += 1 - e;
        e = 0;
        if (shift > 54)
            return float_of_bits(sign);
    }
    fraction = (u32)round_shift(m, shift);
    if (e == 0) /* rounding up may reach the smallest normal, which the bits then say */
        return float_of_bits(sign | fraction);
    if (fraction >> 24) {
        fraction >>= 1;
        if (++e >= 0xFF)
            return float_of_bits(sign | 0x7F800000U);
    }
    return float_of_bits(sign | (u32)e << 23 | (fraction & FLOAT_FRACTION));
}

INTEGER_POWER(double, __powidf2)
INTEGER_POWER(float, __powisf2)
