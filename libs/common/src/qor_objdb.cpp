/*
 * Keeps the database behind an object tree: its root, its XML header texts, and one shared hash
 * that finds nodes by several kinds of key. Names, ids and "tag.value" enum keys all lead to node
 * addresses in that hash, and attached nodes keep their children there too. Writes made here go
 * through store_node, which takes a reference for the entry, and find_node reads the address back.
 * String keys are stored and looked up with their NUL counted, so both sides must use the same
 * length. The update functions index a node under its new id or name but leave the node's own
 * fields to the caller.
 */
#include "qor_objdb.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "qor_debug.h"
#include "qor_obj_internal.h"

namespace {

const char kDefaultBanner[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The allocator is told the size at release, and it is recomputed from the text. A stored text
// must therefore keep the length it was allocated with.
void free_text(qor_allocator *a, char *&text) {
    if (text) {
        qor_free(a, text, strlen(text) + 1);
        text = nullptr;
    }
}

// The old text goes first, so a null text simply clears the slot, and a failed allocation leaves
// it null rather than with the former value.
int set_text(qor_allocator *a, char *&slot, const char *text) {
    free_text(a, slot);
    if (!text)
        return 0;
    size_t n = strlen(text) + 1;
    slot = static_cast<char *>(qor_alloc(a, n));
    if (!slot) {
        QOR_ERROR("qor_alloc(%d) failed\n", static_cast<int>(n));
        return -1;
    }
    memcpy(slot, text, n);
    return 0;
}

// Shared-table values are node addresses; this stores one and takes a reference.
int store_node(qor_objdb *db, const void *key, size_t key_len, qor_obj *obj) {
    if (qor_hash_insert(db->shared, key, key_len, &obj, sizeof(obj), nullptr) != 0)
        return -1;
    qor_obj_ref(obj);
    return 0;
}

qor_obj *find_node(const qor_objdb *db, const void *key, size_t key_len) {
    void *value = nullptr;
    size_t len = 0;
    // A value of any other size cannot be a node address, so it counts as not found. The address
    // is copied out with memcpy because the stored bytes need not be aligned for a pointer.
    if (!db || qor_hash_find(db->shared, key, key_len, &value, &len) != 0 || len != sizeof(qor_obj *))
        return nullptr;
    qor_obj *obj = nullptr;
    memcpy(&obj, value, sizeof(obj));
    return obj;
}

}  // namespace

// The structure starts zeroed, so a failure halfway can go through qor_objdb_destruct. A root made
// here is not yet marked as attached; qor_obj_set_objdb or qor_objdb_set_root does that.
qor_objdb *qor_objdb_construct(qor_allocator *allocator, bool make_root, const char *root_name,
                               uint32_t root_id, uint32_t buckets) {
    auto *db = static_cast<qor_objdb *>(qor_calloc(allocator, 1, sizeof(qor_objdb)));
    if (!db) {
        QOR_ERROR("qor_calloc(1, %d) failed\n", static_cast<int>(sizeof(qor_objdb)));
        return nullptr;
    }
    db->allocator = allocator;
    if (make_root) {
        db->root = qor_obj_construct(allocator, nullptr, root_name, root_id, nullptr);
        if (!db->root) {
            QOR_ERROR("qor_obj_construct failed\n");
            qor_objdb_destruct(db, true);
            return nullptr;
        }
        qor_obj_ref(db->root);
    }
    // Entries of this table hold node references, so it gets qor_obj_release_node as its hook. The
    // enum tag table holds bare keys and needs none. A bucket count of 0 selects 256.
    db->shared =
        qor_hash_construct(allocator, nullptr, buckets ? buckets : 256, qor_obj_release_node, nullptr);
    db->enum_tags = qor_hash_construct(allocator, nullptr, 16, nullptr, nullptr);
    if (!db->shared || !db->enum_tags) {
        QOR_ERROR("qor_hash_construct failed\n");
        qor_objdb_destruct(db, true);
        return nullptr;
    }
    // Attached nodes keep all their children here: it must not be bounded by its start size.
    qor_hash_set_growing(db->shared, true);
    return db;
}

void qor_objdb_destruct(qor_objdb *db, bool destroy_root) {
    if (!db)
        return;
    qor_allocator *a = db->allocator;
    free_text(a, db->schema);
    free_text(a, db->banner);
    free_text(a, db->doctype);
    // The root goes before the shared table, because an attached tree still has its children in
    // there. With destroy_root false the root is left to the caller.
    if (destroy_root && db->root)
        qor_obj_destruct(db->root);
    db->root = nullptr;
    qor_hash_destruct(db->enum_tags);
    qor_hash_destruct(db->shared);
    qor_hash_destruct(db->comments);
    qor_free(a, db, sizeof(qor_objdb));
}

qor_allocator *qor_objdb_get_alloc(const qor_objdb *db) {
    return db ? db->allocator : nullptr;
}

qor_hash *qor_objdb_get_hash(const qor_objdb *db) {
    return db ? db->shared : nullptr;
}

qor_obj *qor_objdb_get_root(const qor_objdb *db) {
    return db ? db->root : nullptr;
}

// Hands back the previous root instead of releasing it, which leaves its fate to the caller.
// Unlike the constructor, this takes no reference on the new root.
qor_obj *qor_objdb_set_root(qor_objdb *db, qor_obj *root) {
    if (!db)
        return nullptr;
    qor_obj *old = db->root;
    db->root = root;
    // Pointer and flag are set together, since qor_obj_get_objdb reads the pointer only from an
    // attached node.
    if (root && !qor_obj_is_attached(root)) {
        root->objdb = db;
        root->ref_flags |= QOR_OBJ_ATTACHED;
    }
    return old;
}

int qor_objdb_set_xml_banner(qor_objdb *db, const char *text) {
    return db ? set_text(db->allocator, db->banner, text) : -1;
}

int qor_objdb_set_xml_doctype(qor_objdb *db, const char *text) {
    return db ? set_text(db->allocator, db->doctype, text) : -1;
}

int qor_objdb_set_xml_schema(qor_objdb *db, const char *text) {
    return db ? set_text(db->allocator, db->schema, text) : -1;
}

const char *qor_objdb_get_xml_banner(const qor_objdb *db) {
    return db ? db->banner : nullptr;
}

const char *qor_objdb_get_xml_doctype(const qor_objdb *db) {
    return db ? db->doctype : nullptr;
}

const char *qor_objdb_get_xml_schema(const qor_objdb *db) {
    return db ? db->schema : nullptr;
}

const char *qor_objdb_default_xml_banner() {
    return kDefaultBanner;
}

// Makes obj the root of db, replacing another root if there is one. When obj is already the root,
// as after qor_objdb_construct, only the attachment is filled in.
int qor_obj_set_objdb(qor_obj *obj, qor_objdb *db) {
    if (!obj)
        return -1;
    if (!db) {
        QOR_ERROR("Once an objdb is attached to the obj, it cannot be removed!\n");
        return -1;
    }
    if (db->root != obj) {
        qor_objdb_set_root(db, obj);
        return 0;
    }
    if (!qor_obj_is_attached(obj)) {
        obj->objdb = db;
        obj->ref_flags |= QOR_OBJ_ATTACHED;
    }
    return 0;
}

qor_objdb *qor_obj_get_objdb(const qor_obj *obj) {
    return qor_obj_is_attached(obj) ? obj->objdb : nullptr;
}

int qor_objdb_set_obj_comment(qor_objdb *db, const qor_obj *obj, const char *text) {
    if (!db || !obj || !text)
        return -1;
    // The table is made with the first comment, so a database without comments has none and
    // qor_objdb_get_obj_comment must check for null.
    if (!db->comments) {
        db->comments = qor_hash_construct(db->allocator, nullptr, 32, nullptr, nullptr);
        if (!db->comments) {
            QOR_ERROR("qor_hash_construct failed\n");
            return -1;
        }
    }
    // The key is the node's address itself, the bytes of the pointer, not its name or id; a
    // comment therefore stays with the node through a rename.
    return qor_hash_insert(db->comments, &obj, sizeof(obj), text, strlen(text) + 1, nullptr);
}

const char *qor_objdb_get_obj_comment(const qor_objdb *db, const qor_obj *obj) {
    void *value = nullptr;
    if (!db || !obj || !db->comments || qor_hash_find(db->comments, &obj, sizeof(obj), &value, nullptr) != 0)
        return nullptr;
    return static_cast<const char *>(value);
}

int qor_obj_set_comment(qor_obj *obj, const char *text) {
    qor_objdb *db = qor_obj_get_objdb(obj);
    return db ? qor_objdb_set_obj_comment(db, obj, text) : -1;
}

const char *qor_obj_get_comment(const qor_obj *obj) {
    qor_objdb *db = qor_obj_get_objdb(obj);
    return db ? qor_objdb_get_obj_comment(db, obj) : nullptr;
}

int qor_objdb_add_enum_tag(qor_objdb *db, const char *tag) {
    if (!db || !tag)
        return -1;
    // The table serves as a set: the key is stored without a value, and qor_objdb_is_enum_tag only
    // asks whether it is there.
    return qor_hash_insert(db->enum_tags, tag, strlen(tag) + 1, nullptr, 0, nullptr);
}

bool qor_objdb_is_enum_tag(const qor_objdb *db, const char *tag) {
    return db && tag && qor_hash_find(db->enum_tags, tag, strlen(tag) + 1, nullptr, nullptr) == 0;
}

// Keeps one node for each key: "color" with "red" gives "color.red", 10 bytes with the NUL, and a
// second call returns the first node. The parent matters only when the node is created.
qor_obj *qor_objdb_insert_enum(qor_objdb *db, qor_obj *parent, const char *tag, const char *value) {
    if (!db || !tag || !value)
        return nullptr;
    char key[128];
    snprintf(key, sizeof(key), "%s.%s", tag, value);
    size_t klen = strlen(key) + 1;
    if (qor_obj *found = find_node(db, key, klen))
        return found;
    qor_obj *obj = qor_obj_construct(db->allocator, parent, value, QOR_OBJ_NO_ID, tag);
    if (!obj) {
        QOR_ERROR("qor_obj_construct failed\n");
        return nullptr;
    }
    if (store_node(db, key, klen, obj) != 0) {
        QOR_ERROR("qor_hash_insert failed\n");
        qor_obj_destruct(obj);
        return nullptr;
    }
    return obj;
}

qor_obj *qor_obj_add_enum_attribute(qor_obj *obj, const char *tag, const char *value) {
    if (!obj || !tag || !value)
        return nullptr;
    qor_objdb *db = qor_obj_get_objdb(obj);
    if (!db)
        return qor_obj_add_attribute_back(obj, tag, value);
    // The node may already serve other parents, so it is inserted here as a shared child. Without
    // a database there is nothing to share through, and a plain attribute is added.
    qor_obj *e = qor_objdb_insert_enum(db, obj, tag, value);
    return e ? qor_obj_insert_back(obj, tag, e) : nullptr;
}

// Must run while obj->id still holds the old id, which is the key to remove. Id 0 means no id:
// going from 7 to 9 swaps the keys, from 7 to 0 only removes one.
int qor_objdb_update_id_change(qor_objdb *db, qor_obj *obj, uint32_t new_id) {
    if (!db || !obj)
        return -1;
    if (obj->id != 0)
        (void)qor_hash_delete(db->shared, &obj->id, sizeof(obj->id));
    if (new_id != 0 && store_node(db, &new_id, sizeof(new_id), obj) != 0) {
        QOR_ERROR("qor_hash_insert failed to insert id: %u\n", new_id);
        return -1;
    }
    return 0;
}

// Must run before obj->name changes, as the old name is the key to delete. The id entry goes along
// with it: renaming "a" to "b" with id 7 deletes "a" and 7, then stores "b" and 7.
int qor_objdb_update_name_change(qor_objdb *db, qor_obj *obj, const char *new_name) {
    if (!db || !obj)
        return -1;
    if (obj->name && *obj->name) {
        (void)qor_hash_delete(db->shared, obj->name, strlen(obj->name) + 1);
        if (obj->id != 0)
            (void)qor_hash_delete(db->shared, &obj->id, sizeof(obj->id));
    }
    if (new_name && *new_name) {
        if (store_node(db, new_name, strlen(new_name) + 1, obj) != 0) {
            QOR_ERROR("qor_hash_insert failed to insert name: %s\n", new_name);
            return -1;
        }
        if (store_node(db, &obj->id, sizeof(obj->id), obj) != 0) {
            QOR_ERROR("qor_hash_insert failed to insert id: %d\n", static_cast<int>(obj->id));
            return -1;
        }
    }
    return 0;
}

qor_obj *qor_objdb_find_by_name(const qor_objdb *db, const char *name) {
    return name ? find_node(db, name, strlen(name) + 1) : nullptr;
}

qor_obj *qor_objdb_find_by_id(const qor_objdb *db, uint32_t id) {
    return find_node(db, &id, sizeof(id));
}

const char *qor_objdb_name_of_id(const qor_objdb *db, uint32_t id) {
    qor_obj *obj = qor_objdb_find_by_id(db, id);
    return obj ? obj->name : nullptr;
}

// Returns 0 for an unknown name, the same value that stands for a node without an id.
uint32_t qor_objdb_id_of_name(const qor_objdb *db, const char *name) {
    qor_obj *obj = qor_objdb_find_by_name(db, name);
    return obj ? obj->id : 0;
}

size_t qor_objdb_mem_use(const qor_objdb *db) {
    if (!db)
        return 0;
    size_t total = sizeof(qor_objdb) + qor_hash_mem_use(db->shared) + qor_hash_mem_use(db->enum_tags) +
                   qor_hash_mem_use(db->comments);
    for (const char *t : {db->doctype, db->banner, db->schema})
        if (t)
            total += strlen(t) + 1;
    // Nodes live outside the table's own memory, so they are added by walking it. If no iterator
    // can be had, the total so far is returned without them.
    qor_hash_iter *it = qor_hash_iter_construct(db->shared);
    if (!it) {
        QOR_ERROR("qor_hash_iter_construct failed\n");
        return total;
    }
    void *value = nullptr;
    size_t len = 0;
    while (qor_hash_iter_next(it, nullptr, nullptr, &value, &len) == 0) {
        qor_obj *obj = nullptr;
        if (len != sizeof(obj))
            continue;
        memcpy(&obj, value, sizeof(obj));
        total += sizeof(qor_obj) + (obj->name ? strlen(obj->name) + 1 : 0) +
                 (obj->tag ? strlen(obj->tag) + 1 : 0) + qor_hash_mem_use(obj->attributes);
    }
    qor_hash_iter_destruct(it);
    return total;
}
