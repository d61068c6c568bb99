#include "stabs.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace {

constexpr int TYPE_LIMIT = 999;

enum kind { T_NONE, T_VOID, T_ALIAS, T_POINTER, T_FUNCTION, T_RANGE, T_ARRAY, T_STRUCT,
            T_UNION, T_ENUM, T_XREF };

struct member {
    std::string name;
    int type;
    std::string pos, bits;
};

struct type_node {
    int kind = T_NONE;
    int ref = 0;   // alias, pointer and function target, array element
    int index = 0; // array index type
    std::string lo, hi, size;
    std::vector<member> members;
    std::vector<std::pair<std::string, std::string>> items; // enum constants
    char xref_kind = 0;
    std::string xref_tag;
    std::string name; // from the first t or T stab naming it
    char name_desc = 0;
    std::string atom; // a range: the atom name it is written under
    std::string tag;  // a struct or union: the name of the stab that defines it
};

struct parsed_stab {
    std::string name;
    char desc = 0; // 0: none (a local variable); 'c' a constant
    int type = 0;
    bool ok = false;
    std::string value; // a constant the reader can keep: its value, an int
    uint32_t shift = 0; // a narrow parameter: how far its bytes lie into its int
};

struct bad_stab : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char *const atom_names[] = {
    "void", "signed char", "signed short", "signed int", "signed long", "signed long long",
    "char", "short int", "int", "long int", "long long int", "unsigned char",
    "short unsigned int", "unsigned int", "long unsigned int", "long long unsigned int",
    "float", "double", "long double", "complex float", "complex double", "complex long double",
};

bool is_atom(const std::string &name)
{
    for (const char *atom : atom_names)
        if (name == atom)
            return true;
    return false;
}

// The atom of a range by its bounds, as gcc writes them for m68k.
std::string atom_by_bounds(const std::string &lo, const std::string &hi)
{
    static const struct {
        const char *lo, *hi, *atom;
    } table[] = {
        {"0", "127", "char"},
        {"-128", "127", "char"},
        {"0", "255", "unsigned char"},
        {"-32768", "32767", "short int"},
        {"0", "65535", "short unsigned int"},
        {"-2147483648", "2147483647", "int"},
        {"0", "4294967295", "unsigned int"},
        {"0", "-1", "unsigned int"},
        {"-9223372036854775808", "9223372036854775807", "long long int"},
        {"01000000000000000000000", "0777777777777777777777", "long long int"},
        {"0", "18446744073709551615", "long long unsigned int"},
        {"0", "01777777777777777777777", "long long unsigned int"},
        {"4", "0", "float"},
        {"8", "0", "double"},
        {"12", "0", "long double"},
    };
    for (const auto &row : table)
        if (lo == row.lo && hi == row.hi)
            return row.atom;
    return "";
}

struct unit_types {
    std::map<std::string, int> numbers; // gcc's number text to ours
    std::vector<type_node> types{1};    // entry 0 unused

    int number_of(const std::string &key)
    {
        auto found = numbers.find(key);
        if (found != numbers.end())
            return found->second;
        types.emplace_back();
        return numbers[key] = (int)types.size() - 1;
    }
};

// --- gcc's form, read ---

// gcc's stab grammar, read into unit_types.
struct parser {
    unit_types &unit;
    const std::string &text;
    size_t at = 0;

    char peek() const { return at < text.size() ? text[at] : '\0'; }
    char next()
    {
        if (at >= text.size())
            throw bad_stab("ends too early");
        return text[at++];
    }
    void expect(char c)
    {
        if (next() != c)
            throw bad_stab(std::string("'") + c + "' expected");
    }
    // The text up to the delimiter, which is skipped.
    std::string field(char delimiter)
    {
        size_t end = text.find(delimiter, at);
        if (end == std::string::npos)
            throw bad_stab(std::string("no '") + delimiter + "'");
        std::string value = text.substr(at, end - at);
        at = end + 1;
        return value;
    }
    std::string digits()
    {
        size_t start = at;
        while (isdigit((unsigned char)peek()))
            at++;
        if (start == at)
            throw bad_stab("number expected");
        return text.substr(start, at - start);
    }

