/*
 * Tests glob_match and the process-wide name table of nst_entry records: what fails before
 * nst_init, the automatic port counter, and adding, replacing, finding and removing entries.
 * Checks on a fresh process run in a re-executed child, and the other tests use the Nst fixture,
 * which empties the shared table around each test. The caller owns every entry: removal or
 * replacement unlinks it but does not free it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "growbuf.h"
#include "nst.h"

using testing::ExitedWithCode;

// Only '*' is special, and runs of stars act as one. '?', brackets and backslashes match
// themselves, and case counts. The pattern must cover the whole text, so "mississippi" fails
// "m*iss*ipi" because the text ends in "ppi".
TEST(NstGlob, Patterns)
{
    struct glob_case {
        const char *text;
        const char *pattern;
        int match;
    } cases[] = {
        {"", "*", 1},         {"anything", "*", 1},  {"", "**", 1},
        {"", "", 1},          {"a", "", 0},          {"", "a", 0},
        {"a", "a*", 1},       {"abc", "a*", 1},      {"ba", "a*", 0},
        {"b", "*b*", 1},      {"abc", "*b*", 1},     {"ac", "*b*", 0},
        {"abc", "abc", 1},    {"abcd", "abc", 0},    {"ab", "abc", 0},
        {"Abc", "a*", 0},     {"ab", "ab*", 1},      {"ab", "ab**", 1},
        {"x.c", "*.c", 1},    {"x.cc", "*.c", 0},    {"aXbYc", "a*b*c", 1},
        {"aXcYb", "a*b*c", 0}, {"aab", "*ab", 1},    {"aaab", "*aab", 1},
        {"abab", "*ab", 1},   {"abac", "*ab", 0},    {"aaaa", "*a*b", 0},
        {"mississippi", "m*iss*ppi", 1}, {"mississippi", "m*iss*ipi", 0},
        {"?", "?", 1},        {"a", "?", 0},         {"[a]", "[a]", 1},
        {"a", "[a]", 0},      {"a\\", "a\\", 1},     {"ab", "a\\*", 0},
        {"tty 3", "tty *", 1}, {"win10", "win1*0", 1}, {"win1", "win1*0", 0},
    };
    for (const glob_case &c : cases)
        EXPECT_EQ(glob_match(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// Patterns come from the network. Trying every split of the text among the stars
// would take of the order of 198^15 steps here; the matcher keeps to one retry per
// text position and star.
TEST(NstGlob, PathologicalPatternsFinish)
{
    // Each "*a" needs one 'a', so 198 characters can meet everything but a trailing "*b", and the
    // mismatch shows only at the very end.
    std::string name(198, 'a');
    std::string stars;
    for (int i = 0; i < 15; i++)
        stars += "*a";
    EXPECT_EQ(glob_match(name.c_str(), (stars + "*b").c_str()), 0);
    EXPECT_EQ(glob_match(name.c_str(), (stars + "*").c_str()), 1);
    EXPECT_EQ(glob_match((name + "b").c_str(), (stars + "*b").c_str()), 1);

    // A two-million-character text checks that a long text still finishes, whether the pattern has
    // many stars or one star with a long literal tail.
    std::string huge(2000000, 'a');
    EXPECT_EQ(glob_match(huge.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*b"), 0);
    EXPECT_EQ(glob_match(huge.c_str(), "*aaaaaaaaaaaaaaaaaaaab"), 0);
    EXPECT_EQ(glob_match((huge + "b").c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*b"), 1);
}

// The table and the counter belong to the process. Facts about a fresh process are
// checked in a child that runs this test alone (the threadsafe death-test style
// starts the test program again); the child prints what went wrong and exits 1.
static void expect_in_child(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        exit(1);
    }
}

// Reports through its exit code: a failed check exits 1, and reaching the end exits 0. Before
// nst_init each call fails and the entry's port stays -1.
static void fresh_process_checks()
{
    nst_entry *early = nst_entry_new("early");
    growbuf list;
    growbuf_init(&list);
    expect_in_child(nst_add(early, 0) == -1, "add before init");
    expect_in_child(nst_find("*", &list) == -1, "find before init");
    expect_in_child(nst_remove("early") == 1, "remove before init");
    expect_in_child(early->port == -1, "port untouched before init");
    nst_init();
    nst_init();
    // Port 0 asks for the counter's value, which is 8790 here even after two nst_init calls, and
    // moves the counter on by one. nst_next_port also takes a port, so 8792 follows the fixed add.
    expect_in_child(nst_add(early, 0) == 0 && early->port == 8790, "first automatic port");
    expect_in_child(nst_next_port() == 8791, "counter after one add");
    nst_entry *fixed = nst_entry_new("fixed");
    expect_in_child(nst_add(fixed, 9000) == 0 && fixed->port == 9000, "fixed port");
    expect_in_child(nst_next_port() == 8792, "a fixed port leaves the counter");
    // Takes every port from 8793 up, and 65535 is the last one handed out.
    int last = 0;
    for (int port; (port = nst_next_port()) != -1;)
        last = port;
    expect_in_child(last == 65535, "the last port is 65535");
    expect_in_child(nst_next_port() == -1, "no port after 65535");
    nst_entry *late = nst_entry_new("late");
    // Once the counter is spent, an automatic add fails and leaves the port at -1, yet an explicit
    // port is still accepted.
    expect_in_child(nst_add(late, 0) == -1 && late->port == -1, "add without a port left");
    expect_in_child(nst_add(late, 70) == 0, "a given port still works");
    exit(0);
}

TEST(NstDeath, FreshProcessCounterAndInitialisation)
{
    // The default style would fork this process, and the child would inherit the table and counter
    // that earlier tests used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fresh_process_checks(), ExitedWithCode(0), "");
}

TEST(NstDeath, FreeingNothingIsAnAssertion)
{
    // Freeing a null entry, or one with a null name, must abort with code 255 and an assertion
    // message naming nst.cpp.
    EXPECT_EXIT(nst_entry_free(nullptr), ExitedWithCode(255), "nst.cpp\\([0-9]+\\): Assertion failed");
    nst_entry *nameless = nst_entry_new("x");
    free(nameless->name);
    nameless->name = nullptr;
    EXPECT_EXIT(nst_entry_free(nameless), ExitedWithCode(255), "Assertion failed");
    // The failing free ran only in the child, so here the struct is still allocated; its name was
    // freed above.
    free(nameless);
}

class Nst : public testing::Test {
protected:
    void SetUp() override
    {
        nst_init();
        growbuf_init(&list);
        empty_table();
    }

    void TearDown() override
    {
        empty_table();
        growbuf_free(&list);
    }

    // Lists every entry with "*", then unlinks each by name and frees it, since nst_remove leaves
    // freeing to the caller.
    void empty_table()
    {
        ASSERT_EQ(nst_find("*", &list), 0);
        for (size_t i = 0; i < growbuf_ptr_count(&list); i++) {
            nst_entry *entry = static_cast<nst_entry *>(growbuf_ptr_at(&list, i));
            ASSERT_EQ(nst_remove(entry->name), 0);
            nst_entry_free(entry);
        }
        growbuf_clear(&list);
    }

    nst_entry *add(const char *name, int port)
    {
        nst_entry *entry = nst_entry_new(name);
        EXPECT_EQ(nst_add(entry, port), 0);
        return entry;
    }

    // "name:port" of every entry that matches, in the order found.
    std::string find(const char *pattern)
    {
        EXPECT_EQ(nst_find(pattern, &list), 0);
        std::string found;
        for (size_t i = 0; i < growbuf_ptr_count(&list); i++) {
            nst_entry *entry = static_cast<nst_entry *>(growbuf_ptr_at(&list, i));
            found += std::string(found.empty() ? "" : " ") + entry->name + ":" +
                     std::to_string(entry->port);
        }
        return found;
    }

    growbuf list;
};

TEST_F(Nst, NewEntries)
{
    // The name is copied, as the write to name[0] after creation shows, and the port starts at -1.
    // A null name gives no entry.
    EXPECT_EQ(nst_entry_new(nullptr), nullptr);
    char name[] = "win";
    nst_entry *entry = nst_entry_new(name);
    name[0] = 'X';
    EXPECT_STREQ(entry->name, "win");
    EXPECT_EQ(entry->port, -1);
    nst_entry_free(entry);
}

TEST_F(Nst, FindsInStringOrder)
{
    for (const char *name : {"win2", "win10", "Win", "tty", "", "a", "abc", "ba"})
        add(name, 9000);
    // Entries come back in byte order of their names, not in insertion order: the empty name
    // first, "Win" before "a", and "win10" before "win2".
    EXPECT_EQ(find("*"), ":9000 Win:9000 a:9000 abc:9000 ba:9000 tty:9000 win10:9000 win2:9000");
    EXPECT_EQ(find("a*"), "a:9000 abc:9000");
    EXPECT_EQ(find("*b*"), "abc:9000 ba:9000");
    EXPECT_EQ(find("tty"), "tty:9000");
    EXPECT_EQ(find(""), ":9000");
    EXPECT_EQ(find("nothing*"), "");
    // The failed lookup leaves the list empty although the lookup before it filled the list, so
    // nst_find clears the list first.
    EXPECT_EQ(growbuf_size(&list), 0u);
}

TEST_F(Nst, AddingANameAgainReplacesIt)
{
    nst_entry *first = add("win", 0);
    nst_entry *second = add("win", 0);
    EXPECT_EQ(second->port, first->port + 1);
    EXPECT_EQ(find("*"), "win:" + std::to_string(second->port));
    nst_entry_free(first); // no longer in the table: the caller's to free
    EXPECT_EQ(nst_next_port(), second->port + 1);

    nst_entry *fixed = add("win", 9000);
    EXPECT_EQ(fixed->port, 9000);
    // The call above took second+1 and the fixed 9000 left the counter alone, so this call returns
    // second+2.
    EXPECT_EQ(nst_next_port(), second->port + 2);
    EXPECT_EQ(find("w*"), "win:9000");
    nst_entry_free(second);
}

TEST_F(Nst, Removing)
{
    nst_entry *keep = add("keep", 9001);
    nst_entry *gone = add("gone", 9002);
    // nst_remove gives 0 when it unlinks an entry and 1 when the name is absent, as on the second
    // removal of "gone".
    EXPECT_EQ(nst_remove("absent"), 1);
    EXPECT_EQ(find("*"), "gone:9002 keep:9001");
    std::string name = "gone";
    EXPECT_EQ(nst_remove(name.c_str()), 0);
    EXPECT_EQ(nst_remove("gone"), 1);
    EXPECT_STREQ(gone->name, "gone");
    nst_entry_free(gone);
    EXPECT_EQ(find("*"), "keep:9001");
    (void)keep;
}

TEST_F(Nst, RefusedArguments)
{
    // Null entries, nameless entries, a null pattern or a null list fail with -1. Removing a null
    // name reports 1, like an absent name.
    EXPECT_EQ(nst_add(nullptr, 0), -1);
    nst_entry nameless = {nullptr, -1};
    EXPECT_EQ(nst_add(&nameless, 0), -1);
    EXPECT_EQ(nst_find(nullptr, &list), -1);
    EXPECT_EQ(nst_find("*", nullptr), -1);
    EXPECT_EQ(nst_remove(nullptr), 1);
}

// Many names through the table: order holds, and every key copy the table made is
// freed on replace and remove (LeakSanitizer checks at exit).
TEST_F(Nst, ManyNames)
{
    std::vector<nst_entry *> replaced;
    for (int round = 0; round < 2; round++)
        for (int i = 0; i < 300; i++) {
            char name[16];
            // 7 and 300 share no factor, so (i * 7) % 300 visits 0 to 299 once each and every
            // round adds all 300 names. Round two replaces every entry of round one.
            snprintf(name, sizeof name, "n%03d", (i * 7) % 300);
            nst_entry *entry = add(name, 1 + i);
            if (round == 0)
                replaced.push_back(entry);
        }
    for (nst_entry *entry : replaced)
        nst_entry_free(entry);
    ASSERT_EQ(nst_find("n*", &list), 0);
    ASSERT_EQ(growbuf_ptr_count(&list), 300u);
    for (size_t i = 0; i < 300; i++) {
        char name[16];
        snprintf(name, sizeof name, "n%03zu", i);
        EXPECT_STREQ(static_cast<nst_entry *>(growbuf_ptr_at(&list, i))->name, name);
    }
    // Each port is round two's i plus one: n109 comes from i = 187, since 7 * 187 = 1309 and 1309
    // % 300 = 109, hence port 188.
    EXPECT_EQ(find("n1*9"), "n109:188 n119:18 n129:148 n139:278 n149:108 n159:238 n169:68 "
                            "n179:198 n189:28 n199:158");
}
