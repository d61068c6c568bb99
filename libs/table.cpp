/*
 * Keeps key-value entries of fixed byte sizes in one flat array of slots, each slot the key bytes
 * followed by the value bytes, in one of two modes. A sorted table keeps slots ordered by compare,
 * finds keys by binary search, and shifts entries on insert and delete. A hash table uses open
 * addressing with a step chosen from the hash, and marks free and removed slots through
 * caller-supplied test and mark functions. table_find, table_lookup and the iterator work in
 * either mode; the insert and delete functions belong to one mode each and assert it. Stock
 * comparators and hashes, and ready hash setups for text-pointer and unsigned integer keys,
 * complete the set.
 */
#include "table.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "xmem.h"

static unsigned char *slot_at(const table *t, int32_t position)
{
    // The product is taken in size_t, so a large position times the slot size does not overflow
    // int32_t.
    return t->slots + (size_t)position * t->slot_size;
}

static void clear_fields(table *t, int32_t mode, int32_t key_size, int32_t value_size,
                         table_compare_fn compare)
{
    // Zeroing clears count, deleted and the hash callbacks, which a sorted table never sets.
    mem_zero(t, sizeof *t);
    t->mode = mode;
    t->key_size = key_size;
    t->slot_size = key_size + value_size;
    t->compare = compare;
}

int table_init_sorted(table *t, int32_t key_size, int32_t value_size, table_compare_fn compare)
{
    clear_fields(t, TABLE_SORTED, key_size, value_size, compare);
    // A sorted table starts with 10 uninitialised slots; only the first count slots are ever read.
    t->slots = static_cast<unsigned char *>(malloc((size_t)10 * t->slot_size));
    if (t->slots == nullptr)
        return 1;
    t->capacity = 10;
    return 0;
}

// A new array of capacity empty slots, or null.
static unsigned char *empty_slots(const table *t, int32_t capacity)
{
    unsigned char *slots = static_cast<unsigned char *>(malloc((size_t)capacity * t->slot_size));
    if (slots != nullptr)
        for (int32_t i = 0; i < capacity; i++)
            t->make_empty(slots + (size_t)i * t->slot_size);
    return slots;
}

int table_init_hash(table *t, int32_t key_size, int32_t value_size, table_compare_fn compare,
                    table_hash_fn hash, table_slot_test_fn is_empty,
                    table_slot_mark_fn make_empty, table_slot_test_fn is_deleted,
                    table_slot_mark_fn make_deleted)
{
    clear_fields(t, TABLE_HASH, key_size, value_size, compare);
    t->hash = hash;
    t->is_empty = is_empty;
    t->make_empty = make_empty;
    t->is_deleted = is_deleted;
    t->make_deleted = make_deleted;
    t->slots = empty_slots(t, 64);
    if (t->slots == nullptr)
        return 1;
    t->capacity = 64;
    return 0;
}

// Slot marks of the stock hash tables: a key of 0 is empty, all ones deleted.
static int pointer_key_empty(const void *slot)
{
    // Keys are read with memcpy, so slots need no alignment. A null pointer marks an empty slot
    // and -1 (all ones) a deleted one; table_hash_insert asserts that no stored key equals either
    // mark.
    intptr_t key;
    memcpy(&key, slot, sizeof key);
    return key == 0;
}

static int pointer_key_deleted(const void *slot)
{
    intptr_t key;
    memcpy(&key, slot, sizeof key);
    return key == -1;
}

static void pointer_key_mark(void *slot, intptr_t mark)
{
    memcpy(slot, &mark, sizeof mark);
}

static void pointer_key_make_empty(void *slot) { pointer_key_mark(slot, 0); }
static void pointer_key_make_deleted(void *slot) { pointer_key_mark(slot, -1); }

static int int_key_empty(const void *slot)
{
    uint32_t key;
    memcpy(&key, slot, sizeof key);
    return key == 0;
}

