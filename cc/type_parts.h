// What the type system's own files share (type.cpp: the records, kinds, tags
// and members; type_layout.cpp: compounds laid out, sizes and alignments;
// type_declarator.cpp: declarators, compatibility and typeof; type_name.cpp:
// names and printing). Nothing outside them includes this; everyone else uses
// type.h.
#pragma once

#include <cstdint>

#include "type.h"

// The highest type_id a Type may have.
constexpr int32_t TYPE_ID_MAX = TYPE_BOOL;

// "type assertion failed, line %d\n" with the line of the check, on standard
// error; the program stops with status -1.
[[noreturn]] void type_assertion_failed(int line);
#define TYPE_CHECK(condition) ((condition) ? (void)0 : type_assertion_failed(__LINE__))

// A new Type of the kind: no size, no count, depth 1. Never freed.
Type *type_new(int32_t id);
// The Type is made of part (its target, return Type, a member or parameter): it
// is at least one level deeper. Past TYPE_DEPTH_LIMIT, a compile error.
void type_nest_over(Type *type, const Type *part);
// An atom or _Bool: a static record with its own name, size and alignment.
bool type_is_basic(const Type *type);
// Enum, function, struct or union.
bool type_is_compound(const Type *type);
// Member i of a compound, checked.
const type_member &type_member_checked(const Type *compound, int32_t i);
// The Symbol's name, or "" for none.
const char *type_symbol_text(const Symbol *symbol);
