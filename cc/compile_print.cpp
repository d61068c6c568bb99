// The printing of a line's value, by its Type: the code that hands the value and
// a printf format to the byte machine's printf, which formats it on the
// machine's output stream at run time (bm_interpreter.cpp). The forms, with the
// type names of type_name ("<int>", "<pointer to <int> >"):
//
//   void                    "<void>"
//   integer, enum           the type name, " ", then "%d" ("%u" when unsigned)
//   float                   the type name, " ", then its number ("%g": 1.25)
//   pointer                 the type name, " ", then "0x%x"
//   function                the type name, then " at 0x%x" with its address
//   array                   the type name, then " at %x" with its first element's address
//   struct                  "{ ", then each named member as name=value, ", "
//                           between them, then "} "
//   union                   as a scalar of its size
//   anything else           the compile error "cant print type %s yet"
//
// At the top of a line the value is printed with its type name (and the line's
// "\n" after it, by run_control.cpp); a struct's members are printed without it,
// a nested struct as its own braces, functions and arrays with their type names
// anyway.
#include <iterator>
#include <string>

#include "bm_common.h"
#include "code.h"
#include "compile.h"
#include "compile_internal.h"
#include "errors.h"
#include "symtab.h"
#include "type.h"

namespace {

constexpr int PRINTF_VALUES_MAX = 18;

// Printf formats hold the type and member names as they are.
std::string literal(const std::string &text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

// The printf conversion of a value of the Type, none for a Type without a
// printed form. Unsigned values print as unsigned, a float as its number (the
// byte machine's "%g" takes the word as a float). No value of 8 bytes (a double,
// a long long) reaches here: reading one and calling a function that returns one
// are refused by name.
const char *value_conversion(Type *type)
{
    if (type_is_pointer(type))
        return "0x%x";
    if (type_id_of(type) == TYPE_FLOAT)
        return "%g";
    if (type_is_unsigned(type))
        return "%u";
    if (type_is_integral(type) || type_id_of(type) == TYPE_UNION)
        return "%d";
    return nullptr;
}

} // namespace

code_fragment *compile_printf(const std::string &format,
                              std::initializer_list<code_fragment *> values)
{
    if (values.size() > PRINTF_VALUES_MAX)
        compile_error("too many args to printf");
    code_fragment *f = code_new();
    f->type = type_int();
    uint32_t text = bm_host_string(format.c_str());
    if (text == 0)
        compile_error("no room left for the line's host data");
    int32_t bytes = 0;
    for (auto value = std::rbegin(values); value != std::rend(values); ++value) {
        compile_rvalue(*value);
        code_append(f, *value);
        bytes += stacksize(type_sizeof((*value)->type));
    }
    emit_push_const(f, (int32_t)text);
    emit_op(f, bm_opcode::printf);
    emit_pop(f, bytes + 4);
    emit_push_const(f, 1);
    return f;
}

// Each member's name and value, without type names, through a frame slot that
// holds the struct's address.
static code_fragment *print_struct(code_fragment *x)
{
    Type *compound = resolved(x->type);
    int32_t slot = alloc_local(4);
    code_fragment *f = code_new();
    f->type = type_int();
    emit_fprel(f, slot);
    code_append(f, x);
    localpoke_op(f, 4);
    code_append(f, compile_printf("{ "));
    emit_op(f, bm_opcode::pop4);
    bool first = true;
    for (int32_t i = 0; i < type_member_count(compound); i++) {
        // An unnamed member (a bit-field that pads) is no part of the value.
        Symbol *name = type_member_name(compound, i);
        if (name == nullptr || *symbol_name(name) == '\0')
            continue;
        std::string label = std::string(first ? "" : ", ") + symbol_name(name) + "=";
        first = false;
        code_append(f, compile_printf(literal(label)));
        emit_op(f, bm_opcode::pop4);
        code_fragment *address = code_new_like(x);
        emit_fprel(address, slot);
        localpeek_op(address, 4);
        code_append(f, compile_print(compile_member(address, name), false));
        emit_op(f, bm_opcode::pop4);
    }
    code_append(f, compile_printf("} "));
    return f;
}

code_fragment *compile_print(code_fragment *x, bool with_type_name)
{
    compile_nesting level; // a struct prints its struct members within it
    if (type_id_of(resolved(x->type)) == TYPE_VOID) {
        code_fragment *print = compile_printf("<void>");
        code_fragment *f = code_new_like(print);
        code_append(f, compile_coerce(x, type_void()));
        return code_append(f, print);
    }
    x = compile_rvalue_unless_aggregate(x);
    Type *type = resolved(x->type);
    std::string name = literal(type_name(x->type));
    if (x->is_ref) {
        if (type_is_function(type)) {
            x->type = type_make_pointer(x->type);
            x->is_ref = 0;
            return compile_printf(name + " at 0x%x", {x});
        }
        if (type_id_of(type) == TYPE_STRUCT)
            return print_struct(x);
        if (type_is_array(type))
            return compile_printf(name + " at %x", {compile_array2pointer(x)});
    }
    const char *conversion = x->is_ref ? nullptr : value_conversion(type);
    if (conversion == nullptr)
        compile_error("cant print type %s yet", type_name(x->type).c_str());
    return compile_printf((with_type_name ? name + " " : "") + conversion, {x});
}
