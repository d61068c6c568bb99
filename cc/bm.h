// The byte machine's opcodes: one 16-bit opcode word, then an immediate whose
// size the opcode fixes. The list below is their one home: the enumeration here
// and the opcode table inst_info (code.h, with the names the disassembler shows)
// are both made from it.
#pragma once

#include <cstdint>

// (name, opcode, immediate bytes), in opcode order from 0.
#define BM_OPCODES(X)                                                                            \
    X(illegal, 0, 0) X(push2, 1, 2) X(push4, 2, 4) X(push8, 3, 8) X(pop4, 4, 0) X(pop8, 5, 0)    \
    X(popn4, 6, 4) X(dup4, 7, 0) X(dup8, 8, 0) X(peek1, 9, 0) X(peek2, 10, 0) X(peek4, 11, 0)    \
    X(peek8, 12, 0) X(poke1, 13, 0) X(poke2, 14, 0) X(poke4, 15, 0) X(poke8, 16, 0)              \
    X(poke1nopop, 17, 0) X(poke2nopop, 18, 0) X(poke4nopop, 19, 0) X(poke8nopop, 20, 0)          \
    X(fprel2, 21, 2) X(fprel4, 22, 4) X(link4, 23, 4) X(unlink0, 24, 0) X(bitnot4, 25, 0)        \
    X(lognot4, 26, 0) X(logidn4, 27, 0) X(mul4, 28, 0) X(div4, 29, 0) X(mod4, 30, 0)             \
    X(mulu4, 31, 0) X(divu4, 32, 0) X(modu4, 33, 0) X(add4, 34, 0) X(sub4, 35, 0) X(lsh4, 36, 0) \
    X(rsh4, 37, 0) X(rshu4, 38, 0) X(lt4, 39, 0) X(ltu4, 40, 0) X(eq4, 41, 0) X(bitand4, 42, 0)  \
    X(bitxor4, 43, 0) X(bitior4, 44, 0) X(sext14, 45, 0) X(sext24, 46, 0) X(printf, 47, 0)       \
    X(done, 48, 0) X(pushd, 49, 8) X(peekd, 50, 0) X(poked, 51, 0) X(peekf, 52, 0)               \
    X(pokef, 53, 0) X(addd, 54, 0) X(subd, 55, 0) X(muld, 56, 0) X(divd, 57, 0) X(ltd, 58, 0)    \
    X(eqd, 59, 0) X(dtoint4, 60, 0) X(int4tod, 61, 0) X(uint4tod, 62, 0) X(localpeek4, 63, 0)    \
    X(stackpeek4, 64, 4) X(funcalln, 65, 4) X(neg4, 66, 0) X(negd, 67, 0) X(unlink4, 68, 0)      \
    X(unlink8, 69, 0) X(label, 70, 2) X(brtrue2, 71, 2) X(brfalse2, 72, 2) X(br2, 73, 2)         \
    X(sc_or2, 74, 2) X(sc_and2, 75, 2) X(memcpy, 76, 0) X(funcall_bm, 77, 4) X(ret_bm0, 78, 0)   \
    X(ret_bm4, 79, 0) X(localpoke4, 80, 0) X(funcall0, 81, 2) X(funcall4, 82, 2)

#define BM_OPCODE_VALUE(name, code, immediate) name = code,
enum class bm_opcode : uint16_t { BM_OPCODES(BM_OPCODE_VALUE) };
#undef BM_OPCODE_VALUE

#define BM_OPCODE_ONE(name, code, immediate) +1
constexpr int BM_OPCODE_COUNT = 0 BM_OPCODES(BM_OPCODE_ONE);
#undef BM_OPCODE_ONE
