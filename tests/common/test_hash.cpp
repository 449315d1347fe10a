// Accounting allocator and hash table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qor_alloc.h"
#include "qor_hash.h"

namespace {

// Known answers computed with an independent Python transcription of the hash
// (SuperFastHash variant, 16-bit reads high byte first, lone tail bytes signed).
TEST(Hash, KnownAnswers) {
    // Key lengths 1, 2, 3, 4, 6 and 11 leave remainders 1, 2, 3, 0, 2 and 3 modulo four, so each
    // tail path of the hash runs. The keys ending in 0x80 and 0xff fail if a tail byte is read as
    // unsigned.
    struct {
        // A std::string carries its own length, so the key with a trailing NUL is hashed over 6
        // bytes, terminator included.
        std::string key;
        uint32_t hash;
    } cases[] = {
        {"\x80", 0x0afd7ff4u},
        {"\x7f", 0xd2ecfa17u},
        {"ab", 0x786cc27eu},
        {"abc", 0x38d911c6u},
        {"ab\xff", 0x7b933a4du},
        {"abcd", 0xce5d1699u},
        {std::string("entry\0", 6), 0x6045572au},
        {"hello world", 0x498545c6u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qor_hash_key(c.key.data(), c.key.size()), c.hash) << c.key;
}

// Handed to the table as the callback's user pointer. It must outlive the table, because
// destruction still reports the remaining values.
struct Released {
    std::vector<std::string> values;
};

// Copies the bytes by length, since stored values need no terminator and the test reads them after
// the table has let them go.
void on_release(void *value, size_t len, void *user) {
    static_cast<Released *>(user)->values.emplace_back(static_cast<char *>(value), len);
}

TEST(Hash, BucketCountsAndLimits) {
    qor_allocator *a = qor_alloc_construct();
    // A count that is not a power of two is rounded down: 100 becomes 64, and qor_hash_mem_needed
    // applies the same rounding.
    qor_hash *t = qor_hash_construct(a, nullptr, 100, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nbuckets, 64u);
    EXPECT_EQ(qor_hash_mem_needed(100), 64 * sizeof(qor_hash_entry));
    EXPECT_EQ(qor_hash_construct(a, nullptr, 0, nullptr, nullptr), nullptr);

    // 65535 is the longest key accepted; 65536 is one byte over and is refused, for a value as
    // well as for a key.
    std::string big(65536, 'k');
    EXPECT_EQ(qor_hash_insert(t, big.data(), big.size(), "v", 1, nullptr), -1);
    EXPECT_EQ(qor_hash_insert(t, "k", 1, big.data(), big.size(), nullptr), -1);
    EXPECT_EQ(qor_hash_insert(t, big.data(), 65535, "v", 1, nullptr), 0);
    // One entry shows that the two refused inserts left nothing behind.
    EXPECT_EQ(qor_hash_count(t), 1u);
    qor_hash_destruct(t);
    // The counters live in the allocator, so they are compared after the table is gone but before
    // the allocator is.
    EXPECT_EQ(a->allocated, a->released);
    qor_alloc_destruct(a);
}

TEST(Hash, ReplaceDeleteClearAndCallback) {
    qor_allocator *a = qor_alloc_construct();
    Released rel;
    qor_hash *t = qor_hash_construct(a, nullptr, 16, on_release, &rel);
    ASSERT_NE(t, nullptr);
    void *v = nullptr;
    // Length 4 takes in the terminating NUL, which is why the later lookup with length 3 misses.
    ASSERT_EQ(qor_hash_insert(t, "key", 4, "first", 5, nullptr), 0);
    // Inserting an existing key releases the old value during the call and points v at the stored
    // new one; the count stays at 1.
    ASSERT_EQ(qor_hash_insert(t, "key", 4, "second", 6, &v), 0);
    EXPECT_EQ(qor_hash_count(t), 1u);
    ASSERT_EQ(rel.values.size(), 1u);
    EXPECT_EQ(rel.values[0], "first");
    EXPECT_EQ(memcmp(v, "second", 6), 0);

    size_t len = 0;
    ASSERT_EQ(qor_hash_find(t, "key", 4, &v, &len), 0);
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(qor_hash_find(t, "key", 3, nullptr, nullptr), -1);  // length is part of the key

    // A failed delete must not run the callback, so the list still holds just "first".
    EXPECT_EQ(qor_hash_delete(t, "absent", 7), -1);
    EXPECT_EQ(rel.values.size(), 1u);
    EXPECT_EQ(qor_hash_delete(t, "key", 4), 0);
    EXPECT_EQ(rel.values.back(), "second");
    EXPECT_EQ(qor_hash_count(t), 0u);

    ASSERT_EQ(qor_hash_insert(t, "x", 1, "1", 1, nullptr), 0);
    // A null value of length 0 still makes an entry, and it is released like the others: "first",
    // "second", "1" and an empty one give the 4 expected after the clear.
    ASSERT_EQ(qor_hash_insert(t, "y", 1, nullptr, 0, nullptr), 0);
    qor_hash_clear(t);
    EXPECT_EQ(qor_hash_count(t), 0u);
    EXPECT_EQ(rel.values.size(), 4u);
    qor_hash_destruct(t);
    EXPECT_EQ(a->allocated, a->released);
    qor_alloc_destruct(a);
}

TEST(Hash, IterationKeepsInsertionOrderWithinABucket) {
    // One bucket: every entry shares a chain, so the order is the insertion order.
    qor_hash_entry buckets[1];
    // With buckets supplied by the caller, the table is built with a null allocator.
    qor_hash *t = qor_hash_construct(nullptr, buckets, 1, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    qor_hash_iter *it = qor_hash_iter_construct(t);
    EXPECT_EQ(qor_hash_iter_next(it, nullptr, nullptr, nullptr, nullptr), -1);
    qor_hash_iter_destruct(it);

    // Length 2 stores the NUL too, so the loop below can append each value as a C string.
    for (const char *k : {"c", "a", "b"})
        ASSERT_EQ(qor_hash_insert(t, k, 2, k, 2, nullptr), 0);
    ASSERT_EQ(qor_hash_insert(t, "a", 2, "A", 2, nullptr), 0);  // keeps its place
    it = qor_hash_iter_construct(t);
    std::string order;
    const void *key = nullptr;
    void *value = nullptr;
    while (qor_hash_iter_next(it, &key, nullptr, &value, nullptr) == 0)
        order += static_cast<const char *>(value);
    qor_hash_iter_destruct(it);
    EXPECT_EQ(order, "cAb");
    qor_hash_destruct(t);
}

// Lists the keys in iteration order, so that two tables can be compared as whole vectors. Keys are
// rebuilt from pointer and length because these were inserted without a terminator.
std::vector<std::string> IterationOrder(qor_hash *t) {
    std::vector<std::string> keys;
    qor_hash_iter *it = qor_hash_iter_construct(t);
    const void *key = nullptr;
    size_t len = 0;
    while (qor_hash_iter_next(it, &key, &len, nullptr, nullptr) == 0)
        keys.emplace_back(static_cast<const char *>(key), len);
    qor_hash_iter_destruct(it);
    return keys;
}

// A growing table doubles its buckets as entries come; it must then find every
// key, release each value once, and iterate exactly as a table made with the
// final count (chains split in order), given buckets or not.
TEST(Hash, GrowingTableKeepsEntriesAndOrder) {
    qor_allocator *a = qor_alloc_construct();
    Released rel;
    qor_hash_entry given[16];
    qor_hash *t = qor_hash_construct(a, given, 16, on_release, &rel);
    ASSERT_NE(t, nullptr);
    qor_hash_set_growing(t, true);
    std::vector<std::string> keys;
    // 7919 shares no factor with 5000, so the products modulo 5000 visit each number once in
    // scattered order: k0, k2919, k838 and so on. The 5000 keys are therefore distinct.
    for (int i = 0; i < 5000; ++i)
        keys.push_back("k" + std::to_string(i * 7919 % 5000));
    for (const auto &k : keys)
        ASSERT_EQ(qor_hash_insert(t, k.data(), k.size(), k.data(), k.size(), nullptr), 0);
    // Replaces one value after growth. The count must stay at 5000 and the key must keep its
    // place, or the order comparison below would fail.
    ASSERT_EQ(qor_hash_insert(t, keys[9].data(), keys[9].size(), "again", 5, nullptr), 0);
    EXPECT_EQ(qor_hash_count(t), 5000u);
    // Nine doublings lead from 16 to 8192. By then the table has left the caller's array, so
    // buckets_given is false.
    EXPECT_EQ(t->nbuckets, 8192u);
    EXPECT_FALSE(t->buckets_given);
    for (const auto &k : keys)
        EXPECT_EQ(qor_hash_find(t, k.data(), k.size(), nullptr, nullptr), 0) << k;

    // Made without a callback, so filling and destroying this table adds nothing to rel.
    qor_hash *fixed = qor_hash_construct(a, nullptr, 8192, nullptr, nullptr);
    ASSERT_NE(fixed, nullptr);
    for (const auto &k : keys)
        ASSERT_EQ(qor_hash_insert(fixed, k.data(), k.size(), nullptr, 0, nullptr), 0);
    EXPECT_EQ(IterationOrder(t), IterationOrder(fixed));
    qor_hash_destruct(fixed);

    // Growth moves entries without releasing them, so the replacement is the sole release so far.
    // The delete adds one and destruction the other 4999, giving 5001.
    ASSERT_EQ(rel.values.size(), 1u);  // the replaced value
    EXPECT_EQ(qor_hash_delete(t, keys[0].data(), keys[0].size()), 0);
    qor_hash_destruct(t);
    EXPECT_EQ(rel.values.size(), 5001u);
    EXPECT_EQ(a->allocated, a->released);
    qor_alloc_destruct(a);
}

// Without growth a table keeps the count it was made with (attribute order depends on it).
TEST(Hash, TableDoesNotGrowUnlessAsked) {
    qor_allocator *a = qor_alloc_construct();
    qor_hash *t = qor_hash_construct(a, nullptr, 16, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 100; ++i) {
        std::string k = std::to_string(i);
        ASSERT_EQ(qor_hash_insert(t, k.data(), k.size(), nullptr, 0, nullptr), 0);
    }
    // 100 entries in 16 buckets average more than six per chain, and still the count holds.
    EXPECT_EQ(t->nbuckets, 16u);
    qor_hash_destruct(t);
    qor_alloc_destruct(a);
}

TEST(Alloc, CountsAndGlobal) {
    qor_allocator *a = qor_alloc_construct();
    void *p = qor_alloc(a, 10);
    void *q = qor_calloc(a, 3, 4);
    ASSERT_TRUE(p && q);
    EXPECT_EQ(memcmp(q, "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
    // 10 bytes plus 3 times 4 make 22. The caller passes the size back on free, and that is what
    // the released counter adds up.
    EXPECT_EQ(a->allocated, 22u);
    qor_free(a, p, 10);
    qor_free(a, q, 12);
    EXPECT_EQ(a->released, 22u);
    // The product does not fit in size_t, so the call must fail. The later total of 30, which is
    // 22 plus 8, shows that the failure was not counted.
    EXPECT_EQ(qor_calloc(a, SIZE_MAX / 2, 4), nullptr);

    // The global allocator can be set once; a second call is refused even with the same pointer.
    EXPECT_EQ(qor_alloc_set_global(a), 0);
    EXPECT_EQ(qor_alloc_set_global(a), -1);
    void *g = qor_global_alloc(8);
    ASSERT_NE(g, nullptr);
    qor_global_free(g, 8);
    EXPECT_EQ(a->allocated, 30u);
    EXPECT_EQ(a->released, 30u);
    qor_alloc_destruct(a);
}

}  // namespace
