// The records of the type system: the atoms, the static records and the Types
// the constructors make, their kinds, the specifiers signed and unsigned, the
// tags of enums, structs and unions, and the members, elements and targets of
// compound, array and pointer Types. Every Type is checked when it is used: none,
// or an id outside 1..TYPE_ID_MAX, stops the program with the module's own
// assertion message.
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "errors.h"
#include "symtab.h"
#include "type_parts.h"
#include "xmem.h"

namespace {

// Builds a static record with all other fields value-initialized; depth 1 makes an atom a leaf for
// type_nest_over, and count stays 0 here, unlike the -1 that type_new sets.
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

// The undefined record has size -1 and alignment 0, so it does not pass for an atom's real size.
Type type_undefined_record = atom(TYPE_UNDEFINED, nullptr, -1, 0);
// _Bool lives apart from atom_types because its id (35) lies past TYPE_ATOMS, so type_Atom cannot
// return it.
Type type_bool_record = atom(TYPE_BOOL, "_Bool", 1, 1);

// A deque never moves its elements when emplace_back adds one at the end, so every pointer that
// type_new has handed out stays valid; nothing is ever erased.
std::deque<Type> made; // every Type a constructor made

// Goes through type_id_of, so a null Type or a bad id stops the program before the bounds are
// compared.
bool in_range(const Type *type, int32_t low, int32_t high)
{
    int32_t id = type_id_of(type);
    return id >= low && id <= high;
}

} // namespace

// --- Shared by the type system's files ---

void type_assertion_failed(int line)
{
    // Prints the line it is given and stops the program with status -1.
    fatal_stop(-1, stderr, "type assertion failed, line %d\n", line);
}

Type *type_new(int32_t id)
{
    // The returned reference stays valid because of the deque; size and count start at -1 for "not
    // computed" and "not given", and depth at 1 until type_nest_over raises it.
    Type &type = made.emplace_back();
    type.id = id;
    type.size = -1;
    type.count = -1;
    type.depth = 1;
    return &type;
}

void type_nest_over(Type *type, const Type *part)
{
    // Raises depth only. A part shallower than the Type changes nothing, while an equal one still
    // adds a level: a Type of depth 2 given a member of depth 2 becomes 3.
    if (part == nullptr || part->depth < type->depth)
        return;
    // A part already at the limit would make this Type one deeper than allowed, so the error comes
    // before depth is written.
    if (part->depth >= TYPE_DEPTH_LIMIT)
        compile_error("a type can nest at most %d levels deep", TYPE_DEPTH_LIMIT);
    type->depth = part->depth + 1;
}

bool type_is_basic(const Type *type)
{
    return type_is_atom(type) || type_id_of(type) == TYPE_BOOL;
}

bool type_is_compound(const Type *type)
{
    int32_t id = type_id_of(type);
    // The range 20..23 includes TYPE_FUNCTION, so the member accessors also serve a function's
    // parameters.
    return id >= TYPE_ENUM && id <= TYPE_UNION;
}

const type_member &type_member_checked(const Type *compound, int32_t i)
{
    TYPE_CHECK(type_is_compound(compound));
    // i is tested for non-negative before the cast to size_t, so -1 is rejected rather than
    // wrapping to a huge index. The reference is valid only while members is not grown.
    TYPE_CHECK(i >= 0 && static_cast<size_t>(i) < compound->members.size());
    return compound->members[i];
}

const char *type_symbol_text(const Symbol *symbol)
{
    // An empty string stands for no Symbol, so messages can print unnamed members.
    return symbol ? symbol_name(symbol) : "";
}

// --- Atoms and kinds ---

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

void type_check_atoms()
{
    // Starts at TYPE_VOID because type_Atom rejects the illegal entry 0; the first entry whose id
    // does not match its index stops the program.
    for (int32_t id = TYPE_VOID; id < TYPE_ATOMS; id++)
        type_Atom(id);
}

