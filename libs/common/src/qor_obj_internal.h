// Helpers shared by the object tree's sources; not part of the library interface.
#pragma once

#include <cstddef>

#include "qor_obj.h"

// Longest child key (tag and suffix, without the attached prefix) with its NUL.
constexpr size_t QOR_OBJ_KEY_MAX = 512;

// The child table of a node: its own, or the database's shared table when attached.
qor_hash *qor_obj_table(const qor_obj *obj);
// The table key of a child key: "%8x.%s" for attached parents; its length or -1.
int qor_obj_table_key(const qor_obj *parent, const char *key, bool prefixed, char *out, size_t size);
// The child stored under a list entry's key, or null.
qor_obj *qor_obj_lookup_key(const qor_obj *parent, const char *key);
// List entries of a node's children.
qor_obj_list_node *qor_obj_find_entry(const qor_obj *parent, const char *key);
void qor_obj_unlink_entry(qor_obj_list *list, qor_obj_list_node *e);
void qor_obj_free_entry(qor_allocator *allocator, qor_obj_list_node *e);
