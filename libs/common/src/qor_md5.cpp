/*
 * Computes MD5 digests, either step by step through a context or in one call over a buffer or a
 * string. Input is cut into 64-byte blocks that transform folds into four 32-bit state words,
 * while bytes short of a block wait in the context's buffer. The running bit count doubles as the
 * message length and as the fill level of that buffer. A context goes through init, then updates,
 * then final, and needs init again before the next message.
 */
#include "qor_md5.h"

#include <cstring>

namespace {

// n must stay within 1 to 31, because a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t rotl(uint32_t x, unsigned n) {
    return (x << n) | (x >> (32 - n));
}

void transform(uint32_t state[4], const uint8_t block[64]) {
    // Words are assembled lowest byte first, so the result depends neither on host byte order nor
    // on the alignment of block: bytes 01 02 03 04 give 0x04030201.
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
               uint32_t(block[i * 4 + 3]) << 24;

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // The 64 steps of RFC 1321 section 3.4 written out, with its constants and shifts.
#define QOR_MD5_STEP(f, w, x_, y, z, k, t, s) w = x_ + rotl(w + f(x_, y, z) + x[k] + (t), s)
// Picks y where a bit of x_ is set and z elsewhere, without needing a NOT; G does the same with z
// as the selector.
#define F(x_, y, z) ((z) ^ ((x_) & ((y) ^ (z))))
#define G(x_, y, z) ((y) ^ ((z) & ((x_) ^ (y))))
#define H(x_, y, z) ((x_) ^ (y) ^ (z))
#define I(x_, y, z) ((y) ^ ((x_) | ~(z)))
    QOR_MD5_STEP(F, a, b, c, d, 0, 0xd76aa478, 7);
    QOR_MD5_STEP(F, d, a, b, c, 1, 0xe8c7b756, 12);
    QOR_MD5_STEP(F, c, d, a, b, 2, 0x242070db, 17);
    QOR_MD5_STEP(F, b, c, d, a, 3, 0xc1bdceee, 22);
    QOR_MD5_STEP(F, a, b, c, d, 4, 0xf57c0faf, 7);
    QOR_MD5_STEP(F, d, a, b, c, 5, 0x4787c62a, 12);
    QOR_MD5_STEP(F, c, d, a, b, 6, 0xa8304613, 17);
    QOR_MD5_STEP(F, b, c, d, a, 7, 0xfd469501, 22);
    QOR_MD5_STEP(F, a, b, c, d, 8, 0x698098d8, 7);
    QOR_MD5_STEP(F, d, a, b, c, 9, 0x8b44f7af, 12);
    QOR_MD5_STEP(F, c, d, a, b, 10, 0xffff5bb1, 17);
    QOR_MD5_STEP(F, b, c, d, a, 11, 0x895cd7be, 22);
    QOR_MD5_STEP(F, a, b, c, d, 12, 0x6b901122, 7);
    QOR_MD5_STEP(F, d, a, b, c, 13, 0xfd987193, 12);
    QOR_MD5_STEP(F, c, d, a, b, 14, 0xa679438e, 17);
    QOR_MD5_STEP(F, b, c, d, a, 15, 0x49b40821, 22);

    // From here on the words are taken in another order: the index grows by 5 modulo 16 in this
    // round, by 3 in the next and by 7 in the last.
    QOR_MD5_STEP(G, a, b, c, d, 1, 0xf61e2562, 5);
    QOR_MD5_STEP(G, d, a, b, c, 6, 0xc040b340, 9);
    QOR_MD5_STEP(G, c, d, a, b, 11, 0x265e5a51, 14);
    QOR_MD5_STEP(G, b, c, d, a, 0, 0xe9b6c7aa, 20);
    QOR_MD5_STEP(G, a, b, c, d, 5, 0xd62f105d, 5);
    QOR_MD5_STEP(G, d, a, b, c, 10, 0x02441453, 9);
    QOR_MD5_STEP(G, c, d, a, b, 15, 0xd8a1e681, 14);
    QOR_MD5_STEP(G, b, c, d, a, 4, 0xe7d3fbc8, 20);
    QOR_MD5_STEP(G, a, b, c, d, 9, 0x21e1cde6, 5);
    QOR_MD5_STEP(G, d, a, b, c, 14, 0xc33707d6, 9);
    QOR_MD5_STEP(G, c, d, a, b, 3, 0xf4d50d87, 14);
    QOR_MD5_STEP(G, b, c, d, a, 8, 0x455a14ed, 20);
    QOR_MD5_STEP(G, a, b, c, d, 13, 0xa9e3e905, 5);
    QOR_MD5_STEP(G, d, a, b, c, 2, 0xfcefa3f8, 9);
    QOR_MD5_STEP(G, c, d, a, b, 7, 0x676f02d9, 14);
    QOR_MD5_STEP(G, b, c, d, a, 12, 0x8d2a4c8a, 20);

    QOR_MD5_STEP(H, a, b, c, d, 5, 0xfffa3942, 4);
    QOR_MD5_STEP(H, d, a, b, c, 8, 0x8771f681, 11);
    QOR_MD5_STEP(H, c, d, a, b, 11, 0x6d9d6122, 16);
    QOR_MD5_STEP(H, b, c, d, a, 14, 0xfde5380c, 23);
    QOR_MD5_STEP(H, a, b, c, d, 1, 0xa4beea44, 4);
    QOR_MD5_STEP(H, d, a, b, c, 4, 0x4bdecfa9, 11);
    QOR_MD5_STEP(H, c, d, a, b, 7, 0xf6bb4b60, 16);
    QOR_MD5_STEP(H, b, c, d, a, 10, 0xbebfbc70, 23);
    QOR_MD5_STEP(H, a, b, c, d, 13, 0x289b7ec6, 4);
    QOR_MD5_STEP(H, d, a, b, c, 0, 0xeaa127fa, 11);
    QOR_MD5_STEP(H, c, d, a, b, 3, 0xd4ef3085, 16);
    QOR_MD5_STEP(H, b, c, d, a, 6, 0x04881d05, 23);
    QOR_MD5_STEP(H, a, b, c, d, 9, 0xd9d4d039, 4);
    QOR_MD5_STEP(H, d, a, b, c, 12, 0xe6db99e5, 11);
    QOR_MD5_STEP(H, c, d, a, b, 15, 0x1fa27cf8, 16);
    QOR_MD5_STEP(H, b, c, d, a, 2, 0xc4ac5665, 23);

    QOR_MD5_STEP(I, a, b, c, d, 0, 0xf4292244, 6);
    QOR_MD5_STEP(I, d, a, b, c, 7, 0x432aff97, 10);
    QOR_MD5_STEP(I, c, d, a, b, 14, 0xab9423a7, 15);
    QOR_MD5_STEP(I, b, c, d, a, 5, 0xfc93a039, 21);
    QOR_MD5_STEP(I, a, b, c, d, 12, 0x655b59c3, 6);
    QOR_MD5_STEP(I, d, a, b, c, 3, 0x8f0ccc92, 10);
    QOR_MD5_STEP(I, c, d, a, b, 10, 0xffeff47d, 15);
    QOR_MD5_STEP(I, b, c, d, a, 1, 0x85845dd1, 21);
    QOR_MD5_STEP(I, a, b, c, d, 8, 0x6fa87e4f, 6);
    QOR_MD5_STEP(I, d, a, b, c, 15, 0xfe2ce6e0, 10);
    QOR_MD5_STEP(I, c, d, a, b, 6, 0xa3014314, 15);
    QOR_MD5_STEP(I, b, c, d, a, 13, 0x4e0811a1, 21);
    QOR_MD5_STEP(I, a, b, c, d, 4, 0xf7537e82, 6);
    QOR_MD5_STEP(I, d, a, b, c, 11, 0xbd3af235, 10);
    QOR_MD5_STEP(I, c, d, a, b, 2, 0x2ad7d2bb, 15);
    QOR_MD5_STEP(I, b, c, d, a, 9, 0xeb86d391, 21);
#undef F
#undef G
#undef H
#undef I
#undef QOR_MD5_STEP
    explicit_bzero(x, sizeof(x));  // the words may be key material
    // Adding the result to the old state, modulo 2^32, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void put_le32(unsigned char *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

void qor_md5_init(qor_md5_ctx *ctx) {
    // A zero count also marks the buffer as empty, so its old bytes need no clearing.
    ctx->bits_low = 0;
    ctx->bits_high = 0;
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void qor_md5_update(qor_md5_ctx *ctx, const void *data, int32_t len) {
    // Nothing is counted or hashed for a null pointer or a length of zero or less.
    if (len <= 0 || !data)
        return;
    const uint8_t *in = static_cast<const uint8_t *>(data);
    size_t n = size_t(len);
    // Must be read before the count moves on. After 70 bytes the count is 560 bits, and 560 >> 3 &
    // 63 gives 6 waiting bytes.
    size_t used = (ctx->bits_low >> 3) & 63;

    const uint32_t low = ctx->bits_low + (uint32_t(n) << 3);
    // An unsigned sum smaller than its operand has wrapped, which is the carry into the high word.
    if (low < ctx->bits_low)
        ++ctx->bits_high;
    ctx->bits_low = low;
    // These are the top three bits that the shift by 3 pushed out: 0x20000000 bytes add 0 to the
    // low word and 1 here.
    ctx->bits_high += uint32_t(n) >> 29;

    if (used) {
        const size_t room = 64 - used;
        // Only a block that stays incomplete returns here; with 60 bytes waiting and 10 new ones,
        // 4 complete the block and 6 go on below.
        if (n < room) {
            memcpy(ctx->buffer + used, in, n);
            return;
        }
        memcpy(ctx->buffer + used, in, room);
        transform(ctx->state, ctx->buffer);
        in += room;
        n -= room;
    }
    for (; n >= 64; in += 64, n -= 64)
        transform(ctx->state, in);
    // Fewer than 64 bytes are left, possibly none, and they start at the front of the now empty
    // buffer.
    memcpy(ctx->buffer, in, n);
}

void qor_md5_final(qor_md5_ctx *ctx, unsigned char digest[QOR_MD5_DIGEST_LENGTH]) {
    unsigned char length[8];
    // The length is saved before padding, since the updates below also advance the bit count.
    put_le32(length, ctx->bits_low);
    put_le32(length + 4, ctx->bits_high);

    static const uint8_t kPad[64] = {0x80};
    const size_t used = (ctx->bits_low >> 3) & 63;
    // Padding ends 8 bytes short of a block and is never empty: 55 used bytes take 1, while 56
    // take 64 and spill into another block.
    const size_t pad = used < 56 ? 56 - used : 120 - used;
    qor_md5_update(ctx, kPad, int32_t(pad));
    // These 8 bytes fill the block exactly, so this update runs the last transform and state is
    // complete.
    qor_md5_update(ctx, length, 8);

    for (int i = 0; i < 4; ++i)
        put_le32(digest + 4 * i, ctx->state[i]);
}

void qor_md5_buffer(const void *data, int32_t len, unsigned char digest[QOR_MD5_DIGEST_LENGTH]) {
    qor_md5_ctx ctx;
    qor_md5_init(&ctx);
    qor_md5_update(&ctx, data, len);
    qor_md5_final(&ctx, digest);
}

void qor_md5_string(const char *text, unsigned char digest[QOR_MD5_DIGEST_LENGTH]) {
    // A null text gives the same digest as an empty one.
    const size_t n = text ? strlen(text) : 0;
    qor_md5_ctx ctx;
    qor_md5_init(&ctx);
    // A text of 2 GiB or more is digested in pieces, since one update takes a signed 32-bit count.
    for (size_t done = 0; done < n;) {
        const size_t piece = n - done > 0x40000000 ? 0x40000000 : n - done;
        qor_md5_update(&ctx, text + done, int32_t(piece));
        done += piece;
    }
    qor_md5_final(&ctx, digest);
}
