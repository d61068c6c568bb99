/*
 * Interns names in an open-addressed hash table and keeps, for each Symbol, a stack of scope
 * bindings. Symbols, values and bindings live in deques, so the pointers handed out stay valid as
 * more are made. Each scope block lists the Symbols bound in it, so ending a block pops exactly
 * those bindings and returns them to a free pool. A separate set of code boundaries limits how far
 * find_function_by_pc lets a function reach.
 */
#include "symtab.h"

#include <deque>
#include <set>
#include <vector>

#include "errors.h"
#include "type.h"
#include "xmem.h"

// One entry in a Symbol's binding stack; level is the index of the block that made it.
struct symtab_binding {
    symbol_value *value;
    int32_t level;
    symtab_binding *previous; // the binding it hides; in the pool: the next free one
};

namespace {

// Each size is a prime near double the last; symtab_grow walks them in order until one passes
// size_limit.
const int32_t symtab_primes[] = {
    37,     67,     127,     251,     503,     1009,    2003,    4001,
    8009,   16001,  32003,   64007,   128021,  256019,  512009,  1024021,
    2048003, 4096013, 8192003, 16384001, 32768011, 65536043,
};
constexpr size_t PRIMES = sizeof symtab_primes / sizeof symtab_primes[0];
constexpr int POOL_CHUNK = 100;

// Appending to a deque never moves its existing elements, so every Symbol*, symbol_value* and
// binding pointer stays valid.
std::deque<Symbol> symbols;        // every Symbol ever made
std::deque<symbol_value> values;
std::deque<symtab_binding> binding_store;
symtab_binding *free_bindings = nullptr;

// Where the code named by the symbol tables read begins, and where their texts end.
std::set<uint32_t> code_boundaries;

std::vector<Symbol *> table;       // empty slots are null
size_t next_prime = 0;             // position in symtab_primes
int32_t size_limit = SYMTAB_SIZE_LIMIT;
int64_t symbol_count = 0;
int64_t collision_count = 0;
int64_t collision_limit = 0;
int64_t symbol_limit = 0;

// blocks[0] is the global block, the last one the current block; each holds its
// Symbols in binding order.
std::vector<std::vector<Symbol *>> blocks;
size_t next_position = 0;          // of symtab_next_symbol in the current block

uint32_t symbol_hash(const std::string &name)
{
    uint32_t h = 0;
    // Each character is sign-extended before it is added, so bytes above 127 add a wrapped
    // negative value. For "ab": h = 97, then 97*97 + 98 = 9507, and its home slot in the 37-slot
    // table is 9507 % 37 = 35.
    for (char c : name)
        h = h * 97 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
}

size_t home_slot(const std::string &name, size_t size)
{
    return symbol_hash(name) % size;
}

void set_limits(size_t size)
{
    // At 1009 slots this gives collision_limit 63 and symbol_limit 126.
    collision_limit = static_cast<int64_t>(size / 16);
    symbol_limit = static_cast<int64_t>(size / 8);
}

// Moves every Symbol into a table of the next size; false when that size is
// refused, and the table stays as it was.
bool symtab_grow()
{
    // next_prime advances even when the size is refused; since the primes rise, every later call
    // is refused too.
    if (next_prime >= PRIMES)
        return false;
    int32_t size = symtab_primes[next_prime++];
    if (size > size_limit)
        return false;
    std::vector<Symbol *> grown(size, nullptr);
    // The count is rebuilt from the probes made while placing each Symbol in the new table.
    collision_count = 0;
    for (Symbol *symbol : table) {
        if (symbol == nullptr)
            continue;
        size_t slot = home_slot(symbol->name, grown.size());
        while (grown[slot] != nullptr) {
            slot = (slot + 1) % grown.size();
            collision_count++;
        }
        grown[slot] = symbol;
    }
    table.swap(grown);
    set_limits(table.size());
    return true;
}

Symbol *make_symbol(const std::string &name)
{
    Symbol &symbol = symbols.emplace_back();
    symbol.tag = LT_SYMBOL;
    symbol.newest = nullptr;
    symbol.macro = nullptr;
    symbol.typedef_type = nullptr;
    symbol.name = name;
    return &symbol;
}

symtab_binding *take_binding()
{
    // An empty pool is refilled 100 bindings at a time, chained through previous.
    if (free_bindings == nullptr) {
        for (int i = 0; i < POOL_CHUNK; i++) {
            symtab_binding &spare = binding_store.emplace_back();
            spare.previous = free_bindings;
            free_bindings = &spare;
        }
    }
    symtab_binding *binding = free_bindings;
    free_bindings = binding->previous;
    return binding;
}

void bind(Symbol *symbol, symbol_value *value, size_t block)
{
    symtab_binding *binding = take_binding();
    binding->value = value;
    binding->level = static_cast<int32_t>(block);
    binding->previous = symbol->newest;
    symbol->newest = binding;
    // The block's list is what close_current_block later unwinds.
    blocks[block].push_back(symbol);
}

void close_current_block()
{
    // Each Symbol in this block has its block binding as its newest, because inner blocks close
    // first and a name binds once per block.
    for (Symbol *symbol : blocks.back()) {
        symtab_binding *binding = symbol->newest;
        symbol->newest = binding->previous;
        binding->previous = free_bindings;
        free_bindings = binding;
    }
    blocks.pop_back();
    next_position = 0;
}

} // namespace

