// Accounting allocator: every block of an object tree, its texts and its tables
// goes through one allocator that counts the bytes handed out and given back.
// Every block is wiped before it is released, so no tree text (passwords among
// them) survives in freed memory. Callers pass the size they allocated to qor_free.
#pragma once

#include <cstddef>
#include <cstdint>

struct qor_allocator {
    uint32_t allocated;  // bytes handed out, modulo 2^32
    uint32_t released;   // bytes given back, modulo 2^32
};

[[nodiscard]] qor_allocator *qor_alloc_construct();
void qor_alloc_destruct(qor_allocator *allocator);

// A block of n bytes (contents not set) or null; the allocator may be null.
[[nodiscard]] void *qor_alloc(qor_allocator *allocator, size_t n);
// A zeroed block of count * size bytes, or null (also on overflow of the product).
[[nodiscard]] void *qor_calloc(qor_allocator *allocator, size_t count, size_t size);
// Wipes the n bytes and releases the block; a null block is ignored.
void qor_free(qor_allocator *allocator, void *block, size_t n);

// Installs the process-wide allocator once: 0, or -1 when one is already installed.
int qor_alloc_set_global(qor_allocator *allocator);
[[nodiscard]] void *qor_global_alloc(size_t n);
void qor_global_free(void *block, size_t n);
