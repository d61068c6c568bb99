/*
 * Tests parse_args and usage against one table of option rows. Each row gives a name, type
 * letters, the variable or procedure it acts on and a help text, and an all-null row ends the
 * table. run passes the words as a null-terminated array and returns the words parse_args leaves
 * over. reset first sets every target to 7 or "seven" so that any write shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

int flag_B, flag_B_inv, flag_N, flag_b, flag_b_inv, flag_n, calls;
int32_t number_i, number_l, number_x;
double real_d;
float real_f;
std::string text_s;

void count_call() { calls++; }

// The p row holds a procedure as a plain pointer, and parse_args calls it. The two "dup" rows
// share a name: one takes an integer and one is a flag, and which applies depends on whether a
// value word follows.
const option_row table[] = {
    {"B", "B", &flag_B, "a B flag"},
    {"Binv", "B~", &flag_B_inv, "an inverted B flag"},
    {"N", "N", &flag_N, "an N flag"},
    {"lsb", "b", &flag_b, "a b flag"},
    {"binv", "b~", &flag_b_inv, "an inverted b flag"},
    {"n", "n", &flag_n, "an n flag"},
    {"call", "p", reinterpret_cast<void *>(count_call), "a procedure"},
    {"d", "d", &real_d, "a double"},
    {"f", "f", &real_f, "a float"},
    {"i", "i", &number_i, "an integer"},
    {"baud", "l", &number_l, "a long"},
    {"hexnum", "ix", &number_x, "a hexadecimal integer"},
    {"port", "s", &text_s, "a string"},
    {"dup", "i", &number_i, "needs a value"},
    {"dup", "b", &flag_n, "the same name as a flag"},
    {nullptr, nullptr, nullptr, nullptr},
};

void reset()
{
    flag_B = flag_B_inv = flag_N = flag_b = flag_b_inv = flag_n = 7;
    calls = 0;
    number_i = number_l = number_x = 7;
    real_d = 7;
    real_f = 7;
    text_s = "seven";
}

// The words are copied so parse_args gets writable buffers, and each leftover is copied into a
// std::string so the result outlives them.
std::vector<std::string> run(std::vector<std::string> words, bool *refused = nullptr)
{
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    std::vector<std::string> leftover;
    for (char *word : parse_args(table, pointers.data(), refused))
        leftover.emplace_back(word);
    return leftover;
}

} // namespace

// Each case gives the value a flag must hold after the words. B takes + as 1 and - as 0, and B~
// the reverse, while for b, b~ and n the sign makes no difference. When a flag appears twice, the
// later word wins.
TEST(Options, AppliesEveryTypeLetter)
{
    struct Case {
        std::vector<std::string> words;
        int *flag;
        int expected;
    } flags[] = {
        {{"-B"}, &flag_B, 0},    {{"+B"}, &flag_B, 1},       {{"-Binv"}, &flag_B_inv, 1},
        {{"+Binv"}, &flag_B_inv, 0}, {{"-N"}, &flag_N, 1},   {{"+N"}, &flag_N, 0},
        {{"-lsb"}, &flag_b, 1},  {{"+lsb"}, &flag_b, 1},     {{"-binv"}, &flag_b_inv, 0},
        {{"+binv"}, &flag_b_inv, 0}, {{"-n"}, &flag_n, 0},   {{"+n"}, &flag_n, 0},
        {{"-B", "+B"}, &flag_B, 1},  {{"+B", "-B"}, &flag_B, 0},
    };
    for (const Case &c : flags) {
        reset();
        EXPECT_TRUE(run(c.words).empty());
        EXPECT_EQ(*c.flag, c.expected) << c.words[0];
    }

    reset();
    // Each of -call and +call calls the procedure once. Integers take base prefixes, so "0x1F"
    // gives 31 and "0b101" gives 5, and the x letter reads "ff" as 255. A string value skips
    // leading blanks and stops at the next blank.
    EXPECT_TRUE(run({"-call", "+call", "-d", "2.5", "-f", "0.25", "-i", "0x1F", "-baud", "0b101",
                     "-hexnum", "ff", "-port", "  /dev/pts/3 tail"})
                    .empty());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(real_d, 2.5);
    EXPECT_EQ(real_f, 0.25f);
    EXPECT_EQ(number_i, 31);
    EXPECT_EQ(number_l, 5);
    EXPECT_EQ(number_x, 255);
    EXPECT_EQ(text_s, "/dev/pts/3");
}

// Refused values include those past 32 bits, words read only in part, an empty word and floating
// values out of range. A control character in the value is echoed escaped, as \x1b.
TEST(Options, NumbersThatDoNotReadWholeOrFitAreRefusedByName)
{
    struct Case {
        std::vector<std::string> words;
        const char *message;
    } cases[] = {
        {{"-i", "12abc"}, "-i needs an integer of at most 32 bits, not \"12abc\"\n"},
        {{"+i", "zz"}, "+i needs an integer of at most 32 bits, not \"zz\"\n"},
        {{"-i", ""}, "-i needs an integer of at most 32 bits, not \"\"\n"},
        {{"-baud", "4294967296"}, "-baud needs an integer of at most 32 bits, not \"4294967296\"\n"},
        {{"-baud", "-2147483649"}, "-baud needs an integer of at most 32 bits, not \"-2147483649\"\n"},
        {{"-hexnum", "1g"}, "-hexnum needs an integer of at most 32 bits, not \"1g\"\n"},
        {{"-d", "abc"}, "-d needs a floating-point number, not \"abc\"\n"},
        {{"-d", "2.5x"}, "-d needs a floating-point number, not \"2.5x\"\n"},
        {{"-d", "1e400"}, "-d needs a floating-point number, not \"1e400\"\n"},
        {{"-f", "1e39"}, "-f needs a floating-point number, not \"1e39\"\n"},
        {{"-f", "\x1b[2J"}, "-f needs a floating-point number, not \"\\x1b[2J\"\n"},
    };
    // The refused option word comes back as a leftover, stderr names it with its value quoted, and
    // refused is set. Every target keeps 7, with the three integers summing to 21, while the -lsb
    // after it still applies.
    for (const Case &c : cases) {
        reset();
        std::vector<std::string> words = c.words;
        words.push_back("-lsb"); // the words after a refused one are still applied
        bool refused = false;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run(words, &refused), std::vector<std::string>{c.words[0]});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_TRUE(refused) << c.words[1];
        EXPECT_EQ(number_i + number_l + number_x, 21) << c.words[1];
        EXPECT_EQ(real_d, 7);
        EXPECT_EQ(real_f, 7);
        EXPECT_EQ(flag_b, 1);
    }
}

TEST(Options, NumbersThatReadWholeAreTaken)
{
    reset();
    // refused starts true, so reading false afterwards shows that parse_args writes it even when
    // nothing is refused.
    bool refused = true;
    // Blanks before or after a number are accepted.
    EXPECT_TRUE(run({"-i", " -3 ", "-baud", "4294967295", "-hexnum", "0x7fffffff", "-d", " 1e3",
                     "-f", "-0.5 ", "-port", "   ", "-i", "-2147483648"},
                    &refused)
                    .empty());
    EXPECT_FALSE(refused);
    EXPECT_EQ(number_i, INT32_MIN); // the last of two values stays
    EXPECT_EQ(number_l, -1);        // 2^31 and up come back as their 32 bits
    EXPECT_EQ(number_x, 0x7fffffff);
    EXPECT_EQ(real_d, 1000);
    EXPECT_EQ(real_f, -0.5f);
    EXPECT_EQ(text_s, "seven"); // an all-blank word leaves the string
}

TEST(Options, LeftoverWords)
{
    // Words that match no row, such as "--lsb", "-", "+" or the empty word, come back in order. So
    // does an option that needs a value but ends the words.
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> leftover;
    } cases[] = {
        {{"plain", "-lsb", "", "-"}, {"plain", "", "-"}},
        {{"--lsb", "-bogus", "+"}, {"--lsb", "-bogus", "+"}},
        {{"-baud"}, {"-baud"}},                  // needs a value, none follows
        {{"-port", "-lsb"}, {}},                 // -lsb is the port's value
        {{"a", "-i", "5", "b"}, {"a", "b"}},
        {{"-dup"}, {}},                          // the value row is passed over
        {{"-dup", "9"}, {}},                     // the value row applies
        {{"-LSB"}, {"-LSB"}},                    // names are case-sensitive
    };
    for (const Case &c : cases) {
        reset();
        EXPECT_EQ(run(c.words), c.leftover) << c.words[0];
    }
    reset();
    // These runs show which rows the words reached: the port took "-lsb" and the flag stayed 7. A
    // lone "-dup" set the flag row's variable to 1, and "-dup 9" set only the integer.
    run({"-port", "-lsb"});
    EXPECT_EQ(text_s, "-lsb");
    EXPECT_EQ(flag_b, 7);
    reset();
    run({"-dup"});
    EXPECT_EQ(flag_n, 1);
    EXPECT_EQ(number_i, 7);
    reset();
    run({"-dup", "9"});
    EXPECT_EQ(number_i, 9);
    EXPECT_EQ(flag_n, 7);
}

TEST(Options, EmptyTableLeavesEveryWord)
{
    const option_row empty[] = {{nullptr, nullptr, nullptr, nullptr}};
    char a[] = "-x", b[] = "y";
    char *words[] = {a, b, nullptr};
    // With only the end row, every word is left over, and usage prints just the "Usage:" line
    // naming argv[0] and the extra text.
    EXPECT_EQ(parse_args(empty, words).size(), 2u);
    char program[] = "prog";
    char *argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    usage(empty, argv, "files...");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Usage: prog [options] files...\n");
}

// Rows print in table order. B, B~ and N rows show both signs, other flags show only "-name", and
// value rows show the kind of value. The left part, with its colon, is padded to 30 characters,
// then comes one space and the help.
TEST(Options, UsageGolden)
{
    char program[] = "tool";
    char *argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    usage(table, argv, "file");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Usage: tool [options] file\n"
              "+B (turn on) or -B (turn off): a B flag\n"
              "+Binv (turn on) or -Binv (turn off): an inverted B flag\n"
              "+N (turn on) or -N (turn off): an N flag\n"
              "-lsb:                          a b flag\n"
              "-binv:                         an inverted b flag\n"
              "-n:                            an n flag\n"
              "-call:                         a procedure\n"
              "-d <floating-point-number>:    a double\n"
              "-f <floating-point-number>:    a float\n"
              "-i <integer>:                  an integer\n"
              "-baud <integer>:               a long\n"
              "-hexnum <integer>:             a hexadecimal integer\n"
              "-port <string>:                a string\n"
              "-dup <integer>:                needs a value\n"
              "-dup:                          the same name as a flag\n");
}

// The left part built from a 150-character name runs past 199 characters. The cut takes its colon
// with it, and the help follows after one space.
TEST(Options, UsageCutsTheLeftPartAt199Characters)
{
    std::string name(150, 'x');
    const option_row longrow[] = {{name.c_str(), "B", &flag_B, "h"}, {nullptr, nullptr, nullptr, nullptr}};
    char program[] = "p";
    char *argv[] = {program, nullptr};
    testing::internal::CaptureStderr();
    usage(longrow, argv, "");
    std::string out = testing::internal::GetCapturedStderr();
    std::string line = out.substr(out.find('\n') + 1);
    EXPECT_EQ(line, ("+" + name + " (turn on) or -" + name).substr(0, 199) + " h\n");
}

// Q is no known type letter: usage exits with code 255, and so does parse_args once a value word
// follows the option.
TEST(OptionsDeath, IllegalTypeLetters)
{
    int v = 0;
    const option_row bad[] = {{"q", "Q", &v, "bad"}, {nullptr, nullptr, nullptr, nullptr}};
    char program[] = "p", word[] = "-q", value[] = "1";
    char *argv[] = {program, nullptr};
    char *words[] = {word, value, nullptr};
    char *alone[] = {word, nullptr};
    EXPECT_EXIT(usage(bad, argv, ""), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(parse_args(bad, words), testing::ExitedWithCode(255), "");
    EXPECT_EQ(parse_args(bad, alone).size(), 1u); // not applied without a value word
}
