// Byte code: what each emitter appends, the errors of the emitters, relocation of
// branches forward and backward, the disassembler's lines and the opcode table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "code_fixture.h"
#include "code.h"
#include "type.h"

namespace {

using Emit = std::function<void(code_fragment *)>;

// Each case emits into a fresh fragment and compares its bytes. Opcodes are 16-bit little-endian
// words, followed by any immediate in little-endian order. For example, push4 of -2 is "02 00"
// followed by "fe ff ff ff". Emitting a no-op does not append anything: popping 0 bytes, adding 0,
// multiplying by 1, and-ing with -1, or shifting by 0. fprel picks the 2-byte form for offsets
// from -32768 to 32767 and the 4-byte form outside that range. link4 stores the frame size negated
// (12 becomes f4 ff ff ff), and unlink picks unlink0, unlink4 or unlink8 by the size of the
// result.
TEST(Emitters, AppendTheirInstructions)
{
    // what labels a failure; bytes is the expected hex_bytes text.
    struct Case {
        const char *what;
        Emit emit;
        const char *bytes;
    } cases[] = {
        {"push const", [](code_fragment *f) { emit_push_const(f, 5); }, "02 00 05 00 00 00"},
        {"push negative", [](code_fragment *f) { emit_push_const(f, -2); }, "02 00 fe ff ff ff"},
        {"pop 0", [](code_fragment *f) { emit_pop(f, 0); }, ""},
        {"pop 8", [](code_fragment *f) { emit_pop(f, 8); }, "06 00 08 00 00 00"},
        {"add 0", [](code_fragment *f) { emit_add_const(f, 0); }, ""},
        {"add 3", [](code_fragment *f) { emit_add_const(f, 3); }, "02 00 03 00 00 00 22 00"},
        {"mul 1", [](code_fragment *f) { emit_mul_const(f, 1); }, ""},
        {"mul 0", [](code_fragment *f) { emit_mul_const(f, 0); }, "02 00 00 00 00 00 1c 00"},
        {"and -1", [](code_fragment *f) { emit_and_const(f, -1); }, ""},
        {"and 255", [](code_fragment *f) { emit_and_const(f, 255); }, "02 00 ff 00 00 00 2a 00"},
        {"lsh 0", [](code_fragment *f) { emit_lsh_const(f, 0); }, ""},
        {"lsh 4", [](code_fragment *f) { emit_lsh_const(f, 4); }, "02 00 04 00 00 00 24 00"},
        {"rsh 0", [](code_fragment *f) { emit_rsh_const(f, 0, 1); }, ""},
        {"rsh signed", [](code_fragment *f) { emit_rsh_const(f, 2, 1); }, "02 00 02 00 00 00 25 00"},
        {"rsh unsigned", [](code_fragment *f) { emit_rsh_const(f, 2, 0); },
         "02 00 02 00 00 00 26 00"},
        {"sign extend 1", [](code_fragment *f) { emit_sign_extend(f, 1, 4); }, "2d 00"},
        {"sign extend 2", [](code_fragment *f) { emit_sign_extend(f, 2, 4); }, "2e 00"},
        {"fprel -32768", [](code_fragment *f) { emit_fprel(f, -32768); }, "15 00 00 80"},
        {"fprel 32767", [](code_fragment *f) { emit_fprel(f, 32767); }, "15 00 ff 7f"},
        {"fprel -32769", [](code_fragment *f) { emit_fprel(f, -32769); }, "16 00 ff 7f ff ff"},
        {"fprel 32768", [](code_fragment *f) { emit_fprel(f, 32768); }, "16 00 00 80 00 00"},
        {"link 12", [](code_fragment *f) { emit_link(f, 12); }, "17 00 f4 ff ff ff"},
        {"unlink 0", [](code_fragment *f) { emit_unlink(f, 0); }, "18 00"},
        {"unlink 1", [](code_fragment *f) { emit_unlink(f, 1); }, "44 00"},
        {"unlink 2", [](code_fragment *f) { emit_unlink(f, 2); }, "44 00"},
        {"unlink 4", [](code_fragment *f) { emit_unlink(f, 4); }, "44 00"},
        {"unlink 8", [](code_fragment *f) { emit_unlink(f, 8); }, "45 00"},
        {"peeks",
         [](code_fragment *f) {
             // Sizes 1, 2, 4 and 8 select peek1 through peek8, so the opcodes rise by one per size
             // (09 to 0c).
             for (int size : {1, 2, 4, 8})
                 peek_op(f, size);
         },
         "09 00 0a 00 0b 00 0c 00"},
        {"pokes",
         [](code_fragment *f) {
             for (int size : {1, 2, 4, 8})
                 poke_op(f, size);
         },
         "0d 00 0e 00 0f 00 10 00"},
        {"local peek and poke",
         [](code_fragment *f) {
             // Only the 4-byte local forms exist; the other sizes are rejected in
             // SizesTheyCannotHandleAbandonTheCompilation.
             localpeek_op(f, 4);
             localpoke_op(f, 4);
         },
         "3f 00 50 00"},
        {"stack peek", [](code_fragment *f) { stackpeek_op(f, 8, 4); }, "40 00 08 00 00 00"},
        {"branches and a label",
         [](code_fragment *f) {
             // Before relocation, each branch and the label carry the label's number as a 16-bit
             // immediate, not a distance.
             emit_brfalse(f, 1);
             emit_br(f, 2);
             emit_sc_and(f, 3);
             emit_sc_or(f, 4);
             emit_label(f, 5);
         },
         "48 00 01 00 49 00 02 00 4b 00 03 00 4a 00 04 00 46 00 05 00"},
        {"opcode and immediates",
         [](code_fragment *f) {
             // The immediates are appended raw, so 0x01020304 comes out least significant byte
             // first.
             emit_op(f, bm_opcode::funcalln);
             emit_imm16(f, 8);
             emit_imm16(f, 4);
             emit_imm32(f, 0x01020304);
         },
         "41 00 08 00 04 00 04 03 02 01"},
    };
    // emitted gives each case a new fragment, so no case sees another's bytes.
    for (const Case &c : cases)
        EXPECT_EQ(hex_bytes(emitted(c.emit)), c.bytes) << c.what;
}

// A new fragment has no type, bit positions of -1 and is_ref of 0. Appending code must leave these
// descriptive fields as they were set.
TEST(Emitters, EmitOnlyAtTheEndAndKeepTheDescription)
{
    code_fragment *f = code_new();
    EXPECT_EQ(f->type, nullptr);
    EXPECT_EQ(f->first_bit, -1);
    EXPECT_EQ(f->last_bit, -1);
    EXPECT_EQ(f->is_ref, 0);
    f->is_ref = 1;
    f->first_bit = 3;
    emit_op(f, bm_opcode::dup4);
    emit_add_const(f, 1);
    EXPECT_EQ(hex_bytes(f), "07 00 02 00 01 00 00 00 22 00");
    EXPECT_EQ(f->is_ref, 1);
    EXPECT_EQ(f->first_bit, 3);
}

// Each emitter checks the size before it appends anything, so an abandoned step leaves the
// fragment empty. A size the user's code asks for (returning 3 bytes) is reported as an error. A
// size only the compiler could pass is reported as an internal error.
TEST(Emitters, SizesTheyCannotHandleAbandonTheCompilation)
{
    struct Case {
        Emit emit;
        const char *message;
    } cases[] = {
        {[](code_fragment *f) { emit_unlink(f, 3); }, "error: Can't return 3 bytes, sorry\n"},
        {[](code_fragment *f) { emit_sign_extend(f, 4, 4); },
         "internal error: tried to sign extend 4 bytes to 4 bytes\n"},
        {[](code_fragment *f) { peek_op(f, 3); }, "internal error: peek_op size 3\n"},
        {[](code_fragment *f) { poke_op(f, 0); }, "internal error: poke_op size 0\n"},
        {[](code_fragment *f) { localpeek_op(f, 2); }, "internal error: localpeek_op size 2\n"},
        {[](code_fragment *f) { localpoke_op(f, 1); }, "internal error: localpoke_op size 1\n"},
        {[](code_fragment *f) { stackpeek_op(f, 0, 8); }, "internal error: stackpeek_op size 8\n"},
    };
    // Routes compile_output into a capture and turns off the internal-error prompt, so each
    // abandon yields just the printed message.
    CompilerOutput compiler;
    for (const Case &c : cases) {
        code_fragment *f = code_new();
        EXPECT_EQ(compiler.abandoned_with([&] { c.emit(f); }), c.message);
        EXPECT_EQ(code_size(f), 0u) << c.message;
    }
}

// The instruction is chosen by the type's size alone: a pointer reads and writes like an int, with
// 4 bytes. A double uses the 8-byte forms.
TEST(Emitters, ReadsAndWritesOfATypeGoBySize)
{
    struct Case {
        Type *type;
        const char *peek, *poke;
    } cases[] = {
        {type_char(), "09 00", "11 00"},
        {type_short(), "0a 00", "12 00"},
        {type_int(), "0b 00", "13 00"},
        {type_make_pointer(type_char()), "0b 00", "13 00"},
        {type_Atom(TYPE_DOUBLE), "0c 00", "14 00"}, // double
    };
    for (const Case &c : cases) {
        EXPECT_EQ(hex_bytes(emitted([&](code_fragment *f) { emit_peek_type(f, c.type); })), c.peek)
            << type_name(c.type);
        EXPECT_EQ(hex_bytes(emitted([&](code_fragment *f) { emit_poke_nopop_type(f, c.type); })),
                  c.poke)
            << type_name(c.type);
    }
}

// A 3-byte array has no peek or poke of its size, so both steps abandon the compilation and
// neither emits a byte.
TEST(Emitters, ATypeOfAnotherSizeCannotBeReadOrWritten)
{
    CompilerOutput compiler;
    Type *three_chars = type_make_array(type_char(), 3);
    code_fragment *f = code_new();
    f->type = three_chars;
    EXPECT_EQ(compiler.abandoned_with([&] { emit_peek_type(f, three_chars); }),
              "error: Can't dereference type <array[3] of <char> >.\n");
    EXPECT_EQ(compiler.abandoned_with([&] { emit_poke_nopop_type(f, three_chars); }),
              "error: Can't set type <array[3] of <char> >\n");
    EXPECT_EQ(code_size(f), 0u);
}

// 6 bytes is not a whole number of 4-byte words, so the check ends the process with status 255
// instead of abandoning. The anchored regex requires exactly the message, a blank line and the
// assertion line.
TEST(EmittersDeath, PoppingAPartOfAWordStopsTheProgram)
{
    // The threadsafe style re-executes the test binary for the child, rather than forking the
    // current process in place.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(emit_pop(code_new(), 6), testing::ExitedWithCode(255),
                "^Can't pop 6 bytes\n\ncode\\([0-9]+\\): Assertion failed\n$");
}

