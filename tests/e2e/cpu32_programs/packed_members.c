/* Members of packed structs, and of one under #pragma pack(1), that lie at odd
   offsets: the program asks for that layout, and the compiler, which knows
   where they lie, reads and writes them a piece at a time. */
#include "check.h"

struct four {
    char x[4];
};

struct __attribute__((packed)) packed {
    char c;
    int i;
    short s;
    long long l;
    struct four in;
    unsigned int bits : 20;
};

/* A struct that holds a packed one after a char. */
struct holder {
    char c;
    struct packed p;
};

#pragma pack(1)
struct record {
    u8 kind;
    unsigned short length;
    unsigned long offset;
};
#pragma pack()

static struct packed global_packed;

__attribute__((noinline)) static int set_and_check(struct packed *p)
{
    p->i = opaque(0x12345678);
    p->s = (short)opaque(-7);
    p->l = 0x0102030405060708LL;
    p->i += 1;
    return p->i == 0x12345679 && p->s == -7 && p->l == 0x0102030405060708LL;
}

__attribute__((noinline)) static struct packed made(int k)
{
    struct packed p;
    struct four in = {{k, k + 1, k + 2, k + 3}};
    p.c = (char)k;
    p.i = k;
    p.s = (short)k;
    p.l = k;
    p.in = in;
    p.bits = (unsigned)k;
    return p;
}

int packed_members(void)
{
    struct packed local;
    struct holder h, g;
    struct record records[3];
    int k = opaque(1);

    CHECK(sizeof(struct packed) == 22 && sizeof(struct record) == 7);
    CHECK(set_and_check(&global_packed) && set_and_check(&local));
    h.c = 'h';
    h.p = made(opaque(9));
    g = h;
    CHECK(g.c == 'h' && g.p.l == 9 && same(&g.p.in, "\11\12\13\14", 4) && g.p.bits == 9);
    g.p.bits += 0x12340;
    global_packed.in = g.p.in;
    CHECK(g.p.bits == 0x12349 && global_packed.in.x[3] == 12 && global_packed.s == -7);
    records[k].kind = 3;
    records[k].length = (unsigned short)opaque(0xBEEF);
    records[k].offset = (unsigned long)opaque(0x00C0FFEE);
    records[2] = records[k];
    CHECK(records[2].length == 0xBEEF && records[2].offset == 0x00C0FFEE);
    CHECK(same((char *)records + 7, "\3\xBE\xEF\0\xC0\xFF\xEE", 7));
    return 0;
}
