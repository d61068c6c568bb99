// The symbol reads kept for the programs on the board (symread.h): each read's
// bindings stay until its program goes, and then the names it bound are taken
// back as if it had never been made.
//
// The reads are layered in the order they were made. A read taken back whose
// names a later read has bound since (a second program with a main of its own, a
// new build of the same program) gives the layer above it what it held before
// it, so that when that later read goes too, nothing points back into the
// memory of the first. Under every layer lie the kernel's names, as its last
// read left them: a name of the kernel's never goes with a program that carried
// it.
#include <string>
#include <unordered_map>
#include <vector>

#include "symread.h"

namespace {

struct kept_read {
    int number;
    std::string program;
    symread_place place;
    symread_undo undo; // the values before it, and the names it bound
    std::unordered_map<symbol_value *, symbol_value> after; // its own values
};
std::vector<kept_read> reads; // oldest first
int read_count = 0;
std::unordered_map<Symbol *, symbol_value> kernel_names;

// The same binding, whatever Type object a read made for it (each read of the
// kernel makes its Types anew).
bool same_value(const symbol_value &a, const symbol_value &b)
{
    return a.loctype == b.loctype && a.address == b.address && a.constant == b.constant;
}

// What the name had under the read: its value before it, else the kernel's.
const symbol_value *under_read(const kept_read &read, Symbol *symbol, symbol_value *value)
{
    auto before = read.undo.before.find(value);
    if (before != read.undo.before.end())
        return &before->second;
    auto kernel = kernel_names.find(symbol);
    return kernel == kernel_names.end() ? nullptr : &kernel->second;
}

// The first read after the one at index that bound the name whose value this is.
kept_read *read_above(size_t index, symbol_value *value)
{
    for (size_t i = index + 1; i < reads.size(); i++)
        if (reads[i].after.count(value) != 0)
            return &reads[i];
    return nullptr;
}

void forget_at(size_t index, const load_block_list &gone)
{
    kept_read &read = reads[index];
    symread_undo on_top; // the names whose values are still this read's own
    for (Symbol *symbol : read.undo.bound) {
        symbol_value *value = symbol_current_value(symbol);
        auto own = value ? read.after.find(value) : read.after.end();
        if (own == read.after.end())
            continue; // bound anew since, in another place
        const symbol_value *before = under_read(read, symbol, value);
        if (kept_read *above = read_above(index, value)) {
            auto under = above->undo.before.find(value);
            if (under == above->undo.before.end() || !same_value(under->second, own->second))
                continue; // something else came between the two reads
            if (before == nullptr)
                above->undo.before.erase(under);
            else
                under->second = *before;
            continue;
        }
        if (!same_value(*value, own->second))
            continue; // bound anew since: not the read's any more
        on_top.bound.push_back(symbol);
        if (before != nullptr)
            on_top.before.emplace(value, *before);
    }
    symread_take_back(&on_top, gone);
    reads.erase(reads.begin() + (long)index);
}

// Takes back, newest first, the reads that match.
template <typename Match> void forget_where(Match match, const load_block_list &gone)
{
    for (size_t i = reads.size(); i-- > 0;)
        if (match(reads[i]))
            forget_at(i, gone);
}

} // namespace

int symread_keep(const std::string &program, symread_place place, symread_undo *undo)
{
    kept_read read{++read_count, program, place, {}, {}};
    for (Symbol *symbol : undo->bound)
        if (symbol_value *value = symbol_current_value(symbol))
            read.after.emplace(value, *value);
    // Of the values before the read, those of the names it bound are all it needs.
    for (auto &[value, was] : undo->before)
        if (read.after.count(value) != 0)
            read.undo.before.emplace(value, was);
    read.undo.bound = std::move(undo->bound);
    *undo = symread_undo{};
    reads.push_back(std::move(read));
    return read_count;
}

int symread_file_kernel(io_stream *out, const char *path)
{
    symread_undo undo;
    int result = symread_file_undoable(out, path, &undo);
    for (Symbol *symbol : undo.bound)
        if (symbol_value *value = symbol_current_value(symbol))
            kernel_names[symbol] = *value;
    return result;
}

void symread_forget_read(int number, const load_block_list &gone)
{
    forget_where([number](const kept_read &r) { return r.number == number; }, gone);
}

void symread_forget_program(const std::string &program, const load_block_list &gone, int keep)
{
    forget_where([&](const kept_read &r) { return r.program == program && r.number != keep; },
                 gone);
}

void symread_forget_ram_programs()
{
    forget_where([](const kept_read &r) { return r.place != SYMREAD_EEPROM; }, {});
}