static int int_key_deleted(const void *slot)
{
    uint32_t key;
    memcpy(&key, slot, sizeof key);
    return key == UINT32_MAX;
}

static void int_key_mark(void *slot, uint32_t mark)
{
    memcpy(slot, &mark, sizeof mark);
}

static void int_key_make_empty(void *slot) { int_key_mark(slot, 0); }
static void int_key_make_deleted(void *slot) { int_key_mark(slot, UINT32_MAX); }

int table_init_string_hash(table *t)
{
    // The key is the char pointer itself, compared and hashed by the text it points to. Only the
    // pointer is copied into the slot, so the text must stay alive while the entry is in the
    // table.
    return table_init_hash(t, sizeof(char *), sizeof(void *), table_cmp_string,
                           table_hash_string, pointer_key_empty, pointer_key_make_empty,
                           pointer_key_deleted, pointer_key_make_deleted);
}

int table_init_int_hash(table *t)
{
    return table_init_hash(t, sizeof(uint32_t), sizeof(void *), table_cmp_unsigned,
                           table_hash_int, int_key_empty, int_key_make_empty, int_key_deleted,
                           int_key_make_deleted);
}

int table_bsearch(const table *t, const void *key, int32_t *position)
{
    // On a miss, lo is where the key belongs to keep the order: with keys 10, 20, 30, the key 25
    // ends with lo = 2.
    int32_t lo = 0, hi = t->count - 1;
    while (lo <= hi) {
        // This form avoids overflowing lo + hi.
        int32_t mid = lo + (hi - lo) / 2;
        int r = t->compare(key, slot_at(t, mid));
        if (r < 0) {
            hi = mid - 1;
        } else if (r > 0) {
            lo = mid + 1;
        } else {
            *position = mid;
            return 1;
        }
    }
    *position = lo;
    return 0;
}

int32_t table_probe_step(uint32_t hash)
{
    static const int32_t steps[18] = {3,  5,  7,  11, 13, 17, 19, 23, 29,
                                      31, 37, 41, 43, 47, 51, 53, 57, 59};
    // Every step is odd. Hash capacities start at 64 and only ever double, so they are powers of
    // two, and an odd step visits every slot before returning to the first.
    return steps[hash % 18];
}

int table_hash_probe(const table *t, const void *key, int32_t *position)
{
    uint32_t h = t->hash(key);
    int32_t at = (int32_t)(h % (uint32_t)t->capacity);
    int32_t step = table_probe_step(h) % t->capacity;
    int32_t first_deleted = -1;
    for (int32_t probe = 0; probe < t->capacity; probe++) {
        const unsigned char *slot = slot_at(t, at);
        if (t->is_empty(slot)) {
            *position = first_deleted >= 0 ? first_deleted : at;
            return 0;
        }
        if (t->is_deleted(slot)) {
            if (first_deleted < 0)
                first_deleted = at;
        } else if (t->compare(key, slot) == 0) {
            *position = at;
            return 1;
        }
        at = (at + step) % t->capacity;
    }
    // The load is kept at most half the array, so an empty slot is always met.
    VEK_ASSERT(false);
    return 0;
}

int table_find(const table *t, const void *key, int32_t *position)
{
    return t->mode == TABLE_HASH ? table_hash_probe(t, key, position)
                                 : table_bsearch(t, key, position);
}

void *table_lookup(const table *t, const void *key)
{
    int32_t position;
    // An empty table gives null at once. The returned value pointer points into the slot array, so
    // any insert that grows or rehashes the table invalidates it.
    if (t->count == 0 || !table_find(t, key, &position))
        return nullptr;
    return slot_at(t, position) + t->key_size;
}

static void fill_slot(const table *t, unsigned char *slot, const void *key, const void *value)
{
    memcpy(slot, key, t->key_size);
    memcpy(slot + t->key_size, value, t->slot_size - t->key_size);
}

