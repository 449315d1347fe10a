/*
 * Builds and reads frames that carry their length as decimal text in a fixed, zero-filled field,
 * followed by the payload. A payload is either cipher text made by the CTranslate object passed
 * in, or a clear notice marked by a fixed tag and ended by zero bytes. A receiver reads the field
 * through ParseLength, then hands the payload to IsClearStatus or Decode. No state is kept between
 * calls.
 */
#include "qor_frame.h"

#include <cstdio>
#include <cstring>

#include "CTranslate.h"

const unsigned char QorFrame::kClearTag[QorFrame::kClearTagSize] = {0x12, 0x10, 0x11, 0x18,
                                                                    0x20, 0x23, 0x30, 0x37};

namespace {

const char kClearStatusText[] = "qor-fips-initialization-status";

}  // namespace

// A number that needs the whole field or more leaves the field all zeros, which ParseLength
// rejects because it finds no digit.
void QorFrame::WriteLength(unsigned char field[kLengthFieldSize], int length) {
    char digits[kLengthFieldSize + 1];
    memset(field, 0, kLengthFieldSize);
    const int n = snprintf(digits, sizeof(digits), "%d", length);
    if (n > 0 && n < kLengthFieldSize)
        memcpy(field, digits, static_cast<size_t>(n));
}

int QorFrame::ParseLength(const unsigned char field[kLengthFieldSize], int limit) {
    int i = 0;
    int64_t value = 0;
    while (i < kLengthFieldSize && field[i] >= '0' && field[i] <= '9') {
        value = value * 10 + (field[i] - '0');
        // Checking after each digit keeps value at or below limit before the next multiplication,
        // so a long row of digits can't overflow it.
        if (value > limit)
            return -1;
        ++i;
    }
    if (i == 0 || value < 1)
        return -1;
    // After the digits just zero bytes may follow: "12" padded with zeros gives 12, while "12x"
    // gives -1.
    for (int j = i; j < kLengthFieldSize; ++j) {
        if (field[j] != 0)
            return -1;
    }
    return static_cast<int>(value);
}

// kClearExtra has to cover the tag and the 16 closing zero bytes, since BuildClearNotice checks
// its capacity against this sum alone.
int QorFrame::ClearNoticeSize(int textLen) {
    return textLen + kLengthFieldSize + kClearExtra;
}

int QorFrame::BuildClearNotice(const char *text, int textLen, unsigned char *out, int capacity) {
    if (!text || !out || textLen < 0 || textLen > kMaxPayload - kClearExtra)
        return -1;
    const int total = ClearNoticeSize(textLen);
    if (capacity < total)
        return -1;
    WriteLength(out, textLen + kClearExtra);
    memcpy(out + kLengthFieldSize, kClearTag, kClearTagSize);
    memcpy(out + kLengthFieldSize + kClearTagSize, text, static_cast<size_t>(textLen));
    memset(out + kLengthFieldSize + kClearTagSize + textLen, 0, 16);
    return total;
}

bool QorFrame::IsClearStatus(const unsigned char *payload, int length) {
    if (!payload || length <= kClearTagSize)
        return false;
    if (memcmp(payload, kClearTag, kClearTagSize) != 0)
        return false;
    return memmem(payload + kClearTagSize, static_cast<size_t>(length - kClearTagSize), kClearStatusText,
                  sizeof(kClearStatusText) - 1) != nullptr;
}

int QorFrame::EncodedSize(int count) {
    if (count < 0 || count > kMaxPayload - 2 * CTranslate::kBlock)
        return -1;
    return kLengthFieldSize + CTranslate::CipherLength(count) + 1;
}

int QorFrame::Encode(CTranslate &cipher, const void *text, int count, unsigned char *out, int capacity) {
    const int need = EncodedSize(count);
    if (!text || !out || need < 0 || capacity < need)
        return -1;
    int cipherLen = 0;
    if (cipher.enc(text, count, out + kLengthFieldSize, capacity - kLengthFieldSize, &cipherLen) != 0)
        return -1;
    // The field comes first in the frame but is written last, because enc reports the cipher
    // length.
    WriteLength(out, cipherLen);
    return kLengthFieldSize + cipherLen;
}

int QorFrame::Decode(CTranslate &cipher, const unsigned char *payload, int length, char *out, int capacity) {
    if (!payload || !out || length < 1 || capacity < length + 1)
        return -1;
    int plainLen = 0;
    if (cipher.dec(payload, length, out, capacity, &plainLen) != 0)
        return -1;
    return plainLen;
}
