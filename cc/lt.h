// Tagged values: the one dynamic value type of typed C. Token values, parse trees
// and the member lists handed to the type constructors are made of them.
//
// An lt_value points at a record whose first word is its tag; nil is the null
// pointer, never a record. A Symbol of the symbol table is such a record itself
// (tag LT_SYMBOL), so the same Symbol stands in every place that names it. A list
// is a chain of cons cells linked by their cdr and ended by nil (the empty list
// is nil); a parse-tree node is a vector whose item 0 is the Symbol naming its
// kind, for example [while condition body].
//
// Values are never freed and are shared freely (subtrees between trees). They
// live in storage of this module that lasts until the program ends.
//
// The checked accessors and the list operations stop the program (status -1)
// when they meet a value of the wrong kind: the accessors print
// "Error: expected int, got %s\n" (and the like) on standard output, then every
// check prints "lt assertion failed, line %d\n" on standard error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct Symbol;
struct Type;

enum lt_tag_value : int32_t {
    LT_NIL = 0,
    LT_INT = 1,
    LT_LONG = 2,    // a constant written with an l or L suffix; 32 bits all the same
    LT_STRING = 3,
    LT_DOUBLE = 4,
    LT_SYMBOL = 5,
    LT_TYPE = 6,
    LT_VECTOR = 7,
    LT_CONS = 8,
};

struct lt_object {
    int32_t tag;
};
using lt_value = lt_object *;

// A cons cell; the builders fill car and cdr, so do callers of lt_cons_new.
struct lt_cell : lt_object {
    lt_value car;
    lt_value cdr;
};

// The type that C gives an integer constant on this target (int and long of 32
// bits), by its value and its form: a decimal one is an int, else a long long; a
// hexadecimal, octal or binary one an int, else an unsigned int, else a long
// long, else an unsigned long long. One that no type of its list holds (more
// than 64 bits, or a decimal one above LLONG_MAX) is too large. The LT_INT values
// of lt_int_new are ints.
enum lt_int_type : int32_t {
    LT_INT_INT,
    LT_INT_UNSIGNED,
    LT_INT_LONG_LONG,
    LT_INT_UNSIGNED_LONG_LONG,
    LT_INT_TOO_LARGE,
};

// The tag of any value, 0 for nil.
int32_t lt_tag(lt_value v);

// Constructors: each gives a new record.
lt_value lt_int_new(int32_t value);
lt_value lt_long_new(int32_t value);
// An integer constant as the scanner read it: an LT_INT of its low 32 bits and
// its type; one wider than 32 bits keeps its text, which messages name.
lt_value lt_constant_new(uint32_t bits, lt_int_type type, const std::string &text);
lt_value lt_double_new(double value);
lt_value lt_type_new(Type *type);
lt_value lt_string_new(const std::string &text);
// The interned Symbol of the name: the same record for the same name every time.
lt_value lt_symbol_new(const std::string &name);
lt_value lt_from_symbol(Symbol *symbol);
// One cell with car and cdr nil.
lt_cell *lt_cons_new();
lt_value lt_vector_from_array(int32_t count, const lt_value *items);
// The list of count cells in array order; nil for 0.
lt_value lt_list_from_array(int32_t count, const lt_value *items);

// Builders for tree nodes. A vector or list holds at most 19 items and a node its
// head and at most 18; items beyond these limits are ignored.
lt_value lt_vector(std::initializer_list<lt_value> items);
lt_value lt_list(std::initializer_list<lt_value> items);
// [head-symbol items...]
lt_value lt_node(const char *head, std::initializer_list<lt_value> items = {});
// The name of a node's head ("" for anything that is no node).
std::string lt_node_head(lt_value node);

// Checked accessors.
int32_t lt_int_of(lt_value v);
int32_t lt_long_of(lt_value v);
// Of an LT_INT: its type, and the text of a constant wider than 32 bits ("" for others).
lt_int_type lt_int_type_of(lt_value v);
const char *lt_int_text(lt_value v);
double lt_double_of(lt_value v);
const char *lt_string_of(lt_value v);
Symbol *lt_symbol_of(lt_value v);
Type *lt_type_of(lt_value v);

// 0 for nil, the count of a vector, the cells of a list.
int32_t lt_length(lt_value v);
// Item i (from 0) of a vector or list.
lt_value lt_nth(lt_value v, int32_t i);
// The car of a cell; any other value (nil included) is returned itself.
lt_value lt_car(lt_value v);
// The cdr of a cell; nil for any other value.
lt_value lt_cdr(lt_value v);
// The last cell of a non-empty list.
lt_cell *lt_last_cell(lt_value list);
// Appends in place. x that is no cell is first made the one-item list (x); so
// appending a list splices it in, appending anything else adds one item. A list
// that is nil gives that list; one that is neither nil nor a cell gives the list
// (list x...).
lt_value lt_append(lt_value list, lt_value x);

// The vectors and cells made so far. lt_release_made_since gives back those made
// after the mark, and the heap's free memory to the system: only for values that
// nothing refers to any more (the tree of a line the parser was made to drop).
struct lt_mark {
    size_t vectors, cells;
};
lt_mark lt_mark_made();
void lt_release_made_since(const lt_mark &mark);

// The printed form: "_" for nil, "%d" ("%u" for an unsigned int constant, the
// text of one wider than 32 bits), "%ld", the text of a string (no quotes),
// "%lf", a symbol's name, a type's name, "[a b]" for vectors, "(a b)" for lists
// (a list whose last cdr is an atom prints that atom as its last item). Printed
// without recursing, however deep the tree; once the text has reached limit
// characters the rest is left out.
std::string lt_to_string(lt_value v, size_t limit = std::string::npos);