void symtab_init(int32_t limit)
{
    size_limit = limit;
    next_prime = 0;
    table.clear();
    symbol_count = 0;
    // Old Symbols stay in the deque, but the new table can no longer reach them.
    symtab_grow();
    blocks.assign(1, {});
    next_position = 0;
    code_boundaries.clear();
}

// Looks the name up from its home slot; a growth of the table on the way starts
// the search again in the new table.
Symbol *symbol_create(const std::string &name)
{
    // Each probe past a taken slot can trigger growth. If growth is refused and the table is not
    // full, collision_limit doubles, so the check stops firing on every probe. With 37 slots,
    // growth is tried once more than 2 collisions and more than 4 symbols have been counted.
    for (;;) {
        size_t slot = home_slot(name, table.size());
        bool grown = false;
        for (size_t probes = 0; !grown; probes++) {
            Symbol *there = table[slot];
            if (there == nullptr) {
                table[slot] = make_symbol(name);
                symbol_count++;
                collision_count += static_cast<int64_t>(probes);
                return table[slot];
            }
            if (there->name == name)
                return there;
            slot = (slot + 1) % table.size();
            // probes + 1 reaching the table size means every slot has been visited.
            bool full = probes + 1 >= table.size();
            if (full || (collision_count > collision_limit && symbol_count > symbol_limit)) {
                grown = symtab_grow();
                if (!grown && full)
                    compile_error("symbol table full: no room for %s", name.c_str());
                if (!grown)
                    collision_limit *= 2;
            }
        }
    }
}

const char *symbol_name(const Symbol *symbol)
{
    return symbol->name.c_str();
}

int32_t symtab_table_size()
{
    return static_cast<int32_t>(table.size());
}

void symtab_begin_block()
{
    blocks.emplace_back();
    next_position = 0;
}

void symtab_end_block()
{
    if (blocks.size() <= 1)
        fatal_internal_error("symtab:  too many end blocks\n");
    close_current_block();
}

void symtab_pop_to_global()
{
    while (blocks.size() > 1)
        close_current_block();
}

int32_t symtab_level()
{
    return static_cast<int32_t>(blocks.size() - 1);
}

int32_t symtab_global_mark()
{
    return static_cast<int32_t>(blocks.front().size());
}

void symtab_global_release(int32_t mark)
{
    VEK_ASSERT(blocks.size() == 1);
    std::vector<Symbol *> &global = blocks.front();
    while (global.size() > static_cast<size_t>(mark)) {
        symtab_binding *binding = global.back()->newest;
        global.back()->newest = binding->previous;
        binding->previous = free_bindings;
        free_bindings = binding;
        global.pop_back();
    }
    next_position = 0;
}

