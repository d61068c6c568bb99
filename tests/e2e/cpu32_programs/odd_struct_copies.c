/* Char-only structs of 1 to 9 bytes, each the member after a char of a holder:
   copied by assignment, through pointers, and from a constant. */
#include "check.h"

/* Applies X to each size from 1 to 9. */
#define SIZES(X) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9)

/* For each n this gives a struct of n chars, a holder that puts it between lead and trail, a
   constant whose first char is n * 3 and the rest 0 (constant4 is 12, 0, 0, 0), and a copy kept
   out of line so it works through pointers. */
#define DECLARE(n)                                                        \
    struct c##n {                                                         \
        char v[n];                                                        \
    };                                                                    \
    struct hold##n {                                                      \
        char lead;                                                        \
        struct c##n x;                                                    \
        char trail;                                                       \
    };                                                                    \
    static const struct c##n constant##n = {{n * 3}};                      \
    __attribute__((noinline)) static void copy##n(struct c##n *to, const struct c##n *from) \
    {                                                                     \
        *to = *from;                                                      \
    }
/* Expands into the nine sets, c1 to c9. */
SIZES(DECLARE)

#define TRY(n)                                                            \
    {                                                                     \
        struct hold##n a, b;                                              \
        fill(&a, 0, sizeof a);                                            \
        fill(&b, 0x77, sizeof b);                                         \
        number(&a.x, n);                                                  \
        b.x = a.x;                                                        \
        CHECK(same(&b.x, &a.x, n) && b.lead == 0x77 && b.trail == 0x77);  \
        fill(&b.x, 0, n);                                                 \
        copy##n(&b.x, &a.x);                                              \
        CHECK(same(&b.x, &a.x, n) && b.trail == 0x77);                    \
        a.x = constant##n;                                                \
        CHECK(same(&a.x, &constant##n, n) && a.lead == 0);                \
    }

int odd_struct_copies(void)
{
    /* Each block copies a numbered struct into a holder filled with 0x77, by assignment and then
       through copyN, and checks that lead and trail are still 0x77, so a copy wider than n bytes
       is caught; the copy from the constant must likewise leave a.lead at 0. */
    SIZES(TRY)
    return 0;
}
