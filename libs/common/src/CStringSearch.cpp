// CString searching, cutting, replacing and trimming.
#include "CString.h"

#include <climits>
#include <cstring>
#include <new>

#include "qor_debug.h"

// The index returned counts from the beginning of the text, not from start: in "banana", Find('a',
// 2) gives 3. An empty string gives -1 for any start.
int CString::Find(char c, int start) const {
    if (m_text == nullptr || start < 0 || start >= m_length)
        return -1;
    const char *p = strchr(m_text + start, c);
    return p != nullptr ? static_cast<int>(p - m_text) : -1;
}

// An empty s matches at once, so the result is start itself, provided start lies inside the text.
int CString::Find(const char *s, int start) const {
    if (m_text == nullptr || s == nullptr || start < 0 || start >= m_length)
        return -1;
    const char *p = strstr(m_text + start, s);
    return p != nullptr ? static_cast<int>(p - m_text) : -1;
}

CString CString::Left(int n) const {
    if (n < 0)
        n = 0;
    if (n < m_length)
        return CString(m_text, n);
    return CString(*this);
}

// In "abcdef", Right(2) starts at 6 - 2 = 4 and gives "ef". An n of the full length or more gives
// the whole text.
CString CString::Right(int n) const {
    if (n < 0)
        n = 0;
    if (n < m_length)
        return CString(m_text + (m_length - n), n);
    return CString(*this);
}

// A negative n means the rest of the text, and a larger one is cut to it: in "abcdef", Mid(4, 10)
// has 2 characters left and gives "ef".
CString CString::Mid(int start, int n) const {
    if (start < 0)
        start = 0;
    if (start >= m_length)
        return CString();
    int rest = m_length - start;
    if (n < 0 || n > rest)
        n = rest;
    return CString(m_text + start, n);
}

void CString::Replace(const char *oldText, const char *newText) {
    if (oldText == nullptr || *oldText == '\0' || m_text == nullptr)
        return;
    // Work on copies: either text may point into our own buffer.
    CString from(oldText);
    CString to(newText);
    long long oldLen = from.m_length;
    long long newLen = to.m_length;

    long long count = 0;
    // Matches do not overlap: "aa" is counted once in "aaa". The copying loop below steps in the
    // same way, so it writes exactly the length computed from this count.
    for (const char *p = strstr(m_text, from.m_text); p != nullptr; p = strstr(p + oldLen, from.m_text))
        ++count;
    if (count == 0)
        return;
    // Spare room is carried over. Replacing "." by "--" in "a.b.c" with capacity 6 gives capacity
    // 6 + 2 * 1 = 8 and length 5 + 2 = 7. The sums are 64-bit so that the limit can be tested
    // before narrowing.
    long long capacity = m_capacity + count * (newLen - oldLen);
    long long length = m_length + count * (newLen - oldLen);
    if (capacity > INT32_MAX || capacity < length + 1) {
        QOR_ERROR("Replace: result of %lld bytes refused\n", length);
        return;
    }
    char *buffer = new (std::nothrow) char[static_cast<size_t>(capacity)]();
    if (buffer == nullptr) {
        QOR_ERROR("Replace: out of memory\n");
        return;
    }
    char *out = buffer;
    const char *in = m_text;
    for (const char *p = strstr(in, from.m_text); p != nullptr; p = strstr(in, from.m_text)) {
        memcpy(out, in, static_cast<size_t>(p - in));
        out += p - in;
        memcpy(out, to.m_text, static_cast<size_t>(newLen));
        out += newLen;
        in = p + oldLen;
    }
    // Copies the tail after the last match together with its terminator.
    memcpy(out, in, strlen(in) + 1);
    delete[] m_text;
    m_text = buffer;
    m_length = static_cast<int32_t>(length);
    m_capacity = static_cast<int32_t>(capacity);
}

namespace {

// A carriage return is not in the set, so it stays and also stops the trimming.
bool IsTrimChar(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

}  // namespace

// Changes this string and also returns a copy of the result. A text of trim characters alone
// becomes empty.
CString CString::TrimRight() {
    if (m_length > 0) {
        int end = m_length;
        while (end > 0 && IsTrimChar(m_text[end - 1]))
            --end;
        // With capacity 10 and 3 bytes removed, CheckLen(6) below yields capacity 7.
        int removed = m_length - end;
        CString trimmed(m_text, end);
        // Keep the capacity rule: the old capacity minus the bytes removed.
        trimmed.CheckLen(m_capacity - removed - 1);
        *this = std::move(trimmed);
    }
    return CString(*this);
}

CString CString::TrimLeft() {
    if (m_length > 0) {
        int start = 0;
        while (start < m_length && IsTrimChar(m_text[start]))
            ++start;
        // Built as a separate string because the source lies in the buffer that the move
        // assignment then deletes.
        CString trimmed(m_text + start, m_length - start);
        trimmed.CheckLen(m_capacity - start - 1);
        *this = std::move(trimmed);
    }
    return CString(*this);
}
