/*
 * Builds and destroys a tree of named, tagged nodes. A parent records its children twice: a hash
 * table maps a key to the child pointer, and a linked list of keys holds their order. A standalone
 * node has its own allocator and table, while an attached one borrows both from its database and
 * puts its address before the key. Insertion takes a reference on the child, and the table's
 * release callback gives it back through qor_obj_destruct, which is how freeing a standalone
 * parent frees its subtree.
 */
#include "qor_obj.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_obj_internal.h"
#include "qor_objdb.h"
#include "qor_util.h"

namespace {

constexpr int kMaxListTags = 16;
constexpr size_t kListTagSize = 64;
char g_list_tags[kMaxListTags][kListTagSize] = {"entry", "member"};
// Slots at or above this count are ignored, so old text left in them has no effect.
int g_list_tag_count = 2;
// First size of a child table; it grows with the children, so most stay this small.
constexpr uint32_t kChildBuckets = 16;

// The allocator wants the block size back, and it is recomputed from the text, so the string must
// still have the length it was allocated with.
void free_text(qor_allocator *a, char *&text) {
    if (text) {
        qor_free(a, text, strlen(text) + 1);
        text = nullptr;
    }
}

void link_entry(qor_obj *parent, qor_obj_list_node *e, int mode, const char *sibling) {
    qor_obj_list *list = parent->children;
    qor_obj_list_node *at = nullptr;
    // The new entry is not linked yet, so this search cannot return it.
    if ((mode == QOR_OBJ_INSERT_BEFORE || mode == QOR_OBJ_INSERT_AFTER) && sibling)
        at = qor_obj_find_entry(parent, sibling);
    if (mode == QOR_OBJ_INSERT_FRONT || (mode == QOR_OBJ_INSERT_BEFORE && at)) {
        qor_obj_list_node *next = mode == QOR_OBJ_INSERT_FRONT ? list->head : at;
        e->next = next;
        // For the front this is null, since the head has no predecessor; in an empty list both
        // links end up null.
        e->prev = next ? next->prev : nullptr;
    } else {
        // Back, after the sibling, or an unknown sibling: after `at` or at the tail.
        qor_obj_list_node *prev = at ? at : list->tail;
        e->prev = prev;
        e->next = prev ? prev->next : nullptr;
    }
    // A missing neighbour means the entry is at that end, so head or tail moves instead. In an
    // empty list both do.
    if (e->prev)
        e->prev->next = e;
    else
        list->head = e;
    if (e->next)
        e->next->prev = e;
    else
        list->tail = e;
    ++list->count;
}

// Gives keys such as "entry___0". A cut-off result counts as failure, because it could lose the
// number that makes the key unique.
int format_key(char *out, size_t size, const char *tag, uint32_t n) {
    int len = snprintf(out, size, "%s___%u", tag, n);
    return len > 0 && static_cast<size_t>(len) < size ? 0 : -1;
}

}  // namespace

// Internal helpers shared with the other tree sources.

void qor_obj_unlink_entry(qor_obj_list *list, qor_obj_list_node *e) {
    // Only the links of the neighbours change; the entry must belong to this list, and the caller
    // still has to free it.
    if (e->prev)
        e->prev->next = e->next;
    else
        list->head = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        list->tail = e->prev;
    --list->count;
}

// The node and its key text are one block, so this size must match the allocation in
// _qor_obj_insert_attribute.
void qor_obj_free_entry(qor_allocator *a, qor_obj_list_node *e) {
    qor_free(a, e, sizeof(*e) + strlen(e->tag) + 1);
}

// Compares whole stored keys without the address prefix, so a numbered child is found as
// "member___0" and not as "member". The scan is linear.
qor_obj_list_node *qor_obj_find_entry(const qor_obj *parent, const char *key) {
    if (!parent->children)
        return nullptr;
    for (qor_obj_list_node *e = parent->children->head; e; e = e->next)
        if (strcmp(e->tag, key) == 0)
            return e;
    return nullptr;
}

