#include "type.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "errors.h"
#include "iob_wn.h"
#include "symtab.h"
#include "xmem.h"

namespace {

Type atom(int32_t id, const char *name, int32_t size, int32_t align)
{
    Type type{};
    type.id = id;
    type.name = name;
    type.size = size;
    type.align = align;
    type.depth = 1;
    return type;
}

Type type_undefined_record = atom(TYPE_UNDEFINED, nullptr, -1, 0);

std::deque<Type> made; // every Type a constructor made

constexpr int32_t TYPE_ID_MAX = TYPE_TYPEOF;

[[noreturn]] void type_assertion_failed(int line)
{
    fatal_stop(-1, stderr, "type assertion failed, line %d\n", line);
}

#define TYPE_CHECK(condition) ((condition) ? (void)0 : type_assertion_failed(__LINE__))

Type *make(int32_t id)
{
    Type &type = made.emplace_back();
    type.id = id;
    type.size = -1;
    type.count = -1;
    type.depth = 1;
    return &type;
}

// The Type is made of part (its target, return Type, a member or parameter): it
// is at least one level deeper.
void nest_over(Type *type, const Type *part)
{
    if (part == nullptr || part->depth < type->depth)
        return;
    if (part->depth >= TYPE_DEPTH_LIMIT)
        compile_error("a type can nest at most %d levels deep", TYPE_DEPTH_LIMIT);
    type->depth = part->depth + 1;
}

// The depth again, once typeof parts have been replaced by their Types.
void renest(Type *type)
{
    type->depth = 1;
    nest_over(type, type->target);
    for (const type_member &m : type->members)
        nest_over(type, m.type);
}

bool is_compound(const Type *type)
{
    int32_t id = type_id_of(type);
    return id >= TYPE_ENUM && id <= TYPE_UNION;
}

const type_member &member(const Type *compound, int32_t i)
{
    TYPE_CHECK(is_compound(compound));
    TYPE_CHECK(i >= 0 && static_cast<size_t>(i) < compound->members.size());
    return compound->members[i];
}

bool in_range(const Type *type, int32_t low, int32_t high)
{
    int32_t id = type_id_of(type);
    return id >= low && id <= high;
}

const char *name_or_empty(const Symbol *symbol)
{
    return symbol ? symbol_name(symbol) : "";
}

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
        return type_is_atom(resolved);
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
        compile_error("can't lay out member %s of type %s", name_or_empty(name),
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
    int64_t c;      // union and function: the largest member size
    int64_t offset; // struct: bits laid out so far
    int32_t value;  // enum: the next value
};

void add_enum_member(Type *type, lt_value item, layout &state)
{
    Symbol *name = lt_symbol_of(lt_nth(item, 0));
    lt_value constant;
    if (lt_length(item) == 2) {
        constant = lt_nth(item, 1);
        state.value = lt_int_of(constant);
    } else {
        constant = lt_int_new(state.value);
    }
    symbol_define_local(name, value_make_enum_const(type, constant));
    type->members.push_back({nullptr, name, state.value, 0});
    state.value = static_cast<int32_t>(static_cast<uint32_t>(state.value) + 1);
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
    nest_over(type, m.type);
    type->members.push_back(m);
}

void append_name(std::string &out, Type *type);

void append_compound_name(std::string &out, const char *kind, const Type *type)
{
    out += "<";
    out += kind;
    out += " ";
    out += name_or_empty(type->tag);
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
        out += name_or_empty(type->tag);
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
        out += name_or_empty(type->tag);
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
        if (!type_is_atom(type))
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
        const type_member &m = member(type, i);
        const char *name = name_or_empty(m.name);
        if (type->id == TYPE_ENUM)
            io_printf(stream, "    %s=%d\n", name, m.first);
        else if (type->id == TYPE_STRUCT)
            io_printf(stream, "    %s %s (bits %d-%d)\n", type_name(m.type).c_str(), name, m.first,
                      m.last);
        else
            io_printf(stream, "    %s %s\n", type_name(m.type).c_str(), name);
    }
    io_puts(stream, ">");
}

// An unknown Type where none was given (a parameter without a type, a type number
// a program's stabs never defined).
Type *known(Type *type)
{
    return type ? type : type_undefined();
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

// A compound Type (enum, function, struct or union) laid out from its members,
// with its tag bound in the current block.
Type *type_make_aggregate(int32_t id, Symbol *tag, int32_t size, lt_value members,
                          Type *return_type)
{
    Type *type = make(id);
    type->tag = tag;
    type->target = return_type;
    type->size = size;
    nest_over(type, return_type);
    layout state{id == TYPE_ENUM ? 4 : id == TYPE_FUNCTION ? 0 : size, 0, 0};
    type->members.reserve(lt_length(members));
    for_each_item(members, [&](lt_value item) {
        if (id == TYPE_ENUM)
            add_enum_member(type, item, state);
        else
            add_member(type, item, state);
    });
    int32_t computed = id == TYPE_STRUCT ? checked_size((state.offset + 15) / 16 * 2, type)
                                         : static_cast<int32_t>(state.c);
    if (id != TYPE_FUNCTION && tag != nullptr)
        symbol_define_local(make_compound_symbol(id, tag), value_make(type, LOC_TYPENAME, -1));
    if (size < 0)
        type->size = computed;
    return type;
}

} // namespace