int table_sorted_insert(table *t, const void *key, const void *value)
{
    VEK_ASSERT(t->mode == TABLE_SORTED);
    int32_t position;
    // An existing key has its slot overwritten in place, and count stays the same.
    if (table_bsearch(t, key, &position)) {
        fill_slot(t, slot_at(t, position), key, value);
        return 0;
    }
    if (t->count == t->capacity) {
        // Capacity grows 10, 25, 47 and so on. It is computed in 64 bits and refused once capacity
        // times slot_size would pass INT32_MAX.
        int64_t capacity = (int64_t)t->capacity * 3 / 2 + 10;
        if (capacity > INT32_MAX / t->slot_size)
            return 1;
        void *slots = realloc(t->slots, (size_t)capacity * t->slot_size);
        if (slots == nullptr)
            return 1;
        t->slots = static_cast<unsigned char *>(slots);
        t->capacity = (int32_t)capacity;
    }
    unsigned char *slot = slot_at(t, position);
    // position is an index, so it stays valid after realloc moves the array. The entries from
    // position on shift up by one slot.
    memmove(slot + t->slot_size, slot, (size_t)(t->count - position) * t->slot_size);
    fill_slot(t, slot, key, value);
    t->count++;
    return 0;
}

int table_sorted_delete(table *t, const void *key)
{
    VEK_ASSERT(t->mode == TABLE_SORTED);
    int32_t position;
    if (!table_bsearch(t, key, &position))
        return 1;
    unsigned char *slot = slot_at(t, position);
    // The gap is closed; the capacity never shrinks.
    memmove(slot, slot + t->slot_size, (size_t)(t->count - position - 1) * t->slot_size);
    t->count--;
    return 0;
}

// Moves every live entry into a fresh array of the given capacity; deleted
// slots are dropped on the way. 1 and nothing changed when it cannot be had.
static int rehash(table *t, int32_t capacity)
{
    // The copy carries every field and callback. If the new array cannot be had, t is left
    // untouched.
    table moved = *t;
    moved.slots = empty_slots(t, capacity);
    if (moved.slots == nullptr)
        return 1;
    moved.capacity = capacity;
    moved.deleted = 0;
    for (int32_t i = 0; i < t->capacity; i++) {
        const unsigned char *slot = slot_at(t, i);
        if (t->is_empty(slot) || t->is_deleted(slot))
            continue;
        int32_t position;
        // A slot begins with its key, so the slot itself serves as the probe key. The new array
        // has no deleted slots and the keys are distinct, so each probe ends on an empty slot.
        table_hash_probe(&moved, slot, &position);
        memcpy(slot_at(&moved, position), slot, t->slot_size);
    }
    free(t->slots);
    *t = moved;
    return 0;
}

// Deleted slots fill the array as much as live ones: past half full the array
// is rebuilt, twice as large when the live entries alone need it, else at the
// same size, so that churn of inserts and deletes never makes it grow.
static int keep_load_down(table *t)
{
    // With capacity 64, a rebuild happens once count plus deleted reaches 33. A count of 20 (above
    // 16) doubles the array to 128; a count of 10 with 23 deleted rebuilds it at 64, clearing the
    // deleted slots.
    if (t->count + t->deleted <= t->capacity / 2)
        return 0;
    int32_t capacity = t->capacity;
    if (t->count > capacity / 4) {
        if (capacity > INT32_MAX / 2 / t->slot_size)
            return 1;
        capacity *= 2;
    }
    return rehash(t, capacity);
}

int table_hash_insert(table *t, const void *key, const void *value)
{
    VEK_ASSERT(t->mode == TABLE_HASH);
    // The whole entry is built first so the empty and deleted tests see the full key bytes before
    // anything changes.
    std::vector<unsigned char> entry(t->slot_size);
    fill_slot(t, entry.data(), key, value);
    VEK_ASSERT(!t->is_empty(entry.data()) && !t->is_deleted(entry.data()));
    // The load is checked before probing because a rehash moves slots; it happens even when the
    // key is already present.
    if (keep_load_down(t) != 0)
        return 1;
    int32_t position;
    int found = table_hash_probe(t, key, &position);
    unsigned char *slot = slot_at(t, position);
    if (!found) {
        // Reusing a deleted slot lowers deleted, so count plus deleted stays the number of slots
        // that are not empty.
        if (t->is_deleted(slot))
            t->deleted--;
        t->count++;
    }
    memcpy(slot, entry.data(), t->slot_size);
    return 0;
}

