// The byte machine: what the opcodes compute, its runtime errors, frames and its
// own memory, printf, the instruction budget, and its board requests through the
// packet layer (frames captured, replies fed back) in both byte orders.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "../link/packet_fixture.h"
#include "bm_common.h"
#include "byteorder.h"
#include "code_fixture.h"
#include "code.h"

namespace {

using Emit = std::function<void(code_fragment *)>;

// Fixture on top of PacketBench: it builds byte machines on the bench's console, reads their stack
// words straight out of the machine's own block, and picks apart the last frame the packet layer
// sent, so a test can check both the stack and the board requests.
struct Machine : PacketBench {
    // The machine made by the last run; word, top and depth all read through it.
    byte_machine *m = nullptr;

    void SetUp() override
    {
        PacketBench::SetUp();
        // Each test starts in the byte order where target_lsb is 0, with both traces off; tests
        // that change them rely on this.
        target_lsb = 0;
        bm_debug = bm_packet_debug = 0;
    }
    void TearDown() override
    {
        // A machine a test left running or waiting is stopped here, so the next test cannot resume
        // it by accident.
        bm_abandon_pending();
        target_lsb = 0;
        bm_debug = bm_packet_debug = 0;
        PacketBench::TearDown();
    }

    // A new machine on the console, started on the code and run once.
    byte_machine *run(const Emit &emit)
    {
        code_fragment *f = emitted(emit);
        m = bm_new(&console.stream, -2);
        bm_start(m, code_bytes(f), code_size(f));
        // bm_go runs until done, a runtime error, a board request or the end of its budget; tests
        // then look at m->state.
        bm_go(m);
        return m;
    }
    uint32_t word(uint32_t address) const
    {
        uint32_t value;
        // The stack block is a host array that begins at machine address stack_base, so an address
        // maps to index address - stack_base; memcpy reads the word in host byte order without an
        // unaligned load.
        memcpy(&value, m->stack + (address - m->stack_base), 4);
        return value;
    }
    uint32_t top() const { return word(m->sp); }
    // The stack grows down from stack_limit, so an empty stack has depth 0 and each pushed word
    // lowers sp by 4.
    int depth() const { return (int)(m->stack_limit - m->sp) / 4; }

