// The type system of typed C, with the sizes and alignments of the 68332 board:
// every object that typed C reads, writes or calls lives in board memory.
//
// A Type is a record whose first word is its type_id. The atoms (void, the
// integers, the floating types) are the entries of the static table atom_types,
// named as the board's compiler names them in its stabs. Everything else is made
// by the constructors here and never freed; Types are shared wherever they are
// used. Enum, struct and union tags are the Symbols "enum x", "struct x" and
// "union x", bound (LOC_TYPENAME) in the current scope block when the compound is
// made; enum constants are bound there too (LOC_CONSTANT). A tag named before its
// definition is a TYPE_INCOMPLETE that type_resolve follows once the tag is bound.
//
// As the board's gcc has them: an enum computes as unsigned int when none of its
// enumerators is negative, else as int, while its constants are ints (an
// enumerator beyond INT_MAX is an unsigned int); an enumerator's value may be any
// integer constant expression. _Bool (TYPE_BOOL, one static record) is an
// unsigned integer of one byte that holds 0 or 1.
//
// Struct layout: members in bits from the start of the struct in board memory
// order, each aligned to its alignment in bits, bit-fields packed without
// alignment, the size rounded up to whole 16-bit words. A union is as large as
// its largest member, an enum 4 bytes.
//
// Errors: compile_error and internal_error (errors.h) abandon the typed line; an
// undefined tag met by type_sizeof is reported and counted instead (its size is
// taken as 4). A Type that is none or has an id outside 1..35 (TYPE_BOOL), or a
// member access on a Type that is no compound, prints "type assertion failed,
// line %d\n" on standard error and stops the program with status -1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lt.h"

struct Symbol;
struct io_stream;

enum type_id_value : int32_t {
    TYPE_ILLEGAL = 0,
    // The atoms of atom_types, named as the board's compiler writes them in its
    // stabs. The signed-prefixed ones come only from stabs.
    TYPE_VOID = 1,
    TYPE_SIGNED_CHAR = 2,
    TYPE_SIGNED_SHORT = 3,
    TYPE_SIGNED_INT = 4,
    TYPE_SIGNED_LONG = 5,
    TYPE_SIGNED_LONG_LONG = 6,
    TYPE_CHAR = 7,
    TYPE_SHORT = 8,
    TYPE_INT = 9,
    TYPE_LONG = 10,
    TYPE_LONG_LONG = 11,
    TYPE_UNSIGNED_CHAR = 12,
    TYPE_UNSIGNED_SHORT = 13,
    TYPE_UNSIGNED_INT = 14,
    TYPE_UNSIGNED_LONG = 15,
    TYPE_UNSIGNED_LONG_LONG = 16,
    TYPE_FLOAT = 17,
    TYPE_DOUBLE = 18,
    TYPE_LONG_DOUBLE = 19,
    // Kinds made by the constructors, and the few static records.
    TYPE_ENUM = 20,
    TYPE_FUNCTION = 21,
    TYPE_STRUCT = 22,
    TYPE_UNION = 23,
    TYPE_INCOMPLETE = 24,
    TYPE_ARRAY = 25,
    TYPE_POINTER = 26,
    TYPE_LABEL = 27,
    TYPE_UNDEFINED = 31,
    TYPE_BLOCK = 32,
    TYPE_ABSTRACT_DECL = 33,
    TYPE_TYPEOF = 34,
    TYPE_BOOL = 35,
};

constexpr int32_t TYPE_ATOMS = TYPE_LONG_DOUBLE + 1; // entries of atom_types, "illegal" included

struct type_member {
    Type *type;    // none for enum members (and for an untyped parameter)
    Symbol *name;  // none for an unnamed member
    int32_t first; // struct: first bit; enum: the value
    int32_t last;  // struct: last bit
};

struct Type {
    int32_t id;
    const char *name;  // atoms: the stab name
    int32_t size;      // atoms: bytes; enum, struct, union, function: bytes, -1 until computed
    int32_t align;     // atoms: bytes
    Symbol *tag;       // enum, struct, union: the tag; incomplete: the compound Symbol;
                       // abstract declarator: the declared name
    Type *target;      // pointer: target; array: element; function: return Type
    int32_t count;     // array: element count, -1 when not given
    std::vector<type_member> members; // enum, struct, union; function: the parameters
    lt_value expression; // typeof: the expression (or an LT_TYPE)
    int32_t depth;       // 1, or 1 more than the deepest Type it is made of
    int32_t underlying;  // enum: TYPE_INT, or TYPE_UNSIGNED_INT when no enumerator is negative
};

// Types nest at most this deep (pointers to pointers, arrays of arrays, a
// function's parameters and return Type, members): a deeper one is a compile
// error when it is made, so that every walk of a Type is bounded.
constexpr int32_t TYPE_DEPTH_LIMIT = 1000;