// Child tables and keys.

qor_hash *qor_obj_table(const qor_obj *obj) {
    // For a standalone node without children yet this can be null, which callers have to check.
    if (qor_obj_is_attached(obj))
        return qor_objdb_get_hash(obj->objdb);
    return obj->child_table;
}

// The key as "%8x.%s" (the parent's address, blank-padded hex) or as it is; built
// by hand because every lookup and insert of a document makes one.
int qor_obj_table_key(const qor_obj *parent, const char *key, bool prefixed, char *out, size_t size) {
    const size_t keyLen = strlen(key);
    const size_t prefix = prefixed ? 9 : 0;
    // Using >= keeps a byte for the terminator, which the returned length leaves out; callers add
    // 1 when they pass it to the table.
    if (prefix + keyLen >= size)
        return -1;
    if (prefixed) {
        unsigned v = static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent));
        for (int i = 7; i >= 0; --i) {
            // Digits are written from the right and the rest is blank: 0x1a2b with key "to" gives
            // "    1a2b.to". The test for i == 7 makes a zero value print one digit.
            out[i] = (v != 0 || i == 7) ? "0123456789abcdef"[v & 15] : ' ';
            v >>= 4;
        }
        out[8] = '.';
    }
    memcpy(out + prefix, key, keyLen + 1);
    return static_cast<int>(prefix + keyLen);
}

// Returns a borrowed pointer without adding a reference. The parent must not be null, since its
// table is read before anything else.
qor_obj *qor_obj_lookup_key(const qor_obj *parent, const char *key) {
    qor_hash *table = qor_obj_table(parent);
    if (!table || !key)
        return nullptr;
    char tkey[QOR_OBJ_KEY_MAX + 16];
    void *value = nullptr;
    int len = qor_obj_table_key(parent, key, qor_obj_is_attached(parent), tkey, sizeof(tkey));
    if (len < 0)
        return nullptr;
    if (qor_hash_find(table, tkey, len + 1, &value, nullptr) != 0) {
        if (!qor_obj_is_attached(parent))
            return nullptr;
        // Attached children inserted without the prefix (tag holds the name and a dot).
        if (qor_hash_find(table, key, strlen(key) + 1, &value, nullptr) != 0)
            return nullptr;
    }
    qor_obj *child = nullptr;
    // The table holds the bytes of the pointer, not the node; copying them out makes no demand on
    // their alignment.
    memcpy(&child, value, sizeof(child));
    return child;
}

// Gives up the reference taken at insertion. The node is freed only if that was the last one.
void qor_obj_release_node(void *value, size_t value_len, void * /*user_data*/) {
    qor_obj *child = nullptr;
    if (value_len == sizeof(child)) {
        memcpy(&child, value, sizeof(child));
        qor_obj_destruct(child);
    }
}

// Construction and lifetime.

qor_obj *qor_obj_construct(qor_allocator *allocator, qor_obj *parent, const char *name, uint32_t id,
                           const char *tag) {
    // Under an attached parent the database's allocator wins over the argument. Setting parent
    // does not insert the node; that is a separate call.
    qor_objdb *db = parent && qor_obj_is_attached(parent) ? parent->objdb : nullptr;
    qor_allocator *a = db ? qor_objdb_get_alloc(db) : allocator;
    // Zeroed memory matters: the count starts at 0 and unset pointers are null, so a half-built
    // node can go to qor_obj_destruct.
    auto *obj = static_cast<qor_obj *>(qor_calloc(a, 1, sizeof(qor_obj)));
    if (!obj) {
        QOR_ERROR("qor_calloc(1, %d) failed\n", static_cast<int>(sizeof(qor_obj)));
        return nullptr;
    }
    obj->parent = parent;
    obj->id = id;
    if (db) {
        // The allocator source has to be in place before the name is set, because qor_obj_set_name
        // asks the node for it.
        obj->objdb = db;
        obj->ref_flags = QOR_OBJ_ATTACHED;
    } else {
        obj->allocator = allocator;
    }
    if ((tag && qor_util_set_string(a, &obj->tag, tag, QOR_OBJ_TAG_LIMIT) != 0) || (tag && !obj->tag) ||
        (name && qor_obj_set_name(obj, name) != 0)) {
        qor_obj_destruct(obj);
        return nullptr;
    }
    return obj;
}

