// Expressions: the dispatch on node kinds, references, the step from a reference
// to a value, conversions and assignment.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "code.h"
#include "compile.h"
#include "compile_internal.h"
#include "constant.h"
#include "errors.h"
#include "symtab.h"
#include "type.h"

namespace {

// Limits the node text in each traced compile_exp call: lt_to_string is given the limit, and its
// result is cut to it again.
constexpr size_t TRACE_TEXT_MAX = 1000;

lt_value child(lt_value node, int32_t i)
{
    return lt_nth(node, i);
}

bool is_void(Type *type)
{
    return type_id_of(resolved(type)) == TYPE_VOID;
}

// Bit-field references: the size of the word that holds the field, and its bits
// counted within the 32-bit stack word that the word is read into.
struct field_word {
    int size;
    int32_t first, last;
};

// Finds the word to read for the field: last_bit / 8 + 1 bytes, at least 2, with 3 taken as 4 and
// more than 4 a compile error. A 2-byte read fills the low half of the stack word, so its bits,
// counted from the most significant, move down by 16. Example: bits 3 to 10 give size 2 and stack
// bits 19 to 26; bits 13 to 17 give size 3, so 4, and stay 13 to 17.
field_word bit_field_word(const code_fragment *f)
{
    int size = f->last_bit / 8 + 1;
    if (size < 2)
        size = 2;
    if (size == 3)
        size = 4;
    if (size > 4)
        compile_error("field too large in bitfield extract");
    int32_t raise = size == 2 ? 16 : 0;
    return {size, f->first_bit + raise, f->last_bit + raise};
}

void trace_entry(lt_value node)
{
    if (compile_debug) {
        printf("compile_exp %s\n", lt_to_string(node, TRACE_TEXT_MAX).substr(0, TRACE_TEXT_MAX).c_str());
        fflush(stdout);
    }
}

// A null fragment becomes an internal error here, so every caller of compile_exp can rely on
// getting a fragment.
code_fragment *trace_result(lt_value node, code_fragment *f)
{
    if (compile_debug) {
        printf("compile_exp returns 0x%lx\n", (unsigned long)(uintptr_t)f);
        fflush(stdout);
    }
    if (f == nullptr)
        internal_error("somehow returning NULL from compile %s", lt_to_string(node).c_str());
    return f;
}

// A binary operator node and the binary operators down its left operand, as
// "1+2+3+..." parses, one chain however long: the right operands from the top
// down, then the leftmost operand, then each operator from the bottom up. That
// is the order (and the trace) of compiling each node's right child, then its
// left, then the node, without a level of nesting per link.
code_fragment *binary_chain(lt_value top, binary_compiler compile)
{
    struct link {
        lt_value node;
        binary_compiler compile;
        code_fragment *right;
    };
    std::vector<link> links;
    lt_value left = top;
    // Each pass stores the current node with its compiler and its compiled right operand, then
    // steps to the left operand. The while condition gets the compiler for the next left node, and
    // the walk stops at the first left operand that is not a binary operator. compile_exp has
    // already traced the top, so only lower links are traced here.
    do {
        if (left != top)
            trace_entry(left);
        links.push_back({left, compile, compile_exp(child(left, 2))});
        left = child(left, 1);
    } while ((compile = binary_operator(lt_node_head(left))) != nullptr);
    code_fragment *result = compile_exp(left);
    // Links are applied from the last one pushed, the deepest, upward. Example: 1+2+3 parses as
    // (1+2)+3. The walk compiles 3, then 2, then the leftmost 1; the inner link then makes 1+2,
    // and the top link adds 3.
    for (size_t i = links.size(); i-- > 0;) {
        result = links[i].compile(lt_node_head(links[i].node), result, links[i].right);
        if (links[i].node != top)
            trace_result(links[i].node, result);
    }
    return result;
}

[[noreturn]] code_fragment *not_supported(const char *construct)
{
    compile_error("%s is not supported", construct);
}

// Dispatches on the head text of the node. Binary, unary, increment/decrement and op-assign heads
// are tried only after every named head, and a head that matches none of them is an internal
// error.
code_fragment *compile_node(lt_value node)
{
    std::string op = lt_node_head(node);
    if (op == "sdot")
        return compile_member(compile_exp(child(node, 1)), lt_symbol_of(child(node, 2)));
    if (op == "sarrow")
        return compile_member(compile_deref(compile_exp(child(node, 1))),
                              lt_symbol_of(child(node, 2)));
    if (op == "sizeof")
        return compile_sizeof(type_resolve_typeof(lt_type_of(child(node, 1))));
    if (op == "coerce") {
        Type *type = type_resolve_typeof(lt_type_of(child(node, 2)));
        return compile_coerce(compile_exp_for(child(node, 1), type), type);
    }
    if (op == "deref")
        return compile_deref(compile_exp(child(node, 1)));
    if (op == "addr_of")
        return compile_addr_of(compile_exp(child(node, 1)));
    // The index is compiled before the base, the same right-before-left order that binary_chain
    // keeps.
    if (op == "aref") {
        code_fragment *index = compile_exp(child(node, 2));
        return mach_aref(compile_exp(child(node, 1)), index);
    }
    // In all other cases the value is compiled before the target. A long long constant goes
    // through compile_exp_for, which can narrow it to a constant of the target's type, so the
    // target must be compiled first to supply that type.
    if (op == "=") {
        if (constant_is_long_long(child(node, 2))) {
            // The value is a push alone: that the target is compiled first does not show.
            code_fragment *target = compile_exp(child(node, 1));
            return compile_assign(target, compile_exp_for(child(node, 2), target->type));
        }
        code_fragment *value = compile_exp(child(node, 2));
        return compile_assign(compile_exp(child(node, 1)), value);
    }
    if (op == "call")
        return compile_call(compile_exp(child(node, 1)), child(node, 2));
    if (op == "if")
        return compile_if(child(node, 1), child(node, 2), child(node, 3));
    if (op == "for")
        return compile_for(child(node, 1), child(node, 2), child(node, 3), child(node, 4));
    if (op == "while")
        return compile_while(child(node, 1), child(node, 2));
    if (op == "break")
        return compile_break();
    if (op == "continue")
        return compile_continue();
    // The branches are compiled last to first, and the condition last of all; compile_cond still
    // receives them in source order.
    if (op == "?:") {
        code_fragment *second = compile_exp(child(node, 3));
        code_fragment *first = compile_exp(child(node, 2));
        return compile_cond(compile_exp(child(node, 1)), first, second);
    }
    if (op == "print")
        return compile_print(compile_exp(child(node, 1)), true);
    if (op == "symdef")
        return compile_symdef(type_resolve_typeof(lt_type_of(child(node, 1))),
                              lt_symbol_of(child(node, 2)), child(node, 3));
    if (op == "typedef" || op == "void")
        return compile_void();
    if (op == "block")
        return compile_block(child(node, 1));
    if (op == "retblock")
        return compile_retblock(child(node, 1));
    if (op == "transblock")
        return compile_transblock(child(node, 1));
    if (binary_compiler compile = binary_operator(op))
        return binary_chain(node, compile);
    if (is_unary_op(op))
        return compile_unary(op, compile_exp(child(node, 1)));
    if (is_incdec_op(op))
        return incdec(op, child(node, 1));
    if (is_opassign_op(op))
        return compile_opassign(op, child(node, 1), child(node, 2));
    if (op == "return")
        return not_supported("return");
    if (op == "dowhile")
        return not_supported("do-while");
    if (op == "switch")
        return not_supported("switch");
    internal_error("don't know op %s", op.c_str());
}

// The items of a list one after the other, described by the first.
code_fragment *compile_list(lt_value list)
{
    // code_append keeps the first fragment's description, so the result has the first item's type
    // and reference however many items follow; the code of the later items runs after it.
    code_fragment *first = compile_exp(lt_car(list));
    for (lt_value rest = lt_cdr(list); rest != nullptr; rest = lt_cdr(rest))
        code_append(first, compile_exp(lt_car(rest)));
    return first;
}

code_fragment *compile_constant_value(constant_value value)
{
    return value.is_unsigned ? compile_unsigned_const(value.bits)
                             : compile_int_const(static_cast<int32_t>(value.bits));
}

// An integer constant in the type C gives it; a long long one is refused by name.
code_fragment *compile_constant(lt_value constant)
{
    return compile_constant_value(constant_literal(constant));
}

code_fragment *dispatch(lt_value node)
{
    switch (lt_tag(node)) {
    case LT_SYMBOL:
        return compile_symbol_ref(lt_symbol_of(node));
    case LT_INT:
        return compile_constant(node);
    case LT_STRING:
        return compile_string(lt_string_of(node));
    case LT_TYPE:
        return compile_void();
    case LT_CONS:
        return compile_list(node);
    case LT_VECTOR: {
        // Each node counts as one level while it compiles. compile_nesting refuses a node past
        // COMPILE_NESTING_LIMIT and gives the level back when this scope ends, also when an error
        // abandons it.
        compile_nesting level;
        return compile_node(node);
    }
    case LT_LONG:
        return not_supported("a long constant");
    case LT_DOUBLE:
        return not_supported("a floating-point constant");
    default:
        internal_error("unknown exp lt Type = %d", (int)lt_tag(node));
    }
}

} // namespace

