// The names of Types as messages and printed values show them, the listing of a
// compound that a line naming only a type prints, and the atoms found by the
// names that the board's compiler writes in its stabs.
//
// Names nest: "<int>", "<pointer to <int> >", "<array[3] of <char> >",
// "<func returning <int>>", "<struct x>", "<struct x (undefined)>" for a tag
// never defined, "<typeof ...>" with the expression's printed form.
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.h"
#include "iob_wn.h"
#include "symtab.h"
#include "type_parts.h"

namespace {

void append_name(std::string &out, Type *type);

void append_compound_name(std::string &out, const char *kind, const Type *type)
{
    out += "<";
    out += kind;
    out += " ";
    out += type_symbol_text(type->tag);
    out += ">";
}

void append_name(std::string &out, Type *type)
{
    if (type == nullptr) {
        out += "<<null type>>";
        return;
    }
    type = type_resolve(type);
    char count[32];
    switch (type->id) {
    case TYPE_ENUM:
        append_compound_name(out, "enum", type);
        break;
    case TYPE_STRUCT:
        append_compound_name(out, "struct", type);
        break;
    case TYPE_UNION:
        append_compound_name(out, "union", type);
        break;
    case TYPE_FUNCTION:
        out += "<func returning ";
        append_name(out, type->target);
        out += ">";
        break;
    case TYPE_INCOMPLETE:
        out += "<";
        out += type_symbol_text(type->tag);
        out += " (undefined)>";
        break;
    case TYPE_ARRAY:
        if (type->count < 0)
            out += "<array[] of ";
        else {
            snprintf(count, sizeof count, "<array[%d] of ", type->count);
            out += count;
        }
        append_name(out, type->target);
        out += " >";
        break;
    case TYPE_POINTER:
        out += "<pointer to ";
        append_name(out, type->target);
        out += " >";
        break;
    case TYPE_LABEL:
        out += "<label>";
        break;
    case TYPE_UNDEFINED:
        out += "<undefined>";
        break;
    case TYPE_BLOCK:
        out += "<block>";
        break;
    case TYPE_ABSTRACT_DECL:
        out += "<abstract declarator ";
        out += type_symbol_text(type->tag);
        out += ">";
        break;
    case TYPE_TYPEOF: {
        // Its expression may name a typeof, whose expression names another...:
        // past TYPE_DEPTH_LIMIT of them the name is cut short.
        static int32_t naming = 0;
        struct level {
            level() { naming++; }
            ~level() { naming--; }
        } nested;
        out += "<typeof ";
        out += naming <= TYPE_DEPTH_LIMIT ? lt_to_string(type->expression) : "...";
        out += ">";
        break;
    }
    default:
        if (!type_is_basic(type))
            internal_error("Illegal type %d in type__name", type->id);
        out += "<";
        out += type->name;
        out += ">";
    }
}

void print_compound(io_stream *stream, Type *type)
{
    io_puts(stream, "<");
    switch (type->id) {
    case TYPE_ENUM:
        io_puts(stream, "enum");
        break;
    case TYPE_STRUCT:
        io_puts(stream, "struct");
        break;
    case TYPE_UNION:
        io_puts(stream, "union");
        break;
    default:
        io_printf(stream, "function returning %s, args:", type_name(type->target).c_str());
    }
    if (type->tag)
        io_printf(stream, " %s (size %d): \n", symbol_name(type->tag), type->size);
    for (int32_t i = 0; i < type_member_count(type); i++) {
        const type_member &m = type_member_checked(type, i);
        const char *name = type_symbol_text(m.name);
        if (type->id == TYPE_ENUM)
            io_printf(stream, type_is_unsigned(type) ? "    %s=%u\n" : "    %s=%d\n", name, m.first);
        else if (type->id == TYPE_STRUCT)
            io_printf(stream, "    %s %s (bits %d-%d)\n", type_name(m.type).c_str(), name, m.first,
                      m.last);
        else
            io_printf(stream, "    %s %s\n", type_name(m.type).c_str(), name);
    }
    io_puts(stream, ">");
}

} // namespace

std::string type_name(Type *type)
{
    std::string out;
    append_name(out, type);
    return out;
}

void type_print(io_stream *stream, Type *type)
{
    if (type != nullptr && type_is_compound(type))
        print_compound(stream, type);
    else
        io_printf(stream, "%s", type_name(type).c_str());
}

Type *type_from_stab_name(const char *name)
{
    for (int32_t id = TYPE_VOID; id < TYPE_ATOMS; id++)
        if (strcmp(atom_types[id].name, name) == 0)
            return type_Atom(id);
    if (strcmp(name, "complex float") != 0 && strcmp(name, "complex double") != 0 &&
        strcmp(name, "complex long double") != 0) {
        fflush(stdout);
        fprintf(stderr, "couldn't find type_name %s\n", name);
        fprintf(stderr, "what a silly type that must be\n");
    }
    return type_undefined();
}
