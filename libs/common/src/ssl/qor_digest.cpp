// Digest method table, HMAC over EVP_MAC and one-shot digests over EVP.
#include "qor_digest.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "qor_debug.h"

namespace {

// Starts the named EVP digest in a qor_md_ctx, creating its EVP context once.
int md_start(void *ctx, size_t ctx_size, const EVP_MD *md) {
    // The caller's memory must hold a whole qor_md_ctx, with evp null before the first start,
    // since a non-null evp is taken as a live context.
    if (ctx == nullptr || ctx_size < sizeof(qor_md_ctx) || md == nullptr)
        return -1;
    auto *c = static_cast<qor_md_ctx *>(ctx);
    if (c->evp == nullptr && (c->evp = EVP_MD_CTX_new()) == nullptr)
        return -1;
    // Initialising again drops any unfinished message, so one context can serve many digests in
    // turn.
    return EVP_DigestInit_ex(c->evp, md, nullptr) == 1 ? 0 : -1;
}

int md_feed(void *ctx, const void *data, size_t len) {
    auto *c = static_cast<qor_md_ctx *>(ctx);
    if (c == nullptr || c->evp == nullptr || (data == nullptr && len != 0))
        return -1;
    // An empty piece changes nothing in a digest, so it succeeds even with a null data pointer.
    if (len == 0)
        return 0;
    return EVP_DigestUpdate(c->evp, data, len) == 1 ? 0 : -1;
}

// The output size is not passed in, so out must have room for the whole digest: 16 bytes for MD5,
// 20 for SHA-1. The context needs a new start before it takes another message.
int md_finish(unsigned char *out, void *ctx) {
    auto *c = static_cast<qor_md_ctx *>(ctx);
    if (out == nullptr || c == nullptr || c->evp == nullptr)
        return -1;
    return EVP_DigestFinal_ex(c->evp, out, nullptr) == 1 ? 0 : -1;
}

// Takes the address of the pointer so that it can be nulled; a second call then frees null, which
// OpenSSL accepts.
void mac_free(EVP_MAC_CTX **slot) {
    EVP_MAC_CTX_free(*slot);  // wipes the key material it holds
    *slot = nullptr;
}

// One digest through EVP; messages are the caller's for its own step names.
int evp_digest(const EVP_MD *md, unsigned char *out, const void *data, size_t len, const char *init_msg,
               const char *update_msg, const char *final_msg) {
    // Each step runs only if the one before it succeeded, so exactly one message is logged on
    // failure and rc stays -1. All branches meet at the single free below, which also accepts
    // null.
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    int rc = -1;
    if (ctx == nullptr) {
        QOR_ERROR("EVP_MD_CTX_new faield..\n");
    } else if (md == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        QOR_ERROR("%s", init_msg);
    } else if (len != 0 && EVP_DigestUpdate(ctx, data, len) != 1) {
        QOR_ERROR("%s", update_msg);
    } else if (EVP_DigestFinal_ex(ctx, out, nullptr) != 1) {
        QOR_ERROR("%s", final_msg);
    } else {
        rc = 0;
    }
    EVP_MD_CTX_free(ctx);
    return rc;
}

}  // namespace

// The null functions succeed without touching the context or the output, so callers can use the
// table row without a special case.
int qor_md_null_init(void *, size_t) {
    return 0;
}
int qor_md_null_update(void *, const void *, size_t) {
    return 0;
}
int qor_md_null_final(unsigned char *, void *) {
    return 0;
}

int qor_md_md5_init(void *ctx, size_t ctx_size) {
    return md_start(ctx, ctx_size, EVP_md5());
}
int qor_md_md5_update(void *ctx, const void *data, size_t len) {
    return md_feed(ctx, data, len);
}
int qor_md_md5_final(unsigned char *out, void *ctx) {
    return md_finish(out, ctx);
}
int qor_md_sha1_init(void *ctx, size_t ctx_size) {
    return md_start(ctx, ctx_size, EVP_sha1());
}
int qor_md_sha1_update(void *ctx, const void *data, size_t len) {
    return md_feed(ctx, data, len);
}
int qor_md_sha1_final(unsigned char *out, void *ctx) {
    return md_finish(out, ctx);
}

