/*
 * Adds byte accounting to malloc and free: an allocator holds running totals of bytes handed out
 * and given back. One allocator can be installed for the process, and the global pair simply
 * passes it on.
 */
#include "qor_alloc.h"

#include <cstdlib>
#include <cstring>

namespace {
qor_allocator *g_global_allocator = nullptr;
}

qor_allocator *qor_alloc_construct() {
    return static_cast<qor_allocator *>(calloc(1, sizeof(qor_allocator)));
}

void qor_alloc_destruct(qor_allocator *allocator) {
    free(allocator);
}

void *qor_alloc(qor_allocator *allocator, size_t n) {
    // malloc(0) may return null, so an empty request asks for one byte and null means failure
    // alone.
    void *block = malloc(n ? n : 1);
    if (block && allocator)
        allocator->allocated += static_cast<uint32_t>(n);
    return block;
}

void *qor_calloc(qor_allocator *allocator, size_t count, size_t size) {
    // Dividing tests the product without computing it, as it could wrap.
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void *block = qor_alloc(allocator, count * size);
    if (block)
        memset(block, 0, count * size);
    return block;
}

void qor_free(qor_allocator *allocator, void *block, size_t n) {
    if (!block)
        return;
    if (allocator)
        allocator->released += static_cast<uint32_t>(n);
    // A plain memset before free may be optimised away.
    explicit_bzero(block, n);
    free(block);
}

int qor_alloc_set_global(qor_allocator *allocator) {
    if (g_global_allocator)
        return -1;
    g_global_allocator = allocator;
    return 0;
}

void *qor_global_alloc(size_t n) {
    return qor_alloc(g_global_allocator, n);
}

void qor_global_free(void *block, size_t n) {
    qor_free(g_global_allocator, block, n);
}