int symbol_define_local(Symbol *symbol, symbol_value *value)
{
    if (blocks.size() == 1)
        return symbol_define_global(symbol, value);
    // Redeclaring a name in the block that already bound it is refused; an outer binding is simply
    // hidden.
    if (symbol->newest != nullptr && symbol->newest->level == symtab_level())
        return 0;
    bind(symbol, value, blocks.size() - 1);
    return 1;
}

int symbol_define_global(Symbol *symbol, symbol_value *value)
{
    // At level 0 only global bindings exist, so any binding means the name is already taken.
    if (symbol->newest != nullptr)
        return 0;
    bind(symbol, value, 0);
    return 1;
}

symbol_value *symbol_current_value(Symbol *symbol)
{
    return symbol->newest ? symbol->newest->value : nullptr;
}

int symbol_set_type(Symbol *symbol, Type *type)
{
    // A name with no binding gets one in the current block, which is the global block between
    // lines.
    if (symbol->newest == nullptr)
        return symbol_define_local(symbol, value_make(type, LOC_NONE, -1));
    symbol->newest->value->type = type;
    return 1;
}

int symbol_set_address(Symbol *symbol, int32_t loctype, int32_t address)
{
    if (symbol->newest == nullptr)
        return symbol_define_local(symbol, value_make(type_int(), loctype, address));
    symbol->newest->value->loctype = loctype;
    symbol->newest->value->address = address;
    return 1;
}

Symbol *symtab_next_symbol(symbol_value **value, int restart)
{
    // Beginning or ending a block also resets this position, so an iteration does not carry over
    // across blocks.
    if (restart)
        next_position = 0;
    const std::vector<Symbol *> &current = blocks.back();
    if (next_position >= current.size())
        return nullptr;
    Symbol *symbol = current[next_position++];
    *value = symbol_current_value(symbol);
    return symbol;
}

Symbol *find_function_by_pc(uint32_t pc)
{
    // With functions at 0x1000 and 0x1800 and pc 0x1900, the nearest is 0x1800 at distance 0x100.
    // A boundary at 0x1880 then makes the result null.
    Symbol *nearest = nullptr;
    uint32_t nearest_distance = 0;
    for (Symbol *symbol : blocks.back()) {
        const symbol_value *value = symbol_current_value(symbol);
        if (value->type == nullptr || value->type->id != TYPE_FUNCTION ||
            value->loctype != LOC_ADDRESS)
            continue; // a function without an address (declared only) holds no pc
        uint32_t address = static_cast<uint32_t>(value->address);
        if (address > pc)
            continue;
        if (nearest == nullptr || pc - address < nearest_distance) {
            nearest = symbol;
            nearest_distance = pc - address;
        }
    }
    if (nearest == nullptr)
        return nullptr;
    // Other code begins (or the text ends) between the function and the pc.
    auto boundary = code_boundaries.upper_bound(pc - nearest_distance);
    if (boundary != code_boundaries.end() && *boundary <= pc)
        return nullptr;
    return nearest;
}

void symtab_set_code(uint32_t text_start, uint64_t text_end, const std::vector<uint32_t> &starts)
{
    // text_end is 64-bit, so the text may end past the 32-bit range. All boundaries from
    // text_start up are then dropped and no end boundary is added. For [0x1000, 0x2000), the
    // boundaries in that range go, 0x2000 stays or is added, and then the new starts are added.
    if (text_end > text_start) {
        bool ends_inside = text_end <= UINT32_MAX;
        auto past = ends_inside ? code_boundaries.lower_bound(static_cast<uint32_t>(text_end))
                                : code_boundaries.end();
        code_boundaries.erase(code_boundaries.lower_bound(text_start), past);
        if (ends_inside)
            code_boundaries.insert(static_cast<uint32_t>(text_end));
    }
    code_boundaries.insert(starts.begin(), starts.end());
}

symbol_value *value_make(Type *type, int32_t loctype, int32_t address)
{
    // Values are never freed; the binding that held one is pooled, but the value stays in the
    // deque.
    return &values.emplace_back(symbol_value{type, loctype, address, nullptr});
}

symbol_value *value_make_enum_const(Type *type, lt_value constant)
{
    return &values.emplace_back(symbol_value{type, LOC_CONSTANT, 0, constant});
}

Type *value_type(const symbol_value *value)
{
    return value->type;
}