// Returns the compiler for a binary operator head, and null for anything else; binary_chain and
// compile_node use the null to tell binary nodes apart.
binary_compiler binary_operator(const std::string &op)
{
    if (is_logical_op(op))
        return compile_logical;
    if (is_relop(op))
        return c_relop;
    if (is_int_binop(op))
        return c_int_binop;
    if (is_additive_op(op))
        return add_binop;
    if (is_mult_op(op))
        return mult_binop;
    return nullptr;
}

Type *resolved(Type *type)
{
    return type_resolve(type);
}

code_fragment *compile_exp(lt_value node)
{
    trace_entry(node);
    return trace_result(node, dispatch(node));
}

// Used where the type of the value is known ahead. A constant that constant_narrowed fits to `to`
// is pushed as the narrowed value; every other node compiles as compile_exp would compile it.
code_fragment *compile_exp_for(lt_value node, Type *to)
{
    constant_value narrowed;
    if (constant_narrowed(node, to, &narrowed))
        return compile_constant_value(narrowed);
    return compile_exp(node);
}

// --- References ---

code_fragment *compile_member(code_fragment *f, Symbol *member)
{
    // Only a reference to a struct qualifies: the member's address is formed by adding its byte
    // offset to the struct's address on the stack.
    if (!f->is_ref)
        compile_error("illegal argument to structure reference");
    Type *compound = resolved(f->type);
    if (type_id_of(compound) != TYPE_STRUCT)
        compile_error("can't use -> or . on Type %s\n", type_name(f->type).c_str());
    int32_t i = type_member_index(compound, member);
    if (i < 0)
        compile_error("field %s isn't part of %s", member ? symbol_name(member) : "",
                      type_name(f->type).c_str());
    int32_t b = type_member_first_bit(compound, i);
    int32_t c = type_member_last_bit(compound, i);
    int32_t d = b / 8;
    Type *type = type_member_type(compound, i);
    f->first_bit = f->last_bit = -1;
    // A member that starts inside a byte, or whose bits don't exactly fill its type's size, is a
    // bit-field. The address moves to the even byte at or below its start, and its bits are
    // recounted from there, 8 more when the start byte is odd. Example: bits 13 to 17 give d = 1,
    // nothing added, bits 13 to 17. A plain int at bits 32 to 63 just adds 4.
    if (b % 8 != 0 || type_sizeof(type) * 8 != c - 8 * d + 1) {
        emit_add_const(f, d - d % 2);
        int32_t e = 8 * (d % 2);
        f->first_bit = (int16_t)(b % 8 + e);
        f->last_bit = (int16_t)(c - 8 * d + e);
    } else {
        emit_add_const(f, d);
    }
    f->is_ref = 1;
    f->type = type;
    return f;
}

