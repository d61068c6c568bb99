// Types built from declarators, compared, and freed of their typeofs.
//
// The parser builds a declarator from the outside in, as a chain of function,
// array and pointer Types that ends in an abstract declarator holding the
// declared name; type_apply_abstractdecl walks it, wrapping the base Type at each
// link. Two Types are compatible when they are the same atom, name the same tag,
// or are functions, arrays or pointers made of compatible parts (an array's count
// is not compared); an undefined Type is compatible with anything. A typeof is
// replaced by the Type its expression has, which the compiler works out.
#include <unordered_set>

#include "errors.h"
#include "type_parts.h"

namespace {

// An unknown Type where none was given (a parameter without a type, a type number
// a program's stabs never defined).
Type *known(Type *type)
{
    return type ? type : type_undefined();
}

// The depth again, once typeof parts have been replaced by their Types.
void renest(Type *type)
{
    type->depth = 1;
    type_nest_over(type, type->target);
    for (const type_member &m : type->members)
        type_nest_over(type, m.type);
}

Type *resolve_typeof(Type *type, std::unordered_set<Type *> &seen)
{
    if (type == nullptr)
        return type;
    switch (type_id_of(type)) {
    case TYPE_FUNCTION:
    case TYPE_STRUCT:
    case TYPE_UNION:
        if (!seen.insert(type).second)
            return type;
        if (type->target)
            type->target = resolve_typeof(type->target, seen);
        for (type_member &m : type->members)
            if (m.type)
                m.type = resolve_typeof(m.type, seen);
        renest(type);
        return type;
    case TYPE_ARRAY:
    case TYPE_POINTER:
        type->target = resolve_typeof(type->target, seen);
        renest(type);
        return type;
    case TYPE_TYPEOF:
        if (lt_tag(type->expression) == LT_TYPE)
            return resolve_typeof(lt_type_of(type->expression), seen);
        if (type_of_expression == nullptr)
            compile_error("can't take typeof of an expression here");
        return type_of_expression(type->expression);
    default:
        return type;
    }
}

} // namespace

Type *(*type_of_expression)(lt_value expression) = nullptr;

Type *type_apply_abstractdecl(Symbol **name, Type *base, Type *declarator)
{
    Type *type = base;
    for (Type *node = declarator;; node = node->target) {
        switch (node ? type_id_of(node) : TYPE_ILLEGAL) {
        case TYPE_FUNCTION:
            type = type_make_function(type, type_member_list(node));
            break;
        case TYPE_ARRAY:
            type = type_make_array(type, node->count);
            break;
        case TYPE_POINTER:
            type = type_make_pointer(type);
            break;
        case TYPE_ABSTRACT_DECL:
            *name = node->tag;
            return type;
        default:
            internal_error("Problem in parse abstractdecl: l=%s r=%s", type_name(type).c_str(),
                           type_name(node).c_str());
        }
    }
}

int type_compatible(Type *a, Type *b)
{
    a = type_resolve(known(a));
    b = type_resolve(known(b));
    if (a->id == TYPE_UNDEFINED || b->id == TYPE_UNDEFINED)
        return 1;
    if (a->id != b->id)
        return 0;
    if (type_is_basic(a))
        return 1;
    switch (a->id) {
    case TYPE_ENUM:
    case TYPE_STRUCT:
    case TYPE_UNION:
    case TYPE_INCOMPLETE: // two tags never defined
        return a->tag == b->tag;
    case TYPE_FUNCTION:
        if (a->members.size() != b->members.size())
            return 0;
        for (size_t i = a->members.size(); i-- > 0;)
            if (!type_compatible(a->members[i].type, b->members[i].type))
                return 0;
        return type_compatible(a->target, b->target);
    case TYPE_ARRAY:
    case TYPE_POINTER:
        return type_compatible(a->target, b->target);
    default:
        internal_error("Illegal type id %d to type_compatible", a->id);
    }
}

Type *type_resolve_typeof(Type *type)
{
    std::unordered_set<Type *> seen;
    return resolve_typeof(type, seen);
}
