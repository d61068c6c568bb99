// The symbol table of typed C. Every name that typed C meets (identifiers, the
// heads of parse-tree nodes, compound tags such as "struct x", the symbols of
// programs loaded on the board) is interned once as a Symbol that lives until the
// program ends. A Symbol carries the name's #define macro, its typedef and a stack
// of bindings, one per scope level, each holding a symbol_value: what the name
// stands for there.
//
// Names are found by open addressing with linear probing in a table whose size
// steps through a list of primes from 37 upwards; it grows while a name is probed
// past a taken slot once more than size/16 collisions and more than size/8
// symbols have been counted, and stops growing at 512009 slots. A new name that
// finds no free slot in the last table is refused with a compile error.
//
// Scope blocks follow the blocks of the C being compiled; the global block (level
// 0) holds everything bound between lines. Binding in a block hides the binding
// of an outer block until the block ends. Bindings are taken from a pool that
// closed blocks give back to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lt.h"

struct Type;
struct pp_macro;
struct symtab_binding;

enum Loctype : int32_t {
    LOC_ADDRESS = 1,  // object or function at an absolute board address
    LOC_FRAME = 3,    // object in the byte machine's frame, at a frame-pointer offset
    LOC_NONE = 4,     // typed name without storage
    LOC_TYPENAME = 5, // a typedef name or a compound tag, bound to its Type
    LOC_CONSTANT = 6, // enum constant, compiled in place
};

// What a name stands for; never freed.
struct symbol_value {
    Type *type;
    int32_t loctype;   // Loctype
    int32_t address;   // board address (LOC_ADDRESS) or frame offset (LOC_FRAME); -1 for none
    lt_value constant; // LOC_CONSTANT: the enum constant's value; otherwise nil
};

// An interned name; made only by symbol_create, never freed.
struct Symbol : lt_object {
    symtab_binding *newest; // the binding made last, or none
    pp_macro *macro;        // its #define, or none
    Type *typedef_type;     // its typedef, or none: the preprocessor then hands it on as a type name
    std::string name;
};

// The table at its first size with the global block current. Called once at
// start-up; calling it again starts an empty table (tests do). Sizes above
// size_limit are never taken; tests pass a small one to fill the table quickly.
constexpr int32_t SYMTAB_SIZE_LIMIT = 1000000;
void symtab_init(int32_t size_limit = SYMTAB_SIZE_LIMIT);
// The interned Symbol of the name (exact characters), made when it is new.
Symbol *symbol_create(const std::string &name);
const char *symbol_name(const Symbol *symbol);
// The number of slots of the table now (for diagnostics and tests).
int32_t symtab_table_size();

// Scopes. Ending the global block is a fatal internal error.
void symtab_begin_block();
void symtab_end_block();
void symtab_pop_to_global();
int32_t symtab_level();

// The number of names bound in the global block so far, and the undoing of the
// global bindings made after such a count, newest first: a typed line that is
// abandoned takes back the globals it declared. Only with the global block current.
int32_t symtab_global_mark();
void symtab_global_release(int32_t mark);

// 1 when bound in the current block; 0 when refused because the name already
// has a binding made in this block (in the global block: any binding).
int symbol_define_local(Symbol *symbol, symbol_value *value);
// 1 when bound in the global block; 0 when the name has any binding.
int symbol_define_global(Symbol *symbol, symbol_value *value);
// The value of the newest binding, or none.
symbol_value *symbol_current_value(Symbol *symbol);
// A bound name's newest value takes the Type (in place); an unbound one is bound
// in the current block to {type, LOC_NONE, -1}.
int symbol_set_type(Symbol *symbol, Type *type);
// A bound name's newest value takes the location and keeps its Type; an unbound
// one is bound in the current block to {int, loctype, address}.
int symbol_set_address(Symbol *symbol, int32_t loctype, int32_t address);
// The Symbols bound in the current block, in binding order: restart set goes back
// to the first. None past the last; otherwise *value gets its newest value.
Symbol *symtab_next_symbol(symbol_value **value, int restart);

// The function that holds the program counter: among the names of the current
// block (between typed lines the global block) bound to a function Type at a
// board address not above pc, the nearest one (the first found on a tie). None
// when there is none, or when a code boundary lies above its address and not
// above pc: the pc is then in other code (start-up code, a routine without a
// Type) or past the end of the program's text.
Symbol *find_function_by_pc(uint32_t pc);
// The code of an executable whose symbols were read, as code boundaries: where
// each piece of code that its symbol table names begins (its text symbols, typed
// or not) and where its text [text_start, text_end) ends. The boundaries that
// earlier reads gave inside that text are dropped first: the code there is now
// this executable's.
void symtab_set_code(uint32_t text_start, uint64_t text_end, const std::vector<uint32_t> &starts);

symbol_value *value_make(Type *type, int32_t loctype, int32_t address);
// {enum type, LOC_CONSTANT, 0, constant}
symbol_value *value_make_enum_const(Type *type, lt_value constant);
Type *value_type(const symbol_value *value);