// code_copy duplicates both bytes and description. code_new_like copies only the description.
// code_append adds the second fragment's bytes to the first and returns the first, keeping the
// first one's description and leaving the source unchanged. Appending a fragment to itself doubles
// it.
TEST(Fragments, CopyAndAppendLeaveTheSourceAlone)
{
    code_fragment *a = emitted([](code_fragment *f) { emit_push_const(f, 1); });
    a->is_ref = 1;
    code_fragment *copy = code_copy(a);
    code_fragment *like = code_new_like(a);
    EXPECT_EQ(hex_bytes(copy), hex_bytes(a));
    EXPECT_EQ(copy->is_ref, 1);
    EXPECT_EQ(code_size(like), 0u);
    EXPECT_EQ(like->is_ref, 1);

    code_fragment *b = emitted([](code_fragment *f) { emit_op(f, bm_opcode::pop4); });
    EXPECT_EQ(code_append(b, a), b);
    EXPECT_EQ(hex_bytes(b), "04 00 02 00 01 00 00 00");
    EXPECT_EQ(b->is_ref, 0) << "the first keeps its description";
    EXPECT_EQ(hex_bytes(a), "02 00 01 00 00 00");
    code_append(a, a);
    EXPECT_EQ(hex_bytes(a), "02 00 01 00 00 00 02 00 01 00 00 00");
}

