// XML reader, document level: declaration, DOCTYPE, the root element and files.
#include <cstdio>
#include <cstring>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_util.h"
#include "qor_xml.h"
#include "qor_xml_internal.h"

namespace {

// "<?xml ...>" or "<!DOCTYPE ...>": kept up to QOR_XML_DECL_MAX characters and '>'.
const char *read_decl(const char *p, char *out, bool *found) {
    const char *gt = strchr(p, '>');
    if (!gt)
        return nullptr;
    size_t n = static_cast<size_t>(gt - p);
    // A longer declaration is cut. The output needs QOR_XML_DECL_MAX + 2 bytes, for the added '>'
    // and the terminator.
    if (n > QOR_XML_DECL_MAX)
        n = QOR_XML_DECL_MAX;
    memcpy(out, p, n);
    out[n] = '>';
    out[n + 1] = '\0';
    *found = true;
    // Goes on from the real '>', so the cut part is skipped as well.
    return qor_xml_skip_ws(gt + 1);
}

// Declarations come before the root, but the database is built only once the root's tag is known,
// so they wait here.
struct doc_parts {
    char banner[QOR_XML_DECL_MAX + 2];
    char doctype[QOR_XML_DECL_MAX + 2];
    bool has_banner;
    bool has_doctype;
};

// Builds the database for the root start tag just read; null on failure.
qor_objdb *make_root_db(qor_xml_work *w, const doc_parts &d, uint32_t buckets, const char *const *enum_tags,
                        int enum_count) {
    // From here on ok carries the first failure past the remaining steps to the single cleanup
    // below.
    qor_objdb *db = qor_objdb_construct(w->allocator, true, w->tag, w->id, buckets);
    if (!db) {
        QOR_ERROR("qor_objdb_construct failed!\n");
        return nullptr;
    }
    bool ok = true;
    for (int i = 0; ok && enum_tags && i < enum_count; ++i)
        ok = qor_objdb_add_enum_tag(db, enum_tags[i]) == 0;
    if (ok && d.has_banner)
        ok = qor_objdb_set_xml_banner(db, d.banner) == 0;
    if (ok && d.has_doctype)
        ok = qor_objdb_set_xml_doctype(db, d.doctype) == 0;
    qor_obj *root = qor_objdb_get_root(db);
    int hint = qor_obj_xml_tag_hint(w->tag);
    if (ok && hint > 0)
        ok = qor_obj_init_obj(root, static_cast<uint32_t>(hint)) == 0;
    // Values are found by offset because the arena may move while the attributes are being read.
    for (int i = 0; ok && i < w->nattrs; ++i)
        ok = qor_obj_set_attribute(root, w->attrs[i].key, w->values.data + w->attrs[i].offset) == 0;
    // A null tag counts as a failure even when the call returns 0.
    if (ok)
        ok = qor_util_set_string(w->allocator, &root->tag, w->tag, QOR_OBJ_TAG_LIMIT) == 0 && root->tag;
    if (!ok) {
        qor_objdb_destruct(db, true);
        return nullptr;
    }
    return db;
}

// Takes ownership of db and destroys the result held before, so one database at most is kept; null
// just clears it.
void replace(qor_objdb *&result, qor_objdb *db) {
    if (result)
        qor_objdb_destruct(result, true);
    result = db;
}

}  // namespace