uint16_t qor_obj_ref(qor_obj *obj) {
    if (!obj)
        return 0;
    // The count shares its word with the attached flag, so it is masked and the flag is put back
    // separately.
    uint16_t rc = static_cast<uint16_t>(((obj->ref_flags & QOR_OBJ_REF_MASK) + 1) & QOR_OBJ_REF_MASK);
    obj->ref_flags = static_cast<uint16_t>((obj->ref_flags & QOR_OBJ_ATTACHED) | rc);
    return rc;
}

// Only lowers the count and never frees, even at 0; freeing is left to qor_obj_destruct.
uint16_t qor_obj_unref(qor_obj *obj) {
    if (!obj)
        return 0;
    uint16_t rc = static_cast<uint16_t>(((obj->ref_flags & QOR_OBJ_REF_MASK) - 1) & QOR_OBJ_REF_MASK);
    obj->ref_flags = static_cast<uint16_t>((obj->ref_flags & QOR_OBJ_ATTACHED) | rc);
    return rc;
}

uint16_t qor_obj_get_refcount(const qor_obj *obj) {
    return obj ? static_cast<uint16_t>(obj->ref_flags & QOR_OBJ_REF_MASK) : 0;
}

bool qor_obj_is_attached(const qor_obj *obj) {
    return obj && (obj->ref_flags & QOR_OBJ_ATTACHED);
}

qor_allocator *qor_obj_get_alloc(const qor_obj *obj) {
    if (!obj)
        return nullptr;
    return qor_obj_is_attached(obj) ? qor_objdb_get_alloc(obj->objdb) : obj->allocator;
}

void qor_obj_destruct(qor_obj *obj) {
    if (!obj)
        return;
    // Drops one reference and stops while others remain. A count of 2 becomes 1 and the node lives
    // on; a count of 1, or a node never inserted with 0, goes on to be freed. The first test keeps
    // 0 from being decremented and wrapping.
    if (qor_obj_get_refcount(obj) > 0 && qor_obj_unref(obj) > 0)
        return;
    qor_allocator *a = qor_obj_get_alloc(obj);
    qor_hash_destruct(obj->attributes);
    // An attached node's children live in the database's shared table; a table of
    // its own exists only when it was filled before the node was attached.
    qor_hash_destruct(obj->child_table);
    if (obj->children) {
        while (qor_obj_list_node *e = obj->children->head) {
            // Entries hold only key text, so removing them does not touch the children.
            qor_obj_unlink_entry(obj->children, e);
            qor_obj_free_entry(a, e);
        }
        qor_free(a, obj->children, sizeof(qor_obj_list));
    }
    // This has to run before the tag is cleared below, since the tag decides whether the name is
    // wiped.
    if (obj->tag && obj->name && strcmp(obj->tag, "https-request") == 0) {
        // The wipe leaves random bytes (NULs among them): the block is released
        // with the length it had, not the strlen of what the wipe left.
        size_t n = strlen(obj->name) + 1;
        qor_clean_password(obj->name, n - 1);
        qor_free(a, obj->name, n);
        // Keeps qor_obj_set_name below from freeing the same block again.
        obj->name = nullptr;
    }
    if (qor_util_set_string(a, &obj->tag, nullptr, QOR_OBJ_TAG_LIMIT) != 0)
        obj->tag = nullptr;
    qor_obj_set_name(obj, nullptr);
    qor_free(a, obj, sizeof(qor_obj));
}

