/*
 * Exercises the generic table in two forms: a sorted array kept in key order, and an
 * open-addressing hash. Both store keys and values of the byte sizes given at initialization in
 * t.slots, which each test frees itself. TextTable wraps the sorted form with char-pointer keys,
 * so every call passes the address of a pointer, not the text itself. keys_in_order walks a table
 * with the position-based iterator. Random churn is checked against std::map models, growth sizes
 * and hash values are pinned with worked numbers, and the hash form is checked to refuse its two
 * slot-marker keys.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "table.h"

namespace {

// A sorted table of text keys and int values, as the tables in use are built.
struct TextTable {
    table t;
    TextTable() { EXPECT_EQ(table_init_sorted(&t, sizeof(char *), sizeof(int), table_cmp_string), 0); }
    ~TextTable() { free(t.slots); }
    // Passing &key stores the pointer itself as the key, so the text must outlive the table.
    int insert(const char *key, int value) { return table_sorted_insert(&t, &key, &value); }
    const int *find(const char *key) { return static_cast<const int *>(table_lookup(&t, &key)); }
};

// The iterator gives the address of each stored key, and memcpy reads the char pointer out of
// those bytes.
std::vector<std::string> keys_in_order(const table *t)
{
    std::vector<std::string> keys;
    int32_t position;
    void *key;
    // Reset puts the position before the first slot, at -1, which is what the empty-table test
    // checks.
    table_iter_reset(t, &position);
    while (table_iter_next(t, &position, &key, nullptr)) {
        const char *text;
        memcpy(&text, key, sizeof text);
        keys.push_back(text);
    }
    return keys;
}

} // namespace

TEST(Table, SortedIterationIsInKeyOrder)
{
    TextTable table;
    for (const char *key : {"b", "a", "c"})
        table.insert(key, key[0]);
    EXPECT_EQ(keys_in_order(&table.t), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(*table.find("b"), 'b');
    EXPECT_EQ(table.find("d"), nullptr);
}

TEST(Table, InsertingAnExistingKeyReplacesKeyAndValue)
{
    TextTable table;
    char first[] = "name", second[] = "name";
    table.insert(first, 1);
    table.insert(second, 2);
    EXPECT_EQ(table.t.count, 1);
    EXPECT_EQ(*table.find("name"), 2);
    void *key;
    int32_t position;
    table_iter_reset(&table.t, &position);
    ASSERT_EQ(table_iter_next(&table.t, &position, &key, nullptr), 1);
    char *stored;
    memcpy(&stored, key, sizeof stored);
    // The pointers are compared, not the texts, because both hold "name".
    EXPECT_EQ(stored, second); // the new key's pointer is kept, not the old one
    EXPECT_EQ(table_iter_next(&table.t, &position, &key, nullptr), 0);
}

TEST(Table, SortedGrowthKeepsOrder)
{
    table t;
    ASSERT_EQ(table_init_sorted(&t, sizeof(int32_t), sizeof(int32_t), table_cmp_int), 0);
    std::vector<int32_t> capacities;
    std::mt19937 random(7);
    std::map<int32_t, int32_t> model;
    while (model.size() < 131) {
        // Keys fall in -1000 to 1000, and repeats are skipped, so the model holds 131 distinct
        // keys. Each value is that key's insertion index.
        int32_t key = (int32_t)(random() % 2001) - 1000, value = (int32_t)model.size();
        if (model.count(key))
            continue;
        ASSERT_EQ(table_sorted_insert(&t, &key, &value), 0);
        model[key] = value;
        if (capacities.empty() || capacities.back() != t.capacity)
            capacities.push_back(t.capacity);
        if (model.size() == 10) {
            EXPECT_EQ(t.capacity, 10); // the eleventh insertion grows it
        }
    }
    // The listed sizes follow capacity * 3 / 2 + 10 in integer arithmetic, for example 25 * 3 / 2
    // + 10 = 47. The 131st key outgrows 130 and brings 205.
    EXPECT_EQ(capacities, (std::vector<int32_t>{10, 25, 47, 80, 130, 205}));
    int32_t position;
    void *key, *value;
    auto expected = model.begin();
    table_iter_reset(&t, &position);
    while (table_iter_next(&t, &position, &key, &value)) {
        ASSERT_NE(expected, model.end());
        // Exactly 4 raw bytes are compared, the size of each int32_t key and value.
        EXPECT_EQ(0, memcmp(key, &expected->first, 4));
        EXPECT_EQ(0, memcmp(value, &expected->second, 4));
        ++expected;
    }
    EXPECT_EQ(expected, model.end());
    free(t.slots);
}

TEST(Table, DeleteAndEmptyTable)
{
    TextTable table;
    EXPECT_EQ(table.find("x"), nullptr);
    int32_t position;
    table_iter_reset(&table.t, &position);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(table_iter_next(&table.t, &position, nullptr, nullptr), 0);

    const char *only = "only";
    table.insert(only, 1);
    // A delete returns 0 when it removed the key and 1 when the key was absent, so the second
    // delete of "only" gives 1.
    EXPECT_EQ(table_sorted_delete(&table.t, &only), 0);
    EXPECT_EQ(table.t.count, 0);
    EXPECT_EQ(table_sorted_delete(&table.t, &only), 1);

    for (const char *key : {"a", "b", "c", "d"})
        table.insert(key, 0);
    const char *b = "b";
    EXPECT_EQ(table_sorted_delete(&table.t, &b), 0);
    EXPECT_EQ(keys_in_order(&table.t), (std::vector<std::string>{"a", "c", "d"}));
}

// table_find gives 1 and the key's index when the key is present. Otherwise it gives 0 and the
// index where the key would be inserted. "c" would go between b at 0 and d at 1, so its index is
// 1, and "g" would go after all three, so its index is 3.
TEST(Table, FindGivesTheInsertionPosition)
{
    TextTable table;
    for (const char *key : {"b", "d", "f"})
        table.insert(key, 0);
    struct Case {
        const char *key;
        int found;
        int32_t position;
    } cases[] = {{"a", 0, 0}, {"b", 1, 0}, {"c", 0, 1}, {"f", 1, 2}, {"g", 0, 3}};
    for (const Case &c : cases) {
        int32_t position = -9;
        EXPECT_EQ(table_find(&table.t, &c.key, &position), c.found) << c.key;
        EXPECT_EQ(position, c.position) << c.key;
    }
}

TEST(Table, StockComparesReturnTheSign)
{
    auto texts = [](int (*compare)(const void *, const void *), const char *a, const char *b) {
        return compare(&a, &b);
    };
    // A null string sorts before every string, including "".
    EXPECT_EQ(texts(table_cmp_string, nullptr, nullptr), 0);
    EXPECT_LT(texts(table_cmp_string, nullptr, ""), 0);
    EXPECT_GT(texts(table_cmp_string, "", nullptr), 0);
    // 'B' is 0x42 and 'a' is 0x61, so byte order puts capitals first, while the nocase compare
    // ignores that.
    EXPECT_LT(texts(table_cmp_string, "B", "a"), 0); // byte order: capitals first
    EXPECT_GT(texts(table_cmp_string, "\xe9", "z"), 0); // bytes compare unsigned
    EXPECT_EQ(texts(table_cmp_string_nocase, "Vek_Arch", "VEK_ARCH"), 0);
    EXPECT_GT(texts(table_cmp_string_nocase, "b", "A"), 0);
    EXPECT_LT(texts(table_cmp_string_nocase, nullptr, "A"), 0);

    auto ints = [](int (*compare)(const void *, const void *), int32_t a, int32_t b) {
        return compare(&a, &b);
    };
    // INT32_MIN against INT32_MAX is -1 when signed but 1 as unsigned, because INT32_MIN has the
    // bit pattern 0x80000000. Every result must be exactly -1, 0 or 1, even at these extremes.
    struct Case {
        int32_t a, b;
        int signed_result, unsigned_result;
    } cases[] = {
        {1, 2, -1, -1}, {2, 2, 0, 0}, {INT32_MIN, INT32_MAX, -1, 1}, {INT32_MAX, -1, 1, -1},
        {-1, 0, -1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ints(table_cmp_int, c.a, c.b), c.signed_result) << c.a << " " << c.b;
        EXPECT_EQ(ints(table_cmp_int_diff, c.a, c.b), c.signed_result) << c.a << " " << c.b;
        EXPECT_EQ(ints(table_cmp_unsigned, c.a, c.b), c.unsigned_result) << c.a << " " << c.b;
    }
    double low = -0.5, high = 2.25;
    EXPECT_EQ(table_cmp_double(&low, &high), -1);
    EXPECT_EQ(table_cmp_double(&high, &low), 1);
    EXPECT_EQ(table_cmp_double(&low, &low), 0);
}

TEST(Table, HashFunctionsAndProbeSteps)
{
    const char *ab = "ab", *empty = "";
    // The value matches h = h * 97 + byte starting from 0: "a" gives 97, then 97 * 97 + 98 for
    // "ab".
    EXPECT_EQ(table_hash_string(&ab), 97u * 97 + 98);
    EXPECT_EQ(table_hash_string(&empty), 0u);
    uint32_t key = 0xFFFFFFF3;
    // 0x3FFFFFFC is 0xFFFFFFF3 shifted right by two.
    EXPECT_EQ(table_hash_int(&key), 0x3FFFFFFCu);
    // The step depends on the hash modulo 18, so 18 gets the same step as 0, and the hash is
    // reduced as unsigned.
    EXPECT_EQ(table_probe_step(0), 3);
    EXPECT_EQ(table_probe_step(17), 59);
    EXPECT_EQ(table_probe_step(18), 3);
    EXPECT_EQ(table_probe_step(0xFFFFFFFFu), 11); // unsigned: 0xFFFFFFFF % 18 is 3
}

TEST(TableHash, ChurnMatchesAModel)
{
    table t;
    ASSERT_EQ(table_init_string_hash(&t), 0);
    std::vector<std::string> names;
    for (int i = 0; i < 300; i++)
        names.push_back("name" + std::to_string(i) + (i % 3 ? "\xff\xfe" : "")); // high bytes too
    std::map<std::string, intptr_t> model;
    std::mt19937 random(11);
    for (int step = 0; step < 20000; step++) {
        const std::string &name = names[random() % names.size()];
        const char *key = name.c_str();
        if (random() % 3 == 0) {
            // The expected result is 0 when the model held the name, and 1 otherwise.
            EXPECT_EQ(table_hash_delete(&t, &key), model.erase(name) ? 0 : 1);
        } else {
            intptr_t value = step;
            ASSERT_EQ(table_hash_insert(&t, &key, &value), 0);
            model[name] = value;
        }
        ASSERT_EQ(t.count, (int32_t)model.size());
        // After every step, live entries plus deleted slots stay at most half the capacity plus
        // one.
        ASSERT_LE(t.count + t.deleted, t.capacity / 2 + 1);
    }
    for (const std::string &name : names) {
        const char *key = name.c_str();
        const void *value = table_lookup(&t, &key);
        auto expected = model.find(name);
        ASSERT_EQ(value != nullptr, expected != model.end()) << name;
        if (value != nullptr) {
            EXPECT_EQ(0, memcmp(value, &expected->second, sizeof(intptr_t)));
        }
    }
    size_t iterated = 0;
    int32_t position;
    table_iter_reset(&t, &position);
    // Iteration must skip both empty and deleted slots, so it counts only the live entries.
    while (table_iter_next(&t, &position, nullptr, nullptr))
        iterated++;
    EXPECT_EQ(iterated, model.size());
    free(t.slots);
}

// Re-inserting an existing key replaces its value in place. An insert followed by a delete must
// reuse slots instead of piling up deleted ones, so 10000 such pairs still fit in 64 slots.
TEST(TableHash, ReplacingAndChurnDoNotGrowTheArray)
{
    table t;
    ASSERT_EQ(table_init_int_hash(&t), 0);
    uint32_t key = 12345;
    intptr_t value = 1;
    for (int i = 0; i < 1000; i++) // the same key again is no new entry
        ASSERT_EQ(table_hash_insert(&t, &key, &value), 0);
    EXPECT_EQ(t.count, 1);
    for (uint32_t k = 20000; k < 30000; k++) { // one live entry, ever new deleted ones
        ASSERT_EQ(table_hash_insert(&t, &k, &value), 0);
        ASSERT_EQ(table_hash_delete(&t, &k), 0);
        ASSERT_EQ(table_hash_delete(&t, &k), 1);
    }
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.capacity, 64);
    EXPECT_NE(table_lookup(&t, &key), nullptr);
    free(t.slots);
}

// 33 keys is 64 / 2 + 1, the most 64 slots may hold. The 34th doubles the capacity to 128, and
// every key must still be found after the move.
TEST(TableHash, DoublesPastHalfFull)
{
    table t;
    ASSERT_EQ(table_init_int_hash(&t), 0);
    intptr_t value = 0;
    for (uint32_t k = 1; k <= 33; k++)
        table_hash_insert(&t, &k, &value);
    EXPECT_EQ(t.capacity, 64);
    uint32_t next = 34;
    table_hash_insert(&t, &next, &value);
    EXPECT_EQ(t.capacity, 128);
    for (uint32_t k = 1; k <= 34; k++)
        EXPECT_NE(table_lookup(&t, &k), nullptr) << k;
    free(t.slots);
}

TEST(TableHashDeath, SlotMarksCannotBeKeys)
{
    table t;
    ASSERT_EQ(table_init_int_hash(&t), 0);
    intptr_t value = 0;
    // 0 and 0xFFFFFFFF are refused as keys, and each insertion fails an assertion and exits with
    // 255.
    for (uint32_t key : {0u, 0xFFFFFFFFu})
        EXPECT_EXIT(table_hash_insert(&t, &key, &value), testing::ExitedWithCode(255),
                    "Assertion failed");
    free(t.slots);
}
