/* long double, which gcc leaves to the board's libgcc in the m68k's 96-bit
   extended format: sums, differences, products, quotients and the order of
   pairs of finite values, with their results' bits computed exactly on the host
   (long_double_cases.h, from tests/e2e/floating_point_tables.py), rounded to
   the nearest; conversions to and from float, double and integers of 32 and 64
   bits, signed and unsigned; zeros, infinities, NaNs, denormals and unnormals
   as the format has them; integer powers; and values that gcc folds agreeing
   with the board's arithmetic. */
#include "check.h"

typedef unsigned int u32;
typedef unsigned long long u64;

union extended {
    long double x;
    u32 w[3];
};

struct binary_case {
    u32 a[3], b[3];
    u32 results[4][3]; /* a + b, a - b, a * b, a / b */
    int order;         /* -1, 0 or 1 as a < b, a == b, a > b */
};

struct narrowing_case {
    u32 x[3];
    u64 d;
    u32 f;
    u32 i, u; /* (int)x and (unsigned int)x, saturated */
    u64 ll, ull;
};

struct widening_case {
    u64 d;
    u32 dx[3];
    u32 f;
    u32 fx[3];
};

struct integer_case {
    u64 v; /* as int and unsigned int, its low 32 bits */
    u32 from_int[3], from_unsigned[3], from_long_long[3], from_unsigned_long_long[3];
};

#include "long_double_cases.h"

#define ZERO {0x00000000U, 0, 0}
#define MINUS_ZERO {0x80000000U, 0, 0}
#define ONE {0x3FFF0000U, 0x80000000U, 0}
#define MINUS_ONE {0xBFFF0000U, 0x80000000U, 0}
#define TWO {0x40000000U, 0x80000000U, 0}
#define INFINITE {0x7FFF0000U, 0, 0}
#define MINUS_INFINITE {0xFFFF0000U, 0, 0}
#define DEFAULT_NAN {0x7FFF0000U, 0xFFFFFFFFU, 0xFFFFFFFFU}
#define QUIET_NAN {0x7FFF0000U, 0xC1234000U, 0x00000005U}
#define MINUS_QUIET_NAN {0xFFFF0000U, 0xC0000000U, 0x00000077U}
#define SIGNALING_NAN {0x7FFF0000U, 0xA0000000U, 0x00000009U}
#define SIGNALING_NAN_QUIETED {0x7FFF0000U, 0xE0000000U, 0x00000009U}
#define LEAST {0x00000000U, 0, 1}                     /* 2^-16446 */
#define LEAST_NORMAL {0x00000000U, 0x80000000U, 0}    /* 2^-16383, of exponent 0 */
#define UNNORMAL_ONE {0x40000000U, 0x40000000U, 0}    /* 1 with the integer bit clear */
#define LARGEST {0x7FFE0000U, 0xFFFFFFFFU, 0xFFFFFFFFU}

/* Operations on zeros, infinities, NaNs, denormals and unnormals. */
struct special_case {
    char op;
    u32 a[3], b[3], result[3];
};

static const struct special_case special_cases[] = {
    {'+', INFINITE, MINUS_INFINITE, DEFAULT_NAN},
    {'-', INFINITE, INFINITE, DEFAULT_NAN},
    {'+', INFINITE, ONE, INFINITE},
    {'-', ONE, INFINITE, MINUS_INFINITE},
    {'-', MINUS_INFINITE, LARGEST, MINUS_INFINITE},
    {'*', ZERO, INFINITE, DEFAULT_NAN},
    {'*', MINUS_INFINITE, MINUS_ONE, INFINITE},
    {'/', INFINITE, MINUS_INFINITE, DEFAULT_NAN},
    {'/', ZERO, MINUS_ZERO, DEFAULT_NAN},
    {'/', ONE, ZERO, INFINITE},
    {'/', ONE, MINUS_ZERO, MINUS_INFINITE},
    {'/', MINUS_ZERO, TWO, MINUS_ZERO},
    {'/', MINUS_ONE, INFINITE, MINUS_ZERO},
    {'/', INFINITE, LEAST, INFINITE},
    {'+', MINUS_ZERO, MINUS_ZERO, MINUS_ZERO},
    {'+', MINUS_ZERO, ZERO, ZERO},
    {'-', MINUS_ZERO, ZERO, MINUS_ZERO},
    {'-', ONE, ONE, ZERO},
    {'+', MINUS_ONE, ONE, ZERO},
    {'*', ZERO, MINUS_ONE, MINUS_ZERO},
    {'*', MINUS_ZERO, MINUS_ZERO, ZERO},
    /* A NaN operand comes out quieted, with its sign and payload; of two, the
       left one (gcc may swap the operands of + and *, not of / or -). */
    {'+', QUIET_NAN, ONE, QUIET_NAN},
    {'-', INFINITE, QUIET_NAN, QUIET_NAN},
    {'-', MINUS_QUIET_NAN, QUIET_NAN, MINUS_QUIET_NAN},
    {'*', MINUS_QUIET_NAN, ONE, MINUS_QUIET_NAN},
    {'/', SIGNALING_NAN, QUIET_NAN, SIGNALING_NAN_QUIETED},
    {'*', ZERO, SIGNALING_NAN, SIGNALING_NAN_QUIETED},
    /* Denormals and unnormals are read by their value; results are normalized. */
    {'+', LEAST, ZERO, LEAST},
    {'*', LEAST_NORMAL, ONE, LEAST_NORMAL},
    {'+', UNNORMAL_ONE, ZERO, ONE},
    {'*', UNNORMAL_ONE, TWO, TWO},
    {'-', UNNORMAL_ONE, ONE, ZERO},
    {'/', LEAST, LEAST, ONE},
};

