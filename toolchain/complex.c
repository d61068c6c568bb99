/* The board's complex multiplication and division: gcc calls these for * and /
   of two complex values of float, double and long double whenever a part may
   be an infinity or a NaN. Debian's libgcc has them for the 68881, computing in
   its registers; the board's libgcc (make-libgcc) takes these instead.

   They follow C99's Annex G: a complex value is infinite when either part is,
   even if the other is a NaN; an infinite value times a nonzero one (or
   divided by a finite one) is infinite, a finite one divided by an infinite
   one is zero, and a nonzero one divided by zero is infinite, where the plain
   formulas would give NaN in both parts. Division scales the divisor by a power
   of two near its size first, so that c*c + d*d neither overflows nor
   underflows.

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
    return (e.w.sign_exponent & 0x7FFF) - EXTENDED_BIAS - __builtin_clzll(mantissa);
}

/* 2^n, for n from -16383 to 16383. */
static long double power_of_two(int n)
{
    return pack_extended(0, n + EXTENDED_BIAS, INTEGER_BIT);
}

/* x * 2^n, rounded once, for n from -16383 to 16446: a scale above 2^16383
   takes two products, the first of which only scales up and so is exact. */
static long double scaled(long double x, int n)
{
    if (n > 16383) {
        x = x * power_of_two(n - 16383);
        n = 16383;
    }
    return x * power_of_two(n);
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
