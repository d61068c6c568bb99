// Keyed container: fixed-size keys and values copied into the slots of one
// array (a slot is the key's bytes followed by the value's bytes), found with a
// compare callback. Two modes:
//   sorted  the first count slots hold the entries in ascending key order, found
//           by binary search; iteration gives key order. Every table in use.
//   hash    open addressing over a power-of-two array with an odd probe step;
//           slots are marked empty or deleted through callbacks.
// A table keyed by text stores the text's pointer (key_size sizeof(char *)) and
// never copies or frees the text: its owner does. Slots are not aligned; read
// keys and values with memcpy.
//
// Results: 0 success, 1 out of memory (the table is then as it was) or, for the
// deletes, key absent. Positions are slot indexes; an iteration starts at -1.
#pragma once

#include <cstdint>

typedef int (*table_compare_fn)(const void *key, const void *slot);
typedef int (*table_slot_test_fn)(const void *slot);
typedef void (*table_slot_mark_fn)(void *slot);
typedef uint32_t (*table_hash_fn)(const void *key);

enum { TABLE_SORTED = 1, TABLE_HASH = 2 };

struct table {
    int32_t mode;
    int32_t count;    // live entries
    int32_t capacity; // slots in the array
    int32_t key_size;
    int32_t slot_size; // key_size plus the value's size
    table_compare_fn compare;
    table_slot_test_fn is_empty;     // hash mode: the slot never held an entry
    table_slot_mark_fn make_empty;   // hash mode
    table_slot_test_fn is_deleted;   // hash mode: the slot's entry was deleted
    table_slot_mark_fn make_deleted; // hash mode
    table_hash_fn hash;              // hash mode
    int32_t deleted;                 // hash mode: slots marked deleted
    unsigned char *slots;
};

// Capacity 10. 1 when the array cannot be had: the table must not be used then.
int table_init_sorted(table *t, int32_t key_size, int32_t value_size, table_compare_fn compare);
// Capacity 64, every slot marked empty.
int table_init_hash(table *t, int32_t key_size, int32_t value_size, table_compare_fn compare,
                    table_hash_fn hash, table_slot_test_fn is_empty,
                    table_slot_mark_fn make_empty, table_slot_test_fn is_deleted,
                    table_slot_mark_fn make_deleted);
// Stock hash tables with pointer-sized values: text keys (table_cmp_string,
// table_hash_string) or 32-bit keys (table_cmp_unsigned, table_hash_int). In
// both a key of 0 marks an empty slot and a key of all ones a deleted one, so
// those keys cannot be stored (inserting one is an assertion failure).
int table_init_string_hash(table *t);
int table_init_int_hash(table *t);

// 1 and *position = the key's slot, or 0 and *position = where it would go.
int table_find(const table *t, const void *key, int32_t *position);
int table_bsearch(const table *t, const void *key, int32_t *position);
int table_hash_probe(const table *t, const void *key, int32_t *position);
// The value bytes inside the key's slot, valid until the table next changes.
void *table_lookup(const table *t, const void *key);

// An existing key gets the new key and value bytes over its slot.
int table_sorted_insert(table *t, const void *key, const void *value);
int table_sorted_delete(table *t, const void *key);
int table_hash_insert(table *t, const void *key, const void *value);
int table_hash_delete(table *t, const void *key);

void table_iter_reset(const table *t, int32_t *position);
// Advances to the next entry; key and value (either may be null) receive
// pointers to its bytes. 1, or 0 past the last entry.
int table_iter_next(const table *t, int32_t *position, void **key, void **value);

// Stock compares of two keys (the searched key, then the slot).
int table_cmp_string(const void *key, const void *slot); // null before any text
int table_cmp_string_nocase(const void *key, const void *slot);
int table_cmp_int(const void *key, const void *slot);
int table_cmp_unsigned(const void *key, const void *slot);
int table_cmp_int_diff(const void *key, const void *slot); // the sign of a - b
int table_cmp_double(const void *key, const void *slot);

uint32_t table_hash_string(const void *key); // h = h * 97 + c over the text
uint32_t table_hash_int(const void *key);    // the key shifted right by 2
int32_t table_probe_step(uint32_t hash);