/* Pairs that are unordered or equal in spite of their bits. */
struct order_case {
    u32 a[3], b[3];
    int order; /* as binary_case's, 2 for unordered */
};

static const struct order_case order_cases[] = {
    {QUIET_NAN, ONE, 2},         {ONE, SIGNALING_NAN, 2},     {DEFAULT_NAN, DEFAULT_NAN, 2},
    {MINUS_QUIET_NAN, INFINITE, 2}, {ZERO, MINUS_ZERO, 0},    {UNNORMAL_ONE, ONE, 0},
    {INFINITE, LARGEST, 1},      {MINUS_INFINITE, INFINITE, -1}, {LEAST, ZERO, 1},
    {LEAST_NORMAL, {0, 0x7FFFFFFFU, 0xFFFFFFFFU}, 1},
};

/* Conversions of infinities and NaNs: to double, float and integers. */
static const struct narrowing_case special_narrowing_cases[] = {
    {INFINITE, 0x7FF0000000000000ULL, 0x7F800000U, 0x7FFFFFFFU, 0xFFFFFFFFU,
     0x7FFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL},
    {MINUS_INFINITE, 0xFFF0000000000000ULL, 0xFF800000U, 0x80000000U, 0, 0x8000000000000000ULL, 0},
    {QUIET_NAN, 0x7FF8246800000000ULL, 0x7FC12340U, 0x7FFFFFFFU, 0xFFFFFFFFU,
     0x7FFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL},
    {MINUS_QUIET_NAN, 0xFFF8000000000000ULL, 0xFFC00000U, 0x80000000U, 0, 0x8000000000000000ULL, 0},
    {MINUS_ZERO, 0x8000000000000000ULL, 0x80000000U, 0, 0, 0, 0},
    {UNNORMAL_ONE, 0x3FF0000000000000ULL, 0x3F800000U, 1, 1, 1, 1},
};

/* Conversions of infinities and NaNs from double and float. */
struct special_widening_case {
    u64 d;
    u32 f;
    u32 x[3];
};

static const struct special_widening_case special_widening_cases[] = {
    {0x7FF0000000000000ULL, 0x7F800000U, INFINITE},
    {0x8000000000000000ULL, 0x80000000U, MINUS_ZERO},
    {0x7FF4000000000000ULL, 0x7FA00000U, {0x7FFF0000U, 0xE0000000U, 0}}, /* signaling: quieted */
    {0xFFFC000000000000ULL, 0xFFE00000U, {0xFFFF0000U, 0xE0000000U, 0}},
};

/* Values that gcc folds, against the same operations on the board. */
static const long double folded[] = {
    1.0L / 3.0L, 2.0L / 3.0L, 0x1.5p-16440L / 3.0L, 0x1p-16383L - 0x1p-16445L,
    0x1.fffffffffffffffep16383L * 0.75L, 0x1.23456789abcdef01p100L + 0x1.0p36L,
    (long double)0.1, (long double)0.1f, 0x1p-16446L,
};

/* What the prompt shows of a long double of the board's. */
long double long_double_seen = 1.5L;

static int is_words(long double x, const u32 *w)
{
    union extended e;
    e.x = x;
    return e.w[0] == w[0] && e.w[1] == w[1] && e.w[2] == w[2];
}

static int same_bits(long double x, long double y)
{
    union extended e;
    e.x = y;
    return is_words(x, e.w);
}

static long double operate(char op, long double a, long double b)
{
    switch (op) {
    case '+':
        return a + b;
    case '-':
        return a - b;
    case '*':
        return a * b;
    default:
        return a / b;
    }
}

static int relations_hold(long double a, long double b, int order)
{
    return RELATIONS_HOLD(a, b, order);
}

static int narrows(const struct narrowing_case *c)
{
    long double x = from_words(c->x);
    double as_double = (double)x;
    float as_float = (float)x;
    return same(&as_double, &c->d, 8) && same(&as_float, &c->f, 4) && (u32)(int)x == c->i &&
           (unsigned int)x == c->u && (u64)(long long)x == c->ll &&
           (unsigned long long)x == c->ull;
}

