/*
 * Makes and reads the tagged values declared in lt.h. Each constructor appends a record to a deque
 * of its kind and returns its address, whose first field is the tag; the checked accessors cast
 * back only after comparing that tag. Lists are chains of cons cells appended in place, and a
 * small cache of last cells spares repeated appends from rewalking a long list. A mark counts the
 * vectors and cells made so far, so that those made later can be dropped. Printing walks values
 * with an explicit stack instead of recursing.
 */
#include "lt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <vector>

#include <malloc.h>

#include "symtab.h"
#include "type.h"
#include "xmem.h"

namespace {

// One record serves both LT_INT and LT_LONG values: the tag tells them apart, and type and text
// matter only for LT_INT.
struct lt_number : lt_object {
    int32_t value;
    lt_int_type type;         // of an LT_INT
    const std::string *text;  // of a constant wider than 32 bits, else none
};

struct lt_double_record : lt_object {
    double value;
};

struct lt_string_record : lt_object {
    std::string text;
};

struct lt_type_record : lt_object {
    Type *type;
};

struct lt_vector_record : lt_object {
    std::vector<lt_value> items;
};

// Every record made here lives until the program ends; a deque never moves them.
std::deque<lt_number> numbers;
// Texts of constants wider than 32 bits, kept in a deque so the pointer stored in lt_number::text
// stays valid as more are added.
std::deque<std::string> constant_texts;
std::deque<lt_double_record> doubles;
std::deque<lt_string_record> strings;
std::deque<lt_type_record> types;
std::deque<lt_vector_record> vectors;
std::deque<lt_cell> cells;

constexpr size_t BUILDER_ITEMS = 19;

[[noreturn]] void lt_assertion_failed(int line)
{
    fatal_stop(-1, stderr, "lt assertion failed, line %d\n", line);
}

// Passes the line of the failed check, so each LT_CHECK names its own place.
#define LT_CHECK(condition) ((condition) ? (void)0 : lt_assertion_failed(__LINE__))

[[noreturn]] void wrong_tag(const char *expected, lt_value v, int line)
{
    // The offending value goes to standard output before the stop message goes to standard error.
    printf("Error: expected %s %s\n", expected, lt_to_string(v).c_str());
    lt_assertion_failed(line);
}

// The payload record of v, which must carry the tag; else the program stops.
template <typename Record>
Record *checked(lt_value v, int32_t tag, const char *expected, int line)
{
    if (lt_tag(v) != tag)
        wrong_tag(expected, v, line);
    return static_cast<Record *>(v);
}

bool is_item(lt_value v)
{
    // Accepts nil or a record whose tag is one of the known kinds from LT_INT to LT_CONS; anything
    // else may not be stored in a vector or list.
    return v == nullptr || (v->tag >= LT_INT && v->tag <= LT_CONS);
}

lt_cell *as_cell(lt_value v)
{
    return static_cast<lt_cell *>(v);
}

lt_value make_vector(const lt_value *items, size_t count)
{
    lt_vector_record &record = vectors.emplace_back();
    record.tag = LT_VECTOR;
    for (size_t i = 0; i < count; i++) {
        LT_CHECK(is_item(items[i]));
        record.items.push_back(items[i]);
    }
    return &record;
}

lt_value make_list(const lt_value *items, size_t count)
{
    lt_value list = nullptr;
    // Builds from the last item back, each new cell pointing at the list so far, so the result is
    // in array order. For 3 items, cells are made for items 2, 1 and then 0; a count of 0 returns
    // nil.
    for (size_t i = count; i-- > 0;) {
        LT_CHECK(is_item(items[i]));
        lt_cell *cell = lt_cons_new();
        cell->car = items[i];
        cell->cdr = list;
        list = cell;
    }
    return list;
}

lt_number *make_number(int32_t tag, int32_t value)
{
    lt_number &record = numbers.emplace_back();
    record.tag = tag;
    record.value = value;
    // A plain int by default; lt_constant_new overrides type and text afterwards.
    record.type = LT_INT_INT;
    record.text = nullptr;
    return &record;
}

// "%lf" of any double, however long its text.
std::string format_double(double value)
{
    // With a null buffer of size 0, snprintf returns the length it would write. The second call
    // writes that many characters plus its NUL over the string's own terminator.
    int length = snprintf(nullptr, 0, "%lf", value);
    std::string text(length, '\0');
    snprintf(text.data(), length + 1, "%lf", value);
    return text;
}

// The printed form of a value that holds no others.
void print_atom(std::string &out, lt_value v)
{
    char number[64];
    switch (lt_tag(v)) {
    case LT_NIL:
        out += '_';
        break;
    case LT_INT: {
        const lt_number *n = static_cast<lt_number *>(v);
        if (n->text)
            out += *n->text;
        else if (n->type == LT_INT_UNSIGNED)
            out += std::to_string(static_cast<uint32_t>(n->value));
        else
            out += std::to_string(n->value);
        break;
    }
    case LT_LONG:
        // The stored value has only 32 bits; the cast to long matches the %ld format.
        snprintf(number, sizeof number, "%ld", (long)static_cast<lt_number *>(v)->value);
        out += number;
        break;
    case LT_STRING:
        out += static_cast<lt_string_record *>(v)->text;
        break;
    case LT_DOUBLE:
        out += format_double(static_cast<lt_double_record *>(v)->value);
        break;
    case LT_SYMBOL:
        out += symbol_name(static_cast<Symbol *>(v));
        break;
    case LT_TYPE:
        out += type_name(static_cast<lt_type_record *>(v)->type);
        break;
    default:
        out += ">unknown<";
    }
}

// What is still to be printed: a value, or a text of the brackets and blanks
// between values.
struct print_step {
    lt_value value;
    const char *text;
};

// The items of a vector or list, opened and closed, go on the steps in reverse
// order, so that the first item is printed next.
void push_items(std::vector<print_step> &steps, const std::vector<lt_value> &items,
                const char *close)
{
    // The closing text goes on first, so it is taken last. Items follow from the end, with a blank
    // before every item but the first: for [a b] the stack gets "]", b, " ", a, and prints a,
    // blank, b, "]".
    steps.push_back({nullptr, close});
    for (size_t i = items.size(); i-- > 0;) {
        steps.push_back({items[i], nullptr});
        if (i > 0)
            steps.push_back({nullptr, " "});
    }
}

} // namespace

