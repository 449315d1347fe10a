// CString: the library's owned, NUL-terminated byte string. Every copy is deep
// (no sharing, no small-string buffer) and growth is exact-fit, so a loop of
// appends reallocates each time; reserve with GetBuffer and finish with
// ReleaseBuffer(-1) when building long texts. Every buffer is zero-filled when
// allocated. Operations accept the string's own text (or a pointer into it) as
// their source. Index access outside 0..length-1 is refused with a log line.
// No lock: one thread at a time.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class CString {
public:
    CString();
    CString(const char *s);  // NOLINT: implicit by design, texts convert freely
    CString(const CString &o);
    // Exactly n bytes of s (NULs included), then a NUL; a negative n counts as 0.
    CString(const char *s, int n);
    CString(CString &&o) noexcept;
    virtual ~CString();

    // Storage.
    int CheckLen(int n);
    void Empty();
    char *GetBuffer(int n);
    void ReleaseBuffer(int n = -1);

    // Assignment and appending.
    void Append(const char *s);
    CString &operator=(const char *s);
    CString &operator=(const CString &o);
    CString &operator=(CString &&o) noexcept;
    CString &operator+=(const char *s);
    CString &operator+=(const CString &o);
    void Format(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char *fmt, va_list ap) __attribute__((format(printf, 2, 0)));

    // Reading.
    int GetLength() const { return m_length; }
    bool IsEmpty() const { return m_length == 0; }
    int GetCapacity() const { return m_capacity; }
    operator const char *() const { return m_text; }
    const char *GetString() const { return m_text; }
    char GetAt(int i) const;
    void SetAt(int i, char c);
    char &operator[](int i);
    char operator[](int i) const;

    // Comparing: texts of different lengths order by length first.
    int Compare(const char *s) const;
    int CompareNoCase(const char *s) const;
    bool operator==(const CString &o) const;
    bool operator==(const char *s) const;
    bool operator!=(const CString &o) const;
    bool operator!=(const char *s) const;

    // Searching and cutting.
    int Find(char c, int start = 0) const;
    int Find(const char *s, int start = 0) const;
    CString Left(int n) const;
    CString Right(int n) const;
    CString Mid(int start, int n = -1) const;
    void Replace(const char *oldText, const char *newText);
    CString TrimRight();
    CString TrimLeft();

protected:
    void FreeBuffer();
    int CompareBuffer(const char *bytes, int count) const;
    bool Owns(const char *p) const;

private:
    char *m_text = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};

CString operator+(const CString &a, const CString &b);
bool operator==(const char *s, const CString &o);
