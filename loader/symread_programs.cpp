// The symbol reads kept for the programs on the board (symread.h): each read's
// bindings stay until its program goes, and then the names it bound are taken
// back as if it had never been made.
//
// The reads are layered in the order they were made. A read taken back whose
// names a later read has bound since (a second program with a main of its own, a
// new build of the same program) gives the layer above it what it held before
// it, so that when that later read goes too, nothing points back into the
// memory of the first.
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

bool same_value(const symbol_value &a, const symbol_value &b)
{
    return a.type == b.type && a.loctype == b.loctype && a.address == b.address &&
           a.constant == b.constant;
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
        auto before = read.undo.before.find(value);
        if (kept_read *above = read_above(index, value)) {
            auto under = above->undo.before.find(value);
            if (under == above->undo.before.end() || !same_value(under->second, own->second))
                continue; // something else came between the two reads
            if (before == read.undo.before.end())
                above->undo.before.erase(under);
            else
                under->second = before->second;
            continue;
        }
        if (!same_value(*value, own->second))
            continue; // changed since (at the prompt, say): not the read's any more
        on_top.bound.push_back(symbol);
        if (before != read.undo.before.end())
            on_top.before.insert(*before);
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