// --- Relocation ---

struct Labels : testing::Test {
    // Label numbers belong to one compilation, so each test resets them and its first new_label
    // returns 1.
    void SetUp() override { code_labels_reset(); }
};

// The immediates of the branches in relocated code, with the offset each lands on.
std::vector<std::pair<int, int>> branch_targets(const code_fragment *f)
{
    // Each pair holds the stored distance and the offset it reaches, which is the end of the
    // branch plus the distance.
    std::vector<std::pair<int, int>> targets;
    for (size_t at = 0; at < code_size(f);) {
        const unsigned char *p = code_bytes(f) + at;
        uint16_t op;
        memcpy(&op, p, 2);
        // inst_length counts the opcode word plus its immediates, so at is already the end of the
        // branch when the target is computed.
        at += inst_length(p);
        // The five branch opcodes, brtrue2 to sc_and2, are contiguous in the table, so a range
        // test selects exactly them.
        if (op >= (uint16_t)bm_opcode::brtrue2 && op <= (uint16_t)bm_opcode::sc_and2) {
            int16_t distance;
            memcpy(&distance, p + 2, 2);
            targets.push_back({distance, (int)at + distance});
        }
    }
    return targets;
}

// code_labels_reset restarts the numbering even though labels 1 and 2 were handed out.
TEST_F(Labels, NumberFromOneAgainForEachCompilation)
{
    EXPECT_EQ(new_label(), 1);
    EXPECT_EQ(new_label(), 2);
    code_labels_reset();
    EXPECT_EQ(new_label(), 1);
}