// Indexed by type_id; entry i must have id i (checked by type_Atom).
extern Type atom_types[TYPE_ATOMS];

// The start-up check of atom_types.
void type_check_atoms();

// --- Atoms and kinds ---

Type *type_Atom(int32_t id); // TYPE_VOID..TYPE_LONG_DOUBLE
Type *type_void();
Type *type_char();
Type *type_short();
Type *type_int();
Type *type_long();
Type *type_float();
Type *type_bool();
Type *type_undefined();
int32_t type_id_of(const Type *type);

// On the Type's own id, without following an incomplete tag.
bool type_is_atom(const Type *type);
// Integral: the integer atoms, _Bool and enums. Plain char counts as signed, _Bool
// as unsigned, an enum as its underlying type.
bool type_is_integral(const Type *type);
bool type_is_signed(const Type *type);
bool type_is_unsigned(const Type *type);
bool type_is_floating(const Type *type);
bool type_is_char(const Type *type);
bool type_is_enum(const Type *type);
bool type_is_function(const Type *type);
bool type_is_pointer(const Type *type);
bool type_is_array(const Type *type);
bool type_is_char_array(const Type *type);

// The Type after a signed or unsigned specifier; compile errors for non-integers.
Type *type_signed(Type *type);
Type *type_unsigned(Type *type);

// --- Constructors ---

Type *type_make_pointer(Type *target);
Type *type_make_array(Type *element, int32_t count); // -1: count not given
// members: a list of [T name] items, T an LT_TYPE or nil, name a Symbol or nil.
Type *type_make_function(Type *return_type, lt_value parameters);
// Enum, struct or union with its tag bound in the current block (a tag already
// bound there keeps its Type). size -1 computes it. Struct and union members are
// items [T name], [T name width] (a bit-field when width is not nil) or
// [T name first last] (explicit bits); enum members [name] or [name value], the
// value an integer constant expression, the constants bound in the current block.
Type *type_make_compound(int32_t id, Symbol *tag, int32_t size, lt_value members);
// An enum declared in C (at the prompt), as type_make_compound makes it, but a
// constant whose name is bound in the current block already, to anything but
// the same constant, is the compile error "%s is already defined", and the
// enum then binds nothing.
Type *type_declare_enum(Symbol *tag, lt_value members);
Type *type_make_incomplete(Symbol *compound);
Type *type_make_abstract_decl(Symbol *name);
Type *type_make_typeof(lt_value expression);
// How many typeof Types have been made (each keeps its expression's tree).
int64_t type_typeofs_made();

// --- Tags ---

// "enum x", "struct x" or "union x".
Symbol *make_compound_symbol(int32_t id, Symbol *tag);
// The Type bound to the tag, or a new TYPE_INCOMPLETE for it.
Type *type_tag_lookup(int32_t id, Symbol *tag);
// An incomplete tag that has been bound since: its Type; any other Type itself.
Type *type_resolve(Type *type);

// --- Members, arrays, pointers ---

int32_t type_member_count(const Type *compound);
const type_member *type_member_at(const Type *compound, int32_t i);
Type *type_member_type(const Type *compound, int32_t i);
Symbol *type_member_name(const Type *compound, int32_t i);
int32_t type_member_first_bit(const Type *compound, int32_t i);
int32_t type_member_last_bit(const Type *compound, int32_t i);
int32_t type_member_value(const Type *compound, int32_t i);
// The first member with that very Symbol, or -1.
int32_t type_member_index(const Type *compound, const Symbol *name);
// One item [T name] per member, in order.
lt_value type_member_list(const Type *compound);
Type *type_array_element(const Type *array);
int32_t type_array_count(const Type *array);
// An array declared without its count takes the count of its initializer.
void type_array_set_count(Type *array, int32_t count);
Type *type_pointer_target(const Type *pointer);

// --- Declarators, sizes, compatibility ---

// Applies a declarator chain (built from the outside in, ending in an abstract
// declarator) to the base Type; *name gets the declared name.
Type *type_apply_abstractdecl(Symbol **name, Type *base, Type *declarator);
int32_t type_sizeof(Type *type);
int32_t type_alignof(Type *type);
int type_compatible(Type *a, Type *b);
// Replaces every typeof inside the Type by the Type of its expression, in place.
Type *type_resolve_typeof(Type *type);
// The compiler's typing of an expression that is no LT_TYPE, used by
// type_resolve_typeof; set by the compiler at its start-up.
extern Type *(*type_of_expression)(lt_value expression);

// --- Names and printing ---

// "<int>", "<pointer to <int> >", "<array[3] of <char> >", "<struct x>", ...;
// "<<null type>>" for none.
std::string type_name(Type *type);
// A listing for enum, function, struct and union Types, else the type_name.
void type_print(io_stream *stream, Type *type);
// The atom that the board's compiler calls so; else the undefined Type (with two
// messages on standard error unless it is a complex type).
Type *type_from_stab_name(const char *name);
