// Hex and base64 conversion of the general utilities.
#include "qor_util.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "qor_debug.h"

namespace {

// Writes two digits for each byte, high half first, so 0xAF gives "af". out must have room for 2 *
// length + 1 characters.
void WriteHex(const unsigned char *in, size_t length, char *out) {
    static const char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        out[2 * i] = hex[in[i] >> 4];
        out[2 * i + 1] = hex[in[i] & 0x0F];
    }
    out[2 * length] = '\0';
}

}  // namespace

char *qor_util_hex_encode(const void *bytes, size_t length) {
    if (bytes == nullptr && length > 0)
        return nullptr;
    // Keeps the size sum below from wrapping: 2 * length + length / 8 stays under 3 * length, and
    // 10 more still fits.
    if (length > (SIZE_MAX - 10) / 3) {
        QOR_ERROR("Input of %zu bytes too large\n", length);
        return nullptr;
    }
    // More than WriteHex fills: 16 bytes get 32 + 2 + 10 = 44 characters, of which 33 are used.
    size_t size = 2 * length + length / 8 + 10;
    char *out = static_cast<char *>(malloc(size));
    if (out == nullptr) {
        QOR_ERROR("malloc(%zu) failed\n", size);
        return nullptr;
    }
    WriteHex(static_cast<const unsigned char *>(bytes), length, out);
    return out;
}

// Returns no status: *out is null after a failure, otherwise a malloc'd string the caller must
// free. Zero bytes give an empty string, not null.
void qor_util_bin_to_hex(const void *bytes, size_t length, char **out) {
    if (out == nullptr)
        return;
    *out = nullptr;
    if ((bytes == nullptr && length > 0) || length > (SIZE_MAX - 1) / 2)
        return;
    char *text = static_cast<char *>(malloc(2 * length + 1));
    if (text == nullptr)
        return;
    WriteHex(static_cast<const unsigned char *>(bytes), length, text);
    *out = text;
}

// Reads the digits in pairs, one byte a pair, with white space allowed anywhere, even inside a
// pair: "4 1" in radix 16 gives 0x41. The first pass checks and counts the characters, the second
// converts them. The caller frees the result.
unsigned char *qor_util_hex_decode(const char *text, int radix, size_t *count) {
    if (count != nullptr)
        *count = 0;
    if (text == nullptr || radix < 2 || radix > 36)
        return nullptr;
    size_t digits = 0;
    for (const char *p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (isxdigit(c))
            ++digits;
        else if (!isspace(c))
            return nullptr;
    }
    // An even count also keeps the second pass inside the text, as it takes exactly the digits
    // counted here.
    if (digits == 0 || digits % 2 != 0)
        return nullptr;
    size_t n = digits / 2;
    unsigned char *out = static_cast<unsigned char *>(malloc(n + 1));
    if (out == nullptr) {
        QOR_ERROR("malloc(%zu) failed\n", n + 1);
        return nullptr;
    }
    const char *p = text;
    for (size_t i = 0; i < n; ++i) {
        char pair[3];
        for (int k = 0; k < 2; ++k) {
            while (isspace(static_cast<unsigned char>(*p)))
                ++p;
            pair[k] = *p++;
        }
        pair[2] = '\0';
        char *end = nullptr;
        // The radix applies to the pair as a whole: "17" is 23 in radix 16 but 15 in radix 8. "1f"
        // in radix 10 stops at the 'f' and fails; "ff" in radix 36 is 555 and does not fit a byte.
        long v = strtol(pair, &end, radix);
        // A pair the radix cannot read, or one that does not fit a byte, fails.
        if (end != pair + 2 || v < 0 || v > 0xFF) {
            free(out);
            return nullptr;
        }
        out[i] = static_cast<unsigned char>(v);
    }
    // The extra zero byte lets decoded text be used as a C string; count leaves it out.
    out[n] = 0;
    if (count != nullptr)
        *count = n;
    return out;
}

int qor_util_bio_base64_decode(const char *text, int textLen, unsigned char *out, int outSize) {
    if (text == nullptr || out == nullptr || textLen < 0 || outSize <= 0)
        return -1;
    BIO *mem = BIO_new_mem_buf(text, textLen);
    BIO *b64 = BIO_new(BIO_f_base64());
    if (mem == nullptr || b64 == nullptr) {
        BIO_free(mem);
        BIO_free(b64);
        QOR_ERROR("BIO_new failed\n");
        return -1;
    }
    BIO *chain = BIO_push(b64, mem);
    // Returns what BIO_read gives: the number of bytes, at most outSize, or zero or less when
    // nothing was decoded. No NUL is added.
    int n = BIO_read(chain, out, outSize);
    BIO_free_all(chain);
    return n;
}

// Returns the full encoded length even when out was too small and got only the first outSize
// characters, so the caller must compare the two. No NUL is added.
int qor_util_bio_base64_encode_ex(const void *bytes, int length, char *out, int outSize, int flags) {
    if ((bytes == nullptr && length > 0) || length < 0 || out == nullptr || outSize < 0)
        return -1;
    BIO *mem = BIO_new(BIO_s_mem());
    BIO *b64 = BIO_new(BIO_f_base64());
    if (mem == nullptr || b64 == nullptr) {
        BIO_free(mem);
        BIO_free(b64);
        QOR_ERROR("BIO_new failed\n");
        return -1;
    }
    // With no flags the filter breaks lines and ends the last one with a newline, so 3 bytes give
    // 5 characters; BIO_FLAGS_BASE64_NO_NL gives 4.
    if (flags != 0)
        BIO_set_flags(b64, flags);
    BIO *chain = BIO_push(b64, mem);
    int result = -1;
    // The filter holds back an incomplete last group; the flush writes it with its padding, so the
    // length must be read after it.
    if ((length == 0 || BIO_write(chain, bytes, length) == length) && BIO_flush(chain) == 1) {
        char *data = nullptr;
        long encoded = BIO_get_mem_data(mem, &data);
        if (encoded >= 0 && encoded <= INT_MAX) {
            size_t n = static_cast<size_t>(encoded < outSize ? encoded : outSize);
            if (n > 0)
                memcpy(out, data, n);
            result = static_cast<int>(encoded);
        }
    } else {
        QOR_ERROR("BIO_write failed\n");
    }
    BIO_free_all(chain);
    return result;
}

int qor_util_bio_base64_encode(const void *bytes, int length, char *out, int outSize) {
    return qor_util_bio_base64_encode_ex(bytes, length, out, outSize, 0);
}
