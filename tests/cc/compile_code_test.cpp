// The compiler's code, read back through the disassembler: one table of typed
// text and its opcode listing per family of constructs (the listings leave out the
// printing of the line's value, which has a table of its own).
#include <string>
#include <vector>

#include "line_fixture.h"
#include "symtab.h"

namespace {

// A typed line and the compact opcode listing expected for it.
struct Listing {
    std::string line, code;
};

// Each case's listing is compared with its expected text, and a failure names the line.
struct CompiledCode : TypedLine {
    void expect(const std::vector<Listing> &cases)
    {
        for (const Listing &c : cases)
            EXPECT_EQ(listing(c.line), c.code) << c.line;
    }
    // The next global's address as the listing shows it, and a listing with
    // every "@" replaced by it.
    static std::string at_global(std::string code)
    {
        // Rounds the scratch mark up to an even address: a mark of 101 gives 102, and a mark of
        // 100 gives 100.
        uint32_t next = (scratch_mark() + 1) & ~1u;
        for (size_t at; (at = code.find('@')) != std::string::npos;)
            code.replace(at, 1, std::to_string(next));
        return code;
    }
};

// Every listing is wrapped in link4 0 and unlink4; with no locals the frame is empty, and unlink4
// returns a 4-byte value. A negative literal is compiled as its magnitude followed by neg4. The
// operands appear in postfix order, so precedence can be read from where each operator sits.
TEST_F(CompiledCode, ConstantsAndArithmetic)
{
    expect({
        {"5", "link4 0; push4 5; unlink4"},
        {"1+2*3", "link4 0; push4 1; push4 2; push4 3; mul4; add4; unlink4"},
        {"-7/2", "link4 0; push4 7; neg4; push4 2; div4; unlink4"},
        {"7 % 2 - 1", "link4 0; push4 7; push4 2; mod4; push4 1; sub4; unlink4"},
        {"~5", "link4 0; push4 5; bitnot4; unlink4"},
        {"!5", "link4 0; push4 5; lognot4; unlink4"},
        {"!(char)5", "link4 0; push4 5; sext14; lognot4; unlink4"},
        {"1 & 2 ^ 3 | 4 << 1",
         "link4 0; push4 1; push4 2; bitand4; push4 3; bitxor4; push4 4; push4 1; lsh4; bitior4; "
         "unlink4"},
        {"-8 >> 1", "link4 0; push4 8; neg4; push4 1; rsh4; unlink4"},
    });
}

// One unsigned int operand is enough to select the unsigned opcode, whichever side it is on.
// Unsigned chars are masked to 8 bits and then use the signed mul4.
TEST_F(CompiledCode, UnsignedOperandsTakeTheUnsignedForms)
{
    expect({
        {"(unsigned int)7 >> 1", "link4 0; push4 7; push4 1; rshu4; unlink4"},
        {"(unsigned int)7 % 2", "link4 0; push4 7; push4 2; modu4; unlink4"},
        {"(unsigned int)7 * 2", "link4 0; push4 7; push4 2; mulu4; unlink4"},
        {"7 / (unsigned int)2", "link4 0; push4 7; push4 2; divu4; unlink4"},
        {"(unsigned int)1 < 2", "link4 0; push4 1; push4 2; ltu4; unlink4"},
        // Two unsigned chars are promoted to int.
        {"(unsigned char)2 * (unsigned char)3",
         "link4 0; push4 2; push4 255; bitand4; push4 3; push4 255; bitand4; mul4; unlink4"},
    });
}

// Narrowing to an unsigned type masks the value; narrowing to a signed type sign-extends it with
// sext14 or sext24. Conversions between 4-byte types, pointers included, emit nothing.
TEST_F(CompiledCode, Conversions)
{
    expect({
        {"(unsigned char)300", "link4 0; push4 300; push4 255; bitand4; unlink4"},
        {"(char)300", "link4 0; push4 300; sext14; unlink4"},
        {"(short)300", "link4 0; push4 300; sext24; unlink4"},
        {"(unsigned short)-1", "link4 0; push4 1; neg4; push4 65535; bitand4; unlink4"},
        {"(unsigned int)-1", "link4 0; push4 1; neg4; unlink4"},
        {"(int)(unsigned int)5", "link4 0; push4 5; unlink4"},
        {"(char)(unsigned char)200", "link4 0; push4 200; push4 255; bitand4; sext14; unlink4"},
        {"(unsigned char)(char)200", "link4 0; push4 200; sext14; push4 255; bitand4; unlink4"},
        {"(int *)4096", "link4 0; push4 4096; unlink4"},
    });
}

// > and >= reuse lt4, one by swapping the operands and the other by adding lognot4. In "1 && 2",
// sc_and2 8 skips push4 2 (6 bytes) and logidn4 (2 bytes). In "1 ? 2 : 3", brfalse2 10 skips push4
// 2 and br2 6, and br2 6 then skips push4 3.
TEST_F(CompiledCode, RelationsAndLogic)
{
    expect({
        {"1 < 2", "link4 0; push4 1; push4 2; lt4; unlink4"},
        {"1 > 2", "link4 0; push4 2; push4 1; lt4; unlink4"},
        {"1 <= 2", "link4 0; push4 2; push4 1; lt4; lognot4; unlink4"},
        {"1 >= 2", "link4 0; push4 1; push4 2; lt4; lognot4; unlink4"},
        {"1 == 2", "link4 0; push4 1; push4 2; eq4; unlink4"},
        {"1 != 2", "link4 0; push4 1; push4 2; eq4; lognot4; unlink4"},
        {"1 && 2", "link4 0; push4 1; sc_and2 8; push4 2; logidn4; unlink4"},
        {"1 || 2", "link4 0; push4 1; sc_or2 8; push4 2; logidn4; unlink4"},
        {"1 ? 2 : 3", "link4 0; push4 1; brfalse2 10; push4 2; br2 6; push4 3; unlink4"},
    });
}

// The integer operand is multiplied by the size of the pointed-to type. For char the size is 1 and
// no multiply is emitted; for void it is 0, so the multiply is by 0. The pointer is pushed first
// whichever side of + it was written on. A read through char * is sign-extended, and one through
// unsigned char * is not.
TEST_F(CompiledCode, PointerArithmeticIsScaledByTheTarget)
{
    expect({
        {"(int *)4096 + 1", "link4 0; push4 4096; push4 1; push4 4; mul4; add4; unlink4"},
        {"1 + (int *)4096", "link4 0; push4 4096; push4 1; push4 4; mul4; add4; unlink4"},
        {"(int *)4096 - 1", "link4 0; push4 4096; push4 1; push4 4; mul4; sub4; unlink4"},
        {"(char *)4096 + 1", "link4 0; push4 4096; push4 1; add4; unlink4"},
        {"(void *)4096 + 1", "link4 0; push4 4096; push4 1; push4 0; mul4; add4; unlink4"},
        {"(int *)4096 == (int *)8", "link4 0; push4 4096; push4 8; eq4; unlink4"},
        {"*(int *)4096", "link4 0; push4 4096; peek4; unlink4"},
        {"*(char *)4096", "link4 0; push4 4096; peek1; sext14; unlink4"},
        {"*(unsigned char *)4096", "link4 0; push4 4096; peek1; unlink4"},
        {"*(short *)4096", "link4 0; push4 4096; peek2; sext24; unlink4"},
        {"((int *)4096)[3]", "link4 0; push4 4096; push4 3; push4 4; mul4; add4; peek4; unlink4"},
    });
}

// at_global runs when the case is built, before the line declares its name, so "@" is the address
// that name receives. A declaration without a value ends with unlink0. An initializer stores with
// poke4nopop and drops the copy left on the stack with popn4 4.
TEST_F(CompiledCode, GlobalsLiveOnTheScratchHeap)
{
    // Each row declares a new name at the next heap address.
    expect({{"int g1", at_global("link4 0; unlink0")}});
    expect({{"int g2 = 5", at_global("link4 0; push4 @; push4 5; poke4nopop; popn4 4; unlink0")}});
    expect({{"char g3 = 1",
             at_global("link4 0; push4 @; push4 1; sext14; poke1nopop; popn4 4; unlink0")}});
    expect({{"int g4; g4 = 7", at_global("link4 0; push4 @; push4 7; poke4nopop; unlink4")}});
    expect({{"int g5[] = {1, 2}",
             at_global("link4 0; push4 @; push4 0; push4 4; mul4; add4; push4 1; poke4nopop; "
                       "popn4 4; push4 @; push4 1; push4 4; mul4; add4; push4 2; poke4nopop; "
                       "popn4 4; unlink0")}});
    expect({{"struct pt {int a; int b;} g6; g6.b",
             at_global("link4 0; push4 @; push4 4; add4; peek4; unlink4")}});
    expect({{"int g7; &g7", at_global("link4 0; push4 @; unlink4")}});
}

TEST_F(CompiledCode, BitFieldsAreReadAndWrittenInTheirWord)
{
    // The address is taken before q is declared, so it is where q lands.
    std::string address = std::to_string((scratch_mark() + 1) & ~1u);
    expect({{"struct bf {int a:3; int b:5; int c;} q", "link4 0; unlink0"}});
    // The read takes q's 16-bit word, then shifts left by 19 and arithmetically right by 27; this
    // keeps bits 8 to 12 sign-extended. The store masks 9 to 5 bits and moves it to bit 8. It
    // clears those bits in the word with -7937, which is ~(31 << 8), and brings the moved value
    // back with stackpeek4 8 to or it in. It then writes the word with poke2.
    expect({
        {"q.b", "link4 0; push4 " + address + "; peek2; push4 19; lsh4; push4 27; rsh4; unlink4"},
        // The stored field is the value: sign-extended from its 5 bits.
        {"q.b = 9", "link4 0; push4 9; push4 31; bitand4; dup4; push4 8; lsh4; push4 " + address +
                        "; dup4; peek2; push4 -7937; bitand4; stackpeek4 8; bitior4; poke2; pop4; "
                        "push4 27; lsh4; push4 27; rsh4; unlink4"},
    });
}

// Locals sit at negative frame offsets, and link4 reserves the total size. Compound assignment
// keeps the target's address in a temporary slot. For x += 2, x is at -4 and its address is poked
// into -8, which is read back to load and then store x. x++ uses a further slot at -12 to keep the
// old value, which is the result.
TEST_F(CompiledCode, BlockLocalsAndTemporariesAreFrameSlots)
{
    expect({
        {"{int i; i = 3; i;}",
         "link4 -4; fprel2 -4; push4 3; poke4nopop; popn4 4; fprel2 -4; peek4; unlink4"},
        {"{char c; int i; i;}", "link4 -5; fprel2 -5; peek4; unlink4"},
        {"{char s[4] = \"abc\"; s;}",
         "link4 -4; fprel2 -4; push4 fmt; push4 4; memcpy; fprel2 -4; unlink4"},
        {"{int x; x += 2;}",
         "link4 -8; fprel2 -8; fprel2 -4; poke4nopop; popn4 4; fprel2 -8; peek4; fprel2 -8; "
         "peek4; peek4; push4 2; add4; poke4nopop; unlink4"},
        {"{int x; x++;}",
         "link4 -12; fprel2 -8; fprel2 -4; poke4nopop; popn4 4; fprel2 -12; fprel2 -8; peek4; "
         "peek4; poke4nopop; popn4 4; fprel2 -8; peek4; fprel2 -8; peek4; peek4; push4 1; add4; "
         "poke4nopop; popn4 4; fprel2 -12; peek4; unlink4"},
        {"{int x; --x;}",
         "link4 -8; fprel2 -8; fprel2 -4; poke4nopop; popn4 4; fprel2 -8; peek4; fprel2 -8; "
         "peek4; peek4; push4 1; sub4; poke4nopop; unlink4"},
    });
}

// In "if (1) 2", brfalse2 12 skips push4 2 and popn4 4, 6 bytes each. In the first while, br2 at
// offset 28 ends at 32, and 32 - 26 = 6 is the condition's push4. break jumps 4 past the back
// branch. continue jumps back to the condition: 20 - 14 = 6. In the for loop, continue lands on
// the step expression with a distance of 0. Statement lines end with unlink0.
TEST_F(CompiledCode, ControlFlow)
{
    expect({
        {"if (1) 2", "link4 0; push4 1; brfalse2 12; push4 2; popn4 4; unlink0"},
        {"if (1) 2; else 3",
         "link4 0; push4 1; brfalse2 16; push4 2; popn4 4; br2 12; push4 3; popn4 4; unlink0"},
        {"while (0) 1", "link4 0; push4 0; brfalse2 16; push4 1; popn4 4; br2 -26; unlink0"},
        {"while (1) break", "link4 0; push4 1; brfalse2 8; br2 4; br2 -18; unlink0"},
        {"while (1) continue", "link4 0; push4 1; brfalse2 8; br2 -14; br2 -18; unlink0"},
        {"for (1; 0; 2) continue",
         "link4 0; push4 1; popn4 4; push4 0; brfalse2 20; br2 0; push4 2; popn4 4; br2 -30; "
         "unlink0"},
    });
}

TEST_F(CompiledCode, CallsGoThroughJWithTheirArgumentBytes)
{
    // Arguments are pushed from last to first, then the callee's address. funcall4 carries the
    // argument bytes, and each char argument takes a full 4 bytes. A void call uses funcall0 and
    // ends with unlink0.
    expect({
        {"typedef int fn(); ((fn *)4096)(2, 3)",
         "link4 0; push4 3; push4 2; push4 4096; funcall4 8; unlink4"},
        {"typedef int fn(); ((fn *)4096)((char)1, (char)2)",
         "link4 0; push4 2; sext14; push4 1; sext14; push4 4096; funcall4 8; unlink4"},
        {"typedef void vf(); ((vf *)4096)()", "link4 0; push4 4096; funcall0 0; unlink0"},
    });
    // A global function named add at address 0x1000 compiles to the same call as the cast pointer
    // 4096.
    symbol_define_global(sym("add"), value_make(type_make_function(type_int(), nullptr),
                                                LOC_ADDRESS, 0x1000));
    expect({{"add(1, 2)", "link4 0; push4 2; push4 1; push4 4096; funcall4 8; unlink4"}});
}

TEST_F(CompiledCode, PrintingFollowsTheValue)
{
    // These lines are run with the "disasm " prefix and compacted, so the printing code appears in
    // the listing. A value is printed with its format and then popped with popn4 8. An empty line
    // pops only the format, with popn4 4. A struct is printed through several printf calls.
    struct Case {
        std::string line, code;
    } cases[] = {
        {"5", "link4 0; push4 5; push4 fmt; printf; popn4 8; push4 1; unlink4"},
        {";", "link4 0; push4 fmt; printf; popn4 4; push4 1; unlink4"},
        {"{struct s {int a;} v; v;}",
         "link4 -8; fprel2 -8; fprel2 -4; localpoke4; push4 fmt; printf; popn4 4; push4 1; pop4; "
         "push4 fmt; printf; popn4 4; push4 1; pop4; fprel2 -8; localpeek4; peek4; push4 fmt; "
         "printf; popn4 8; push4 1; pop4; push4 fmt; printf; popn4 4; push4 1; unlink4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compact(run("disasm " + c.line)), c.code) << c.line;
}

} // namespace
