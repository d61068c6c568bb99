/* A local struct of 17 bytes initialised from a string and a byte. */
#include "check.h"

struct T {
    unsigned char s[16];
    unsigned char a;
};

int init_from_string(void)
{
    struct T t = {"hello", 42};
    struct T u = {"a longer text!", (u8)opaque(7)};
    CHECK(same(t.s, "hello\0\0\0\0\0\0\0\0\0\0\0", 16) && t.a == 42);
    CHECK(same(u.s, "a longer text!\0", 16) && u.a == 7);
    return 0;
}
