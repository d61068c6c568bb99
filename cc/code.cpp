/*
 * Builds the byte machine's code: growable buffers of 16-bit opcodes in host byte order, each
 * followed by an immediate of the size its inst_info row gives, plus emitters that pick the opcode
 * for a size, constant or offset. Branches are first emitted carrying a label number from
 * new_label, and label pseudo-instructions mark where those labels stand. reloc then makes two
 * passes. place_labels records in the shared label_table each label's offset with labels removed,
 * and resolve_branches copies the code without labels, rewriting each branch's immediate as a byte
 * distance. inst_info, built from BM_OPCODES, also drives inst_length and the disassembler.
 */
#include "code.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "errors.h"
#include "iob_wn.h"
#include "type.h"
#include "xmem.h"

// Each BM_OPCODES entry becomes a row of opcode, name text and immediate byte count. The row with
// -1 and nullptr marks the end for inst_info_check_table.
#define INST_INFO_ROW(name, code, immediate) {code, #name, immediate},
const inst_row inst_info[] = {BM_OPCODES(INST_INFO_ROW){-1, nullptr, 0}};
#undef INST_INFO_ROW

// inst_info is indexed by opcode: each opcode must stand at its own place.
#define OPCODE_NUMBER(name, code, immediate) code,
constexpr int opcode_numbers[] = {BM_OPCODES(OPCODE_NUMBER)};
#undef OPCODE_NUMBER
// Checked at compile time: place 0 must hold opcode 0, place 1 opcode 1, and so on up to
// BM_OPCODE_COUNT.
static constexpr bool opcodes_in_place()
{
    for (int place = 0; place < BM_OPCODE_COUNT; place++)
        if (opcode_numbers[place] != place)
            return false;
    return true;
}
static_assert(opcodes_in_place(), "the opcodes must be listed in order from 0");

// --- Fragments ---

static void append_or_die(growbuf *bytes, const void *data, size_t count)
{
    // out_of_memory is given the size the buffer would have had after the append.
    if (growbuf_append(bytes, data, count) != 0)
        out_of_memory((long)(growbuf_size(bytes) + count));
}

// Every fragment made, so that all stay reachable until the program ends (the
// list itself is never destroyed).
static auto *all_fragments = new std::vector<code_fragment *>;

code_fragment *code_new()
{
    // xcalloc leaves the other fields zero, including field_width. first_bit and last_bit are then
    // set to -1 rather than the zero calloc gave them.
    auto *f = (code_fragment *)xcalloc(sizeof(code_fragment));
    all_fragments->push_back(f);
    f->type = nullptr;
    f->first_bit = f->last_bit = -1;
    f->is_ref = 0;
    if (growbuf_init(&f->bytes) != 0)
        out_of_memory(10L);
    return f;
}

// Copies only the fields describing the value, not the code bytes.
void code_take_value_of(code_fragment *to, const code_fragment *from)
{
    to->type = from->type;
    to->first_bit = from->first_bit;
    to->last_bit = from->last_bit;
    to->is_ref = from->is_ref;
    to->field_width = from->field_width;
}

code_fragment *code_new_like(const code_fragment *fragment)
{
    code_fragment *f = code_new();
    code_take_value_of(f, fragment);
    return f;
}

// A new fragment with the same value fields and a copy of the bytes; the two share no storage
// afterward.
code_fragment *code_copy(const code_fragment *fragment)
{
    return code_append(code_new_like(fragment), fragment);
}

const unsigned char *code_bytes(const code_fragment *fragment)
{
    return fragment->bytes.begin;
}

size_t code_size(const code_fragment *fragment)
{
    return growbuf_size(&fragment->bytes);
}

code_fragment *code_append(code_fragment *first, const code_fragment *second)
{
    // Copied first: second may be first itself, whose storage the append moves.
    std::vector<unsigned char> bytes(code_bytes(second), code_bytes(second) + code_size(second));
    code_append_bytes(first, bytes.data(), bytes.size());
    return first;
}

// Frees the bytes only; the fragment itself stays in all_fragments.
void code_release(code_fragment *fragment)
{
    growbuf_free(&fragment->bytes);
}

