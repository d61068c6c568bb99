/* Structs that mix char, short, long, long long, double and pointer members:
   copied, in arrays, and passed by value. */
#include "check.h"

struct mixed {
    char a;
    short b;
    char c;
    long d;
    char e[3];
    long long f;
    char g;
    double h;
    char *i;
    char j;
};

struct tiny {
    char a;
    short b;
    char c;
};

static struct mixed table[3];
static char base[4];

__attribute__((noinline)) static long long total(struct mixed m)
{
    /* Sums every member but h, counting i as its offset from base: 38 for table[0], so a member
       lost in the by-value pass changes the total. */
    return m.a + m.b + m.c + m.d + m.e[2] + m.f + m.g + (m.i - base) + m.j;
}

__attribute__((noinline)) static struct tiny twist(struct tiny t)
{
    struct tiny r = {t.c, (short)-t.b, t.a};
    return r;
}

int mixed_members(void)
{
    struct mixed m = {1, 2, 3, 4, "xy", 6, 7, 0.5, 0, 9};
    struct tiny t = {'a', 1000, 'c'}, u;
    int k = opaque(2);

    m.i = base + opaque(1);
    table[k] = m;
    /* e was "xy", so e[2] held its terminator 0 until here. */
    table[k].e[2] = 5;
    table[0] = table[k];
    CHECK(table[0].d == 4 && table[0].f == 6 && table[0].h == 0.5 && table[0].j == 9);
    CHECK(total(table[0]) == 1 + 2 + 3 + 4 + 5 + 6 + 7 + 1 + 9);
    /* table[1] is never written, so its static zero bytes show that the copies into table[2] and
       table[0] stayed inside their own elements. */
    CHECK(same(&table[1], "\0\0\0\0", 4));
    u = twist(t);
    CHECK(u.a == 'c' && u.b == -1000 && u.c == 'a');
    u = twist(twist(u));
    CHECK(u.a == 'c' && u.b == -1000);
    return 0;
}