// Frees the EVP context but not the qor_md_ctx around it, which stays the caller's. Nulling evp
// lets a later start create a new one.
void qor_md_ctx_cleanup(void *ctx) {
    auto *c = static_cast<qor_md_ctx *>(ctx);
    if (c == nullptr)
        return;
    EVP_MD_CTX_free(c->evp);
    c->evp = nullptr;
}

// The first column runs 0, 1, 3 and so differs from the row index: the SHA1 row has 3 but sits at
// index 2. A null last column marks the row without a digest, which the HMAC functions test for.
const qor_md_method g_qor_md_methods[3] = {
    {0, 0, qor_md_null_init, qor_md_null_update, qor_md_null_final, qor_md_ctx_cleanup, nullptr},
    {1, 16, qor_md_md5_init, qor_md_md5_update, qor_md_md5_final, qor_md_ctx_cleanup, "MD5"},
    {3, 20, qor_md_sha1_init, qor_md_sha1_update, qor_md_sha1_final, qor_md_ctx_cleanup, "SHA1"},
};

// Builds a keyed context that stays untouched as a template, then duplicates it into the working
// one. The key must be non-null even for the null row.
int qor_hmac_init(qor_hmac_ctx *ctx, const void *key, size_t key_len, const qor_md_method *md) {
    if (ctx == nullptr || key == nullptr || md == nullptr || md->init == nullptr ||
        md->digest_len > QOR_MD_MAX_DIGEST_LENGTH)
        return -1;
    // Releases whatever the context held before, so its pointers must be null or valid on entry;
    // uninitialised memory would be freed here.
    qor_hmac_cleanup(ctx);
    ctx->md = md;
    if (md->mac_digest == nullptr)  // the null row: no digest, nothing to key
        return 0;

    // EVP_MAC_CTX_new takes its own reference to the algorithm, so the fetched one can be released
    // straight away, whether or not the context was made.
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
    ctx->keyed = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);
    // A size of 0 makes OpenSSL measure the digest name with strlen. The array is read during
    // EVP_MAC_init, so it may live on the stack.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char *>(md->mac_digest), 0),
        OSSL_PARAM_construct_end(),
    };
    // EVP_MAC_init pads or digests the key to the block and absorbs both pads.
    if (ctx->keyed == nullptr ||
        EVP_MAC_init(ctx->keyed, static_cast<const unsigned char *>(key), key_len, params) != 1) {
        QOR_ERROR("md->init() failed\n");
        qor_hmac_cleanup(ctx);
        return -1;
    }
    if (qor_hmac_reset(ctx) != 0) {
        qor_hmac_cleanup(ctx);
        return -1;
    }
    return 0;
}

// Replaces the working context with a fresh duplicate of the keyed one, dropping any data it had
// absorbed. This avoids keeping the raw key and repeating the key set-up for each message.
int qor_hmac_reset(qor_hmac_ctx *ctx) {
    if (ctx == nullptr || ctx->md == nullptr)
        return -1;
    // A missing keyed context is normal only for the null row; with a real digest it means that
    // init did not succeed.
    if (ctx->keyed == nullptr)
        return ctx->md->mac_digest == nullptr ? 0 : -1;
    mac_free(&ctx->working);
    ctx->working = EVP_MAC_CTX_dup(ctx->keyed);
    if (ctx->working == nullptr) {
        QOR_ERROR("md->init() failed\n");
        return -1;
    }
    return 0;
}

int qor_hmac_update(qor_hmac_ctx *ctx, const void *data, size_t len) {
    if (ctx == nullptr || ctx->md == nullptr)
        return -1;
    // The null row accepts input and drops it.
    if (ctx->md->mac_digest == nullptr)
        return 0;
    if (qor_hmac_reset(ctx) != 0)
        return -1;
    if (len == 0)
        return 0;
    if (data == nullptr || EVP_MAC_update(ctx->working, static_cast<const unsigned char *>(data), len) != 1) {
        QOR_ERROR("md->update() failed\n");
        return -1;
    }
    return 0;
}

int qor_hmac_final(qor_hmac_ctx *ctx, unsigned char *out, size_t out_size, uint32_t *out_len) {
    // The digest length is stored before the buffer is checked, so a caller whose buffer is too
    // small still learns the size needed. For the null row that is 0 and out is not used.
    if (ctx == nullptr || ctx->md == nullptr || out_len == nullptr)
        return -1;
    *out_len = ctx->md->digest_len;
    if (ctx->md->mac_digest == nullptr)
        return 0;
    // The working context is gone after a successful final, so a second final without a reset in
    // between returns -1.
    if (out == nullptr || out_size < ctx->md->digest_len || ctx->working == nullptr)
        return -1;
    size_t written = 0;
    if (EVP_MAC_final(ctx->working, out, &written, out_size) != 1 || written != ctx->md->digest_len) {
        QOR_ERROR("md->final() failed\n");
        return -1;
    }
    // A finished context cannot take more data; the next message starts from the keyed state.
    mac_free(&ctx->working);
    return 0;
}

