/* Bit-fields: in char-only structs nested after a char, and int bit-fields
   that begin at an odd byte and straddle bytes; read, written and copied. */
#include "check.h"

struct small {
    unsigned char low : 3, high : 5;
    unsigned char whole;
};

struct outer {
    char lead;
    struct small s;
    struct small pair[2];
};

struct wide {
    char c;
    unsigned int x : 12;
    unsigned int y : 12;
    int z : 7;
};

struct spread {
    u8 head;
    unsigned long bits : 20;
    u8 tail;
};

__attribute__((noinline)) static void bump(struct wide *w)
{
    w->x += 3;
    w->y ^= 0xFFF;
    w->z = -w->z;
}

int bitfields(void)
{
    struct outer o;
    struct wide w = {1, 0xABC, 0x123, -5};
    struct spread s;
    struct small copy;

    fill(&o, 0, sizeof o);
    o.lead = 'L';
    o.s.low = (unsigned char)opaque(5);
    o.s.high = (unsigned char)opaque(17);
    o.s.whole = 200;
    o.pair[1] = o.s;
    copy = o.pair[1];
    CHECK(copy.low == 5 && copy.high == 17 && copy.whole == 200 && o.lead == 'L');
    o.pair[1].high++;
    CHECK(o.pair[1].high == 18 && o.s.high == 17 && o.pair[0].whole == 0);

    bump(&w);
    CHECK(w.c == 1 && w.x == 0xABF && w.y == 0xEDC && w.z == 5);
    w.x = (unsigned)opaque(0xFFF);
    CHECK(w.x == 0xFFF && w.y == 0xEDC);

    fill(&s, 0xFF, sizeof s);
    s.bits = (unsigned long)opaque(0x12345);
    s.head = 0;
    CHECK(s.bits == 0x12345 && s.head == 0 && s.tail == 0xFF);
    s.bits += 0x10;
    CHECK(s.bits == 0x12355);
    return 0;
}
