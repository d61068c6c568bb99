/* A struct of four chars as the member after a char, copied whole. */
#include "check.h"

struct S {
    u8 a, b;
    u8 c[2];
};

struct U {
    u8 a;
    struct S s;
    u8 tail[3];
};

struct U global_u;

__attribute__((noinline)) static void put(struct U *u, const struct S *s)
{
    u->s = *s;
}

__attribute__((noinline)) static struct S get(const struct U *u)
{
    return u->s;
}

int nested_char_struct(void)
{
    struct S s = {1, 2, {3, 4}};
    struct U u;
    struct S back;
    /* Filling u with 0x55 first lets the checks see a copy of s that writes past its four bytes
       into a or tail. */
    fill(&u, 0x55, sizeof u);
    u.s = s;
    CHECK(same(&u.s, "\1\2\3\4", 4));
    CHECK(u.a == 0x55 && u.tail[0] == 0x55 && u.tail[2] == 0x55);
    put(&global_u, &s);
    CHECK(same(&global_u.s, &s, sizeof s));
    back = get(&u);
    CHECK(same(&back, &s, sizeof s));
    /* opaque hides the 9, so this copy of s must be done at run time. */
    s.c[1] = (u8)opaque(9);
    u.s = s;
    CHECK(u.s.c[1] == 9);
    return 0;
}
