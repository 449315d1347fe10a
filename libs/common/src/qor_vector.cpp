// Growable array of fixed-size elements (used by the tree's path helper).
#include <cstdlib>
#include <cstring>

#include "qor_debug.h"
#include "qor_obj.h"

namespace {
// Stores fixed-size elements by value in one contiguous block from the vector's own allocator and
// moves them as raw bytes. Growth goes through grow_to() into __qor_vector_resize(), which swaps
// in a new block, so a pointer from qor_vector_at() holds only until a call that grows or shifts
// the array. The functions keep count <= capacity, and reads are checked against count, not
// capacity. Sizes are widened to size_t before multiplying, so a large product is not cut to 32
// bits.
size_t bytes(const qor_vector *v, uint32_t n) {
    return static_cast<size_t>(v->elem_size) * n;
}

// Takes 64 bits so that callers can pass a doubled or summed size that has not wrapped. It does
// not shrink, and a failure leaves the old block in place.
bool grow_to(qor_vector *v, uint64_t capacity) {
    if (capacity <= v->capacity)
        return true;
    // The range test has to come before the cast: 2^32 cut to uint32_t would be 0.
    if (capacity > UINT32_MAX || __qor_vector_resize(v, static_cast<uint32_t>(capacity)) != 0) {
        QOR_ERROR("__qor_vector_resize(%u) failed\n", static_cast<unsigned>(capacity));
        return false;
    }
    return true;
}
}  // namespace

qor_vector *qor_vector_construct(qor_allocator *allocator, uint32_t elem_size, uint32_t capacity) {
    if (elem_size == 0)
        return nullptr;
    if (capacity == 0)
        capacity = 5;
    // count is not assigned below; it starts at 0 because the block comes zeroed.
    auto *v = static_cast<qor_vector *>(qor_calloc(allocator, 1, sizeof(qor_vector)));
    if (!v) {
        QOR_ERROR("qor_alloc(%zd) failed\n", sizeof(qor_vector));
        return nullptr;
    }
    v->allocator = allocator;
    v->elem_size = elem_size;
    v->data = static_cast<unsigned char *>(qor_calloc(allocator, capacity, elem_size));
    if (!v->data) {
        QOR_ERROR("qor_alloc(%d) failed\n", static_cast<int>(capacity * elem_size));
        qor_free(allocator, v, sizeof(qor_vector));
        return nullptr;
    }
    v->capacity = capacity;
    return v;
}

void qor_vector_destruct(qor_vector *vec) {
    if (!vec)
        return;
    // The data goes first because vec holds its pointer, its size and the allocator. Whatever the
    // elements point to is not released.
    qor_free(vec->allocator, vec->data, bytes(vec, vec->capacity));
    qor_free(vec->allocator, vec, sizeof(qor_vector));
}

void *qor_vector_at(const qor_vector *vec, uint32_t index) {
    if (!vec || index >= vec->count)
        return nullptr;
    return vec->data + bytes(vec, index);
}

// Sets the capacity exactly, so it can also shrink, though not below count. The new block is
// obtained before the old one is touched, so -1 means the vector is unchanged.
int __qor_vector_resize(qor_vector *vec, uint32_t capacity) {
    if (!vec || capacity < vec->count)
        return -1;
    auto *data = static_cast<unsigned char *>(qor_calloc(vec->allocator, capacity, vec->elem_size));
    if (!data) {
        QOR_ERROR("qor_alloc(%d) failed\n", static_cast<int>(bytes(vec, capacity)));
        return -1;
    }
    memcpy(data, vec->data, bytes(vec, vec->count));
    qor_free(vec->allocator, vec->data, bytes(vec, vec->capacity));
    vec->data = data;
    vec->capacity = capacity;
    return 0;
}

int qor_vector_add(qor_vector *vec, const void *elem) {
    if (!vec || !elem)
        return -1;
    return qor_vector_add_at(vec, elem, vec->count);
}

