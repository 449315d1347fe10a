// CQorARString: one request text, the document of the request builder and the
// item of the command queue. It is a CString whose storage is overwritten (a
// wipe the compiler keeps) before it is released or replaced, because request
// texts carry passwords. Growing a CString reallocates without wiping, so code
// that builds secret texts sizes the buffer once (GetBuffer) instead of
// appending piece by piece.
#pragma once

#include <utility>

#include "CString.h"
#include "QorBaseConfigMgr.h"

class CQorARString : public CString {
public:
    CQorARString() = default;
    CQorARString(const char *s) : CString(s) {}  // NOLINT: texts convert freely
    CQorARString(const char *s, int n) : CString(s, n) {}
    CQorARString(const CString &o) : CString(o) {}  // NOLINT
    // Takes over a temporary's buffer, so no unwiped copy is left behind.
    CQorARString(CString &&o) noexcept : CString(std::move(o)) {}  // NOLINT
    CQorARString(const CQorARString &o) : CString(o) {}
    CQorARString(CQorARString &&o) noexcept : CString(std::move(o)) {}
    ~CQorARString() override { qor_wipe_cstring(*this); }

    CQorARString &operator=(const CQorARString &o) {
        if (this != &o) {
            qor_wipe_cstring(*this);
            CString::operator=(o);
        }
        return *this;
    }
    CQorARString &operator=(CQorARString &&o) noexcept {
        if (this != &o) {
            qor_wipe_cstring(*this);
            CString::operator=(std::move(o));
        }
        return *this;
    }
    CQorARString &operator=(const char *s) {
        if (s != GetString()) {
            // A copy first: s may point into our own buffer.
            CQorARString copy(s);
            *this = std::move(copy);
        }
        return *this;
    }

    // Overwrites the whole buffer and leaves the text empty.
    void Wipe() { qor_wipe_cstring(*this); }
};
