// CQorClientCert: certificates and private key loaded from the PEM file.
#include "qor_cert.h"

#include <cstring>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "QorStringUtils.h"
#include "qor_cert_internal.h"
#include "qor_debug.h"

// Loads certificates and the private key from the PEM file at m_pemPath, or the key from a path
// given. LoadCerts needs no passphrase; ReadKey, behind both LoadKeyFile forms, has
// DecipherPassphrase decrypt the stored one into a stack buffer, uses it for one read and wipes
// it. The encrypted passphrase must therefore be set before a key is read from a file. Whatever is
// returned belongs to the caller, who frees it.
bool CQorClientCert::DecipherPassphrase(char *out, int size) const {
    int length = 0;
    if (out == nullptr || size <= 0)
        return false;
    memset(out, 0, static_cast<size_t>(size));
    // An attempt that fails partway may have left plaintext in out, so the whole buffer is wiped
    // before returning false.
    if (m_passphraseLength <= 0 ||
        !qor_get_password(m_encryptedPassphrase, m_passphraseLength, reinterpret_cast<unsigned char *>(out),
                          size, &length) ||
        length < 0 || length > size) {
        qor_clean_password(out, static_cast<size_t>(size));
        return false;
    }
    // A passphrase that fills the buffer gives up its last byte to the terminator; shorter ones
    // are ended right after their text.
    out[length < size ? length : size - 1] = '\0';
    return true;
}

STACK_OF(X509) * CQorClientCert::LoadCerts(OSSL_LIB_CTX *libctx) {
    BIO *bio = BIO_new(BIO_s_file());
    if (bio == nullptr) {
        QOR_ERROR("Failed to create bio for cert file\n");
        return nullptr;
    }
    if (m_pemPath == nullptr || BIO_read_filename(bio, m_pemPath) <= 0) {
        QOR_ERROR("Error opening %s\n", m_pemPath != nullptr ? m_pemPath : "");
        BIO_free(bio);
        return nullptr;
    }
    STACK_OF(X509) *certs = sk_X509_new_null();
    if (certs == nullptr) {
        QOR_ERROR("Failed to create output stack for cert file\n");
        BIO_free(bio);
        return nullptr;
    }
    // A null passphrase makes OpenSSL skip encrypted keys instead of prompting.
    STACK_OF(X509_INFO) *items = PEM_X509_INFO_read_bio_ex(
        bio, nullptr, qor_cert_internal::PassphraseCallback, nullptr, libctx, nullptr);
    BIO_free(bio);
    // A file without readable PEM items is not an error: it gives an empty stack, and the queued
    // OpenSSL errors are dropped.
    ERR_clear_error();
    for (int i = 0; items != nullptr && i < sk_X509_INFO_num(items); ++i) {
        X509_INFO *item = sk_X509_INFO_value(items, i);
        // Ownership moves to certs. Clearing the item's pointer keeps X509_INFO_free from freeing
        // the same certificate; if the push fails, the item still frees it.
        if (item->x509 != nullptr && sk_X509_push(certs, item->x509) > 0)
            item->x509 = nullptr;
    }
    sk_X509_INFO_pop_free(items, X509_INFO_free);
    return certs;
}

// A null context selects OpenSSL's default library context.
STACK_OF(X509) * CQorClientCert::LoadCertFile() {
    return LoadCerts(nullptr);
}

// pathGiven selects the messages of LoadKeyFile(path) (level 6, prefixed)
// over those of LoadKeyFile() (level 2).
EVP_PKEY *CQorClientCert::ReadKey(const char *path, OSSL_LIB_CTX *libctx, bool pathGiven) {
    if (pathGiven)
        QOR_DUMP("CQorClientCert::LoadKeyFile: %s\n", path != nullptr ? path : "");
    BIO *bio = BIO_new(BIO_s_file());
    if (bio == nullptr) {
        if (pathGiven)
            QOR_DUMP("CQorClientCert::LoadKeyFile: Failed to create bio for key file: %s\n", path);
        else
            QOR_ERROR("Failed to create bio for key file\n");
        return nullptr;
    }
    if (path == nullptr || BIO_read_filename(bio, path) <= 0) {
        if (pathGiven)
            QOR_DUMP("CQorClientCert::LoadKeyFile: Error opening %s\n", path != nullptr ? path : "");
        else
            QOR_ERROR("Error opening %s\n", path != nullptr ? path : "");
        BIO_free(bio);
        return nullptr;
    }
    char passphrase[QOR_CERT_PASSPHRASE_SIZE];
    if (!DecipherPassphrase(passphrase, sizeof(passphrase))) {
        if (pathGiven)
            QOR_DUMP("CQorClientCert::LoadKeyFile: Failed to retrieve certificate passphrase.\n");
        else
            QOR_ERROR("failed to retrieve certificate passphrase.\n");
        BIO_free(bio);
        return nullptr;
    }
    EVP_PKEY *key = PEM_read_bio_PrivateKey_ex(bio, nullptr, qor_cert_internal::PassphraseCallback,
                                               passphrase, libctx, nullptr);
    // Wiped before the result is looked at, so success and failure both pass through it.
    qor_clean_password(passphrase, sizeof(passphrase));
    BIO_free(bio);
    if (key == nullptr) {
        ERR_clear_error();
        if (pathGiven)
            QOR_DUMP("CQorClientCert::LoadKeyFile: Failed to read bio private key\n");
        else
            QOR_ERROR("Failed to read bio private key\n");
    }
    return key;
}

// The path may differ from m_pemPath, but the passphrase is still the one stored in this object.
EVP_PKEY *CQorClientCert::LoadKeyFile(const char *path) {
    return ReadKey(path, nullptr, true);
}

EVP_PKEY *CQorClientCert::LoadKeyFile() {
    return ReadKey(m_pemPath, nullptr, false);
}

EVP_PKEY *CQorClientCert::LoadKeyFileFromStore() {
    return FindStoreKey(nullptr);
}
