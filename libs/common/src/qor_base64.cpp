/*
 * Converts bytes to padded base64 text and back. Encoding takes three bytes at a time into a
 * 24-bit value and cuts it into four 6-bit indexes; decoding reverses this and rejects characters
 * outside the alphabet. The plain calls trust the caller for the output size, while the bounded
 * ones work out the size first, compare it with the capacity and then call the plain ones.
 */
#include "qor_base64.h"

#include <climits>
#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of one character, or -1 outside the alphabet ("=" included).
inline int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Characters left once the trailing padding is stripped, or -1 when the text
// cannot be base64 at all (length, or a NUL pointer with a length).
int data_length(const char *text, int len) {
    if (len < 4 || len % 4 != 0 || !text)
        return -1;
    int n = len;
    // "QQ==" leaves 2 characters. "====" also leaves 2, and the decoder then rejects them because
    // value_of gives -1 for "=".
    if (text[n - 1] == '=')
        --n;
    if (text[n - 1] == '=')
        --n;
    return n;
}

}  // namespace

int qor_base64_encoded_length(int n) {
    if (n < 0)
        return -1;
    // Rounds up to whole groups, so 4 bytes give (4 + 2) / 3 * 4 = 8 characters. The sum is 64-bit
    // because n + 2 could overflow an int.
    const int64_t len = (int64_t(n) + 2) / 3 * 4;
    // Stopping one short of INT_MAX keeps length plus terminator within an int.
    return len > INT_MAX - 1 ? -1 : int(len);
}

int qor_base64_encode(char *out, const void *in, int n) {
    if (qor_base64_encoded_length(n) < 0 || (n > 0 && !in)) {
        if (out)
            out[0] = '\0';
        return -1;
    }
    const unsigned char *p = static_cast<const unsigned char *>(in);
    char *o = out;
    int i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One leftover byte fills two characters: 0x41 becomes 0x410000, whose top two 6-bit groups
    // are both 16, giving "QQ==".
    if (n - i == 1) {
        const uint32_t v = uint32_t(p[i]) << 16;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (n - i == 2) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    *o = '\0';
    return int(o - out);
}

int qor_base64_decode(void *out, const char *text, int len) {
    if (len == 0)
        return 0;
    const int n = data_length(text, len);
    if (n < 0)
        return -1;
    unsigned char *o = static_cast<unsigned char *>(out);
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    int written = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const int a = value_of(t[i]), b = value_of(t[i + 1]), c = value_of(t[i + 2]), d = value_of(t[i + 3]);
        // -1 has its sign bit set, so the OR is negative as soon as one character is invalid.
        // Groups decoded earlier are already in out by then.
        if ((a | b | c | d) < 0)
            return -1;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        o[written++] = uint8_t(v >> 16);
        o[written++] = uint8_t(v >> 8);
        o[written++] = uint8_t(v);
    }
    // After at most two "=" are stripped from a multiple of 4, 0, 2 or 3 characters remain.
    const int rest = n - i;
    if (rest >= 2) {
        const int a = value_of(t[i]), b = value_of(t[i + 1]);
        const int c = rest == 3 ? value_of(t[i + 2]) : 0;
        if ((a | b | c) < 0)
            return -1;
        const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
        o[written++] = uint8_t(v >> 16);
        if (rest == 3)
            o[written++] = uint8_t(v >> 8);
    }
    return written;
}

int qor_base64_encode_bounded(char *out, size_t capacity, const void *in, int n) {
    const int len = qor_base64_encoded_length(n);
    // The encoded length leaves out the terminating NUL, hence the extra byte.
    if (len < 0 || !out || capacity < size_t(len) + 1)
        return -1;
    return qor_base64_encode(out, in, n);
}

int qor_base64_decode_bounded(void *out, size_t capacity, const char *text, int len) {
    if (len == 0)
        return 0;
    const int n = data_length(text, len);
    if (n < 0)
        return -1;
    // For "QUJDREU=" n is 7: one full group gives 3 bytes and the 3 remaining characters give 2,
    // so 5 are needed.
    const size_t needed = size_t(n) / 4 * 3 + (n % 4 ? size_t(n % 4 - 1) : 0);
    if (!out || capacity < needed)
        return -1;
    return qor_base64_decode(out, text, len);
}
