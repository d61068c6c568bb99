/* The board's long double arithmetic. gcc keeps a long double in the m68k's
   96-bit extended format: a word of sign and 15-bit exponent (bias 16383), a pad
   word, and a 64-bit mantissa whose top bit is the integer bit, written out. Its
   value is the mantissa times 2^(exponent - 16446) for every exponent below
   0x7FFF, 0 included: so an exponent of 0 with the integer bit set is a normal
   number (LDBL_MIN, 2^-16383), and one with the bit clear is a denormal, down to
   2^-16446. Exponent 0x7FFF is an infinity when the 63 bits below the integer
   bit are 0, else a NaN, quiet when the top of them is set.

   Debian's libgcc has these routines for the 68881, and returns their results
   in its registers; the board has no 68881, so its libgcc (make-libgcc) takes
   these instead. gcc calls them for every operation and conversion of a long
   double, and passes and returns long doubles in memory; they work on the bits
   alone, so that nothing here calls itself.

   Every result is IEEE's, rounded to the nearest (ties to even) at the full 64
   bits of the mantissa: sums, differences, products and quotients, and
   conversions to float and double, an overflow giving infinity and an underflow
   the denormals or zero. Results are normalized; a mantissa with its integer
   bit clear but a nonzero exponent (an unnormal) is read by its value. An
   invalid operation (infinity minus infinity, 0 times infinity, 0/0,
   infinity/infinity) gives the default NaN that gcc writes for __builtin_nanl;
   a NaN operand comes out quieted with its sign, the left one first.
   Conversions to an integer truncate towards zero, and one out of the integer's
   range (a NaN by its sign) saturates to the range's nearer end, as the double
   ones do. */

#include "softfloat_parts.h"

/* A long double taken apart: value mantissa * 2^(exponent - 16446), the
   exponent as the format writes it, or below 0 once a denormal is normalized. */
struct unpacked {
    int negative;
    int exponent;
    u64 mantissa;
};

#define QUIET (1ULL << 62)
#define HALF (1ULL << 63)
#define MAX_EXPONENT 0x7FFF

static struct unpacked unpack(long double x)
{
    union extended e;
    struct unpacked u;
    e.x = x;
    u.negative = e.w.sign_exponent >> 15;
    u.exponent = e.w.sign_exponent & MAX_EXPONENT;
    u.mantissa = (u64)e.w.high << 32 | e.w.low;
    return u;
}

static int is_nan(struct unpacked u)
{
    return u.exponent == MAX_EXPONENT && (u.mantissa << 1) != 0;
}

static int is_infinite(struct unpacked u)
{
    return u.exponent == MAX_EXPONENT && (u.mantissa << 1) == 0;
}

static int is_zero(struct unpacked u)
{
    return u.exponent != MAX_EXPONENT && u.mantissa == 0;
}

static long double infinity(int negative)
{
    return pack_extended(negative, MAX_EXPONENT, 0);
}

static long double default_nan(void)
{
    return pack_extended(0, MAX_EXPONENT, ~0ULL);
}

static long double quieted(struct unpacked nan)
{
    return pack_extended(nan.negative, MAX_EXPONENT, nan.mantissa | QUIET);
}

/* The result of an operation with a NaN operand: the left one if it is one. */
static long double nan_of(struct unpacked a, struct unpacked b)
{
    return quieted(is_nan(a) ? a : b);
}

/* A finite nonzero value with its mantissa shifted up to the integer bit. */
static struct unpacked normalized(struct unpacked u)
{
    int shift = leading_zeros_64(u.mantissa);
    u.mantissa <<= shift;
    u.exponent -= shift;
    return u;
}

/* The pair (*high, *low) shifted right by count bits, any 1 that falls out
   kept in the low word's bottom bit, as rounding needs. */
static void shift_right_sticky(u64 *high, u64 *low, int count)
{
    u64 h = *high, l = *low, lost;
    if (count == 0)
        return;
    if (count >= 128) {
        l = (h | l) != 0;
        h = 0;
    } else if (count >= 64) {
        lost = l | (count > 64 ? h << (128 - count) : 0);
        l = h >> (count - 64) | (lost != 0);
        h = 0;
    } else {
        lost = l << (64 - count);
        l = h << (64 - count) | l >> count | (lost != 0);
        h >>= count;
    }
    *high = h;
    *low = l;
}

/* 1 when kept, followed by the bits of rest below it, rounds up to the nearest
   (ties to even). */