Type *type_Atom(int32_t id)
{
    // Only ids 1..19 are accepted, so neither the illegal entry nor _Bool can be reached this way.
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

Type *type_bool()
{
    return &type_bool_record;
}

Type *type_undefined()
{
    return &type_undefined_record;
}

int32_t type_id_of(const Type *type)
{
    // Id 0 fails as well, so the illegal atom is never accepted by any predicate.
    TYPE_CHECK(type != nullptr && type->id > TYPE_ILLEGAL && type->id <= TYPE_ID_MAX);
    return type->id;
}

bool type_is_atom(const Type *type)
{
    return in_range(type, TYPE_VOID, TYPE_LONG_DOUBLE);
}

bool type_is_integral(const Type *type)
{
    int32_t id = type_id_of(type);
    // Ids 2..16 cover every signed, plain and unsigned integer atom; void (1) and the floating
    // atoms (17..19) fall outside.
    return in_range(type, TYPE_SIGNED_CHAR, TYPE_UNSIGNED_LONG_LONG) || id == TYPE_ENUM ||
           id == TYPE_BOOL;
}

bool type_is_signed(const Type *type)
{
    if (type_id_of(type) == TYPE_ENUM)
        return type->underlying != TYPE_UNSIGNED_INT;
    // Ids 2..11 hold the signed-prefixed atoms and the plain ones, so plain char counts as signed.
    return in_range(type, TYPE_SIGNED_CHAR, TYPE_LONG_LONG);
}

bool type_is_unsigned(const Type *type)
{
    int32_t id = type_id_of(type);
    if (id == TYPE_ENUM)
        return type->underlying == TYPE_UNSIGNED_INT;
    return in_range(type, TYPE_UNSIGNED_CHAR, TYPE_UNSIGNED_LONG_LONG) || id == TYPE_BOOL;
}

bool type_is_floating(const Type *type)
{
    return in_range(type, TYPE_FLOAT, TYPE_LONG_DOUBLE);
}

bool type_is_char(const Type *type)
{
    int32_t id = type_id_of(type);
    // Plain and unsigned char only; signed char (2) is not matched here.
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
    // The element goes through type_id_of too, so an array with no element Type stops the program.
    return type_is_array(type) && type_is_char(type->target);
}

Type *type_signed(Type *type)
{
    // Only the five plain integer kinds pass. Plain char maps to its own signed char atom, and the
    // others are already signed, so they come back unchanged. Any other id, including an atom that
    // is already signed, reaches compile_error.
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
    // Each plain integer maps to its unsigned atom, for example TYPE_INT (9) to TYPE_UNSIGNED_INT
    // (14); anything else reaches compile_error.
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

// --- Constructors ---

Type *type_make_pointer(Type *target)
{
    Type *type = type_new(TYPE_POINTER);
    type->target = target;
    // A null target leaves depth at 1, because type_nest_over ignores a missing part.
    type_nest_over(type, target);
    return type;
}

Type *type_make_array(Type *element, int32_t count)
{
    Type *type = type_new(TYPE_ARRAY);
    type->target = element;
    // -1 means the count was not given; type_array_set_count can fill it in later, and type_sizeof
    // rejects it until then.
    type->count = count;
    type_nest_over(type, element);
    return type;
}

Type *type_make_incomplete(Symbol *compound)
{
    Type *type = type_new(TYPE_INCOMPLETE);
    // Holds the compound Symbol such as "struct x", not the bare tag, because that is the name
    // type_resolve looks up.
    type->tag = compound;
    return type;
}

Type *type_make_abstract_decl(Symbol *name)
{
    Type *type = type_new(TYPE_ABSTRACT_DECL);
    type->tag = name;
    return type;
}

static int64_t typeofs_made = 0;

Type *type_make_typeof(lt_value expression)
{
    Type *type = type_new(TYPE_TYPEOF);
    type->expression = expression;
    // Counts every call; nothing lowers it.
    typeofs_made++;
    return type;
}

int64_t type_typeofs_made()
{
    return typeofs_made;
}

// --- Tags ---

Symbol *make_compound_symbol(int32_t id, Symbol *tag)
{
    // With TYPE_STRUCT and a tag named x, the Symbol becomes "struct x"; any id outside enum,
    // struct and union stops the program.
    const char *prefix = id == TYPE_ENUM ? "enum " : id == TYPE_STRUCT ? "struct " : id == TYPE_UNION ? "union " : nullptr;
    if (prefix == nullptr)
        fatal_stop(-1, stderr, "illegal type_id %d to make_compound_symbol\n", id);
    return symbol_create(prefix + tag->name);
}

Type *type_tag_lookup(int32_t id, Symbol *tag)
{
    Symbol *compound = make_compound_symbol(id, tag);
    symbol_value *value = symbol_current_value(compound);
    // An unbound tag gets a fresh incomplete record on every lookup, never a shared one.
    return value ? value->type : type_make_incomplete(compound);
}

Type *type_resolve(Type *type)
{
    type_id_of(type);
    // Loops because a bound value may itself be incomplete. It stops at a tag that is unbound or
    // bound without a Type, and returns that incomplete Type.
    while (type->id == TYPE_INCOMPLETE) {
        symbol_value *value = symbol_current_value(type->tag);
        if (value == nullptr || value->type == nullptr)
            break;
        type = value->type;
        type_id_of(type);
    }
    return type;
}

// --- Members, arrays, pointers ---

int32_t type_member_count(const Type *compound)
{
    TYPE_CHECK(type_is_compound(compound));
    return static_cast<int32_t>(compound->members.size());
}

const type_member *type_member_at(const Type *compound, int32_t i)
{
    return &type_member_checked(compound, i);
}

Type *type_member_type(const Type *compound, int32_t i)
{
    return type_member_checked(compound, i).type;
}

Symbol *type_member_name(const Type *compound, int32_t i)
{
    return type_member_checked(compound, i).name;
}

int32_t type_member_first_bit(const Type *compound, int32_t i)
{
    return type_member_checked(compound, i).first;
}

int32_t type_member_last_bit(const Type *compound, int32_t i)
{
    return type_member_checked(compound, i).last;
}

int32_t type_member_value(const Type *compound, int32_t i)
{
    // Enum values share the field that holds a struct member's first bit; nothing here checks that
    // the compound is an enum.
    return type_member_checked(compound, i).first;
}

int32_t type_member_index(const Type *compound, const Symbol *name)
{
    TYPE_CHECK(type_is_compound(compound));
    for (size_t i = 0; i < compound->members.size(); i++)
        if (compound->members[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

lt_value type_member_list(const Type *compound)
{
    lt_value list = nullptr;
    for (int32_t i = 0; i < type_member_count(compound); i++) {
        const type_member &m = type_member_checked(compound, i);
        // An enum constant's item carries nil for its Type; with no members the result is nullptr.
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
    // May return -1 when the count was never given.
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
