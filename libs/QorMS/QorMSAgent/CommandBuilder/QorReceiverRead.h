// Element reading shared by the receiver files. A service message is untrusted:
// a missing element reads as empty (or as the given default), an element that
// holds children instead of text reads as empty, and numbers are read with the
// leading-number rule but refused when they do not fit 32 bits.
#pragma once

#include <cstdint>

#include "CString.h"

class ObjDB;
struct qor_obj;

// Text of the root's direct child, or def when it is missing.
CString qor_rx_text(ObjDB *doc, const char *tag, const char *def = "");
// True when the root has a direct child of that tag.
bool qor_rx_has(ObjDB *doc, const char *tag);
// Text of a node's direct child, or def when it is missing.
CString qor_rx_child_text(qor_obj *node, const char *tag, const char *def = "");
bool qor_rx_child_has(qor_obj *node, const char *tag);

// Compared without regard to case.
bool qor_rx_equals(const char *text, const char *what);
// The "yes"-ness of a text.
inline bool qor_rx_yes(const char *text) {
    return qor_rx_equals(text, "yes");
}
// Compared byte for byte.
bool qor_rx_exactly(const char *text, const char *what);

// Leading optional sign and decimal digits; no digits give 0 and trailing text
// is ignored. A value outside the 32-bit range is refused: false with a log
// line naming the element, *out untouched.
[[nodiscard]] bool qor_rx_decimal(const char *text, const char *element, int32_t *out);
// True when the text begins with a decimal digit.
bool qor_rx_starts_with_digit(const char *text);
