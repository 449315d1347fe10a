// XML writer: prints a node and its subtree, measuring, into a text, or to a file.
// Names that the reader could not give back unchanged are refused, and escaped
// texts are never cut: the escape buffer grows to the text's worst case.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "qor_debug.h"
#include "qor_util.h"
#include "qor_xml.h"

namespace {

// Output goes to a file, into the caller's text, into a growing buffer of its own
// (`own`, for qor_obj_xml_sprint), or only adds up its length.
struct writer {
    // Destination of the output. put tests own first, then file, then text; with none of them set
    // it only adds to *size.
    FILE *file;
    char **text;
    // Room left in *text, terminator included, or in measuring mode a running total that starts
    // from whatever value the caller left there.
    size_t *size;
    qor_allocator *allocator;
    char *esc;
    size_t esc_size;
    // Sticky: once set, put drops further output, so callers may chain several puts and test the
    // flag once at the end.
    bool failed;
    bool own;
    char *buf;
    size_t len;
    size_t cap;
};

// Appends to the private buffer, doubling its capacity until at least one spare byte remains after
// the new text. With cap 4096, len 4000 and n 200, the needed 4200 bytes lead to a block of 8192.
void put_own(writer &w, const char *s, size_t n) {
    if (w.len + n >= w.cap) {
        size_t cap = w.cap ? w.cap : 4096;
        while (cap <= w.len + n)
            cap *= 2;
        // The old block stays in the writer until the new one exists, so after a failed allocation
        // the entry point can still free it with its true size.
        auto *buf = static_cast<char *>(qor_alloc(w.allocator, cap));
        if (!buf) {
            QOR_ERROR("qor_alloc(%zu) failed\n", cap);
            w.failed = true;
            return;
        }
        if (w.len)
            memcpy(buf, w.buf, w.len);
        qor_free(w.allocator, w.buf, w.cap);
        w.buf = buf;
        w.cap = cap;
    }
    memcpy(w.buf + w.len, s, n);
    w.len += n;
}

void put(writer &w, const char *s, size_t n) {
    if (w.failed || n == 0)
        return;
    if (w.own) {
        put_own(w, s, n);
    } else if (w.file) {
        w.failed = fwrite(s, 1, n, w.file) != n;
    } else if (w.text) {
        // The comparison keeps a byte for the terminator: five characters need a size of 6, which
        // leaves 1. A piece that does not fit is dropped whole, while earlier pieces stay in the
        // text.
        if (*w.size <= n) {
            w.failed = true;
            return;
        }
        memcpy(*w.text, s, n);
        *w.text += n;
        *w.size -= n;
        **w.text = '\0';
    } else {
        *w.size += n;
    }
}

void puts_(writer &w, const char *s) {
    put(w, s, strlen(s));
}

void put_escaped(writer &w, const char *s) {
    if (!s || !strpbrk(s, "<>&\"")) {
        if (s)
            puts_(w, s);
        return;
    }
    // Allows six bytes, the length of &quot;, for each character plus a terminator: a<b reserves 3
    // * 6 + 1 = 19 bytes.
    size_t need = strlen(s) * 6 + 1;
    if (w.esc_size < need) {
        qor_free(w.allocator, w.esc, w.esc_size);
        // Cleared along with the buffer, so that a failed allocation leaves a null pointer with
        // size 0 for the final release.
        w.esc_size = 0;
        w.esc = static_cast<char *>(qor_alloc(w.allocator, need));
        if (!w.esc) {
            QOR_ERROR("qor_alloc(%zu) failed\n", need);
            w.failed = true;
            return;
        }
        w.esc_size = need;
    }
    puts_(w, qor_xml_escape(s, w.esc, w.esc_size));
}

// Indents in runs of at most 16, the number of tabs in kTabs: depth 20 prints 16 and then 4.
void put_tabs(writer &w, int depth) {
    static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
    while (depth > 0) {
        int n = depth < 16 ? depth : 16;
        put(w, kTabs, static_cast<size_t>(n));
        depth -= n;
    }
}

// Could the reader give this element name or attribute key back unchanged? An
// element name that starts like an end tag or a comment (or, for the root, like a
// declaration) would be read as one.
bool readable_name(const char *name, bool key, bool root = false) {
    size_t n = name ? strlen(name) : 0;
    // A trailing slash would turn the opening tag of a/ into <a/>, an element already closed.
    if (n == 0 || name[n - 1] == '/' || (key && n > QOR_XML_KEY_MAX))
        return false;
    if (!key && (name[0] == '/' || strncmp(name, "!--", 3) == 0 ||
                 (root && (strncmp(name, "?xml", 4) == 0 || strncmp(name, "!DOCTYPE", 8) == 0 ||
                           strncmp(name, "?BrightCloud", 12) == 0))))
        return false;
    // Bytes are compared unsigned, so UTF-8 bytes from 0x80 up pass; as signed values they would
    // fall below 0x20 and be refused.
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || (key && (c == '=' || c == '"')))
            return false;
    }
    return true;
}

