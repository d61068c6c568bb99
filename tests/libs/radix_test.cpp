/*
 * Checks the radix parsers against tables of text, radix letter and expected result.
 * parse_int_radix reads as much of a number as it can and gives 0 when it reads none, while
 * parse_int_radix_whole reports whether the whole text was one number and leaves the value at 0
 * when it was not. Smaller tables cover parse_hex, the one-character hex_digit and the
 * whole-string all_hex test. A death test checks that a radix letter the parser does not know ends
 * the program with status 255 and a fixed message.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "radix.h"

// The radix letter is only a default: a 0x, 0t, 0o, 0b or 0d prefix overrides it, but upper-case
// 0X is not a prefix, so "0X1F" under 'd' stops after the 0. Reading stops at the first character
// that is not a digit: "1021" in binary gives 2 and "12abc" gives 12. Values wrap to 32 bits, so
// "ffffffff" gives -1 and "100000001" loses its top digit and gives 1. Under 'x', "0d12" is the
// hex number 0xd12 rather than a decimal prefix.
TEST(Radix, ReadsEveryRadixAndPrefix)
{
    // text is read with radix as its default letter, and value is the int32_t expected, 0 when no
    // digit could be read.
    struct Case {
        const char *text;
        char radix;
        int32_t value;
    } cases[] = {
        {"123", 't', 123},      {"0x1f", 't', 31},     {"0t99", 't', 99},
        {"0o17", 't', 15},      {"0b101", 't', 5},     {"12abc", 't', 12},
        {"-7", 't', -7},        {"  +42", 'd', 42},    {"0X1F", 'd', 0},
        {"0X1F", 'x', 31},      {"0", 'x', 0},         {"1f", 'x', 31},
        {"-1f", 'x', -31},      {"ffffffff", 'x', -1}, {"100000001", 'x', 1},
        {"17", 'o', 15},        {"-17", 'o', -15},     {"89", 'o', 0},
        {"0x", 'x', 0},         {"", 't', 0},          {"abc", 'd', 0},
        {"zz", 'x', 0},         {"-", 'b', 0},         {"--11", 'b', 3},
        {"---11", 'b', -3},     {"1021", 'b', 2},      {"0b", 'd', 0},
        {"0d12", 'x', 0xd12},   {"4294967295", 't', -1},
        // A sign may follow a prefix; only decimal, octal and hex skip blanks.
        {"0x-1f", 't', -31},    {"0b-101", 'd', -5},   {"0o-17", 'x', -15},
        {"0t+9", 'b', 9},       {" 12", 'd', 12},      {"\t-12", 't', -12},
        {" 101", 'b', 0},       {" 0x10", 'd', 0},     {"0x 5", 'd', 5},
        {"-0x10", 'x', -16},    {"077", 'o', 63},      {"0777", 'd', 777},
    };
    // A failure names both the text and the radix, because many rows share the same text.
    for (const Case &c : cases)
        EXPECT_EQ(parse_int_radix(c.text, c.radix), c.value) << c.text << " radix " << c.radix;
}

// whole is 1 only when digits were read and nothing but blanks follows them, so " -7 " passes and
// "1 2" fails. The accepted range runs from -2^31 to 2^32 - 1. For example, octal "37777777777" is
// 2^32 - 1 and is stored as -1, while "4294967296" is one past the range and is rejected.
TEST(Radix, AWholeNumberHasDigitsAndNothingAfterThem)
{
    struct Case {
        const char *text;
        char radix;
        int whole;
        int32_t value;
    } cases[] = {
        {"123", 't', 1, 123},  {"0x1f", 't', 1, 31}, {" -7 ", 't', 1, -7},
        {"ffffffff", 'x', 1, -1}, {"0", 't', 1, 0},  {"--11", 'b', 1, 3},
        {"12abc", 't', 0, 0},  {"zzz", 't', 0, 0},   {"", 't', 0, 0},
        {"0x", 't', 0, 0},     {"-", 't', 0, 0},     {"0b102", 'd', 0, 0},
        {"1 2", 'd', 0, 0},
        // 32 bits: from -2^31 to 2^32 - 1, the upper half as its bits.
        {"4294967295", 't', 1, -1},   {"4294967296", 't', 0, 0},
        {"-2147483648", 't', 1, INT32_MIN}, {"-2147483649", 't', 0, 0},
        {"0x100000000", 't', 0, 0},   {"99999999999", 'd', 0, 0},
        {"-80000001", 'x', 0, 0},     {"37777777777", 'o', 1, -1},
        {"111111111111111111111111111111111", 'b', 0, 0},
    };
    for (const Case &c : cases) {
        // value starts at 0, so each rejected row also shows that a failed parse leaves value at
        // 0.
        int32_t value = 0;
        EXPECT_EQ(parse_int_radix_whole(c.text, c.radix, &value), c.whole) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// parse_hex reads only hex digits, so a text that looks like a binary prefix is still read as hex
// digits.
TEST(Radix, ParseHexHasNoPrefixRule)
{
    EXPECT_EQ(parse_hex("0x10"), 16); // scanf's optional 0x, not the radix rule
    // The digits 0, b and 1 give 0xb1, not binary 1.
    EXPECT_EQ(parse_hex("0b1"), 0xb1);
    EXPECT_EQ(parse_hex("DEADBEEF"), (int32_t)0xDEADBEEF);
    EXPECT_EQ(parse_hex(""), 0);
}

// Every character just below or above the ranges '0'-'9', 'a'-'f' and 'A'-'F' is listed, together
// with a NUL, the high byte 0xE9 and -1, and each must give -1.
TEST(Radix, HexDigitValuesAndTheirEdges)
{
    struct Case {
        int c;
        int value;
    } cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
        {'/', -1}, {':', -1}, {'`', -1}, {'g', -1}, {'@', -1}, {'G', -1},
        {' ', -1}, {0, -1},   {0xE9, -1}, {-1, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hex_digit(c.c), c.value) << "character " << c.c;
}

// The empty string passes because it holds no character that is not a hex digit, while a prefix, a
// sign or any blank fails.
TEST(Radix, AllHexTakesEveryDigitAndNothingElse)
{
    struct Case {
        const char *text;
        bool hex;
    } cases[] = {
        {"0123456789abcdefABCDEF", true}, {"", true}, {"12g4", false},
        {"0x12", false}, {" 12", false}, {"12 ", false}, {"-1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(all_hex(c.text), c.hex) << '"' << c.text << '"';
}

TEST(RadixDeath, UnknownRadixIsFatal)
{
    // The message goes to standard output; gtest matches what reaches stderr.
    auto parse_with_stdout_seen = [](char radix) {
        fflush(stdout); // what the test program printed before stays out of it
        // The message goes to stdout, so stdout is pointed at stderr inside the child process that
        // EXPECT_EXIT runs, where the death-test matcher can see it.
        dup2(2, 1);
        parse_int_radix("12", radix);
    };
    // 'X' and 'D' are unknown letters, which shows the radix letters are case-sensitive even
    // though 'x' and 'd' are accepted.
    for (char radix : {'q', 'X', 'D'})
        EXPECT_EXIT(parse_with_stdout_seen(radix), testing::ExitedWithCode(255),
                    std::string("^Fatal internal error:\nunknown radix >") + radix + "<\n$");
}
