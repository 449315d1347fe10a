// Inbound ESP: SPI, anti-replay window, lengths, ICV, decryption and trailer.
// Every length comes from the packet and is checked before it is used.
#include "qor_esp.h"

#include <cstring>

#include <openssl/crypto.h>

#include "qor_debug.h"
#include "qor_esp_internal.h"

namespace {

// Turns a received ESP packet into its inner IP packet, working in the caller's buffer. The path
// through qor_ipsec_esp_decap is SPI, replay check, length arithmetic, ICV and decryption,
// trailer, and last the window update, so a packet refused on the way leaves the replay window as
// it was. The window is a ring of 32-bit words in the security association. No lock is taken for
// it, the error counters or the CBC context, so calls on one association must not overlap.
uint32_t bit_of(uint32_t seq) {
    return 1u << (seq % 32);
}
// Sequence number 100 is bit 4 of block 3 (100 = 3 * 32 + 4). Blocks QOR_ESP_REPLAY_WORDS apart
// share a word, so a word has to be cleared before a newer block uses it.
uint32_t &word_of(qor_esp_sa *sa, uint32_t seq) {
    return sa->replay_bitmap[(seq / 32) % QOR_ESP_REPLAY_WORDS];
}

// Moves the window to seq (when it is the new highest) and marks seq received.
void replay_update(qor_esp_sa *sa, uint32_t seq) {
    const uint32_t h = sa->replay_seq;
    if (seq > h) {
        const uint32_t from = h / 32;
        const uint32_t to = seq / 32;
        if (to - from >= QOR_ESP_REPLAY_WORDS) {
            memset(sa->replay_bitmap, 0, sizeof sa->replay_bitmap);
        } else {
            // Moving from 40 to 100 clears blocks 2 and 3 but keeps block 1, which still records
            // numbers 32 to 63.
            for (uint32_t w = from + 1; w <= to; ++w)
                sa->replay_bitmap[w % QOR_ESP_REPLAY_WORDS] = 0;
        }
        sa->replay_seq = seq;
    }
    word_of(sa, seq) |= bit_of(seq);
}

int fail_length(qor_esp_sa *sa) {
    ++sa->err_length;
    return -1;
}

// Checks the trailer of n plaintext bytes; the inner length, or -1.
int check_trailer(qor_esp_sa *sa, const uint8_t *plain, uint32_t n, int *is_ipv6) {
    // Both reads need n >= 2; the caller's alignment check leaves at least 4, the null cipher's
    // block size.
    const uint8_t next = plain[n - 1];
    const uint8_t pad = plain[n - 2];
    if (next != QOR_ESP_NEXT_IPV4 && next != QOR_ESP_NEXT_IPV6) {
        QOR_DEBUG("ipsec decap: next_hdr %u is not IP \n", next);
        return fail_length(sa);
    }
    // Keeps the subtraction below from wrapping: with n = 16, a pad of 14 gives length 0 and fails
    // the header minimum, while 15 is refused here.
    if (static_cast<uint32_t>(pad) + 2 > n) {
        QOR_DEBUG("ipsec decap: pad length %u too large, cipher_len %u\n", pad, n);
        return fail_length(sa);
    }
    const uint32_t len = n - 2 - pad;
    if (next == QOR_ESP_NEXT_IPV4) {
        const uint32_t total = len >= 20 ? (static_cast<uint32_t>(plain[2]) << 8 | plain[3]) : 0;
        if (len < 20 || total != len) {
            QOR_DEBUG("ipsec decap: ipv4 length check failed, length %u, cipher_len %u, padlen %u\n", total,
                      n, pad);
            return fail_length(sa);
        }
    } else {
        // The IPv6 field leaves out the 40-byte fixed header, so len could reach 65575; it is
        // capped because the result is returned in 16 bits.
        const uint32_t payload = len >= 40 ? (static_cast<uint32_t>(plain[4]) << 8 | plain[5]) : 0;
        if (len < 40 || payload != len - 40 || len > 0xFFFF) {
            QOR_DEBUG("ipsec decap: ipv6 length check failed, payload_len %u, cipher_len %u, padlen %u\n",
                      payload, n, pad);
            return fail_length(sa);
        }
    }
    *is_ipv6 = next != QOR_ESP_NEXT_IPV4;
    return static_cast<int>(len);
}

}  // namespace

int qor_ipsec_replay_check(qor_esp_sa *sa, uint32_t seq) {
    const uint32_t h = sa->replay_seq;
    if (seq == 0) {
        QOR_DEBUG("ipsec replay check failed: seq is 0, replay_seq %u, seq %u\n", h, 0u);
        return -1;
    }
    // The sum is 64-bit so that it cannot wrap for high numbers. With a window of 64 and h = 100,
    // number 36 is still accepted and 35 is too old.
    if (seq <= h && static_cast<uint64_t>(sa->replay_window) + seq < h) {
        ++sa->err_replay_window;
        QOR_DEBUG("ipsec replay check failed: seq is outside of window, replay_seq %u, seq %u\n", h, seq);
        return -1;
    }
    // A number above h skips the bitmap, since its word may still hold bits of an older block
    // until replay_update clears it.
    if (seq <= h && (word_of(sa, seq) & bit_of(seq)) != 0) {
        ++sa->err_replay_dup;
        QOR_DEBUG("ipsec replay check failed: seq was received, replay_seq %u, seq %u\n", h, seq);
        return -1;
    }
    return 0;
}