// reloc drops each 4-byte label instruction, so the offsets in the comments below are offsets
// after relocation. brfalse ends at 10 and exit is at 22, giving a distance of 12 (0c 00). br ends
// at 22 and top is at 0, giving -22 (ea ff). The relocated fragment keeps the type but goes back
// to is_ref 0 and bit positions of -1.
TEST_F(Labels, BranchesForwardAndBackwardBecomeDistances)
{
    // while-loop shape: T: push 1; brfalse X; push 2; pop4; br T; X: done
    int top = new_label(), exit = new_label();
    code_fragment *f = code_new();
    f->is_ref = 1;
    f->first_bit = 2;
    emit_label(f, top);           // -> offset 0
    emit_push_const(f, 1);        // 0
    emit_brfalse(f, exit);        // 6, ends at 10
    emit_push_const(f, 2);        // 10
    emit_op(f, bm_opcode::pop4);  // 16
    emit_br(f, top);              // 18, ends at 22
    emit_label(f, exit);          // -> offset 22
    emit_op(f, bm_opcode::done);  // 22
    code_fragment *r = reloc(f);
    EXPECT_EQ(hex_bytes(r), "02 00 01 00 00 00 48 00 0c 00 02 00 02 00 00 00 04 00 "
                            "49 00 ea ff 30 00");
    EXPECT_EQ(branch_targets(r), (std::vector<std::pair<int, int>>{{12, 22}, {-22, 0}}));
    EXPECT_EQ(r->type, f->type);
    EXPECT_EQ(r->is_ref, 0);
    EXPECT_EQ(r->first_bit, -1);
    EXPECT_EQ(r->last_bit, -1);
}

// sc_or2 ends at 4 and the label sits at 4 once its own bytes are removed, so the distance is 0.
TEST_F(Labels, ABranchToTheNextInstructionHasDistanceZero)
{
    int next = new_label();
    code_fragment *f = code_new();
    emit_sc_or(f, next);
    emit_label(f, next);
    emit_op(f, bm_opcode::logidn4);
    EXPECT_EQ(hex_bytes(reloc(f)), "4a 00 00 00 1b 00");
}

// A branch the compiler got wrong is an internal error; a line too long for the
// 16-bit labels and distances is a compile error.
TEST_F(Labels, BranchesThatCannotBeResolvedAreRefused)
{
    // Three separate checks follow. Label 7 was never handed out after the reset. Label 1 is
    // handed out but never placed. The third branch must cross 17000 two-byte pop4 instructions,
    // which is 34000 bytes, more than a 16-bit distance can hold.
    CompilerOutput compiler;
    code_fragment *unknown = emitted([](code_fragment *f) { emit_br(f, 7); });
    EXPECT_EQ(compiler.abandoned_with([&] { reloc(unknown); }),
              "internal error: label 7 was never made\n");
    int label = new_label();
    code_fragment *unplaced = emitted([&](code_fragment *f) { emit_br(f, label); });
    EXPECT_EQ(compiler.abandoned_with([&] { reloc(unplaced); }),
              "internal error: branch to label 1, which is never placed\n");
    int far = new_label();
    code_fragment *distant = code_new();
    emit_br(distant, far);
    for (int i = 0; i < 17000; i++)
        emit_op(distant, bm_opcode::pop4);
    emit_label(distant, far);
    EXPECT_EQ(compiler.abandoned_with([&] { reloc(distant); }),
              "error: the line's code is too long for a branch across 34000 bytes\n");

    code_labels_reset();
    // All 32767 positive 16-bit label numbers can be handed out; asking for one more abandons the
    // line.
    for (int i = 1; i <= INT16_MAX; i++)
        ASSERT_EQ(new_label(), i);
    EXPECT_EQ(compiler.abandoned_with([] { new_label(); }), "error: the line needs more than 32767 labels\n");
}

