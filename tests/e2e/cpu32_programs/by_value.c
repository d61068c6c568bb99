/* Char-only structs of 1 to 9 bytes passed and returned by value, alone and
   among other arguments, and a struct returned into a member after a char. */
#include "check.h"

/* Each X(n) expands once for every size from 1 to 9 bytes. DECLARE and TRY both use this list. */
#define SIZES(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9)

/* Defines a struct of n bytes and three functions that take or return it by value. noinline keeps
   each one out of line as a real call. weigh places the struct between a char and a short. */
#define DECLARE(n)                                                        \
    struct v##n {                                                         \
        u8 b[n];                                                          \
    };                                                                    \
    /* The sum of the bytes, weighted by place, plus the other arguments. */ \
    __attribute__((noinline)) static int weigh##n(char c, struct v##n v, short s) \
    {                                                                     \
        int i, total = c + s;                                             \
        for (i = 0; i < n; i++)                                           \
            total += (i + 1) * v.b[i];                                    \
        return total;                                                     \
    }                                                                     \
    __attribute__((noinline)) static struct v##n make##n(int first)       \
    {                                                                     \
        struct v##n v;                                                    \
        int i;                                                            \
        for (i = 0; i < n; i++)                                           \
            v.b[i] = (u8)(first + i);                                     \
        return v;                                                         \
    }                                                                     \
    __attribute__((noinline)) static struct v##n echo##n(struct v##n v)   \
    {                                                                     \
        return v;                                                         \
    }

SIZES(DECLARE)

/* sum of (i + 1) * (first + i) for i < n */
static int expected(int n, int first)
{
    int i, total = 0;
    for (i = 0; i < n; i++)
        total += (i + 1) * (first + i);
    return total;
}

/* make fills byte i with first + i, so from 10 the largest value at n = 9 is 18, which fits a u8.
   weigh adds c + s, hence 3 + expected. */
#define TRY(n)                                                            \
    {                                                                     \
        struct {                                                          \
            char lead;                                                    \
            struct v##n v;                                                \
        } in;                                                             \
        struct v##n v = make##n(opaque(10));                              \
        CHECK(weigh##n(1, v, 2) == 3 + expected(n, 10));                  \
        CHECK(weigh##n(0, echo##n(make##n(opaque(1))), 0) == expected(n, 1)); \
        in.lead = 5;                                                      \
        in.v = echo##n(v);                                                \
        CHECK(in.lead == 5 && same(&in.v, &v, n));                        \
    }

int by_value(void)
{
    /* Runs the TRY block once for each size from 1 to 9. The first failing check ends the
       function. */
    SIZES(TRY)
    return 0;
}
