/* memcpy, memset, memmove, memcmp, strcpy and strlen of short constant sizes,
   on places the compiler knows to be odd and on places it cannot know. */
#include "check.h"
#include "kernel.h"

struct odd {
    char lead;
    char buf[19];
};

int string_builtins(void)
{
    struct odd o;
    /* place hides that p is o.buf + 2, so the compiler cannot know where p lies. */
    char *p = place(o.buf + 2);
    short word = (short)opaque(0x1234);
    long two[2] = {opaque(0x01020304), opaque(0x05060708)};

    fill(&o, 0, sizeof o);
    __builtin_memcpy(o.buf, "abcdefgh", 8);
    CHECK(same(o.buf, "abcdefgh", 8) && o.lead == 0);
    __builtin_memset(o.buf + 2, 'z', 6);
    CHECK(same(o.buf, "abzzzzzz", 8));
    __builtin_memmove(o.buf + 1, o.buf, 4);
    CHECK(same(o.buf, "aabzzzzz", 8));
    __builtin_strcpy(o.buf, "xyz1234");
    CHECK(same(o.buf, "xyz1234", 8));
    CHECK(__builtin_memcmp(o.buf, "xyz1", 4) == 0 && __builtin_memcmp(o.buf, "xyz2", 4) < 0);
    CHECK(__builtin_strlen(o.buf) == 7);

    __builtin_memcpy(p, "12345678", 8);
    CHECK(same(o.buf, "xy12345678", 10));
    /* p + 1 is o.buf + 3; the bytes 12 34 show that the target stores the high byte first. */
    __builtin_memcpy(p + opaque(1), &word, 2);
    CHECK(same(o.buf + 3, "\x12\x34", 2));
    __builtin_memcpy(p + 1, two, 8);
    CHECK(same(o.buf + 3, "\1\2\3\4\5\6\7\10", 8));
    /* p + 3 is o.buf + 5, which holds the 3 and 4 just copied. */
    __builtin_memcpy(&word, p + 3, 2);
    CHECK(word == 0x0304);
    /* o.buf + 1 now holds 'y', '1' and then 1 to 6, so the words read 0x79310102 and 0x03040506. */
    __builtin_memcpy(two, o.buf + 1, 8);
    CHECK(two[0] == 0x79310102 && two[1] == 0x03040506);
    __builtin_memset(p, 0, 9);
    CHECK(same(o.buf, "xy\0\0\0\0\0\0\0\0\0", 11));
    strcpy(p, "odd");
    memcpy(p + 5, "place", 6);
    CHECK(strlen(p) == 3 && strcmp(p + 5, "place") == 0);
    return 0;
}
