/*
 * Tests the telwin registry helpers with no program run: splitting a "port@host" argument, reading
 * the registry's reply lines, turning port text into a number, the lookup that skips the registry
 * for plain digits, refusing an over-long port, the "Connecting to" line, and the menu that asks
 * for a choice. Most tests walk a table of rows, and each failure is tagged with the row's input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "registry.h"

namespace {

// By these rows, an empty port takes "*" and an empty host takes "localhost". A leading "@" is
// dropped, so "@host" is a port named "host", and several "@" in a row count as one separator.
TEST(TelwinRegistry, TheArgumentSplitsIntoPortAndHost)
{
    struct row {
        const char *word, *port, *host;
    };
    const row rows[] = {
        {"", "*", "localhost"},
        {"8790@localhost", "8790", "localhost"},
        {"win*", "win*", "localhost"},
        {"8790@board.lab", "8790", "board.lab"},
        {"tty@@@host", "tty", "host"},
        {"@win*", "win*", "localhost"},
        {"@@", "*", "localhost"},
        {"@host", "host", "localhost"},
        {"9000@", "9000", "localhost"},
    };
    for (const row &r : rows) {
        registry_spec spec = registry_parse_spec(r.word);
        EXPECT_EQ(spec.port, r.port) << r.word;
        EXPECT_EQ(spec.host, r.host) << r.word;
    }
}

// The first word of a reply line is its port text. The name is everything after the run of spaces
// that follows it, inner spaces included, and is empty when nothing follows.
TEST(TelwinRegistry, ReplyLinesGivePortTextAndName)
{
    struct row {
        const char *line, *port, *name;
    };
    const row rows[] = {
        {"8790 win", "8790", "win"},
        {"8791   two words", "8791", "two words"},
        {"8792 ", "8792", ""},
        {"failed", "failed", ""},
    };
    for (const row &r : rows) {
        registry_match match = registry_parse_reply(r.line);
        EXPECT_EQ(match.port, r.port) << r.line;
        EXPECT_EQ(match.name, r.name) << r.line;
    }
}

// Leading digits are read and a trailing non-digit is ignored ("8790x" gives 8790). Text with no
// digits gives 0, a sign is kept, and anything above INT32_MAX gives -1.
TEST(TelwinRegistry, PortTextsReadAsNumbers)
{
    EXPECT_EQ(registry_port_number("8790"), 8790);
    EXPECT_EQ(registry_port_number("8790x"), 8790);
    EXPECT_EQ(registry_port_number("win"), 0);
    EXPECT_EQ(registry_port_number("-3"), -3);
    EXPECT_EQ(registry_port_number("2147483647"), INT32_MAX);
    EXPECT_EQ(registry_port_number("2147483648"), -1) << "too many digits for any port";
    EXPECT_EQ(registry_port_number("99999999999999999999"), -1);
}

TEST(TelwinRegistry, DigitsAreTheirOwnMatchWithoutAsking)
{
    // ".invalid" is a reserved top-level domain that never resolves, so a match can only come
    // without asking that host.
    std::vector<registry_match> matches = registry_lookup("8790", "no.such.host.invalid");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].port, "8790");
    EXPECT_EQ(matches[0].name, "8790");
}

TEST(TelwinRegistry, APortWithTooManyDigitsIsRefused)
{
    // On refusal the port is set to -1 as well as returned, and the message goes to standard
    // output.
    testing::internal::CaptureStdout();
    int port = 0;
    EXPECT_EQ(registry_choose_port("99999999999", "localhost", &port), -1);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Port number 99999999999 is too large\n");
}

TEST(TelwinRegistry, NamesFromTheRegistryAreShownEscaped)
{
    // Control bytes in a name from the registry appear as "\x" escapes, so they reach the terminal
    // as plain text.
    EXPECT_EQ(registry_connecting_line({"9000", "evil\x1b]0;title\x07"}, "localhost", 9000),
              "Connecting to evil\\x1b]0;title\\x07 at port 9000\n");
}

TEST(TelwinRegistry, TheConnectingLineNamesHostAndPortWhereTheyDiffer)
{
    EXPECT_EQ(registry_connecting_line({"8790", "win"}, "localhost", 8790),
              "Connecting to win at port 8790\n");
    EXPECT_EQ(registry_connecting_line({"8790", "8790"}, "localhost", 8790),
              "Connecting to 8790\n");
    EXPECT_EQ(registry_connecting_line({"8790", "8790"}, "board.lab", 8790),
              "Connecting to 8790@board.lab\n");
    EXPECT_EQ(registry_connecting_line({"9000", "win"}, "127.0.0.1", 9000),
              "Connecting to win@127.0.0.1 at port 9000\n");
}

// Answers typed at the menu: out of range, words and over-long lines ask again.
TEST(TelwinRegistry, TheMenuAsksUntilAChoiceIsInRange)
{
    struct row {
        std::string answers;
        int choice;
    };
    // An over-long line of 60 nines is asked about again. An answer starting with a valid number
    // is taken. Input ending before any choice in range gives 0.
    const row rows[] = {
        {"2\n", 2},
        {"3\n0\nword\n-1\n1\n", 1},
        {" 2 please\n", 2},
        {std::string(60, '9') + "\n2\n", 2},
        {"", 0},
        {"7\n9\n", 0},
    };
    for (const row &r : rows) {
        std::string text = r.answers;
        // The extra byte is the string's terminating NUL, so even the empty answers open a buffer
        // of nonzero size.
        FILE *answers = fmemopen(text.data(), text.size() + 1, "r");
        ASSERT_NE(answers, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(registry_ask_choice(2, answers), r.choice) << r.answers;
        std::string shown = testing::internal::GetCapturedStdout();
        // The prompt must come first, at offset 0 of what was shown.
        EXPECT_EQ(shown.find("Which is your choice? (1-2): "), 0u);
        fclose(answers);
    }
}

} // namespace