int32_t lt_tag(lt_value v)
{
    // Nil is the null pointer, so its tag comes from no record.
    return v ? v->tag : LT_NIL;
}

lt_value lt_int_new(int32_t value)
{
    return make_number(LT_INT, value);
}

lt_value lt_long_new(int32_t value)
{
    return make_number(LT_LONG, value);
}

lt_value lt_constant_new(uint32_t bits, lt_int_type type, const std::string &text)
{
    lt_number *record = make_number(LT_INT, static_cast<int32_t>(bits));
    record->type = type;
    // Only the long long types and too-large constants keep their text; an unsigned int prints
    // from its 32 bits.
    if (type != LT_INT_INT && type != LT_INT_UNSIGNED)
        record->text = &constant_texts.emplace_back(text);
    return record;
}

lt_value lt_double_new(double value)
{
    lt_double_record &record = doubles.emplace_back();
    record.tag = LT_DOUBLE;
    record.value = value;
    return &record;
}

lt_value lt_type_new(Type *type)
{
    lt_type_record &record = types.emplace_back();
    record.tag = LT_TYPE;
    record.type = type;
    return &record;
}

lt_value lt_string_new(const std::string &text)
{
    lt_string_record &record = strings.emplace_back();
    record.tag = LT_STRING;
    record.text = text.c_str(); // a NUL-terminated text: it ends at its first NUL
    return &record;
}

lt_value lt_symbol_new(const std::string &name)
{
    return symbol_create(name);
}

lt_value lt_from_symbol(Symbol *symbol)
{
    return symbol;
}

lt_cell *lt_cons_new()
{
    lt_cell &cell = cells.emplace_back();
    cell.tag = LT_CONS;
    cell.car = nullptr;
    cell.cdr = nullptr;
    return &cell;
}