    // A type number, gcc's "(file,n)" or "n", as the unit's own number; a
    // definition after "=" is read in place.
    int type_ref()
    {
        std::string key;
        if (peek() == '(')
            key = field(')') + ")";
        else
            key = digits();
        int n = unit.number_of(key);
        if (peek() == '=') {
            at++;
            type_def(n);
        }
        return n;
    }

    // A type's definition after "N=": another type's number (an alias, or void
    // when it is N itself), else one form by its first character. Attributes
    // ("@s64;") are skipped, and so are const and volatile ('k', 'B').
    void type_def(int n)
    {
        while (peek() == '@')
            field(';');
        char c = peek();
        type_node body;
        if (isdigit((unsigned char)c) || c == '(') {
            int target = type_ref();
            body.kind = target == n ? T_VOID : T_ALIAS;
            body.ref = target;
        } else {
            at++;
            body = form(c);
        }
        define(n, body);
    }

    // The form that the character c (already passed) begins.
    type_node form(char c)
    {
        switch (c) {
        case '*':
            return referring(T_POINTER);
        case 'f':
            return referring(T_FUNCTION);
        case 'k':
        case 'B':
            return referring(T_ALIAS);
        case 'r':
            return range();
        case 'R':
            return float_range();
        case 'a':
            return array();
        case 'e':
            return enumeration();
        case 's':
            return compound(T_STRUCT);
        case 'u':
            return compound(T_UNION);
        case 'x':
            return cross_reference();
        }
        throw bad_stab(std::string("unknown type '") + c + "'");
    }

    // A pointer to, a function returning, or a qualified form of another type.
    type_node referring(int kind)
    {
        type_node body;
        body.kind = kind;
        body.ref = type_ref();
        return body;
    }

    // "rM;lo;hi;": an integer range; M, the type it is a range of, is not kept.
    type_node range()
    {
        type_node body;
        body.kind = T_RANGE;
        type_ref();
        expect(';');
        body.lo = field(';');
        body.hi = field(';');
        return body;
    }

    // "Rclass;bytes;complex-bytes;": a floating-point type, kept as a range whose
    // bounds are its size and 0, as gcc writes float and double for m68k.
    type_node float_range()
    {
        type_node body;
        body.kind = T_RANGE;
        field(';');
        body.lo = field(';');
        field(';');
        body.hi = "0";
        return body;
    }

    // "arI;lo;hi;E": an array of E indexed by I.
    type_node array()
    {
        type_node body;
        expect('r');
        body.kind = T_ARRAY;
        body.index = type_ref();
        expect(';');
        body.lo = field(';');
        body.hi = field(';');
        body.ref = type_ref();
        return body;
    }

    // "eA:0,B:1,;": the constants with their values.
    type_node enumeration()
    {
        type_node body;
        body.kind = T_ENUM;
        while (peek() != ';') {
            std::string name = field(':');
            body.items.emplace_back(name, field(','));
        }
        at++;
        return body;
    }

    // "sBYTES" (or "u"), then "name:type,pos,bits;" for each member, then ";".
    type_node compound(int kind)
    {
        type_node body;
        body.kind = kind;
        body.size = digits();
        while (peek() != ';') {
            member m;
            m.name = field(':');
            m.type = type_ref();
            expect(',');
            m.pos = field(',');
            m.bits = field(';');
            body.members.push_back(m);
        }
        at++;
        return body;
    }

    // "xsTAG:" (or "xu", "xe"): a struct, union or enum known by its tag alone.
    type_node cross_reference()
    {
        type_node body;
        body.kind = T_XREF;
        body.xref_kind = next();
        if (body.xref_kind != 's' && body.xref_kind != 'u' && body.xref_kind != 'e')
            throw bad_stab("unknown cross-reference");
        body.xref_tag = field(':');
        return body;
    }

