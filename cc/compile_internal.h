// The compiler's own files share these: the driver (compile.cpp: state, frame,
// temporaries, leaves, declarations, statement lists), expressions
// (compile_exp.cpp: dispatch, references, conversions, assignment), operators
// (compile_ops.cpp), control flow and calls (compile_flow.cpp) and the printing
// of values (compile_print.cpp).
//
// A fragment leaves either a value (is_ref 0) or the address of an object (is_ref
// 1, a reference): names, members, elements and dereferences are references and
// become values only where one is needed. Every value is one 32-bit stack word.
// Most functions extend the fragment they are given in place and return it.
// Where a node has several children compiled in one place, they are compiled from
// the last to the first.
#pragma once

#include <cstdint>
#include <string>

#include "errors.h"
#include "lt.h"

struct Symbol;
struct Type;
struct code_fragment;

// --- Driver ---

// One level of the compiler's recursive walks of a line (compile_exp of a node,
// the printing of a struct member by member): more than COMPILE_NESTING_LIMIT
// levels at once is nesting_refused, so that no tree the parser builds runs the
// stack out. A leaf, the line's own wrapping and a chain of binary operators
// down their left operands take no levels.
struct compile_nesting {
    compile_nesting();
    ~compile_nesting();
};

// Frame offset (below the frame pointer) of n new bytes of the line's frame.
int32_t alloc_local(int32_t n);
// The hidden variables "_l0", "_l1", ... of the rewrites, taken and given back
// last-in first-out.
Symbol *temp_symbol_alloc();
void temp_symbol_free(Symbol *symbol);

code_fragment *compile_void();
code_fragment *compile_symbol_ref(Symbol *symbol);
code_fragment *compile_int_const(int32_t n);
code_fragment *compile_unsigned_const(uint32_t n);
code_fragment *compile_string(const char *text);
code_fragment *compile_symdef(Type *type, Symbol *symbol, lt_value initializer);
// A declaration whose initial value is compiled already (a scalar's).
code_fragment *compile_symdef_value(Type *type, Symbol *symbol, code_fragment *value);
// The target given the value as a scalar's initializer gives it: leaves nothing.
code_fragment *compile_initialize(code_fragment *target, code_fragment *value);
// next after so_far, as a statement after the ones before: so_far's value is
// dropped, and so_far takes next's code and description. Returns so_far.
code_fragment *compile_then(code_fragment *so_far, code_fragment *next);
code_fragment *compile_transblock(lt_value list);
code_fragment *compile_retblock(lt_value list);
code_fragment *compile_block(lt_value list);

// --- Expressions ---

code_fragment *compile_exp(lt_value node);
// The node compiled for a conversion to the Type that follows at once (a cast, an
// assignment, an initializer, an argument; none for no known Type): a constant
// that C makes a long long, refused by compile_exp, converts to an integer Type
// of 4 bytes or fewer as C has it (constant_narrowed).
code_fragment *compile_exp_for(lt_value node, Type *to);
using binary_compiler = code_fragment *(*)(const std::string &, code_fragment *, code_fragment *);
// The compiler of a binary operator node's head, none for any other head.
binary_compiler binary_operator(const std::string &op);
code_fragment *compile_member(code_fragment *f, Symbol *member);
code_fragment *mach_aref(code_fragment *base, code_fragment *index);
code_fragment *compile_deref(code_fragment *f);
code_fragment *compile_addr_of(code_fragment *f);
// message: of the compile error for a void value; null for the usual one.
code_fragment *compile_rvalue(code_fragment *f, const char *message = nullptr);
code_fragment *compile_rvalue_unless_aggregate(code_fragment *f);
// A value in the low bytes of its word made a whole word of its Type, when that
// is a 1- or 2-byte integer: sign-extended when signed, else zero-extended
// unless the word is so already (as the board's reads leave it).
void extend_to_type(code_fragment *f, Type *type, bool zero_extended);
// The Type that the integer promotions give a value (or the object a reference
// names): int for a char, a short, a _Bool or a bit-field whose values all fit in
// an int (an unsigned one narrower than 32 bits included); an enum's underlying
// type; any other Type itself.
Type *promoted_type(const code_fragment *f);
// The fragment made a value of its promoted Type (no code: the word already
// holds the value).
code_fragment *compile_promote(code_fragment *f);
code_fragment *compile_array2pointer(code_fragment *f);
int32_t stacksize(int32_t bytes);
// A conversion between an integer and a floating type, or between two floating
// types, is a compile error naming them: the byte machine computes none.
code_fragment *compile_coerce(code_fragment *f, Type *type);
// A Type as C names it in a message: "int", "float", "pointer", ...; and with
// its article: "an int", "a float", "a pointer", ...
std::string c_type_name(Type *type);
std::string c_type_words(Type *type);
// An object of more than 4 bytes (a long long, a double, a long double, a union
// that holds one) is refused by name where it would be read: the byte machine's
// values are one word.
void refuse_wide_object(Type *type);
// A value that a condition tests (if, while, for, ?:, !, && and ||) made an int:
// a float is refused by name, since the test compares it with 0 and the byte
// machine compares no floats.
code_fragment *compile_condition(code_fragment *f);
code_fragment *compile_assign(code_fragment *target, code_fragment *value);
bool is_scalar_type(Type *type);
uint32_t low_mask(int32_t n);
Type *compile_typeof(lt_value node);
code_fragment *compile_sizeof(Type *type);
// The Type behind an incomplete tag that has been defined since.
Type *resolved(Type *type);

// --- Operators ---

bool is_logical_op(const std::string &op);
bool is_relop(const std::string &op);
bool is_int_binop(const std::string &op);
bool is_additive_op(const std::string &op);
bool is_mult_op(const std::string &op);
bool is_unary_op(const std::string &op);
bool is_incdec_op(const std::string &op);
bool is_opassign_op(const std::string &op);
code_fragment *compile_logical(const std::string &op, code_fragment *a, code_fragment *b);
code_fragment *c_relop(const std::string &op, code_fragment *a, code_fragment *b);
code_fragment *c_int_binop(const std::string &op, code_fragment *a, code_fragment *b);
code_fragment *add_binop(const std::string &op, code_fragment *a, code_fragment *b);
code_fragment *mult_binop(const std::string &op, code_fragment *a, code_fragment *b);
code_fragment *compile_unary(const std::string &op, code_fragment *x);
code_fragment *incdec(const std::string &op, lt_value operand);
code_fragment *compile_opassign(const std::string &op, lt_value target, lt_value value);
// The operands made values, then relabelled as the usual conversions say.
void promote_integers(code_fragment *a, code_fragment *b);
void promote_floating(code_fragment *a, code_fragment *b);

// --- Control flow and calls ---

code_fragment *compile_if(lt_value condition, lt_value then_part, lt_value else_part);
code_fragment *compile_cond(code_fragment *c, code_fragment *a, code_fragment *b);
code_fragment *compile_for(lt_value init, lt_value condition, lt_value step, lt_value body);
code_fragment *compile_while(lt_value condition, lt_value body);
code_fragment *compile_break();
code_fragment *compile_continue();
void loop_labels_reset();
code_fragment *compile_call(code_fragment *function, lt_value arguments);

// --- Printing ---

code_fragment *compile_print(code_fragment *x, bool with_type_name);
