/* Runtime helpers of board programs and libraries (exit and abort, which only
   programs have, are a member of their own: exit.c). */
#include "defaults.h"
#include "kernel.h"

int puts(const char *text)
{
    int length = print(text);
    print("\n");
    return length + 1;
}

void *memmove(void *to, const void *from, unsigned int count)
{
    unsigned char *d = to;
    const unsigned char *s = from;
    if (d < s)
        while (count-- > 0)
            *d++ = *s++;
    else
        while (count-- > 0)
            d[count] = s[count];
    return to;
}

int memcmp(const void *a, const void *b, unsigned int count)
{
    const unsigned char *x = a, *y = b;
    for (; count > 0; count--, x++, y++)
        if (*x != *y)
            return *x < *y ? -1 : 1;
    return 0;
}
