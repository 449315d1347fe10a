// Chained hash table from byte-string keys to small byte-string values, used to
// index a node's children and attributes and the object database's tables.
// Keys and values are copied into the entry (each at most 65,535 bytes); keys are
// compared by length and bytes, so callers that count a text's NUL store it too.
// Iteration goes bucket by bucket and, inside a bucket, in insertion order.
// A bucket array the caller does not give is made by the first insert.
// A table keeps its bucket count unless its owner lets it grow: it then doubles
// the buckets whenever it holds more entries than buckets, so lookups stay short
// for any number of entries. Growing splits each chain in order, so a grown table
// iterates as one made with the larger count would; an iterator that is walking
// the table while an insert grows it may miss or repeat entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor_alloc.h"

// Links shared by bucket heads and entries; a head is an entry with no payload.
struct qor_hash_entry {
    qor_hash_entry *next;
    qor_hash_entry *prev;
    uint16_t key_len;
    uint16_t value_len;
    // key bytes padded to a multiple of 4, then the value bytes, follow the header
};

using qor_hash_release_fn = void (*)(void *value, size_t value_len, void *user_data);

struct qor_hash {
    qor_hash_entry *buckets;
    qor_allocator *allocator;
    uint32_t nbuckets;  // a power of two
    uint32_t count;
    qor_hash_release_fn release;
    void *user_data;
    bool buckets_given;
    bool header_given;
    bool grows;  // doubles the buckets when count exceeds them
};

struct qor_hash_iter {
    qor_hash *table;
    uint32_t bucket;
    qor_hash_entry *entry;  // next entry to hand out, or null
};

constexpr size_t QOR_HASH_MAX_LEN = 65535;
constexpr uint32_t QOR_HASH_MAX_BUCKETS = 1u << 24;  // a growing table stops here

// The table's hash of a key (before masking with the bucket count).
uint32_t qor_hash_key(const void *key, size_t key_len);

[[nodiscard]] qor_hash *qor_hash_construct(qor_allocator *allocator, qor_hash_entry *buckets,
                                           uint32_t nbuckets, qor_hash_release_fn release, void *user_data);
[[nodiscard]] qor_hash *qor_hash_init(qor_hash *header, qor_allocator *allocator, qor_hash_entry *buckets,
                                      uint32_t nbuckets, qor_hash_release_fn release, void *user_data);
[[nodiscard]] qor_hash *qor_hash_shallow_construct(qor_allocator *allocator);
size_t qor_hash_mem_needed(uint32_t nbuckets);
// Lets the table grow (or keeps its bucket count from now on).
void qor_hash_set_growing(qor_hash *table, bool grows);

[[nodiscard]] int qor_hash_insert(qor_hash *table, const void *key, size_t key_len, const void *value,
                                  size_t value_len, void **value_out);
[[nodiscard]] int qor_hash_find(const qor_hash *table, const void *key, size_t key_len, void **value_out,
                                size_t *value_len_out);
int qor_hash_delete(qor_hash *table, const void *key, size_t key_len);
void qor_hash_clear(qor_hash *table);
void qor_hash_destruct(qor_hash *table);
uint32_t qor_hash_count(const qor_hash *table);

[[nodiscard]] qor_hash_iter *qor_hash_iter_construct(qor_hash *table);
int qor_hash_iter_next(qor_hash_iter *iter, const void **key_out, size_t *key_len_out, void **value_out,
                       size_t *value_len_out);
void qor_hash_iter_destruct(qor_hash_iter *iter);

// Size helpers and the memory estimate of a table (header, buckets and entries).
size_t qor_hash_padded_key_len(size_t key_len);
size_t qor_hash_entry_size(size_t key_len, size_t value_len);
size_t qor_hash_buckets_size(uint32_t nbuckets);
size_t qor_hash_mem_use(const qor_hash *table);