code_fragment *mach_aref(code_fragment *base, code_fragment *index)
{
    // An array base stays a reference, since its address is the element storage; a pointer base
    // becomes its value. Either way the stack holds an address before the index.
    base = compile_rvalue_unless_aggregate(base);
    index = compile_rvalue(index);
    Type *type = resolved(base->type);
    Type *element;
    if (type_is_array(type)) {
        if (!base->is_ref)
            internal_error("array should have been ref in mach_aref");
        element = type_array_element(type);
    } else if (type_is_pointer(type)) {
        if (base->is_ref)
            internal_error("pointer shouldn't be ref in mach_aref");
        element = type_pointer_target(type);
    } else {
        compile_error("can't array index Type %s", type_name(base->type).c_str());
    }
    // The index word scales as it is: a float's or a pointer's bits are no index.
    if (!type_is_integral(resolved(index->type)))
        compile_error("array subscript is not an integer");
    // The element's address is the base plus the index times the element size. Example: for int
    // a[5], a[3] takes the address, multiplies 3 by 4 to get 12, and add4 moves 12 bytes on. For
    // 1-byte elements emit_mul_const emits nothing.
    code_append(base, index);
    emit_mul_const(base, type_sizeof(element));
    emit_op(base, bm_opcode::add4);
    base->is_ref = 1;
    base->first_bit = base->last_bit = -1;
    base->type = element;
    return base;
}

