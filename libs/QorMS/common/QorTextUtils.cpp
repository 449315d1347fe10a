// Small text helpers of the client utilities: fixed texts, XML probing, list
// and name splitting, time and error texts.
#include "QorStringUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qor_debug.h"
#include "qor_util.h"

const char *qor_text_or_na(const char *text) {
    return text != nullptr ? text : "n/a";
}

const char *qor_yes_no_text(int value) {
    if (value == 1)
        return "yes";
    // Zero is not "no" here: it falls through to "n/a" like other values.
    if (value == 15)
        return "no";
    return "n/a";
}

bool qor_is_xml_text(const char *text) {
    if (text == nullptr)
        return false;
    // 14 is the length of the literal, so whatever follows the equals sign is not compared.
    return strncmp(qor_util_skip_space(text), "<?xml version=", 14) == 0;
}

char *qor_get_xml_tag_value(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr || *pattern == '\0')
        return nullptr;
    const char *p = strstr(text, pattern);
    if (p == nullptr)
        return nullptr;
    p += strlen(pattern);
    if (*p == '\0')
        return nullptr;
    // The pattern must leave out the closing character: "<user" on "<user>bob</user>" gives "bob",
    // while "<user>" would lose the b.
    ++p;  // the character that closes the opening tag
    const char *end = strchr(p, '<');
    if (end == nullptr)
        return nullptr;
    // When '<' follows at once, n is 0 and the caller gets an allocated empty text, not null.
    size_t n = static_cast<size_t>(end - p);
    char *value = static_cast<char *>(malloc(n + 1));
    if (value == nullptr) {
        QOR_ERROR("malloc(%zu) failed\n", n + 1);
        return nullptr;
    }
    memcpy(value, p, n);
    value[n] = '\0';
    return value;
}

int qor_split_list(const char *text, int maxCount, int *count, char **items) {
    // Set before the null test, so the caller reads 0 even when text is refused.
    if (count != nullptr)
        *count = 0;
    if (text == nullptr)
        return 0;
    char work[5120];
    // strtok_r writes NULs into what it splits, so it works on this copy. Text beyond 5119
    // characters is dropped.
    strlcpy(work, text, sizeof(work));
    int found = 0;
    char *save = nullptr;
    // strtok_r skips empty fields: "a,,b" gives two items. A field of blanks is still a token, so
    // "a, ,b" gives three, the middle one empty after trimming.
    for (char *tok = strtok_r(work, ",", &save); tok != nullptr && found < maxCount;
         tok = strtok_r(nullptr, ",", &save)) {
        CString item(tok);
        item.TrimLeft();
        item.TrimRight();
        // With null items the loop only counts, still up to maxCount. Otherwise items needs room
        // for maxCount pointers.
        if (items != nullptr) {
            items[found] = static_cast<char *>(malloc(256));
            if (items[found] == nullptr) {
                QOR_ERROR("malloc(256) failed\n");
                // Items stored so far stay with the caller and are counted in found; the call
                // still returns 1.
                break;
            }
            snprintf(items[found], 256, "%s", item.GetString() != nullptr ? item.GetString() : "");
        }
        ++found;
    }
    if (count != nullptr)
        *count = found;
    return 1;
}

void qor_split_domain_user(const char *name, char *domain, char *user, size_t size) {
    if (name == nullptr || domain == nullptr || user == nullptr || size == 0)
        return;
    // Splits at the first backslash: "CORP\ann" gives "CORP" and "ann". Without one, the whole
    // name is the user and the domain is empty.
    const char *slash = strchr(name, '\\');
    if (slash == nullptr) {
        domain[0] = '\0';
        strlcpy(user, name, size);
        return;
    }
    size_t n = static_cast<size_t>(slash - name);
    // size is the room of both buffers; a longer domain is cut to leave a byte for the NUL.
    if (n >= size)
        n = size - 1;
    memcpy(domain, name, n);
    domain[n] = '\0';
    strlcpy(user, slash + 1, size);
}

CString qor_format_time(const struct tm *when) {
    CString text;
    // tm_year counts from 1900, so 70 (the year 1970, where a zero time_t falls) still gives "n/a"
    // and 71 is the first year printed.
    if (when == nullptr || when->tm_year + 1900 <= 1970) {
        text = "n/a";
        return text;
    }
    // tm_mon starts at 0, so March is stored as 2 and printed as 03.
    text.Format("%02d/%02d/%04d %02d:%02d:%02d", when->tm_mon + 1, when->tm_mday, when->tm_year + 1900,
                when->tm_hour, when->tm_min, when->tm_sec);
    return text;
}

CString qor_get_current_time_string() {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return CString("n/a");
    return qor_format_time(&local);
}

CString qor_GetLastErrorString(int errorNumber) {
    char *work = static_cast<char *>(malloc(256));
    if (work == nullptr) {
        QOR_ERROR("Failed to allocate memory for error %d\n", errorNumber);
        return CString("Unknown");
    }
    work[0] = '\0';
    // GNU strerror_r returns the message, which may not be in work.
    const char *message = strerror_r(errorNumber, work, 256);
    // Copied before work is freed, because message may point into it.
    CString text(message != nullptr ? message : "Unknown");
    free(work);
    text.TrimRight();
    return text;
}

CString qor_empty_string() {
    return CString();
}
