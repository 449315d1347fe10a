/*
 * Turns elements of a parsed service message into texts, flags and 32-bit numbers. Root lookups
 * for text pass the root's node on to the node-level reader, so both follow one rule for missing
 * elements. The functions share no state and check their pointers first, so callers can chain them
 * on a message that lacks parts.
 */
#include "QorReceiverRead.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ObjDB.h"
#include "qor_debug.h"
#include "qor_obj.h"

CString qor_rx_text(ObjDB *doc, const char *tag, const char *def) {
    if (!doc || !tag)
        return CString(def);
    return qor_rx_child_text(doc->GetRootObj() ? doc->GetRootObj()->GetNode() : nullptr, tag, def);
}

bool qor_rx_has(ObjDB *doc, const char *tag) {
    return doc && tag && doc->GetObj(tag) != nullptr;
}

CString qor_rx_child_text(qor_obj *node, const char *tag, const char *def) {
    if (!node || !tag)
        return CString(def);
    qor_obj *child = qor_obj_get_child(node, tag);
    if (!child)
        return CString(def);
    // An element with children has no text of its own.
    const char *name = qor_obj_get_name(child);
    return CString(name ? name : "");
}

bool qor_rx_child_has(qor_obj *node, const char *tag) {
    return node && tag && qor_obj_get_child(node, tag) != nullptr;
}

bool qor_rx_equals(const char *text, const char *what) {
    return text && what && strcasecmp(text, what) == 0;
}

bool qor_rx_exactly(const char *text, const char *what) {
    return text && what && strcmp(text, what) == 0;
}

bool qor_rx_decimal(const char *text, const char *element, int32_t *out) {
    if (!out)
        return false;
    if (!text) {
        *out = 0;
        return true;
    }
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // refuse a good number.
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text) {
        *out = 0;
        return true;
    }
    // Parsing in 64 bits makes 2147483648 visible as too large; ERANGE covers text that overflows
    // even that. The log gives the length, not the text.
    if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) {
        QOR_WARN("Receiver: value of %s is out of range (%d characters), ignored.\n", element ? element : "?",
                 static_cast<int>(strlen(text)));
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

bool qor_rx_starts_with_digit(const char *text) {
    return text && text[0] >= '0' && text[0] <= '9';
}