code_fragment *compile_deref(code_fragment *f)
{
    // The dereference itself emits no code: the pointer's value on the stack is already the
    // address the reference needs.
    f = compile_rvalue(f);
    if (!type_is_pointer(resolved(f->type)))
        compile_error("can't dereference Type %s", type_name(f->type).c_str());
    f->is_ref = 1;
    f->type = type_pointer_target(resolved(f->type));
    return f;
}

code_fragment *compile_addr_of(code_fragment *f)
{
    if (!f->is_ref)
        compile_error("argument to & cannot be referenced");
    // A pointer to the word that holds a bit-field would read and write the whole
    // word as the field's type.
    if (f->first_bit != -1)
        compile_error("can't take the address of a bit-field");
    f->type = type_make_pointer(f->type);
    f->is_ref = 0;
    return f;
}

// Turns a description into a value on the stack. Void is an error carrying the caller's message; a
// function or an array becomes a pointer with no code; a value stays as it is; a reference is
// read. f is changed in place and returned on every path.
code_fragment *compile_rvalue(code_fragment *f, const char *message)
{
    Type *type = resolved(f->type);
    if (is_void(type))
        compile_error("%s", message ? message : "can't use Type <void> in expression");
    if (type_is_function(type)) {
        f->type = type_make_pointer(f->type);
        f->is_ref = 0;
        return f;
    }
    if (type_is_array(type))
        return compile_array2pointer(f);
    if (!f->is_ref)
        return f;
    if (f->first_bit == -1) {
        refuse_wide_object(type);
        emit_peek_type(f, f->type);
        // Chars and shorts come from the board zero-extended.
        extend_to_type(f, type, true);
        f->field_width = 0;
    } else {
        // The word holding the field is read, shifted left to drop the bits above the field, then
        // right to drop those below, arithmetically for a signed type. Example: stack bits 19 to
        // 26, width 8: shift left 19, then right 24.
        field_word word = bit_field_word(f);
        int32_t width = word.last - word.first + 1;
        peek_op(f, word.size);
        emit_lsh_const(f, word.first);
        emit_rsh_const(f, 32 - width, type_is_signed(type));
        f->field_width = (int16_t)width;
    }
    f->is_ref = 0;
    f->first_bit = f->last_bit = -1;
    return f;
}

