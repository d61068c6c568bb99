/* A struct of three chars passed and returned by value. */
#include "check.h"

struct s3 {
    char x[3];
};

__attribute__((noinline)) static int take(struct s3 v)
{
    /* Reads the bytes as decimal digits, so {1, 2, 3} gives 123 and a byte lost or moved in the
       pass shows. */
    return v.x[0] * 100 + v.x[1] * 10 + v.x[2];
}

__attribute__((noinline)) static struct s3 make(int first)
{
    struct s3 v = {{first, first + 1, first + 2}};
    return v;
}

int pass_three_bytes(void)
{
    struct s3 v = {{1, 2, 3}};
    struct s3 w = make(opaque(4));
    CHECK(take(v) == 123);
    CHECK(w.x[0] == 4 && w.x[1] == 5 && w.x[2] == 6);
    CHECK(take(make(opaque(1))) == 123);
    return 0;
}