    // The sequence number and the text of the last frame sent.
    unsigned last_seq() const
    {
        unsigned seq = 0;
        // The format skips the one character after the dollar sign and reads the hex digits up to
        // the first comma; seq stays 0 if none parse.
        sscanf(sent.back().c_str(), "$%*c%x,", &seq);
        return seq;
    }
    std::string last_body() const
    {
        const std::string &frame = sent.back();
        size_t colon = frame.find(':');
        // The body is everything between the first colon and the last '#', so a frame ending
        // ":m10000,2#" and anything after it yields m10000,2.
        return frame.substr(colon + 1, frame.rfind('#') - colon - 1);
    }
};

void push(code_fragment *f, int32_t value)
{
    emit_push_const(f, value);
}

void op(code_fragment *f, bm_opcode o)
{
    emit_op(f, o);
}

// --- What the opcodes compute ---

TEST_F(Machine, OpcodesComputeOnThirtyTwoBitWords)
{
    // Each case pushes l, then r, so l sits below r and the opcode replaces both with one word.
    // Worked: mul4 of 0x10000 by 0x10001 is 0x100010000, whose low word is 0x10000; divu4 sees -7
    // as 0xFFFFFFF9, giving 0x7FFFFFFC; modu4 of 4294967295 by 10 leaves 5; shift counts wrap at
    // 32, so 33 shifts by 1 and rshu4 by 36 turns 0xFFFFFFFF into 0x0FFFFFFF.
    struct Case {
        const char *what;
        int32_t l, r;
        bm_opcode o;
        uint32_t result;
    } cases[] = {
        {"add wraps", INT_MAX, 1, bm_opcode::add4, 0x80000000u},
        {"sub", 3, 5, bm_opcode::sub4, (uint32_t)-2},
        {"mul keeps the low word", 0x10000, 0x10001, bm_opcode::mul4, 0x10000u},
        {"mulu", -1, -1, bm_opcode::mulu4, 1u},
        {"div truncates towards zero", -7, 2, bm_opcode::div4, (uint32_t)-3},
        {"mod takes the dividend's sign", -7, 2, bm_opcode::mod4, (uint32_t)-1},
        {"INT_MIN % -1", INT_MIN, -1, bm_opcode::mod4, 0u},
        {"divu", -7, 2, bm_opcode::divu4, 0x7FFFFFFCu},
        {"modu of 0xFFFFFFFF by 10", -1, 10, bm_opcode::modu4, 5u},
        {"lsh", 1, 31, bm_opcode::lsh4, 0x80000000u},
        {"lsh by 32 is by 0", 1, 32, bm_opcode::lsh4, 1u},
        {"lsh by 33 is by 1", 1, 33, bm_opcode::lsh4, 2u},
        {"rsh copies the sign", -8, 1, bm_opcode::rsh4, (uint32_t)-4},
        {"rsh 7 by 1", 7, 1, bm_opcode::rsh4, 3u},
        {"rsh by 32 is by 0", -8, 32, bm_opcode::rsh4, (uint32_t)-8},
        {"rshu fills with zeros", INT_MIN, 31, bm_opcode::rshu4, 1u},
        {"rshu by 36 is by 4", -1, 36, bm_opcode::rshu4, 0x0FFFFFFFu},
        {"lt signed", -1, 1, bm_opcode::lt4, 1u},
        {"lt equal", 1, 1, bm_opcode::lt4, 0u},
        {"ltu", -1, 1, bm_opcode::ltu4, 0u},
        {"ltu small", 1, -1, bm_opcode::ltu4, 1u},
        {"eq", 5, 5, bm_opcode::eq4, 1u},
        {"eq differs", 5, 6, bm_opcode::eq4, 0u},
        {"and", 0xF0F0, 0xFF00, bm_opcode::bitand4, 0xF000u},
        {"xor", 0xF0F0, 0xFF00, bm_opcode::bitxor4, 0x0FF0u},
        {"or", 0xF0F0, 0xFF00, bm_opcode::bitior4, 0xFFF0u},
    };
    // Each case builds a fresh machine, so m and depth() refer to that case alone.
    for (const Case &c : cases) {
        run([&](code_fragment *f) {
            push(f, c.l);
            push(f, c.r);
            op(f, c.o);
            op(f, bm_opcode::done);
        });
        EXPECT_EQ(m->state, BM_STOPPED) << c.what << console_text();
        EXPECT_EQ(depth(), 1) << c.what;
        EXPECT_EQ(top(), c.result) << c.what;
    }
}

TEST_F(Machine, UnaryOpcodesAndStackMoves)
{
    // Worked: sext14 keeps the low byte 0x80 of 0x180 and extends its sign to -128, while 0x7F
    // stays positive; sext24 keeps the low half 0x8000 of 0x18000, giving -32768; emit_pop(f, 8)
    // drops two of three words, leaving 1; stackpeek_op(f, 4, 4) copies the word 4 bytes above sp,
    // the 1, onto the top.
    struct Case {
        const char *what;
        Emit emit;
        std::vector<uint32_t> stack; // from the top down
    } cases[] = {
        {"push2 sign-extends", [](code_fragment *f) { op(f, bm_opcode::push2), emit_imm16(f, -3); },
         {(uint32_t)-3}},
        {"sext14", [](code_fragment *f) { push(f, 0x180), op(f, bm_opcode::sext14); },
         {(uint32_t)-128}},
        {"sext14 positive", [](code_fragment *f) { push(f, 0x17F), op(f, bm_opcode::sext14); },
         {0x7Fu}},
        {"sext24", [](code_fragment *f) { push(f, 0x18000), op(f, bm_opcode::sext24); },
         {(uint32_t)-32768}},
        {"neg of INT_MIN", [](code_fragment *f) { push(f, INT_MIN), op(f, bm_opcode::neg4); },
         {0x80000000u}},
        {"bitnot", [](code_fragment *f) { push(f, 0), op(f, bm_opcode::bitnot4); },
         {0xFFFFFFFFu}},
        {"lognot", [](code_fragment *f) { push(f, 7), op(f, bm_opcode::lognot4); }, {0u}},
        {"logidn", [](code_fragment *f) { push(f, -7), op(f, bm_opcode::logidn4); }, {1u}},
        {"dup4", [](code_fragment *f) { push(f, 9), op(f, bm_opcode::dup4); }, {9u, 9u}},
        {"pop4 and pop8",
         [](code_fragment *f) {
             // Four words go on, 1 to 4, and pop4 drops only the top one, leaving 3, 2, 1 from the
             // top.
             for (int i = 1; i <= 4; i++)
                 push(f, i);
             op(f, bm_opcode::pop4);
         },
         {3u, 2u, 1u}},
        {"popn4", [](code_fragment *f) { push(f, 1), push(f, 2), push(f, 3), emit_pop(f, 8); },
         {1u}},
        {"stackpeek4 copies a word below the top",
         [](code_fragment *f) { push(f, 1), push(f, 2), stackpeek_op(f, 4, 4); },
         {1u, 2u, 1u}},
    };
    for (const Case &c : cases) {
        run([&](code_fragment *f) {
            c.emit(f);
            op(f, bm_opcode::done);
        });
        // ASSERT ends the case before the loop reads words that a shorter stack does not hold.
        ASSERT_EQ(depth(), (int)c.stack.size()) << c.what << console_text();
        for (size_t i = 0; i < c.stack.size(); i++)
            EXPECT_EQ(word(m->sp + 4 * i), c.stack[i]) << c.what << " word " << i;
    }
}

TEST_F(Machine, BranchesAndShortCircuits)
{
    // Each case pushes x, then a branch jumps over a push of 111 to the end label: a taken brfalse
    // or brtrue consumes x and leaves nothing, a deciding sc_or or sc_and leaves 1 or 0, and a
    // branch not taken leaves only 111.
    struct Case {
        const char *what;
        int32_t x;
        bm_opcode branch;
        std::vector<uint32_t> stack;
    } cases[] = {
        {"brfalse taken", 0, bm_opcode::brfalse2, {}},
        {"brfalse not taken", 5, bm_opcode::brfalse2, {111u}},
        {"brtrue taken", 5, bm_opcode::brtrue2, {}},
        {"brtrue not taken", 0, bm_opcode::brtrue2, {111u}},
        {"sc_or decides on true", 5, bm_opcode::sc_or2, {1u}},
        {"sc_or goes on", 0, bm_opcode::sc_or2, {111u}},
        {"sc_and decides on false", 0, bm_opcode::sc_and2, {0u}},
        {"sc_and goes on", 5, bm_opcode::sc_and2, {111u}},
    };
    for (const Case &c : cases) {
        // Labels are reset for each case, so each fragment numbers its label afresh.
        code_labels_reset();
        int end = new_label();
        code_fragment *f = code_new();
        push(f, c.x);
        op(f, c.branch);
        emit_imm16(f, end);
        push(f, 111);
        emit_label(f, end);
        op(f, bm_opcode::done);
        // The machine runs the fragment reloc returns, not f, because f's branch operand holds
        // only the label number given to emit_imm16.
        code_fragment *r = reloc(f);
        m = bm_new(&console.stream, -2);
        bm_start(m, code_bytes(r), code_size(r));
        bm_go(m);
        ASSERT_EQ(depth(), (int)c.stack.size()) << c.what;
        if (!c.stack.empty()) {
            EXPECT_EQ(top(), c.stack[0]) << c.what;
        }
    }
}

TEST_F(Machine, FramesLiveInTheMachinesOwnBlock)
{
    // link 8; slot -4 := 42; slot -8 := the bytes of a host object; read both back
    uint32_t object = bm_host_object("\x01\x02\x03\x04", 4);
    // link 8 reserves two slots under the saved frame pointer; memcpy copies the host object's
    // four bytes into slot -8, which localpeek reads as the word 0x04030201, so the sum is 42 +
    // 0x04030201 = 0x0403022B.
    run([&](code_fragment *f) {
        emit_link(f, 8);
        emit_fprel(f, -4);
        push(f, 42);
        localpoke_op(f, 4);
        emit_fprel(f, -8);
        push(f, (int32_t)object);
        push(f, 4);
        op(f, bm_opcode::memcpy);
        emit_fprel(f, -4);
        localpeek_op(f, 4);
        emit_fprel(f, -8);
        localpeek_op(f, 4);
        op(f, bm_opcode::add4);
        emit_unlink(f, 4);
        op(f, bm_opcode::done);
    });
    EXPECT_EQ(console_text(), "");
    // Unlinking puts fp back at stack_limit, where the first frame's saved pointer points.
    EXPECT_EQ(m->fp, m->stack_limit);
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(top(), 42u + 0x04030201u);
    // The saved frame pointer takes the four bytes under stack_limit, so slot -4 is stack_limit -
    // 8, and unlink leaves its bytes in place.
    EXPECT_EQ(word(m->stack_limit - 8), 42u) << "the slot below the saved frame pointer";
}

TEST_F(Machine, PeeksAndPokesOfFrameAddressesStayInTheBlockInTheBoardsOrder)
{
    // The same program runs in both byte orders; only the stored byte layout and what the narrow
    // peeks read change.
    for (int lsb : {0, 1}) {
        target_lsb = lsb;
        size_t requests = sent.size();
        // slot -4 := 0x11223344 (poke4); the byte at -4 := 0xAA (poke1nopop, kept);
        // then peek2 at -4 and peek1 at -1.
        run([&](code_fragment *f) {
            emit_link(f, 4);
            emit_fprel(f, -4);
            push(f, 0x11223344);
            op(f, bm_opcode::poke4);
            emit_fprel(f, -4);
            push(f, 0x1AA);
            op(f, bm_opcode::poke1nopop);
            emit_fprel(f, -4);
            op(f, bm_opcode::peek2);
            emit_fprel(f, -1);
            op(f, bm_opcode::peek1);
            op(f, bm_opcode::done);
        });
        EXPECT_EQ(console_text(), "");
        EXPECT_EQ(sent.size(), requests) << "nothing reaches the board";
        ASSERT_EQ(m->state, BM_STOPPED);
        const unsigned char *slot = m->stack + (m->fp - 4 - m->stack_base);
        // poke4 stores 0x11223344 in board order, 44 33 22 11 when lsb is set and 11 22 33 44
        // otherwise, and the one-byte poke then puts AA, the low byte of 0x1AA, over the first
        // byte.
        EXPECT_EQ(std::string((const char *)slot, 4),
                  lsb ? std::string("\xAA\x33\x22\x11") : std::string("\xAA\x22\x33\x44"));
        // peek1 at -1 reads the slot's last byte, 0x11 or 0x44; peek2 at -4 joins AA with the next
        // byte in board order, giving 0x33AA or 0xAA22.
        EXPECT_EQ(top(), lsb ? 0x11u : 0x44u);
        EXPECT_EQ(word(m->sp + 4), lsb ? 0x33AAu : 0xAA22u);
        EXPECT_EQ(word(m->sp + 8), 0x1AAu) << "poke1nopop keeps the whole word";
    }
    run([&](code_fragment *f) {
        // A 4-byte peek starting two bytes before the end of the block would run past it, so it is
        // refused.
        push(f, (int32_t)(BM_STACK_ADDRESS + BM_STACK_BLOCK - 2));
        op(f, bm_opcode::peek4);
        op(f, bm_opcode::done);
    });
    EXPECT_EQ(console_text(), "Runtime error: peek of 4 bytes at 0xFFFF1062 is outside the byte "
                              "machine's stack\n");
}

TEST_F(Machine, CallsOfCodeInsideTheMachineReturnWithTheirResult)
{
    // 0: push 5; funcall_bm 16; add4; done    16: link 0; push 7; ret_bm4
    run([](code_fragment *f) {
        // push4 takes 6 bytes, 2 of opcode and 4 of value as the debug trace shows, funcall_bm
        // with its 32-bit target 6, add4 2 and done 2, so the function begins at 16; it returns 7,
        // and add4 gives 5 + 7 = 12.
        push(f, 5);
        op(f, bm_opcode::funcall_bm);
        emit_imm32(f, 16);
        op(f, bm_opcode::add4);
        op(f, bm_opcode::done);
        emit_link(f, 0);
        push(f, 7);
        op(f, bm_opcode::ret_bm4);
    });
    EXPECT_EQ(m->state, BM_STOPPED) << console_text();
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(top(), 12u);
}

// --- Runtime errors ---

std::string hex8(uint32_t value)
{
    char text[16];
    // Matches the form used in runtime error messages: 0x and eight uppercase hex digits.
    snprintf(text, sizeof text, "0x%08X", (unsigned)value);
    return text;
}

TEST_F(Machine, RuntimeErrorsStopTheMachineAndBringThePromptBack)
{
    // A host string's address lies outside the machine's stack, which several cases below use to
    // provoke an error.
    uint32_t text = bm_host_string("abc");
    struct Case {
        Emit emit;
        std::string message;
    } cases[] = {
        {[](code_fragment *f) { push(f, 1), push(f, 0), op(f, bm_opcode::div4); },
         "division by zero"},
        {[](code_fragment *f) { push(f, 1), push(f, 0), op(f, bm_opcode::mod4); },
         "remainder by zero"},
        {[](code_fragment *f) { push(f, 1), push(f, 0), op(f, bm_opcode::divu4); },
         "division by zero"},
        {[](code_fragment *f) { push(f, 1), push(f, 0), op(f, bm_opcode::modu4); },
         "remainder by zero"},
        {[](code_fragment *f) { push(f, INT_MIN), push(f, -1), op(f, bm_opcode::div4); },
         "division overflow: -2147483648 / -1"},
        {[](code_fragment *f) { op(f, bm_opcode::illegal); }, "Unimplemented opcode# 0 (illegal)"},
        {[](code_fragment *f) { op(f, bm_opcode::pushd), emit_imm32(f, 0), emit_imm32(f, 0); },
         "Unimplemented opcode# 49 (pushd)"},
        {[](code_fragment *f) { emit_label(f, 1); }, "Unimplemented opcode# 70 (label)"},
        {[](code_fragment *f) { op(f, (bm_opcode)83); }, "Illegal opcode# 83"},
        {[](code_fragment *f) { op(f, (bm_opcode)0xFFFF); }, "Illegal opcode# 65535"},
        {[](code_fragment *f) { push(f, 0x1000), localpeek_op(f, 4); },
         "localpeek4 of 4 bytes at 0x00001000 is outside the byte machine's stack"},
        {[](code_fragment *f) { push(f, (int32_t)(BM_STACK_ADDRESS + 4193)), localpeek_op(f, 4); },
         "localpeek4 of 4 bytes at 0xFFFF1061 is outside the byte machine's stack"},
        {[&](code_fragment *f) { push(f, (int32_t)text), push(f, 1), localpoke_op(f, 4); },
         "localpoke4 of 4 bytes at " + hex8(text) + " is outside the byte machine's stack"},
        {[](code_fragment *f) { stackpeek_op(f, 0x2000, 4); },
         "stackpeek4 of 4 bytes at 0xFFFF3000 is outside the byte machine's stack"},
        {[&](code_fragment *f) {
             emit_fprel(f, -8), push(f, (int32_t)text), push(f, 5), op(f, bm_opcode::memcpy);
         },
         "memcpy of 5 bytes from " + hex8(text) +
             " to 0xFFFF0FF8 is outside the byte machine's memory"},
        {[](code_fragment *f) {
             emit_fprel(f, -8), push(f, 0x2000), push(f, 4), op(f, bm_opcode::memcpy);
         },
         "memcpy of 4 bytes from 0x00002000 to 0xFFFF0FF8 is outside the byte machine's memory"},
        {[&](code_fragment *f) {
             // Copying onto a host string is refused even though the source is a host string too.
             push(f, (int32_t)text), push(f, (int32_t)text), push(f, 4), op(f, bm_opcode::memcpy);
         },
         "memcpy of 4 bytes from " + hex8(text) + " to " + hex8(text) +
             " is outside the byte machine's memory"},
        {[](code_fragment *f) { push(f, 0x2000), op(f, bm_opcode::printf); },
         "printf format at 0x00002000 is not a host string"},
        {[](code_fragment *f) { emit_br(f, 100); }, "jump to 0x00000068 is outside the code"},
        {[](code_fragment *f) { push(f, 0x4000), emit_link(f, 0), op(f, bm_opcode::ret_bm0); },
         "jump to 0x00004000 is outside the code"},
    };
    for (const Case &c : cases) {
        // prompts is zeroed per case to show that each error brings the prompt back exactly once.
        prompts = 0;
        run([&](code_fragment *f) {
            c.emit(f);
            op(f, bm_opcode::done);
        });
        EXPECT_EQ(m->state, BM_STOPPED);
        EXPECT_EQ(console_text(), "Runtime error: " + c.message + "\n");
        EXPECT_EQ(prompts, 1) << c.message;
    }
}

TEST_F(Machine, AFrameOutsideTheBlockIsARuntimeErrorNotAFault)
{
    // unlink with fp moved far away: the saved frame pointer is not in the block
    run([](code_fragment *f) {
        emit_link(f, 0);
        emit_fprel(f, 0);
        push(f, 0x1234);
        op(f, bm_opcode::localpoke4); // the saved fp := 0x1234
        op(f, bm_opcode::unlink0);    // fp := 0x1234
        op(f, bm_opcode::unlink0);
        op(f, bm_opcode::done);
    });
    EXPECT_EQ(console_text(),
              "Runtime error: frame of 4 bytes at 0x00001234 is outside the byte machine's stack\n");
}

// Worked: 5000 - 908 and 4044 + 48 both give 4092, so both links start from the same free space,
// and the second is still reported although 48 bytes remain.
TEST_F(Machine, StackErrorsAreReportedBeforeTheNextInstructionAndOnceMore)
{
    struct Case {
        Emit emit;
        const char *message;
    } cases[] = {
        {[](code_fragment *f) { emit_link(f, 5000), push(f, 1); },
         "byte machine stack overflow (-908 bytes of space left)"},
        {[](code_fragment *f) { emit_link(f, 4044), push(f, 1); },
         "byte machine stack overflow (48 bytes of space left)"},
        {[](code_fragment *f) { op(f, bm_opcode::pop4), push(f, 1); },
         "byte machine stack underflow (4 bytes)"},
    };
    for (const Case &c : cases) {
        prompts = 0;
        run([&](code_fragment *f) {
            c.emit(f);
            op(f, bm_opcode::done);
        });
        std::string line = std::string("Runtime error: ") + c.message + "\n";
        // The message is printed twice, before the next instruction and once more, yet the prompt
        // comes back only once.
        EXPECT_EQ(console_text(), line + line);
        EXPECT_EQ(prompts, 1);
    }
}

TEST_F(Machine, PopnOfAPartOfAWordStopsTheProgram)
{
    // The threadsafe style re-executes the test binary for the death test instead of only forking
    // the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A count of 6 is not a whole number of words, so the machine's assertion ends the process
    // with code 255.
    EXPECT_EXIT(run([](code_fragment *f) { op(f, bm_opcode::popn4), emit_imm32(f, 6); }),
                testing::ExitedWithCode(255), "^\nbm_common\\([0-9]+\\): Assertion failed\n$");
}

TEST_F(Machine, AMachineWithoutItsMagicWordStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    byte_machine *spoilt = bm_new(&console.stream, -2);
    // Clearing magic makes bm_go reject the machine as illegal.
    spoilt->magic = 0;
    // stdout is flushed before being pointed at stderr, so earlier buffered output does not leak
    // into the child's stream and what the machine writes to stdout is matched too, since
    // EXPECT_EXIT matches stderr only.
    EXPECT_EXIT(
        {
            fflush(stdout);
            dup2(2, 1);
            bm_go(spoilt);
        },
        testing::ExitedWithCode(255), "^Fatal internal error:\nillegal byte machine in bm_go\n\n$");
}

// --- printf ---

TEST_F(Machine, PrintfFormatsFiveWordsBelowAHostFormat)
{
    // The float words: 0x3fa00000 prints as 1.25, 0x40000000 as 2, and 0x40490fdb under %.3g as
    // 3.14.
    struct Case {
        const char *format;
        std::vector<int32_t> args; // first argument first
        const char *printed;
    } cases[] = {
        {"<int> %d", {5}, "<int> 5"},
        {"<pointer to <int> > 0x%x", {4096}, "<pointer to <int> > 0x1000"},
        {"%d %u %x %X %o", {-1, -1, 255, 255, 8}, "-1 4294967295 ff FF 10"},
        {"[%5d|%-4x|%08X|%c|%%]", {42, 10, 0xBEEF, 'A'}, "[   42|a   |0000BEEF|A|%]"},
        {"%ld %hd", {7, 8}, "7 8"},
        // A word taken as a float: its fewest round-trip digits, or the precision given.
        {"%g %g|%6g|%-5g|%.3g", {0x3fa00000, 0x3dcccccd, 0x3fa00000, 0x40000000, 0x40490fdb},
         "1.25 0.1|  1.25|2    |3.14"},
        {"\n", {}, "\n"},
    };
    for (const Case &c : cases) {
        uint32_t format = bm_host_string(c.format);
        run([&](code_fragment *f) {
            // Arguments are pushed last first, so the first one lies just under the format
            // address.
            for (size_t i = c.args.size(); i-- > 0;)
                push(f, c.args[i]);
            push(f, (int32_t)format);
            op(f, bm_opcode::printf);
            op(f, bm_opcode::done);
        });
        EXPECT_EQ(console_text(), c.printed) << c.format;
        // printf leaves the format and every argument word on the stack.
        EXPECT_EQ(depth(), (int)c.args.size() + 1) << "printf pops nothing";
    }
}

TEST_F(Machine, PrintfRefusesConversionsItCannotPass)
{
    // Refused are %s, six conversions where five words are the most, %f, and a lone % at the end.
    for (const char *format : {"%s", "%d %d %d %d %d %d", "%f", "100%"}) {
        uint32_t address = bm_host_string(format);
        run([&](code_fragment *f) {
            push(f, (int32_t)address);
            op(f, bm_opcode::printf);
            op(f, bm_opcode::done);
        });
        EXPECT_EQ(console_text(), std::string("Runtime error: printf format >") + format +
                                      "< asks for what the byte machine cannot pass\n");
    }
}

TEST_F(Machine, TheDebugTraceShowsEachInstructionAndTheFormat)
{
    bm_debug = 1;
    uint32_t format = bm_host_string("%d\n");
    run([&](code_fragment *f) {
        push(f, 5);
        push(f, (int32_t)format);
        op(f, bm_opcode::printf);
        op(f, bm_opcode::done);
    });
    unsigned char bytes[4];
    // The trace shows the format address's bytes in host memory order, so the expected line is
    // built from them.
    memcpy(bytes, &format, 4);
    char second[100];
    snprintf(second, sizeof second, "RUN 00000006: 02 00 %02x %02x %02x %02x push4 0x%04x (%d)\n",
             bytes[0], bytes[1], bytes[2], bytes[3], (unsigned)format, (int)format);
    // The first push4 is 6 bytes, so the second starts at 6 and printf at 0x0C; the format text is
    // shown between > and < with its newline.
    EXPECT_EQ(console_text(), std::string("RUN 00000000: 02 00 05 00 00 00 push4 0x0005 (5)\n") +
                                  second +
                                  "RUN 0000000C: 2f 00             printf \n"
                                  "Got string >%d\n< in bm_printf\n"
                                  "5\n"
                                  "RUN 0000000E: 30 00             done \n");
}

// --- The instruction budget ---

TEST_F(Machine, AMachineThatSpendsItsBudgetRunsOnWhenResumed)
{
    // Three million rounds take far more instructions than one budget, so bm_go returns with the
    // machine still running and no prompt.
    code_fragment *loop = counting_loop(3000000);
    m = bm_new(&console.stream, -2);
    bm_start(m, code_bytes(loop), code_size(loop));
    bm_go(m);
    EXPECT_EQ(m->state, BM_RUNNING);
    EXPECT_EQ(prompts, 0);
    int passes = 0;
    // Each call runs one more budget and returns more than 0 while it resumed a machine.
    while (bm_resume_pending() > 0)
        passes++;
    EXPECT_EQ(m->state, BM_STOPPED);
    EXPECT_EQ(top(), 3000000u);
    EXPECT_EQ(prompts, 1);
    // The expectation counts 7 instructions a round, so 3000000 * 7 instructions fill that many
    // budgets; bm_go ran the first one, hence the - 1.
    EXPECT_EQ(passes, 3000000 * 7 / BM_BUDGET - 1);
    EXPECT_EQ(bm_resume_pending(), 0);
}

TEST_F(Machine, AbandoningStopsAMachineLeftRunningWithoutAPrompt)
{
    code_fragment *loop = counting_loop(3000000);
    m = bm_new(&console.stream, -2);
    bm_start(m, code_bytes(loop), code_size(loop));
    bm_go(m);
    // Abandoning stops the machine at once and prints no prompt, and afterwards resuming finds
    // nothing to run.
    bm_abandon_pending();
    EXPECT_EQ(m->state, BM_STOPPED);
    EXPECT_EQ(bm_resume_pending(), 0);
    EXPECT_EQ(m->state, BM_STOPPED);
    EXPECT_EQ(prompts, 0);
}

// --- Board requests ---

TEST_F(Machine, ReadsQueueTheirRequestAndPushTheReply)
{
    // A peek sends m<address>,<count> and waits; the reply's hex digits are taken in board order,
    // so 1234 reads as 0x3412 when lsb is set, while a one-byte E5 is the same either way.
    struct Case {
        bm_opcode peek;
        int lsb;
        const char *body, *reply;
        uint32_t value;
    } cases[] = {
        {bm_opcode::peek2, 0, "m10000,2", "1234", 0x1234},
        {bm_opcode::peek2, 1, "m10000,2", "1234", 0x3412},
        {bm_opcode::peek1, 1, "m10000,1", "E5", 0xE5},
        {bm_opcode::peek4, 0, "m10000,4", "12345678", 0x12345678},
        {bm_opcode::peek4, 1, "m10000,4", "12345678", 0x78563412},
        {bm_opcode::peek4, 0, "m10000,4", "fffffffe", 0xFFFFFFFE},
    };
    for (const Case &c : cases) {
        target_lsb = c.lsb;
        prompts = 0;
        run([&](code_fragment *f) {
            push(f, 0x10000);
            op(f, c.peek);
            op(f, bm_opcode::done);
        });
        // Until the reply comes, the machine waits and the prompt stays away.
        EXPECT_EQ(m->state, BM_WAITING);
        EXPECT_EQ(prompts, 0);
        EXPECT_EQ(sent.back()[1], 'S') << "the typed line's process";
        EXPECT_EQ(last_body(), c.body);
        // The reply carries the request's own sequence number, read back from the sent frame.
        reply(last_seq(), c.reply);
        EXPECT_EQ(m->state, BM_STOPPED) << console_text();
        EXPECT_EQ(depth(), 1);
        EXPECT_EQ(top(), c.value) << c.body << " lsb " << c.lsb;
        EXPECT_EQ(prompts, 1);
    }
}

TEST_F(Machine, WritesCarryTheValueInTheBoardsByteOrder)
{
    // A poke sends M<address>,<count>:<hex> with the value's low bytes in board order: -1 as one
    // byte is FF, and -2 as two bytes in lsb order is FE FF.
    struct Case {
        bm_opcode poke;
        int lsb;
        int32_t value;
        const char *body;
        int depth;
    } cases[] = {
        {bm_opcode::poke1, 0, -1, "M2000,1:FF", 0},
        {bm_opcode::poke2, 0, 0x1234, "M2000,2:1234", 0},
        {bm_opcode::poke2, 1, 0x1234, "M2000,2:3412", 0},
        {bm_opcode::poke4, 0, 0x12345678, "M2000,4:12345678", 0},
        {bm_opcode::poke4, 1, 0x12345678, "M2000,4:78563412", 0},
        {bm_opcode::poke1nopop, 0, 0x1FF, "M2000,1:FF", 1},
        {bm_opcode::poke2nopop, 1, -2, "M2000,2:FEFF", 1},
        {bm_opcode::poke4nopop, 0, -2, "M2000,4:FFFFFFFE", 1},
    };
    for (const Case &c : cases) {
        target_lsb = c.lsb;
        run([&](code_fragment *f) {
            push(f, 0x2000);
            push(f, c.value);
            op(f, c.poke);
            op(f, bm_opcode::done);
        });
        EXPECT_EQ(last_body(), c.body);
        reply(last_seq(), "OK");
        // The nopop forms drop the address but keep the whole value, so depth stays 1.
        EXPECT_EQ(m->state, BM_STOPPED);
        ASSERT_EQ(depth(), c.depth) << c.body;
        if (c.depth) {
            EXPECT_EQ(top(), (uint32_t)c.value) << "the value stays, not its low bytes";
        }
    }
}

TEST_F(Machine, CallsSendTheArgumentWordsAndDropThemOnTheReply)
{
    // The 8 after the call opcode is the argument bytes: the two words under the address go into
    // the body top first, each in board order, and the address is popped before sending, leaving
    // 99, 2, 1.
    struct Case {
        bm_opcode call;
        int lsb;
        const char *body, *reply;
        std::vector<uint32_t> stack;
    } cases[] = {
        {bm_opcode::funcall4, 0, "j1000,8:0000000100000002", "00000003", {3u, 99u}},
        {bm_opcode::funcall4, 1, "j1000,8:0100000002000000", "03000000", {3u, 99u}},
        {bm_opcode::funcall0, 0, "j1000,8:0000000100000002", "00000000", {99u}},
    };
    for (const Case &c : cases) {
        target_lsb = c.lsb;
        run([&](code_fragment *f) {
            push(f, 99); // below the call
            push(f, 2);  // second argument
            push(f, 1);  // first argument, on top
            push(f, 0x1000);
            op(f, c.call);
            emit_imm16(f, 8);
            op(f, bm_opcode::done);
        });
        EXPECT_EQ(last_body(), c.body);
        EXPECT_EQ(depth(), 3) << "the arguments stay until the reply";
        // On the reply both argument words are dropped; funcall4 pushes the result, 3 in either
        // order, and funcall0 pushes nothing.
        reply(last_seq(), c.reply);
        ASSERT_EQ(depth(), (int)c.stack.size()) << c.body;
        for (size_t i = 0; i < c.stack.size(); i++)
            EXPECT_EQ(word(m->sp + 4 * i), c.stack[i]) << c.body;
    }
}

TEST_F(Machine, FuncallnCarriesTheCountAndTheResultSize)
{
    // Two immediates follow the opcode, 4, the argument bytes seen in the body, then 2; the
    // one-word result 0xBEEF takes the argument's place.
    run([](code_fragment *f) {
        push(f, 7);
        push(f, 0x1040);
        op(f, bm_opcode::funcalln);
        emit_imm16(f, 4);
        emit_imm16(f, 2);
        op(f, bm_opcode::done);
    });
    EXPECT_EQ(last_body(), "j1040,4:00000007");
    reply(last_seq(), "0000BEEF");
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(top(), 0xBEEFu);
}

TEST_F(Machine, BadAndErrorRepliesAreRuntimeErrors)
{
    // A two-byte peek needs four digits, so six are bad; zz is not hex; a short reply starting
    // with E is an error from the board; a call reply needs exactly eight digits, so none or nine
    // are bad.
    struct Case {
        Emit emit;
        const char *reply;
        const char *message;
    } cases[] = {
        {[](code_fragment *f) { push(f, 0x10000), op(f, bm_opcode::peek2); }, "123456",
         "Bad reply from board on peek2: >123456<"},
        {[](code_fragment *f) { push(f, 0x10000), op(f, bm_opcode::peek1); }, "zz",
         "Bad reply from board on peek1: >zz<"},
        {[](code_fragment *f) { push(f, 0x10000), op(f, bm_opcode::peek4); }, "E01",
         "Error from board on peek4 at 0x10000: >E01<"},
        {[](code_fragment *f) { push(f, 0x20), push(f, 1), op(f, bm_opcode::poke2); }, "E03",
         "Error from board on poke2 at 0x20: >E03<"},
        {[](code_fragment *f) { push(f, 0x1000), op(f, bm_opcode::funcall4), emit_imm16(f, 0); },
         "E05", "Error from board on call of 0x1000: >E05<"},
        {[](code_fragment *f) { push(f, 0x1000), op(f, bm_opcode::funcall4), emit_imm16(f, 0); },
         "", "Bad reply from board on call of 0x1000: ><"},
        {[](code_fragment *f) { push(f, 0x1000), op(f, bm_opcode::funcall4), emit_imm16(f, 0); },
         "123456789", "Bad reply from board on call of 0x1000: >123456789<"},
    };
    for (const Case &c : cases) {
        prompts = 0;
        run([&](code_fragment *f) {
            c.emit(f);
            push(f, 1);
            op(f, bm_opcode::done);
        });
        reply(last_seq(), c.reply);
        EXPECT_EQ(m->state, BM_STOPPED);
        EXPECT_EQ(console_text(), std::string("Runtime error: ") + c.message + "\n");
        EXPECT_EQ(prompts, 1) << c.message;
    }
}

TEST_F(Machine, ACallReplyOfEightDigitsBeginningWithEIsAValue)
{
    run([](code_fragment *f) { push(f, 0x1000), op(f, bm_opcode::funcall4), emit_imm16(f, 0),
                               op(f, bm_opcode::done); });
    // Eight hex digits make a value even when the first is E, unlike the short E05 above.
    reply(last_seq(), "E0000001");
    EXPECT_EQ(top(), 0xE0000001u);
    EXPECT_EQ(console_text(), "");
}

TEST_F(Machine, PacketTracesFollowEachRequestAndReply)
{
    bm_packet_debug = 1;
    run([](code_fragment *f) {
        push(f, 0x2000);
        push(f, -1);
        poke_op(f, 1);
        push(f, 0x10000);
        peek_op(f, 4);
        op(f, bm_opcode::done);
    });
    // The write's OK comes first; only then is the read's request the last frame, so the second
    // last_seq finds it.
    reply(last_seq(), "OK");
    reply(last_seq(), "0000002A");
    EXPECT_EQ(console_text(), "write1 to 0x2000: -1...ok\nread4 from 0x10000: got >0000002A<\n");
}

TEST_F(Machine, WithoutABoardReadsWritesAndCallsStopAtOnce)
{
    // With bm_no_board set, each kind of board access stops the machine at once with its own
    // message instead of queuing a request.
    bm_no_board = 1;
    const struct {
        Emit emit;
        const char *message;
    } cases[] = {
        {[](code_fragment *f) { push(f, 0x10000), peek_op(f, 4); },
         "Runtime error: no serial port to read the board\n"},
        {[](code_fragment *f) { push(f, 0x10000), push(f, 7), op(f, bm_opcode::poke4); },
         "Runtime error: no serial port to write the board\n"},
        {[](code_fragment *f) { push(f, 0x1000), op(f, bm_opcode::funcall4), emit_imm16(f, 0); },
         "Runtime error: no serial port to call a board function\n"},
    };
    for (const auto &c : cases) {
        prompts = 0;
        run([&](code_fragment *f) { c.emit(f), op(f, bm_opcode::done); });
        EXPECT_EQ(m->state, BM_STOPPED);
        EXPECT_EQ(console_text(), c.message);
        EXPECT_EQ(prompts, 1);
    }
    bm_no_board = 0;
    EXPECT_EQ(sent, std::vector<std::string>{}) << "nothing queued";
}

TEST_F(Machine, AWaitingMachineWhoseRequestIsDroppedWaitsForEver)
{
    run([](code_fragment *f) { push(f, 0x10000), peek_op(f, 4), op(f, bm_opcode::done); });
    // Dropping the request leaves the machine waiting with no reply to wake it, so resuming has
    // nothing to run and no prompt appears.
    gdb_reset(0); // Ctrl-C
    EXPECT_EQ(m->state, BM_WAITING);
    EXPECT_EQ(bm_resume_pending(), 0);
    EXPECT_EQ(prompts, 0);
}

TEST(ByteSwaps, ReverseTheBoardsWords)
{
    EXPECT_EQ(bm_swap32(0x12345678u), 0x78563412u);
    // bm_swap16 swaps only the low half: 0x5678 becomes 0x7856, and the high half is dropped.
    EXPECT_EQ(bm_swap16(0x12345678u), 0x7856u);
    EXPECT_EQ(bm_swap16(0xFFFFu), 0xFFFFu);
}

} // namespace
