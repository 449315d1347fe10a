// Object tree: lookup of children, removal and validation.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "qor_debug.h"
#include "qor_obj.h"
#include "qor_obj_internal.h"

// Lookup and removal.

qor_obj *qor_obj_get_child(const qor_obj *parent, const char *tag) {
    return parent && tag ? qor_obj_lookup_key(parent, tag) : nullptr;
}

// The default stands in only for a missing child. A child that exists without a name yields null,
// so callers must allow for null even with a non-null default.
const char *qor_obj_get_child_value(const qor_obj *parent, const char *tag, const char *def) {
    qor_obj *child = qor_obj_get_child(parent, tag);
    return child ? child->name : def;
}

// Falls back to def when the child or its name is missing, not when the text is no number: strtol
// then gives 0, and "12abc" gives 12.
int qor_obj_get_child_int(const qor_obj *parent, const char *tag, int def) {
    qor_obj *child = qor_obj_get_child(parent, tag);
    if (!child || !child->name)
        return def;
    errno = 0;
    long v = strtol(child->name, nullptr, 10);
    // Where long is wider than int, a plain cast would change large values; "3000000000" becomes
    // INT_MAX instead.
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

double qor_obj_get_child_double(const qor_obj *parent, const char *tag, double def) {
    qor_obj *child = qor_obj_get_child(parent, tag);
    if (!child || !child->name)
        return def;
    return strtod(child->name, nullptr);
}

uint32_t qor_obj_get_child_count(const qor_obj *parent) {
    return parent && parent->children ? parent->children->count : 0;
}

int qor_obj_get_first_child(qor_obj *parent, qor_obj **child_out) {
    if (!parent || !child_out)
        return -1;
    qor_obj_iter *it = qor_obj_iter_construct(parent);
    if (!it) {
        QOR_ERROR("qor_obj_iter_construct failed\n");
        return -1;
    }
    int rc = qor_obj_iter_next(it, nullptr, child_out);
    qor_obj_iter_destruct(it);
    return rc;
}

namespace {
int remove_entry(qor_obj *parent, qor_obj_list_node *e) {
    qor_hash *table = qor_obj_table(parent);
    char tkey[QOR_OBJ_KEY_MAX + 16];
    // The key is built while the entry still exists, since its tag is the source. The tag is
    // needed again for the second delete, so the entry is freed last.
    int tlen = qor_obj_table_key(parent, e->tag, qor_obj_is_attached(parent), tkey, sizeof(tkey));
    qor_obj_unlink_entry(parent->children, e);
    qor_allocator *a = qor_obj_get_alloc(parent);
    int rc = tlen >= 0 ? qor_hash_delete(table, tkey, tlen + 1) : -1;
    // Under an attached parent the child may be stored under its bare tag instead of the prefixed
    // key, so a failed delete is tried again with that.
    if (rc != 0 && qor_obj_is_attached(parent))
        rc = qor_hash_delete(table, e->tag, strlen(e->tag) + 1);
    qor_obj_free_entry(a, e);
    return rc == 0 ? 0 : -1;
}
}  // namespace

int qor_obj_delete_child(qor_obj *parent, const char *tag) {
    if (!parent || !tag)
        return -1;
    qor_obj_list_node *e = qor_obj_find_entry(parent, tag);
    return e ? remove_entry(parent, e) : -1;
}

// Removes only the first child whose name equals value. Going on after the removal would read the
// link of a freed entry, hence the direct return.
int qor_obj_delete_member(qor_obj *parent, const char *value) {
    if (!parent || !value || !parent->children)
        return -1;
    for (qor_obj_list_node *e = parent->children->head; e; e = e->next) {
        qor_obj *child = qor_obj_lookup_key(parent, e->tag);
        if (child && child->name && strcmp(child->name, value) == 0)
            return remove_entry(parent, e);
    }
    return -1;
}

int qor_obj_validate_obj(const qor_obj *obj) {
    // An attached node keeps its children in the shared table together with other nodes' entries,
    // so that table's count says nothing about this list.
    if (!obj || qor_obj_is_attached(obj) || !obj->children || !obj->children->count)
        return 0;
    uint32_t entries = qor_hash_count(obj->child_table);
    if (entries != obj->children->count) {
        QOR_ERROR("Validate error: obj: %s hash entries = %d list entries = %d\n",
                  obj->name ? obj->name : "Noname", static_cast<int>(entries),
                  static_cast<int>(obj->children->count));
        return -1;
    }
    return 0;
}
