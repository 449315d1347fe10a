// Bounded copies and the password wipe.
#include "QorStringUtils.h"

#include <cstring>

#include <openssl/crypto.h>

#include "qor_debug.h"

#ifndef QOR_LIBC_HAS_STRLCPY
// With size 4 and src "abcdef", n is 3, dst becomes "abc" and 6 is returned. A result of size or
// more therefore tells the caller that the text was cut.
size_t strlcpy(char *dst, const char *src, size_t size) {
    if (dst == nullptr || src == nullptr)
        return 0;
    size_t len = strlen(src);
    // A size of 0 must skip this block, because size - 1 would wrap to a huge count.
    if (size > 0) {
        size_t n = len < size - 1 ? len : size - 1;
        memmove(dst, src, n);
        dst[n] = '\0';
    }
    return len;
}

size_t strlcat(char *dst, const char *src, size_t size) {
    if (dst == nullptr || src == nullptr)
        return 0;
    size_t srcLen = strlen(src);
    // The search stops at size, so an unterminated dst is not read past its end. It is then left
    // unchanged, and so is a dst of size 0.
    const char *end = static_cast<const char *>(memchr(dst, '\0', size));
    if (end == nullptr)
        return size + srcLen;
    size_t dstLen = static_cast<size_t>(end - dst);
    // This cannot wrap, since the NUL was found below size. With size 8, dst "abcde" and src
    // "wxyz", room is 2, dst becomes "abcdewx" and 9 is returned.
    size_t room = size - dstLen - 1;
    size_t n = srcLen < room ? srcLen : room;
    memmove(dst + dstLen, src, n);
    dst[dstLen + n] = '\0';
    return dstLen + srcLen;
}
#endif

namespace {

// Marsaglia multiply-with-carry generator; the seeds are arbitrary constants.
struct QorWipeGenerator {
    uint32_t z = 0x9E3779B9u;
    uint32_t w = 0x7F4A7C15u;
    uint32_t Next() {
        z = 36969u * (z & 0xFFFFu) + (z >> 16);
        w = 18000u * (w & 0xFFFFu) + (w >> 16);
        return (z << 16) + w;
    }
};

}  // namespace

void qor_clean_password(void *buffer, size_t length) {
    if (buffer == nullptr) {
        QOR_ERROR("Invalid parameter for qor_clean_password\n");
        return;
    }
    // The guaranteed wipe first, then three pseudo-random passes written
    // through a volatile pointer so that no pass can be optimised away.
    OPENSSL_cleanse(buffer, length);
    volatile unsigned char *p = static_cast<volatile unsigned char *>(buffer);
    // One generator serves all three passes without being reseeded, so each pass continues the
    // sequence.
    QorWipeGenerator gen;
    for (int pass = 0; pass < 3; ++pass) {
        size_t i = 0;
        // A length of 10 takes two whole words for bytes 0 to 7 and leaves two bytes to the tail
        // below.
        for (; i + 4 <= length; i += 4) {
            uint32_t v = gen.Next();
            unsigned char bytes[4];
            memcpy(bytes, &v, 4);
            for (int k = 0; k < 4; ++k)
                p[i + k] = bytes[k];
        }
        if (i < length) {
            uint32_t v = gen.Next();
            for (; i < length; ++i, v >>= 8)
                p[i] = static_cast<unsigned char>(v & 0xFF);
        }
    }
}