void code_append_bytes(code_fragment *fragment, const void *bytes, size_t count)
{
    append_or_die(&fragment->bytes, bytes, count);
}

// Written as a 2-byte word in host order, the same layout opcode_at reads back.
void emit_op(code_fragment *fragment, bm_opcode op)
{
    uint16_t word = (uint16_t)op;
    append_or_die(&fragment->bytes, &word, sizeof word);
}

// Only the low 16 bits are kept. For example, 40000 is stored as -25536, so callers pass values
// already in range.
void emit_imm16(code_fragment *fragment, int32_t value)
{
    int16_t word = (int16_t)value;
    append_or_die(&fragment->bytes, &word, sizeof word);
}

void emit_imm32(code_fragment *fragment, int32_t value)
{
    append_or_die(&fragment->bytes, &value, sizeof value);
}

// --- Emitters ---

static void emit_with_imm32(code_fragment *f, bm_opcode op, int32_t value)
{
    emit_op(f, op);
    emit_imm32(f, value);
}

static void emit_with_imm16(code_fragment *f, bm_opcode op, int32_t value)
{
    emit_op(f, op);
    emit_imm16(f, value);
}

void emit_push_const(code_fragment *f, int32_t value)
{
    emit_with_imm32(f, bm_opcode::push4, value);
}

// A count of 0 emits nothing. Counts must be whole words, so 6 reports the count and fails an
// assertion, while 8 emits popn4 8.
void emit_pop(code_fragment *f, int32_t n)
{
    if (n == 0)
        return;
    if (n % 4 != 0) {
        fprintf(stderr, "Can't pop %d bytes\n", (int)n);
        assertion_failed("code", __LINE__);
    }
    emit_with_imm32(f, bm_opcode::popn4, n);
}

// push4 n and the operation, unless n is the value for which it changes nothing.
static void emit_const_op(code_fragment *f, int32_t n, int32_t neutral, bm_opcode op)
{
    if (n == neutral)
        return;
    emit_push_const(f, n);
    emit_op(f, op);
}

// Adding 0 emits nothing; any other n becomes push4 n followed by add4.
void emit_add_const(code_fragment *f, int32_t n)
{
    emit_const_op(f, n, 0, bm_opcode::add4);
}

void emit_mul_const(code_fragment *f, int32_t n)
{
    emit_const_op(f, n, 1, bm_opcode::mul4);
}

// A mask of -1 has every bit set, so the and would change nothing and is skipped.
void emit_and_const(code_fragment *f, int32_t mask)
{
    emit_const_op(f, mask, -1, bm_opcode::bitand4);
}

void emit_lsh_const(code_fragment *f, int32_t n)
{
    emit_const_op(f, n, 0, bm_opcode::lsh4);
}

// is_signed chooses the arithmetic shift rsh4; otherwise rshu4 is used.
void emit_rsh_const(code_fragment *f, int32_t n, int is_signed)
{
    emit_const_op(f, n, 0, is_signed ? bm_opcode::rsh4 : bm_opcode::rshu4);
}

// Only 1 to 4 and 2 to 4 bytes exist as opcodes; any other pair is an internal error.
void emit_sign_extend(code_fragment *f, int from, int to)
{
    if (from == 1 && to == 4)
        emit_op(f, bm_opcode::sext14);
    else if (from == 2 && to == 4)
        emit_op(f, bm_opcode::sext24);
    else
        internal_error("tried to sign extend %d bytes to %d bytes", from, to);
}

// Picks the shorter form when the offset fits in 16 bits. For example, -8 gives fprel2 (4 bytes),
// while 40000 gives fprel4 (6 bytes).
void emit_fprel(code_fragment *f, int32_t offset)
{
    if (offset >= INT16_MIN && offset <= INT16_MAX)
        emit_with_imm16(f, bm_opcode::fprel2, offset);
    else
        emit_with_imm32(f, bm_opcode::fprel4, offset);
}

