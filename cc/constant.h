// Integer constant expressions worked out while a line is parsed: the values
// of enumerators. The tree is the parser's (grammar.h): integer constants,
// enum constants bound so far (those of the enum being declared included), the
// unary and binary operators, ?:, casts to integer types and sizeof. The value
// is computed as the board's gcc computes it: in 32 bits, as int or as unsigned
// int by the usual conversions (an operand that is unsigned makes the operation
// unsigned), a shift in its left operand's type, relations and the logical
// operators giving an int 0 or 1, sizeof an unsigned int (size_t here).
#pragma once

#include <cstdint>

#include "lt.h"

struct Type;

struct constant_value {
    uint32_t bits;
    bool is_unsigned;
};

// The expression's value. Anything else (a variable, a call, a division by
// zero) is the compile error "enumerator value for %s is not an integer
// constant" with the name given.
constant_value constant_evaluate(lt_value expression, const char *name);
// The value of an integer constant (an LT_INT): an int, or an unsigned int for
// a hexadecimal, octal or binary one above INT_MAX. One that C makes a long long
// (or wider), which typed C does not compute, is a compile error naming it: "the
// constant 4294967295 is a long long, which is not supported".
constant_value constant_literal(lt_value constant);
// Whether the node is an integer constant that C makes a long long (signed or not).
bool constant_is_long_long(lt_value node);
// Such a constant converted at once to an integer Type of 4 bytes or fewer (a
// cast, an assignment, an initializer, an argument; to is none where no Type is
// known) has C's value there, the one its low 32 bits give: the value before the
// conversion to the Type, an unsigned int (1 for a _Bool: no such constant is 0).
// False, and value untouched, for any other node or Type.
bool constant_narrowed(lt_value node, Type *to, constant_value *value);
// The tree of a constant's value as typed C compiles it: an int, or for an
// unsigned value beyond INT_MAX a cast of it to unsigned int.
lt_value constant_tree(constant_value value);