    // A later full definition replaces a cross-reference; the first one stays.
    void define(int n, type_node &body)
    {
        type_node &node = unit.types[n];
        if (node.kind != T_NONE && !(node.kind == T_XREF && body.kind != T_XREF))
            return;
        body.name = node.name;
        body.name_desc = node.name_desc;
        node = std::move(body);
    }

    // "name:" then a descriptor (none before a type number) and a type, or a
    // constant.
    parsed_stab stab()
    {
        parsed_stab s;
        s.name = field(':');
        char c = peek();
        if (!isdigit((unsigned char)c) && c != '(') {
            s.desc = next();
            if (s.desc == 'T' && peek() == 't') // tag and typedef at once
                at++;
        }
        if (s.desc == 'c')
            s.value = constant();
        else
            s.type = type_ref();
        s.ok = true;
        return s;
    }

    // A constant's "=iVALUE", "=rVALUE" or "=eTYPE,VALUE" (gcc writes one for a
    // static const that it folded away). An integer that fits an int is kept, to
    // be given to the reader; anything else gives "".
    std::string constant()
    {
        expect('=');
        char form = next();
        if (form == 'e') { // the type may define others in place
            type_ref();
            expect(',');
        }
        if (form != 'i' && form != 'e')
            return "";
        std::string value = text.substr(at);
        at = text.size();
        size_t sign = value.starts_with("-") ? 1 : 0;
        if (value.size() == sign || value.find_first_not_of("0123456789", sign) != std::string::npos)
            return "";
        errno = 0;
        long long number = strtoll(value.c_str(), nullptr, 10);
        return errno == 0 && number >= INT32_MIN && number <= INT32_MAX ? std::to_string(number) : "";
    }
};

// --- The plain form, written ---

// Writes one unit's stabs in the plain form.
struct writer {
    unit_types &unit;
    std::vector<stab_entry> &out;
    // written: defined for the reader; named: its own t or T stab is out.
    std::vector<bool> written, open, visiting, named_out;

    explicit writer(unit_types &u, std::vector<stab_entry> &o)
        : unit(u), out(o), written(u.types.size()), open(u.types.size()),
          visiting(u.types.size()), named_out(u.types.size())
    {
    }

    type_node &node(int n) { return unit.types[n]; }
    static std::string num(int n) { return std::to_string(n); }
    bool named(int n) { return !node(n).name.empty() && node(n).kind != T_NONE; }

    void add(const std::string &text) { out.push_back({N_LSYM, 0, 0, 0, text}); }

    // How a stab refers to type n: by its number once the reader has it (or
    // while it is being defined), else with its definition in place; a named
    // type met before its own stab (through a cycle of named types) by the tag
    // of the struct it leads to.
    std::string ref(int n)
    {
        if (written[n] || open[n] || node(n).kind == T_NONE)
            return num(n);
        if (!named(n))
            return num(n) + "=" + body(n);
        // A named type met before its own stab: through a cycle of named types.
        int target = n;
        while (node(target).kind == T_ALIAS && !written[target] && !open[target])
            target = node(target).ref;
        if (written[target] || open[target])
            return num(target);
        type_node &t = node(target);
        if ((t.kind == T_STRUCT || t.kind == T_UNION) && !t.tag.empty())
            return num(target) + "=x" + (t.kind == T_STRUCT ? "s" : "u") + t.tag + ":";
        return num(n) + "=" + body(n);
    }

    // An alias's final target: the index type of an array is only a number.
    int resolved(int n)
    {
        while (node(n).kind == T_ALIAS)
            n = node(n).ref;
        return n;
    }

