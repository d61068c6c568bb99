// Helpers of the compiler's tests: a line parsed and compiled as the prompt does
// it, its code shown as a compact opcode listing through the disassembler, its run
// on the byte machine with what it printed, the board requests it queued, and a
// table of lines checked against what each prints.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "../link/packet_fixture.h"
#include "board_mem.h"
#include "cc_fixture.h"
#include "code.h"
#include "compile.h"
#include "grammar.h"
#include "preprocess.h"
#include "rpc.h"
#include "run_control.h"
#include "type.h"

// Board memory of the tests' scratch heap (made once: a heap is never replaced).
constexpr uint32_t TEST_HEAP = 0x20000;
constexpr uint32_t TEST_HEAP_SIZE = 0x10000;

// The packet layer is the bench's (frames captured, the test plays the board);
// each test starts with an empty symbol table.
struct TypedLine : PacketBench {
    CapturedStream out;
    void SetUp() override
    {
        PacketBench::SetUp();
        symtab_init();
        compile_output = &out.stream;
        internal_error_ask = 0;
        preprocess_init();
        compiler_init();
        scratch_heap_init(TEST_HEAP, TEST_HEAP_SIZE);
    }
    void TearDown() override
    {
        compile_output = nullptr;
        PacketBench::TearDown();
    }

    // What the line printed as the prompt runs it: the parser's messages
    // (standard output), then the compiler's and the byte machine's (out).
    std::string run(const std::string &line)
    {
        testing::internal::CaptureStdout();
        execute_c_line(&out.stream, line.c_str());
        std::string parsed = testing::internal::GetCapturedStdout();
        return parsed + out.take();
    }

    // A line and what it prints.
    struct Case {
        std::string line, shown;
    };
    // Each line prints what its case says and leaves no board request queued.
    void expect(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            EXPECT_EQ(run(c.line), c.shown) << c.line;
            EXPECT_EQ(queued(), std::vector<std::string>{}) << c.line;
        }
    }

    // The line's code without the printing of its value, one instruction per item:
    // "push4 5", "add4"; a printf format is "push4 fmt". Messages instead when the
    // line is abandoned.
    std::string listing(const std::string &line)
    {
        c_line_prepare(line.c_str());
        testing::internal::CaptureStdout();
        int failed = yyparse();
        std::string parsed = testing::internal::GetCapturedStdout();
        if (failed)
            return parsed;
        Type *lone = nullptr;
        code_fragment *code = compile_toplevel(parse_result, 0, &lone);
        if (code == nullptr)
            return out.take();
        disasm_code(&out.stream, code);
        return compact(out.take());
    }

    // The disassembler's lines without addresses and bytes.
    static std::string compact(const std::string &disassembly)
    {
        std::istringstream lines(disassembly);
        std::string line, result;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string word, item;
            words >> word; // the address
            while (words >> word && word.size() == 2 && isxdigit(word[0]) && isxdigit(word[1])) {
            }
            item = word;
            if (words >> word && word.rfind("0x", 0) == 0) {
                uint32_t bits = (uint32_t)std::stoul(word, nullptr, 16);
                words >> word;
                bool host = item == "push4" && bits >= 0xF0000000u && bits < 0xFFFF0000u;
                item += " " + (host ? std::string("fmt") : word.substr(1, word.size() - 2));
            }
            result += (result.empty() ? "" : "; ") + item;
        }
        return result;
    }

    // The scratch heap's next address, as a listing shows it.
    static std::string next_global()
    {
        return std::to_string(scratch_mark());
    }
};
