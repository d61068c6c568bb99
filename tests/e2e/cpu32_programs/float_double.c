/* float and double, which gcc leaves to the board's libgcc: sums, differences,
   products, quotients and the order of pairs, with their results' bits computed
   exactly on the host (float_double_cases.h, from
   tests/e2e/floating_point_tables.py), rounded as IEEE does: ties, carries,
   cancellation, overflow and underflow, subnormals, signed zeros, infinities,
   and NaNs quieted (the left one first) or made by an invalid operation, their
   payloads in either word of a double; complex products whose parts gcc
   computes itself with those routines at -O and -O2; and values that gcc folds
   agreeing with the board's arithmetic. */
#include "check.h"

typedef unsigned int u32;
typedef unsigned long long u64;

struct float_case {
    u32 a, b;
    u32 results[4]; /* a + b, a - b, a * b, a / b */
    int order;      /* -1, 0 or 1 as a < b, a == b, a > b; 2 for unordered */
};

struct double_case {
    u64 a, b;
    u64 results[4];
    int order;
};

/* (a + bi)(c + di) = x + yi, of which the type holds the products exactly. */
struct float_complex_product {
    u32 a, b, c, d, x, y;
};

struct double_complex_product {
    u64 a, b, c, d, x, y;
};

#include "float_double_cases.h"

/* The bits of a sum or product as expected: of two NaNs either one quieted,
   as gcc may swap the operands of + and * (not of - or /). */
static int float_commutes_to(u32 got, u32 expected, u32 a, u32 b)
{
    return got == expected ||
           ((a & 0x7FFFFFFFU) > 0x7F800000U && (b & 0x7FFFFFFFU) > 0x7F800000U && got == (b | 0x400000U));
}

static int double_commutes_to(u64 got, u64 expected, u64 a, u64 b)
{
    u64 infinity = 0x7FF0000000000000ULL, magnitude = ~0ULL >> 1;
    return got == expected || ((a & magnitude) > infinity && (b & magnitude) > infinity &&
                               got == (b | 0x0008000000000000ULL));
}

static int reversed(int order)
{
    return order == 2 ? 2 : -order;
}

static int float_cases_hold(void)
{
    const struct float_case *c = place((void *)float_cases);
    int i;
    for (i = 0; i < COUNT(float_cases); i++) {
        float a = float_of(c[i].a), b = float_of(c[i].b);
        CHECK(float_commutes_to(bits_of_float(a + b), c[i].results[0], c[i].a, c[i].b));
        CHECK(float_commutes_to(bits_of_float(a * b), c[i].results[2], c[i].a, c[i].b));
        CHECK(bits_of_float(a - b) == c[i].results[1] && bits_of_float(a / b) == c[i].results[3]);
        CHECK(RELATIONS_HOLD(a, b, c[i].order) && RELATIONS_HOLD(b, a, reversed(c[i].order)));
        CHECK(bits_of_float(-a) == (c[i].a ^ 0x80000000U));
    }
    return 0;
}

static int double_cases_hold(void)
{
    const struct double_case *c = place((void *)double_cases);
    int i;
    for (i = 0; i < COUNT(double_cases); i++) {
        double a = double_of(c[i].a), b = double_of(c[i].b);
        CHECK(double_commutes_to(bits_of_double(a + b), c[i].results[0], c[i].a, c[i].b));
        CHECK(double_commutes_to(bits_of_double(a * b), c[i].results[2], c[i].a, c[i].b));
        CHECK(bits_of_double(a - b) == c[i].results[1] && bits_of_double(a / b) == c[i].results[3]);
        CHECK(RELATIONS_HOLD(a, b, c[i].order) && RELATIONS_HOLD(b, a, reversed(c[i].order)));
        CHECK(bits_of_double(-a) == (c[i].a ^ 0x8000000000000000ULL));
    }
    return 0;
}

static int complex_products_hold(void)
{
    const struct float_complex_product *f = place((void *)float_complex_products);
    const struct double_complex_product *d = place((void *)double_complex_products);
    int i;
    for (i = 0; i < COUNT(float_complex_products); i++) {
        _Complex float z = __builtin_complex(float_of(f[i].a), float_of(f[i].b));
        _Complex float p = z * __builtin_complex(float_of(f[i].c), float_of(f[i].d));
        CHECK(bits_of_float(__real__ p) == f[i].x && bits_of_float(__imag__ p) == f[i].y);
    }
    for (i = 0; i < COUNT(double_complex_products); i++) {
        _Complex double z = __builtin_complex(double_of(d[i].a), double_of(d[i].b));
        _Complex double p = z * __builtin_complex(double_of(d[i].c), double_of(d[i].d));
        CHECK(bits_of_double(__real__ p) == d[i].x && bits_of_double(__imag__ p) == d[i].y);
    }
    return 0;
}

/* Values that gcc folds, against the same operations on the board, of the
   operands' bits read at run time. */
static const float folded_floats[] = {1.0f / 3.0f, 0.1f + 0.2f, 16777215.0f * 1.5f, 0x1p-126f / 3.0f};
static const u32 float_operands[] = {0x3F800000U, 0x3DCCCCCDU, 0x3E4CCCCDU, 0x4B7FFFFFU, 0x00800000U};
static const double folded_doubles[] = {1.0 / 3.0, 0.1 + 0.2, 0x1.fffffffffffffp1023 * 0.75,
                                        0x1p-1022 / 3.0, 0x1p-1074 + 0x1p-1022};
static const u64 double_operands[] = {0x3FF0000000000000ULL, 0x3FB999999999999AULL,
                                      0x3FC999999999999AULL, 0x7FEFFFFFFFFFFFFFULL,
                                      0x0010000000000000ULL, 1};

static int folding_holds(void)
{
    const float *f = place((void *)folded_floats);
    const double *d = place((void *)folded_doubles);
    const u32 *fo = place((void *)float_operands);
    const u64 *dop = place((void *)double_operands);
    float one = float_of(fo[0]), three = one + one + one;
    double one_d = double_of(dop[0]), three_d = one_d + one_d + one_d;
    CHECK(bits_of_float(one / three) == bits_of_float(f[0]));
    CHECK(bits_of_float(float_of(fo[1]) + float_of(fo[2])) == bits_of_float(f[1]));
    CHECK(bits_of_float(float_of(fo[3]) * (three / (one + one))) == bits_of_float(f[2]));
    CHECK(bits_of_float(float_of(fo[4]) / three) == bits_of_float(f[3]));
    CHECK(bits_of_double(one_d / three_d) == bits_of_double(d[0]));
    CHECK(bits_of_double(double_of(dop[1]) + double_of(dop[2])) == bits_of_double(d[1]));
    CHECK(bits_of_double(double_of(dop[3]) * (three_d / 4)) == bits_of_double(d[2]));
    CHECK(bits_of_double(double_of(dop[4]) / three_d) == bits_of_double(d[3]));
    CHECK(bits_of_double(double_of(dop[5]) + double_of(dop[4])) == bits_of_double(d[4]));
    return 0;
}

int float_double(void)
{
    int line;
    if ((line = float_cases_hold()) || (line = double_cases_hold()) ||
        (line = complex_products_hold()) || (line = folding_holds()))
        return line;
    return 0;
}
