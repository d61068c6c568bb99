/* Complex products and quotients of float, double and long double, which gcc
   leaves to the board's libgcc (or calls it for when its own product comes out
   NaN in both parts): of finite values, against the exact results computed on
   the host (complex_cases.h, from tests/e2e/floating_point_tables.py) within
   each type's error bound; and of infinities, NaNs and zeros, with C99's Annex
   G results; quotients whose divisor's square would overflow or underflow are
   exact; and long double quotients are each exact part rounded to the nearest
   wherever that part is a normal long double, whatever their operands' range
   and the cancellation in their parts, just below powers of two too. */
#include "check.h"

typedef unsigned int u32;

/* Operands, and the exact product's and quotient's parts to 64 bits. */
struct float_complex_case {
    float a, b, c, d;
    u32 product[2][3], quotient[2][3];
};

struct double_complex_case {
    double a, b, c, d;
    u32 product[2][3], quotient[2][3];
};

struct long_double_complex_case {
    long double a, b, c, d;
    u32 product[2][3], quotient[2][3];
};

/* Operands, and the exact quotient's parts to 64 bits. */
struct long_double_quotient_case {
    long double a, b, c, d;
    u32 quotient[2][3];
};

#include "complex_cases.h"

#define INF __builtin_infl()
#define NAN __builtin_nanl("")

/* Results that the plain formulas would leave NaN in both parts, or where the
   divisor's square leaves the range. */
struct special_complex_case {
    char op, long_double_only;
    long double a, b, c, d, x, y;
};

static const struct special_complex_case special_complex_cases[] = {
    {'*', 0, INF, 0, 1, 1, INF, INF},
    {'*', 0, INF, NAN, 1, 0, INF, NAN},   /* infinite, though a part is NaN */
    {'*', 0, NAN, INF, 2, -3, INF, INF},
    {'*', 0, 1, 1, INF, INF, NAN, INF},
    {'*', 0, 1, -1, -INF, NAN, -INF, INF},
    {'*', 0, 0, 0, INF, 1, NAN, NAN},     /* zero times infinity */
    {'*', 0, NAN, NAN, 1, 1, NAN, NAN},
    {'*', 1, 0x1p16000L, NAN, 0x1p16000L, 0, INF, NAN}, /* an overflow recovered */
    {'/', 0, 1, 1, 0, 0, INF, INF},
    {'/', 0, 1, 0, 0, 0, INF, NAN},
    {'/', 0, -1, 2, -0.0L, 0, INF, -INF},  /* the infinity takes the zero's sign */
    {'/', 0, INF, 1, 1, 1, INF, -INF},
    {'/', 0, INF, NAN, 1, 1, INF, -INF},
    {'/', 0, 1, 1, INF, 1, 0, 0},
    {'/', 0, 1, 1, INF, NAN, 0, 0},
    {'/', 0, -1, 1, -INF, 2, 0, -0.0L},
    {'/', 0, NAN, 1, 1, 1, NAN, NAN},
    {'/', 0, 1, 1, NAN, 1, NAN, NAN},
    {'/', 0, 1, 1, 1, NAN, NAN, NAN},
    {'/', 0, 0, 0, 0, 0, NAN, NAN},
    {'/', 0, INF, INF, INF, INF, NAN, NAN},
    {'/', 1, 0x1p-16000L, 0x1p-16000L, 0x1p-16300L, 0x1p-16300L, 0x1p300L, 0},
    {'/', 1, 0x1p16000L, 0x1p16000L, 0x1p16300L, -0x1p16300L, 0, 0x1p-300L},
    {'/', 1, 0x1.8p-99L, 0, 0x1p-16440L, 0, 0x1.8p16341L, 0}, /* a denormal divisor */
};

/* What the prompt shows of a complex value of the board's. */
_Complex float complex_seen = 1.0f;

/* x and y, the parts of a result, each within bound times the exact part's
   magnitude; or, with normwise set, within bound times the sum of both. */
static int close_to(long double x, long double y, const u32 (*exact)[3], long double bound,
                    int normwise)
{
    long double ex = from_words(exact[0]), ey = from_words(exact[1]);
    long double mx = __builtin_fabsl(ex), my = __builtin_fabsl(ey);
    if (normwise)
        mx = my = mx + my;
    return __builtin_fabsl(x - ex) <= mx * bound && __builtin_fabsl(y - ey) <= my * bound;
}

