// XML reader, lexical part: the work area, entity decoding, start tags and
// attributes, comments, and the per-tag child-table sizes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_xml.h"
#include "qor_xml_internal.h"

namespace {

// Turns raw XML text into the start-tag record held in the work area. qor_obj_xml_parse_open_tag()
// resets the record, reads the tag name and calls qor_obj_xml_parse_keyvalue() until the tag
// closes; decoded attribute values are packed into one growing arena and addressed by offset. The
// next start tag overwrites the record, so callers have to use it first. Failures show as a null
// position, as text in w->err, or both, and callers must test for each. The table of child-table
// sizes is file-level state shared by all parses.
struct tag_hint {
    int buckets;
    char tag[64];
};
tag_hint g_tag_hints[20];
int g_tag_hint_count = 0;

// The terminator is not in the set, which is what stops qor_xml_skip_ws() at the end of the text.
bool is_ws(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Length of the predefined entity at s (n bytes available) and its character, or 0.
size_t match_entity(const char *s, size_t n, char *c) {
    static const struct {
        const char *text;
        size_t len;
        char c;
    } kEntities[] = {
        {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&apos;", 6, '\''}, {"&quot;", 6, '"'}};
    for (const auto &e : kEntities) {
        // The length test keeps a cut entity such as "&am" at the end from being compared past n.
        if (n >= e.len && memcmp(s, e.text, e.len) == 0) {
            *c = e.c;
            return e.len;
        }
    }
    return 0;
}

}  // namespace

// Writes at most cap - 1 characters plus a terminator and returns the length. An entity shrinks to
// one character and the rest is copied as is, so n + 1 bytes are enough. Other references, such as
// "&#65;", stay as written.
size_t qor_xml_decode(const char *src, size_t n, char *out, size_t cap, bool *overflow) {
    bool dropped = false;
    size_t o = 0;
    if (cap == 0) {
        if (overflow)
            *overflow = n > 0;
        return 0;
    }
    size_t room = cap - 1;
    size_t i = 0;
    while (i < n) {
        const char *amp = static_cast<const char *>(memchr(src + i, '&', n - i));
        size_t run = amp ? static_cast<size_t>(amp - (src + i)) : n - i;
        size_t take = run < room - o ? run : room - o;
        memcpy(out + o, src + i, take);
        o += take;
        dropped |= take < run;
        i += run;
        if (!amp)
            break;
        // The default stands for a '&' that starts no known entity: it is copied and the scan
        // moves one byte.
        char c = '&';
        size_t len = match_entity(src + i, n - i, &c);
        // Skipping the whole entity decodes it once only: "&amp;lt;" gives '&', then "lt;" is
        // copied as plain text, for "&lt;".
        i += len ? len : 1;
        if (o < room)
            out[o++] = c;
        else
            dropped = true;
    }
    out[o] = '\0';
    if (overflow)
        *overflow = dropped;
    return o;
}

// Returns the position of the terminator itself, or the end of the text if it is absent or 0. With
// no output buffer it only finds that position, and a cut value does not change it.
const char *qor_obj_xml_get_value(const char *text, char *out, char terminator, size_t out_size) {
    if (!text)
        return nullptr;
    const char *end = terminator ? strchr(text, terminator) : nullptr;
    if (!end)
        end = text + strlen(text);
    if (!out || out_size == 0)
        return end;
    bool overflow = false;
    qor_xml_decode(text, static_cast<size_t>(end - text), out, out_size, &overflow);
    if (overflow)
        QOR_ERROR("value overflowed\n");
    return end;
}

// Entries are appended without looking for the same tag, and the lookup takes the first match, so
// a second hint for a tag has no effect. Names are stored up to 63 characters.
int qor_obj_xml_add_tag_hint(const char *tag, int buckets) {
    if (!tag || g_tag_hint_count >= 20)
        return -1;
    tag_hint &h = g_tag_hints[g_tag_hint_count];
    h.buckets = buckets;
    strlcpy(h.tag, tag, sizeof(h.tag));
    ++g_tag_hint_count;
    return 0;
}

// 0 means no hint; callers size the child table only for a positive value.
int qor_obj_xml_tag_hint(const char *tag) {
    for (int i = 0; tag && i < g_tag_hint_count; ++i)
        if (strcmp(g_tag_hints[i].tag, tag) == 0)
            return g_tag_hints[i].buckets;
    return 0;
}

void qor_xml_work_init(qor_xml_work *w, qor_allocator *allocator, char *err) {
    // The buffers rely on this: null with size 0 is the state from which they grow. err itself is
    // not cleared.
    memset(w, 0, sizeof(*w));
    w->allocator = allocator;
    w->err = err;
    w->id = QOR_OBJ_NO_ID;
}

void qor_xml_work_release(qor_xml_work *w) {
    qor_allocator *a = w->allocator;
    qor_free(a, w->values.data, w->values.size);
    qor_free(a, w->text.data, w->text.size);
    qor_free(a, w->frames, sizeof(qor_xml_frame) * static_cast<size_t>(w->frames_cap));
    // Comes last because the frees need the pointers and sizes. explicit_bzero is used since a
    // plain memset before the area goes out of use could be optimized away.
    explicit_bzero(w, sizeof(*w));
}

// Doubles from 256 until size fits, so 1000 gives 1024. The block moves, so pointers into it do
// not survive. keep is for the value arena, whose earlier values are still needed. On failure the
// old buffer stays usable.
bool qor_xml_scratch_reserve(qor_xml_work *w, qor_xml_scratch *s, size_t size, bool keep) {
    if (s->size >= size)
        return true;
    size_t n = s->size ? s->size : 256;
    while (n < size)
        n *= 2;
    auto *data = static_cast<char *>(qor_alloc(w->allocator, n));
    if (!data) {
        QOR_ERROR("qor_alloc(%zu) failed\n", n);
        return false;
    }
    if (keep && s->size)
        memcpy(data, s->data, s->size);
    // Needs the old size, so it must precede the updates below.
    qor_free(w->allocator, s->data, s->size);
    s->data = data;
    s->size = n;
    return true;
}

// Appends to err, cutting at QOR_XML_ERR_SIZE, so the earliest message stays in front.
void qor_xml_add_err(qor_xml_work *w, const char *fmt, ...) {
    char line[QOR_XML_ERR_SIZE];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    QOR_ERROR("%s", line);
    strlcat(w->err, line, QOR_XML_ERR_SIZE);
}

namespace {

// The error text quotes the key; the log line gives its length only: a key is
// input text, and in a damaged document it can be a piece of a secret.
void add_key_err(qor_xml_work *w, bool value, const char *key) {
    char line[QOR_XML_ERR_SIZE];
    snprintf(line, sizeof(line), "%s '%s' not complete!\n", value ? "Value" : "key", key);
    if (value)
        QOR_ERROR("Value of a %zu-character key not complete!\n", strlen(key));
    else
        QOR_ERROR("key of %zu characters not complete!\n", strlen(key));
    strlcat(w->err, line, QOR_XML_ERR_SIZE);
}

}  // namespace

const char *qor_xml_skip_ws(const char *p) {
    while (is_ws(*p))
        ++p;
    return p;
}

bool qor_xml_starts(const char *p, const char *prefix) {
    return strncmp(p, prefix, strlen(prefix)) == 0;
}

const char *qor_xml_read_comment(qor_xml_work *w, const char *p) {
    // The search starts after "<!--", so the dashes of the opening cannot also close the comment,
    // as in "<!-->".
    const char *body = p + 4;
    const char *end = strstr(body, "-->");
    if (!end) {
        qor_xml_add_err(w, "Missing end of comment!\n");
        return body + strlen(body);
    }
    return end + 3;
}

// Reads one key and value and returns the position after them. At the end of the tag or text it
// returns that position with got_key false; on an error it returns null.
const char *qor_obj_xml_parse_keyvalue(qor_xml_work *w, const char *p, bool *got_key) {
    *got_key = false;
    p = qor_xml_skip_ws(p);
    if (!*p || *p == '/' || *p == '>')
        return p;
    const char *ks = p;
    while (*p && *p != '=' && *p != '>' && *p != ' ')
        ++p;
    size_t klen = static_cast<size_t>(p - ks);
    if (klen > QOR_XML_KEY_MAX) {
        qor_xml_add_err(w, "Attribute key of %zu characters is too long!\n", klen);
        return nullptr;
    }
    char key[QOR_XML_KEY_MAX + 1];
    memcpy(key, ks, klen);
    key[klen] = '\0';
    if (!*p || *p == '>') {
        add_key_err(w, false, key);
        return nullptr;
    }
    // Accepts spaces around '=', as in a = "x".
    while (*p == ' ' || *p == '=')
        ++p;
    // The opening quote is optional; with or without it, the value runs to the next '"' or '>'.
    if (*p == '"')
        ++p;
    if (!*p) {
        add_key_err(w, true, key);
        return nullptr;
    }
    const char *vs = p;
    while (*p && *p != '"' && *p != '>' && static_cast<size_t>(p - vs) < QOR_XML_VALUE_MAX)
        ++p;
    size_t vlen = static_cast<size_t>(p - vs);
    // The scan also stops at the length limit. A value of exactly QOR_XML_VALUE_MAX characters
    // passes if its end follows at once.
    if (*p && *p != '"' && *p != '>') {
        QOR_ERROR("Value [%zu+ bytes] is too long!\n", vlen);
        strlcat(w->err, "Value is too long!\n", QOR_XML_ERR_SIZE);
        return nullptr;
    }
    if (!*p) {
        add_key_err(w, true, key);
        return nullptr;
    }
    bool is_name = strcmp(key, "name") == 0;
    // Takes the id text, and also the value of an empty key, which is read and then dropped.
    char idbuf[QOR_XML_VALUE_MAX + 1];
    char *out = idbuf;
    if (is_name) {
        out = w->name;
        w->has_name = true;
    } else if (strcmp(key, "id") != 0 && klen) {
        if (w->nattrs >= QOR_XML_MAX_ATTRS) {
            QOR_ERROR("Too many tag attriutes!\n");
            strlcat(w->err, "Too many tag attributes!\n", QOR_XML_ERR_SIZE);
            return nullptr;
        }
        // Must come before the slot is taken, so that a failed allocation leaves no attribute
        // without a value.
        if (!qor_xml_scratch_reserve(w, &w->values, w->values_used + vlen + 1, true))
            return nullptr;
        qor_xml_attr &a = w->attrs[w->nattrs++];
        memcpy(a.key, key, klen + 1);
        a.offset = static_cast<uint32_t>(w->values_used);
        out = w->values.data + w->values_used;
    }
    // The limit given here is the general one, not the space left in the arena; there the vlen + 1
    // bytes reserved above are what make the value fit.
    size_t n = qor_xml_decode(vs, vlen, out, QOR_XML_VALUE_MAX + 1, nullptr);
    if (out == idbuf && strcmp(key, "id") == 0)
        w->id = static_cast<uint32_t>(strtol(idbuf, nullptr, 10));
    else if (out != w->name && out != idbuf)
        w->values_used += n + 1;
    *got_key = true;
    // A '>' is left in place, since the caller needs it to see the end of the tag.
    if (*p == '"')
        ++p;
    return qor_xml_skip_ws(p);
}

// Sets kind by how the tag ends: 1 if '<' follows, as in "<a><b>" or an empty "<a></a>"; 2 for
// "<a/>"; 3 if text follows, as in "<a>hi"; 4 for a tag closed after a space or attributes, as in
// "<a />".
const char *qor_obj_xml_parse_open_tag(qor_xml_work *w, const char *p, int *kind) {
    w->nattrs = 0;
    w->id = QOR_OBJ_NO_ID;
    w->tag[0] = '\0';
    w->tag_len = 0;
    w->name[0] = '\0';
    w->has_name = false;
    // Reuses the arena from its start, which invalidates the offsets of the previous tag.
    w->values_used = 0;
    *kind = 3;
    // Counts over the whole parse. The count is raised before the test, so it stays above the
    // limit and the document loop can discard the result.
    if (++w->elements > QOR_XML_MAX_ELEMENTS) {
        qor_xml_add_err(w, "XML text of more than %d elements refused\n", QOR_XML_MAX_ELEMENTS);
        return nullptr;
    }
    while (*p == '<')
        ++p;
    const char *s = p;
    while (*p && *p != ' ' && *p != '>')
        ++p;
    size_t n = static_cast<size_t>(p - s);
    if (n > QOR_XML_TAG_MAX) {
        qor_xml_add_err(w, "Failed to parse begin tag\n");
        return nullptr;
    }
    memcpy(w->tag, s, n);
    w->tag[n] = '\0';
    // Points into the input, because the frame stack compares end tags with it; the text must
    // outlive the parse.
    w->tag_src = s;
    w->tag_len = n;
    if (!*p) {
        qor_xml_add_err(w, "Failed to parse begin tag\n");
        return p;
    }
    if (*p == '>') {
        ++p;
        // "a/" becomes "a" with tag_len 1. The test of n covers "<>".
        if (n && w->tag[n - 1] == '/') {
            w->tag[--w->tag_len] = '\0';
            *kind = 2;
            return p;
        }
        p = qor_xml_skip_ws(p);
        if (*p == '<') {
            *kind = 1;
            // The comment is skipped here, but kind stays 1 whatever follows it.
            if (qor_xml_starts(p, "<!--"))
                p = qor_xml_skip_ws(qor_xml_read_comment(w, p));
        }
        return p;
    }
    for (;;) {
        bool got_key = false;
        const char *q = qor_obj_xml_parse_keyvalue(w, p, &got_key);
        // Running out of text returns an empty position, not null, so callers must check for that
        // too.
        if (!q || w->err[0] || !*q)
            return q;
        if (q[0] == '/' && q[1] == '>') {
            *kind = 4;
            return qor_xml_skip_ws(q + 2);
        }
        if (*q == '>') {
            q = qor_xml_skip_ws(q + 1);
            *kind = *q == '<' ? 1 : 3;
            return q;
        }
        if (!got_key) {
            // A stray '/' inside the tag: without this the scan would not advance.
            qor_xml_add_err(w, "Failed to parse begin tag\n");
            return nullptr;
        }
        p = q;
    }
}
