// Stored-password helpers: decipher and encipher a password with a fresh
// CTranslate. The text is enciphered with its terminating NUL.
#include "QorStringUtils.h"

#include <climits>
#include <cstring>

#include "CTranslate.h"
#include "qor_debug.h"

bool qor_get_password(const unsigned char *cipherText, int length, unsigned char *out, int outCapacity,
                      int *outLen) {
    // The last two tests keep zero and negative sizes away from the cipher. A refusal returns
    // before *outLen is written.
    if (cipherText == nullptr || out == nullptr || outLen == nullptr || length <= 0 || outCapacity <= 0) {
        QOR_ERROR("Invalid parameter for qor_get_password.\n");
        return false;
    }
    CTranslate translate;
    if (translate.dec(cipherText, length, out, outCapacity, outLen) != 0) {
        QOR_INFO("qor_get_password failed.\n");
        return false;
    }
    return true;
}

int qor_set_password(const char *text, unsigned char *out, int *inOutLen) {
    if (text == nullptr || out == nullptr || inOutLen == nullptr || *inOutLen <= 0) {
        QOR_ERROR("Invalid parameter for qor_set_password.\n");
        return 0;
    }
    int capacity = *inOutLen;
    // This runs before strlen reads the source, so text must not lie inside out. Old contents are
    // gone even when the length check below refuses the text.
    memset(out, 0, static_cast<size_t>(capacity));
    size_t len = strlen(text);
    // The NUL is added to len as an int below: INT_MAX - 1 still fits after adding 1, INT_MAX
    // would overflow.
    if (len >= static_cast<size_t>(INT_MAX)) {
        QOR_ERROR("Invalid parameter for qor_set_password.\n");
        return 0;
    }
    CTranslate translate;
    int cipherLen = 0;
    // "abc" goes in as 4 bytes and an empty text as 1. On failure *inOutLen keeps the capacity, so
    // only the return value tells.
    if (translate.enc(text, static_cast<int>(len) + 1, out, capacity, &cipherLen) != 0) {
        QOR_ERROR("qor_set_password: Failed to encrypt passphrase\n");
        return 0;
    }
    *inOutLen = cipherLen;
    return 1;
}
