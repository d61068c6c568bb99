/* The board's complex multiplication and division: gcc calls these for * and /
   of two complex values of float, double and long double whenever a part may
   be an infinity or a NaN. Debian's libgcc has them for the 68881, computing in
   its registers; the board's libgcc (make-libgcc) takes these instead.

   They follow C99's Annex G: a complex value is infinite when either part is,
   even if the other is a NaN; an infinite value times a nonzero one (or
   divided by a finite one) is infinite, a finite one divided by an infinite
   one is zero, and a nonzero one divided by zero is infinite, where the plain
   formulas would give NaN in both parts. A quotient of finite values, the
   divisor not 0, is computed from the exact products of its formula: the sums
   a*c + b*d, b*c - a*d and c*c + d*d are kept to 192 bits, with exponents of
   their own, and each part is one of those sums over the last, rounded to 64
   bits each and divided, and the quotient corrected by the exact rest of that
   division; so each part is the exact one rounded to the nearest, within half
   a unit of its last bit and 2^-58 of one, wherever the exact one is a normal
   long double (three quarters of a unit among the denormals), whatever the
   cancellation in its sum, and nothing overflows or underflows on the way.
   Otherwise division scales the divisor by a power of two near its size
   first, so that c*c + d*d neither overflows nor underflows.

   The long double routines compute in long double (extended.c). The float and
   double ones compute through them, from their operands made long double
   exactly, and round each part to their own type once at the end: so a float
   product's parts are the exact ones rounded twice, first to 64 bits, and no
   part overflows on the way to a result that its type holds. */

#include "softfloat_parts.h"

#define INFINITY_L __builtin_infl()

static int is_nan(long double x)
{
    return __builtin_isnan(x);
}

static int is_infinite(long double x)
{
    return __builtin_isinf(x);
}

static int is_finite(long double x)
{
    return __builtin_isfinite(x);
}

/* An infinite part as 1 and a finite one as 0, with its sign: how an infinite
   operand is "boxed" to recompute its result's direction. */
static long double boxed(long double x)
{
    return __builtin_copysignl(is_infinite(x) ? 1.0L : 0.0L, x);
}

/* A NaN part of the other operand as 0, keeping its sign. */
static long double nan_to_zero(long double x)
{
    return is_nan(x) ? __builtin_copysignl(0.0L, x) : x;
}

/* The power of two of a finite nonzero value's top bit. */
static int exponent_of(long double x)
{
    union extended e;
    u64 mantissa;
    e.x = x;
    mantissa = (u64)e.w.high << 32 | e.w.low;
    return (e.w.sign_exponent & 0x7FFF) - EXTENDED_BIAS - leading_zeros_64(mantissa);
}

/* 2^n, for n from -16383 to 16383. */
static long double power_of_two(int n)
{
    return pack_extended(0, n + EXTENDED_BIAS, INTEGER_BIT);
}

/* x * 2^n, rounded once, for any n when x's magnitude lies from 0.5 to 2, else
   for n from -16383 to 16446: a scale above 2^16383 takes two products, the
   first of which only scales up and so is exact, and one below 2^-16383 two of
   which the first stays among the normal numbers (a product the second step
   leaves beyond the least denormal is 0 either way). */
static long double scaled(long double x, int n)
{
    if (n > 16383) {
        x = x * power_of_two(16383);
        n = n - 16383 > 16383 ? 16383 : n - 16383;
    } else if (n < -16383) {
        x = x * power_of_two(-16000);
        n = n + 16000 < -16383 ? -16383 : n + 16000;
    }
    return x * power_of_two(n);
}

/* A finite long double taken apart: mantissa * 2^exponent, the mantissa's top
   bit set, or a mantissa of 0. */
struct finite {
    int negative, exponent;
    u64 mantissa;
};

static struct finite finite_of(long double x)
{
    union extended e;
    struct finite f;
    int shift;
    e.x = x;
    f.negative = e.w.sign_exponent >> 15;
    f.mantissa = (u64)e.w.high << 32 | e.w.low;
    f.exponent = (e.w.sign_exponent & 0x7FFF) - 16446;
    if (f.mantissa) {
        shift = leading_zeros_64(f.mantissa);
        f.mantissa <<= shift;
        f.exponent -= shift;
    }
    return f;
}

/* A sum of products, (w[0] * 2^128 + w[1] * 2^64 + w[2]) * 2^exponent: exact,
   or short of it by less than a unit of w[2] when the smaller term lies more
   than 62 bits below the larger, where nothing can cancel. */
struct wide {
    int negative, exponent;
    u64 w[3];
};

static int is_zero_wide(const struct wide *x)
{
    return (x->w[0] | x->w[1] | x->w[2]) == 0;
}

/* x * y, negated when negate is set: the 128-bit product placed 62 bits up, so
   that a sum of two has room for its carry and a shift of the smaller by up to
   62 bits loses nothing. */
