// Secret masking for log copies (see qor_mask.h).
#include "qor_mask.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "QorStringUtils.h"

const char *const g_qor_secret_tags[] = {
    "passwd",
    "pwd",
    "password",
    "secure-id",
    "passcode",
    "ticket-num",
    "saved-passwd",
    "new-password",
    "proxypasswd",
    "client-cert-passcode",
    "uninstall-passwd",
    "passcode-hash",
    "uninstall-passwd-hash",
    "prelogin-cookie",
    "token",
};
const size_t g_qor_secret_tag_count = sizeof(g_qor_secret_tags) / sizeof(g_qor_secret_tags[0]);

namespace {

void Fill(char *from, char *to) {
    for (; from < to; ++from)
        *from = '*';
}

void FillToEnd(char *from) {
    for (; *from != '\0'; ++from)
        *from = '*';
}

// p points at '<'; true when "<name" follows and ends at '>', '/', blank or NUL.
bool IsOpening(const char *p, const char *name, size_t nameLen) {
    if (strncmp(p + 1, name, nameLen) != 0)
        return false;
    char c = p[1 + nameLen];
    return c == '>' || c == '/' || c == '\0' || isspace(static_cast<unsigned char>(c));
}

// p points at '<'; the length of "</name >" when it is that closing tag, else 0.
size_t ClosingLength(const char *p, const char *name, size_t nameLen) {
    if (p[1] != '/' || strncmp(p + 2, name, nameLen) != 0)
        return 0;
    const char *q = p + 2 + nameLen;
    while (isspace(static_cast<unsigned char>(*q)))
        ++q;
    return *q == '>' ? static_cast<size_t>(q + 1 - p) : 0;
}

// The '>' that ends the tag starting at p, skipping quoted attribute values;
// null when the tag never ends. A quote that runs into a '<' holds no
// attribute value ('<' cannot stand in one): the tag ends at its first '>',
// where the XML reader ends it too, and what follows is the contents.
char *TagEnd(char *p) {
    char quote = 0;
    for (char *q = p; *q != '\0'; ++q) {
        if (quote != 0) {
            if (*q == quote)
                quote = 0;
            else if (*q == '<')
                return strchr(p, '>');
        } else if (*q == '"' || *q == '\'') {
            quote = *q;
        } else if (*q == '>') {
            return q;
        }
    }
    return nullptr;
}

// The closing tag matching an element whose contents start at p, counting
// nested elements of the same name and skipping CDATA; null when there is none.
char *FindClosing(char *p, const char *name, size_t nameLen, size_t *closeLen) {
    int depth = 1;
    while ((p = strchr(p, '<')) != nullptr) {
        if (strncmp(p, "<![CDATA[", 9) == 0) {
            char *end = strstr(p + 9, "]]>");
            if (end == nullptr)
                return nullptr;
            p = end + 3;
            continue;
        }
        size_t n = ClosingLength(p, name, nameLen);
        if (n > 0) {
            if (--depth == 0) {
                *closeLen = n;
                return p;
            }
            p += n;
            continue;
        }
        if (IsOpening(p, name, nameLen)) {
            char *end = TagEnd(p);
            if (end == nullptr)
                return nullptr;
            if (end[-1] != '/')
                ++depth;
            p = end + 1;
            continue;
        }
        ++p;
    }
    return nullptr;
}

// A closing tag whose opening tag was lost (cut or mangled in a damaged
// text) still ends a secret: the text run just before it, back to the
// previous tag end, is covered. In a well-formed text that run is already
// masked, or empty because a child element ends there.
void MaskBeforeStrayClosings(char *text, const char *name, size_t nameLen) {
    for (char *p = strchr(text, '<'); p != nullptr; p = strchr(p + 1, '<')) {
        if (ClosingLength(p, name, nameLen) == 0)
            continue;
        char *from = p;
        while (from > text && from[-1] != '>' && from[-1] != '*')
            --from;
        Fill(from, p);
    }
}

// One reading from the left, as a parser reads: at each opening tag of any
// secret element its contents are covered up to the matching closing tag (to
// the end when there is none), and the reading goes on after that tag; secret
// tags inside the contents are contents. The passes by element cannot see
// this order: an earlier element's pass may take a tag inside another
// secret's contents for an opening and cover, with its own contents, the
// opening tag of a later element, whose contents then stay in clear.
// The structure is read from read (the text before the passes) and the same
// places are covered in text; both have the same length.
void MaskInReadingOrder(char *text, char *read) {
    char *p = read;
    while ((p = strchr(p, '<')) != nullptr) {
        const char *name = nullptr;
        size_t nameLen = 0;
        for (size_t i = 0; i < g_qor_secret_tag_count && name == nullptr; ++i) {
            const size_t n = strlen(g_qor_secret_tags[i]);
            if (IsOpening(p, g_qor_secret_tags[i], n)) {
                name = g_qor_secret_tags[i];
                nameLen = n;
            }
        }
        if (name == nullptr) {
            ++p;
            continue;
        }
        char *end = TagEnd(p);
        if (end == nullptr) {
            FillToEnd(text + (p + 1 + nameLen - read));
            return;
        }
        if (end[-1] == '/') {
            p = end + 1;
            continue;
        }
        size_t closeLen = 0;
        char *close = FindClosing(end + 1, name, nameLen, &closeLen);
        if (close == nullptr) {
            FillToEnd(text + (end + 1 - read));
            return;
        }
        Fill(text + (end + 1 - read), text + (close - read));
        p = close + closeLen;
    }
}

size_t MaskElement(char *text, const char *name) {
    size_t nameLen = strlen(name);
    size_t found = 0;
    char *p = text;
    while ((p = strchr(p, '<')) != nullptr) {
        if (!IsOpening(p, name, nameLen)) {
            ++p;
            continue;
        }
        ++found;
        char *end = TagEnd(p);
        if (end == nullptr) {
            // An opening tag left open: whatever follows its name may be secret.
            FillToEnd(p + 1 + nameLen);
            break;
        }
        if (end[-1] == '/') {
            p = end + 1;
            continue;
        }
        char *content = end + 1;
        size_t closeLen = 0;
        char *close = FindClosing(content, name, nameLen, &closeLen);
        if (close == nullptr) {
            FillToEnd(content);
            break;
        }
        Fill(content, close);
        p = close + closeLen;
    }
    MaskBeforeStrayClosings(text, name, nameLen);
    return found;
}

bool EndsAuthority(char c) {
    return c == '\0' || c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           isspace(static_cast<unsigned char>(c));
}

// The cases the bounded copies share: no text gives an empty out and 0; no
// room gives the text's length. True when the caller copies into out.
bool NeedsBoundedCopy(const char *text, char *out, size_t cap, size_t *len) {
    if (text == nullptr) {
        if (out != nullptr && cap > 0)
            out[0] = '\0';
        *len = 0;
        return false;
    }
    *len = strlen(text);
    return out != nullptr && cap > 0;
}

}  // namespace