void extend_to_type(code_fragment *f, Type *type, bool zero_extended)
{
    // Only 1- and 2-byte integral types need code: a signed one is sign-extended to the word, and
    // an unsigned one is masked unless its bits came in zero-extended.
    Type *t = resolved(type);
    int32_t size = type_sizeof(t);
    if (!type_is_integral(t) || (size != 1 && size != 2))
        return;
    if (type_is_signed(t))
        emit_sign_extend(f, size, 4);
    else if (!zero_extended)
        emit_and_const(f, (int32_t)low_mask(8 * size));
}

Type *promoted_type(const code_fragment *f)
{
    Type *type = resolved(f->type);
    if (!type_is_integral(type))
        return f->type;
    // A bit-field reference takes its width from its bits; a value takes it from field_width,
    // which is 0 when the value came from no field. Types under 4 bytes and fields under 32 bits
    // promote to int, so a 5-bit unsigned int field becomes int. A 4-byte enum becomes its
    // underlying atom.
    int32_t width = f->is_ref && f->first_bit != -1 ? f->last_bit - f->first_bit + 1 : f->field_width;
    if (type_sizeof(type) < 4 || (width > 0 && width < 32))
        return type_int();
    if (type_is_enum(type))
        return type_Atom(type->underlying);
    return f->type;
}

code_fragment *compile_promote(code_fragment *f)
{
    // The value is read before promoted_type runs, so the width comes from field_width. It is then
    // cleared, because the promoted value is a full int.
    compile_rvalue(f);
    f->type = promoted_type(f);
    f->field_width = 0;
    return f;
}

code_fragment *compile_rvalue_unless_aggregate(code_fragment *f)
{
    // Structs, arrays and functions stay as references, for callers such as mach_aref that need
    // their address.
    Type *type = resolved(f->type);
    if (type_id_of(type) == TYPE_STRUCT || type_is_array(type) || type_is_function(type))
        return f;
    return compile_rvalue(f);
}

code_fragment *compile_array2pointer(code_fragment *f)
{
    if (!f->is_ref)
        compile_error("can't change derefed array into pointer");
    Type *type = resolved(f->type);
    if (!type_is_array(type))
        internal_error("not an array in compile_array2pointer");
    f->is_ref = 0;
    f->type = type_make_pointer(type_array_element(type));
    return f;
}

int32_t stacksize(int32_t bytes)
{
    // Stack words are 4 bytes. Values of 1, 2 or 4 bytes take one word and 8-byte values take two;
    // any other size, such as a struct's, is an internal error.
    switch (bytes) {
    case 0:
        return 0;
    case 1:
    case 2:
    case 4:
        return 4;
    case 8:
        return 8;
    default:
        internal_error("don't know stacksize(%d)", (int)bytes);
    }
}

bool is_scalar_type(Type *type)
{
    Type *t = resolved(type);
    return type_id_of(t) != TYPE_STRUCT && !type_is_array(t) && !type_is_function(t);
}

uint32_t low_mask(int32_t n)
{
    // The shift count is taken modulo 32 to stay within uint32_t. Example: 8 gives 0xff and 16
    // gives 0xffff, while 0 and 32 both give 0.
    return (1u << (n % 32)) - 1;
}

// --- Conversions ---

