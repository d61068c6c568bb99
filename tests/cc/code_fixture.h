// Helpers of the byte-code tests: fragments shown as hex bytes, a counting loop,
// a captured compiler output, and the error a compilation step abandons with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "../libs/io_test_support.h"
#include "code.h"
#include "counting_loop.h"
#include "errors.h"

// The fragment's bytes as "02 00 05 00 00 00".
inline std::string hex_bytes(const code_fragment *f)
{
    std::string text;
    for (size_t i = 0; i < code_size(f); i++) {
        char byte[4];
        snprintf(byte, sizeof byte, "%s%02x", i ? " " : "", code_bytes(f)[i]);
        text += byte;
    }
    return text;
}

inline code_fragment *emitted(const std::function<void(code_fragment *)> &emit)
{
    code_fragment *f = code_new();
    emit(f);
    return f;
}

// compile_output captured; internal errors do not ask.
struct CompilerOutput {
    CapturedStream out;
    CompilerOutput()
    {
        compile_output = &out.stream;
        internal_error_ask = 0;
        compile_debug = die_on_error = die_on_internal_error = 0;
    }
    ~CompilerOutput()
    {
        compile_output = nullptr;
        internal_error_ask = 1;
        compile_debug = 0;
    }
    // What the step printed when it abandoned the compilation; "(not abandoned)"
    // when it returned.
    std::string abandoned_with(const std::function<void()> &step)
    {
        try {
            step();
        } catch (const compile_abandon &) {
            return out.all();
        }
        return "(not abandoned)" + out.all();
    }
};
