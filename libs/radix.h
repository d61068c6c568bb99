// Integers written in binary, decimal, octal or hexadecimal. The radix letter is
// b, d or t (decimal), o or x; a leading "0x", "0t", "0o" or "0b" overrides it.
// Values are signed 32-bit: longer numbers keep their low 32 bits, so "ffffffff"
// in hexadecimal is -1. Text without digits reads as 0.
// hex_digit is the one place a hexadecimal digit becomes its value.
#pragma once

#include <cstdint>

int32_t parse_int_radix(const char *text, char radix);
// The same reading of a text that must be one number and nothing else (blanks
// aside) of 32 bits: 1 and *value, or 0 for text without digits, with more after
// them, or a number below -2^31 or above 2^32 - 1 (from 2^31 up it comes back as
// its 32 bits, negative, as a board word would).
int parse_int_radix_whole(const char *text, char radix, int32_t *value);
int32_t parse_hex(const char *text);
// 0..15 for '0'-'9', 'a'-'f', 'A'-'F'; -1 for any other character.
int hex_digit(int c);
// Whether every character of text is a hexadecimal digit (the empty text too).
bool all_hex(const char *text);
