/* Char-only structs too large to copy in a few moves, after a char: copied,
   returned by value and initialised. */
#include "check.h"

struct big {
    char text[101];
};

struct holder {
    char lead;
    struct big big;
    char middle;
    char rest[33];
};

__attribute__((noinline)) static struct big make(int first)
{
    struct big b;
    number(b.text, sizeof b.text);
    b.text[0] = (char)first;
    return b;
}

int large_copies(void)
{
    struct holder h, g;
    struct big local = {"a string at the start of a long struct"};

    fill(&h, 0, sizeof h);
    fill(&g, 0x11, sizeof g);
    h.big = make(opaque(99));
    CHECK(h.big.text[0] == 99 && h.big.text[1] == 2 && h.big.text[100] == 101);
    g.big = h.big;
    CHECK(same(&g.big, &h.big, sizeof h.big) && g.middle == 0x11 && g.lead == 0x11);
    g.big = local;
    CHECK(same(g.big.text, "a string at the start of a long struct", 39));
    CHECK(g.big.text[100] == 0);
    __builtin_memcpy(g.rest, h.big.text + 1, 33);
    CHECK(g.rest[0] == 2 && g.rest[32] == 34 && g.middle == 0x11);
    return 0;
}
