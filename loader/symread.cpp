#include "symread.h"

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "aout.h"
#include "aout_format.h"
#include "constant.h"
#include "errors.h"
#include "iob_wn.h"
#include "lt.h"
#include "paths.h"
#include "symtab.h"
#include "type.h"

namespace {

constexpr int SYMREAD_TYPES = 1000;
// Deeper nesting than any compiler writes; it bounds the reader's recursion.
constexpr int NESTING_LIMIT = 200;

// Longest stab text a message quotes; the rest is cut, with a mark.
constexpr size_t QUOTE_MAX = 100;

Type *symread_type_table[SYMREAD_TYPES];
// The entries the stab being read has set: a stab that is skipped leaves them
// undefined.
std::vector<int> table_changes;
std::string joining; // the stab text gathered so far
size_t joining_capacity = 0;
std::string stab_text; // the whole stab being defined, for messages
std::string symread_current_name;
int symread_unclassified = 0;
std::vector<uint32_t> code_starts; // of the text symbols read, typed or not
int nesting = 0;
io_stream *symread_out = nullptr;
// The names a read binds, kept while a read that may be taken back runs.
std::vector<Symbol *> *bound_names = nullptr;

// The names this read has bound to enum constants, tags and type names.
std::unordered_set<Symbol *> read_names;

// A name the read binds (or whose binding it changes).
Symbol *binding(Symbol *symbol)
{
    if (bound_names != nullptr)
        bound_names->push_back(symbol);
    return symbol;
}

Symbol *binding(const std::string &name)
{
    return binding(symbol_create(name));
}

// An enum constant, a tag or a type name bound as the program's stabs give it.
// The first binding of a name in one read holds (the units of a program share
// their headers' types, and a struct nested in another completes first); a
// binding made before the read (by an earlier build of the program, the
// kernel's symbols, the prompt) takes the new value in place, as a global
// takes its new address, so that a program built again brings its new values.
void bind_from_stabs(Symbol *symbol, symbol_value *value)
{
    if (!read_names.insert(symbol).second)
        return;
    symbol_value *bound = symbol_current_value(binding(symbol));
    if (bound == nullptr)
        symbol_define_local(symbol, value);
    else
        *bound = *value;
}

bool bound_by_this_read(Symbol *symbol)
{
    return read_names.count(symbol) != 0;
}

// The Type of a struct or union tag as this read has it: the one it bound, or
// while it has bound none an incomplete Type, which comes to mean the tag's new
// binding (an earlier read's Type is not what this program means by it).
Type *tag_type(int32_t kind, Symbol *tag)
{
    Symbol *compound = make_compound_symbol(kind, tag);
    return bound_by_this_read(compound) ? type_tag_lookup(kind, tag) : type_make_incomplete(compound);
}

// The tag of a compound the stabs defined, bound to it.
Type *bind_tag(Type *compound)
{
    bind_from_stabs(make_compound_symbol(type_id_of(compound), compound->tag),
                    value_make(compound, LOC_TYPENAME, -1));
    return compound;
}

// The function whose parameters are being read: its FUN stab opens it, PSYM
// stabs give the parameters in order, as declared (332gcc's converter gives a
// narrow one its declared type). Stabs as gcc writes them give a char or _Bool
// parameter as the int it is passed as; at -O0 the locals of the same names
// before the first block (LBRAC) then give it its own type. The next FUN,
// block or unit, or the end of the table, gives the function its prototype.
struct function_being_read {
    Symbol *symbol = nullptr;
    Type *result = nullptr;
    std::vector<std::pair<Type *, Symbol *>> parameters;
} function_open;

// Thrown once the message about a stab that cannot be read is out.
struct bad_stab {};

// A text as a message quotes it: whole, or its first QUOTE_MAX characters and "...".
std::string quoted(const char *text)
{
    size_t length = strnlen(text, QUOTE_MAX + 1);
    return length <= QUOTE_MAX ? text : std::string(text, QUOTE_MAX) + "...";
}

std::string quoted(const std::string &text)
{
    return quoted(text.c_str());
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void stab_fault(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    io_vprintf(symread_out, format, args);
    va_end(args);
    throw bad_stab{};
}

[[noreturn]] void symread_assertion_failed(int line)
{
    stab_fault("symread assertion failed, line %d\n", line);
}

#define SYMREAD_CHECK(condition) ((condition) ? (void)0 : symread_assertion_failed(__LINE__))

const char *symread_kind_name(uint8_t type)
{
    switch (type) {
    case 0x03: return "A";
    case 0x04: return "t";
    case 0x05: return "T";
    case 0x06: return "d";
    case 0x07: return "D";
    case 0x09: return "B";
    case 0x20: return "-GSYM";
    case 0x24: return "-FUN";
    case 0x26: return "-STSYM";
    case 0x40: return "-RSYM";
    case 0x44: return "-SLINE";
    case 0x64: return "-SO";
    case 0x80: return "-LSYM";
    case 0x84: return "-SOL";
    case 0xa0: return "-PSYM";
    case 0xc0: return "-LBRAC";
    case 0xe0: return "-RBRAC";
    default: return "-UNK";
    }
}

// The decimal number at the cursor (a minus first when signed_ok), which is
// skipped; false, the cursor kept, when there is none. Huge values saturate.
bool read_number(char *&cursor, int64_t *value, bool signed_ok)
{
    char *at = cursor;
    bool negative = signed_ok && *at == '-';
    if (negative)
        at++;
    if (!isdigit((unsigned char)*at))
        return false;
    int64_t v = 0;
    for (; isdigit((unsigned char)*at); at++)
        if (v < INT64_MAX / 100)
            v = v * 10 + (*at - '0');
    *value = negative ? -v : v;
    cursor = at;
    return true;
}

// A field that must be one whole number within [low, high].
int64_t field_number(char *text, int64_t low, int64_t high)
{
    char *at = text;
    int64_t value;
    if (!read_number(at, &value, true) || *at != '\0' || value < low || value > high)
        stab_fault("couldn't read a number from '%s'\n", quoted(text).c_str());
    return value;
}

// The field up to the delimiter, which becomes its end in the joining buffer.
char *symread_token(char *&cursor, char delimiter)
{
    char *end = strchr(cursor, delimiter);
    if (end == nullptr)
        stab_fault("couldn't get token '%c' from '%s'\n", delimiter, quoted(cursor).c_str());
    *end = '\0';
    char *field = cursor;
    cursor = end + 1;
    return field;
}

void symread_set_type(int n, Type *type)
{
    table_changes.push_back(n);
    symread_type_table[n] = type;
}

Type *symread_type_def(int n, char *&cursor);

Type *symread_type_ref(char *&cursor)
{
    struct depth {
        depth() { nesting++; }
        ~depth() { nesting--; }
    } guard;
    if (nesting > NESTING_LIMIT)
        stab_fault("types nested too deeply in '%s'\n", quoted(stab_text).c_str());
    char *start = cursor;
    int64_t n;
    if (!read_number(cursor, &n, false))
        stab_fault("couldn't get a type number from '%s'\n", quoted(start).c_str());
    if (n >= SYMREAD_TYPES)
        stab_fault("type number %s is beyond the table (0 to %d)\n",
                   quoted(std::string(start, cursor)).c_str(), SYMREAD_TYPES - 1);
    if (*cursor == '=') {
        cursor++;
        // What an earlier unit defined under n is not what this unit means by it.
        symread_set_type((int)n, nullptr);
        symread_set_type((int)n, symread_type_def((int)n, cursor));
    }
    // Never defined, or defined only through itself: nothing may be bound to it.
    if (symread_type_table[n] == nullptr)
        stab_fault("type %d is not defined\n", (int)n);
    return symread_type_table[n];
}

Type *read_array(char *&cursor)
{
    if (*cursor != 'r')
        stab_fault("couldn't figure out array >%s<\n", quoted(cursor - 1).c_str());
    cursor++;
    symread_token(cursor, ';'); // the index type
    symread_token(cursor, ';'); // the low bound
    int64_t high = field_number(symread_token(cursor, ';'), INT32_MIN, INT32_MAX - 1);
    Type *element = symread_type_ref(cursor);
    if (type_is_function(element))
        stab_fault("an array of functions\n");
    return type_make_array(element, (int32_t)(high + 1));
}

// C has no function returning a function or an array: no such value can be
// sized.
Type *function_returning(Type *type)
{
    if (type_is_function(type) || type_is_array(type))
        stab_fault("a function returning %s\n", type_is_array(type) ? "an array" : "a function");
    return type_make_function(type, nullptr);
}

// Whether a value of the type holds the compound being defined (self, or an
// incomplete type of its tag) by value: through arrays and the members of
// structs and unions, not through pointers.
bool holds(Type *type, Type *self, Symbol *compound, std::unordered_set<Type *> &seen)
{
    if (type == self)
        return true;
    if (!seen.insert(type).second)
        return false;
    if (type_id_of(type) == TYPE_INCOMPLETE && type->tag == compound)
        return true;
    type = type_resolve(type);
    switch (type_id_of(type)) {
    case TYPE_ARRAY:
        return holds(type->target, self, compound, seen);
    case TYPE_STRUCT:
    case TYPE_UNION:
        for (const type_member &m : type->members)
            if (m.type != nullptr && holds(m.type, self, compound, seen))
                return true;
        return false;
    default:
        return false;
    }
}

Type *read_enum(char *&cursor)
{
    std::vector<lt_value> items;
    while (*cursor != ';') {
        char *name = symread_token(cursor, ':');
        int64_t value;
        if (!read_number(cursor, &value, true) || value < INT32_MIN || value > UINT32_MAX ||
            *cursor != ',')
            stab_fault("couldn't read the value of %s in '%s'\n", quoted(name).c_str(),
                       quoted(stab_text).c_str());
        cursor++;
        constant_value v{(uint32_t)value, value > INT32_MAX};
        items.push_back(lt_vector({lt_symbol_new(name), constant_tree(v)}));
    }
    cursor++;
    Type *type = type_make_compound(TYPE_ENUM, symbol_create(symread_current_name), -1,
                                    lt_list_from_array((int32_t)items.size(), items.data()));
    for (lt_value item : items)
        bind_from_stabs(lt_symbol_of(lt_nth(item, 0)), value_make_enum_const(type, lt_nth(item, 1)));
    return bind_tag(type);
}

// A struct or union: its members keep the bit ranges given, and it takes the
// size given. It is entered under n before its members are read, so that they
// can point at it.
Type *read_compound(int32_t kind, int n, char *&cursor)
{
    Symbol *tag = symbol_create(symread_current_name);
    Type *self = tag_type(kind, tag);
    symread_set_type(n, self);
    int64_t size;
    if (!read_number(cursor, &size, false) || size > INT32_MAX)
        stab_fault("couldn't read the size of %s in '%s'\n", quoted(symread_current_name).c_str(),
                   quoted(stab_text).c_str());
    std::vector<lt_value> items;
    while (*cursor != ';') {
        char *name = symread_token(cursor, ':');
        Type *type = symread_type_ref(cursor);
        // Such a member has no size, or an endless one.
        if (type_is_function(type))
            stab_fault("member %s of %s is a function\n", quoted(name).c_str(),
                       quoted(symread_current_name).c_str());
        std::unordered_set<Type *> seen;
        if (holds(type, self, make_compound_symbol(kind, tag), seen))
            stab_fault("member %s of %s holds %s itself\n", quoted(name).c_str(),
                       quoted(symread_current_name).c_str(), quoted(symread_current_name).c_str());
        SYMREAD_CHECK(*cursor != '\0');
        cursor++; // the ',' after the type, or the ';' that ends a nested struct
        if (*cursor == ',')
            cursor++;
        int64_t first = field_number(symread_token(cursor, ','), INT32_MIN, INT32_MAX);
        int64_t bits = field_number(symread_token(cursor, ';'), INT32_MIN, INT32_MAX);
        int64_t last = first + bits - 1;
        if (last < INT32_MIN || last > INT32_MAX)
            stab_fault("member %s of %s runs past the end of the bits\n", quoted(name).c_str(),
                       quoted(symread_current_name).c_str());
        items.push_back(lt_vector({lt_type_new(type), lt_symbol_new(name),
                                   lt_int_new((int32_t)first), lt_int_new((int32_t)last)}));
    }
    return bind_tag(type_make_compound(kind, tag, (int32_t)size,
                                       lt_list_from_array((int32_t)items.size(), items.data())));
}

Type *read_cross_reference(char *&cursor)
{
    char kind = *cursor;
    SYMREAD_CHECK(kind == 's' || kind == 'u');
    cursor++;
    Symbol *tag = symbol_create(symread_token(cursor, ':'));
    return tag_type(kind == 's' ? TYPE_STRUCT : TYPE_UNION, tag);
}

// No atom of that name (the type system has said so): the stab defines nothing.
Type *range_atom()
{
    Type *atom = type_from_stab_name(symread_current_name.c_str());
    if (type_id_of(atom) == TYPE_UNDEFINED)
        throw bad_stab{};
    return atom;
}

Type *symread_type_def(int n, char *&cursor)
{
    char c = *cursor;
    if (isdigit((unsigned char)c)) {
        char *at = cursor;
        int64_t number;
        read_number(at, &number, false);
        if (number != n)
            return symread_type_ref(cursor);
        cursor = at; // a type defined as itself is void
        return type_void();
    }
    SYMREAD_CHECK(c != '\0');
    cursor++;
    switch (c) {
    case '*':
        return type_make_pointer(symread_type_ref(cursor));
    case 'a':
        return read_array(cursor);
    case 'e':
        return read_enum(cursor);
    case 'f':
        return function_returning(symread_type_ref(cursor));
    case 'r': // a range: the atom the stab is named after; the bounds are not read
        return range_atom();
    case 's':
        return read_compound(TYPE_STRUCT, n, cursor);
    case 'u':
        return read_compound(TYPE_UNION, n, cursor);
    case 'x':
        return read_cross_reference(cursor);
    }
    symread_assertion_failed(__LINE__);
}

void close_function()
{
    function_being_read &f = function_open;
    if (f.symbol != nullptr && !f.parameters.empty()) {
        std::vector<lt_value> items;
        for (const auto &[type, name] : f.parameters)
            items.push_back(lt_vector({lt_type_new(type), lt_from_symbol(name)}));
        lt_value list = lt_list_from_array((int32_t)items.size(), items.data());
        symbol_set_type(f.symbol, type_make_function(f.result, list));
    }
    f = function_being_read{};
}

// A parameter named once already (a register copy of one) is not another.
void add_parameter(const char *name, Type *type)
{
    if (function_open.symbol == nullptr)
        return;
    Symbol *symbol = symbol_create(name);
    for (const auto &parameter : function_open.parameters)
        if (parameter.second == symbol)
            return;
    function_open.parameters.emplace_back(type, symbol);
}

// A local of the outermost block named as a parameter that is passed as an int
// is that parameter as declared, when its type is a narrower integer.
void refine_parameter(const char *name, Type *type)
{
    Type *t = type_resolve(type);
    if (!type_is_integral(t) || type_sizeof(t) >= 4)
        return;
    for (auto &[parameter, parameter_name] : function_open.parameters)
        if (strcmp(symbol_name(parameter_name), name) == 0 &&
            type_id_of(type_resolve(parameter)) == TYPE_INT)
            parameter = type;
}

// gcc's _Bool, which the converter writes as a type named _Bool that is an
// unsigned char: the type number stands for _Bool from here on.
void name_bool(int n, Type *type)
{
    if (type == type_Atom(TYPE_UNSIGNED_CHAR))
        symread_set_type(n, type_bool());
}

// One stab text: name, colon, descriptor (none before a digit), type.
void symread_define(char *text)
{
    char *cursor = text;
    char *name = symread_token(cursor, ':');
    char descriptor = 0;
    if (*cursor == '\0')
        stab_fault("couldn't get a type number from '%s'\n", cursor);
    if (!isdigit((unsigned char)*cursor)) {
        descriptor = *cursor++;
        if (strchr("FGSVTtfpr", descriptor) == nullptr) {
            io_printf(symread_out, "unknown >%c<", descriptor);
            symread_assertion_failed(__LINE__);
        }
    }
    symread_current_name = name;
    char *number = cursor;
    Type *type = symread_type_ref(cursor);
    switch (descriptor) {
    case 'F':
        close_function();
        function_open.symbol = binding(name);
        function_open.result = type;
        symbol_set_type(function_open.symbol, function_returning(type));
        break;
    case 'p':
        add_parameter(name, type);
        break;
    case 'f': // a file-static function: not entered, and what follows is its own
        close_function();
        break;
    case 0:
        refine_parameter(name, type);
        break;
    case 'G': // global
    case 'S': // file static
    case 'V': // static inside a function
        symbol_set_type(binding(name), type);
        break;
    case 't': // a board type name
        if (strcmp(name, "_Bool") == 0) {
            int64_t n;
            read_number(number, &n, false);
            name_bool((int)n, type);
            type = type_bool();
        }
        bind_from_stabs(symbol_create(name), value_make(type, LOC_TYPENAME, -1));
        break;
    default: // tags were bound by their definitions; other locals, register
             // variables and file-static functions are not entered
        break;
    }
}

// The numbers the stab defined are left undefined, so that nothing later
// reaches a type it left half made, nor the type an earlier unit gave one.
void skip_stab()
{
    for (int n : table_changes)
        symread_type_table[n] = nullptr;
    table_changes.clear();
    io_printf(symread_out, "   (stab skipped: %s)\n", quoted(stab_text).c_str());
}

void symread_dispatch(const char *kind, char *text)
{
    if (strcmp(kind, "LBRAC") == 0 || strcmp(kind, "SO") == 0)
        close_function();
    static const char *const defining[] = {"FUN", "LSYM", "GSYM", "PSYM", "RSYM", "STSYM"};
    for (const char *word : defining) {
        if (strcmp(kind, word) != 0)
            continue;
        stab_text = text;
        nesting = 0;
        table_changes.clear();
        bool read = false;
        try {
            symread_define(text);
            read = true;
        } catch (const bad_stab &) {
            skip_stab();
        } catch (const compile_abandon &) { // the type system's message is out
            skip_stab();
        }
        // A parameter that cannot be read leaves the function without its
        // prototype: the others would be taken for the wrong ones.
        if (!read && strcmp(kind, "PSYM") == 0)
            function_open = function_being_read{};
        return;
    }
}

// Joins texts continued by a trailing backslash and hands on each whole one.
void symread_stab(const char *kind, const char *text)
{
    size_t length = strlen(text);
    while (joining.size() + length + 2 >= joining_capacity) {
        joining_capacity = joining_capacity * 3 / 2 + 200;
        joining.reserve(joining_capacity);
    }
    if (length > 0 && text[length - 1] == '\\') {
        joining.append(text, length - 1);
        return;
    }
    joining.append(text, length);
    symread_dispatch(kind, joining.data());
    joining.clear();
}

void symread_reset()
{
    for (Type *&type : symread_type_table)
        type = nullptr;
    joining.clear();
    symread_unclassified = 0;
    code_starts.clear();
    read_names.clear();
    function_open = function_being_read{};
}

// The entry's text, or none (with a message) when it does not lie whole
// inside the string table.
const char *entry_text(const aout_nlist &entry, long index, const std::vector<unsigned char> &strings)
{
    if (entry.n_strx >= strings.size()) {
        io_printf(symread_out, "   (entry %ld skipped: its name lies outside the string table)\n",
                  index);
        return nullptr;
    }
    const char *text = aout_string_at(strings, entry.n_strx);
    if (text == nullptr) {
        io_printf(symread_out, "   (entry %ld skipped: its name has no end)\n", index);
        return nullptr;
    }
    return text;
}

// One entry of the table; false when it was skipped.
bool symread_entry(const aout_nlist &entry, long index, const std::vector<unsigned char> &strings)
{
    const char *text = entry_text(entry, index, strings);
    if (text == nullptr)
        return false;
    const char *kind = symread_kind_name(entry.n_type);
    if (kind[0] == '-') {
        if (strcmp(kind, "-UNK") == 0)
            symread_unclassified++;
        symread_stab(kind + 1, text);
        return true;
    }
    if (strcmp(kind, "t") == 0 || strcmp(kind, "T") == 0)
        code_starts.push_back(entry.n_value); // a piece of code begins here
    if (strcmp(kind, "t") == 0)
        return true;
    if (text[0] == '\0') {
        io_printf(symread_out, "   (entry %ld skipped: it has no name)\n", index);
        return false;
    }
    // The C compiler puts an underscore before every name.
    symbol_set_address(binding(text + 1), LOC_ADDRESS, (int32_t)entry.n_value);
    return true;
}

} // namespace

int symread_file(io_stream *out, const char *path)
{
    compile_output = out;
    symread_out = out;
    symread_reset();
    owned_file file(aout_open_input(out, path));
    if (!file) {
        io_printf(out, "Couldn't open %s for input\n", path);
        io_flush(out);
        return -1;
    }
    io_printf(out, "Reading symbol data from %s ... ", path);
    io_flush(out);
    aout_header header;
    std::vector<aout_nlist> entries;
    std::vector<unsigned char> strings;
    if (aout_read_tables(file.get(), &header, &entries, &strings) != AOUT_TABLES_READ) {
        io_puts(out, "its symbol table does not lie inside the file, no symbols read\n");
        io_flush(out);
        return -1;
    }
    long read = 0;
    for (size_t i = 0; i < entries.size(); i++)
        read += symread_entry(entries[i], (long)i, strings);
    close_function();
    symtab_set_code(header.a_entry, (uint64_t)header.a_entry + (uint32_t)header.a_text,
                    code_starts);
    if (!joining.empty())
        io_printf(out, "   (stab skipped: %s continues past the end of the table)\n",
                  quoted(joining).c_str());
    if (symread_unclassified != 0)
        io_printf(out, "   (%d symbols not classified)\n", symread_unclassified);
    io_printf(out, "Read %ld symbols (of %ld symbols total)\n", read, (long)entries.size());
    io_flush(out);
    return 0;
}

int symread_file_undoable(io_stream *out, const char *path, symread_undo *undo)
{
    *undo = symread_undo{};
    symbol_value *value;
    for (Symbol *symbol = symtab_next_symbol(&value, 1); symbol != nullptr;
         symbol = symtab_next_symbol(&value, 0))
        undo->before.emplace(value, *value);
    bound_names = &undo->bound;
    int result = symread_file(out, path);
    bound_names = nullptr;
    return result;
}

void symread_take_back(symread_undo *undo, const load_block_list &gone)
{
    auto in_gone = [&gone](const symbol_value &v) {
        for (const load_block &b : gone)
            if ((uint32_t)v.address >= b.start && (uint32_t)v.address - b.start < b.size)
                return true;
        return false;
    };
    for (Symbol *symbol : undo->bound) {
        symbol_value *value = symbol_current_value(symbol);
        if (value == nullptr)
            continue;
        auto was = undo->before.find(value);
        bool had_one = was != undo->before.end();
        if (had_one)
            *value = was->second;
        if (value->loctype == LOC_ADDRESS && (!had_one || in_gone(*value))) {
            value->loctype = LOC_NONE;
            value->address = -1;
        }
    }
    *undo = symread_undo{};
}
