// Text and name helpers of the general utilities.
#include "qor_util.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qor_alloc.h"
#include "qor_debug.h"
#include "QorStringUtils.h"

// Replaces the string owned by *slot with a copy of text; a null text just frees it. text must not
// point into the old string, which is freed before the copy is made.
int qor_util_set_string(qor_allocator *allocator, char **slot, const char *text, int limit) {
    if (slot == nullptr)
        return -1;
    if (text == nullptr) {
        if (*slot != nullptr)
            qor_free(allocator, *slot, strlen(*slot) + 1);
        *slot = nullptr;
        return 0;
    }
    size_t len = strlen(text);
    // The limit counts the NUL, so 16 allows 15 characters. A text that is too long leaves the old
    // string in place.
    if (limit < 0 || len + 1 > static_cast<size_t>(limit)) {
        // The text comes from outside: its length, never its content.
        QOR_ERROR("Error: Name of %zu bytes exceeds max. length(%d) allowed\n", len, limit);
        return -1;
    }
    // The size given to the allocator is worked out from the string, so a string in a slot must
    // not be shortened in place.
    if (*slot != nullptr)
        qor_free(allocator, *slot, strlen(*slot) + 1);
    *slot = static_cast<char *>(qor_alloc(allocator, len + 1));
    // The old string is already gone here, so after this failure the slot is null.
    if (*slot == nullptr) {
        QOR_ERROR("Error: qor_alloc(%d) failed\n", static_cast<int>(len + 1));
        return -1;
    }
    strlcpy(*slot, text, len + 1);
    return 0;
}

// The copy comes from malloc, so it is released with qor_strfree and not through a qor_allocator.
char *qor_strdup(const char *text) {
    if (text == nullptr)
        return nullptr;
    return strdup(text);
}

void qor_strfree(char *text) {
    free(text);
}

char *qor_str_tolower(char *text) {
    if (text == nullptr)
        return nullptr;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char *p = text; *p != '\0'; ++p)
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return text;
}

int qor_util_has_no_digit(const char *text) {
    for (const char *p = text; p != nullptr && *p != '\0'; ++p)
        if (*p >= '0' && *p <= '9')
            return 0;
    return 1;
}

