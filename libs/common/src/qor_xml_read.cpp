// XML reader, structural part: element content (with an explicit, bounded element
// stack instead of recursion) and the document loop.
#include <cstdio>
#include <cstring>

#include "qor_debug.h"
#include "QorStringUtils.h"
#include "qor_xml.h"
#include "qor_xml_internal.h"

namespace {

bool is_blank_run(const char *p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!(p[i] == ' ' || p[i] == '\t' || p[i] == '\n' || p[i] == '\r' || p[i] == '\v' || p[i] == '\f'))
            return false;
    return true;
}

bool at_end_tag(const char *p, const qor_xml_frame &f) {
    return p[0] == '<' && p[1] == '/' && strncmp(p + 2, f.name, f.name_len) == 0 && p[2 + f.name_len] == '>';
}

const char *frame_name(qor_xml_work *w, const qor_xml_frame &f) {
    memcpy(w->elem_name, f.name, f.name_len);
    w->elem_name[f.name_len] = '\0';
    return w->elem_name;
}

void end_tag_not_found(qor_xml_work *w, const qor_xml_frame &f) {
    // The name comes from the input and may hold any of its text: its length only.
    qor_xml_add_err(w, "end tag of a %zu-character name not found\n", static_cast<size_t>(f.name_len));
}

}  // namespace

bool qor_xml_push_frame(qor_xml_work *w, qor_obj *node, bool text) {
    if (w->nframes >= QOR_XML_MAX_DEPTH || (text && w->text_depth >= QOR_XML_MAX_TEXT_DEPTH)) {
        qor_xml_add_err(w, "XML nesting deeper than %d levels\n",
                        text ? QOR_XML_MAX_TEXT_DEPTH : QOR_XML_MAX_DEPTH);
        return false;
    }
    if (w->nframes == w->frames_cap) {
        int cap = w->frames_cap ? w->frames_cap * 2 : 16;
        auto *frames = static_cast<qor_xml_frame *>(
            qor_alloc(w->allocator, sizeof(qor_xml_frame) * static_cast<size_t>(cap)));
        if (!frames)
            return false;
        if (w->nframes)
            memcpy(frames, w->frames, sizeof(qor_xml_frame) * static_cast<size_t>(w->nframes));
        qor_free(w->allocator, w->frames, sizeof(qor_xml_frame) * static_cast<size_t>(w->frames_cap));
        w->frames = frames;
        w->frames_cap = cap;
    }
    w->frames[w->nframes++] = {node, w->tag_src, static_cast<uint16_t>(w->tag_len), text};
    if (text)
        ++w->text_depth;
    return true;
}