// The immediate is n negated, computed in unsigned arithmetic so it cannot overflow. For example,
// n = 16 gives -16, and INT32_MIN stays INT32_MIN.
void emit_link(code_fragment *f, int32_t n)
{
    emit_with_imm32(f, bm_opcode::link4, (int32_t)(0u - (uint32_t)n));
}

// Results of 1, 2 and 4 bytes all return through unlink4; sizes other than 0, 1, 2, 4 and 8 are a
// compile error.
void emit_unlink(code_fragment *f, int size)
{
    switch (size) {
    case 0:
        emit_op(f, bm_opcode::unlink0);
        break;
    case 1:
    case 2:
    case 4:
        emit_op(f, bm_opcode::unlink4);
        break;
    case 8:
        emit_op(f, bm_opcode::unlink8);
        break;
    default:
        compile_error("Can't return %d bytes, sorry", size);
    }
}

// The opcode for a size of 1, 2, 4 or 8 bytes, in that order in ops.
static void emit_sized(code_fragment *f, int size, const bm_opcode (&ops)[4], const char *what)
{
    // For example, size 4 gives index 2, so ops[2] is emitted; any size other than 1, 2, 4 or 8 is
    // an internal error.
    int index = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : size == 8 ? 3 : -1;
    if (index < 0)
        internal_error("%s size %d", what, size);
    emit_op(f, ops[index]);
}

void peek_op(code_fragment *f, int size)
{
    static const bm_opcode ops[4] = {bm_opcode::peek1, bm_opcode::peek2, bm_opcode::peek4,
                                     bm_opcode::peek8};
    emit_sized(f, size, ops, "peek_op");
}

void poke_op(code_fragment *f, int size)
{
    static const bm_opcode ops[4] = {bm_opcode::poke1, bm_opcode::poke2, bm_opcode::poke4,
                                     bm_opcode::poke8};
    emit_sized(f, size, ops, "poke_op");
}