int table_hash_delete(table *t, const void *key)
{
    VEK_ASSERT(t->mode == TABLE_HASH);
    int32_t position;
    if (!table_hash_probe(t, key, &position))
        return 1;
    // The slot is marked deleted rather than empty, because an empty slot would end the probe for
    // keys placed beyond it.
    t->make_deleted(slot_at(t, position));
    t->count--;
    t->deleted++;
    return 0;
}

void table_iter_reset(const table *t, int32_t *position)
{
    *position = -1;
}

int table_iter_next(const table *t, int32_t *position, void **key, void **value)
{
    int32_t next = *position + 1;
    if (t->mode == TABLE_HASH) {
        // A hash table is scanned across every slot, skipping empty and deleted ones; a sorted
        // table gives its first count slots in key order.
        while (next < t->capacity &&
               (t->is_empty(slot_at(t, next)) || t->is_deleted(slot_at(t, next))))
            next++;
        if (next >= t->capacity)
            return 0;
    } else if (next >= t->count) {
        return 0;
    }
    *position = next;
    if (key != nullptr)
        *key = slot_at(t, next);
    if (value != nullptr)
        *value = slot_at(t, next) + t->key_size;
    return 1;
}

static const char *text_key(const void *word)
{
    const char *text;
    memcpy(&text, word, sizeof text);
    return text;
}

static int sign(int64_t difference)
{
    return (difference > 0) - (difference < 0);
}

static int compare_texts(const void *key, const void *slot, int (*compare)(const char *, const char *))
{
    const char *a = text_key(key), *b = text_key(slot);
    // A null text sorts before any text and equals another null: a null a against a text b gives 0
    // - 1 = -1.
    if (a == nullptr || b == nullptr)
        return (a != nullptr) - (b != nullptr);
    return sign(compare(a, b));
}

int table_cmp_string(const void *key, const void *slot)
{
    return compare_texts(key, slot, strcmp);
}

int table_cmp_string_nocase(const void *key, const void *slot)
{
    return compare_texts(key, slot, strcasecmp);
}

template <typename T> static T value_of(const void *bytes)
{
    T value;
    memcpy(&value, bytes, sizeof value);
    return value;
}

int table_cmp_int(const void *key, const void *slot)
{
    // The difference of two int32_t values always fits in 64 bits, so its sign is exact, even for
    // INT32_MIN against INT32_MAX.
    return sign((int64_t)value_of<int32_t>(key) - value_of<int32_t>(slot));
}

int table_cmp_unsigned(const void *key, const void *slot)
{
    return sign((int64_t)value_of<uint32_t>(key) - value_of<uint32_t>(slot));
}

// The difference itself could overflow 32 bits; its sign is what callers use.
int table_cmp_int_diff(const void *key, const void *slot)
{
    return table_cmp_int(key, slot);
}

int table_cmp_double(const void *key, const void *slot)
{
    double a = value_of<double>(key), b = value_of<double>(slot);
    // A NaN is neither greater nor less than any value, so it compares equal to everything here.
    return (a > b) - (a < b);
}

uint32_t table_hash_string(const void *key)
{
    uint32_t h = 0;
    // A polynomial hash that wraps modulo 2^32: "ab" gives 97 * 97 + 98 = 9507.
    for (const char *c = text_key(key); *c != '\0'; c++)
        h = h * 97 + (unsigned char)*c;
    return h;
}

uint32_t table_hash_int(const void *key)
{
    // The low two bits are dropped, so keys such as 4 and 7 both hash to 1; compare tells them
    // apart.
    return value_of<uint32_t>(key) >> 2;
}