// Can be called repeatedly, as it creates only what is missing; buckets counts only when the table
// is first made, and 0 selects the default. An attached node gets just the list.
int qor_obj_init_obj(qor_obj *obj, uint32_t buckets) {
    if (!obj)
        return -1;
    qor_allocator *a = qor_obj_get_alloc(obj);
    if (!obj->child_table && !qor_obj_is_attached(obj)) {
        obj->child_table =
            qor_hash_construct(a, nullptr, buckets ? buckets : kChildBuckets, qor_obj_release_node, nullptr);
        if (!obj->child_table) {
            QOR_ERROR("qor_hash_construct() failed\n");
            return -1;
        }
        // Children are iterated through the list, never through the table.
        qor_hash_set_growing(obj->child_table, true);
    }
    if (!obj->children) {
        obj->children = static_cast<qor_obj_list *>(qor_calloc(a, 1, sizeof(qor_obj_list)));
        if (!obj->children) {
            QOR_ERROR("qor_calloc(%d) failed\n", static_cast<int>(sizeof(qor_obj_list)));
            return -1;
        }
    }
    return 0;
}

// Fields.

const char *qor_obj_get_name(const qor_obj *obj) {
    // The text belongs to the node and is gone after the next qor_obj_set_name or when the node is
    // freed.
    return obj ? obj->name : nullptr;
}

// A null name clears the field and succeeds. If the allocation fails, the old name is already gone
// and the node is left without one.
int qor_obj_set_name(qor_obj *obj, const char *name) {
    if (!obj)
        return -1;
    qor_allocator *a = qor_obj_get_alloc(obj);
    free_text(a, obj->name);
    if (!name)
        return 0;
    size_t len = strlen(name);
    obj->name = static_cast<char *>(qor_alloc(a, len + 1));
    if (!obj->name) {
        // The name may be a secret: only its size is logged.
        QOR_ERROR("qor_alloc(%d) for obj name failed\n", static_cast<int>(len + 1));
        return -1;
    }
    memcpy(obj->name, name, len + 1);
    return 0;
}

const char *qor_obj_get_tag(const qor_obj *obj) {
    return obj ? obj->tag : nullptr;
}

uint32_t qor_obj_get_id(const qor_obj *obj) {
    // A null node reads the same as a child from add_new_child, which is created without an id.
    return obj ? obj->id : QOR_OBJ_NO_ID;
}

void qor_obj_set_id(qor_obj *obj, uint32_t id) {
    if (obj)
        obj->id = id;
}

// Attributes are text pairs in a table of their own, apart from the children. Keys and values are
// stored with their terminator, so the lookup length includes it and the result is usable as a C
// string.
const char *qor_obj_get_attribute(const qor_obj *obj, const char *key) {
    void *value = nullptr;
    if (!obj || !key || !obj->attributes ||
        qor_hash_find(obj->attributes, key, strlen(key) + 1, &value, nullptr) != 0)
        return nullptr;
    return static_cast<const char *>(value);
}

int qor_obj_set_attribute(qor_obj *obj, const char *key, const char *value) {
    if (!obj || !key || !value)
        return -1;
    if (!obj->attributes) {
        // Created on first use, so nodes without attributes carry no table. The values are plain
        // text, so no release callback is given.
        obj->attributes = qor_hash_construct(qor_obj_get_alloc(obj), nullptr, 16, nullptr, nullptr);
        if (!obj->attributes)
            return -1;
    }
    return qor_hash_insert(obj->attributes, key, strlen(key) + 1, value, strlen(value) + 1, nullptr);
}

uint32_t qor_obj_get_attribute_count(const qor_obj *obj) {
    return obj ? qor_hash_count(obj->attributes) : 0;
}

