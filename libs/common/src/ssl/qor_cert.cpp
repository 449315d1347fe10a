// CQorClientCert fields, PEM text and thumbprint, passphrase setting, and the
// base64 decoder of the certificate records.
#include "qor_cert.h"

#include <cstdio>
#include <cstring>
#include <new>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include "QorStringUtils.h"
#include "qor_cert_internal.h"
#include "qor_debug.h"
#include "qor_util.h"

// Keeps one client certificate's PEM text, file path, SHA-1 thumbprint and encrypted passphrase.
// SetPem stores a private copy of the text and takes the thumbprint from it; SerializePem then
// writes that text to a file and remembers the path, so it needs an earlier SetPem. The passphrase
// is fetched separately and stays encrypted in the object. The strings are owned copies, replaced
// only once the new copy exists, and Reset, which the destructor also runs, frees them.
CQorClientCert::CQorClientCert()
    : m_pem(nullptr),
      m_pemPath(nullptr),
      m_passphraseLength(0),
      m_issuerCommonName(nullptr),
      m_thumbprintLength(0) {
    memset(m_encryptedPassphrase, 0, sizeof(m_encryptedPassphrase));
    memset(m_thumbprint, 0, sizeof(m_thumbprint));
}

CQorClientCert::~CQorClientCert() {
    Reset();
}

void CQorClientCert::Reset() {
    // The PEM text may carry the enciphered private key.
    if (m_pem != nullptr)
        OPENSSL_cleanse(m_pem, strlen(m_pem));
    qor_strfree(m_pem);
    qor_strfree(m_pemPath);
    qor_strfree(m_issuerCommonName);
    m_pem = nullptr;
    m_pemPath = nullptr;
    m_issuerCommonName = nullptr;
    OPENSSL_cleanse(m_encryptedPassphrase, sizeof(m_encryptedPassphrase));
    m_passphraseLength = 0;
    memset(m_thumbprint, 0, sizeof(m_thumbprint));
    m_thumbprintLength = 0;
}

int CQorClientCert::SetPem(const char *pem) {
    if (pem == nullptr) {
        QOR_ERROR("Failed to dup PEM buffer\n");
        return -1;
    }
    char *copy = qor_strdup(pem);
    if (copy == nullptr) {
        QOR_ERROR("Failed to dup PEM buffer\n");
        return -1;
    }
    if (m_pem != nullptr)
        OPENSSL_cleanse(m_pem, strlen(m_pem));
    qor_strfree(m_pem);
    m_pem = copy;
    // The new text stays stored even if no certificate can be read from it and -1 comes back.
    return RetrieveThumbprint(pem);
}

int CQorClientCert::RetrieveThumbprint(const char *pem) {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    if (pem == nullptr)
        return -1;
    size_t length = strlen(pem);
    // BIO_new_mem_buf takes an int length and reads from pem without copying it; a longer text
    // ends up as a null BIO and fails below.
    BIO *bio = length <= INT32_MAX ? BIO_new_mem_buf(pem, static_cast<int>(length)) : nullptr;
    X509 *cert = bio != nullptr
                     ? PEM_read_bio_X509(bio, nullptr, qor_cert_internal::PassphraseCallback, nullptr)
                     : nullptr;
    BIO_free(bio);
    if (cert == nullptr) {
        unsigned long error;
        // Drains OpenSSL's error queue, so that old errors do not surface in a later call on this
        // thread.
        while ((error = ERR_get_error()) != 0) {
            char text[1024];
            ERR_error_string_n(error, text, sizeof(text));
            fprintf(stderr, "peminfo: %s\n", text);
        }
        return -1;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const EVP_MD *sha1 = EVP_get_digestbyname("sha1");
    // Digested into a local buffer, so a failure leaves the stored thumbprint as it was.
    bool ok = sha1 != nullptr && X509_digest(cert, sha1, digest, &digestLength) == 1 &&
              digestLength == QOR_CERT_SHA1_LENGTH;
    X509_free(cert);
    if (!ok) {
        QOR_ERROR("Failed to compute certificate thumbprint\n");
        return -1;
    }
    memcpy(m_thumbprint, digest, QOR_CERT_SHA1_LENGTH);
    m_thumbprintLength = QOR_CERT_SHA1_LENGTH;
    if (g_qor_log_level >= QOR_LOG_DUMP) {
        // Each byte takes two digits and a colon, or a newline after the last: 20 bytes fill 60
        // characters plus the terminator.
        char hex[3 * QOR_CERT_SHA1_LENGTH + 1];
        for (int i = 0; i < QOR_CERT_SHA1_LENGTH; ++i)
            snprintf(hex + 3 * i, sizeof(hex) - 3 * static_cast<size_t>(i),
                     i + 1 < QOR_CERT_SHA1_LENGTH ? "%02x:" : "%02x\n", m_thumbprint[i]);
        QOR_DUMP("Fingerprint: %s", hex);
    }
    return 0;
}

int CQorClientCert::SerializePem(const char *path) {
    if (m_pem == nullptr || path == nullptr)
        return -1;
    char *trimmed = qor_util_trim(m_pem);
    // The text is moved to the front of its block, because m_pem must remain the pointer that
    // qor_strfree gets.
    if (trimmed != m_pem)
        memmove(m_pem, trimmed, strlen(trimmed) + 1);
    char *pathCopy = qor_strdup(path);
    if (pathCopy == nullptr) {
        QOR_ERROR("Failed to dup PEM path\n");
        return -1;
    }
    qor_strfree(m_pemPath);
    m_pemPath = pathCopy;
    // The text carries the private key: the file is made private before it is written.
    if (qor_cert_internal::PreparePrivateFile(path) != 0)
        return -1;
    return qor_util_buf_to_file(path, m_pem, strlen(m_pem), "w");
}

int CQorClientCert::GetEncryptedPassphraseFromRegistry(const char *valueName) {
    if (valueName == nullptr) {
        QOR_ERROR("Incorrect parameter for GetEncryptedPassphraseFromRegistry\n");
        return -1;
    }
    QOR_DEBUG("Scep Certificate passphrase registry %s\n", valueName);
    int length = QOR_CERT_PASSPHRASE_SIZE;
    // Wiped first so that a shorter value leaves no tail of the old one.
    OPENSSL_cleanse(m_encryptedPassphrase, sizeof(m_encryptedPassphrase));
    // A missing or unusable value is not an error here: the length becomes 0, which
    // DecipherPassphrase later refuses.
    if (!qor_cert_internal::ReadBinary(qor_cert_internal::kServiceSection, valueName, m_encryptedPassphrase,
                                       &length) ||
        length < 0 || length > QOR_CERT_PASSPHRASE_SIZE)
        length = 0;
    m_passphraseLength = length;
    return 0;
}

int qor_client_cert_base64_decode(const char *text, int textLength, unsigned char **out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (text == nullptr || textLength <= 0)
        return 0;
    // Base64 yields at most three bytes for four characters, so the text length is enough, plus
    // one for the terminator: 8 characters give up to 6 bytes. The caller releases the result with
    // delete[].
    unsigned char *buffer = new (std::nothrow) unsigned char[static_cast<size_t>(textLength) + 1];
    if (buffer == nullptr)
        return 0;
    int decoded = qor_util_bio_base64_decode(text, textLength, buffer, textLength);
    if (decoded <= 0) {
        delete[] buffer;
        return 0;
    }
    buffer[decoded] = '\0';
    *out = buffer;
    return decoded;
}