static int rounds_up(u64 kept, u64 rest)
{
    return rest > HALF || (rest == HALF && (kept & 1));
}

/* The long double nearest to (mantissa + rest / 2^64) * 2^(exponent - 16446),
   the mantissa's integer bit set: a denormal below exponent 0, infinity from
   0x7FFF on. */
static long double rounded(int negative, int exponent, u64 mantissa, u64 rest)
{
    if (exponent < 0) {
        shift_right_sticky(&mantissa, &rest, -exponent);
        exponent = 0;
    }
    if (rounds_up(mantissa, rest) && ++mantissa == 0) {
        mantissa = INTEGER_BIT;
        exponent++;
    }
    if (exponent >= MAX_EXPONENT)
        return infinity(negative);
    return pack_extended(negative, exponent, mantissa);
}

/* A finite value, written normalized. */
static long double canonical(struct unpacked u)
{
    if (u.mantissa == 0)
        return pack_extended(u.negative, 0, 0);
    u = normalized(u);
    return rounded(u.negative, u.exponent, u.mantissa, 0);
}

/* a + b of finite nonzero values, a's exponent not below b's. */
static long double add_finite(struct unpacked a, struct unpacked b)
{
    u64 high = b.mantissa, low = 0;
    int exponent = a.exponent, shift;
    shift_right_sticky(&high, &low, a.exponent - b.exponent);
    if (a.negative == b.negative) {
        u64 sum = a.mantissa + high;
        if (sum < high) { /* the carry becomes the new integer bit */
            shift_right_sticky(&sum, &low, 1);
            sum |= INTEGER_BIT;
            exponent++;
        }
        return rounded(a.negative, exponent, sum, low);
    }
    /* The magnitudes subtract; with equal exponents b's may be the larger. */
    if (high > a.mantissa) {
        u64 swapped = a.mantissa;
        a.mantissa = high;
        high = swapped;
        a.negative = b.negative;
    }
    high = a.mantissa - high - (low != 0);
    low = 0 - low;
    if (high == 0 && low == 0)
        return pack_extended(0, 0, 0); /* an exact 0 is +0 when rounding to the nearest */
    if (high == 0) {
        high = low;
        low = 0;
        exponent -= 64;
    }
    shift = leading_zeros_64(high);
    if (shift) {
        high = high << shift | low >> (64 - shift);
        low <<= shift;
        exponent -= shift;
    }
    return rounded(a.negative, exponent, high, low);
}

static long double add(struct unpacked a, struct unpacked b)
{
    if (is_nan(a) || is_nan(b))
        return nan_of(a, b);
    if (is_infinite(a))
        return is_infinite(b) && a.negative != b.negative ? default_nan() : infinity(a.negative);
    if (is_infinite(b))
        return infinity(b.negative);
    if (is_zero(a) && is_zero(b))
        return pack_extended(a.negative && b.negative, 0, 0);
    if (is_zero(a) || is_zero(b))
        return canonical(is_zero(a) ? b : a);
    a = normalized(a);
    b = normalized(b);
    return a.exponent >= b.exponent ? add_finite(a, b) : add_finite(b, a);
}

long double __addxf3(long double x, long double y)
{
    return add(unpack(x), unpack(y));
}

/* x + -y, but for a NaN y, which keeps its sign. */
long double __subxf3(long double x, long double y)
{
    struct unpacked b = unpack(y);
    b.negative ^= !is_nan(b);
    return add(unpack(x), b);
}

long double __mulxf3(long double x, long double y)
{
    struct unpacked a = unpack(x), b = unpack(y);
    int negative = a.negative != b.negative, exponent;
    u64 high, low;
    if (is_nan(a) || is_nan(b))
        return nan_of(a, b);
    if (is_infinite(a) || is_infinite(b))
        return is_zero(a) || is_zero(b) ? default_nan() : infinity(negative);
    if (is_zero(a) || is_zero(b))
        return pack_extended(negative, 0, 0);
    a = normalized(a);
    b = normalized(b);
    multiply_64(a.mantissa, b.mantissa, &high, &low);
    exponent = a.exponent + b.exponent - EXTENDED_BIAS + 1;
    if (!(high & INTEGER_BIT)) { /* both mantissas below 2^63.5: one bit less */
        high = high << 1 | low >> 63;
        low <<= 1;
        exponent--;
    }
    return rounded(negative, exponent, high, low);
}

/* n / d of mantissas with their integer bits set: the 64 bits of the quotient
   from its leading 1 on, in *quotient, and what is left folded into a rest word
   for rounding. 1 when n < d, the quotient then taking one bit more. */
