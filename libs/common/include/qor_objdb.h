// Object database: the container of one document. It owns the root node, the
// XML banner, DOCTYPE line and schema text the reader found, and database-wide
// tables (a shared child table for attached nodes, enumeration tags, comments and
// a name/id index). Documents of the system keep free-standing trees under the
// root; attaching nodes is supported but only the root and texts are in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor_alloc.h"
#include "qor_hash.h"
#include "qor_obj.h"

struct qor_objdb {
    qor_allocator *allocator;
    qor_obj *root;
    qor_hash *shared;     // children of attached nodes, enumeration nodes, name/id index
    qor_hash *enum_tags;  // tags (with NUL) without values
    qor_hash *comments;   // node address -> comment text, made on first use
    char *doctype;
    char *banner;
    char *schema;
};

[[nodiscard]] qor_objdb *qor_objdb_construct(qor_allocator *allocator, bool make_root, const char *root_name,
                                             uint32_t root_id, uint32_t buckets);
void qor_objdb_destruct(qor_objdb *db, bool destroy_root);
qor_allocator *qor_objdb_get_alloc(const qor_objdb *db);
qor_hash *qor_objdb_get_hash(const qor_objdb *db);
qor_obj *qor_objdb_get_root(const qor_objdb *db);
qor_obj *qor_objdb_set_root(qor_objdb *db, qor_obj *root);

int qor_objdb_set_xml_banner(qor_objdb *db, const char *text);
int qor_objdb_set_xml_doctype(qor_objdb *db, const char *text);
int qor_objdb_set_xml_schema(qor_objdb *db, const char *text);
const char *qor_objdb_get_xml_banner(const qor_objdb *db);
const char *qor_objdb_get_xml_doctype(const qor_objdb *db);
const char *qor_objdb_get_xml_schema(const qor_objdb *db);
const char *qor_objdb_default_xml_banner();

int qor_obj_set_objdb(qor_obj *obj, qor_objdb *db);
qor_objdb *qor_obj_get_objdb(const qor_obj *obj);
int qor_objdb_set_obj_comment(qor_objdb *db, const qor_obj *obj, const char *text);
const char *qor_objdb_get_obj_comment(const qor_objdb *db, const qor_obj *obj);
int qor_obj_set_comment(qor_obj *obj, const char *text);
const char *qor_obj_get_comment(const qor_obj *obj);

int qor_objdb_add_enum_tag(qor_objdb *db, const char *tag);
bool qor_objdb_is_enum_tag(const qor_objdb *db, const char *tag);
qor_obj *qor_objdb_insert_enum(qor_objdb *db, qor_obj *parent, const char *tag, const char *value);
qor_obj *qor_obj_add_enum_attribute(qor_obj *obj, const char *tag, const char *value);

int qor_objdb_update_id_change(qor_objdb *db, qor_obj *obj, uint32_t new_id);
int qor_objdb_update_name_change(qor_objdb *db, qor_obj *obj, const char *new_name);
qor_obj *qor_objdb_find_by_name(const qor_objdb *db, const char *name);
qor_obj *qor_objdb_find_by_id(const qor_objdb *db, uint32_t id);
const char *qor_objdb_name_of_id(const qor_objdb *db, uint32_t id);
uint32_t qor_objdb_id_of_name(const qor_objdb *db, const char *name);
size_t qor_objdb_mem_use(const qor_objdb *db);

// Release callback of tables that hold node addresses: destroys the node.
void qor_obj_release_node(void *value, size_t value_len, void *user_data);
