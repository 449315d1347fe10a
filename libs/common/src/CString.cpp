// CString storage, assignment, formatting, comparing and reading.
#include "CString.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qor_debug.h"

// Allocates a single zero byte, so a new string has an empty text in m_text rather than null; the
// pointer stays null when that allocation fails.
CString::CString() {
    CheckLen(0);
}

CString::CString(const char *s) {
    CheckLen(0);
    Append(s);
}

// Copies by count and not by terminator, so NUL bytes inside the n bytes are kept and counted in
// m_length. A null s or a negative n gives an empty string, and so does a failed allocation.
CString::CString(const char *s, int n) {
    if (n < 0 || s == nullptr)
        n = 0;
    if (CheckLen(n) == 0 && n > 0) {
        memcpy(m_text, s, static_cast<size_t>(n));
        m_text[n] = '\0';
        m_length = n;
    }
}

// Copies the terminator along with the text. The new capacity is o.m_length + 1, whatever spare
// room o had.
CString::CString(const CString &o) {
    if (CheckLen(o.m_length) == 0 && o.m_text != nullptr && o.m_length > 0) {
        memcpy(m_text, o.m_text, static_cast<size_t>(o.m_length) + 1);
        m_length = o.m_length;
    }
}

// Leaves o with a null m_text and capacity 0, so its destructor frees nothing and a later CheckLen
// on it allocates afresh.
CString::CString(CString &&o) noexcept : m_text(o.m_text), m_length(o.m_length), m_capacity(o.m_capacity) {
    o.m_text = nullptr;
    o.m_length = 0;
    o.m_capacity = 0;
}

CString::~CString() {
    FreeBuffer();
}

// Tests against the whole capacity, not just m_length, because any address in the block dangles
// once the block is replaced.
bool CString::Owns(const char *p) const {
    if (m_text == nullptr || p == nullptr)
        return false;
    // Compare as integers: relational operators on unrelated pointers are unspecified.
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t b = reinterpret_cast<uintptr_t>(m_text);
    return a >= b && a < b + static_cast<uintptr_t>(m_capacity);
}

// Makes room for n characters plus the terminator, keeping the present text. With m_capacity 6, n
// = 5 fits and n = 6 allocates 7 bytes; growth is exact, with no slack. INT32_MAX is refused since
// n + 1 would overflow. On failure the string is unchanged; on growth, earlier pointers into
// m_text become invalid.
int CString::CheckLen(int n) {
    if (n < 0 || n >= INT32_MAX) {
        QOR_ERROR("CheckLen(%d) refused\n", n);
        return -1;
    }
    if (n < m_capacity)
        return 0;
    char *buffer = new (std::nothrow) char[static_cast<size_t>(n) + 1]();
    if (buffer == nullptr) {
        QOR_ERROR("CheckLen(%d): out of memory\n", n);
        return -1;
    }
    if (m_text != nullptr && m_length > 0)  // the new buffer is zeroed, so the copy stays terminated
        memcpy(buffer, m_text, static_cast<size_t>(m_length < n ? m_length : n));
    delete[] m_text;
    m_text = buffer;
    m_capacity = n + 1;
    return 0;
}

void CString::FreeBuffer() {
    delete[] m_text;
    m_text = nullptr;
    m_length = 0;
    m_capacity = 0;
}

void CString::Empty() {
    FreeBuffer();
}

// The caller may write up to n characters and a terminator, but m_length does not follow such
// writes: ReleaseBuffer has to be called afterwards. The pointer lasts until the buffer is next
// replaced or freed.
char *CString::GetBuffer(int n) {
    if (CheckLen(n) != 0)
        return nullptr;
    return m_text;
}

void CString::ReleaseBuffer(int n) {
    if (m_text == nullptr)
        return;
    // The search for the terminator is bounded by the capacity. If none is found, n equals
    // m_capacity and the check below refuses it, leaving m_length as it was.
    if (n == -1)
        n = static_cast<int>(strnlen(m_text, static_cast<size_t>(m_capacity)));
    if (n < 0 || n >= m_capacity) {
        QOR_ERROR("ReleaseBuffer(%u) buffer overflow? %u\n", static_cast<unsigned>(n),
                  static_cast<unsigned>(m_capacity));
        return;
    }
    m_length = n;
    m_text[n] = '\0';
}

void CString::Append(const char *s) {
    if (s == nullptr) {
        // Adding null changes no text, but it gives a string whose buffer was freed an empty one
        // again; assigning null relies on this.
        CheckLen(m_length);
        return;
    }
    size_t add = strlen(s);
    // Written as a subtraction so that the test itself cannot overflow; the sum is formed as an
    // int after it has passed.
    if (add > static_cast<size_t>(INT32_MAX - 1 - m_length)) {
        QOR_ERROR("CheckLen(%zu) failed\n", static_cast<size_t>(m_length) + add);
        return;
    }
    int want = m_length + static_cast<int>(add);
    if (Owns(s)) {
        // The source lives in our buffer, which CheckLen may replace.
        CString copy(s, static_cast<int>(add));
        if (CheckLen(want) != 0) {
            QOR_ERROR("CheckLen(%u) failed\n", static_cast<unsigned>(want));
            return;
        }
        memcpy(m_text + m_length, copy.m_text, add + 1);
    } else {
        if (CheckLen(want) != 0) {
            QOR_ERROR("CheckLen(%u) failed\n", static_cast<unsigned>(want));
            return;
        }
        memcpy(m_text + m_length, s, add + 1);
    }
    m_length = want;
}

