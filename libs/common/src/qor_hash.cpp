/*
 * A chained hash table with byte-string keys and values, which are copied into one memory block
 * per entry. Each bucket is itself an entry structure that serves as list head, so linking and
 * unlinking need no special case for the first element. Insert, find and delete hash the key, pick
 * the bucket and walk its chain; clear, destruct and the iterators walk the bucket array. Values
 * are handed out as pointers into the entries, and an optional callback sees a value just before
 * its entry is freed. There is no locking, so callers sharing a table between threads must
 * serialize access.
 */
#include "qor_hash.h"

#include <cstring>

#include "qor_debug.h"
#include "qor_sanitizer.h"
#include "qor_util.h"

#if QOR_ADDRESS_SANITIZED
// An entry's value follows its key padded to 4 bytes, so the node addresses a
// tree keeps here are often not 8-byte aligned. The leak checker must read
// unaligned words, or the attributes of every tree still in use at the end
// (a thread mid-message) show as leaked.
extern "C" const char *__lsan_default_options() {
    return "use_unaligned=1";
}
#endif

namespace {

unsigned char *entry_key(qor_hash_entry *e) {
    return reinterpret_cast<unsigned char *>(e + 1);
}

// The position depends on key_len, so that field must be set before this is called. A 5-byte key
// is padded to 8, which puts the value 8 bytes after the key's start.
unsigned char *entry_value(qor_hash_entry *e) {
    return entry_key(e) + qor_hash_padded_key_len(e->key_len);
}

// Comparing the lengths first keeps memcmp inside the stored key.
bool entry_matches(qor_hash_entry *e, const void *key, size_t key_len) {
    return e->key_len == key_len && memcmp(entry_key(e), key, key_len) == 0;
}

// The mask replaces a modulo and works because nbuckets is a power of two. The result is the list
// head; the first real entry is its next.
qor_hash_entry *bucket_of(const qor_hash *t, const void *key, size_t key_len) {
    return &t->buckets[qor_hash_key(key, key_len) & (t->nbuckets - 1)];
}

// The entry must already be unlinked. Its lengths must be unchanged since insertion, as they give
// the size passed to qor_free.
void release_entry(qor_hash *t, qor_hash_entry *e) {
    if (t->release)
        t->release(entry_value(e), e->value_len, t->user_data);
    qor_free(t->allocator, e, qor_hash_entry_size(e->key_len, e->value_len));
}

// Doubles the bucket array. Bucket i splits into i and i + n, each keeping the
// chain's order. When memory is short the table stays as it is (slower, correct).
void grow(qor_hash *t) {
    const uint32_t n = t->nbuckets;
    if (n >= QOR_HASH_MAX_BUCKETS)
        return;
    auto *b = static_cast<qor_hash_entry *>(
        qor_calloc(t->allocator, 2 * static_cast<size_t>(n), sizeof(qor_hash_entry)));
    if (!b) {
        QOR_ERROR("qor_alloc(%zd) failed\n", qor_hash_buckets_size(2 * n));
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        // With twice the buckets one more hash bit counts, the one with value n. For n = 8 and
        // hash 26, the old bucket is 26 & 7 = 2; since 26 & 8 is set, the entry moves to 2 + 8 =
        // 10, which equals 26 & 15.
        qor_hash_entry *tails[2] = {&b[i], &b[i + n]};
        qor_hash_entry *e = t->buckets[i].next;
        t->buckets[i].next = nullptr;
        while (e) {
            qor_hash_entry *next = e->next;
            qor_hash_entry *&tail = tails[(qor_hash_key(entry_key(e), e->key_len) & n) ? 1 : 0];
            // The first entry of a chain points back to its list head, so prev has to be moved to
            // the new array before the old one goes away.
            e->prev = tail;
            e->next = nullptr;
            tail->next = e;
            tail = e;
            e = next;
        }
    }
    // An array supplied by the caller stays the caller's. From here on the table owns its array,
    // so the flag is cleared for qor_hash_destruct.
    if (!t->buckets_given)
        qor_free(t->allocator, t->buckets, qor_hash_buckets_size(n));
    t->buckets = b;
    t->buckets_given = false;
    t->nbuckets = 2 * n;
}

uint32_t rounded_buckets(uint32_t n) {
    uint32_t p = qor_util_pow2_floor(n);
    if (p != n)
        QOR_WARN("nbuckets %u is not power of 2!\n", n);
    return p;
}

}  // namespace

