#include "radix.h"

#include <cctype>

#include "xmem.h"

int hex_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of c as a digit below base, or -1.
static int digit_below(char c, unsigned base)
{
    int digit = hex_digit((unsigned char)c);
    return digit < (int)base ? digit : -1;
}

// Accumulates digits below base, modulo 2^32, up to the first other character.
static uint32_t read_digits(const char *text, unsigned base)
{
    uint32_t value = 0;
    for (int digit; (digit = digit_below(*text, base)) >= 0; text++)
        value = value * base + (unsigned)digit;
    return value;
}

// Reads as scanf's %ld, %lo or %lx would: blanks, one sign, for hexadecimal an
// optional 0x, then digits.
static int32_t read_scanf_style(const char *text, unsigned base)
{
    while (isspace((unsigned char)*text))
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        hex_digit((unsigned char)text[2]) >= 0)
        text += 2;
    uint32_t value = read_digits(text, base);
    return (int32_t)(negative ? 0u - value : value);
}

int32_t parse_int_radix(const char *text, char radix)
{
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 't' || text[1] == 'o' || text[1] == 'b')) {
        radix = text[1];
        text += 2;
    }
    switch (radix) {
    case 'b': {
        bool negative = false;
        for (; *text == '-'; text++)
            negative = !negative;
        uint32_t value = read_digits(text, 2);
        return (int32_t)(negative ? 0u - value : value);
    }
    case 'd':
    case 't':
        return read_scanf_style(text, 10);
    case 'o':
        return read_scanf_style(text, 8);
    case 'x':
        return read_scanf_style(text, 16);
    default:
        fatal_internal_error("unknown radix >%c<", radix);
    }
}

int32_t parse_hex(const char *text)
{
    return read_scanf_style(text, 16);
}
