#include "radix.h"

#include <cctype>
#include <cstring>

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

bool all_hex(const char *text)
{
    return text[strspn(text, "0123456789abcdefABCDEF")] == '\0';
}

// The value of c as a digit below base, or -1.
static int digit_below(char c, unsigned base)
{
    int digit = hex_digit((unsigned char)c);
    return digit < (int)base ? digit : -1;
}

// Where a reading stopped, how many digits it took, and whether the number went
// beyond 32 bits (below -2^31 or above 2^32 - 1) before it was cut to them.
struct reading_end {
    const char *at;
    int digits;
    bool wide;
};

// Accumulates digits below base, modulo 2^32, up to the first other character.
static uint32_t read_digits(const char *text, unsigned base, reading_end *end)
{
    uint64_t value = 0;
    end->digits = 0;
    end->wide = false;
    for (int digit; (digit = digit_below(*text, base)) >= 0; text++, end->digits++) {
        value = value * base + (unsigned)digit;
        end->wide = end->wide || value > UINT32_MAX;
        value &= UINT32_MAX;
    }
    end->at = text;
    return (uint32_t)value;
}

// The reading's value with its sign; a negative one beyond -2^31 is wide too.
static int32_t signed_reading(uint32_t magnitude, bool negative, reading_end *end)
{
    if (negative && magnitude > 0x80000000u)
        end->wide = true;
    return (int32_t)(negative ? 0u - magnitude : magnitude);
}

// Reads as scanf's %ld, %lo or %lx would: blanks, one sign, for hexadecimal an
// optional 0x, then digits.
static int32_t read_scanf_style(const char *text, unsigned base, reading_end *end)
{
    while (isspace((unsigned char)*text))
        text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        text++;
    if (base == 16 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        hex_digit((unsigned char)text[2]) >= 0)
        text += 2;
    uint32_t value = read_digits(text, base, end);
    return signed_reading(value, negative, end);
}

static int32_t read_radix(const char *text, char radix, reading_end *end)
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
        uint32_t value = read_digits(text, 2, end);
        return signed_reading(value, negative, end);
    }
    case 'd':
    case 't':
        return read_scanf_style(text, 10, end);
    case 'o':
        return read_scanf_style(text, 8, end);
    case 'x':
        return read_scanf_style(text, 16, end);
    default:
        fatal_internal_error("unknown radix >%c<", radix);
    }
}

int32_t parse_int_radix(const char *text, char radix)
{
    reading_end end;
    return read_radix(text, radix, &end);
}

int parse_int_radix_whole(const char *text, char radix, int32_t *value)
{
    reading_end end;
    int32_t result = read_radix(text, radix, &end);
    while (isspace((unsigned char)*end.at))
        end.at++;
    if (end.digits == 0 || *end.at != '\0' || end.wide)
        return 0;
    *value = result;
    return 1;
}

int32_t parse_hex(const char *text)
{
    reading_end end;
    return read_scanf_style(text, 16, &end);
}
