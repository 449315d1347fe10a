// Object tree: one qor_obj is one XML element. A node has a tag (at most 127
// characters), a text value called its name, an id, a table of XML attributes and
// an ordered set of children that can also be found by key. A child's key is its
// tag, or the tag with a "___<n>" suffix for repeats and for the list tags
// ("entry", "member"). The child table starts small and grows with the children,
// so finding a child and numbering a repeat take constant time however many
// siblings there are. Children are owned through reference counts: inserting adds
// one, destroying a parent drops one from each child. Every block goes through the
// node's accounting allocator. A tree is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qor_alloc.h"
#include "qor_hash.h"

struct qor_objdb;

constexpr uint32_t QOR_OBJ_NO_ID = 0xFFFFFFFFu;
constexpr size_t QOR_OBJ_TAG_LIMIT = 128;  // bytes of a tag with its NUL
constexpr uint16_t QOR_OBJ_ATTACHED = 0x8000;
constexpr uint16_t QOR_OBJ_REF_MASK = 0x7FFF;

struct qor_obj_list_node {
    qor_obj_list_node *next;
    qor_obj_list_node *prev;
    char *tag;  // key the child was inserted under (stored in the same block)
};

struct qor_obj_list {
    qor_obj_list_node *head;
    qor_obj_list_node *tail;
    uint32_t count;
};

struct qor_obj {
    qor_obj *parent;
    qor_hash *attributes;
    qor_obj_list *children;
    union {
        qor_allocator *allocator;  // free-standing node
        qor_objdb *objdb;          // attached node
    };
    char *name;
    char *tag;
    qor_hash *child_table;
    uint32_t id;
    uint32_t dup_counter;
    uint16_t ref_flags;  // low 15 bits reference count, top bit attached
};

struct qor_obj_iter {
    qor_obj *parent;
    qor_obj_list_node *current;
};

enum qor_obj_insert_mode {
    QOR_OBJ_INSERT_BACK = 0,
    QOR_OBJ_INSERT_FRONT = 1,
    QOR_OBJ_INSERT_BEFORE = 2,
    QOR_OBJ_INSERT_AFTER = 3
};

// Construction and lifetime.
[[nodiscard]] qor_obj *qor_obj_construct(qor_allocator *allocator, qor_obj *parent, const char *name,
                                         uint32_t id, const char *tag);
void qor_obj_destruct(qor_obj *obj);
uint16_t qor_obj_ref(qor_obj *obj);
uint16_t qor_obj_unref(qor_obj *obj);
uint16_t qor_obj_get_refcount(const qor_obj *obj);
int qor_obj_init_obj(qor_obj *obj, uint32_t buckets);
qor_allocator *qor_obj_get_alloc(const qor_obj *obj);
bool qor_obj_is_attached(const qor_obj *obj);

// Fields.
const char *qor_obj_get_name(const qor_obj *obj);
int qor_obj_set_name(qor_obj *obj, const char *name);
const char *qor_obj_get_tag(const qor_obj *obj);
uint32_t qor_obj_get_id(const qor_obj *obj);
void qor_obj_set_id(qor_obj *obj, uint32_t id);
const char *qor_obj_get_attribute(const qor_obj *obj, const char *key);
int qor_obj_set_attribute(qor_obj *obj, const char *key, const char *value);
uint32_t qor_obj_get_attribute_count(const qor_obj *obj);

// Process-wide tags whose children always get a numbered key ("entry", "member").
int qor_obj_set_list_tags(const char *const *tags, int count);
bool qor_obj_is_list_tag(const char *tag);

// Insertion; each returns the inserted child or null.
qor_obj *_qor_obj_insert_attribute(qor_obj *parent, const char *tag, qor_obj *child, int mode,
                                   const char *sibling_tag);