namespace {

// The next needle at or after p. Steps from one first character to the next,
// so a scan over a text holding many needles stays linear (strstr from each
// match can measure the whole rest of the text again).
char *FindNext(char *p, const char *needle) {
    const size_t n = strlen(needle);
    for (p = strchr(p, needle[0]); p != nullptr; p = strchr(p + 1, needle[0]))
        if (strncmp(p, needle, n) == 0)
            return p;
    return nullptr;
}

bool EndsUrl(char c) {
    return c == '\0' || c == '<' || c == '>' || c == '"' || c == '\'' ||
           isspace(static_cast<unsigned char>(c));
}

// The query and fragment of every "scheme://" URL, where sign-in links carry
// their one-time tokens.
void MaskUrlTails(char *text) {
    for (char *p = FindNext(text, "://"); p != nullptr; p = FindNext(p, "://")) {
        char *q = p + 3;
        while (!EndsUrl(*q) && *q != '?' && *q != '#')
            ++q;
        if (*q == '?' || *q == '#') {
            char *end = q + 1;
            while (!EndsUrl(*end))
                ++end;
            Fill(q + 1, end);
            q = end;
        }
        p = q;
    }
}

// The last '@' in [start, end), or null.
char *LastAt(char *start, char *end) {
    char *at = nullptr;
    for (char *q = start; q < end; ++q)
        if (*q == '@')
            at = q;
    return at;
}

// Overwrites the password of "user:password" ending at at: false when there is none.
bool MaskPassword(char *user, char *at) {
    char *colon = static_cast<char *>(memchr(user, ':', static_cast<size_t>(at - user)));
    if (colon == nullptr || colon + 1 >= at)
        return false;
    Fill(colon + 1, at);
    return true;
}

// "<proxy>https=user:password@host:port</proxy>": the proxy form without a
// scheme that the desktop program sends.
void MaskProxyElements(char *text) {
    static const char kOpen[] = "<proxy>";
    for (char *p = FindNext(text, kOpen); p != nullptr; p = FindNext(p, kOpen)) {
        char *start = p + sizeof(kOpen) - 1;
        char *end = start;
        while (*end != '\0' && *end != '<')
            ++end;
        char *at = LastAt(start, end);
        if (at != nullptr) {
            char *user = static_cast<char *>(memchr(start, '=', static_cast<size_t>(at - start)));
            user = user != nullptr ? user + 1 : start;
            if (strncmp(user, "://", 3) != 0)
                MaskPassword(user, at);
        }
        p = end;
    }
}

}  // namespace

