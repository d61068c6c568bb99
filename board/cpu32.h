// The 68332's instruction set, the CPU32's: the processor's engine is a 68020
// (cpu.h), which runs more, and the board's code must not count on it. Each
// instruction is looked up by its words in a table of the CPU32's forms, with
// the addressing modes each form takes, and measured, so that a block of code
// can be checked instruction by instruction.
//
// What the 68020 has and the CPU32 does not, and so takes an illegal instruction
// exception on (the README and cpu32.cpp refer here): the bit-field instructions
// (E8C0), cas and cas2 (0AC0, 0CC0, 0EC0), callm and rtm (06C0), pack and unpk
// (8140, 8180), the control registers of movec other than sfc, dfc, usp and vbr,
// and memory indirection: the CPU32 reads the full format of an index extension
// word, with a base displacement of 0, 16 or 32 bits and the base register or
// the index suppressed, but neither a memory-indirect form nor a reserved one
// (bit 3 set, or a base displacement size of 0). Coprocessor instructions, those
// of an F-line opcode, are line 1111 emulator exceptions, but for the CPU32's own
// table lookups and low-power stop at F800, which the engine does not run (it
// takes a line 1111 exception there itself). bkpt finds nothing on the board to
// answer its acknowledge cycle, so the CPU32 takes an illegal instruction
// exception there too; so it does on bgnd with background debugging off.
//
// Some are the CPU32's but the engine runs them otherwise, and so they are run
// here, on a register set and the board's memory: chk2 and cmp2, trapv and rtr,
// which the engine lacks; rte, which it does not run on a frame of its own;
// trapcc in its three forms, which it takes for an scc; and the writes of sr
// (move, ori, andi and eori to sr), which the engine's 68020 lets take its master
// state, and whose trace bits the slices must see (cpu.h).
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

// Whether the instruction of this opcode word is one that is run here.
bool cpu32_board_runs(uint16_t op);

// The memory that an instruction run here read besides its own words: count
// bytes at address (none when count is 0), whether or not the read faulted.
struct cpu32_read {
    uint32_t address, count;
};

// Runs the instruction at regs->pc that is run here, on the registers with their
// condition codes, telling in *read what it read. The result is empty, with the
// registers as it leaves them and pc at the next instruction, or the exception
// it takes where it is, leaving the registers as they were but for the
// condition codes that chk2 sets: "TRAPV
// instruction", "TRAPcc instruction", "CHK instruction", "format error", a bus
// or address error on reading it or its operands (an address error too where it
// returns to an odd address), an illegal instruction for a form it does not have.
//   chk2, cmp2  compare the register with the pair of bounds at the operand's
//               address (a data register at the operation's size, an address
//               register whole, with the bounds sign-extended), within them when
//               register - lower <= upper - lower, unsigned: that serves a signed
//               pair and an unsigned one alike. Z is set when the register equals
//               a bound, C when it is out of bounds (where chk2 traps); N and V,
//               which the CPU32 leaves undefined, and X stay.
//   trapcc      traps when its condition holds; the word or long after the .w and
//               .l forms is the handler's, skipped.
//   trapv       traps when V is set.
//   rtr         takes the condition codes and then pc off the stack.
//   move to sr, ori, andi, eori to sr
//               a privilege violation in the user state; else sr as the operand
//               makes it, of the CPU32's bits (T1, T0, S, the mask, the codes).
//   rte         a privilege violation in the user state; else takes sr and pc off
//               the stack, from a frame of format 0 (4 words) or 2 (6 words), and
//               any other format is a format error. regs->a[7] is then the
//               supervisor's stack pointer, whatever state sr names.
std::string cpu32_run(cpu_registers *regs, cpu32_read *read);

// Whether the instruction of this opcode word, run from the registers before,
// changed the flow of control, as the trace on it counts (T0 of sr): a branch or
// a jump, a call, a return, a bcc or dbcc taken by its condition codes and
// counter (wherever it lands, the next instruction too), or a write of sr.
bool cpu32_changes_flow(uint16_t op, const cpu_registers &before);
