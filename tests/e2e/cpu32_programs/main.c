/* The corpus's own start (it does nothing) and the helpers of check.h; those
   that compare or fill memory touch it one byte at a time. */
#include "check.h"

int opaque(int value)
{
    return value;
}

void *place(void *pointer)
{
    return pointer;
}

int same(const void *a, const void *b, int count)
{
    const volatile u8 *x = a, *y = b;
    for (; count > 0; count--)
        if (*x++ != *y++)
            return 0;
    return 1;
}

void fill(void *p, int byte, int count)
{
    volatile u8 *to = p;
    while (count-- > 0)
        *to++ = (u8)byte;
}

void number(void *p, int count)
{
    volatile u8 *to = p;
    int i;
    for (i = 1; i <= count; i++)
        *to++ = (u8)i;
}

long double from_words(const unsigned int *w)
{
    union {
        long double x;
        unsigned int w[3];
    } e;
    e.w[0] = w[0];
    e.w[1] = w[1];
    e.w[2] = w[2];
    return e.x;
}

float float_of(unsigned int bits)
{
    union {
        float f;
        unsigned int u;
    } b;
    b.u = bits;
    return b.f;
}

double double_of(unsigned long long bits)
{
    union {
        double d;
        unsigned long long u;
    } b;
    b.u = bits;
    return b.d;
}

unsigned int bits_of_float(float f)
{
    union {
        float f;
        unsigned int u;
    } b;
    b.f = f;
    return b.u;
}

unsigned long long bits_of_double(double d)
{
    union {
        double d;
        unsigned long long u;
    } b;
    b.d = d;
    return b.u;
}

/* The C library routine that gcc's strcat calls use when they are not
   expanded in place; the kernel has strlen, strcpy and memcpy. */
char *strcat(char *to, const char *from)
{
    char *end = to;
    while (*end)
        end++;
    while ((*end++ = *from++) != 0)
        ;
    return to;
}

int main(void)
{
    return 0;
}
