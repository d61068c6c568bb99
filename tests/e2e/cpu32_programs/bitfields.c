/* Bit-fields: in char-only structs nested after a char, int bit-fields that
   begin at an odd byte and straddle bytes, and fields of exactly 16 bits at an
   odd byte, which gcc would read with one word load; read, written and
   copied. */
#include "check.h"

/* low takes 3 bits and high takes the other 5 of one byte, so writing either field must keep the
   other. */
struct small {
    unsigned char low : 3, high : 5;
    unsigned char whole;
};

/* pair[0] is zeroed by the fill and is never written afterwards; it shows that copies into pair[1]
   stay in their own bytes. */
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

struct word_after_char {
    char a;
    unsigned short b : 16;
};

struct int_after_char {
    char a;
    int b : 16;
};

/* The zero-width long field, then an 8-bit m1, leaves m2 as a 16-bit field that starts one byte
   in. */
struct word_after_zero_width {
    long : 0;
    signed char m1 : 8;
    unsigned short m2 : 16;
};

struct __attribute__((packed)) packed_five {
    char x[5];
};

struct word_after_five {
    struct packed_five head;
    unsigned short field : 16;
};

static struct word_after_char g_word_after_char;
static struct int_after_char g_int_after_char;
static struct word_after_zero_width g_word_after_zero_width;
static struct word_after_five g_word_after_five;

__attribute__((noinline)) static int read_after_char(const struct word_after_char *p,
                                                     const struct int_after_char *q)
{
    /* int_after_char.b is a signed 16-bit field, so -2 reads back as -2 and the sum is 0xFEDC - 2
       = 0xFEDA. */
    return p->b + q->b;
}

__attribute__((noinline)) static int read_globals(void)
{
    /* m1 is signed and reads -3, while m2 is unsigned and reads 0x8001; the total adds up as
       checked below. */
    return g_word_after_char.b + g_int_after_char.b + g_word_after_zero_width.m1 +
           g_word_after_zero_width.m2 + g_word_after_five.field;
}

__attribute__((noinline)) static void bump(struct wide *w)
{
    /* With x 0xABC, y 0x123 and z -5, the results are 0xABF, 0xEDC and 5. All three fit their
       widths. */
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
    /* pair[1] is copied whole and then copied back out. Incrementing pair[1].high later must leave
       o.s.high at 17. */
    o.pair[1] = o.s;
    copy = o.pair[1];
    CHECK(copy.low == 5 && copy.high == 17 && copy.whole == 200 && o.lead == 'L');
    o.pair[1].high++;
    CHECK(o.pair[1].high == 18 && o.s.high == 17 && o.pair[0].whole == 0);

    bump(&w);
    CHECK(w.c == 1 && w.x == 0xABF && w.y == 0xEDC && w.z == 5);
    /* x at its largest value, 0xFFF, fills all 12 bits, and y, which shares bytes with it, must
       stay 0xEDC. */
    w.x = (unsigned)opaque(0xFFF);
    CHECK(w.x == 0xFFF && w.y == 0xEDC);

    /* Filling with 0xFF first shows that writing the 20-bit field leaves tail untouched. 0x12345
       fits under the field's limit of 0xFFFFF. */
    fill(&s, 0xFF, sizeof s);
    s.bits = (unsigned long)opaque(0x12345);
    s.head = 0;
    CHECK(s.bits == 0x12345 && s.head == 0 && s.tail == 0xFF);
    s.bits += 0x10;
    CHECK(s.bits == 0x12355);

    g_word_after_char.b = (unsigned short)opaque(0xFEDC);
    g_int_after_char.b = opaque(-2);
    g_word_after_zero_width.m1 = (signed char)opaque(-3);
    g_word_after_zero_width.m2 = (unsigned short)opaque(0x8001);
    g_word_after_five.field = (unsigned short)opaque(0x1234);
    CHECK(read_after_char(place(&g_word_after_char), place(&g_int_after_char)) == 0xFEDA);
    CHECK(read_globals() == 0xFEDA - 3 + 0x8001 + 0x1234);
    /* On the big-endian CPU32, 0x1234 must land as 0x12 at byte 5 and 0x34 at byte 6, right after
       the packed head. */
    CHECK(same((char *)&g_word_after_five + 5, "\x12\x34", 2));
    return 0;
}
