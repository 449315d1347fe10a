// XML escaping of texts and its reverse. The escape cuts only between whole
// characters or entities, so a cut output is still well-formed text.
#include "qor_util.h"

#include <cstdlib>
#include <cstring>

#include "qor_debug.h"

// Returns out, or null when there is no room even for a NUL. A text that does not fit is cut
// without any sign to the caller; a null text gives an empty string.
char *qor_xml_escape(const char *text, char *out, size_t outSize) {
    if (out == nullptr || outSize == 0)
        return nullptr;
    size_t pos = 0;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        const char *piece;
        size_t n;
        switch (*p) {
            case '<':
                piece = "&lt;";
                n = 4;
                break;
            case '>':
                piece = "&gt;";
                n = 4;
                break;
            case '&':
                piece = "&amp;";
                n = 5;
                break;
            case '"':
                piece = "&quot;";
                n = 6;
                break;
            // Other bytes are copied as they are, among them the apostrophe, so the result suits
            // attribute values in double quotes but not in single ones.
            default:
                piece = p;
                n = 1;
                break;
        }
        // Stops before a piece that would leave no byte for the NUL. With outSize 8, "a<b>" has 6
        // characters after the 'b', and "&gt;" would make 10, so the result is "a&lt;b".
        if (pos + n >= outSize)
            break;
        memcpy(out + pos, piece, n);
        pos += n;
    }
    out[pos] = '\0';
    return out;
}

namespace {

// UTF-8 bytes of a code point into dst (room for 4); 0 for an invalid one.
size_t EncodeCodePoint(unsigned long cp, char *dst) {
    // Zero is refused because it would end the output string early; the surrogates are not
    // characters of their own.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (cp < 0x80) {
        dst[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        dst[0] = static_cast<char>(0xC0 | (cp >> 6));
        dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        dst[0] = static_cast<char>(0xE0 | (cp >> 12));
        dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80.
    dst[0] = static_cast<char>(0xF0 | (cp >> 18));
    dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Decodes the entity at p ('&'); sets *used to its length. 0 when not one.
size_t DecodeEntity(const char *p, size_t *used, char *dst) {
    static const struct {
        const char *name;
        char c;
    } named[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto &e : named) {
        size_t n = strlen(e.name);
        // strncmp stops at the NUL, so a text that ends inside an entity is not read past its end.
        if (strncmp(p, e.name, n) == 0) {
            *used = n;
            dst[0] = e.c;
            return 1;
        }
    }
    if (p[1] != '#')
        return 0;
    bool hex = p[2] == 'x' || p[2] == 'X';
    const char *digits = p + (hex ? 3 : 2);
    size_t count = 0;
    unsigned long cp = 0;
    // The NUL is not a digit, so a number with no ';' ends the loop with 0 before the end of the
    // text is passed.
    for (const char *d = digits; *d != ';'; ++d, ++count) {
        int v;
        if (*d >= '0' && *d <= '9')
            v = *d - '0';
        else if (hex && *d >= 'a' && *d <= 'f')
            v = *d - 'a' + 10;
        else if (hex && *d >= 'A' && *d <= 'F')
            v = *d - 'A' + 10;
        else
            return 0;
        cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
        // Tested after each digit, so cp is refused long before it could overflow; at most 8
        // digits are allowed, leading zeros included.
        if (count >= 8 || cp > 0x10FFFF)
            return 0;
    }
    if (count == 0)
        return 0;
    *used = static_cast<size_t>(digits - p) + count + 1;
    // For "&#x41;" the digits start at 3 and there are 2, so used is 3 + 2 + 1 = 6 and dst gets
    // 'A'. An invalid code point still returns 0 here, with *used already set.
    return EncodeCodePoint(cp, dst);
}

}  // namespace

// Decodes in one pass and does not look at its own output again, so "&amp;lt;" gives "&lt;" and
// not '<'. The result is never longer than the input, so strlen(text) + 1 bytes are enough.
int qor_xml_unescape(const char *text, char *out, size_t outSize) {
    if (text == nullptr || out == nullptr || outSize == 0)
        return -1;
    size_t pos = 0;
    for (const char *p = text; *p != '\0';) {
        char piece[4];
        size_t used = 1;
        size_t n = 0;
        if (*p == '&')
            n = DecodeEntity(p, &used, piece);
        if (n == 0) {
            // Not an entity we know: the '&' (or byte) stays as it is.
            piece[0] = *p;
            n = 1;
            // DecodeEntity may have set used before it refused the code point. Without this reset
            // "&#0;" would vanish down to its '&' instead of being copied whole.
            used = 1;
        }
        if (pos + n >= outSize) {
            // The part decoded so far stays in out as a terminated string, although the call
            // fails.
            out[pos] = '\0';
            QOR_ERROR("Output buffer of %zu bytes too small\n", outSize);
            return -1;
        }
        memcpy(out + pos, piece, n);
        pos += n;
        p += used;
    }
    out[pos] = '\0';
    return 0;
}