lt_value lt_vector_from_array(int32_t count, const lt_value *items)
{
    LT_CHECK(count >= 0);
    return make_vector(items, count);
}

lt_value lt_list_from_array(int32_t count, const lt_value *items)
{
    LT_CHECK(count >= 0);
    return make_list(items, count);
}

lt_value lt_vector(std::initializer_list<lt_value> items)
{
    // Items past BUILDER_ITEMS are dropped without notice: 20 items make a vector of 19.
    return make_vector(items.begin(), std::min(items.size(), BUILDER_ITEMS));
}

lt_value lt_list(std::initializer_list<lt_value> items)
{
    return make_list(items.begin(), std::min(items.size(), BUILDER_ITEMS));
}

lt_value lt_node(const char *head, std::initializer_list<lt_value> items)
{
    std::vector<lt_value> all{lt_symbol_new(head)};
    // The head takes one of the 19 slots, so at most 18 items follow it.
    all.insert(all.end(), items.begin(), items.begin() + std::min(items.size(), BUILDER_ITEMS - 1));
    return make_vector(all.data(), all.size());
}

std::string lt_node_head(lt_value node)
{
    // Anything that is not a vector with a symbol first yields the empty text rather than stopping
    // the program.
    if (lt_tag(node) != LT_VECTOR || lt_length(node) == 0 || lt_tag(lt_nth(node, 0)) != LT_SYMBOL)
        return "";
    return symbol_name(lt_symbol_of(lt_nth(node, 0)));
}

int32_t lt_int_of(lt_value v)
{
    return checked<lt_number>(v, LT_INT, "int, got", __LINE__)->value;
}

int32_t lt_long_of(lt_value v)
{
    return checked<lt_number>(v, LT_LONG, "long, got", __LINE__)->value;
}

lt_int_type lt_int_type_of(lt_value v)
{
    return checked<lt_number>(v, LT_INT, "int, got", __LINE__)->type;
}

const char *lt_int_text(lt_value v)
{
    const std::string *text = checked<lt_number>(v, LT_INT, "int, got", __LINE__)->text;
    return text ? text->c_str() : "";
}

double lt_double_of(lt_value v)
{
    return checked<lt_double_record>(v, LT_DOUBLE, "double, got", __LINE__)->value;
}

const char *lt_string_of(lt_value v)
{
    return checked<lt_string_record>(v, LT_STRING, "string, got", __LINE__)->text.c_str();
}

Symbol *lt_symbol_of(lt_value v)
{
    return checked<Symbol>(v, LT_SYMBOL, "symbol, got", __LINE__);
}

Type *lt_type_of(lt_value v)
{
    return checked<lt_type_record>(v, LT_TYPE, "type got", __LINE__)->type;
}

int32_t lt_length(lt_value v)
{
    switch (lt_tag(v)) {
    case LT_NIL:
        return 0;
    case LT_VECTOR:
        return static_cast<int32_t>(static_cast<lt_vector_record *>(v)->items.size());
    case LT_CONS: {
        int32_t count = 0;
        // Every cell along the chain must be a cons; a list ending in an atom stops the program
        // here instead of being counted.
        for (lt_value rest = v; rest != nullptr; rest = as_cell(rest)->cdr) {
            LT_CHECK(rest->tag == LT_CONS);
            count++;
        }
        return count;
    }
    default:
        lt_assertion_failed(__LINE__);
    }
}

lt_value lt_nth(lt_value v, int32_t i)
{
    LT_CHECK(i >= 0);
    if (lt_tag(v) == LT_VECTOR) {
        const std::vector<lt_value> &items = static_cast<lt_vector_record *>(v)->items;
        // A negative index and one past the end both stop the program.
        LT_CHECK(static_cast<size_t>(i) < items.size());
        return items[i];
    }
    lt_value cell = v;
    // Walks the cdrs until step reaches i; running off the end reaches nil, which fails the cons
    // check.
    for (int32_t step = 0;; step++) {
        LT_CHECK(lt_tag(cell) == LT_CONS);
        if (step == i)
            return as_cell(cell)->car;
        cell = as_cell(cell)->cdr;
    }
}