// Reads the key byte by byte, so the key needs no alignment and the result doesn't depend on the
// machine's byte order. The length is the start value. An empty key isn't dereferenced and hashes
// to 0.
uint32_t qor_hash_key(const void *key, size_t key_len) {
    const unsigned char *k = static_cast<const unsigned char *>(key);
    uint32_t h = static_cast<uint32_t>(key_len);
    size_t groups = key_len / 4;
    for (size_t i = 0; i < groups; ++i, k += 4) {
        h += (static_cast<uint32_t>(k[0]) << 8) + k[1];
        uint32_t t = ((static_cast<uint32_t>(k[2]) << 8) + k[3]) << 11;
        h = h ^ (h << 16) ^ t;
        h += h >> 11;
    }
    // The tail bytes that stand alone are taken as signed values.
    switch (key_len & 3) {
        case 3:
            h += (static_cast<uint32_t>(k[0]) << 8) + k[1];
            h = h ^ (h << 16) ^
                (static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(k[2]))) << 18);
            h += h >> 11;
            break;
        case 2:
            h += (static_cast<uint32_t>(k[0]) << 8) + k[1];
            h ^= h << 11;
            h += h >> 17;
            break;
        case 1:
            // A byte of 0xFF counts as -1 here, so it lowers h by one instead of adding 255.
            h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(k[0])));
            h ^= h << 10;
            h += h >> 1;
            break;
        default:
            break;
    }
    // bucket_of looks at the low bits alone, so these last shifts carry differences from the high
    // bits down to them.
    h ^= h << 3;
    h += h >> 5;
    h ^= h << 2;
    h += h >> 15;
    h ^= h << 10;
    return h;
}

// Rounds up to a multiple of 4: 5 becomes 8, while 0 and 8 stay as they are.
size_t qor_hash_padded_key_len(size_t key_len) {
    return (key_len + 3) & ~static_cast<size_t>(3);
}

size_t qor_hash_entry_size(size_t key_len, size_t value_len) {
    return sizeof(qor_hash_entry) + qor_hash_padded_key_len(key_len) + value_len;
}

size_t qor_hash_buckets_size(uint32_t nbuckets) {
    return static_cast<size_t>(nbuckets) * sizeof(qor_hash_entry);
}

// Uses the same rounding as qor_hash_init, so a caller's array of this size matches what that
// method clears and uses.
size_t qor_hash_mem_needed(uint32_t nbuckets) {
    return qor_hash_buckets_size(rounded_buckets(nbuckets));
}

void qor_hash_set_growing(qor_hash *table, bool grows) {
    if (table)
        table->grows = grows;
}

// Gives a zeroed header without allocator or bucket count, so qor_hash_init must run on it before
// anything is inserted. That call marks the header as given, and qor_hash_destruct then leaves
// freeing it to the caller.
qor_hash *qor_hash_shallow_construct(qor_allocator *allocator) {
    auto *t = static_cast<qor_hash *>(qor_calloc(allocator, 1, sizeof(qor_hash)));
    if (!t)
        QOR_ERROR("qor_alloc(%zd) failed\n", sizeof(qor_hash));
    return t;
}

qor_hash *qor_hash_construct(qor_allocator *allocator, qor_hash_entry *buckets, uint32_t nbuckets,
                             qor_hash_release_fn release, void *user_data) {
    return qor_hash_init(nullptr, allocator, buckets, nbuckets, release, user_data);
}