static int divide_mantissas(u64 n, u64 d, u64 *quotient, u64 *rest)
{
    int below = n < d;
    u64 r, q = long_quotient(below ? n : n - d, d, &r);
    if (below) {
        /* r / d against a half: past, at or short of it */
        *quotient = q;
        *rest = r > d - r ? HALF | 1 : r == d - r ? HALF : r != 0;
    } else {
        /* The quotient is (2^64 + q + r / d) / 2: q's last bit goes to the rest. */
        *quotient = INTEGER_BIT | q >> 1;
        *rest = q & 1 ? (r ? HALF | 1 : HALF) : r != 0;
    }
    return below;
}

long double __divxf3(long double x, long double y)
{
    struct unpacked a = unpack(x), b = unpack(y);
    int negative = a.negative != b.negative, exponent;
    u64 quotient, rest;
    if (is_nan(a) || is_nan(b))
        return nan_of(a, b);
    if (is_infinite(a))
        return is_infinite(b) ? default_nan() : infinity(negative);
    if (is_infinite(b))
        return pack_extended(negative, 0, 0);
    if (is_zero(b))
        return is_zero(a) ? default_nan() : infinity(negative);
    if (is_zero(a))
        return pack_extended(negative, 0, 0);
    a = normalized(a);
    b = normalized(b);
    exponent = a.exponent - b.exponent + EXTENDED_BIAS;
    exponent -= divide_mantissas(a.mantissa, b.mantissa, &quotient, &rest);
    return rounded(negative, exponent, quotient, rest);
}

long double __negxf2(long double x)
{
    union extended e;
    e.x = x;
    e.w.sign_exponent ^= 0x8000;
    return e.x;
}

/* The order of two long doubles: -1, 0 or 1 as x is below, equal to or above
   y, and unordered when either is a NaN. Zeros are equal whatever their
   signs. */
static int compare(long double x, long double y, int unordered)
{
    struct unpacked a = unpack(x), b = unpack(y);
    int order;
    if (is_nan(a) || is_nan(b))
        return unordered;
    if (is_zero(a) && is_zero(b))
        return 0;
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    /* Same signs: order the magnitudes, infinity above all, 0 below all. */
    if (is_zero(a) || is_zero(b))
        order = is_zero(a) ? -1 : 1;
    else if (is_infinite(a) || is_infinite(b))
        order = is_infinite(a) - is_infinite(b);
    else {
        a = normalized(a);
        b = normalized(b);
        order = a.exponent != b.exponent ? (a.exponent < b.exponent ? -1 : 1)
                : a.mantissa != b.mantissa ? (a.mantissa < b.mantissa ? -1 : 1)
                                           : 0;
    }
    return a.negative ? -order : order;
}

int __unordxf2(long double x, long double y)
{
    return compare(x, y, 2) == 2;
}

/* gcc tests each of these against 0 with the operator's own relation, so an
   unordered pair gives the value that makes that test false. */
int __eqxf2(long double x, long double y)
{
    return compare(x, y, 1) != 0;
}

int __nexf2(long double x, long double y)
{
    return compare(x, y, 1) != 0;
}

int __ltxf2(long double x, long double y)
{
    return compare(x, y, 1);
}

int __lexf2(long double x, long double y)
{
    return compare(x, y, 1);
}

int __gtxf2(long double x, long double y)
{
    return compare(x, y, -1);
}

int __gexf2(long double x, long double y)
{
    return compare(x, y, -1);
}

int __cmpxf2(long double x, long double y)
{
    return compare(x, y, 1);
}

/* An IEEE float or double of fraction_bits and exponent_bits in the low bits
   of bits, as a long double: always exact. */
static long double from_ieee(u64 bits, int fraction_bits, int exponent_bits)
{
    int negative = (int)(bits >> (fraction_bits + exponent_bits) & 1);
    int all_ones = (1 << exponent_bits) - 1, bias = all_ones >> 1;
    int exponent = (int)(bits >> fraction_bits) & all_ones;
    u64 fraction = bits & ((1ULL << fraction_bits) - 1);
    struct unpacked u;
    if (exponent == all_ones)
        return fraction == 0 ? infinity(negative)
                             : pack_extended(negative, MAX_EXPONENT, INTEGER_BIT | QUIET | fraction << (63 - fraction_bits));
    u.negative = negative;
    u.mantissa = fraction << (63 - fraction_bits);
    if (exponent == 0) { /* a subnormal, of exponent 1 without its leading 1, or 0 */
        if (fraction == 0)
            return pack_extended(negative, 0, 0);
        u.exponent = 1 - bias + EXTENDED_BIAS;
        u = normalized(u);
    } else {
        u.mantissa |= INTEGER_BIT;
        u.exponent = exponent - bias + EXTENDED_BIAS;
    }
    return pack_extended(u.negative, u.exponent, u.mantissa);
}

