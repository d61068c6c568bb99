/* The kernel's functions as board code calls them: their pointer results, which
   gcc reads from a0, used where the source compares or keeps them, a struct
   copied through memcpy, and strings of more than a few KiB. */
#include "check.h"
#include "kernel.h"

/* Large enough that gcc copies it with a call of memcpy. */
struct record {
    int words[24];
};

static char buf[64];
static char *volatile dst = buf;
static volatile int n = 40;
static char long_text[6001], long_copy[6001];

/* The statement expression's value is the struct just copied into p[3]. */
__attribute__((noinline)) static struct record copy_through(struct record *p)
{
    struct record a;
    a = ({ struct record b; b = p[2]; p[3] = b; });
    return a;
}

int kernel_results(void)
{
    struct record r[4], got;
    char *p;

    CHECK(memset(dst, 'x', n) == buf && buf[39] == 'x');
    CHECK(memcpy(dst, "0123456789012345678901234567890123456789", n) == buf && buf[39] == '9');
    CHECK(strcpy(dst, "abc") == buf && buf[3] == 0);
    p = memcpy(place(buf + 8), "copy", 5);
    CHECK(p == buf + 8 && p[0] == 'c' && p[4] == 0);

    fill(r, 0, sizeof r);
    number(&r[2], sizeof r[2]);
    got = copy_through(place(r));
    CHECK(same(&got, &r[2], sizeof got) && same(&r[3], &r[2], sizeof got));

    fill(long_text, 'a', 6000);
    CHECK(strlen(long_text) == 6000);
    CHECK(strcpy(long_copy, long_text) == long_copy && long_copy[5999] == 'a');
    CHECK(strcmp(long_copy, long_text) == 0);
    long_copy[5999] = 'b';
    CHECK(strcmp(long_text, long_copy) < 0);
    return 0;
}
