/* The programs of this corpus are ordinary C whose code must make no word or
   long access at an odd address, which the 68332 answers with an address error.
   Each file is one program: a function named after the file that returns 0 when
   every check holds, else the line of the first check that failed. The helpers
   are in main.c, a unit of its own, so that the compiler knows neither the
   values nor the places they hand back and cannot fold an access away. */
#ifndef CHECK_H
#define CHECK_H

#define CHECK(condition)          \
    do {                          \
        if (!(condition))         \
            return __LINE__;      \
    } while (0)

/* The number of entries of an array. */
#define COUNT(table) (int)(sizeof table / sizeof table[0])

typedef unsigned char u8;

int opaque(int value);      /* value itself */
void *place(void *pointer); /* pointer itself */
/* 1 when the count bytes at a and b are equal. */
int same(const void *a, const void *b, int count);
/* Sets count bytes at p to byte, one at a time. */
void fill(void *p, int byte, int count);
/* Bytes 1, 2, 3, ... from p on, one at a time. */
void number(void *p, int count);
/* The long double whose three words in the m68k's extended format are at w. */
long double from_words(const unsigned int *w);
/* The float and the double of the given bits, and the bits of a float and a
   double. */
float float_of(unsigned int bits);
double double_of(unsigned long long bits);
unsigned int bits_of_float(float f);
unsigned long long bits_of_double(double d);

/* Every relation of a and b, as C's operators and builtins compute them, agrees
   with order: -1, 0 or 1 as a < b, a == b, a > b, and 2 for unordered. */
#define RELATIONS_HOLD(a, b, order)                                                               \
    (((a) < (b)) == ((order) == -1) && ((a) <= (b)) == ((order) == -1 || (order) == 0) &&         \
     ((a) > (b)) == ((order) == 1) && ((a) >= (b)) == ((order) == 1 || (order) == 0) &&           \
     ((a) == (b)) == ((order) == 0) && ((a) != (b)) == ((order) != 0) &&                          \
     __builtin_isunordered(a, b) == ((order) == 2) && __builtin_isless(a, b) == ((order) == -1) && \
     __builtin_isgreaterequal(a, b) == ((order) == 1 || (order) == 0) &&                          \
     __builtin_islessgreater(a, b) == ((order) == -1 || (order) == 1))

#endif
