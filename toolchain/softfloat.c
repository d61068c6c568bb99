/* The conversions of the board's floating-point arithmetic. The 68332 has no
   floating-point unit: gcc calls helpers for every float and double operation,
   which take their arguments on the stack and return a float in d0 and a double
   in d0 and d1. Debian's m68k libgcc is built for a 68881: its arithmetic
   (written in assembler) keeps to those registers, but its conversions, written
   in C, compute in the 68881's registers and return there. The board's libgcc
   (make-libgcc) leaves those members out and takes these instead: int, unsigned
   and 64-bit integers to and from float and double, float to double and back,
   the unordered tests and integer powers. They work on the bits alone, so that
   nothing here calls itself.

   Integers become floating-point values rounded to the nearest (ties to even);
   floating-point values become integers truncated towards zero, and one out of
   the integer's range (NaN by its sign) saturates to the range's nearer end. A
   double becomes a float rounded to the nearest, an overflow giving infinity and
   an underflow the float's subnormals or zero. */

#include "softfloat_parts.h"

#define DOUBLE_FRACTION ((1ULL << 52) - 1)
#define FLOAT_FRACTION ((1U << 23) - 1)

/* Rounds m >> shift (0 < shift < 64) to the nearest, ties to even. */
static u64 round_shift(u64 m, int shift)
{
    u64 kept = m >> shift, rest = m & ((1ULL << shift) - 1), half = 1ULL << (shift - 1);
    if (rest > half || (rest == half && (kept & 1)))
        kept++;
    return kept;
}

/* The magnitude m, not 0, shifted up until its top bit is set; *exponent is the
   power of two of that bit. */
static u64 normalized(u64 m, int *exponent)
{
    *exponent = 63;
    while (!(m >> 63)) {
        m <<= 1;
        --*exponent;
    }
    return m;
}

static double double_from(int negative, u64 m)
{
    int e;
    u64 sign = negative ? 1ULL << 63 : 0, fraction;
    if (m == 0)
        return double_of_bits(0);
    m = normalized(m, &e);
    fraction = round_shift(m, 11); /* the leading 1 at bit 52 */
    if (fraction >> 53) {
        fraction >>= 1;
        e++;
    }
    return double_of_bits(sign | (u64)(e + 1023) << 52 | (fraction & DOUBLE_FRACTION));
}

static float float_from(int negative, u64 m)
{
    int e;
    u32 sign = negative ? 1U << 31 : 0, fraction;
    if (m == 0)
        return float_of_bits(0);
    m = normalized(m, &e);
    fraction = (u32)round_shift(m, 40); /* the leading 1 at bit 23 */
    if (fraction >> 24) {
        fraction >>= 1;
        e++;
    }
    return float_of_bits(sign | (u32)(e + 127) << 23 | (fraction & FLOAT_FRACTION));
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
    return double_from(i < 0, magnitude_of(i));
}

double __floatunsidf(u32 u)
{
    return double_from(0, u);
}

double __floatdidf(s64 i)
{
    return double_from(i < 0, magnitude_of(i));
}

double __floatundidf(u64 u)
{
    return double_from(0, u);
}

float __floatsisf(s32 i)
{
    return float_from(i < 0, magnitude_of(i));
}

float __floatunsisf(u32 u)
{
    return float_from(0, u);
}

float __floatdisf(s64 i)
{
    return float_from(i < 0, magnitude_of(i));
}

float __floatundisf(u64 u)
{
    return float_from(0, u);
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
    int e = (int)(bits >> 23 & 0xFF);
    if (e == 0xFF)
        return double_of_bits(sign | 0x7FFULL << 52 | fraction << 29);
    if (e == 0) {
        if (fraction == 0)
            return double_of_bits(sign);
        /* A subnormal float is a normal double. */
        e = 1;
        while (!(fraction & 1U << 23)) {
            fraction <<= 1;
            e--;
        }
        fraction &= FLOAT_FRACTION;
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

static int double_is_nan(double d)
{
    u64 bits = bits_of_double(d);
    return (bits >> 52 & 0x7FF) == 0x7FF && (bits & DOUBLE_FRACTION) != 0;
}

static int float_is_nan(float f)
{
    u32 bits = bits_of_float(f);
    return (bits >> 23 & 0xFF) == 0xFF && (bits & FLOAT_FRACTION) != 0;
}

int __unorddf2(double a, double b)
{
    return double_is_nan(a) || double_is_nan(b);
}

int __unordsf2(float a, float b)
{
    return float_is_nan(a) || float_is_nan(b);
}

INTEGER_POWER(double, __powidf2)
INTEGER_POWER(float, __powisf2)
