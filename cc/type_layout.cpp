// Compound Types laid out from their members, and the sizes and alignments of
// every Type, as the 68332 board has them.
//
// A struct's members are counted in bits from its start in board memory order:
// each is aligned to its alignment in bits, a bit-field is packed where the last
// member ended, without alignment, and a member given explicit bits (the symbol
// reader's) keeps them. The struct is then rounded up to whole 16-bit words. A
// union is as large as its largest member, an enum 4 bytes, and a function's size
// field holds its largest parameter size (nothing reads it). An enum's members
// are its constants, bound in the current block as they are added (so that a
// later enumerator's value can use an earlier one); it computes as unsigned int
// unless one of them is negative. The tag of an enum, struct or union is bound
// there once the compound is made.
#include <algorithm>
#include <cstdint>

#include "constant.h"
#include "errors.h"
#include "symtab.h"
#include "type_parts.h"

namespace {

// Calls item for every element of a list (or vector) of member items.
template <typename Action>
void for_each_item(lt_value items, Action item)
{
    if (lt_tag(items) == LT_VECTOR) {
        for (int32_t i = 0; i < lt_length(items); i++)
            item(lt_nth(items, i));
        return;
    }
    for (lt_value rest = items; rest != nullptr; rest = lt_cdr(rest))
        item(lt_car(rest));
}

// layout::declared of a compound that is not an enum declared in C (the symbol
// reader's are not), and of an enum declared inside a block, whose bindings the
// abandoned line's closing of its blocks takes back.
constexpr int32_t NOT_DECLARED = -1, IN_A_BLOCK = -2;

// A kind whose size type_sizeof knows (or reports, for an undefined tag).
bool sizable(Type *type)
{
    if (type == nullptr)
        return false;
    Type *resolved = type_resolve(type);
    switch (resolved->id) {
    case TYPE_ARRAY:
        return sizable(resolved->target);
    case TYPE_ENUM:
    case TYPE_STRUCT:
    case TYPE_UNION:
    case TYPE_INCOMPLETE:
    case TYPE_POINTER:
        return true;
    default:
        return type_is_basic(resolved);
    }
}

int32_t checked_size(int64_t bytes, Type *type)
{
    if (bytes > INT32_MAX)
        compile_error("%s is too large", type_name(type).c_str());
    return static_cast<int32_t>(bytes);
}

// A struct or union member that cannot be laid out is a compile error.
void require_layout(Type *type, Symbol *name)
{
    if (!sizable(type))
        compile_error("can't lay out member %s of type %s", type_symbol_text(name),
                      type_name(type).c_str());
}

// A parameter's size, 0 for one that has none to give: the size of a function
// type is read by nothing, so "int f(char s[], int g())" must not fail for it.
int32_t parameter_size(Type *type)
{
    if (!sizable(type) || (type_resolve(type)->id == TYPE_ARRAY && type_resolve(type)->count < 0))
        return 0;
    return type_sizeof(type);
}

struct layout {
    int64_t c;            // union and function: the largest member size
    int64_t offset;       // struct: bits laid out so far
    constant_value value; // enum: the next value
    bool negative;        // enum: an enumerator is negative
    int32_t declared;     // enum declared in C: the global bindings before it (a mark)
};

// Whether the name's binding is an enum constant of the value's.
bool same_constant(Symbol *name, const symbol_value *value)
{
    const symbol_value *bound = symbol_current_value(name);
    if (bound == nullptr || bound->loctype != LOC_CONSTANT)
        return false;
    constant_value was = constant_evaluate(bound->constant, symbol_name(name));
    constant_value is = constant_evaluate(value->constant, symbol_name(name));
    return was.bits == is.bits && was.is_unsigned == is.is_unsigned;
}

// The constant is bound to its value's tree: an int, or an unsigned int beyond
// INT_MAX. In an enum declared in C, a name bound in the block already is an
// error (the enum's constants bound so far are taken back first), unless it is
// the same constant again, as a header read at the prompt after a program's
// symbols declares it.
void add_enum_member(Type *type, lt_value item, layout &state)
{
    Symbol *name = lt_symbol_of(lt_nth(item, 0));
    if (lt_length(item) == 2)
        state.value = constant_evaluate(lt_nth(item, 1), symbol_name(name));
    if (!state.value.is_unsigned && static_cast<int32_t>(state.value.bits) < 0)
        state.negative = true;
    symbol_value *value = value_make_enum_const(type, constant_tree(state.value));
    if (!symbol_define_local(name, value) && state.declared != NOT_DECLARED &&
        !same_constant(name, value)) {
        if (state.declared >= 0)
            symtab_global_release(state.declared);
        compile_error("%s is already defined", symbol_name(name));
    }
    type->members.push_back({nullptr, name, static_cast<int32_t>(state.value.bits), 0});
    state.value.bits++;
}

void add_member(Type *type, lt_value item, layout &state)
{
    lt_value first = lt_nth(item, 0);
    lt_value second = lt_nth(item, 1);
    type_member m{first ? lt_type_of(first) : nullptr, second ? lt_symbol_of(second) : nullptr, 0, 0};
    int32_t entries = lt_length(item);
    if (entries == 4) {
        m.first = lt_int_of(lt_nth(item, 2));
        m.last = lt_int_of(lt_nth(item, 3));
    } else if (type->id == TYPE_STRUCT && entries == 3 && lt_nth(item, 2) != nullptr) {
        int32_t width = lt_int_of(lt_nth(item, 2));
        m.first = static_cast<int32_t>(state.offset);
        m.last = static_cast<int32_t>(state.offset + width - 1);
        state.offset += width;
    } else if (type->id == TYPE_STRUCT) {
        require_layout(m.type, m.name);
        int64_t align = static_cast<int64_t>(type_alignof(m.type)) * 8;
        if (align > 0 && state.offset % align != 0)
            state.offset += align - state.offset % align;
        int64_t bits = static_cast<int64_t>(type_sizeof(m.type)) * 8;
        m.first = static_cast<int32_t>(state.offset);
        m.last = static_cast<int32_t>(state.offset + bits - 1);
        state.offset += bits;
        checked_size(state.offset / 8, type);
    } else if (type->id == TYPE_FUNCTION) {
        state.c = std::max<int64_t>(state.c, parameter_size(m.type));
    } else {
        require_layout(m.type, m.name);
        int32_t size = type_sizeof(m.type);
        if (size > state.c)
            state.c = size;
    }
    type_nest_over(type, m.type);
    type->members.push_back(m);
}

// A compound Type (enum, function, struct or union) laid out from its members,
// with its tag bound in the current block. declared: an enum declared in C, whose
// constants may not take names bound already.
Type *type_make_aggregate(int32_t id, Symbol *tag, int32_t size, lt_value members,
                          Type *return_type, bool declared = false)
{
    Type *type = type_new(id);
    type->tag = tag;
    type->target = return_type;
    type->size = size;
    type_nest_over(type, return_type);
    int32_t mark = !declared ? NOT_DECLARED : symtab_level() == 0 ? symtab_global_mark() : IN_A_BLOCK;
    layout state{id == TYPE_ENUM ? 4 : id == TYPE_FUNCTION ? 0 : size, 0, {0, false}, false, mark};
    type->members.reserve(lt_length(members));
    for_each_item(members, [&](lt_value item) {
        if (id == TYPE_ENUM)
            add_enum_member(type, item, state);
        else
            add_member(type, item, state);
    });
    if (id == TYPE_ENUM)
        type->underlying = state.negative ? TYPE_INT : TYPE_UNSIGNED_INT;
    int32_t computed = id == TYPE_STRUCT ? checked_size((state.offset + 15) / 16 * 2, type)
                                         : static_cast<int32_t>(state.c);
    if (id != TYPE_FUNCTION && tag != nullptr)
        symbol_define_local(make_compound_symbol(id, tag), value_make(type, LOC_TYPENAME, -1));
    if (size < 0)
        type->size = computed;
    return type;
}

} // namespace