// Scans from '<' to '<' and returns a database the caller owns, or null. If the text holds several
// roots, the last one read replaces the earlier ones. err must be empty on entry and hold
// QOR_XML_ERR_SIZE bytes, since messages are appended to it and a non-empty err stops the parse.
// Some failures are only logged, so test the result as well as err.
qor_objdb *qor_obj_xml_from_buf_base(qor_allocator *allocator, const char *text, uint32_t buckets,
                                     const char *const *enum_tags, int enum_count, char *err, int /*flag*/) {
    if (!allocator || !text || !err || !*text)
        return nullptr;
    qor_xml_work work;
    qor_xml_work *w = &work;
    qor_xml_work_init(w, allocator, err);
    doc_parts d{};
    qor_objdb *result = nullptr;
    const char *p = text;
    while ((p = strchr(p, '<')) != nullptr) {
        if (qor_xml_starts(p, "<?BrightCloud")) {
            const char *gt = strchr(p, '>');
            p = gt ? qor_xml_skip_ws(gt + 1) : nullptr;
        } else if (qor_xml_starts(p, "<?xml")) {
            p = read_decl(p, d.banner, &d.has_banner);
        } else if (qor_xml_starts(p, "<!--")) {
            p = qor_xml_read_comment(w, p);
            // An unterminated comment yields the end of the text, not null, so only err shows the
            // failure.
            if (w->err[0])
                break;
        } else if (qor_xml_starts(p, "<!DOCTYPE")) {
            p = read_decl(p, d.doctype, &d.has_doctype);
        } else {
            int kind = 0;
            const char *q = qor_obj_xml_parse_open_tag(w, p, &kind);
            // Nothing after the tag means no end tag either: that is reported below.
            if (!q || w->err[0]) {
                qor_xml_add_err(w, "Corrupted XML buffer\n");
                break;
            }
            // Room for the longest tag plus "</", '>' and the terminator.
            char end_tag[QOR_XML_TAG_MAX + 4];
            snprintf(end_tag, sizeof(end_tag), "</%.*s>", static_cast<int>(w->tag_len), w->tag);
            if (!strstr(q, end_tag)) {
                // The name is input text: only its length is logged.
                QOR_ERROR("Corrupted XML buffer, missing the end tag of a %zu-character root name\n",
                          w->tag_len);
                break;
            }
            // Must come before the content is read: the start tags inside it overwrite the tag, id
            // and attributes in w.
            qor_objdb *db = make_root_db(w, d, buckets, enum_tags, enum_count);
            if (!db) {
                replace(result, nullptr);
                break;
            }
            if (kind == 4) {
                replace(result, db);
                break;
            }
            // An earlier root may have used the stack. Its memory is kept and only the depth
            // counters restart.
            w->nframes = 0;
            w->text_depth = 0;
            qor_obj *root = qor_objdb_get_root(db);
            const char *r = nullptr;
            if (qor_xml_push_frame(w, root, false))
                r = qor_obj_xml_parse_end_tag(w, root, q);
            // r is also null when the frame could not be pushed, so both failures drop the
            // half-filled database and any earlier root.
            if (!r || w->err[0]) {
                qor_objdb_destruct(db, true);
                replace(result, nullptr);
                break;
            }
            replace(result, db);
            p = r;
            continue;
        }
        // Reached with null when a declaration has no closing '>'.
        if (!p) {
            qor_xml_add_err(w, "Corrupted XML buffer\n");
            break;
        }
    }
    // Past the element bound nothing read from the text is kept, a first root included.
    if (w->elements > QOR_XML_MAX_ELEMENTS)
        replace(result, nullptr);
    // The loop is left by break rather than return so that this release is reached.
    qor_xml_work_release(w);
    return result;
}

qor_objdb *qor_obj_xml_from_buf(qor_allocator *allocator, const char *text, uint32_t buckets,
                                const char *const *enum_tags, int enum_count, char *err) {
    return qor_obj_xml_from_buf_base(allocator, text, buckets, enum_tags, enum_count, err, 0);
}

qor_objdb *qor_obj_xml_from_buf_flagged(qor_allocator *allocator, const char *text, uint32_t buckets,
                                        const char *const *enum_tags, int enum_count, char *err) {
    return qor_obj_xml_from_buf_base(allocator, text, buckets, enum_tags, enum_count, err, 1);
}

qor_objdb *qor_obj_xml_from_file(qor_allocator *allocator, const char *path, uint32_t buckets,
                                 const char *const *enum_tags, int enum_count) {
    char *text = nullptr;
    size_t len = 0;
    if (qor_util_file_to_buf(allocator, path, &text, &len, 1) != 0 || !text)
        return nullptr;
    // Must be at least QOR_XML_ERR_SIZE, the bound the reader uses when it appends messages.
    const size_t err_size = 2400;
    auto *err = static_cast<char *>(qor_calloc(allocator, 1, err_size));
    qor_objdb *db = nullptr;
    if (err) {
        // err can hold text although a database is returned, for instance when a bad start tag
        // follows a complete root; it is logged in both cases.
        db = qor_obj_xml_from_buf(allocator, text, buckets, enum_tags, enum_count, err);
        if (err[0])
            QOR_ERROR("%s", err);
        qor_free(allocator, err, err_size);
    }
    qor_free(allocator, text, len);
    return db;
}