// Replaces the whole set, including the default "entry" and "member"; a count of 0 empties it.
int qor_obj_set_list_tags(const char *const *tags, int count) {
    if (count < 0 || count > kMaxListTags || (count && !tags))
        return -1;
    // All tags are checked before any is copied, so a refused call leaves the previous set intact.
    // The longest accepted tag has 63 characters.
    for (int i = 0; i < count; ++i)
        if (!tags[i] || strlen(tags[i]) >= kListTagSize)
            return -1;
    for (int i = 0; i < count; ++i)
        snprintf(g_list_tags[i], kListTagSize, "%s", tags[i]);
    g_list_tag_count = count;
    return 0;
}

bool qor_obj_is_list_tag(const char *tag) {
    for (int i = 0; tag && i < g_list_tag_count; ++i)
        if (strcmp(tag, g_list_tags[i]) == 0)
            return true;
    return false;
}

// Insertion.

qor_obj *_qor_obj_insert_attribute(qor_obj *parent, const char *tag, qor_obj *child, int mode,
                                   const char *sibling_tag) {
    // Enters the child in the table first and in the list second, undoing the first if the second
    // fails. On null the child still belongs to the caller with its count unchanged.
    if (!parent || !tag || !child)
        return nullptr;
    // The 16 spare characters hold the longest suffix: three underscores, ten digits and the
    // terminator make 14.
    if (strlen(tag) > QOR_OBJ_KEY_MAX - 16) {
        QOR_ERROR("tag of %zu characters refused\n", strlen(tag));
        return nullptr;
    }
    char key[QOR_OBJ_KEY_MAX];
    bool list_tag = qor_obj_is_list_tag(tag);
    if (list_tag) {
        // List tags are numbered from the first child on. The counter is shared by all tags of the
        // parent, so a member followed by an entry gives "member___0" and "entry___1".
        if (format_key(key, sizeof(key), tag, parent->dup_counter++) != 0)
            return nullptr;
    } else {
        memcpy(key, tag, strlen(tag) + 1);  // fits: checked above
    }
    // Both are tested because an attached parent can have the shared table but no list yet.
    if (!qor_obj_table(parent) || !parent->children) {
        if (qor_obj_init_obj(parent, 0) != 0) {
            QOR_ERROR("qor_obj_init_attr_storage() failed\n");
            return nullptr;
        }
    }
    qor_hash *table = qor_obj_table(parent);
    // A tag that already holds the child's name and a dot, such as "status.x" for a child named
    // "x", is stored as it is; qor_obj_lookup_key tries that form second.
    bool prefixed = qor_obj_is_attached(parent) &&
                    (list_tag || !(child->name && strstr(tag, child->name) && strchr(tag, '.')));
    char tkey[QOR_OBJ_KEY_MAX + 16];
    int tlen = qor_obj_table_key(parent, key, prefixed, tkey, sizeof(tkey));
    // A taken key gets a number instead of replacing the earlier child: a second "to" becomes
    // "to___0", and counting goes on until a key is free.
    while (tlen >= 0 && qor_hash_find(table, tkey, tlen + 1, nullptr, nullptr) == 0) {
        if (format_key(key, sizeof(key), tag, parent->dup_counter++) != 0)
            return nullptr;
        tlen = qor_obj_table_key(parent, key, prefixed, tkey, sizeof(tkey));
    }
    if (tlen < 0)
        return nullptr;
    qor_obj *value = child;
    if (qor_hash_insert(table, tkey, tlen + 1, &value, sizeof(value), nullptr) != 0) {
        QOR_ERROR("qor_hash_insert() failed\n");
        return nullptr;
    }
    // This reference belongs to the table; a newly constructed child goes from 0 to 1.
    qor_obj_ref(child);
    qor_allocator *a = qor_obj_get_alloc(parent);
    size_t klen = strlen(key);
    auto *e = static_cast<qor_obj_list_node *>(qor_alloc(a, sizeof(qor_obj_list_node) + klen + 1));
    if (!e) {
        QOR_ERROR("qor_alloc(%d) failed\n", static_cast<int>(sizeof(qor_obj_list_node) + klen + 1));
        QOR_ERROR("qor_obj_list_node_construct failed\n");
        // Keep the caller's reference intact: the release callback drops the extra one.
        qor_obj_ref(child);
        (void)qor_hash_delete(table, tkey, tlen + 1);
        // For a new child the count has gone 1, 2 and, through the callback, back to 1; this
        // returns it to 0 with the node still alive.
        qor_obj_unref(child);
        return nullptr;
    }
    // The key text sits right behind the node in the same block. It has no address prefix, unlike
    // the key in the table.
    e->tag = reinterpret_cast<char *>(e + 1);
    memcpy(e->tag, key, klen + 1);
    link_entry(parent, e, mode, sibling_tag);
    return child;
}