Type *type_make_function(Type *return_type, lt_value parameters)
{
    return type_make_aggregate(TYPE_FUNCTION, nullptr, -1, parameters, return_type);
}

Type *type_make_compound(int32_t id, Symbol *tag, int32_t size, lt_value members)
{
    return type_make_aggregate(id, tag, size, members, nullptr);
}

Type *type_declare_enum(Symbol *tag, lt_value members)
{
    return type_make_aggregate(TYPE_ENUM, tag, -1, members, nullptr, true);
}

int32_t type_sizeof(Type *type)
{
    type = type_resolve(type);
    switch (type->id) {
    case TYPE_ENUM:
    case TYPE_STRUCT:
    case TYPE_UNION:
        return type->size;
    case TYPE_POINTER:
        return 4;
    case TYPE_ARRAY:
        if (type->count < 0)
            compile_error("Array declaration is missing required dimension specification");
        return checked_size(static_cast<int64_t>(type->count) * type_sizeof(type->target), type);
    case TYPE_INCOMPLETE:
        compile_error_located("<%s> has not been declared, so its storage size is unknown",
                              symbol_name(type->tag));
        return 4;
    default:
        if (!type_is_basic(type))
            internal_error("type_sizeof called with type %d\n", type->id);
        return type->size;
    }
}

int32_t type_alignof(Type *type)
{
    type = type_resolve(type);
    switch (type->id) {
    case TYPE_ENUM:
    case TYPE_STRUCT:
    case TYPE_UNION:
    case TYPE_POINTER:
    case TYPE_INCOMPLETE: // a tag never defined: laid out like the struct it names
        return 2;
    case TYPE_ARRAY:
        return type_alignof(type->target);
    default:
        if (!type_is_basic(type))
            internal_error("type_sizeof called with type %d\n", type->id);
        return type->align;
    }
}
