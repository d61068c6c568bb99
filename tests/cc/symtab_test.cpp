// The symbol table: interning through growth, the growth rule, a full last
// table, scope blocks with shadowing, and the iteration over a block.
#include <set>
#include <string>
#include <vector>

#include "cc_fixture.h"
#include "type.h"

using testing::ExitedWithCode;

namespace {

// Adds nothing to CcTest; it gives the symbol-table cases their own suite name on the shared
// fixture.
struct SymtabTest : CcTest {};

// The table's hash, to pick names by their home slot.
uint32_t hash_of(const std::string &name)
{
    // Each byte counts as a signed char, so bytes above 0x7f add a negative amount, and the sum
    // wraps modulo 2^32. For example, "s0" gives 115 * 97 + 48 = 11203, and 11203 % 37 = 29.
    uint32_t h = 0;
    for (char c : name)
        h = h * 97 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
}

// Names not yet used whose home slot in a table of the size is slot.
std::vector<std::string> names_at(uint32_t slot, int count, uint32_t size = 37)
{
    // The counter is static, so later calls never hand out a name an earlier call already
    // produced.
    static int serial = 0;
    std::vector<std::string> names;
    // Candidates are drawn until enough of them land on the slot, about one name in 37 for the
    // default size. A slot at or past size would never match, and the loop would not end.
    while ((int)names.size() < count) {
        std::string name = "s" + std::to_string(serial++);
        if (hash_of(name) % size == slot)
            names.push_back(name);
    }
    return names;
}

// Interning is case-sensitive. A fresh symbol has no value, and a 5000-character name comes back
// whole.
TEST_F(SymtabTest, NamesAreInternedExactly)
{
    Symbol *a = symbol_create("alpha");
    EXPECT_EQ(symbol_create("alpha"), a);
    EXPECT_NE(symbol_create("Alpha"), a);
    EXPECT_STREQ(symbol_name(a), "alpha");
    EXPECT_EQ(a->tag, LT_SYMBOL);
    EXPECT_EQ(symbol_current_value(a), nullptr);
    std::string long_name(5000, 'n');
    EXPECT_EQ(symbol_name(symbol_create(long_name)), long_name);
    EXPECT_EQ(symtab_table_size(), 37);
}

// The first table grows only when a probe passes a taken slot while more than 2
// collisions and more than 4 symbols have been counted; the next size is 67.
TEST_F(SymtabTest, FirstTableGrowsByBothLimits)
{
    // These five names have distinct home slots, so no insertion probes and no collision is
    // counted.
    for (uint32_t slot : {0u, 10u, 20u, 30u, 5u})
        symbol_create(names_at(slot, 1)[0]);
    std::vector<std::string> crowd = names_at(0, 3);
    symbol_create(crowd[0]); // 1 collision
    symbol_create(crowd[1]); // 3 collisions
    symbol_create(names_at(15, 1)[0]);
    // The counts are past both limits by now, but this name's home slot is free. No probe happens,
    // so the growth check is never reached.
    EXPECT_EQ(symtab_table_size(), 37); // a free home slot probes nothing
    symbol_create(crowd[2]);
    EXPECT_EQ(symtab_table_size(), 67);

    // symtab_init starts over with an empty 37-slot table, which resets both counters.
    symtab_init();
    std::vector<std::string> few = names_at(0, 6);
    // All six names share home slot 0, so the k-th of them passes k taken slots: 0+1+2+3+4 = 10
    // collisions. At the fifth probe only 4 symbols are counted, so the table does not grow.
    for (int i = 0; i < 5; i++)
        symbol_create(few[i]); // 5 symbols, 10 collisions, not yet more than 4 at a probe
    EXPECT_EQ(symtab_table_size(), 37);
    // The sixth probe sees 5 symbols and 10 collisions, both over their limits, so the table grows
    // to 67.
    symbol_create(few[5]);
    EXPECT_EQ(symtab_table_size(), 67);
    // Every name placed before the growth is still found after the rehash.
    for (const std::string &name : few)
        EXPECT_EQ(symbol_name(symbol_create(name)), name);
}

TEST_F(SymtabTest, HundredThousandNamesAreFoundAfterEveryGrowth)
{
    // These are the only sizes a growth may choose; each one is roughly twice the one before.
    const int32_t primes[] = {37, 67, 127, 251, 503, 1009, 2003, 4001, 8009,
                              16001, 32003, 64007, 128021, 256019, 512009};
    std::set<int32_t> sizes_seen{symtab_table_size()};
    std::vector<Symbol *> made;
    int32_t size = symtab_table_size();
    for (int i = 0; i < 100000; i++) {
        made.push_back(symbol_create("name" + std::to_string(i)));
        if (symtab_table_size() != size) {
            size = symtab_table_size();
            sizes_seen.insert(size);
            // Each earlier name is re-interned only when the size changes, about a dozen times
            // over the loop. Each must still yield the very same Symbol.
            for (int j = 0; j <= i; j++)
                ASSERT_EQ(symbol_create("name" + std::to_string(j)), made[j]) << j << " at " << size;
        }
    }
    for (int32_t seen : sizes_seen)
        EXPECT_NE(std::find(std::begin(primes), std::end(primes), seen), std::end(primes));
    // The final size must be at least 12500, one slot for every eight names.
    EXPECT_GE(size, 100000 / 8);
}

TEST_F(SymtabTest, AFullLastTableRefusesANewNameWithACompileError)
{
    // With a limit of 100, the next size after 67 (127) is not allowed, so 67 slots is the
    // ceiling.
    symtab_init(100); // 67 slots is the last size taken
    std::vector<Symbol *> made;
    for (int i = 0; i < 67; i++)
        made.push_back(symbol_create("full" + std::to_string(i)));
    EXPECT_EQ(symtab_table_size(), 67);
    // Once all 67 slots are taken, a new name is a compile error, and abandoned captures its
    // message.
    EXPECT_EQ(abandoned([] { symbol_create("one_more"); }),
              "error: symbol table full: no room for one_more\n");
    // The refused insertion leaves every existing binding in place.
    for (int i = 0; i < 67; i++)
        EXPECT_EQ(symbol_create("full" + std::to_string(i)), made[i]);
}

// Builds an int value at a fixed absolute address, so each binding can be told apart by its
// address.
symbol_value *int_at(int32_t address)
{
    return value_make(type_int(), LOC_ADDRESS, address);
}

TEST_F(SymtabTest, BlocksShadowAndRestore)
{
    Symbol *x = sym("x");
    EXPECT_EQ(symtab_level(), 0);
    // define_local returns 1 for a new binding and 0 when the name is already bound at this level.
    // The rejected 101 and 102 leave 100 in place.
    EXPECT_EQ(symbol_define_local(x, int_at(100)), 1);
    EXPECT_EQ(symbol_define_local(x, int_at(101)), 0); // bound anywhere at level 0
    EXPECT_EQ(symbol_define_global(x, int_at(102)), 0);

    symtab_begin_block();
    EXPECT_EQ(symtab_level(), 1);
    EXPECT_EQ(symbol_define_local(x, int_at(200)), 1);
    EXPECT_EQ(symbol_define_local(x, int_at(201)), 0);
    symtab_begin_block();
    // A frame-relative char at offset -8 shadows the level-1 int until its block ends.
    EXPECT_EQ(symbol_define_local(x, value_make(type_char(), LOC_FRAME, -8)), 1);
    EXPECT_EQ(symbol_current_value(x)->loctype, LOC_FRAME);
    symtab_end_block();
    // Ending the block brings back 200, not the refused 201.
    EXPECT_EQ(symbol_current_value(x)->address, 200);

    Symbol *y = sym("y");
    EXPECT_EQ(symbol_define_local(y, int_at(300)), 1);
    symtab_begin_block();
    symtab_begin_block();
    // A global definition is refused while the name has a binding in any open block.
    EXPECT_EQ(symbol_define_global(y, int_at(301)), 0); // bound in an open block
    EXPECT_EQ(symtab_level(), 3);
    // This closes all three open blocks at once. y was bound only in block 1, so it is left
    // unbound, and x returns to its level-0 value.
    symtab_pop_to_global();
    EXPECT_EQ(symtab_level(), 0);
    EXPECT_EQ(symbol_current_value(x)->address, 100);
    EXPECT_EQ(symbol_current_value(y), nullptr);

    // Bindings closed blocks gave back serve the next blocks.
    for (int i = 0; i < 300; i++) {
        // Each block binds one of seven names and then gives the binding back, so 300 rounds reuse
        // the freed bindings rather than piling them up.
        symtab_begin_block();
        symbol_define_local(sym("t" + std::to_string(i % 7)), int_at(i));
        symtab_end_block();
    }
    EXPECT_EQ(symbol_current_value(sym("t3")), nullptr);
}

TEST_F(SymtabTest, SetTypeAndSetAddress)
{
    Type *function = type_make_function(type_int(), nullptr);
    Symbol *f = sym("f");
    // Setting a type on an unbound symbol creates a value with no location, and its address is -1.
    EXPECT_EQ(symbol_set_type(f, function), 1);
    symbol_value *value = symbol_current_value(f);
    EXPECT_EQ(value_type(value), function);
    EXPECT_EQ(value->loctype, LOC_NONE);
    EXPECT_EQ(value->address, -1);
    EXPECT_EQ(symbol_set_address(f, LOC_ADDRESS, 0x4000), 1);
    EXPECT_EQ(symbol_current_value(f), value); // changed in place
    EXPECT_EQ(value->type, function);
    EXPECT_EQ(value->loctype, LOC_ADDRESS);
    EXPECT_EQ(value->address, 0x4000);

    Symbol *g = sym("g");
    // Setting an address on an unbound symbol defaults its type to int. A later set_type keeps the
    // 0x5000 address.
    EXPECT_EQ(symbol_set_address(g, LOC_ADDRESS, 0x5000), 1);
    EXPECT_EQ(symbol_current_value(g)->type, type_int());
    EXPECT_EQ(symbol_set_type(g, type_char()), 1);
    EXPECT_EQ(symbol_current_value(g)->address, 0x5000);

    // An enum constant carries its value in constant, with location LOC_CONSTANT and address 0. An
    // ordinary value's constant is null.
    symbol_value *constant = value_make_enum_const(type_int(), lt_int_new(3));
    EXPECT_EQ(constant->loctype, LOC_CONSTANT);
    EXPECT_EQ(constant->address, 0);
    EXPECT_EQ(lt_int_of(constant->constant), 3);
    EXPECT_EQ(value_make(type_int(), LOC_NONE, -1)->constant, nullptr);
}

TEST_F(SymtabTest, NextSymbolWalksTheCurrentBlockInBindingOrder)
{
    symbol_value *value = nullptr;
    // A second argument of 1 starts the walk and 0 continues it. value receives each symbol's
    // binding. With nothing bound at this level, the first call yields null.
    EXPECT_EQ(symtab_next_symbol(&value, 1), nullptr);
    for (const char *name : {"c", "a", "b"})
        symbol_define_local(sym(name), int_at(name[0]));
    symtab_begin_block();
    symbol_define_local(sym("inner"), int_at(1));
    // The walk sees only the innermost block, so the outer c, a and b are not reached from here.
    EXPECT_EQ(symtab_next_symbol(&value, 1), sym("inner"));
    EXPECT_EQ(symtab_next_symbol(&value, 0), nullptr);
    symtab_end_block();

    std::string order;
    // The order is binding order, "cab", not sorted order. Each address was set to its name's
    // first character code.
    for (Symbol *s = symtab_next_symbol(&value, 1); s; s = symtab_next_symbol(&value, 0)) {
        order += symbol_name(s);
        EXPECT_EQ(value->address, symbol_name(s)[0]);
    }
    EXPECT_EQ(order, "cab");
}

using SymtabDeathTest = SymtabTest;

TEST_F(SymtabDeathTest, EndingTheGlobalBlockIsFatal)
{
    // The global block cannot be ended. The process exits with code 255, and the pattern must
    // match the whole output.
    EXPECT_EXIT((both_streams_seen(), symtab_end_block()), ExitedWithCode(255),
                "^Fatal internal error:\nsymtab:  too many end blocks\n\n$");
}

} // namespace
