#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "xmem.h"

using testing::ExitedWithCode;

// The death-test child's standard error is what gtest matches. These route one
// stream there and the other to /dev/null, so a message on the wrong stream fails.
static void only_stdout_is_seen()
{
    fflush(stdout); // what the test program printed before stays out of it
    int captured = dup(2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    dup2(captured, 1);
}

static void only_stderr_is_seen()
{
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
}

TEST(XmemDeath, OutOfMemoryReportsTheSizeAndExitsWithOne)
{
    EXPECT_EXIT((only_stderr_is_seen(), xmalloc(-5)), ExitedWithCode(1),
                "^Out of memory \\(tried to allocate size -5\\)\n$");
    EXPECT_EXIT((only_stderr_is_seen(), xcalloc(-7)), ExitedWithCode(1),
                "^Out of memory \\(tried to allocate size -7\\)\n$");
    void *block = xmalloc(8);
    EXPECT_EXIT((only_stderr_is_seen(), xrealloc(block, -9)), ExitedWithCode(1),
                "^Out of memory \\(tried to reallocate size -9\\)\n$");
    xfree(block);
}

TEST(XmemDeath, FatalInternalErrorWritesThreePiecesOnStdout)
{
    EXPECT_EXIT((only_stdout_is_seen(), fatal_internal_error("bad thing %d", 7)),
                ExitedWithCode(255), "^Fatal internal error:\nbad thing 7\n$");
    EXPECT_EXIT((only_stdout_is_seen(), fatal_internal_error("ends its line\n")),
                ExitedWithCode(255), "^Fatal internal error:\nends its line\n\n$");
}

TEST(XmemDeath, FailedAssertionNamesSourceAndLine)
{
    int line = __LINE__ + 1;
    auto check = [] { VEK_ASSERT(1 + 1 == 3); };
    std::string expected = "^\nxmem_test.cpp\\(" + std::to_string(line) + "\\): Assertion failed\n$";
    EXPECT_EXIT((only_stderr_is_seen(), check()), ExitedWithCode(255), expected);
}

TEST(XmemDeath, AModulesOwnStopWritesItsWordsWhereItSays)
{
    EXPECT_EXIT((only_stderr_is_seen(), fatal_stop(-1, stderr, "check %d failed\n", 12)),
                ExitedWithCode(255), "^check 12 failed\n$");
    EXPECT_EXIT((only_stdout_is_seen(), fatal_stop(-1, stdout, "too many\n")),
                ExitedWithCode(255), "^too many\n$");
    EXPECT_EXIT((only_stderr_is_seen(), out_of_memory(300)), ExitedWithCode(1),
                "^Out of memory \\(tried to allocate size 300\\)\n$");
}

// What the program wrote before the stop comes first, then the stop's message.
TEST(XmemDeath, AStopComesAfterWhatWasWrittenBefore)
{
    auto stop = [] {
        only_stdout_is_seen();
        dup2(1, 2);
        fputs("before ", stdout);
        fatal_stop(-1, stderr, "stop\n");
    };
    EXPECT_EXIT(stop(), ExitedWithCode(255), "^before stop\n$");
}

TEST(Xmem, AllocatorsKeepContents)
{
    char *block = static_cast<char *>(xcalloc(16));
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(block[i], 0);
    memcpy(block, "0123456789abcdef", 16);
    block = static_cast<char *>(xrealloc(block, 4096));
    EXPECT_EQ(0, memcmp(block, "0123456789abcdef", 16));
    xfree(block);
}

TEST(Xmem, ByteCopyGoesUpFromTheLowestAddress)
{
    // Copying onto an overlapping higher address repeats the first byte: the
    // defined behaviour of a forward byte copy.
    char text[] = "abcdef";
    byte_copy(text, text + 1, 4);
    EXPECT_STREQ(text, "aaaaaf");
    mem_zero(text, 3);
    EXPECT_EQ(0, memcmp(text, "\0\0\0aaf", 7));
}

TEST(Xmem, SleepOfZeroStillSleeps)
{
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(sleep_ms(0), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1));
}