static struct wide product_of(struct finite x, struct finite y, int negate)
{
    struct wide p;
    u64 high, low;
    multiply_64(x.mantissa, y.mantissa, &high, &low);
    p.negative = (x.negative ^ y.negative ^ negate) & 1;
    p.exponent = x.exponent + y.exponent - 62;
    p.w[0] = high >> 2;
    p.w[1] = high << 62 | low >> 2;
    p.w[2] = low << 62;
    return p;
}

/* x->w shifted right by count bits, any 1 that falls out kept in the bottom. */
static void shift_wide(struct wide *x, int count)
{
    u64 lost = 0;
    for (; count >= 64 && (x->w[0] | x->w[1] | x->w[2]); count -= 64) {
        lost |= x->w[2];
        x->w[2] = x->w[1];
        x->w[1] = x->w[0];
        x->w[0] = 0;
    }
    if (count > 0 && count < 64) {
        lost |= x->w[2] << (64 - count);
        x->w[2] = x->w[2] >> count | x->w[1] << (64 - count);
        x->w[1] = x->w[1] >> count | x->w[0] << (64 - count);
        x->w[0] >>= count;
    }
    x->w[2] |= lost != 0;
}

/* p + q: exact but for the bits that a shift of more than 62 loses. An exact
   0 is +0, as IEEE's sum of two nonzero products gives it; of two zero
   products it is -0 only when both are. */
static struct wide sum_of(struct wide p, struct wide q)
{
    struct wide *big = &p, *small = &q;
    u64 carry, borrow, next;
    int i;
    if (is_zero_wide(&q)) {
        p.negative &= is_zero_wide(&p) ? q.negative : 1;
        return p;
    }
    if (is_zero_wide(&p))
        return q;
    if (q.exponent > p.exponent) {
        big = &q;
        small = &p;
    }
    shift_wide(small, big->exponent - small->exponent);
    if (big->negative == small->negative) {
        for (i = 2, carry = 0; i >= 0; i--) {
            next = big->w[i] + small->w[i] + carry;
            carry = next < big->w[i] || (carry && next == big->w[i]);
            big->w[i] = next;
        }
        return *big;
    }
    for (i = 0; i < 3 && big->w[i] == small->w[i]; i++)
        ;
    if (i == 3) {
        big->negative = 0;
        big->w[0] = big->w[1] = big->w[2] = 0;
        return *big;
    }
    if (big->w[i] < small->w[i]) {
        struct wide *swapped = big;
        big = small;
        small = swapped;
    }
    for (i = 2, borrow = 0; i >= 0; i--) {
        next = big->w[i] - small->w[i] - borrow;
        borrow = big->w[i] < small->w[i] || (borrow && big->w[i] == small->w[i]);
        big->w[i] = next;
    }
    big->exponent = big->exponent > small->exponent ? big->exponent : small->exponent;
    return *big;
}

/* A nonzero sum with its words shifted up until w[0]'s top bit is set. */
static struct wide normalized_wide(struct wide x)
{
    int shift;
    while (x.w[0] == 0) {
        x.w[0] = x.w[1];
        x.w[1] = x.w[2];
        x.w[2] = 0;
        x.exponent -= 64;
    }
    shift = leading_zeros_64(x.w[0]);
    if (shift) {
        x.w[0] = x.w[0] << shift | x.w[1] >> (64 - shift);
        x.w[1] = x.w[1] << shift | x.w[2] >> (64 - shift);
        x.w[2] <<= shift;
        x.exponent -= shift;
    }
    return x;
}

/* A nonzero sum rounded to the nearest 64-bit mantissa (ties to even), as a
   long double from 1 to 2 with the sum's sign: x is then that times
   2^(*exponent). */
static long double rounded_wide(struct wide x, int *exponent)
{
    u64 mantissa, rest, half = 1ULL << 63;
    x = normalized_wide(x);
    mantissa = x.w[0];
    rest = x.w[1] | (x.w[2] != 0);
    *exponent = x.exponent + 128 + 63;
    if (rest > half || (rest == half && (mantissa & 1))) {
        if (++mantissa == 0) {
            mantissa = INTEGER_BIT;
            ++*exponent;
        }
    }
    return pack_extended(x.negative, EXTENDED_BIAS, mantissa);
}

/* n / d, d positive. Each is rounded to 64 bits, made a long double from 1 to
   2 and divided: q, then scaled by the difference of their exponents, lies
   within about 2.5 units of its last bit of the exact quotient (n and d each
   half a unit off, and the division's rounding), most just below a power of
   two. So q is corrected by the rest r = n - q * d, which the wide sums give
   exactly but for far below its last bit (d taken to 128 bits for it): q + r / d,
   with r / d, a few units of q's last bit at most, rounded to 64 bits, is
   rounded once. The part is then the exact one rounded to the nearest, unless
   that lies within 2^-58 of a unit of a tie, and so never more than half a unit
   and that off; scaled among the denormals, which rounds it again, it is off
   by three quarters of a unit at most. */
