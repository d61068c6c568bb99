// Command-line option tables. A program describes its options as a static array of
// option_row ended by an all-null row; parse_args applies a command line to it and
// hands back the words that are not options, usage prints it as help text.
//
// Type letters and the variable that address points at:
//   B, N, b, n  int flag      ("B~" and "b~" invert what they store)
//   p           void (*)()    called
//   d double, f float         the next word read as a number
//   i, l        int32_t       the next word read by parse_int_radix; a second
//                             letter is the radix (default t, decimal)
//   s           std::string   the first blank-separated run of the next word
// A number must read whole and fit its type (i and l: 32 bits, from -2^31 to
// 2^32 - 1); any other value word is refused with a message naming it on standard
// error, the variable keeps its value and the option comes back as a leftover word.
#pragma once

#include <vector>

struct option_row {
    const char *name;
    const char *type;
    void *address;
    const char *help;
};

// words: the null-terminated words after the program name. The result holds the
// leftover words (the caller's own pointers) in the order they came. *refused,
// when given, tells whether a value word was refused: a caller that takes
// leftover words as its operands stops on it.
std::vector<char *> parse_args(const option_row *table, char *const *words,
                               bool *refused = nullptr);

// Prints "Usage: <program> [options] <tail>" and one line per row on standard error.
void usage(const option_row *table, char *const *argv, const char *tail);
