/* Char arrays: local ones initialised from strings of odd lengths, array
   members after a char initialised and filled, bytes stored and read side by
   side at odd places. */
#include "check.h"

struct named {
    u8 kind;
    char name[4];
    char code[2];
    char text[9];
};

struct named global_named = {1, "abc", "z", "eight ch"};

int char_arrays(void)
{
    char three[3] = "ab", five[5] = "abcd", seven[] = "abcdef", thirteen[13] = "twelve chars";
    struct named n = {2, "xyz", "q", "one two"};
    struct named m;
    char *p = place(n.text + 1);
    unsigned long whole;

    CHECK(same(three, "ab", 3) && same(five, "abcd", 5) && same(seven, "abcdef", 7));
    CHECK(same(thirteen, "twelve chars", 13));
    CHECK(n.kind == 2 && same(n.name, "xyz", 4) && same(n.code, "q", 2));
    CHECK(same(n.text, "one two\0", 9));
    CHECK(same(&global_named, "\1abc\0z\0eight ch", 16));

    m = global_named;
    m.name[0] = 'A';
    m.name[1] = 'B';
    m.name[2] = 'C';
    m.name[3] = 'D';
    m.code[0] = (char)opaque('1');
    m.code[1] = (char)opaque('2');
    CHECK(same(m.name, "ABCD12", 6) && m.kind == 1);

    p[0] = 'w';
    p[1] = 'x';
    p[2] = 'y';
    p[3] = 'z';
    CHECK(same(n.text, "owxyzwo", 7));
    whole = (unsigned long)(u8)m.name[0] << 24 | (unsigned long)(u8)m.name[1] << 16 |
            (unsigned long)(u8)m.name[2] << 8 | (u8)m.name[3];
    CHECK(whole == 0x41424344);
    whole = (unsigned long)(u8)p[0] << 24 | (unsigned long)(u8)p[1] << 16 |
            (unsigned long)(u8)p[2] << 8 | (u8)p[3];
    CHECK(whole == 0x7778797a);
    return 0;
}