int qor_ipsec_esp_decap(qor_esp_sa *sa, uint8_t *pkt, uint32_t pkt_len, uint8_t **inner, uint16_t *inner_len,
                        int *is_ipv6) {
    if (sa == nullptr || pkt == nullptr || inner == nullptr || inner_len == nullptr || is_ipv6 == nullptr)
        return -1;
    qor_esp_dir_state *d = &sa->in;
    const qor_esp_cipher *row = qor_esp_cipher_row(d->cipher_id);
    if (row == nullptr || (row->evp != nullptr && d->cbc == nullptr) ||
        (row->combined && d->gcm_key_bits == 0))
        return -1;
    if (pkt_len < 8) {
        QOR_DEBUG("ipsec decap: packet too short, length %u\n", pkt_len);
        return fail_length(sa);
    }
    // Compared as raw bytes, so in_spi must be held in wire order.
    if (memcmp(pkt, &sa->in_spi, 4) != 0) {
        QOR_DEBUG("ipsec decap: spi not match\n");
        return -1;
    }
    const uint32_t seq = qor_esp_load_be32(pkt + 4);
    // Without an ICV nothing vouches for the sequence number, and an altered one could push the
    // window past genuine packets, so the replay check is then off.
    const bool replay = sa->replay_window != 0 && (d->auth_id != QOR_ESP_AUTH_NULL || row->combined);
    if (replay && qor_ipsec_replay_check(sa, seq) != 0)
        return -1;

    const uint32_t icv = row->combined ? d->gcm_icv_len : (d->auth_len != 0 ? d->icv_len : 0);
    const uint32_t overhead = 8 + row->iv_bytes + icv;
    const uint32_t n = pkt_len > overhead ? pkt_len - overhead : 0;
    // For aes128gcm16 the overhead is 8 + 8 + 16 = 32, so a 120-byte packet leaves n = 88, and 88
    // + 8 is a multiple of 16. This mirrors the padding rule in qor_ipsec_esp_encap.
    const bool aligned = row->combined ? (n + 8) % 16 == 0 : n % row->block_size == 0;
    if (n == 0 || !aligned) {
        QOR_DEBUG("ipsec decap: cipher length check failed, cipher_len %u, blocksize %u\n", n,
                  row->block_size);
        return fail_length(sa);
    }

    uint8_t *iv = pkt + 8;
    uint8_t *plain = iv + row->iv_bytes;
    if (row->combined) {
        uint8_t nonce[12];
        memcpy(nonce, d->salt, 4);
        memcpy(nonce + 4, iv, 8);
        int rc = qor_aes_gcm_decrypt(d->gcm_key, d->gcm_key_bits, nonce, sizeof nonce, pkt, 8, plain, n,
                                     plain, plain + n, icv);
        OPENSSL_cleanse(nonce, sizeof nonce);
        if (rc != 0) {
            ++sa->err_auth;
            QOR_DEBUG("ipsec decap: decrypt failed with result %d\n", rc);
            return -1;
        }
    } else {
        if (icv != 0) {
            uint8_t computed[QOR_MD_MAX_DIGEST_LENGTH];
            // The ICV covers header, IV and ciphertext and is checked before decryption. The size
            // test comes first because it bounds the comparison, which takes the same time
            // wherever the bytes differ.
            if (icv > sizeof computed ||
                qor_ipsec_esp_hmac_digest(d, pkt, 8 + row->iv_bytes + n, computed) != 0 ||
                CRYPTO_memcmp(computed, plain + n, icv) != 0) {
                ++sa->err_auth;
                QOR_DEBUG("ipsec decap: auth_data check failed\n");
                return -1;
            }
        }
        if (row->evp != nullptr) {
            uint8_t iv_copy[16];  // the IV must not change under in-place decryption
            memcpy(iv_copy, iv, row->iv_bytes);
            if (qor_esp_cbc_run(d->cbc, iv_copy, plain, plain, n) != 0) {
                ++sa->err_auth;
                QOR_DEBUG("ipsec decap: decrypt failed with result %d\n", -1);
                return -1;
            }
        }
    }

    const int len = check_trailer(sa, plain, n, is_ipv6);
    if (len < 0)
        return -1;
    if (replay)
        replay_update(sa, seq);
    *inner = plain;
    *inner_len = static_cast<uint16_t>(len);
    return 0;
}