    // Type n's definition, the part after "N=".
    std::string body(int n)
    {
        type_node &t = node(n);
        std::string text;
        switch (t.kind) {
        case T_VOID:
            text = num(n);
            break;
        case T_ALIAS:
            text = ref(t.ref);
            break;
        case T_POINTER:
            text = "*" + ref(t.ref);
            break;
        case T_FUNCTION:
            text = "f" + ref(t.ref);
            break;
        case T_RANGE:
            text = "r" + num(n) + ";" + t.lo + ";" + t.hi + ";";
            break;
        case T_ARRAY:
            text = "ar" + num(resolved(t.index)) + ";" + t.lo + ";" + t.hi + ";" + ref(t.ref);
            break;
        case T_STRUCT:
        case T_UNION:
            open[n] = true;
            text = (t.kind == T_STRUCT ? "s" : "u") + t.size;
            for (const member &m : t.members)
                text += m.name + ":" + ref(m.type) + "," + m.pos + "," + m.bits + ";";
            text += ";";
            open[n] = false;
            break;
        case T_ENUM:
            text = "e";
            for (const auto &item : t.items)
                text += item.first + ":" + item.second + ",";
            text += ";";
            break;
        case T_XREF:
            if (t.xref_kind != 'e') {
                text = std::string("x") + t.xref_kind + t.xref_tag + ":";
                break;
            }
            for (size_t k = 1; k < unit.types.size(); k++)
                if (unit.types[k].kind == T_ENUM && unit.types[k].name == t.xref_tag)
                    text = ref((int)k);
            if (text.empty())
                throw bad_stab("enum " + t.xref_tag + " is never defined");
            break;
        }
        written[n] = true;
        return text;
    }

    // The types that n's definition refers to.
    std::vector<int> children(int n)
    {
        type_node &t = node(n);
        std::vector<int> result;
        if (t.kind == T_ALIAS || t.kind == T_POINTER || t.kind == T_FUNCTION || t.kind == T_ARRAY)
            result.push_back(t.ref);
        for (const member &m : t.members)
            result.push_back(m.type);
        if (t.kind == T_XREF && t.xref_kind == 'e')
            for (size_t k = 1; k < unit.types.size(); k++)
                if (unit.types[k].kind == T_ENUM && unit.types[k].name == t.xref_tag)
                    result.push_back((int)k);
        return result;
    }

    // The named types that n's definition reaches through unnamed ones.
    void named_dependencies(int n, std::vector<bool> &seen, std::vector<int> *found)
    {
        for (int child : children(n)) {
            if (seen[child])
                continue;
            seen[child] = true;
            if (named(child))
                found->push_back(child);
            else
                named_dependencies(child, seen, found);
        }
    }

    // Type n's own t or T stab, after those of the named types it needs.
    void emit_named(int n)
    {
        if (named_out[n] || visiting[n])
            return;
        visiting[n] = true;
        std::vector<bool> seen(unit.types.size());
        seen[n] = true;
        std::vector<int> dependencies;
        named_dependencies(n, seen, &dependencies);
        for (int d : dependencies)
            emit_named(d);
        type_node &t = node(n);
        std::string head = t.name + ":" + t.name_desc + num(n);
        add(written[n] || t.kind == T_NONE ? head : head + "=" + body(n));
        visiting[n] = false;
        named_out[n] = true;
    }
};

// --- The reader's rules, applied to a unit's types ---

// The entries whose stabs are read.
bool is_parsed_kind(int type)
{
    return type == N_GSYM || type == N_FUN || type == N_STSYM || type == N_LCSYM ||
           type == N_RSYM || type == N_LSYM || type == N_PSYM;
}

// The entries the reader does without.
bool is_dropped_kind(int type)
{
    return type == N_OPT || type == N_BINCL || type == N_EINCL || type == N_EXCL ||
           type == N_PARAMETER_TYPE;
}

