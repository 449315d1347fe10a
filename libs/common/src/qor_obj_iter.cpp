// Iteration over a node's children and the searches built on it.
#include <cstdio>
#include <cstring>

#include "qor_debug.h"
#include "qor_obj.h"
#include "qor_obj_internal.h"
#include "qor_xml.h"

// The iterator borrows the parent without keeping it alive. The parent must outlive it, because
// both stepping and qor_obj_iter_destruct go back through iter->parent.
qor_obj_iter *qor_obj_iter_construct(qor_obj *parent) {
    if (!parent)
        return nullptr;
    auto *it = static_cast<qor_obj_iter *>(qor_alloc(qor_obj_get_alloc(parent), sizeof(qor_obj_iter)));
    if (!it) {
        QOR_ERROR("qor_alloc failed (%d)\n", static_cast<int>(sizeof(qor_obj_iter)));
        return nullptr;
    }
    it->parent = parent;
    it->current = parent->children ? parent->children->head : nullptr;
    return it;
}

void qor_obj_iter_destruct(qor_obj_iter *iter) {
    if (iter)
        qor_free(qor_obj_get_alloc(iter->parent), iter, sizeof(qor_obj_iter));
}

// List entries give the order and the table gives the child. Both outputs are cleared first, so
// they are null after a -1. The tag handed out is the entry's own text, not a copy, and lasts no
// longer than the entry.
int qor_obj_iter_next(qor_obj_iter *iter, const char **tag_out, qor_obj **child_out) {
    if (tag_out)
        *tag_out = nullptr;
    if (child_out)
        *child_out = nullptr;
    if (!iter || !iter->current)
        return -1;
    qor_obj *child = qor_obj_lookup_key(iter->parent, iter->current->tag);
    if (!child) {
        QOR_ERROR("Error finding obj from hash based on attr: %s\n", iter->current->tag);
        return -1;
    }
    if (tag_out)
        *tag_out = iter->current->tag;
    if (child_out)
        *child_out = child;
    // Stepping on before returning lets the caller delete the child just returned, but not the
    // entry after it, which current now points to.
    iter->current = iter->current->next;
    return 0;
}

bool qor_obj_key_matches_tag(const char *key, const char *tag) {
    // For the tag "item", n is 4: the keys "item" and "item___2" match, while "items" has an 's'
    // at key[4] and does not. key[n] is read only after n characters matched, so it lies within
    // the key.
    size_t n = strlen(tag);
    return strncmp(key, tag, n) == 0 && (key[n] == '\0' || strncmp(key + n, "___", 3) == 0);
}

int qor_obj_iter_next_by_tag(qor_obj_iter *iter, const char *tag, qor_obj **child_out) {
    if (!iter || !tag)
        return -1;
    const char *key = nullptr;
    qor_obj *child = nullptr;
    while (qor_obj_iter_next(iter, &key, &child) == 0) {
        if (qor_obj_key_matches_tag(key, tag)) {
            if (child_out)
                *child_out = child;
            return 0;
        }
    }
    return -1;
}

// Matches the pattern anywhere in the key, unlike qor_obj_key_matches_tag: "item" also counts
// "items" and "subitem".
int qor_obj_count_tags_matching(const qor_obj *parent, const char *pattern) {
    if (!parent || !pattern || !parent->children)
        return 0;
    int n = 0;
    for (qor_obj_list_node *e = parent->children->head; e; e = e->next)
        if (strstr(e->tag, pattern))
            ++n;
    return n;
}

int qor_obj_count_name_value(const qor_obj *obj, const char *tag, const char *name) {
    if (!obj || !tag || !name || !obj->children)
        return 0;
    int n = 0;
    for (qor_obj_list_node *e = obj->children->head; e; e = e->next) {
        qor_obj *child = qor_obj_lookup_key(obj, e->tag);
        if (!child)
            continue;
        // A child that matches counts once and is not searched further; one that differs in key or
        // name is descended into.
        if (strcmp(e->tag, tag) == 0 && child->name && strcmp(child->name, name) == 0)
            ++n;
        else
            n += qor_obj_count_name_value(child, tag, name);
    }
    return n;
}

// Collects the nodes from obj up to the root, then prints them in reverse, each followed by a
// slash: "b" under "a" gives "a/b/". The buffer must hold QOR_OBJ_XPATH_MAX + 1 bytes.
char *qor_obj_get_xpath(const qor_obj *obj, char *out) {
    if (!out)
        return nullptr;
    out[0] = '\0';
    qor_vector *path = qor_vector_construct(qor_obj_get_alloc(obj), sizeof(const qor_obj *), 0);
    if (!path) {
        QOR_ERROR("qor_vector_construct failed\n");
        return nullptr;
    }
    for (const qor_obj *o = obj; o; o = o->parent)
        if (qor_vector_add(path, &o) != 0)
            break;
    size_t len = 0;
    for (uint32_t i = path->count; i-- > 0 && len < QOR_OBJ_XPATH_MAX;) {
        const qor_obj *o = nullptr;
        memcpy(&o, qor_vector_at(path, i), sizeof(o));
        const char *part = o->name && *o->name ? o->name : (o->tag ? o->tag : "");
        int n = snprintf(out + len, QOR_OBJ_XPATH_MAX + 1 - len, "%s/", part);
        if (n < 0)
            break;
        // snprintf returns the untruncated length, so len can pass the limit; the loop condition
        // then stops before out + len is used.
        len += static_cast<size_t>(n);
    }
    qor_vector_destruct(path);
    return out;
}

const char *qor_obj_get_xpath_value_string(const qor_obj *obj, const char *path) {
    if (!obj || !path)
        return nullptr;
    size_t plen = strlen(path);
    if (plen > QOR_OBJ_XPATH_MAX) {
        QOR_ERROR("path (%d) exceeds max. supported length (%d)\n", static_cast<int>(plen),
                  static_cast<int>(QOR_OBJ_XPATH_MAX));
        return nullptr;
    }
    char segment[QOR_OBJ_XPATH_MAX + 1];
    const qor_obj *cur = obj;
    for (const char *p = path; *p;) {
        const char *slash = strchr(p, '/');
        size_t n = slash ? static_cast<size_t>(slash - p) : strlen(p);
        // Empty segments are skipped, so "a//b/" walks like "a/b", and an empty path yields obj's
        // own name. The length check above guarantees that a segment fits its buffer.
        if (n) {
            memcpy(segment, p, n);
            segment[n] = '\0';
            cur = qor_obj_get_child(cur, segment);
            if (!cur)
                return nullptr;
        }
        p += n + (slash ? 1 : 0);
    }
    return cur->name;
}

char *qor_obj_xml_decode_entities(const char *text, char *out, size_t capacity) {
    if (!text || !out || capacity == 0)
        return nullptr;
    bool overflow = false;
    qor_xml_decode(text, strlen(text), out, capacity, &overflow);
    return overflow ? nullptr : out;
}