static long double quotient_of(struct wide n, struct wide d)
{
    int n_exponent, d_exponent, r_exponent;
    long double x, y, q, r;
    struct finite scaled_q, d_high, d_low;
    struct wide rest;
    if (is_zero_wide(&n))
        return n.negative ? -0.0L : 0.0L;
    x = rounded_wide(n, &n_exponent);
    y = rounded_wide(d, &d_exponent);
    q = x / y;
    scaled_q = finite_of(q);
    scaled_q.exponent += n_exponent - d_exponent;
    d = normalized_wide(d);
    d_high = (struct finite){0, d.exponent + 128, d.w[0]};
    d_low = (struct finite){0, d.exponent + 64, d.w[1]};
    rest = sum_of(n, sum_of(product_of(scaled_q, d_high, 1), product_of(scaled_q, d_low, 1)));
    if (!is_zero_wide(&rest)) {
        r = rounded_wide(rest, &r_exponent);
        q = q + scaled(r / y, r_exponent - n_exponent);
    }
    return scaled(q, n_exponent - d_exponent);
}

/* The larger of two magnitudes, a NaN counting as smaller than any number. */
static long double larger_magnitude(long double x, long double y)
{
    x = __builtin_fabsl(x);
    y = __builtin_fabsl(y);
    if (is_nan(x))
        return y;
    return is_nan(y) || x >= y ? x : y;
}

_Complex long double __mulxc3(long double a, long double b, long double c, long double d)
{
    long double ac = a * c, bd = b * d, ad = a * d, bc = b * c;
    long double x = ac - bd, y = ad + bc;
    int again = 0;
    if (!is_nan(x) || !is_nan(y))
        return __builtin_complex(x, y);
    if (is_infinite(a) || is_infinite(b)) {
        a = boxed(a);
        b = boxed(b);
        c = nan_to_zero(c);
        d = nan_to_zero(d);
        again = 1;
    }
    if (is_infinite(c) || is_infinite(d)) {
        c = boxed(c);
        d = boxed(d);
        a = nan_to_zero(a);
        b = nan_to_zero(b);
        again = 1;
    }
    /* A product that overflowed, with a NaN in the other part. */
    if (!again && (is_infinite(ac) || is_infinite(bd) || is_infinite(ad) || is_infinite(bc))) {
        a = nan_to_zero(a);
        b = nan_to_zero(b);
        c = nan_to_zero(c);
        d = nan_to_zero(d);
        again = 1;
    }
    if (again) {
        x = INFINITY_L * (a * c - b * d);
        y = INFINITY_L * (a * d + b * c);
    }
    return __builtin_complex(x, y);
}

_Complex long double __divxc3(long double a, long double b, long double c, long double d)
{
    long double larger = larger_magnitude(c, d), denominator, x, y;
    int scale = 0;
    if (is_finite(a) && is_finite(b) && is_finite(c) && is_finite(d) && larger != 0) {
        struct finite fa = finite_of(a), fb = finite_of(b), fc = finite_of(c), fd = finite_of(d);
        struct wide divisor = sum_of(product_of(fc, fc, 0), product_of(fd, fd, 0));
        x = quotient_of(sum_of(product_of(fa, fc, 0), product_of(fb, fd, 0)), divisor);
        y = quotient_of(sum_of(product_of(fb, fc, 0), product_of(fa, fd, 1)), divisor);
        return __builtin_complex(x, y);
    }
    if (is_finite(larger) && larger != 0) {
        scale = exponent_of(larger);
        c = scaled(c, -scale);
        d = scaled(d, -scale);
    }
    denominator = c * c + d * d;
    x = scaled((a * c + b * d) / denominator, -scale);
    y = scaled((b * c - a * d) / denominator, -scale);
    if (!is_nan(x) || !is_nan(y))
        return __builtin_complex(x, y);
    if (denominator == 0 && (!is_nan(a) || !is_nan(b))) {
        x = __builtin_copysignl(INFINITY_L, c) * a;
        y = __builtin_copysignl(INFINITY_L, c) * b;
    } else if ((is_infinite(a) || is_infinite(b)) && is_finite(c) && is_finite(d)) {
        a = boxed(a);
        b = boxed(b);
        x = INFINITY_L * (a * c + b * d);
        y = INFINITY_L * (b * c - a * d);
    } else if (is_infinite(larger) && is_finite(a) && is_finite(b)) {
        c = boxed(c);
        d = boxed(d);
        x = 0.0L * (a * c + b * d);
        y = 0.0L * (b * c - a * d);
    }
    return __builtin_complex(x, y);
}

/* A float or double routine: its operands made long double exactly, and each
   part of the long double result rounded to its type once. */
#define THROUGH_LONG_DOUBLE(type, name, routine)                            \
    _Complex type name(type a, type b, type c, type d)                      \
    {                                                                       \
        _Complex long double z = routine(a, b, c, d);                       \
        return __builtin_complex((type)__real__ z, (type)__imag__ z);       \
    }

THROUGH_LONG_DOUBLE(double, __muldc3, __mulxc3)
THROUGH_LONG_DOUBLE(double, __divdc3, __divxc3)
THROUGH_LONG_DOUBLE(float, __mulsc3, __mulxc3)
THROUGH_LONG_DOUBLE(float, __divsc3, __divxc3)