// Ranges named by the reader's atoms; _Bool (an enum to gcc) as unsigned char;
// every other range made an alias of the first range of its atom.
void settle_ranges(unit_types &unit)
{
    std::map<std::string, int> canonical;
    for (size_t n = 1; n < unit.types.size(); n++) {
        type_node &t = unit.types[n];
        if (t.kind == T_ENUM && t.name == "_Bool") {
            t.kind = T_RANGE;
            t.lo = "0";
            t.hi = "255";
            t.items.clear();
        }
        if (t.kind != T_RANGE)
            continue;
        t.atom = is_atom(t.name) ? t.name : atom_by_bounds(t.lo, t.hi);
        if (t.atom.empty())
            t.atom = t.name.empty() ? "int" : t.name;
        auto first = canonical.find(t.atom);
        if (first == canonical.end() || (t.name == t.atom && unit.types[first->second].name != t.atom))
            canonical[t.atom] = (int)n;
    }
    for (size_t n = 1; n < unit.types.size(); n++) {
        type_node &t = unit.types[n];
        if (t.kind == T_RANGE && canonical[t.atom] != (int)n) {
            t.kind = T_ALIAS;
            t.ref = canonical[t.atom];
        }
    }
}

// A struct or union without a tag of its own takes the name of the first
// typedef that leads to it through unnamed aliases: that stab defines it.
void settle_tags(unit_types &unit, const std::vector<parsed_stab> &naming)
{
    for (type_node &t : unit.types)
        if (t.kind == T_STRUCT || t.kind == T_UNION)
            t.tag = t.name;
    for (const parsed_stab &s : naming) {
        int n = s.type;
        while (unit.types[n].kind == T_ALIAS && (n == s.type || unit.types[n].name.empty()))
            n = unit.types[n].ref;
        type_node &t = unit.types[n];
        if ((t.kind == T_STRUCT || t.kind == T_UNION) && t.tag.empty() &&
            (n == s.type || t.name.empty()))
            t.tag = s.name;
    }
}

// The unnamed struct or union that a member's type defines in place (through
// pointers, arrays, functions and unnamed aliases), or 0.
int defined_in_place(const unit_types &unit, int n)
{
    for (size_t steps = 0; n > 0 && steps < unit.types.size(); steps++) {
        const type_node &t = unit.types[n];
        if (t.kind == T_STRUCT || t.kind == T_UNION)
            return t.tag.empty() && t.name.empty() ? n : 0;
        if (!t.name.empty() ||
            (t.kind != T_ALIAS && t.kind != T_POINTER && t.kind != T_ARRAY && t.kind != T_FUNCTION))
            return 0;
        n = t.ref;
    }
    return 0;
}

// Written in place, a struct or union defined inside another's members would take
// the tag of the stab that holds it, the outer one's tag, and keep it when it is
// completed first, so that the outer one's tag and its pointers to itself would
// name the inner one. It is named after its place instead ("outer.member") and
// written as a stab of its own before the outer one.
void name_nested_compounds(unit_types &unit)
{
    std::vector<int> work;
    for (size_t n = 1; n < unit.types.size(); n++)
        if ((unit.types[n].kind == T_STRUCT || unit.types[n].kind == T_UNION) &&
            !unit.types[n].tag.empty())
            work.push_back((int)n);
    while (!work.empty()) {
        int outer = work.back();
        work.pop_back();
        const std::vector<member> &members = unit.types[outer].members;
        for (size_t i = 0; i < members.size(); i++) {
            int inner = defined_in_place(unit, members[i].type);
            if (inner == 0)
                continue;
            type_node &t = unit.types[inner];
            std::string place = members[i].name.empty() ? std::to_string(i) : members[i].name;
            t.name = t.tag = unit.types[outer].tag + "." + place;
            t.name_desc = 'T';
            work.push_back(inner);
        }
    }
}

// --- A unit, phase by phase ---

// A unit's stabs as read: each entry's, at the entry's index (not ok where the
// entry is no stab or could not be read), and those that name types (t and T),
// in order.
struct unit_stabs {
    std::vector<parsed_stab> parsed;
    std::vector<parsed_stab> naming;
};

void left_out(std::vector<std::string> *warnings, const std::string &stab, const std::string &why)
{
    warnings->push_back("stab \"" + stab + "\" left out: " + why);
}