size_t qor_mask_secrets_inplace(char *text) {
    if (text == nullptr)
        return 0;
    const size_t len = strlen(text);
    std::unique_ptr<char[]> before(new (std::nothrow) char[len + 1]);
    if (before)
        memcpy(before.get(), text, len + 1);
    size_t found = 0;
    for (size_t i = 0; i < g_qor_secret_tag_count; ++i)
        found += MaskElement(text, g_qor_secret_tags[i]);
    // Without room for the copy the reading goes over the covered text, which
    // still covers the contents of every opening tag left in clear.
    MaskInReadingOrder(text, before ? before.get() : text);
    qor_mask_url_credentials_inplace(text);
    MaskProxyElements(text);
    MaskUrlTails(text);
    return found;
}

size_t qor_mask_secrets(const char *text, char *out, size_t cap) {
    size_t len = 0;
    if (!NeedsBoundedCopy(text, out, cap, &len))
        return len;
    // A cut copy stays safe: an element whose closing tag was cut off is
    // masked to the end of the copy.
    strlcpy(out, text, cap);
    qor_mask_secrets_inplace(out);
    return len;
}

CString qor_mask_secrets(const char *text) {
    CString copy(text);
    if (copy.GetLength() > 0)
        qor_mask_secrets_inplace(copy.GetBuffer(copy.GetLength()));
    return copy;
}

size_t qor_mask_url_credentials_inplace(char *text) {
    if (text == nullptr)
        return 0;
    size_t masked = 0;
    for (char *p = FindNext(text, "://"); p != nullptr; p = FindNext(p, "://")) {
        char *start = p + 3;
        char *end = start;
        while (!EndsAuthority(*end))
            ++end;
        // The last '@' of the authority ends the user information.
        char *at = LastAt(start, end);
        if (at != nullptr && MaskPassword(start, at))
            ++masked;
        p = end;
    }
    return masked;
}

size_t qor_mask_url_credentials(const char *text, char *out, size_t cap) {
    size_t len = 0;
    if (!NeedsBoundedCopy(text, out, cap, &len))
        return len;
    // Masked before it is cut: a cut through the '@' would hide the password's end.
    CString masked = qor_mask_url_credentials(text);
    strlcpy(out, masked.GetString() != nullptr ? masked.GetString() : "", cap);
    return len;
}

CString qor_mask_url_credentials(const char *text) {
    CString copy(text);
    if (copy.GetLength() > 0)
        qor_mask_url_credentials_inplace(copy.GetBuffer(copy.GetLength()));
    return copy;
}

CString qor_scrub_url(const char *url) {
    if (url == nullptr)
        return CString();
    // A scheme is a run of letters, digits, '+', '-' and '.' before "://".
    const char *authority = url;
    const char *sep = strstr(url, "://");
    if (sep != nullptr && sep > url) {
        bool scheme = true;
        for (const char *q = url; q < sep && scheme; ++q)
            scheme = isalnum(static_cast<unsigned char>(*q)) || *q == '+' || *q == '-' || *q == '.';
        if (scheme)
            authority = sep + 3;
    }
    const char *end = authority;
    while (!EndsAuthority(*end))
        ++end;
    const char *host = authority;
    for (const char *q = authority; q < end; ++q)
        if (*q == '@')
            host = q + 1;
    const size_t pathLen = strcspn(end, "?#");
    CString out(url, static_cast<int>(authority - url));
    out += CString(host, static_cast<int>(end - host + pathLen));
    return out;
}
