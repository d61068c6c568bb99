// A loop of byte code that counts on the machine's stack, for the byte-machine
// tests and for the benchmark that times the machine on it.
#pragma once

#include <cstdint>

#include "code.h"

// Relocated code that counts to n on the stack: push 0; T: dup; push n; lt;
// brfalse X; push 1; add; br T; X: done. Seven instructions a round.
inline code_fragment *counting_loop(int32_t n)
{
    code_labels_reset();
    int top = new_label(), exit = new_label();
    code_fragment *f = code_new();
    emit_push_const(f, 0);
    emit_label(f, top);
    emit_op(f, bm_opcode::dup4);
    emit_push_const(f, n);
    emit_op(f, bm_opcode::lt4);
    emit_brfalse(f, exit);
    emit_add_const(f, 1);
    emit_br(f, top);
    emit_label(f, exit);
    emit_op(f, bm_opcode::done);
    return reloc(f);
}