// Runs one step of writing a stab; false, with a warning, when the stab cannot
// be written.
template <typename write_fn>
bool written_or_left_out(std::vector<std::string> *warnings, const std::string &stab,
                         write_fn write)
{
    try {
        write();
        return true;
    } catch (const bad_stab &why) {
        left_out(warnings, stab, why.what());
        return false;
    }
}

// Phase 1: every stab of the unit read, its types into the unit's table; a type
// takes its name from the first t or T stab that names it.
unit_stabs read_unit(const std::vector<stab_entry> &entries, unit_types &unit,
                     std::vector<std::string> *warnings)
{
    unit_stabs stabs;
    stabs.parsed.resize(entries.size());
    for (size_t i = 0; i < entries.size(); i++) {
        const stab_entry &e = entries[i];
        if (!is_parsed_kind(e.type) || e.text.empty())
            continue;
        parser p{unit, e.text};
        try {
            stabs.parsed[i] = p.stab();
        } catch (const bad_stab &why) {
            left_out(warnings, e.text, why.what());
            continue;
        }
        const parsed_stab &s = stabs.parsed[i];
        if (s.desc == 't' || s.desc == 'T') {
            type_node &t = unit.types[s.type];
            if (t.name.empty()) {
                t.name = s.name;
                t.name_desc = s.desc;
            }
            stabs.naming.push_back(s);
        }
    }
    return stabs;
}

// The unit's constants that the reader can keep, as one enum named "const"
// ("const:TN=eLIMIT:64,K_POS:7,;"): the reader knows no constant stab, but binds
// an enum's members to their values.
void gather_constants(unit_types &unit, unit_stabs &stabs)
{
    type_node constants;
    constants.kind = T_ENUM;
    for (const parsed_stab &s : stabs.parsed)
        if (s.ok && s.desc == 'c' && !s.value.empty())
            constants.items.emplace_back(s.name, s.value);
    if (constants.items.empty())
        return;
    int n = unit.number_of("const"); // a key that none of gcc's numbers is
    constants.name = "const";
    constants.name_desc = 'T';
    unit.types[n] = constants;
    stabs.naming.push_back({constants.name, constants.name_desc, n, true, ""});
}

// The integer types that a parameter record names, as gcc defines them (_Bool
// as settle_ranges makes gcc's enum of it), with their sizes.
const struct narrow_type {
    const char *name, *lo, *hi;
    uint32_t size;
} narrow_types[] = {
    {"_Bool", "0", "255", 1},
    {"char", "0", "127", 1},
    {"signed char", "-128", "127", 1},
    {"unsigned char", "0", "255", 1},
    {"short int", "-32768", "32767", 2},
    {"short unsigned int", "0", "65535", 2},
};

// The unit's number of a narrow type: gcc's, or one of its own that the unit's
// types then define.
int narrow_type_number(unit_types &unit, unit_stabs &stabs, const narrow_type &type)
{
    for (size_t n = 1; n < unit.types.size(); n++) {
        const type_node &t = unit.types[n];
        if (t.name == type.name && (t.kind == T_RANGE || t.kind == T_ENUM)) // _Bool: an enum
            return (int)n;
    }
    int n = unit.number_of(std::string("parameter ") + type.name); // none of gcc's keys
    type_node &t = unit.types[n];
    t.kind = T_RANGE;
    t.lo = type.lo;
    t.hi = type.hi;
    t.name = type.name;
    t.name_desc = 't';
    stabs.naming.push_back({t.name, t.name_desc, n, true, ""});
    return n;
}

// The record's function, parameter and type, or false.
bool read_parameter_record(const std::string &record, std::string *function,
                           std::string *parameter, const narrow_type **type)
{
    size_t first = record.find(':');
    size_t second = first == std::string::npos ? first : record.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    *function = record.substr(0, first);
    *parameter = record.substr(first + 1, second - first - 1);
    for (const narrow_type &t : narrow_types)
        if (record.compare(second + 1, std::string::npos, t.name) == 0) {
            *type = &t;
            return true;
        }
    return false;
}

