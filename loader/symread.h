// The symbol reader: the symbol table of a board executable (a.out,
// aout_format.h) into typed C's symbol table and types (symtab.h, type.h), so
// that typed C can name a loaded program's globals and functions, each bound to
// its board address and, where the program's stabs describe it, to its Type.
//
// The nlist entries are taken in table order. External text, data, bss and
// absolute symbols and local data symbols are entered under their names without
// the compiler's leading underscore, bound to their addresses (a name bound
// before keeps its Type; a new one is an int). The addresses of the text
// symbols (local ones too) and the end of the text are the executable's code
// boundaries (symtab_set_code), so that a frame past one is not named after a
// function before it. Stab entries (debugging texts, continued over several
// entries by a trailing backslash) are joined and read:
// function, global and static stabs give their names a Type; a function's
// parameter stabs (and at -O0 the locals of their names that give a narrow one
// its own type) give it its prototype, unless one of them cannot be read; t
// stabs bind type names (not typedefs of typed C), the one named _Bool making its
// type number typed C's _Bool; struct, union and enum definitions bind their
// tags, named after the stab that defines them, and enum constants. Of those
// names the first binding in one read holds, and one bound before the read takes
// the new value, so that a program built again brings its new constants and
// types as its globals bring their new addresses. Stab type numbers index a
// table of 1000 Types, cleared with the joining buffer at the start of every read.
//
// Damaged input never stops vek: an entry whose name lies outside the string
// table or has no terminator, a stab that does not parse, a type number outside
// the table, and a table or string table outside the file are reported on the
// caller's stream and skipped. So is a stab whose type cannot be made: a type
// number that no stab defined (or that is defined only through itself), a range
// named after no atom, an array of functions, a function returning a function
// or an array, a member that is a function or holds its own struct or union.
// A skipped stab binds nothing and leaves the type table as it found it, so
// typed C never meets a type it cannot size. Messages quote at most 100
// characters of a stab. Messages of the type system raised meanwhile go to the
// same stream (compile_output is set to it).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "aout.h"
#include "symtab.h"

struct io_stream;

// Reads the executable at path (no search path): 0 when its symbols were read,
// -1 when it cannot be opened or its symbol table does not lie inside it
// (message on out, nothing entered).
int symread_file(io_stream *out, const char *path);

// What takes back the bindings of one read: the values of the global bindings
// before it and the names it bound.
struct symread_undo {
    std::unordered_map<symbol_value *, symbol_value> before;
    std::vector<Symbol *> bound;
};
// symread_file, filling undo with what takes its bindings back.
int symread_file_undoable(io_stream *out, const char *path, symread_undo *undo);
// Takes back the bindings of the read that filled undo, which is emptied: a name
// it bound that had no binding before is left undefined, and any other gets its
// value back, unless that value is an address inside one of the blocks gone
// (memory that no longer holds what the name was bound to): undefined too.
void symread_take_back(symread_undo *undo, const load_block_list &gone);

// --- The reads kept for the programs on the board (symread_programs.cpp) ---
//
// A program's read is kept under its name while the program is on the board, and
// taken back when the program goes: an unload, a load over it, a new build in its
// place, a board reset for a program in RAM. Reads are layered in the order made:
// taking one back gives the names it bound their values from before it, unless a
// later read has bound them since (that one then holds, and takes over what was
// under the first), a name bound anew since is left as it is, and a name of the
// kernel's (symread_file_kernel) gets the kernel's value back.

// Where the program of a read is: a reset of the board keeps programs in EEPROM,
// and takes back the reads of the others (those of unknown place too).
enum symread_place { SYMREAD_RAM, SYMREAD_EEPROM, SYMREAD_PLACE_UNKNOWN };

// Reads the kernel's symbols (symread_file): its names are what a name of the
// kernel's gets back when a program's read that bound it is taken back.
int symread_file_kernel(io_stream *out, const char *path);
// Keeps the read that filled undo (which is emptied): its number.
int symread_keep(const std::string &program, symread_place place, symread_undo *undo);
// Takes back one kept read; every kept read of the program but the one numbered
// keep; the reads of every program not kept in EEPROM. Newest first; gone as for
// symread_take_back.
void symread_forget_read(int number, const load_block_list &gone);
void symread_forget_program(const std::string &program, const load_block_list &gone,
                            int keep = 0);
void symread_forget_ram_programs();