// Gives dst the same key and digest but a fresh message: the state comes from the keyed template,
// so data already fed to src is not carried over. The two must be different contexts, as dst is
// cleaned up first.
int qor_hmac_copy(qor_hmac_ctx *dst, const qor_hmac_ctx *src) {
    if (dst == nullptr || src == nullptr || src->md == nullptr)
        return -1;
    qor_hmac_cleanup(dst);
    dst->md = src->md;
    if (src->keyed == nullptr)
        return src->md->mac_digest == nullptr ? 0 : -1;
    dst->keyed = EVP_MAC_CTX_dup(src->keyed);
    if (dst->keyed == nullptr || qor_hmac_reset(dst) != 0) {
        qor_hmac_cleanup(dst);
        return -1;
    }
    return 0;
}

// Clearing md makes reset, update and final refuse the context until init or copy sets it up
// again. Repeated calls do no harm.
void qor_hmac_cleanup(qor_hmac_ctx *ctx) {
    if (ctx == nullptr)
        return;
    mac_free(&ctx->working);
    mac_free(&ctx->keyed);
    ctx->md = nullptr;
}

// Returns the digest length on success, not 0: "SHA256" gives 32 and needs out_size of at least
// 32. Failures give -1.
int qor_md(unsigned char *out, size_t out_size, const void *data, size_t len, const char *name) {
    if (out == nullptr || name == nullptr || (data == nullptr && len != 0))
        return -1;
    // OpenSSL 3 registers its digests itself on first use.
    const EVP_MD *md = EVP_get_digestbyname(name);
    if (md == nullptr) {
        QOR_ERROR("Unknown message digest method \n");
        return -1;
    }
    // The size is checked up front because EVP_DigestFinal_ex takes no buffer size and would write
    // the full digest regardless.
    int md_len = EVP_MD_get_size(md);
    if (md_len <= 0 || static_cast<size_t>(md_len) > out_size)
        return -1;
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    int rc = -1;
    unsigned int written = 0;
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        QOR_ERROR("EVP_DigestInit_ex() failed \n");
    } else if (len != 0 && EVP_DigestUpdate(ctx, data, len) != 1) {
        QOR_ERROR("EVP_DigestUpdate() failed \n");
    } else if (EVP_DigestFinal_ex(ctx, out, &written) != 1) {
        QOR_ERROR("EVP_DigestFinal_ex() failed \n");
    } else {
        rc = static_cast<int>(written);
    }
    EVP_MD_CTX_free(ctx);
    return rc;
}

// Empty input is valid here and gives the digest of the empty message. The array bound in the
// signature is not enforced, so the caller must supply the full room.
int qor_sha256(unsigned char out[QOR_SHA256_DIGEST_LENGTH], const void *data, size_t len) {
    if (out == nullptr || (data == nullptr && len != 0))
        return -1;
    return evp_digest(EVP_sha256(), out, data, len, "SHA256_Init() failed\n", "SHA256_Update() failed\n",
                      "SHA256_Final() failed\n");
}

int qor_md5(unsigned char out[QOR_MD5_DIGEST_BYTES], const void *data, size_t len) {
    if (out == nullptr || (data == nullptr && len != 0))
        return -1;
    return evp_digest(EVP_md5(), out, data, len, "MD5_Init() failed\n", "MD5_Update() failed\n",
                      "MD5_Final() failed\n");
}

// Unlike the SHA-256 and MD5 versions, this one treats empty input as an error.
int qor_sha1(unsigned char out[QOR_SHA1_DIGEST_LENGTH], const void *data, size_t len) {
    if (len == 0) {
        QOR_ERROR("qor_sha1: data len is 0\n");
        return -1;
    }
    if (out == nullptr || data == nullptr)
        return -1;
    return evp_digest(EVP_sha1(), out, data, len, "qor_SHA_init() failed\n", "qor_SHA_update() failed\n",
                      "qor_SHA_final() failed\n");
}