bool refuse(writer &w, const char *what, const char *name) {
    QOR_ERROR("Refused to print %s of %zu characters that cannot be read back\n", what,
              name ? strlen(name) : 0);
    w.failed = true;
    return false;
}

void put_comment(writer &w, const qor_obj *obj, const char *close) {
    const char *comment = qor_obj_get_comment(obj);
    puts_(w, close);
    if (comment) {
        puts_(w, "<!--");
        puts_(w, comment);
        puts_(w, "-->");
    }
    puts_(w, "\n");
}

bool put_attributes(writer &w, const qor_obj *obj, bool trailing_blank) {
    qor_hash_iter *it = qor_hash_iter_construct(obj->attributes);
    // A null iterator is fine only when there is no table. For an existing table this returns
    // false without setting failed, so callers must look at the return value.
    if (!it)
        return obj->attributes == nullptr;
    const void *key = nullptr;
    void *value = nullptr;
    while (!w.failed && qor_hash_iter_next(it, &key, nullptr, &value, nullptr) == 0) {
        const char *k = static_cast<const char *>(key);
        if (!readable_name(k, true)) {
            refuse(w, "an attribute key", k);
            break;
        }
        // Inside an element the blank goes before each pair; in the root tag it follows the pair,
        // because print_root has already written the first one.
        if (!trailing_blank)
            puts_(w, " ");
        puts_(w, k);
        puts_(w, "=\"");
        put_escaped(w, static_cast<const char *>(value));
        puts_(w, trailing_blank ? "\" " : "\"");
    }
    qor_hash_iter_destruct(it);
    return !w.failed;
}

bool print_children(writer &w, const qor_obj *obj, int depth);

// Chooses the form from the key and the child count. A plain leaf becomes <key>text</key>, or
// <key/> without text; other nodes get an opening tag that carries text, id and attributes, and
// recurse through print_children.
bool print_element(writer &w, const char *key, const qor_obj *child, int depth) {
    if (depth > QOR_XML_MAX_DEPTH) {
        QOR_ERROR("Refused to print a tree deeper than %d levels\n", QOR_XML_MAX_DEPTH);
        w.failed = true;
        return false;
    }
    char name[QOR_OBJ_TAG_LIMIT];
    // E: the key whole, "Number" before a leading digit, at most 127 characters.
    const char *prefix = isdigit(static_cast<unsigned char>(key[0])) ? "Number" : "";
    size_t plen = strlen(prefix);
    memcpy(name, prefix, plen);
    size_t klen = strnlen(key, sizeof(name) - 1 - plen);
    memcpy(name + plen, key, klen);
    name[plen + klen] = '\0';
    bool leaf = qor_obj_get_child_count(child) == 0;
    const char *text = child->name;
    bool has_text = text && *text;
    put_tabs(w, depth);
    // The short forms below print neither id nor attributes. Leaves whose key starts with entry___
    // or Prod skip them and take the long form.
    if (leaf && strncmp(key, "entry___", 8) != 0 && strncmp(key, "Prod", 4) != 0) {
        if (strncmp(key, "member___", 9) == 0) {
            puts_(w, "<member>");
            put_escaped(w, text);
            put_comment(w, child, "</member>");
            return !w.failed;
        }
        if (!readable_name(name, false))
            return refuse(w, "an element name", name);
        puts_(w, "<");
        puts_(w, name);
        if (!has_text) {
            put_comment(w, child, "/>");
            return !w.failed;
        }
        puts_(w, ">");
        put_escaped(w, text);
        puts_(w, "</");
        puts_(w, name);
        put_comment(w, child, ">");
        return !w.failed;
    }
    // The tag keeps just the part before ___, so entry___web prints as entry. A key that begins
    // with ___ leaves an empty name, which readable_name refuses.
    const char *suffix = strstr(key, "___");
    if (suffix) {
        size_t n = static_cast<size_t>(suffix - key);
        n = n < sizeof(name) - 1 ? n : sizeof(name) - 1;
        memcpy(name, key, n);
        name[n] = '\0';
    }
    if (!readable_name(name, false))
        return refuse(w, "an element name", name);
    puts_(w, "<");
    puts_(w, name);
    if (has_text) {
        puts_(w, " name=\"");
        put_escaped(w, text);
        puts_(w, "\"");
    }
    if (child->id != QOR_OBJ_NO_ID) {
        char id[24];
        snprintf(id, sizeof(id), " id=\"%u\"", child->id);
        puts_(w, id);
    }
    if (!put_attributes(w, child, false))
        return false;
    // A suffixed leaf closes itself. A Prod leaf without ___ goes on and gets a separate closing
    // tag on its own line.
    if (suffix && leaf) {
        put_comment(w, child, "/>");
        return !w.failed;
    }
    put_comment(w, child, ">");
    if (!print_children(w, child, depth + 1))
        return false;
    put_tabs(w, depth);
    puts_(w, "</");
    puts_(w, name);
    puts_(w, ">\n");
    return !w.failed;
}

