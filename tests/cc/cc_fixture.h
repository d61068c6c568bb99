// Helpers of the typed-C tests: a fresh symbol table per test, compiler messages
// captured, and the routing of a death-test child's streams.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "../libs/io_test_support.h"
#include "errors.h"
#include "lexer.h"
#include "lt.h"
#include "symtab.h"

// Each test starts with an empty symbol table (no tags, typedefs or macros left
// from another test); compiler messages land in out.
struct CcTest : testing::Test {
    CapturedStream out;
    void SetUp() override
    {
        symtab_init();
        compile_output = &out.stream;
        internal_error_ask = 0;
    }
    void TearDown() override { compile_output = nullptr; }

    // Runs the action, which must abandon the line; what the compiler printed.
    template <typename Action>
    std::string abandoned(Action action)
    {
        try {
            action();
            ADD_FAILURE() << "the line was not abandoned";
        } catch (const compile_abandon &) {
        }
        return out.take();
    }
};

inline Symbol *sym(const std::string &name)
{
    return symbol_create(name);
}

// In a death test's child: standard output joins standard error, which gtest
// matches, so the regex sees both streams in the order they were written.
inline void both_streams_seen()
{
    fflush(stdout);
    dup2(2, 1);
}

// A token as the tests write it: its code's name, and ":" and its value for the
// tokens that carry one (strings with their bytes escaped).
inline std::string describe_token(token_code code, lt_value value)
{
#define TOKEN_CASE(name, number) \
    case name:                   \
        text = #name;            \
        break;
    std::string text;
    switch (code) {
        LEXER_TOKENS(TOKEN_CASE)
    default:
        text = std::to_string(code);
    }
#undef TOKEN_CASE
    if (code == STRING) {
        text += ":\"";
        for (unsigned char c : std::string(lt_string_of(value)))
            text += c >= 32 && c < 127 && c != '\\' ? std::string(1, (char)c) : "\\" + std::to_string(c);
        text += "\"";
    } else if (code == SYMBOL || code == TYPE || code == INTEGER || code == LONG_INT ||
               code == FLOATING_POINT) {
        text += ":" + lt_to_string(value);
    }
    return text;
}
