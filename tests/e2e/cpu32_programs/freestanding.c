/* The compiler's own headers, which every freestanding program may use, and a
   function of a variable number of arguments. */
#include <float.h>
#include <iso646.h>
#include <limits.h>
#include <stdalign.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdnoreturn.h>

#include "check.h"

struct s3 {
    char c[3];
};

/* The sum of the arguments, one for each letter of kinds: 'i' an int, 'l' a
   long long, 's' a struct s3 (its three chars), 'p' a pointer to an int; and
   when the first is an int, read again from a copy of the list, 1000 times
   it. */
static int64_t sum(const char *kinds, ...)
{
    va_list args, again;
    int64_t total = 0;
    char first = kinds[0];
    va_start(args, kinds);
    va_copy(again, args);
    for (; *kinds; kinds++) {
        switch (*kinds) {
        case 'i': total += va_arg(args, int); break;
        case 'l': total += va_arg(args, long long); break;
        case 's': {
            struct s3 v = va_arg(args, struct s3);
            total += v.c[0] + v.c[1] + v.c[2];
            break;
        }
        case 'p': total += *va_arg(args, int *); break;
        }
    }
    if (first == 'i')
        total += va_arg(again, int) * 1000;
    va_end(again);
    va_end(args);
    return total;
}

noreturn void stop(void)
{
    for (;;)
        ;
}

struct aligned {
    char c;
    alignas(4) char four;
};

int freestanding(void)
{
    struct s3 v = {{1, 2, 3}};
    int seven = 7;
    bool yes = opaque(5);
    uint8_t byte = UINT8_MAX;
    int32_t least = INT32_MIN;
    uintptr_t address = (uintptr_t)&seven;
    size_t size = sizeof(struct aligned);
    ptrdiff_t apart = &seven - &seven;
    void (*never)(void) = stop;

    CHECK(sum("i", 4) == 4 + 4000);
    CHECK(sum("isl", 10, v, 1LL << 40) == 10 + 6 + (1LL << 40) + 10000);
    CHECK(sum("sip", v, -3, &seven) == 6 - 3 + 7);
    CHECK(yes == true and byte == 255 and least == -2147483647 - 1 and apart == 0);
    CHECK(CHAR_BIT == 8 && INT_MAX == 2147483647 && LONG_MAX == INT_MAX && SHRT_MIN == -32768);
    CHECK(FLT_MANT_DIG == 24 && DBL_MANT_DIG == 53 && sizeof(int64_t) == 8);
    CHECK(alignof(struct aligned) == 4 && size == 8 && offsetof(struct aligned, four) == 4);
    CHECK(address % 2 == 0 && never != NULL && INTPTR_MAX == INT32_MAX);
    return 0;
}