// --- Disassembly ---

std::string disassembly(const code_fragment *f)
{
    // Collects what disasm_code writes, so the test can compare the whole listing.
    CapturedStream out;
    disasm_code(&out.stream, f);
    return out.all();
}

// Each line shows an eight-digit hex offset, the bytes padded to the width of six, the name, and
// any immediate in hex and in decimal. Before relocation the label is listed and br2 shows label
// number 1. After relocation the label's 4 bytes are gone: br2 ends at 0x10 and jumps back 16 to
// offset 0.
TEST_F(Labels, DisassemblyBeforeAndAfterRelocation)
{
    int top = new_label();
    code_fragment *f = code_new();
    emit_label(f, top);
    emit_push_const(f, 5);
    emit_fprel(f, -4);
    emit_op(f, bm_opcode::localpoke4);
    emit_br(f, top);
    emit_op(f, bm_opcode::done);
    EXPECT_EQ(disassembly(f),
              "00000000: 46 00 01 00       label 0x01 (1)\n"
              "00000004: 02 00 05 00 00 00 push4 0x0005 (5)\n"
              "0000000A: 15 00 fc ff       fprel2 0xfffc (-4)\n"
              "0000000E: 50 00             localpoke4 \n"
              "00000010: 49 00 01 00       br2 0x01 (1)\n"
              "00000014: 30 00             done \n");
    EXPECT_EQ(disassembly(reloc(f)),
              "00000000: 02 00 05 00 00 00 push4 0x0005 (5)\n"
              "00000006: 15 00 fc ff       fprel2 0xfffc (-4)\n"
              "0000000A: 50 00             localpoke4 \n"
              "0000000C: 49 00 f0 ff       br2 0xfff0 (-16)\n"
              "00000010: 30 00             done \n");
}

// push8's eight immediate bytes are shown but not decoded; that message ends with its own newline,
// which adds a blank line. Opcode 83 lies past the table, so it is named as unknown and counted as
// 2 bytes, and the next instruction starts at 0x0C. The 4-byte immediate of stackpeek4 is printed
// in hex and as a signed number.
TEST(Disassembly, StepsOverEightByteImmediatesAndNamesUnknownOpcodes)
{
    code_fragment *f = code_new();
    emit_op(f, bm_opcode::push8);
    emit_imm32(f, 0x11223344);
    emit_imm32(f, 0x55667788);
    emit_op(f, (bm_opcode)83);
    emit_op(f, bm_opcode::stackpeek4);
    emit_imm32(f, -8);
    EXPECT_EQ(disassembly(f),
              "00000000: 03 00 44 33 22 11 88 77 66 55 push8 can't disasm 8 bytes of immed\n"
              "\n"
              "0000000A: 53 00             UNKNOWN OPCODE\n"
              "0000000C: 40 00 f8 ff ff ff stackpeek4 0xfffffff8 (-8)\n");
}

// --- The opcode table ---