qor_obj *qor_obj_insert_back(qor_obj *parent, const char *tag, qor_obj *child) {
    return _qor_obj_insert_attribute(parent, tag, child, QOR_OBJ_INSERT_BACK, nullptr);
}

qor_obj *qor_obj_insert_front(qor_obj *parent, const char *tag, qor_obj *child) {
    return _qor_obj_insert_attribute(parent, tag, child, QOR_OBJ_INSERT_FRONT, nullptr);
}

// The sibling is given by its stored key, number included; if it is null or not found, the child
// goes to the back.
qor_obj *qor_obj_insert_before(qor_obj *parent, const char *tag, qor_obj *child, const char *sibling) {
    return _qor_obj_insert_attribute(parent, tag, child, QOR_OBJ_INSERT_BEFORE, sibling);
}

qor_obj *qor_obj_insert_after(qor_obj *parent, const char *tag, qor_obj *child, const char *sibling) {
    return _qor_obj_insert_attribute(parent, tag, child, QOR_OBJ_INSERT_AFTER, sibling);
}

namespace {
// The value becomes the child's name. The returned pointer is borrowed, since the parent's table
// holds the only reference.
qor_obj *add_new_child(qor_obj *parent, const char *tag, const char *value, int mode) {
    if (!parent || !tag)
        return nullptr;
    qor_obj *child = qor_obj_construct(qor_obj_get_alloc(parent), parent, value, QOR_OBJ_NO_ID, tag);
    if (!child) {
        QOR_ERROR("qor_obj_construct failed for a tag of %zu bytes\n", strlen(tag));
        return nullptr;
    }
    if (!_qor_obj_insert_attribute(parent, tag, child, mode, nullptr)) {
        // The failed insertion left the count at 0, so this frees the child at once.
        qor_obj_destruct(child);
        return nullptr;
    }
    return child;
}
}  // namespace

qor_obj *qor_obj_add_tag(qor_obj *parent, const char *tag) {
    return add_new_child(parent, tag, nullptr, QOR_OBJ_INSERT_BACK);
}

qor_obj *qor_obj_add_attribute_back(qor_obj *parent, const char *tag, const char *value) {
    return add_new_child(parent, tag, value, QOR_OBJ_INSERT_BACK);
}

qor_obj *qor_obj_add_attribute_front(qor_obj *parent, const char *tag, const char *value) {
    return add_new_child(parent, tag, value, QOR_OBJ_INSERT_FRONT);
}

qor_obj *qor_obj_add_attribute(qor_obj *parent, const char *tag, const char *value) {
    // Enum tags are defined by the database, so only attached parents are asked. A null parent
    // counts as not attached and is turned away in add_new_child.
    if (qor_obj_is_attached(parent) && qor_objdb_is_enum_tag(parent->objdb, tag))
        return qor_obj_add_enum_attribute(parent, tag, value);
    return qor_obj_add_attribute_back(parent, tag, value);
}

// With the default list tags each member gets a numbered key, so equal values can stand side by
// side.
qor_obj *qor_obj_add_member_tag_back(qor_obj *parent, const char *value) {
    return add_new_child(parent, "member", value, QOR_OBJ_INSERT_BACK);
}

qor_obj *qor_obj_add_member_tag_front(qor_obj *parent, const char *value) {
    return add_new_child(parent, "member", value, QOR_OBJ_INSERT_FRONT);
}