// Null and empty texts also give 1, so a caller that needs a number must check for them itself.
int qor_util_is_all_digits(const char *text) {
    for (const char *p = text; p != nullptr && *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return 0;
    return 1;
}

const char *qor_util_skip_space(const char *text) {
    if (text == nullptr)
        return nullptr;
    while (*text != '\0' && isspace(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

char *qor_util_rtrim(char *text) {
    if (text == nullptr)
        return nullptr;
    size_t len = strlen(text);
    if (len <= 1)
        return text;
    while (len > 0 && isspace(static_cast<unsigned char>(text[len - 1])))
        text[--len] = '\0';
    return text;
}

// Trims the end in place and returns a pointer that may lie inside text, so the caller must keep
// the original pointer for freeing. The front loses all white space, the end only spaces and tabs.
char *qor_util_trim(char *text) {
    if (text == nullptr)
        return nullptr;
    char *start = const_cast<char *>(qor_util_skip_space(text));
    size_t len = strlen(start);
    while (len > 0 && (start[len - 1] == ' ' || start[len - 1] == '\t'))
        start[--len] = '\0';
    return start;
}

// Writes each space as "%20" and drops carriage returns and line feeds. When out is too small it
// returns -1 with the part that fitted, terminated.
int qor_util_escape_spaces(const char *text, char *out, size_t outSize) {
    if (out == nullptr || outSize == 0)
        return -1;
    size_t pos = 0;
    for (const char *p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n')
            continue;
        size_t need = *p == ' ' ? 3 : 1;
        // The >= keeps a byte for the NUL: "a b" becomes the 5 characters "a%20b" and needs
        // outSize 6.
        if (pos + need >= outSize) {
            out[pos] = '\0';
            QOR_ERROR("Output buffer of %zu bytes too small\n", outSize);
            return -1;
        }
        if (*p == ' ') {
            memcpy(out + pos, "%20", 3);
        } else {
            out[pos] = *p;
        }
        pos += need;
    }
    out[pos] = '\0';
    return 0;
}

// Ignores case and returns a pointer into text, or null. An empty pattern matches at the start.
const char *qor_util_stristr(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    size_t textLen = strlen(text);
    size_t patLen = strlen(pattern);
    if (patLen > textLen)
        return nullptr;
    for (size_t i = 0; i + patLen <= textLen; ++i) {
        size_t k = 0;
        while (k < patLen && tolower(static_cast<unsigned char>(text[i + k])) ==
                                 tolower(static_cast<unsigned char>(pattern[k])))
            ++k;
        if (k == patLen)
            return text + i;
    }
    return nullptr;
}

// Encodes as web forms do, with '+' for a space: "a b&" gives "a+b%26". On success the caller must
// free *out; on failure it is null.
int qor_util_url_encode(const char *text, char **out) {
    if (out != nullptr)
        *out = nullptr;
    if (text == nullptr || out == nullptr)
        return -1;
    static const char hex[] = "0123456789abcdef";
    size_t len = strlen(text);
    // At worst each byte turns into three characters, so the loop needs no bounds check.
    char *result = static_cast<char *>(malloc(3 * len + 3));
    if (result == nullptr) {
        QOR_ERROR("malloc(%zu) failed\n", 3 * len + 3);
        return -1;
    }
    char *w = result;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
        if (isalnum(*p) || *p == '.' || *p == '-' || *p == '_' || *p == '~') {
            *w++ = static_cast<char>(*p);
        } else if (*p == ' ') {
            *w++ = '+';
        } else {
            *w++ = '%';
            *w++ = hex[*p >> 4];
            *w++ = hex[*p & 0x0F];
        }
    }
    *w = '\0';
    *out = result;
    return 0;
}

int qor_util_is_web_url(const char *text) {
    if (text == nullptr)
        return 1;
    // Compares just the scheme and its colon, in any case; what follows is not parsed.
    if (strncasecmp(text, "http:", 5) != 0 && strncasecmp(text, "https:", 6) != 0)
        return 0;
    // These are looked for in the whole text, so ".." in a query string is refused as well.
    if (strchr(text, '|') != nullptr || strchr(text, ';') != nullptr || strstr(text, "..") != nullptr)
        return 0;
    return 1;
}

int qor_util_is_shell_safe(const void *bytes, size_t length) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (p == nullptr)
        return length == 0 ? 1 : 0;
    // Control characters, among them the zero byte and line breaks, are refused, as are the listed
    // characters; spaces and bytes from 0x80 up are accepted.
    for (size_t i = 0; i < length; ++i)
        if (p[i] < 0x20 || strchr(";|`&'\"$<>\\", p[i]) != nullptr)
            return 0;
    return 1;
}

int qor_util_is_query_safe(const void *bytes, size_t length) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes);
    if (p == nullptr)
        return length == 0 ? 1 : 0;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = p[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '&' ||
                  c == '%' || c == '=' || c == '\0';
        if (!ok)
            return 0;
    }
    return 1;
}

// Finds the first entry with exactly this name, case included, and skips entries that have none.
// out may be null to test for presence, and stays unchanged when nothing matches.
int qor_util_lookup_code(const char *name, const qor_util_code_entry *table, int count, uint8_t *out) {
    if (name == nullptr || table == nullptr || count <= 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        if (table[i].name != nullptr && strcmp(table[i].name, name) == 0) {
            if (out != nullptr)
                *out = static_cast<uint8_t>(table[i].code & 0xFF);
            return 0;
        }
    }
    return -1;
}

// The names are string literals and must not be freed. Types without a case, such as 11, 13 and
// 19, get the default text.
const char *qor_util_os_type_name(int type) {
    switch (type) {
        case 1:
            return "Windows 2000";
        case 2:
            return "Windows XP";
        case 3:
            return "Windows XP 64bit";
        case 4:
            return "Windows 2003 Server";
        case 5:
            return "Windows 2003 Server SP2";
        case 6:
            return "Windows Vista";
        case 7:
            return "Windows 2008";
        case 8:
            return "Windows 2008 Server SP2";
        case 9:
            return "Windows 7";
        case 10:
            return "Windows Server 2012";
        case 12:
            return "Windows 8";
        case 14:
            return "Windows 10";
        case 15:
            return "Windows UWP";
        case 16:
            return "Mac OS X";
        case 17:
            return "Apple iOS";
        case 18:
            return "Google Android";
        case 20:
            return "Google";
        case 21:
            return "Linux";
        default:
            return "Unknown OS";
    }
}