lt_value lt_car(lt_value v)
{
    return lt_tag(v) == LT_CONS ? as_cell(v)->car : v;
}

lt_value lt_cdr(lt_value v)
{
    return lt_tag(v) == LT_CONS ? as_cell(v)->cdr : nullptr;
}

namespace {

// The last cell found for each of the lists appended to lately: a list that grows
// item by item (the statements of a file) is not walked from its start each time.
// A cdr only ever changes from nil, so the walk from a cell found once still ends
// at the last one.
constexpr size_t RECENT_LISTS = 64;
lt_value recent_heads[RECENT_LISTS];
lt_cell *recent_lasts[RECENT_LISTS];

} // namespace

lt_mark lt_mark_made()
{
    // Only vectors and cells are counted; numbers, strings, doubles and types made after the mark
    // are kept.
    return {vectors.size(), cells.size()};
}

void lt_release_made_since(const lt_mark &mark)
{
    while (vectors.size() > mark.vectors)
        vectors.pop_back();
    while (cells.size() > mark.cells)
        cells.pop_back();
    // Cached heads may point at cells just popped, so the whole cache is cleared.
    std::fill(std::begin(recent_heads), std::end(recent_heads), nullptr);
    // glibc's malloc_trim hands free heap memory back to the system.
    malloc_trim(0);
}

lt_cell *lt_last_cell(lt_value list)
{
    LT_CHECK(lt_tag(list) == LT_CONS);
    // The slot comes from the head's address divided by the cell size, modulo 64, so neighbouring
    // cells of the deque fall in different slots.
    size_t slot = (reinterpret_cast<uintptr_t>(list) / sizeof(lt_cell)) % RECENT_LISTS;
    // A cached last cell may have gained a cdr since it was cached, so the walk below continues
    // from it to the true end.
    lt_cell *cell = recent_heads[slot] == list ? recent_lasts[slot] : as_cell(list);
    while (cell->cdr != nullptr) {
        LT_CHECK(cell->cdr->tag == LT_CONS);
        cell = as_cell(cell->cdr);
    }
    recent_heads[slot] = list;
    recent_lasts[slot] = cell;
    return cell;
}

lt_value lt_append(lt_value list, lt_value x)
{
    // Wrapping a non-cell, nil included, in a one-item list lets both cases below splice x in as a
    // list.
    if (lt_tag(x) != LT_CONS)
        x = lt_list({x});
    switch (lt_tag(list)) {
    case LT_NIL:
        return x;
    case LT_CONS:
        // The head stays the same, so the caller's pointer still names the whole list.
        lt_last_cell(list)->cdr = x;
        return list;
    default: {
        lt_cell *cell = lt_cons_new();
        cell->car = list;
        cell->cdr = x;
        return cell;
    }
    }
}

std::string lt_to_string(lt_value v, size_t limit)
{
    std::string out;
    std::vector<print_step> steps{{v, nullptr}};
    std::vector<lt_value> cars;
    // The limit is checked before each step, so the text may run past it by one step's output.
    while (!steps.empty() && out.size() < limit) {
        print_step step = steps.back();
        steps.pop_back();
        if (step.text != nullptr) {
            out += step.text;
        } else if (lt_tag(step.value) == LT_VECTOR) {
            out += '[';
            push_items(steps, static_cast<lt_vector_record *>(step.value)->items, "]");
        } else if (lt_tag(step.value) == LT_CONS) {
            // cars is reused for each list; push_items copies its items into steps before the next
            // list clears it.
            cars.clear();
            // lt_car of a non-cell returns the value itself, so an atom that ends an improper list
            // joins cars as the last item. lt_cdr of that atom gives nil, which ends the loop.
            for (lt_value rest = step.value; rest != nullptr; rest = lt_cdr(rest))
                cars.push_back(lt_car(rest));
            out += '(';
            push_items(steps, cars, ")");
        } else {
            print_atom(out, step.value);
        }
    }
    return out;
}
