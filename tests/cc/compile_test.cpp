// The compiler's error reports: the message, the abandoned compilation, the
// settings that end vek instead, and the internal-error question answered with
// scripted keys.
#include <gtest/gtest.h>

#include <string>

#include "code_fixture.h"
#include "errors.h"

namespace {

// compile_output with keys waiting to be read from it.
struct Keys : CompilerOutput {
    // Setting internal_error_ask makes internal_error put its question and read these keys;
    // end_after ends the input once they are read.
    Keys(const std::string &keys, bool end_after = false)
    {
        internal_error_ask = 1;
        out.type_keys(keys, end_after);
    }
};

TEST(CompileErrors, ACompileErrorPrintsItsMessageAndAbandons)
{
    CompilerOutput compiler;
    EXPECT_EQ(compiler.abandoned_with([] { compile_error("%s undefined", "x"); }),
              "error: x undefined\n");
}

TEST(CompileErrors, AnInternalErrorAsksUntilItGetsAnAnswer)
{
    // still_asking is internal_error_ask after the call: "n" continues and keeps asking (1); "qzN"
    // skips q and z, which are no answers, and N continues but stops asking (0); an input that
    // ends continues and keeps asking.
    struct Case {
        const char *keys;
        bool end_of_input;
        const char *shown;
        int still_asking;
    } cases[] = {
        {"n", false, "internal error: op + in x\nAbort (and dump core)? (y/n/N) n"
                     "\nAttempting to continue...\n", 1},
        {"qzN", false, "internal error: op + in x\nAbort (and dump core)? (y/n/N) qzN"
                       "\nAttempting to continue...\n", 0},
        {"", true, "internal error: op + in x\nAbort (and dump core)? (y/n/N) "
                   "\nAttempting to continue...\n", 1},
    };
    for (const Case &c : cases) {
        Keys keys(c.keys, c.end_of_input);
        // The keys read show in the output after the question, as typed.
        EXPECT_EQ(keys.abandoned_with([] { internal_error("op %s in %s", "+", "x"); }), c.shown);
        EXPECT_EQ(internal_error_ask, c.still_asking) << c.keys;
    }
}

TEST(CompileErrors, OnceTheAskingHasStoppedOnlyTheMessageIsShown)
{
    // CompilerOutput alone leaves the asking off, so no key is read.
    CompilerOutput compiler; // not asking
    EXPECT_EQ(compiler.abandoned_with([] { internal_error("freed too many temp symbols"); }),
              "internal error: freed too many temp symbols\n");
}

TEST(CompileErrorsDeath, TheSettingsThatEndVek)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // stdout is flushed and then pointed at stderr, so the fatal message is what EXPECT_EXIT
    // matches; each case exits 255 and names its cause.
    EXPECT_EXIT(
        {
            CompilerOutput compiler;
            die_on_error = 1;
            fflush(stdout);
            dup2(2, 1);
            compile_error("oops");
        },
        testing::ExitedWithCode(255), "^Fatal internal error:\nerror\n$");
    EXPECT_EXIT(
        {
            Keys keys("y");
            fflush(stdout);
            dup2(2, 1);
            internal_error("oops");
        },
        testing::ExitedWithCode(255), "^Fatal internal error:\naborted\n$");
    // N with die_on_internal_error set still ends vek, although the earlier N case continued.
    EXPECT_EXIT(
        {
            Keys keys("N");
            die_on_internal_error = 1;
            fflush(stdout);
            dup2(2, 1);
            internal_error("oops");
        },
        testing::ExitedWithCode(255), "^Fatal internal error:\ninternal error\n$");
}

} // namespace