Type atom_types[TYPE_ATOMS] = {
    atom(TYPE_ILLEGAL, "illegal", 0, 0),
    atom(TYPE_VOID, "void", 0, 1),
    atom(TYPE_SIGNED_CHAR, "signed char", 1, 1),
    atom(TYPE_SIGNED_SHORT, "signed short", 2, 1),
    atom(TYPE_SIGNED_INT, "signed int", 4, 1),
    atom(TYPE_SIGNED_LONG, "signed long", 4, 1),
    atom(TYPE_SIGNED_LONG_LONG, "signed long long", 8, 1),
    atom(TYPE_CHAR, "char", 1, 1),
    atom(TYPE_SHORT, "short int", 2, 2),
    atom(TYPE_INT, "int", 4, 2),
    atom(TYPE_LONG, "long int", 4, 2),
    atom(TYPE_LONG_LONG, "long long int", 8, 2),
    atom(TYPE_UNSIGNED_CHAR, "unsigned char", 1, 1),
    atom(TYPE_UNSIGNED_SHORT, "short unsigned int", 2, 2),
    atom(TYPE_UNSIGNED_INT, "unsigned int", 4, 2),
    atom(TYPE_UNSIGNED_LONG, "long unsigned int", 4, 2),
    atom(TYPE_UNSIGNED_LONG_LONG, "long long unsigned int", 8, 2),
    atom(TYPE_FLOAT, "float", 4, 2),
    atom(TYPE_DOUBLE, "double", 8, 2),
    atom(TYPE_LONG_DOUBLE, "long double", 8, 2),
};

Type *(*type_of_expression)(lt_value expression) = nullptr;

void type_check_atoms()
{
    for (int32_t id = TYPE_VOID; id < TYPE_ATOMS; id++)
        type_Atom(id);
}

Type *type_Atom(int32_t id)
{
    if (id < TYPE_VOID || id >= TYPE_ATOMS)
        fatal_stop(-1, stderr, "bad id to type_Atom\n");
    if (atom_types[id].id != id)
        fatal_stop(-1, stderr, "atom_types array out of sync\n");
    return &atom_types[id];
}

Type *type_void()
{
    return type_Atom(TYPE_VOID);
}

Type *type_char()
{
    return type_Atom(TYPE_CHAR);
}

Type *type_short()
{
    return type_Atom(TYPE_SHORT);
}

Type *type_int()
{
    return type_Atom(TYPE_INT);
}

Type *type_long()
{
    return type_Atom(TYPE_LONG);
}

Type *type_float()
{
    return type_Atom(TYPE_FLOAT);
}

Type *type_undefined()
{
    return &type_undefined_record;
}

int32_t type_id_of(const Type *type)
{
    TYPE_CHECK(type != nullptr && type->id > TYPE_ILLEGAL && type->id <= TYPE_ID_MAX);
    return type->id;
}

bool type_is_atom(const Type *type)
{
    return in_range(type, TYPE_VOID, TYPE_LONG_DOUBLE);
}

bool type_is_integral(const Type *type)
{
    return in_range(type, TYPE_SIGNED_CHAR, TYPE_UNSIGNED_LONG_LONG) || type_id_of(type) == TYPE_ENUM;
}

bool type_is_signed(const Type *type)
{
    return in_range(type, TYPE_SIGNED_CHAR, TYPE_LONG_LONG) || type_id_of(type) == TYPE_ENUM;
}

bool type_is_unsigned(const Type *type)
{
    return in_range(type, TYPE_UNSIGNED_CHAR, TYPE_UNSIGNED_LONG_LONG);
}

bool type_is_floating(const Type *type)
{
    return in_range(type, TYPE_FLOAT, TYPE_LONG_DOUBLE);
}

bool type_is_char(const Type *type)
{
    int32_t id = type_id_of(type);
    return id == TYPE_CHAR || id == TYPE_UNSIGNED_CHAR;
}

bool type_is_enum(const Type *type)
{
    return type_id_of(type) == TYPE_ENUM;
}

bool type_is_function(const Type *type)
{
    return type_id_of(type) == TYPE_FUNCTION;
}

bool type_is_pointer(const Type *type)
{
    return type_id_of(type) == TYPE_POINTER;
}

bool type_is_array(const Type *type)
{
    return type_id_of(type) == TYPE_ARRAY;
}

bool type_is_char_array(const Type *type)
{
    return type_is_array(type) && type_is_char(type->target);
}

Type *type_signed(Type *type)
{
    switch (type_id_of(type)) {
    case TYPE_CHAR:
        return type_Atom(TYPE_SIGNED_CHAR);
    case TYPE_SHORT:
    case TYPE_INT:
    case TYPE_LONG:
    case TYPE_LONG_LONG:
        return type;
    default:
        compile_error("signed specifier used for non-integer type");
    }
}