static bool board_word_size(int32_t size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

// The type's size must be one the board can read in one access (1, 2, 4 or 8 bytes); otherwise
// compilation stops with an error.
void emit_peek_type(code_fragment *f, Type *t)
{
    int32_t size = type_sizeof(t);
    if (!board_word_size(size))
        compile_error("Can't dereference type %s.", type_name(f->type).c_str());
    peek_op(f, size);
}

void emit_poke_nopop_type(code_fragment *f, Type *t)
{
    static const bm_opcode ops[4] = {bm_opcode::poke1nopop, bm_opcode::poke2nopop,
                                     bm_opcode::poke4nopop, bm_opcode::poke8nopop};
    int32_t size = type_sizeof(t);
    if (!board_word_size(size))
        compile_error("Can't set type %s", type_name(f->type).c_str());
    emit_sized(f, size, ops, "poke_nopop");
}

// Local accesses exist only for 4-byte words; any other size is an internal error.
void localpeek_op(code_fragment *f, int size)
{
    if (size != 4)
        internal_error("localpeek_op size %d", size);
    emit_op(f, bm_opcode::localpeek4);
}

void localpoke_op(code_fragment *f, int size)
{
    if (size != 4)
        internal_error("localpoke_op size %d", size);
    emit_op(f, bm_opcode::localpoke4);
}

void stackpeek_op(code_fragment *f, int32_t offset, int size)
{
    if (size != 4)
        internal_error("stackpeek_op size %d", size);
    emit_with_imm32(f, bm_opcode::stackpeek4, offset);
}

// Until reloc, the immediate holds the label number, not a distance.
void emit_brfalse(code_fragment *f, int label)
{
    emit_with_imm16(f, bm_opcode::brfalse2, label);
}

void emit_br(code_fragment *f, int label)
{
    emit_with_imm16(f, bm_opcode::br2, label);
}

void emit_sc_and(code_fragment *f, int label)
{
    emit_with_imm16(f, bm_opcode::sc_and2, label);
}

void emit_sc_or(code_fragment *f, int label)
{
    emit_with_imm16(f, bm_opcode::sc_or2, label);
}

// A pseudo-instruction: reloc drops it, so it takes no space in the relocated code.
void emit_label(code_fragment *f, int label)
{
    emit_with_imm16(f, bm_opcode::label, label);
}

// --- Labels and relocation ---

// label_table[n - 1]: the offset of label n in the relocated code, -1 until placed.
static std::vector<int32_t> label_table;

// Labels are numbered from 1, matching label_entry's label - 1 index. The limit keeps every number
// inside a branch's int16 immediate.
int new_label()
{
    // Branches carry the label number in their 16-bit immediate.
    if (label_table.size() >= (size_t)INT16_MAX)
        compile_error("the line needs more than %d labels", INT16_MAX);
    label_table.push_back(-1);
    return (int)label_table.size();
}

// Afterward, numbering starts again at 1, and label numbers from before the reset are rejected by
// label_entry.
void code_labels_reset()
{
    label_table.clear();
}

static uint16_t opcode_at(const unsigned char *position)
{
    uint16_t op;
    memcpy(&op, position, sizeof op);
    return op;
}

static int16_t imm16_at(const unsigned char *position)
{
    int16_t value;
    memcpy(&value, position + 2, sizeof value);
    return value;
}

// Relies on the branch opcodes lying together, from brtrue2 to sc_and2, in the BM_OPCODES order.
static bool is_branch(uint16_t op)
{
    return op >= (uint16_t)bm_opcode::brtrue2 && op <= (uint16_t)bm_opcode::sc_and2;
}

// Returns a reference so place_labels can write the offset in place; numbers outside 1 to the
// count made are an internal error.
static int32_t &label_entry(int label)
{
    if (label < 1 || label > (int)label_table.size())
        internal_error("label %d was never made", label);
    return label_table[label - 1];
}

// The length of the instruction at offset, which must lie wholly inside the code.
static int checked_length(const code_fragment *fragment, size_t offset)
{
    int length = inst_length(code_bytes(fragment) + offset);
    if (offset + length > code_size(fragment))
        internal_error("instruction cut off at offset %d", (int)offset);
    return length;
}

// running counts the bytes of non-label instructions only, so each label gets its offset in the
// relocated code. For example, push4 (6 bytes), then label 1, then br2 places label 1 at 6.
static void place_labels(const code_fragment *fragment)
{
    int32_t running = 0;
    for (size_t at = 0; at < code_size(fragment);) {
        const unsigned char *position = code_bytes(fragment) + at;
        int length = checked_length(fragment, at);
        if (opcode_at(position) == (uint16_t)bm_opcode::label)
            label_entry(imm16_at(position)) = running;
        else
            running += length;
        at += length;
    }
}

// running already includes the branch, so distances are measured from the end of the branch. For
// example, br2 at 0 (4 bytes), then push4 (6 bytes), then label 1: the label is at 10, running is
// 4 after the branch, and the distance is 6. A br2 at 6 back to a label at 0 gets -10.
static code_fragment *resolve_branches(const code_fragment *fragment)
{
    code_fragment *result = code_new();
    // Only the type is carried over; the bit fields keep code_new's -1.
    result->type = fragment->type;
    int32_t running = 0;
    for (size_t at = 0; at < code_size(fragment);) {
        const unsigned char *position = code_bytes(fragment) + at;
        int length = checked_length(fragment, at);
        uint16_t op = opcode_at(position);
        at += length;
        if (op == (uint16_t)bm_opcode::label)
            continue;
        running += length;
        if (!is_branch(op)) {
            code_append_bytes(result, position, length);
            continue;
        }
        int label = imm16_at(position);
        int32_t target = label_entry(label);
        if (target < 0)
            internal_error("branch to label %d, which is never placed", label);
        int32_t distance = target - running;
        if (distance < INT16_MIN || distance > INT16_MAX)
            compile_error("the line's code is too long for a branch across %d bytes", (int)distance);
        // Rewritten with the same opcode and a 16-bit immediate, so its length is unchanged and
        // the offsets from place_labels stay right.
        emit_with_imm16(result, (bm_opcode)op, distance);
    }
    return result;
}

code_fragment *reloc(const code_fragment *fragment)
{
    if (compile_debug) {
        printf("before reloc: \n");
        fflush(stdout);
        disasm_code(compile_stream(), fragment);
    }
    place_labels(fragment);
    code_fragment *result = resolve_branches(fragment);
    if (compile_debug) {
        printf("after reloc: \n");
        fflush(stdout);
        disasm_code(compile_stream(), result);
    }
    return result;
}

// --- Opcode table and disassembler ---

void inst_info_check_table(const inst_row *rows)
{
    // Reports each mismatch on stderr rather than stopping, and returns at the first terminator
    // row found before BM_OPCODE_COUNT.
    for (int op = 0; op < BM_OPCODE_COUNT; op++) {
        if (rows[op].name == nullptr) {
            fprintf(stderr, "inst_info array ends early (at opcode %d)\n", op);
            return;
        }
        if (rows[op].opcode != op)
            fprintf(stderr, "inst_info array[%d] is incorrect (name %s)\n", op, rows[op].name);
    }
}

void inst_info_check()
{
    inst_info_check_table(inst_info);
}

const char *opcode_name(int op)
{
    if (op < 0 || op >= BM_OPCODE_COUNT)
        return "UNKNOWN OPCODE";
    return inst_info[op].name;
}

// The row of an opcode when the table holds it in its place.
static const inst_row *row_of(uint16_t op)
{
    // Returns null when the opcode is out of range or its row is out of place, so callers never
    // read a wrong row.
    return op < BM_OPCODE_COUNT && inst_info[op].opcode == op ? &inst_info[op] : nullptr;
}

// Opcodes past the table and rows out of place count as 2 bytes with no immediate, so loops over
// the code still move forward.
int inst_length(const unsigned char *position)
{
    uint16_t op = opcode_at(position);
    if (op >= BM_OPCODE_COUNT)
        return 2;
    const inst_row *row = row_of(op);
    if (row == nullptr) {
        fprintf(stderr, "inst_info array doesn't match bm.h\n");
        return 2;
    }
    return 2 + row->immediate_bytes;
}

constexpr int DISASM_BYTE_COLUMNS = 6;

// 2- and 4-byte immediates are shown in hex and as signed decimal; size 0 prints nothing.
static void print_immediate(io_stream *out, const unsigned char *position, int size)
{
    if (size == 2) {
        uint16_t bits;
        memcpy(&bits, position + 2, sizeof bits);
        io_printf(out, "0x%02x (%d)", (unsigned)bits, (int)(int16_t)bits);
    } else if (size == 4) {
        uint32_t bits;
        memcpy(&bits, position + 2, sizeof bits);
        io_printf(out, "0x%04x (%d)", (unsigned)bits, (int)(int32_t)bits);
    } else if (size != 0) {
        io_printf(out, "can't disasm %d bytes of immed\n", size);
    }
}

// The byte columns are padded to six so names line up; a 6-byte push4 fills them exactly. The
// return value is the step to the next instruction, and 2 for an unknown opcode, which is printed
// as "UNKNOWN OPCODE".
int disasm_inst(io_stream *out, const unsigned char *position, const unsigned char *origin)
{
    uint16_t op = opcode_at(position);
    int length = inst_length(position);
    io_printf(out, "%08lX: ", (unsigned long)(position - origin));
    for (int i = 0; i < length || i < DISASM_BYTE_COLUMNS; i++) {
        if (i < length)
            io_printf(out, "%02x ", position[i]);
        else
            io_puts(out, "   ");
    }
    if (op >= BM_OPCODE_COUNT) {
        io_printf(out, "%s\n", opcode_name(op));
        io_flush(out);
        return 2;
    }
    const inst_row *row = row_of(op);
    if (row == nullptr) {
        io_flush(out);
        fprintf(stderr, "inst_info array doesn't match bm.h\n");
        return 2;
    }
    io_printf(out, "%s ", row->name);
    print_immediate(out, position, row->immediate_bytes);
    io_puts(out, "\n");
    io_flush(out);
    return length;
}

// Each instruction's address is printed as its offset from the fragment's first byte.
void disasm_code(io_stream *out, const code_fragment *fragment)
{
    const unsigned char *start = code_bytes(fragment);
    for (size_t at = 0; at < code_size(fragment);)
        at += disasm_inst(out, start + at, start);
}
