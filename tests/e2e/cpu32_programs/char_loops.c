/* Loops over char arrays at odd offsets, of the kinds the optimiser turns into
   library calls or into words of several chars at once. */
#include "check.h"

struct lines {
    char lead;
    u8 a[67];
    u8 b[67];
    char c[33];
};

static struct lines global_lines;

__attribute__((noinline)) static void add(u8 *to, const u8 *from, int count)
{
    int i;
    for (i = 0; i < count; i++)
        to[i] += from[i];
}

__attribute__((noinline)) static void copy(char *to, const char *from, int count)
{
    while (count-- > 0)
        *to++ = *from++;
}

int char_loops(void)
{
    struct lines *l = &global_lines;
    int i, sum = 0;

    for (i = 0; i < 67; i++) {
        l->a[i] = (u8)i;
        l->b[i] = (u8)(2 * i);
    }
    add(l->a + opaque(1), l->b + 2, 64);
    for (i = 0; i < 64; i++)
        sum += l->a[i + 1] - (i + 1) - 2 * (i + 2);
    CHECK(sum == 0 && l->a[0] == 0 && l->a[65] == 65);
    for (i = 0; i < 33; i++)
        l->c[i] = (char)('a' + i % 26);
    copy((char *)l->b + 1, l->c + opaque(3), 30);
    CHECK(same(l->b + 1, "defghijklmnopqrstuvwxyzabcdefg", 30) && l->b[0] == 0);
    for (i = 0; i < 32; i++)
        l->a[i + 3] = l->c[i];
    CHECK(same(l->a + 3, "abcdefghij", 10) && l->a[2] == 2 + 2 * 3);
    return 0;
}
