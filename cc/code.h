// Byte code for the byte machine: code fragments, the emitters that append
// instructions to them, labels and the relocation of branches, the opcode table
// and the disassembler.
//
// An instruction is a 16-bit opcode word followed by its immediate of 0, 2, 4 or
// 8 bytes (inst_info gives the size per opcode), both in the host's byte order;
// instructions follow each other back to back. 2- and 4-byte immediates are
// signed, except funcalln's, which holds two 16-bit fields: the argument byte
// count, then the result size.
//
// Branches (brtrue2, brfalse2, br2, sc_or2, sc_and2) are emitted with a label
// number from new_label, and each target is marked by a label pseudo-instruction.
// reloc drops the labels and turns each branch's immediate into the signed 16-bit
// distance from the end of the branch to its label. Label numbers count from 1
// per compilation (code_labels_reset starts them again). A line that needs more
// labels than 16 bits hold, or a branch farther than they reach, is a compile
// error.
//
// Fragments are made freely during a compilation and never freed. The emitters
// report a size they cannot handle through compile_error or internal_error
// (errors.h), which abandon the compilation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bm.h"
#include "growbuf.h"

struct Type;
struct io_stream;

struct code_fragment {
    Type *type;          // of the value left, or of the object whose address is left
    int16_t first_bit;   // a bit-field reference: its first and last bit, counted
    int16_t last_bit;    // from the word's most significant bit; -1 otherwise
    int16_t is_ref;      // 1: the code leaves an address, 0: a value
    int16_t field_width; // a value read from a bit-field: its width; 0 otherwise
    growbuf bytes;       // the instructions
};

// --- Fragments ---

// No type, no bit-field, a value, no bytes.
code_fragment *code_new();
// The same description with a copy of the bytes, or with no bytes.
code_fragment *code_copy(const code_fragment *fragment);
// Gives `to` the value description of `from`: its type, bit-field bits and reference.
void code_take_value_of(code_fragment *to, const code_fragment *from);
code_fragment *code_new_like(const code_fragment *fragment);
// Where the fragment's code starts, and its length in bytes.
const unsigned char *code_bytes(const code_fragment *fragment);
size_t code_size(const code_fragment *fragment);
// Appends second's bytes to first, which keeps its description; returns first.
code_fragment *code_append(code_fragment *first, const code_fragment *second);
// Gives back the bytes of a fragment whose code has been appended elsewhere and
// that is used no more (it stays, empty): code that comes first in its line is
// copied once, not kept twice.
void code_release(code_fragment *fragment);
void code_append_bytes(code_fragment *fragment, const void *bytes, size_t count);
void emit_op(code_fragment *fragment, bm_opcode op);
void emit_imm16(code_fragment *fragment, int32_t value); // its low 16 bits
void emit_imm32(code_fragment *fragment, int32_t value);

// --- Emitters ---

void emit_push_const(code_fragment *f, int32_t value);
// Drops n bytes of stack words: nothing for 0; n must be a multiple of 4 (else the
// program stops on an assertion).
void emit_pop(code_fragment *f, int32_t n);
// Each of these emits nothing where the operation changes nothing (add 0,
// multiply by 1, and with all ones, shift by 0).
void emit_add_const(code_fragment *f, int32_t n);
void emit_mul_const(code_fragment *f, int32_t n);
void emit_and_const(code_fragment *f, int32_t mask);
void emit_lsh_const(code_fragment *f, int32_t n);
void emit_rsh_const(code_fragment *f, int32_t n, int is_signed);
// From 1 or 2 bytes to 4.
void emit_sign_extend(code_fragment *f, int from, int to);
// fprel2 when the offset fits 16 bits, else fprel4.
void emit_fprel(code_fragment *f, int32_t offset);
// A frame of n bytes, and its end keeping a result of size bytes (0, 1, 2, 4, 8).
void emit_link(code_fragment *f, int32_t n);
void emit_unlink(code_fragment *f, int size);
// Board reads and writes of 1, 2, 4 or 8 bytes; the machine's own memory 4 bytes
// at a time; a copy of the stack word offset bytes above the top.
void peek_op(code_fragment *f, int size);
void poke_op(code_fragment *f, int size);
// A board read of an object of Type t, and a write that leaves the value; a size
// other than 1, 2, 4 or 8 is a compile error naming the fragment's own Type.
void emit_peek_type(code_fragment *f, Type *t);
void emit_poke_nopop_type(code_fragment *f, Type *t);
void localpeek_op(code_fragment *f, int size);
void localpoke_op(code_fragment *f, int size);
void stackpeek_op(code_fragment *f, int32_t offset, int size);
void emit_brfalse(code_fragment *f, int label);
void emit_br(code_fragment *f, int label);
void emit_sc_and(code_fragment *f, int label);
void emit_sc_or(code_fragment *f, int label);
void emit_label(code_fragment *f, int label);

// --- Labels and relocation ---

int new_label();
void code_labels_reset();
// The code with its labels resolved, in a new fragment of the same type (no
// bit-field, a value). A branch to a label that was never made or never placed,
// or further than 16 bits reach, is an internal error. With compile_debug the
// code is shown before and after.
code_fragment *reloc(const code_fragment *fragment);

// --- Opcode table and disassembler ---

struct inst_row {
    int opcode;
    const char *name; // null in the end row
    int immediate_bytes;
};

// One row per opcode in opcode order, then an end row.
extern const inst_row inst_info[];

// The start-up check of inst_info: a short table or a row out of place is
// reported on standard error; vek goes on either way.
void inst_info_check();
void inst_info_check_table(const inst_row *rows);
// The name of an opcode, "UNKNOWN OPCODE" outside 0 to 82.
const char *opcode_name(int op);
// The length of the instruction at position: 2 plus its immediate.
int inst_length(const unsigned char *position);
// Prints the instruction at position as one line, its address counted from
// origin, and returns its length.
int disasm_inst(io_stream *out, const unsigned char *position, const unsigned char *origin);
void disasm_code(io_stream *out, const code_fragment *fragment);