bool print_children(writer &w, const qor_obj *obj, int depth) {
    if (!obj->children)
        return true;
    qor_obj_iter *it = qor_obj_iter_construct(const_cast<qor_obj *>(obj));
    if (!it) {
        QOR_ERROR("qor_obj_iter_construct failed!\n");
        w.failed = true;
        return false;
    }
    const char *key = nullptr;
    qor_obj *child = nullptr;
    bool ok = true;
    // Stops at the first child that fails; the iterator is still released below.
    while (ok && qor_obj_iter_next(it, &key, &child) == 0)
        ok = print_element(w, key, child, depth);
    qor_obj_iter_destruct(it);
    return ok && !w.failed;
}

bool print_root(writer &w, const qor_obj *node) {
    qor_objdb *db = qor_obj_get_objdb(node);
    const char *banner =
        db && qor_objdb_get_xml_banner(db) ? qor_objdb_get_xml_banner(db) : qor_objdb_default_xml_banner();
    puts_(w, banner);
    puts_(w, "\n");
    if (db && qor_objdb_get_xml_doctype(db)) {
        puts_(w, qor_objdb_get_xml_doctype(db));
        puts_(w, "\n");
    }
    if (!readable_name(node->name, false, true))
        return refuse(w, "a root element name", node->name);
    // The root tag takes the first that applies: schema, comment, attributes. Attributes are
    // therefore printed only when there is no schema and, with a database, no comment.
    const char *schema = db ? qor_objdb_get_xml_schema(db) : nullptr;
    puts_(w, "<");
    puts_(w, node->name);
    if (schema) {
        puts_(w, " ");
        puts_(w, schema);
        put_comment(w, node, ">");
    } else if (db && qor_obj_get_comment(node)) {
        put_comment(w, node, ">");
    } else if (node->attributes) {
        puts_(w, " ");
        if (!put_attributes(w, node, true))
            return false;
        puts_(w, ">\n");
    } else {
        puts_(w, ">\n");
    }
    if (!print_children(w, node, 1))
        return false;
    puts_(w, "</");
    puts_(w, node->name);
    puts_(w, ">\n");
    return !w.failed;
}

}  // namespace

// Three modes: a file, a text with its remaining size, or, with file and text both null, a pure
// measurement into *size. A file takes precedence over a text. On -1 the pieces already written
// remain.
int qor_obj_xml_do_print_xml(const qor_obj *node, FILE *file, char **text, size_t *size) {
    if (!node || (!file && !size) || (text && !*text))
        return -1;
    writer w{file, file ? nullptr : text, size, qor_obj_get_alloc(node), nullptr, 0, false, false, nullptr, 0,
             0};
    bool ok = print_root(w, node);
    qor_free(w.allocator, w.esc, w.esc_size);
    return ok ? 0 : -1;
}

// One pass into a growing buffer, then the text copied into a block of its exact
// size; the buffer is released (and so wiped) through the allocator.
int qor_obj_xml_sprint(qor_allocator *allocator, const qor_obj *node, char **out, size_t *out_size) {
    if (!out)
        return -1;
    *out = nullptr;
    if (out_size)
        *out_size = 0;
    if (!node)
        return -1;
    writer w{nullptr, nullptr, nullptr, allocator, nullptr, 0, false, true, nullptr, 0, 0};
    bool ok = print_root(w, node);
    // The reported size includes the terminator: 10 characters give 11. The block passes to the
    // caller.
    char *buf = ok ? static_cast<char *>(qor_alloc(allocator, w.len + 1)) : nullptr;
    if (ok && !buf)
        QOR_ERROR("qor_alloc(%zu) failed\n", w.len + 1);
    if (buf) {
        if (w.len)
            memcpy(buf, w.buf, w.len);
        buf[w.len] = '\0';
        *out = buf;
        if (out_size)
            *out_size = w.len + 1;
    }
    qor_free(allocator, w.buf, w.cap);
    qor_free(allocator, w.esc, w.esc_size);
    return buf ? 0 : -1;
}

int qor_obj_xml_fprint_xml(const qor_obj *node, const char *path) {
    if (!node || !path)
        return -1;
    FILE *f = fopen(path, "w");
    if (!f) {
        QOR_ERROR("fopen(%s) failed\n", path);
        return -1;
    }
    int rc = qor_obj_xml_do_print_xml(node, f, nullptr, nullptr);
    // Buffered data may fail to reach the disk only now, so an error from fflush or fclose turns a
    // printed tree into -1.
    if (fflush(f) != 0)
        rc = -1;
    if (fclose(f) != 0)
        rc = -1;
    return rc;
}

void qor_obj_xml_print(const qor_obj *node) {
    (void)qor_obj_xml_do_print_xml(node, stdout, nullptr, nullptr);
}