// The stab of the function's parameter that gcc writes before the record at
// index end: after the last FUN stab of that name, before the next function's.
parsed_stab *parameter_stab(const std::vector<stab_entry> &entries, unit_stabs &stabs,
                            size_t end, const std::string &function, const std::string &parameter)
{
    size_t fun = end;
    while (fun > 0 && !(entries[fun - 1].type == N_FUN && stabs.parsed[fun - 1].ok &&
                        stabs.parsed[fun - 1].name == function))
        fun--;
    if (fun == 0)
        return nullptr;
    for (size_t i = fun; i < end && !(entries[i].type == N_FUN && !entries[i].text.empty()); i++) {
        parsed_stab &s = stabs.parsed[i];
        if (entries[i].type == N_PSYM && s.ok && s.desc == 'p' && s.name == parameter)
            return &s;
    }
    return nullptr;
}

// The parameters that gcc gives as the int they are passed as, declared
// narrower: each takes its declared type, and its place moves to that type's
// bytes, the low ones of the int (the board is big-endian).
void declare_narrow_parameters(const std::vector<stab_entry> &entries, unit_types &unit,
                               unit_stabs &stabs, std::vector<std::string> *warnings)
{
    const uint32_t INT_SIZE = 4;
    for (size_t i = 0; i < entries.size(); i++) {
        if (entries[i].type != N_PARAMETER_TYPE)
            continue;
        std::string function, parameter;
        const narrow_type *type;
        if (!read_parameter_record(entries[i].text, &function, &parameter, &type)) {
            left_out(warnings, entries[i].text, "no parameter of a narrow type");
            continue;
        }
        parsed_stab *s = parameter_stab(entries, stabs, i, function, parameter);
        if (s != nullptr) {
            s->type = narrow_type_number(unit, stabs, *type);
            s->shift = INT_SIZE - type->size;
        }
    }
}

// Phase 2: the unit's types made what the reader reads. False when they are more
// than its table holds: the unit then keeps its other entries without them.
bool settle_unit(const std::vector<stab_entry> &entries, unit_types &unit, unit_stabs &stabs,
                 std::vector<std::string> *warnings)
{
    gather_constants(unit, stabs);
    declare_narrow_parameters(entries, unit, stabs, warnings);
    if (unit.types.size() > TYPE_LIMIT + 1) {
        std::string name = entries.empty() ? "" : entries[0].text;
        warnings->push_back("unit " + name + " has more than 999 types: its types are left out");
        return false;
    }
    settle_ranges(unit);
    settle_tags(unit, stabs.naming);
    name_nested_compounds(unit);
    return true;
}

// Phase 3: the LSYM stabs that define the unit's types, for the head of the
// unit: the base types (ranges under their atoms' names, and void), then each
// named type in the order of its stab, after the named types it needs. A name
// given to a type that another stab named first follows as a stab of its own.
void write_types(unit_types &unit, const unit_stabs &stabs, writer &w,
                 std::vector<std::string> *warnings)
{
    for (size_t n = 1; n < unit.types.size(); n++) {
        type_node &t = unit.types[n];
        if (t.kind == T_RANGE)
            w.add(t.atom + ":t" + writer::num((int)n) + "=" + w.body((int)n));
        else if (t.kind == T_VOID && t.name == "void")
            w.add("void:t" + writer::num((int)n) + "=" + w.body((int)n));
        w.named_out[n] = w.written[n] && t.name == (t.kind == T_RANGE ? t.atom : "void");
    }
    for (const parsed_stab &s : stabs.naming) {
        type_node &t = unit.types[s.type];
        bool primary = t.name == s.name && t.name_desc == s.desc;
        written_or_left_out(warnings, s.name, [&] {
            w.emit_named(s.type);
            if (!primary)
                w.add(s.name + ":" + s.desc + writer::num(s.type));
        });
    }
}