/* -x has x's bits w but for the sign. */
static int negates(long double x, const u32 *w)
{
    u32 negated[3];
    negated[0] = w[0] ^ 0x80000000U;
    negated[1] = w[1];
    negated[2] = w[2];
    return is_words(-x, negated);
}

static int binary_cases_hold(void)
{
    const struct binary_case *c = place((void *)binary_cases);
    int i;
    for (i = 0; i < COUNT(binary_cases); i++) {
        long double a = from_words(c[i].a), b = from_words(c[i].b);
        CHECK(is_words(a + b, c[i].results[0]) && is_words(a - b, c[i].results[1]));
        CHECK(is_words(a * b, c[i].results[2]) && is_words(a / b, c[i].results[3]));
        CHECK(relations_hold(a, b, c[i].order) && relations_hold(b, a, -c[i].order));
        CHECK(negates(a, c[i].a) && negates(b, c[i].b));
    }
    return 0;
}

static int special_cases_hold(void)
{
    const struct special_case *s = place((void *)special_cases);
    const struct order_case *o = place((void *)order_cases);
    int i;
    for (i = 0; i < COUNT(special_cases); i++)
        CHECK(is_words(operate(s[i].op, from_words(s[i].a), from_words(s[i].b)), s[i].result));
    for (i = 0; i < COUNT(order_cases); i++) {
        long double a = from_words(o[i].a), b = from_words(o[i].b);
        CHECK(relations_hold(a, b, o[i].order) && relations_hold(b, a, o[i].order == 2 ? 2 : -o[i].order));
    }
    return 0;
}

static int conversions_hold(void)
{
    const struct narrowing_case *n = place((void *)narrowing_cases);
    const struct narrowing_case *sn = place((void *)special_narrowing_cases);
    const struct widening_case *w = place((void *)widening_cases);
    const struct special_widening_case *sw = place((void *)special_widening_cases);
    const struct integer_case *c = place((void *)integer_cases);
    int i;
    for (i = 0; i < COUNT(narrowing_cases); i++)
        CHECK(narrows(&n[i]));
    for (i = 0; i < COUNT(special_narrowing_cases); i++)
        CHECK(narrows(&sn[i]));
    for (i = 0; i < COUNT(widening_cases); i++) {
        CHECK(is_words((long double)double_of(w[i].d), w[i].dx));
        CHECK(is_words((long double)float_of(w[i].f), w[i].fx));
    }
    for (i = 0; i < COUNT(special_widening_cases); i++) {
        CHECK(is_words((long double)double_of(sw[i].d), sw[i].x));
        CHECK(is_words((long double)float_of(sw[i].f), sw[i].x));
    }
    for (i = 0; i < COUNT(integer_cases); i++) {
        u64 v = c[i].v;
        CHECK(is_words((long double)(int)(u32)v, c[i].from_int));
        CHECK(is_words((long double)(u32)v, c[i].from_unsigned));
        CHECK(is_words((long double)(long long)v, c[i].from_long_long));
        CHECK(is_words((long double)v, c[i].from_unsigned_long_long));
    }
    /* Narrower integers go through int. */
    CHECK((short)from_words((u32[])MINUS_ONE) == -1 && (unsigned char)from_words((u32[])TWO) == 2);
    CHECK(is_words((long double)(short)opaque(-1), (u32[])MINUS_ONE));
    return 0;
}

static int powers_and_folding_hold(void)
{
    const long double *f = place((void *)folded);
    long double one = from_words((u32[])ONE), three = one + one + one, x = f[0];
    CHECK(__builtin_powil(one + one / (one + one), 7) == 17.0859375L);
    CHECK(__builtin_powil(-(one + one), opaque(3)) == -8.0L && __builtin_powil(x, 0) == 1.0L);
    CHECK(__builtin_powil(one + one, opaque(-2)) == 0.25L);
    CHECK(same_bits(one / three, f[0]) && same_bits((one + one) / three, f[1]));
    CHECK(same_bits(from_words((u32[]){0, 0, 0x54}) / three, f[2]));
    CHECK(same_bits(from_words((u32[])LEAST_NORMAL) - from_words((u32[]){0, 0, 2}), f[3]));
    CHECK(same_bits(from_words((u32[])LARGEST) * (three / 4), f[4]));
    CHECK(same_bits(from_words((u32[]){0x40630000U, 0x91A2B3C4U, 0xD5E6F780U}) +
                        from_words((u32[]){0x40230000U, 0x80000000U, 0}), f[5]));
    CHECK(same_bits((long double)double_of(0x3FB999999999999AULL), f[6]));
    CHECK(same_bits((long double)float_of(0x3DCCCCCDU), f[7]));
    CHECK(is_words(f[8], (u32[])LEAST));
    return 0;
}

int long_double(void)
{
    int line;
    if ((line = binary_cases_hold()) || (line = special_cases_hold()) ||
        (line = conversions_hold()) || (line = powers_and_folding_hold()))
        return line;
    return 0;
}