// A given header is wiped without looking at its old content, so it must not belong to a table
// that still holds entries. Growth starts switched off. The allocator must outlive the table,
// which uses it for later inserts and frees.
qor_hash *qor_hash_init(qor_hash *header, qor_allocator *allocator, qor_hash_entry *buckets,
                        uint32_t nbuckets, qor_hash_release_fn release, void *user_data) {
    uint32_t n = rounded_buckets(nbuckets);
    if (n == 0) {
        QOR_ERROR("nbuckets %u refused: a table needs at least one bucket\n", nbuckets);
        return nullptr;
    }
    qor_hash *t = header;
    if (!t) {
        t = static_cast<qor_hash *>(qor_calloc(allocator, 1, sizeof(qor_hash)));
        if (!t) {
            QOR_ERROR("qor_alloc(%zd) failed\n", sizeof(qor_hash));
            return nullptr;
        }
    } else {
        memset(t, 0, sizeof(*t));
    }
    // The two given flags record ownership: qor_hash_destruct frees just what the table allocated
    // itself.
    t->header_given = header != nullptr;
    t->allocator = allocator;
    t->nbuckets = n;
    t->release = release;
    t->user_data = user_data;
    t->buckets_given = buckets != nullptr;
    t->buckets = buckets;
    // An array of our own is made by the first insert: many tables stay empty.
    if (t->buckets)
        memset(t->buckets, 0, qor_hash_buckets_size(n));
    return t;
}

// Adds a copy of key and value, or replaces the value of an equal key. A null value is stored with
// length 0. *value_out points into the entry and is valid until that entry is replaced or deleted.
// When -1 is returned, the entries in the table are unchanged.
int qor_hash_insert(qor_hash *table, const void *key, size_t key_len, const void *value, size_t value_len,
                    void **value_out) {
    if (!table || (!key && key_len))
        return -1;
    if (!value)
        value_len = 0;
    // The lengths are kept in 16-bit fields, where a larger number would be cut off and spoil the
    // later size calculations.
    if (key_len > QOR_HASH_MAX_LEN || value_len > QOR_HASH_MAX_LEN) {
        QOR_ERROR("key (%zu) or value (%zu) longer than %zu bytes refused\n", key_len, value_len,
                  QOR_HASH_MAX_LEN);
        return -1;
    }
    // The new entry is complete before the old one is released, so key and value may point into
    // the entry that is being replaced.
    size_t size = qor_hash_entry_size(key_len, value_len);
    auto *e = static_cast<qor_hash_entry *>(qor_alloc(table->allocator, size));
    if (!e) {
        QOR_ERROR("qor_alloc(%d) failed\n", static_cast<int>(size));
        return -1;
    }
    e->next = nullptr;
    e->key_len = static_cast<uint16_t>(key_len);
    e->value_len = static_cast<uint16_t>(value_len);
    memset(entry_key(e), 0, qor_hash_padded_key_len(key_len));
    if (key_len)
        memcpy(entry_key(e), key, key_len);
    if (value_len)
        memcpy(entry_value(e), value, value_len);

    if (!table->buckets) {
        table->buckets = static_cast<qor_hash_entry *>(
            qor_calloc(table->allocator, table->nbuckets, sizeof(qor_hash_entry)));
        if (!table->buckets) {
            QOR_ERROR("qor_alloc(%zd) failed\n", qor_hash_buckets_size(table->nbuckets));
            qor_free(table->allocator, e, size);
            return -1;
        }
    }
    // link ends on the last entry of the chain, so a new key is appended and the chain keeps
    // insertion order.
    qor_hash_entry *link = bucket_of(table, key, key_len);
    while (link->next) {
        qor_hash_entry *cur = link->next;
        if (entry_matches(cur, key, key_len)) {
            // Replace in place so the entry keeps its position in iteration order.
            e->next = cur->next;
            e->prev = link;
            if (cur->next)
                cur->next->prev = e;
            link->next = e;
            release_entry(table, cur);
            if (value_out)
                *value_out = entry_value(e);
            return 0;
        }
        link = cur;
    }
    e->prev = link;
    link->next = e;
    ++table->count;
    // With 8 buckets the ninth distinct key triggers the doubling. grow relinks the entries
    // without moving them in memory, so e is still valid for value_out.
    if (table->grows && table->count > table->nbuckets)
        grow(table);
    if (value_out)
        *value_out = entry_value(e);
    return 0;
}

// *value_out points into the table's own entry, not to a copy, and must not be used after that
// entry is deleted or replaced. Both outputs are left alone when the key isn't found.
int qor_hash_find(const qor_hash *table, const void *key, size_t key_len, void **value_out,
                  size_t *value_len_out) {
    if (!table || !table->buckets || (!key && key_len) || key_len > QOR_HASH_MAX_LEN)
        return -1;
    for (qor_hash_entry *e = bucket_of(table, key, key_len)->next; e; e = e->next) {
        if (entry_matches(e, key, key_len)) {
            if (value_out)
                *value_out = entry_value(e);
            if (value_len_out)
                *value_len_out = e->value_len;
            return 0;
        }
    }
    return -1;
}

