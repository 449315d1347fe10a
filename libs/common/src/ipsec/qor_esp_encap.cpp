// Outbound ESP: padding, header, IV, encryption and ICV.
#include "qor_esp.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "qor_debug.h"
#include "qor_esp_internal.h"

namespace {

// Builds an outbound ESP packet in out from an inner IP packet. qor_ipsec_esp_encap works out the
// lengths first, writes padding and trailer into the inner buffer behind the packet, then encrypts
// and adds the ICV. The inner buffer is therefore changed and needs spare room. out_len is set
// only on success, while a failure after the sequence number is taken leaves a gap in the
// numbering.
void store_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

int qor_ipsec_esp_encap(qor_esp_sa *sa, uint8_t *out, size_t out_size, uint32_t *out_len, uint8_t *inner,
                        size_t inner_size, uint32_t inner_len, int is_ipv6) {
    if (sa == nullptr || out == nullptr || out_len == nullptr || inner == nullptr || inner_len > 0xFFFF)
        return -1;
    qor_esp_dir_state *d = &sa->out;
    const qor_esp_cipher *row = qor_esp_cipher_row(d->cipher_id);
    if (row == nullptr || (row->evp != nullptr && d->cbc == nullptr) ||
        (row->combined && d->gcm_key_bits == 0))
        return -1;

    const uint32_t align = row->combined ? 16 : row->block_size;
    const uint32_t extra = row->combined ? 2 + 8 : 2;
    // With AES-GCM and inner_len 60, 60 + 10 leaves 6 over a multiple of 16, so pad is 10 and body
    // 72. With a 16-byte CBC block, 62 leaves 14, so pad is 2 and body 64.
    const uint32_t pad = (align - (inner_len + extra) % align) % align;
    const uint32_t body = inner_len + pad + 2;
    const uint32_t icv = row->combined ? d->gcm_icv_len : (d->auth_len != 0 ? d->icv_len : 0);
    const uint32_t total = 8 + row->iv_bytes + body + icv;
    if (inner_size < body || out_size < total) {
        QOR_ERROR("ipsec encap: buffer too small, need %u and %u, have %zu and %zu\n", body, total,
                  inner_size, out_size);
        return -1;
    }

    memcpy(out, &sa->out_spi, 4);
    // Raised before the steps that can still fail, so a failed packet's number is not given to the
    // next one.
    store_be32(out + 4, ++d->seq);
    uint8_t iv[16];
    if (row->iv_bytes != 0) {
        if (RAND_bytes(iv, sizeof iv) != 1) {
            QOR_ERROR("ipsec encap: no random IV\n");
            return -1;
        }
        memcpy(out + 8, iv, row->iv_bytes);
    }
    for (uint32_t i = 0; i < pad; ++i)
        inner[inner_len + i] = static_cast<uint8_t>(i + 1);
    inner[inner_len + pad] = static_cast<uint8_t>(pad);
    inner[inner_len + pad + 1] = is_ipv6 ? QOR_ESP_NEXT_IPV6 : QOR_ESP_NEXT_IPV4;

    uint8_t *cipher_text = out + 8 + row->iv_bytes;
    if (row->combined) {
        uint8_t nonce[12];
        memcpy(nonce, d->salt, 4);
        // The receiver rebuilds this nonce from its own salt and the IV sent in the packet.
        memcpy(nonce + 4, out + 8, 8);
        int rc = qor_aes_gcm_encrypt(d->gcm_key, d->gcm_key_bits, nonce, sizeof nonce, out, 8, inner, body,
                                     cipher_text, cipher_text + body, icv);
        OPENSSL_cleanse(nonce, sizeof nonce);
        if (rc != 0) {
            QOR_ERROR("ipsec encap: encrypt failed with result %d\n", rc);
            return -1;
        }
    } else {
        if (row->evp == nullptr) {
            memmove(cipher_text, inner, body);
        } else if (qor_esp_cbc_run(d->cbc, iv, inner, cipher_text, body) != 0) {
            QOR_ERROR("ipsec encap: encrypt failed\n");
            return -1;
        }
        // The digest runs over the finished ciphertext, so it has to follow encryption.
        if (icv != 0 && qor_ipsec_esp_hmac_digest(d, out, 8 + row->iv_bytes + body, cipher_text + body) != 0)
            return -1;
    }
    *out_len = total;
    return 0;
}