/* The parts of a quotient: the exact ones rounded, 0 of either sign for 0. */
static int rounded_to(long double x, long double y, const u32 (*exact)[3])
{
    return x == from_words(exact[0]) && y == from_words(exact[1]);
}

/* A part as expected: the same NaN-ness, infinity with its sign, or value with
   its sign. */
static int part_is(long double part, long double expected)
{
    if (__builtin_isnan(expected))
        return __builtin_isnan(part);
    return part == expected && __builtin_signbit(part) == __builtin_signbit(expected);
}

static int float_cases_hold(void)
{
    const struct float_complex_case *c = place((void *)float_complex_cases);
    int i;
    for (i = 0; i < COUNT(float_complex_cases); i++) {
        _Complex float z = __builtin_complex(c[i].a, c[i].b), w = __builtin_complex(c[i].c, c[i].d);
        _Complex float p = z * w, q = z / w;
        /* gcc computes a product's parts itself in float, the error of each
           product bounded by their sum's; the board's quotient is each part's
           exact value rounded, give or take a unit. */
        CHECK(close_to(__real__ p, __imag__ p, c[i].product, 0x1p-22L, 1));
        CHECK(close_to(__real__ q, __imag__ q, c[i].quotient, 0x1p-23L, 0));
    }
    return 0;
}

static int double_cases_hold(void)
{
    const struct double_complex_case *c = place((void *)double_complex_cases);
    int i;
    for (i = 0; i < COUNT(double_complex_cases); i++) {
        _Complex double z = __builtin_complex(c[i].a, c[i].b), w = __builtin_complex(c[i].c, c[i].d);
        _Complex double p = z * w, q = z / w;
        CHECK(close_to(__real__ p, __imag__ p, c[i].product, 0x1p-51L, 1));
        CHECK(close_to(__real__ q, __imag__ q, c[i].quotient, 0x1p-52L, 1));
    }
    return 0;
}

static int long_double_cases_hold(void)
{
    const struct long_double_complex_case *c = place((void *)long_double_complex_cases);
    int i;
    for (i = 0; i < COUNT(long_double_complex_cases); i++) {
        _Complex long double z = __builtin_complex(c[i].a, c[i].b);
        _Complex long double w = __builtin_complex(c[i].c, c[i].d), p = z * w, q = z / w;
        CHECK(close_to(__real__ p, __imag__ p, c[i].product, 0x1p-62L, 1));
        CHECK(rounded_to(__real__ q, __imag__ q, c[i].quotient));
    }
    return 0;
}

static int long_double_quotients_hold(void)
{
    const struct long_double_quotient_case *c = place((void *)long_double_quotient_cases);
    int i;
    for (i = 0; i < COUNT(long_double_quotient_cases); i++) {
        _Complex long double q = __builtin_complex(c[i].a, c[i].b) / __builtin_complex(c[i].c, c[i].d);
        CHECK(rounded_to(__real__ q, __imag__ q, c[i].quotient));
    }
    return 0;
}

/* One special case, computed in each type. */
static int special_holds(const struct special_complex_case *s)
{
    _Complex long double zl = __builtin_complex(s->a, s->b), wl = __builtin_complex(s->c, s->d);
    _Complex double zd = __builtin_complex((double)s->a, (double)s->b);
    _Complex double wd = __builtin_complex((double)s->c, (double)s->d);
    _Complex float zf = __builtin_complex((float)s->a, (float)s->b);
    _Complex float wf = __builtin_complex((float)s->c, (float)s->d);
    _Complex long double rl = s->op == '*' ? zl * wl : zl / wl;
    _Complex double rd = s->op == '*' ? zd * wd : zd / wd;
    _Complex float rf = s->op == '*' ? zf * wf : zf / wf;
    if (!part_is(__real__ rl, s->x) || !part_is(__imag__ rl, s->y))
        return 0;
    if (s->long_double_only)
        return 1;
    return part_is(__real__ rd, s->x) && part_is(__imag__ rd, s->y) && part_is(__real__ rf, s->x) &&
           part_is(__imag__ rf, s->y);
}

static int special_cases_hold(void)
{
    const struct special_complex_case *s = place((void *)special_complex_cases);
    int i;
    for (i = 0; i < COUNT(special_complex_cases); i++)
        CHECK(special_holds(&s[i]));
    return 0;
}

int complex_arithmetic(void)
{
    int line;
    if ((line = float_cases_hold()) || (line = double_cases_hold()) ||
        (line = long_double_cases_hold()) || (line = long_double_quotients_hold()) ||
        (line = special_cases_hold()))
        return line;
    return 0;
}