Type *type_unsigned(Type *type)
{
    switch (type_id_of(type)) {
    case TYPE_CHAR:
        return type_Atom(TYPE_UNSIGNED_CHAR);
    case TYPE_SHORT:
        return type_Atom(TYPE_UNSIGNED_SHORT);
    case TYPE_INT:
        return type_Atom(TYPE_UNSIGNED_INT);
    case TYPE_LONG:
        return type_Atom(TYPE_UNSIGNED_LONG);
    case TYPE_LONG_LONG:
        return type_Atom(TYPE_UNSIGNED_LONG_LONG);
    default:
        compile_error("unsigned specifier used for non-integer type");
    }
}

Type *type_make_pointer(Type *target)
{
    Type *type = make(TYPE_POINTER);
    type->target = target;
    nest_over(type, target);
    return type;
}

Type *type_make_array(Type *element, int32_t count)
{
    Type *type = make(TYPE_ARRAY);
    type->target = element;
    type->count = count;
    nest_over(type, element);
    return type;
}

Type *type_make_function(Type *return_type, lt_value parameters)
{
    return type_make_aggregate(TYPE_FUNCTION, nullptr, -1, parameters, return_type);
}

Type *type_make_compound(int32_t id, Symbol *tag, int32_t size, lt_value members)
{
    return type_make_aggregate(id, tag, size, members, nullptr);
}

Type *type_make_incomplete(Symbol *compound)
{
    Type *type = make(TYPE_INCOMPLETE);
    type->tag = compound;
    return type;
}

Type *type_make_abstract_decl(Symbol *name)
{
    Type *type = make(TYPE_ABSTRACT_DECL);
    type->tag = name;
    return type;
}

static int64_t typeofs_made = 0;

Type *type_make_typeof(lt_value expression)
{
    Type *type = make(TYPE_TYPEOF);
    type->expression = expression;
    typeofs_made++;
    return type;
}

int64_t type_typeofs_made()
{
    return typeofs_made;
}

Symbol *make_compound_symbol(int32_t id, Symbol *tag)
{
    const char *prefix = id == TYPE_ENUM ? "enum " : id == TYPE_STRUCT ? "struct " : id == TYPE_UNION ? "union " : nullptr;
    if (prefix == nullptr)
        fatal_stop(-1, stderr, "illegal type_id %d to make_compound_symbol\n", id);
    return symbol_create(prefix + tag->name);
}

Type *type_tag_lookup(int32_t id, Symbol *tag)
{
    Symbol *compound = make_compound_symbol(id, tag);
    symbol_value *value = symbol_current_value(compound);
    return value ? value->type : type_make_incomplete(compound);
}

Type *type_resolve(Type *type)
{
    type_id_of(type);
    while (type->id == TYPE_INCOMPLETE) {
        symbol_value *value = symbol_current_value(type->tag);
        if (value == nullptr || value->type == nullptr)
            break;
        type = value->type;
        type_id_of(type);
    }
    return type;
}

int32_t type_member_count(const Type *compound)
{
    TYPE_CHECK(is_compound(compound));
    return static_cast<int32_t>(compound->members.size());
}

const type_member *type_member_at(const Type *compound, int32_t i)
{
    return &member(compound, i);
}

Type *type_member_type(const Type *compound, int32_t i)
{
    return member(compound, i).type;
}

Symbol *type_member_name(const Type *compound, int32_t i)
{
    return member(compound, i).name;
}

int32_t type_member_first_bit(const Type *compound, int32_t i)
{
    return member(compound, i).first;
}

int32_t type_member_last_bit(const Type *compound, int32_t i)
{
    return member(compound, i).last;
}

int32_t type_member_value(const Type *compound, int32_t i)
{
    return member(compound, i).first;
}

int32_t type_member_index(const Type *compound, const Symbol *name)
{
    TYPE_CHECK(is_compound(compound));
    for (size_t i = 0; i < compound->members.size(); i++)
        if (compound->members[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

lt_value type_member_list(const Type *compound)
{
    lt_value list = nullptr;
    for (int32_t i = 0; i < type_member_count(compound); i++) {
        const type_member &m = member(compound, i);
        lt_value item = lt_vector({m.type ? lt_type_new(m.type) : nullptr, m.name});
        list = lt_append(list, lt_list({item}));
    }
    return list;
}

Type *type_array_element(const Type *array)
{
    VEK_ASSERT(type_is_array(array));
    return array->target;
}

int32_t type_array_count(const Type *array)
{
    VEK_ASSERT(type_is_array(array));
    return array->count;
}

void type_array_set_count(Type *array, int32_t count)
{
    VEK_ASSERT(type_is_array(array));
    array->count = count;
}

Type *type_pointer_target(const Type *pointer)
{
    VEK_ASSERT(type_is_pointer(pointer));
    return pointer->target;
}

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
        if (!type_is_atom(type))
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
        if (!type_is_atom(type))
            internal_error("type_sizeof called with type %d\n", type->id);
        return type->align;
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
    if (type_is_atom(a))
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

std::string type_name(Type *type)
{
    std::string out;
    append_name(out, type);
    return out;
}

void type_print(io_stream *stream, Type *type)
{
    if (type != nullptr && is_compound(type))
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