// A source inside our own buffer, such as a pointer to its third character, is copied first, since
// FreeBuffer would release it before Append reads it. In the other case the old capacity is
// dropped and the new one fits the text exactly.
CString &CString::operator=(const char *s) {
    if (s != nullptr && Owns(s)) {
        CString copy(s);
        *this = std::move(copy);
        return *this;
    }
    FreeBuffer();
    Append(s);
    return *this;
}

// Goes through the pointer overload, so the length is measured with strlen, and an o whose m_text
// is null gives an empty string.
CString &CString::operator=(const CString &o) {
    if (this != &o)
        *this = o.m_text;
    return *this;
}

CString &CString::operator=(CString &&o) noexcept {
    // Without this test a self-move would delete the buffer and then keep the pointer to it.
    if (this != &o) {
        delete[] m_text;
        m_text = o.m_text;
        m_length = o.m_length;
        m_capacity = o.m_capacity;
        o.m_text = nullptr;
        o.m_length = 0;
        o.m_capacity = 0;
    }
    return *this;
}

CString &CString::operator+=(const char *s) {
    Append(s);
    return *this;
}

CString &CString::operator+=(const CString &o) {
    Append(o.m_text);
    return *this;
}

CString operator+(const CString &a, const CString &b) {
    CString r(a);
    r.Append(b.GetString());
    return r;
}

void CString::Format(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    FormatV(fmt, ap);
    va_end(ap);
}

// A null fmt or a failed vasprintf leaves the string empty with a null m_text; the old text is
// gone in either case.
void CString::FormatV(const char *fmt, va_list ap) {
    // Formatted before the old text goes, so arguments may point into it.
    char *text = nullptr;
    int n = fmt != nullptr ? vasprintf(&text, fmt, ap) : -1;
    FreeBuffer();
    if (n < 0) {
        QOR_ERROR("vasprintf() failed\n");
        return;
    }
    // The result is copied, not adopted: vasprintf's memory must go to free, while m_text is
    // released with delete[].
    Append(text);
    free(text);
}

// The terminator's index, m_length, is already out of range. The '\0' returned on refusal looks
// the same as a NUL stored in the text.
char CString::GetAt(int i) const {
    if (i < 0 || i >= m_length) {
        QOR_ERROR("GetAt(%d) out of range, length %d\n", i, m_length);
        return '\0';
    }
    return m_text[i];
}

void CString::SetAt(int i, char c) {
    if (i < 0 || i >= m_length) {
        QOR_ERROR("SetAt(%d) out of range, length %d\n", i, m_length);
        return;
    }
    m_text[i] = c;
}

char &CString::operator[](int i) {
    if (i < 0 || i >= m_length) {
        QOR_ERROR("operator[](%d) out of range, length %d\n", i, m_length);
        // A scratch byte absorbs the access; it is reset on every refusal.
        static thread_local char scratch;
        scratch = '\0';
        return scratch;
    }
    return m_text[i];
}

char CString::operator[](int i) const {
    return GetAt(i);
}

// The length decides before the content, so the sign is not alphabetical order. Equal lengths of
// zero return before memcmp, as either pointer may then be null.
int CString::CompareBuffer(const char *bytes, int count) const {
    if (m_length != count)
        return m_length - count;
    if (count == 0)
        return 0;
    return memcmp(m_text, bytes, static_cast<size_t>(count));
}

// Orders by length first: "b" against "aa" gives 1 - 2 = -1 although 'b' sorts after 'a'. For
// equal lengths the result is reduced to -1, 0 or 1. Null counts as an empty text.
int CString::Compare(const char *s) const {
    size_t len = s != nullptr ? strlen(s) : 0;
    if (static_cast<size_t>(m_length) != len)
        return static_cast<int>(static_cast<long long>(m_length) - static_cast<long long>(len));
    if (len == 0)
        return 0;
    int r = memcmp(m_text, s, len);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char *s) const {
    size_t len = s != nullptr ? strlen(s) : 0;
    if (static_cast<size_t>(m_length) != len)
        return static_cast<int>(static_cast<long long>(m_length) - static_cast<long long>(len));
    for (size_t i = 0; i < len; ++i) {
        // Bytes are compared as signed, so those from 0x80 up sort below ASCII, unlike in Compare,
        // where memcmp takes them as unsigned. Just the ASCII letters are folded, to upper case:
        // 'c' against 'D' gives 67 - 68 = -1.
        signed char a = static_cast<signed char>(m_text[i]);
        signed char b = static_cast<signed char>(s[i]);
        if (a >= 'a' && a <= 'z')
            a = static_cast<signed char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z')
            b = static_cast<signed char>(b - 'a' + 'A');
        if (a != b)
            return a - b;
    }
    return 0;
}

bool CString::operator==(const CString &o) const {
    return CompareBuffer(o.m_text, o.m_length) == 0;
}

bool CString::operator==(const char *s) const {
    size_t len = s != nullptr ? strlen(s) : 0;
    // A longer text cannot be equal, and its length would not survive the cast to int below.
    if (len > static_cast<size_t>(INT32_MAX))
        return false;
    return CompareBuffer(s, static_cast<int>(len)) == 0;
}

bool CString::operator!=(const CString &o) const {
    return !(*this == o);
}

bool CString::operator!=(const char *s) const {
    return !(*this == s);
}

bool operator==(const char *s, const CString &o) {
    return o == s;
}