// With unique set, elements are compared as bytes, padding included, and a failure keeps the
// elements added so far.
int qor_vector_append(qor_vector *vec, const qor_vector *other, bool unique) {
    if (!vec || !other || vec->elem_size != other->elem_size)
        return -1;
    if (!unique) {
        uint64_t need = static_cast<uint64_t>(vec->count) + other->count;
        if (need > vec->capacity) {
            // With count 10, capacity 10 and 3 more, need is 13 and twice is 20, so 20 is used;
            // with 15 more, need is 25 and wins.
            uint64_t twice = 2ull * vec->count;
            if (!grow_to(vec, twice > need ? twice : need))
                return -1;
        }
        memcpy(vec->data + bytes(vec, vec->count), other->data, bytes(other, other->count));
        vec->count = static_cast<uint32_t>(need);
        return 0;
    }
    for (uint32_t i = 0; i < other->count; ++i) {
        const unsigned char *e = other->data + bytes(other, i);
        bool present = false;
        // vec->count grows as elements are added, so repeats inside other are dropped too: {1}
        // plus {2, 2, 1} gives {1, 2}.
        for (uint32_t j = 0; j < vec->count && !present; ++j)
            present = memcmp(vec->data + bytes(vec, j), e, vec->elem_size) == 0;
        if (!present && qor_vector_add(vec, e) != 0) {
            QOR_ERROR("qor_vector_add() failed\n");
            return -1;
        }
    }
    return 0;
}

int qor_vector_copy(qor_vector *vec, const qor_vector *other) {
    if (!vec || !other || vec->elem_size != other->elem_size || !grow_to(vec, other->count))
        return -1;
    memcpy(vec->data, other->data, bytes(other, other->count));
    vec->count = other->count;
    return 0;
}

// The caller owns the array and needs count * elem_size to free it through the allocator passed
// here.
int qor_vector_copy_array(void **array_out, const qor_vector *vec, qor_allocator *allocator) {
    if (!array_out || !vec)
        return -1;
    *array_out = qor_alloc(allocator, bytes(vec, vec->count));
    if (!*array_out)
        return -1;
    memcpy(*array_out, vec->data, bytes(vec, vec->count));
    return 0;
}

void qor_vector_sort(qor_vector *vec, qor_vector_cmp_fn cmp) {
    if (vec && cmp && vec->count > 1)
        qsort(vec->data, vec->count, vec->elem_size, cmp);
}

void qor_vector_sort_unique(qor_vector *vec, qor_vector_cmp_fn cmp, qor_vector_drop_fn drop,
                            void *user_data) {
    if (!vec || !cmp || vec->count < 2)
        return;
    qor_vector_sort(vec, cmp);
    // kept is the length of the unique prefix. Sorted 1,1,2,3,3: the second 1 is dropped, 2 moves
    // to slot 1, 3 to slot 2, the last 3 is dropped, and count becomes 3.
    uint32_t kept = 1;
    for (uint32_t i = 1; i < vec->count; ++i) {
        unsigned char *e = vec->data + bytes(vec, i);
        if (cmp(vec->data + bytes(vec, kept - 1), e) == 0) {
            if (drop)
                drop(e, user_data);
            continue;
        }
        if (kept != i)
            memmove(vec->data + bytes(vec, kept), e, vec->elem_size);
        ++kept;
    }
    vec->count = kept;
}

// An index below count shifts the tail, and one equal to count appends. elem must not point into
// vec, whose block may be freed or shifted before the copy.
int qor_vector_add_at(qor_vector *vec, const void *elem, uint32_t index) {
    if (!vec || !elem)
        return -1;
    if (index > vec->count) {
        // Storing beyond the end grows the array up to the index.
        if (!grow_to(vec, static_cast<uint64_t>(index) + 1))
            return -1;
        memcpy(vec->data + bytes(vec, index), elem, vec->elem_size);
        vec->count = index + 1;
        return 0;
    }
    // Resizing an empty vector can leave capacity 0, which doubling alone would not raise.
    if (vec->count == vec->capacity && !grow_to(vec, 2ull * (vec->capacity ? vec->capacity : 1)))
        return -1;
    memmove(vec->data + bytes(vec, index + 1), vec->data + bytes(vec, index), bytes(vec, vec->count - index));
    memcpy(vec->data + bytes(vec, index), elem, vec->elem_size);
    ++vec->count;
    return 0;
}

int qor_vector_remove_at(qor_vector *vec, uint32_t index) {
    if (!vec || index >= vec->count)
        return -1;
    memmove(vec->data + bytes(vec, index), vec->data + bytes(vec, index + 1),
            bytes(vec, vec->count - index - 1));
    --vec->count;
    memset(vec->data + bytes(vec, vec->count), 0, vec->elem_size);
    return 0;
}

// Unlike qor_vector_add_at(), this does not extend the array: index must be below count.
int qor_vector_set_at(qor_vector *vec, const void *elem, uint32_t index) {
    if (!vec || !elem || index >= vec->count)
        return -1;
    memcpy(vec->data + bytes(vec, index), elem, vec->elem_size);
    return 0;
}
