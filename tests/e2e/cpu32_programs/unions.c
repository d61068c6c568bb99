/* Unions of char arrays of odd sizes: members after a char, in arrays, copied
   and passed by value. */
#include "check.h"

union u3 {
    char c[3];
    u8 b;
};

union u5 {
    char c[5];
    struct {
        char x, y;
    } pair;
};

struct box {
    char lead;
    union u3 a;
    union u5 b[3];
};

__attribute__((noinline)) static union u5 swap(union u5 v)
{
    char t = v.pair.x;
    v.pair.x = v.pair.y;
    v.pair.y = t;
    return v;
}

int unions(void)
{
    struct box box, other;
    union u3 three = {"ab"};
    int k = opaque(2);

    fill(&box, 0, sizeof box);
    box.lead = 1;
    box.a = three;
    number(&box.b[k], 5);
    box.b[0] = box.b[k];
    box.b[1] = swap(box.b[0]);
    CHECK(box.lead == 1 && same(&box.a, "ab", 3));
    CHECK(same(&box.b[0], "\1\2\3\4\5", 5) && same(&box.b[1], "\2\1\3\4\5", 5));
    other = box;
    CHECK(other.lead == 1 && same(&other.a, "ab", 3) && same(&other.b[1], "\2\1\3\4\5", 5));
    return 0;
}
