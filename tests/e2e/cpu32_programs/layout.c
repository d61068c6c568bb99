/* The board's struct layout: every struct and union not declared packed has
   the alignment 2 and a size rounded up to 2 bytes, as the classic m68k ABI
   lays them out and as typed C at the prompt does; packed structs and those
   under #pragma pack(1) keep their own. */
#include "check.h"

struct a3 {
    char x[3];
};
struct a1 {
    char x;
};
union u3 {
    char x[3];
};
struct after_char {
    char c;
    struct a1 s;
};
struct with_short {
    char c;
    short s;
};
struct with_long {
    char c;
    long l;
};
struct with_double {
    char c;
    double d;
};
struct bits {
    unsigned char a : 3;
};
struct __attribute__((packed)) packed {
    char c;
    short s;
};
#pragma pack(1)
struct pragma_packed {
    char x[3];
};
#pragma pack()

/* Objects of the types whose stabs the test reads. */
struct after_char pairs[2];
union u3 three_chars[2];

/* The sizes in the order of the test that compares them with the prompt's. */
int layout_sizes[] = {
    sizeof(struct a3),         sizeof(struct a1),       sizeof(union u3),
    sizeof(struct after_char), sizeof(struct with_short), sizeof(struct with_long),
    sizeof(struct with_double), sizeof(struct bits),
};

int layout(void)
{
    struct a3 three[4];
    CHECK(sizeof(struct a3) == 4 && __alignof__(struct a3) == 2);
    CHECK(sizeof(struct a1) == 2 && sizeof(union u3) == 4 && __alignof__(union u3) == 2);
    CHECK(sizeof(struct after_char) == 4 && __builtin_offsetof(struct after_char, s) == 2);
    CHECK(sizeof(struct with_short) == 4 && sizeof(struct with_long) == 6);
    CHECK(sizeof(struct with_double) == 10 && sizeof(struct bits) == 2);
    CHECK(sizeof three == 16 && ((char *)&three[1] - (char *)three) == 4);
    CHECK((char *)&pairs[1] - (char *)pairs == 4 && (char *)&three_chars[1] - (char *)three_chars == 4);
    CHECK(sizeof(struct packed) == 3 && __alignof__(struct packed) == 1);
    CHECK(sizeof(struct pragma_packed) == 3);
    CHECK(layout_sizes[opaque(2)] == 4);
    return 0;
}