int qor_hash_delete(qor_hash *table, const void *key, size_t key_len) {
    if (!table || !table->buckets || (!key && key_len) || key_len > QOR_HASH_MAX_LEN)
        return -1;
    for (qor_hash_entry *e = bucket_of(table, key, key_len)->next; e; e = e->next) {
        if (entry_matches(e, key, key_len)) {
            // prev is usable even for the first entry, because it then points to the list head.
            e->prev->next = e->next;
            if (e->next)
                e->next->prev = e->prev;
            --table->count;
            release_entry(table, e);
            return 0;
        }
    }
    return -1;
}

void qor_hash_clear(qor_hash *table) {
    if (!table || !table->buckets)
        return;
    // Stops at the last entry: a document's table has far more buckets than entries.
    for (uint32_t i = 0; i < table->nbuckets && table->count > 0; ++i) {
        qor_hash_entry *head = &table->buckets[i];
        // Reading head->next afresh each round leaves no saved pointer that could go stale if the
        // release callback deletes another entry of this table.
        while (qor_hash_entry *e = head->next) {
            // Unlink first: the release callback may destroy nodes that touch other tables.
            head->next = e->next;
            if (e->next)
                e->next->prev = head;
            --table->count;
            release_entry(table, e);
        }
    }
}

void qor_hash_destruct(qor_hash *table) {
    if (!table)
        return;
    qor_hash_clear(table);
    if (!table->buckets_given && table->buckets)
        qor_free(table->allocator, table->buckets, qor_hash_buckets_size(table->nbuckets));
    // A header owned by the caller lives on, and the null array makes find and delete treat the
    // table as empty.
    table->buckets = nullptr;
    if (!table->header_given)
        qor_free(table->allocator, table, sizeof(qor_hash));
}

uint32_t qor_hash_count(const qor_hash *table) {
    return table ? table->count : 0;
}

// The iterator borrows the table and its allocator, so it must be destructed before the table is.
qor_hash_iter *qor_hash_iter_construct(qor_hash *table) {
    if (!table)
        return nullptr;
    auto *it = static_cast<qor_hash_iter *>(qor_calloc(table->allocator, 1, sizeof(qor_hash_iter)));
    if (!it) {
        QOR_ERROR("qor_alloc(%zd) failed\n", sizeof(qor_hash_iter));
        return nullptr;
    }
    it->table = table;
    it->bucket = 0;
    it->entry = table->buckets ? table->buckets[0].next : nullptr;
    return it;
}

int qor_hash_iter_next(qor_hash_iter *iter, const void **key_out, size_t *key_len_out, void **value_out,
                       size_t *value_len_out) {
    if (!iter || !iter->table)
        return -1;
    qor_hash *t = iter->table;
    while (!iter->entry) {
        if (!t->buckets || ++iter->bucket >= t->nbuckets)
            return -1;
        iter->entry = t->buckets[iter->bucket].next;
    }
    qor_hash_entry *e = iter->entry;
    // Stepping on before returning lets the caller delete the entry just received. Deleting the
    // one after it would leave iter->entry pointing to freed memory, and an insert that makes the
    // table grow can cause entries to be missed or repeated.
    iter->entry = e->next;
    if (key_out)
        *key_out = entry_key(e);
    if (key_len_out)
        *key_len_out = e->key_len;
    if (value_out)
        *value_out = entry_value(e);
    if (value_len_out)
        *value_len_out = e->value_len;
    return 0;
}

void qor_hash_iter_destruct(qor_hash_iter *iter) {
    if (iter)
        qor_free(iter->table ? iter->table->allocator : nullptr, iter, sizeof(qor_hash_iter));
}

size_t qor_hash_mem_use(const qor_hash *table) {
    if (!table)
        return 0;
    size_t total = sizeof(qor_hash) + qor_hash_buckets_size(table->nbuckets);
    for (uint32_t i = 0; table->buckets && i < table->nbuckets; ++i)
        for (qor_hash_entry *e = table->buckets[i].next; e; e = e->next)
            total += qor_hash_entry_size(e->key_len, e->value_len);
    return total;
}
