// The GUI link's framing as a client speaks it: a 16-byte ASCII decimal length,
// NUL-padded, then the CTranslate ciphertext of the text.
#pragma once

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "CTranslate.h"

namespace guiframe {

constexpr int kHeader = 16;
constexpr int kMaxPayload = 16 * 1024 * 1024;

// Sends all n bytes; false when the link failed.
inline bool WriteAll(int fd, const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// One frame carrying text; empty when enciphering failed.
inline std::string Frame(const std::string &text) {
    CTranslate cipher;
    std::vector<char> out(text.size() + 64);
    int len = 0;
    if (cipher.enc(text.data(), static_cast<int>(text.size()), out.data(), static_cast<int>(out.size()),
                   &len) != 0)
        return std::string();
    char header[kHeader] = {0};
    snprintf(header, sizeof(header), "%d", len);
    return std::string(header, kHeader) + std::string(out.data(), static_cast<size_t>(len));
}

// Payload length of a frame header, or -1.
inline int HeaderLength(const char *h) {
    int len = 0, i = 0;
    while (i < kHeader && h[i] >= '0' && h[i] <= '9' && len <= kMaxPayload)
        len = len * 10 + (h[i++] - '0');
    return i == 0 || len <= 0 || len > kMaxPayload ? -1 : len;
}

}  // namespace guiframe