namespace {

// A child for the start tag just read: constructed, sized, with its attributes.
qor_obj *make_child(qor_xml_work *w, qor_obj *parent, bool hint) {
    qor_obj *child =
        qor_obj_construct(qor_obj_get_alloc(parent), parent, w->name[0] ? w->name : nullptr, w->id, w->tag);
    if (!child) {
        QOR_ERROR("qor_obj_construct failed for a tag of %zu bytes\n", strlen(w->tag));
        return nullptr;
    }
    int buckets = hint ? qor_obj_xml_tag_hint(w->tag) : 0;
    if (buckets > 0 && qor_obj_init_obj(child, static_cast<uint32_t>(buckets)) != 0) {
        qor_obj_destruct(child);
        return nullptr;
    }
    for (int i = 0; i < w->nattrs; ++i) {
        if (qor_obj_set_attribute(child, w->attrs[i].key, w->values.data + w->attrs[i].offset) != 0) {
            QOR_ERROR("Failed to insert tag attribute\n");
            strlcat(w->err, "Error: fail to insert tag attribute\n", QOR_XML_ERR_SIZE);
            qor_obj_destruct(child);
            return nullptr;
        }
    }
    if (!qor_obj_insert_back(parent, w->tag, child)) {
        qor_obj_destruct(child);
        return nullptr;
    }
    return child;
}

// Text up to the next '<' becomes a child of the frame's node named by the text.
const char *read_text(qor_xml_work *w, const qor_xml_frame &f, const char *p, size_t n) {
    size_t cap = (n < QOR_XML_TEXT_MAX ? n : QOR_XML_TEXT_MAX) + 1;
    if (!qor_xml_scratch_reserve(w, &w->text, cap, false))
        return nullptr;
    bool overflow = false;
    qor_xml_decode(p, n, w->text.data, cap, &overflow);
    if (overflow)
        QOR_ERROR("value overflowed\n");
    // A tag too long for a node leaves this text out of the tree; the parse goes on.
    (void)qor_obj_add_attribute(f.node, frame_name(w, f), w->text.data);
    return p + n;
}

enum class step { next, ret };

// One step of an element's content; sets *ret and returns step::ret to close the frame.
step content_step(qor_xml_work *w, const char *&p, const char **ret) {
    const qor_xml_frame f = w->frames[w->nframes - 1];
    if (at_end_tag(p, f)) {
        p = qor_xml_skip_ws(p + f.name_len + 3);
        if (qor_xml_starts(p, "<!--"))
            p = qor_xml_skip_ws(qor_xml_read_comment(w, p));
        *ret = p;
        return step::ret;
    }
    if (f.name_len == 0) {
        QOR_ERROR("stack overflow in XML file: %zu bytes left\n", strlen(p));
        *ret = nullptr;
        return step::ret;
    }
    const char *lt = strchr(p, '<');
    size_t n = lt ? static_cast<size_t>(lt - p) : strlen(p);
    if (!is_blank_run(p, n)) {
        p = read_text(w, f, p, n);
        *ret = p;
        return p ? step::next : step::ret;
    }
    p += n;
    if (at_end_tag(p, f))
        return step::next;  // blanks before the parent's end tag, e.g. after an empty element
    if (qor_xml_starts(p, "<!--")) {
        p = qor_xml_skip_ws(qor_xml_read_comment(w, p));
        *ret = p;
        return w->err[0] ? step::ret : step::next;
    }
    int kind = 0;
    const char *q = qor_obj_xml_parse_open_tag(w, p, &kind);
    *ret = q;
    if (!q || w->err[0] || !*q)
        return step::ret;
    if (w->tag_len == 0 && kind != 2) {
        QOR_ERROR("end tag is invalid.  There may be missing '<' or '>'\n");
        strlcat(w->err, "Error: end_tag is invalid. There may be missing '<' or '>'\n", QOR_XML_ERR_SIZE);
        return step::ret;
    }
    p = q;
    switch (kind) {
        case 1: {
            qor_obj *child = make_child(w, f.node, true);
            if (!child || !qor_xml_push_frame(w, child, false)) {
                *ret = nullptr;
                return step::ret;
            }
            p = qor_xml_skip_ws(p);
            return step::next;
        }
        case 2:
            (void)qor_obj_add_attribute(f.node, w->tag, "");
            return step::next;
        case 3:
            if (!qor_xml_push_frame(w, f.node, true)) {
                *ret = nullptr;
                return step::ret;
            }
            return step::next;
        default: {
            if (!make_child(w, f.node, false)) {
                *ret = nullptr;
                return step::ret;
            }
            if (!*p)
                return step::ret;
            if (qor_xml_starts(p, "<!--"))
                p = qor_xml_skip_ws(qor_xml_read_comment(w, p));
            return w->err[0] ? step::ret : step::next;
        }
    }
}

}  // namespace

// Reads the content of the root (already on the frame stack) up to its end tag;
// returns the position after it, or null.
const char *qor_obj_xml_parse_end_tag(qor_xml_work *w, qor_obj * /*node*/, const char *p) {
    const char *ret = nullptr;
    for (;;) {
        if (content_step(w, p, &ret) == step::next)
            continue;
        // Close frames until one can go on with its content.
        for (;;) {
            qor_xml_frame closed = w->frames[--w->nframes];
            if (closed.text)
                --w->text_depth;
            if (w->nframes == 0)
                return ret;
            if (!ret)
                continue;
            const qor_xml_frame &f = w->frames[w->nframes - 1];
            if (*ret && (closed.text || !w->err[0])) {
                p = ret;
                break;
            }
            end_tag_not_found(w, f);
            if (closed.text)
                ret = nullptr;
        }
    }
}