qor_obj *qor_obj_insert_back(qor_obj *parent, const char *tag, qor_obj *child);
qor_obj *qor_obj_insert_front(qor_obj *parent, const char *tag, qor_obj *child);
qor_obj *qor_obj_insert_before(qor_obj *parent, const char *tag, qor_obj *child, const char *sibling);
qor_obj *qor_obj_insert_after(qor_obj *parent, const char *tag, qor_obj *child, const char *sibling);
qor_obj *qor_obj_add_tag(qor_obj *parent, const char *tag);
qor_obj *qor_obj_add_attribute_back(qor_obj *parent, const char *tag, const char *value);
qor_obj *qor_obj_add_attribute_front(qor_obj *parent, const char *tag, const char *value);
qor_obj *qor_obj_add_attribute(qor_obj *parent, const char *tag, const char *value);
qor_obj *qor_obj_add_member_tag_back(qor_obj *parent, const char *value);
qor_obj *qor_obj_add_member_tag_front(qor_obj *parent, const char *value);

// Lookup and removal.
qor_obj *qor_obj_get_child(const qor_obj *parent, const char *tag);
const char *qor_obj_get_child_value(const qor_obj *parent, const char *tag, const char *def);
int qor_obj_get_child_int(const qor_obj *parent, const char *tag, int def);
double qor_obj_get_child_double(const qor_obj *parent, const char *tag, double def);
uint32_t qor_obj_get_child_count(const qor_obj *parent);
int qor_obj_get_first_child(qor_obj *parent, qor_obj **child_out);
int qor_obj_delete_child(qor_obj *parent, const char *tag);
int qor_obj_delete_member(qor_obj *parent, const char *value);
int qor_obj_validate_obj(const qor_obj *obj);

// Iteration and search.
[[nodiscard]] qor_obj_iter *qor_obj_iter_construct(qor_obj *parent);
void qor_obj_iter_destruct(qor_obj_iter *iter);
int qor_obj_iter_next(qor_obj_iter *iter, const char **tag_out, qor_obj **child_out);
int qor_obj_iter_next_by_tag(qor_obj_iter *iter, const char *tag, qor_obj **child_out);
bool qor_obj_key_matches_tag(const char *key, const char *tag);
int qor_obj_count_tags_matching(const qor_obj *parent, const char *pattern);
int qor_obj_count_name_value(const qor_obj *obj, const char *tag, const char *name);
constexpr size_t QOR_OBJ_XPATH_MAX = 1023;
char *qor_obj_get_xpath(const qor_obj *obj, char *out);  // out holds 1024 bytes
const char *qor_obj_get_xpath_value_string(const qor_obj *obj, const char *path);
char *qor_obj_xml_decode_entities(const char *text, char *out, size_t capacity);

// Growable array of fixed-size elements stored by value.
struct qor_vector {
    qor_allocator *allocator;
    unsigned char *data;
    uint32_t elem_size;
    uint32_t count;
    uint32_t capacity;
};
using qor_vector_cmp_fn = int (*)(const void *, const void *);
using qor_vector_drop_fn = void (*)(void *elem, void *user_data);

[[nodiscard]] qor_vector *qor_vector_construct(qor_allocator *allocator, uint32_t elem_size,
                                               uint32_t capacity);
void qor_vector_destruct(qor_vector *vec);
void *qor_vector_at(const qor_vector *vec, uint32_t index);
int __qor_vector_resize(qor_vector *vec, uint32_t capacity);
int qor_vector_add(qor_vector *vec, const void *elem);
int qor_vector_append(qor_vector *vec, const qor_vector *other, bool unique);
int qor_vector_copy(qor_vector *vec, const qor_vector *other);
int qor_vector_copy_array(void **array_out, const qor_vector *vec, qor_allocator *allocator);
void qor_vector_sort(qor_vector *vec, qor_vector_cmp_fn cmp);
void qor_vector_sort_unique(qor_vector *vec, qor_vector_cmp_fn cmp, qor_vector_drop_fn drop, void *user_data);
int qor_vector_add_at(qor_vector *vec, const void *elem, uint32_t index);
int qor_vector_remove_at(qor_vector *vec, uint32_t index);
int qor_vector_set_at(qor_vector *vec, const void *elem, uint32_t index);