TEST(OpcodeTable, HoldsEveryOpcodeWithItsNameAndImmediate)
{
    // The rows are in opcode order: the index of a row is the opcode it describes.
    struct Row {
        const char *name;
        int immediate;
    } rows[] = {
        {"illegal", 0},    {"push2", 2},      {"push4", 4},      {"push8", 8},
        {"pop4", 0},       {"pop8", 0},       {"popn4", 4},      {"dup4", 0},
        {"dup8", 0},       {"peek1", 0},      {"peek2", 0},      {"peek4", 0},
        {"peek8", 0},      {"poke1", 0},      {"poke2", 0},      {"poke4", 0},
        {"poke8", 0},      {"poke1nopop", 0}, {"poke2nopop", 0}, {"poke4nopop", 0},
        {"poke8nopop", 0}, {"fprel2", 2},     {"fprel4", 4},     {"link4", 4},
        {"unlink0", 0},    {"bitnot4", 0},    {"lognot4", 0},    {"logidn4", 0},
        {"mul4", 0},       {"div4", 0},       {"mod4", 0},       {"mulu4", 0},
        {"divu4", 0},      {"modu4", 0},      {"add4", 0},       {"sub4", 0},
        {"lsh4", 0},       {"rsh4", 0},       {"rshu4", 0},      {"lt4", 0},
        {"ltu4", 0},       {"eq4", 0},        {"bitand4", 0},    {"bitxor4", 0},
        {"bitior4", 0},    {"sext14", 0},     {"sext24", 0},     {"printf", 0},
        {"done", 0},       {"pushd", 8},      {"peekd", 0},      {"poked", 0},
        {"peekf", 0},      {"pokef", 0},      {"addd", 0},       {"subd", 0},
        {"muld", 0},       {"divd", 0},       {"ltd", 0},        {"eqd", 0},
        {"dtoint4", 0},    {"int4tod", 0},    {"uint4tod", 0},   {"localpeek4", 0},
        {"stackpeek4", 4}, {"funcalln", 4},   {"neg4", 0},       {"negd", 0},
        {"unlink4", 0},    {"unlink8", 0},    {"label", 2},      {"brtrue2", 2},
        {"brfalse2", 2},   {"br2", 2},        {"sc_or2", 2},     {"sc_and2", 2},
        {"memcpy", 0},     {"funcall_bm", 4}, {"ret_bm0", 0},    {"ret_bm4", 0},
        {"localpoke4", 0}, {"funcall0", 2},   {"funcall4", 2},
    };
    ASSERT_EQ(std::size(rows), 83u);
    for (int op = 0; op < 83; op++) {
        EXPECT_EQ(inst_info[op].opcode, op);
        EXPECT_STREQ(inst_info[op].name, rows[op].name) << op;
        EXPECT_EQ(inst_info[op].immediate_bytes, rows[op].immediate) << rows[op].name;
        EXPECT_STREQ(opcode_name(op), rows[op].name);
        // inst_length reads the opcode from memory, so the opcode is stored as a little-endian
        // word in a buffer large enough for the longest instruction, 2 + 8 bytes.
        uint16_t word = (uint16_t)op;
        unsigned char code[10] = {};
        memcpy(code, &word, 2);
        EXPECT_EQ(inst_length(code), 2 + rows[op].immediate) << rows[op].name;
    }
    // Entry 83 ends the table with a null name; opcode_name answers any number outside 0 to 82
    // with "UNKNOWN OPCODE".
    EXPECT_EQ(inst_info[83].name, nullptr);
    EXPECT_STREQ(opcode_name(83), "UNKNOWN OPCODE");
    EXPECT_STREQ(opcode_name(-1), "UNKNOWN OPCODE");
}

// inst_info_check_table compares each row's opcode with its index and writes any mismatch to
// standard error. Swapping rows 4 and 5 reports both rows, by their names. A row of -1 with a null
// name at 80 is read as the end of the table, which is reported as ending early. An intact table
// reports nothing.
TEST(OpcodeTable, TheStartUpCheckReportsWhatIsOutOfPlace)
{
    // 84 rows: the 83 opcodes and the closing entry.
    std::vector<inst_row> table(inst_info, inst_info + 84);
    struct Case {
        const char *what;
        std::function<void(std::vector<inst_row> &)> spoil;
        const char *report;
    } cases[] = {
        {"intact", [](std::vector<inst_row> &) {}, ""},
        {"two rows swapped", [](std::vector<inst_row> &t) { std::swap(t[4], t[5]); },
         "inst_info array[4] is incorrect (name pop8)\ninst_info array[5] is incorrect (name pop4)\n"},
        {"ends early", [](std::vector<inst_row> &t) { t[80] = {-1, nullptr, 0}; },
         "inst_info array ends early (at opcode 80)\n"},
    };
    for (const Case &c : cases) {
        std::vector<inst_row> copy = table;
        c.spoil(copy);
        testing::internal::CaptureStderr();
        inst_info_check_table(copy.data());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report) << c.what;
    }
    // The table the program actually uses must pass the same check with nothing printed.
    testing::internal::CaptureStderr();
    inst_info_check();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
