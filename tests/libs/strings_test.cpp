/*
 * Checks the string helpers, most of which return newly allocated text that take and take_words
 * copy and then free. The tests cover building and concatenating, formatting with no length limit,
 * searching, and skipping over or up to a set of characters. They also cover cursor-based
 * tokenizing, which yields a final empty token, against splitting, which drops empty words. The
 * last tests cover escaping bytes for display and the string_temp ring, which keeps a fixed number
 * of registered strings alive.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "string_test_support.h"
#include "strings.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

TEST(Strings, Building)
{
    EXPECT_EQ(take(string_dup("abc")), "abc");
    EXPECT_EQ(take(string_dup("")), "");
    EXPECT_EQ(take(string_prefix("abcdef", 3)), "abc");
    // A prefix longer than the text stops at its terminator, and a prefix of 0 gives an empty
    // string.
    EXPECT_EQ(take(string_prefix("ab", 10)), "ab");
    EXPECT_EQ(take(string_prefix("ab", 0)), "");
    EXPECT_EQ(take(string_concat("vek", ".cfg")), "vek.cfg");
    EXPECT_EQ(take(string_concat("", "")), "");
    // string_concat_n takes any number of pieces and stops at the nullptr that ends the list, and
    // empty pieces add nothing.
    EXPECT_EQ(take(string_concat_n("a", "", "bc", "d", nullptr)), "abcd");
    EXPECT_EQ(take(string_concat_n("only", nullptr)), "only");
    EXPECT_EQ(take(string_printf_dup("%s=%d", "VEK_ARCH", 332)), "VEK_ARCH=332");
}

// 6000 characters is far beyond a typical fixed buffer, so the result shows the formatter sizes
// its output to fit.
TEST(Strings, FormattedTextsAreNeverCutShort)
{
    std::string long_name(6000, 'n');
    EXPECT_EQ(take(string_printf_dup("<%s>", long_name.c_str())), "<" + long_name + ">");
    EXPECT_EQ(string_printf("<%s>", long_name.c_str()), "<" + long_name + ">");
    EXPECT_EQ(string_printf("%ldL %s", 12L, ""), "12L ");
    EXPECT_EQ(string_printf("%s", ""), "");
}

TEST(Strings, FindAndSkipSets)
{
    const char *abc = "abc";
    EXPECT_EQ(string_find(abc, "xyz"), nullptr);
    // An empty needle matches at the start of "abc" but gives nullptr in an empty text, so the
    // empty needle matches only inside non-empty text.
    EXPECT_EQ(string_find(abc, ""), abc);
    EXPECT_EQ(string_find("", ""), nullptr);
    EXPECT_EQ(string_find("", "a"), nullptr);
    EXPECT_EQ(string_find(abc, "bc"), abc + 1);
    EXPECT_EQ(string_find(abc, "abcd"), nullptr);

    const char *text = "  \tword rest";
    // string_skip_set returns the first character outside the set, and string_skip_to_set returns
    // the first character inside it, or the terminator when there is none, as with abc + 3.
    EXPECT_EQ(string_skip_set(text, " \t"), text + 3);
    EXPECT_EQ(string_skip_to_set(text + 3, " \t"), text + 7);
    const char *blanks = "   ";
    EXPECT_EQ(string_skip_set(blanks, " "), blanks + 3);
    EXPECT_EQ(string_skip_to_set(abc, ","), abc + 3);
}

// The separators that follow a token are skipped as well. In "a,,b" the cursor moves to offset 3,
// just before "b", after the first token. Once the text is used up, each call gives an empty token
// and leaves the cursor at the end.
TEST(Strings, NextTokenMovesTheCursor)
{
    struct Case {
        const char *text;
        const char *separators;
        std::vector<std::string> tokens; // in order; the last is taken at the end
        std::vector<int> cursor_after;   // offset of the cursor after each token
    } cases[] = {
        {"a,,b", ",", {"a", "b", ""}, {3, 4, 4}},
        {",,x,", ",", {"x", ""}, {4, 4}},
        {"", ",", {""}, {0}},
        {",,,", ",", {""}, {3}},
        {" ls  -l ", " \t", {"ls", "-l", ""}, {5, 8, 8}},
    };
    for (const Case &c : cases) {
        const char *cursor = c.text;
        for (size_t i = 0; i < c.tokens.size(); i++) {
            EXPECT_EQ(take(string_next_token(&cursor, c.separators)), c.tokens[i]) << c.text;
            EXPECT_EQ(cursor - c.text, c.cursor_after[i]) << c.text << " token " << i;
        }
    }
}

// Runs of separators yield no empty words. An empty separator set keeps the whole text as one
// word, and a text of only separators gives no words.
TEST(Strings, SplitMakesNoEmptyWords)
{
    struct Case {
        const char *text;
        const char *separators;
        std::vector<std::string> words;
    } cases[] = {
        {"  ls \t -l  ", " \t", {"ls", "-l"}},
        {"", " \t", {}},
        {" \t \t", " \t", {}},
        {"one", " ", {"one"}},
        {"a,,b,c", ",", {"a", "b", "c"}},
        {"no separators at all", "", {"no separators at all"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take_words(string_split(c.text, c.separators)), c.words) << c.text;
}

// Control bytes, DEL, bytes above 0x7F and the backslash itself each become \x with two lower-case
// hex digits. Because a literal backslash is escaped too, every backslash in the output starts an
// escape.
TEST(Strings, ShownTextCannotDriveATerminal)
{
    EXPECT_EQ(string_shown("plain text 1.5b5"), "plain text 1.5b5");
    EXPECT_EQ(string_shown("\x1b[2Jname\r\n"), "\\x1b[2Jname\\x0d\\x0a");
    EXPECT_EQ(string_shown(std::string("a\0b\x7f\xe9\\", 6)), "a\\x00b\\x7f\\xe9\\x5c");
}

// Twenty strings handed to string_temp all stay readable. The twenty-first frees the oldest, while
// the second is kept.
TEST(Strings, TemporaryRingKeepsTwentyAlive)
{
    std::vector<char *> registered;
    for (int i = 0; i < 20; i++)
        registered.push_back(string_temp(string_printf_dup("temp %d", i)));
    for (int i = 0; i < 20; i++) // all twenty still valid
        EXPECT_EQ(std::string(registered[i]), "temp " + std::to_string(i));
    char *first = registered[0];
    string_temp(string_dup("twenty-first"));
    EXPECT_STREQ(registered[1], "temp 1"); // the second is still valid
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer, freed memory is poisoned, which shows that the first string was
    // released rather than only dropped from the ring.
    EXPECT_TRUE(__asan_address_is_poisoned(first)); // the first has been freed
#else
    (void)first;
#endif
    // Whatever the ring still holds at exit is reachable from it: no leak reports.
}