/* A long double as an IEEE float or double of fraction_bits and exponent_bits,
   rounded to the nearest: its bits, in the low bits of the result. */
static u64 to_ieee(long double x, int fraction_bits, int exponent_bits)
{
    struct unpacked u = unpack(x);
    int all_ones = (1 << exponent_bits) - 1, bias = all_ones >> 1, exponent, shift;
    u64 sign = (u64)u.negative << (fraction_bits + exponent_bits);
    u64 infinite = sign | (u64)all_ones << fraction_bits, fraction_mask = (1ULL << fraction_bits) - 1;
    u64 kept, rest;
    if (is_nan(u)) /* a NaN stays one, quiet, keeping the top of its payload */
        return infinite | 1ULL << (fraction_bits - 1) | (u.mantissa >> (63 - fraction_bits) & fraction_mask);
    if (is_infinite(u))
        return infinite;
    if (is_zero(u))
        return sign;
    u = normalized(u);
    exponent = u.exponent - EXTENDED_BIAS + bias;
    if (exponent >= all_ones)
        return infinite;
    shift = 63 - fraction_bits; /* the bits below the target's */
    if (exponent <= 0) {        /* a subnormal, or 0 */
        shift += 1 - exponent;
        exponent = 0;
    }
    if (shift > 64)
        return sign; /* below half the least subnormal */
    kept = shift == 64 ? 0 : u.mantissa >> shift;
    rest = u.mantissa << (64 - shift);
    kept += rounds_up(kept, rest);
    if (exponent == 0) /* a carry makes the least normal, as the bits then say */
        return sign | kept;
    if (kept >> (fraction_bits + 1)) {
        kept >>= 1;
        if (++exponent >= all_ones)
            return infinite;
    }
    return sign | (u64)exponent << fraction_bits | (kept & fraction_mask);
}

long double __extendsfxf2(float f)
{
    return from_ieee(bits_of_float(f), 23, 8);
}

long double __extenddfxf2(double d)
{
    return from_ieee(bits_of_double(d), 52, 11);
}

float __truncxfsf2(long double x)
{
    return float_of_bits((u32)to_ieee(x, 23, 8));
}

double __truncxfdf2(long double x)
{
    return double_of_bits(to_ieee(x, 52, 11));
}

/* An integer's sign and magnitude as a long double: always exact. */
static long double from_integer(int negative, u64 magnitude)
{
    int power;
    if (magnitude == 0)
        return pack_extended(0, 0, 0);
    magnitude = normalized_64(magnitude, &power);
    return pack_extended(negative, EXTENDED_BIAS + power, magnitude);
}

long double __floatsixf(s32 i)
{
    return from_integer(i < 0, magnitude_of(i));
}

long double __floatunsixf(u32 u)
{
    return from_integer(0, u);
}

long double __floatdixf(s64 i)
{
    return from_integer(i < 0, magnitude_of(i));
}

long double __floatundixf(u64 u)
{
    return from_integer(0, u);
}

/* A long double truncated to an integer of bits bits, signed or not. */
static u64 fix(long double x, int bits, int is_signed)
{
    struct unpacked u = unpack(x);
    int power, too_large;
    u64 magnitude = 0;
    if (is_nan(u) || is_infinite(u))
        return integer_of(u.negative, 0, 1, bits, is_signed);
    if (is_zero(u))
        return 0;
    u = normalized(u);
    power = u.exponent - EXTENDED_BIAS; /* of the integer bit */
    too_large = power >= bits;
    if (power >= 0 && !too_large)
        magnitude = u.mantissa >> (63 - power);
    return integer_of(u.negative, magnitude, too_large, bits, is_signed);
}

s32 __fixxfsi(long double x)
{
    return (s32)fix(x, 32, 1);
}

u32 __fixunsxfsi(long double x)
{
    return (u32)fix(x, 32, 0);
}

s64 __fixxfdi(long double x)
{
    return (s64)fix(x, 64, 1);
}

u64 __fixunsxfdi(long double x)
{
    return fix(x, 64, 0);
}

INTEGER_POWER(long double, __powixf2)
