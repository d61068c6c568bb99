// The 68332's instruction set, the CPU32's: the processor's engine is a 68020
// (cpu.h), which runs more, and the board's code must not count on it. Each
// instruction is looked up by its words in a table of the CPU32's forms, with
// the addressing modes each form takes, and measured, so that a block of code
// can be checked instruction by instruction.
//
// What the 68020 has and the CPU32 does not, and so takes an illegal instruction
// exception on: the bit-field instructions, cas and cas2, callm and rtm, pack
// and unpk, chk.l (the board's assembler refuses it for the CPU32 too), the
// control registers of movec other than sfc, dfc, usp and vbr, and memory
// indirection: the CPU32 reads the full format of an index extension word, with
// a base displacement of 0, 16 or 32 bits and the base register or the index
// suppressed, but neither a memory-indirect form nor a reserved one (bit 3 set,
// or a base displacement size of 0). Coprocessor instructions, those of an
// F-line opcode, are line 1111 emulator exceptions, but for the CPU32's own
// table lookups and low-power stop at F800, which the engine does not run (it
// takes a line 1111 exception there itself). bkpt finds nothing on the board to
// answer its acknowledge cycle, so the CPU32 takes an illegal instruction
// exception there too; so it does on bgnd with background debugging off.
//
// chk2 and cmp2 are the CPU32's, but the engine takes an illegal instruction
// exception on them: they are run here, on a register set and the board's memory.
#pragma once

#include <cstdint>
#include <string>

#include "cpu_registers.h"

// The instruction at code, of which available bytes lie in memory: empty when the
// CPU32 runs it, with its length in bytes in *length, else the exception it takes
// ("illegal instruction", "line 1010 emulator", "line 1111 emulator"). *length is
// 0 when the instruction cannot be measured: it runs past the bytes available, or
// it is a table lookup or low-power stop.
std::string cpu32_check(const unsigned char *code, uint32_t available, uint32_t *length);

// The table's own check. Each opcode word is taken by the first form that it
// matches, so a more particular form stands before a more general one: the
// result is empty when every form is met by each word it takes (one it matches,
// with a size it names and its effective addresses in modes that it has), else
// the first word that a later form takes and an earlier one matches.
std::string cpu32_hidden_form();

// Whether the opcode is one of chk2 or cmp2.
bool cpu32_is_bounds_check(uint16_t op);
// Runs the chk2 or cmp2 at regs->pc, comparing the register with the pair of
// bounds at its operand's address (a data register at the operation's size, an
// address register whole, with the bounds sign-extended), within them when
// register - lower <= upper - lower, unsigned: that serves a signed pair and an
// unsigned one alike. The result is empty, with pc past the instruction, Z set
// when the register equals a bound and C when it is out of bounds (N and V, which
// the CPU32 leaves undefined, and X stay), or the exception the instruction takes
// where it is: "CHK instruction" for chk2 out of bounds, a bus or address error
// on reading it or its bounds.
std::string cpu32_bounds_check(cpu_registers *regs);