// Phase 4, for each stab after the unit's head: one stab that keeps its place,
// in the plain form ("main:F1", "x:G7=*8"); false when it is left out: a type stab (written at the head), a constant (in the
// unit's enum), one that could not be read, or all of them when the unit's
// types are left out.
bool rewrite_in_place(stab_entry *e, const parsed_stab &s, bool types_kept, writer &w,
                      std::vector<std::string> *warnings)
{
    if (!s.ok || !types_kept || s.desc == 't' || s.desc == 'T' || s.desc == 'c')
        return false;
    char desc = s.desc == 'P' ? 'p' : s.desc;
    if (desc != 0 && std::string("FGSVfpr").find(desc) == std::string::npos) {
        left_out(warnings, e->text, "unknown descriptor");
        return false;
    }
    std::string text;
    if (!written_or_left_out(warnings, e->text, [&] {
            text = s.name + ":" + (desc ? std::string(1, desc) : "") + w.ref(s.type);
        }))
        return false;
    e->text = text;
    e->value += s.shift;
    if (e->type == N_LCSYM)
        e->type = N_STSYM;
    return true;
}

// One unit (from its N_SO on): its N_SO entries, its types, then every other
// entry in its place, the markers and empty function ends dropped.
void rewrite_unit(const std::vector<stab_entry> &entries, std::vector<stab_entry> *out,
                  std::vector<std::string> *warnings)
{
    unit_types unit;
    unit_stabs stabs = read_unit(entries, unit, warnings);
    bool types_kept = settle_unit(entries, unit, stabs, warnings);

    size_t head = 0;
    while (head < entries.size() && entries[head].type == N_SO)
        out->push_back(entries[head++]);
    std::vector<stab_entry> types;
    writer w(unit, types);
    if (types_kept)
        write_types(unit, stabs, w, warnings);
    out->insert(out->end(), types.begin(), types.end());

    for (size_t i = head; i < entries.size(); i++) {
        stab_entry e = entries[i];
        if (is_dropped_kind(e.type) || (e.type == N_FUN && e.text.empty()))
            continue;
        if (is_parsed_kind(e.type) && !e.text.empty() &&
            !rewrite_in_place(&e, stabs.parsed[i], types_kept, w, warnings))
            continue;
        out->push_back(e);
    }
}

// The stabs without the N_SO that names a unit again at the end of its code,
// for binutils (cpu32_plugin.cpp): one of language 0 right after the unit's
// empty N_SO. gcc gives a unit's own N_SO its language, so a unit of the same
// name behind it is not taken for one.
std::vector<stab_entry> without_code_ends(const std::vector<stab_entry> &input)
{
    std::vector<stab_entry> kept;
    std::string unit;
    for (size_t i = 0; i < input.size(); i++) {
        const stab_entry &e = input[i];
        if (e.type == N_SO && !e.text.empty()) {
            if (e.desc == 0 && e.text == unit && i > 0 && input[i - 1].type == N_SO &&
                input[i - 1].text.empty())
                continue;
            unit = e.text;
        }
        kept.push_back(e);
    }
    return kept;
}

} // namespace

std::vector<stab_entry> stabs_rewrite(const std::vector<stab_entry> &stabs,
                                      std::vector<std::string> *warnings)
{
    std::vector<stab_entry> input = without_code_ends(stabs), out;
    size_t start = 0;
    for (size_t i = 1; i <= input.size(); i++) {
        // A unit begins at an N_SO naming a file that does not follow another one.
        bool begins = i < input.size() && input[i].type == N_SO && !input[i].text.empty() &&
                      !(input[i - 1].type == N_SO && !input[i - 1].text.empty());
        if (i == input.size() || begins) {
            rewrite_unit(std::vector<stab_entry>(input.begin() + start, input.begin() + i), &out,
                         warnings);
            start = i;
        }
    }
    return out;
}