namespace {

[[noreturn]] void long_long_coercion()
{
    compile_error("can't yet coerce long long ints, sorry");
}

// Between two scalars, at most 4 bytes each. A wider type already holds the
// value, except a short unsigned one given a signed value: that is masked, so
// that (unsigned short)(char)-1 is 65535.
void coerce_scalar(code_fragment *f, Type *from, Type *to, int32_t s, int32_t t)
{
    // Logical not applied twice turns any nonzero word into 1 and leaves 0 as 0; a _Bool source is
    // already 0 or 1.
    if (type_id_of(to) == TYPE_BOOL) {
        if (type_id_of(from) != TYPE_BOOL) {
            emit_op(f, bm_opcode::lognot4);
            emit_op(f, bm_opcode::lognot4);
        }
        return;
    }
    if (t == 4)
        return;
    // Example: (unsigned char)300 from an int: since 1 < 4, it is masked with 0xff to 44. A signed
    // narrow target is sign-extended from its own size: (signed char)200 keeps the low byte 0xC8
    // and reads -56, and (short) of an unsigned short 65535 reads -1.
    if (type_is_unsigned(to)) {
        if (t < s || type_is_signed(from))
            emit_and_const(f, (int32_t)low_mask(8 * t));
    } else if (t > s) {
        return;
    } else if (type_is_signed(to)) {
        if (t < s || type_is_unsigned(from))
            emit_sign_extend(f, t, 4);
    }
}

} // namespace

std::string c_type_name(Type *type)
{
    // Indexed by atom type id. A null entry, or an id at or past TYPE_ATOMS, falls through to the
    // checks below; any other type is named by type_name.
    static const char *const names[] = {
        nullptr,     nullptr,         "signed char",    "short",
        "int",       "long",          "long long",      "char",
        "short",     "int",           "long",           "long long",
        "unsigned char", "unsigned short", "unsigned int", "unsigned long",
        "unsigned long long", "float", "double",        "long double",
    };
    Type *t = resolved(type);
    int32_t id = type_id_of(t);
    if (id < TYPE_ATOMS && names[id] != nullptr)
        return names[id];
    if (id == TYPE_BOOL)
        return "_Bool";
    if (id == TYPE_ENUM)
        return "enum";
    if (id == TYPE_POINTER)
        return "pointer";
    return type_name(type);
}

std::string c_type_words(Type *type)
{
    std::string name = c_type_name(type);
    // A name starting with '<' is returned bare. Otherwise the article follows the first letter:
    // an int, a short, an unsigned int.
    if (name[0] == '<')
        return name;
    return (strchr("aeiou", name[0]) != nullptr ? "an " : "a ") + name;
}

void refuse_wide_object(Type *type)
{
    Type *t = resolved(type);
    bool numeric = type_is_integral(t) || type_is_floating(t);
    // Only integral, floating and union types are checked; structs, pointers and the rest pass.
    // Each kind over 4 bytes has its own message.
    if (!numeric && type_id_of(t) != TYPE_UNION)
        return;
    int32_t size = type_sizeof(t);
    if (size <= 4)
        return;
    if (type_is_integral(t))
        not_supported("reading a long long object");
    if (type_is_floating(t))
        compile_error("reading %s object is not supported", c_type_words(t).c_str());
    compile_error("reading a union of %d bytes is not supported", (int)size);
}

code_fragment *compile_condition(code_fragment *f)
{
    compile_rvalue(f);
    // Floating values are refused here with a message about the comparison. The int coercion that
    // follows emits nothing for a scalar of up to 4 bytes.
    if (type_is_floating(resolved(f->type)))
        compile_error("comparing %s with 0 is not supported", c_type_words(f->type).c_str());
    return compile_coerce(f, type_int());
}

// A conversion between an integer and a float or double, or between the two
// floating types: the byte machine computes none of them.
[[noreturn]] static void floating_conversion(Type *from, Type *to)
{
    compile_error("converting %s to %s is not supported", c_type_words(from).c_str(),
                  c_type_words(to).c_str());
}

code_fragment *compile_coerce(code_fragment *f, Type *type)
{
    Type *to = resolved(type);
    if (is_void(to)) {
        // A reference leaves its address even when what it names is void.
        if (f->is_ref)
            emit_pop(f, 4);
        else if (!is_void(f->type))
            emit_pop(f, stacksize(type_sizeof(f->type)));
        f->is_ref = 0;
        f->first_bit = f->last_bit = -1;
        f->type = type;
        return f;
    }
    f = compile_rvalue(f, "can't coerce <void>");
    Type *from_type = f->type;
    Type *from = resolved(from_type);
    // The type is stored as given, not resolved, so a typedef name carries into the result.
    f->type = type;
    f->field_width = 0;
    bool from_floating = type_is_floating(from), to_floating = type_is_floating(to);
    // A floating type converts only to a floating type of the same size, which costs no code.
    // Conversions to or from an integer, pointer or union are refused, and a struct or array on
    // either side falls to the final error.
    if (from_floating || to_floating) {
        bool other_scalar = is_scalar_type(from_floating ? to : from);
        if (other_scalar && (from_floating != to_floating || type_sizeof(from) != type_sizeof(to)))
            floating_conversion(from_type, type);
    }
    if (is_scalar_type(from) && is_scalar_type(to)) {
        int32_t s = type_sizeof(from), t = type_sizeof(to);
        if (from_floating && to_floating)
            return f;
        if (s > 4 || t > 4)
            long_long_coercion();
        coerce_scalar(f, from, to, s, t);
        return f;
    }
    compile_error("can't coerce %s to %s", type_name(from_type).c_str(), type_name(type).c_str());
}

// --- Assignment ---

code_fragment *compile_assign(code_fragment *target, code_fragment *value)
{
    if (!target->is_ref)
        compile_error("left side of = can't be assigned to");
    // The value is coerced to the target's declared type before any store, so narrowing happens in
    // the stack word.
    value = compile_coerce(compile_rvalue(value), target->type);
    if (target->first_bit == -1) {
        code_append(target, value);
        emit_poke_nopop_type(target, target->type);
        target->is_ref = 0;
        return target;
    }
    field_word word = bit_field_word(target);
    int32_t width = word.last - word.first + 1;
    // Field bits count from the most significant bit, so the shift that places the field is 31
    // minus its last bit. The masked value stays under a copy shifted into place. The word is read
    // through a copy of the address, the field's bits are cleared, the shifted copy is fetched
    // from 8 bytes up and or-ed in, and the word is written back. Example: bits 24 to 26, value
    // 13: masked to 5, shifted by 5 to 160, cleared with ~0xe0.
    int32_t shift = 31 - word.last;
    code_fragment *f = code_new();
    code_append(f, value);
    emit_and_const(f, (int32_t)low_mask(width));
    emit_op(f, bm_opcode::dup4);
    emit_lsh_const(f, shift);
    code_append(f, target);
    emit_op(f, bm_opcode::dup4);
    peek_op(f, word.size);
    emit_and_const(f, (int32_t) ~(low_mask(width) << shift));
    stackpeek_op(f, 8, 4);
    emit_op(f, bm_opcode::bitior4);
    poke_op(f, word.size);
    emit_op(f, bm_opcode::pop4);
    // The value is the field as a read of it gives it: a signed one sign-extended.
    if (type_is_signed(resolved(target->type))) {
        // Example: a 3-bit signed field given 5 (binary 101) is shifted left 29 and arithmetically
        // right 29, and reads -3.
        emit_lsh_const(f, 32 - width);
        emit_rsh_const(f, 32 - width, 1);
    }
    f->type = target->type;
    // The width makes promoted_type treat the result as a narrow field and promote it to int.
    f->field_width = (int16_t)width;
    return f;
}

// --- typeof and sizeof ---

Type *compile_typeof(lt_value node)
{
    if (lt_tag(node) == LT_TYPE)
        return lt_type_of(node);
    // An expression is compiled only to get its fragment's type; that code is not kept.
    return compile_exp(node)->type;
}

// An unsigned int, size_t on the board.
code_fragment *compile_sizeof(Type *type)
{
    return compile_unsigned_const(type_sizeof(type));
}
