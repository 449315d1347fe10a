// CQorClientCert: PKCS#12 export of key, certificate and chain.
#include "qor_cert.h"

#include <cstring>
#include <new>

#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include "QorStringUtils.h"
#include "qor_cert_internal.h"
#include "qor_debug.h"
#include "qor_util.h"

namespace {

constexpr int kMacIterations = 2048;
// Shared by the issuer line and the name cut out of it, so the name always fits.
constexpr int kIssuerSize = 1024;

// Library context of an export in FIPS-CC mode: the default provider only,
// so the process-wide FIPS mode stays as it is.
struct ExportContext {
    OSSL_LIB_CTX *libctx = nullptr;
    OSSL_PROVIDER *provider = nullptr;
    ~ExportContext() {
        // The provider was loaded into this context, so it is unloaded before the context is
        // freed.
        if (provider != nullptr)
            OSSL_PROVIDER_unload(provider);
        OSSL_LIB_CTX_free(libctx);
    }
    bool Open() {
        // On failure whatever was created stays in the fields for the destructor.
        libctx = OSSL_LIB_CTX_new();
        provider = libctx != nullptr ? OSSL_PROVIDER_load(libctx, "default") : nullptr;
        return provider != nullptr;
    }
};

// Ownership of the matching certificate passes to the caller. It leaves the stack so that the rest
// can serve as the chain without the certificate going into the container twice.
X509 *TakeMatchingCert(STACK_OF(X509) * certs, EVP_PKEY *key) {
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509 *cert = sk_X509_value(certs, i);
        if (X509_check_private_key(cert, key) == 1) {
            // Drops any alias or key id read along with the certificate, so that neither is
            // carried into the container.
            X509_alias_set1(cert, nullptr, 0);
            X509_keyid_set1(cert, nullptr, 0);
            sk_X509_delete(certs, i);
            return cert;
        }
    }
    // Mismatches queue OpenSSL errors that mean nothing once the search is over.
    ERR_clear_error();
    return nullptr;
}

bool WriteFile(const char *path, PKCS12 *container) {
    int fd = qor_cert_internal::OpenPrivateFile(path);
    if (fd < 0) {
        QOR_ERROR("CQorClientCert::SerializePkcs12: Error opening output file %s\n", path);
        return false;
    }
    // From here the BIO owns the descriptor and closes it; if it could not be created, close has
    // to be called by hand.
    BIO *bio = BIO_new_fd(fd, BIO_CLOSE);
    if (bio == nullptr) {
        close(fd);
        unlink(path);
        QOR_ERROR("CQorClientCert::SerializePkcs12: Error opening output file %s\n", path);
        return false;
    }
    bool ok = i2d_PKCS12_bio(bio, container) == 1 && BIO_flush(bio) == 1;
    BIO_free(bio);
    if (!ok) {
        QOR_ERROR("Failed to write pkcs12 file: %s\n", path);
        // Removes the incomplete container after the BIO has closed it.
        unlink(path);
    }
    return ok;
}

bool WriteMemory(PKCS12 *container, unsigned char **out, int *outLength) {
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        QOR_ERROR("CQorClientCert::SerializePkcs12: Error opening output file %p\n",
                  static_cast<void *>(out));
        return false;
    }
    bool ok = i2d_PKCS12_bio(bio, container) == 1;
    char *data = nullptr;
    // data points into the BIO's own memory and dies with it, hence the copy, which the caller
    // releases with delete[]. The upper limit is there because the length is returned as an int.
    long length = ok ? BIO_get_mem_data(bio, &data) : 0;
    unsigned char *copy = nullptr;
    if (ok && data != nullptr && length > 0 && length <= INT32_MAX)
        copy = new (std::nothrow) unsigned char[static_cast<size_t>(length)];
    if (copy != nullptr) {
        memcpy(copy, data, static_cast<size_t>(length));
        *out = copy;
        *outLength = static_cast<int>(length);
        QOR_DEBUG("pkcs12, cert data=%p, len=%d, bytesStored = %d\n", static_cast<void *>(copy), *outLength,
                  0);
    } else {
        QOR_ERROR("Failed to create pkcs12 file: %s\n", "out of memory");
    }
    BIO_free(bio);
    return copy != nullptr;
}

}  // namespace

PKCS12 *CQorClientCert::BuildPkcs12(OSSL_LIB_CTX *libctx, bool toMemory) {
    EVP_PKEY *key = m_pemPath != nullptr ? ReadKey(m_pemPath, libctx, false) : nullptr;
    // The store is tried both when no path is set and when the file gave no key.
    if (key == nullptr)
        key = FindStoreKey(libctx);
    if (key == nullptr) {
        QOR_ERROR("CQorClientCert::SerializePkcs12: Failed to load private key file\n");
        return nullptr;
    }
    STACK_OF(X509) *chain = LoadCerts(libctx);
    if (chain == nullptr) {
        QOR_ERROR("CQorClientCert::SerializePkcs12: Failed to load certificate file\n");
        EVP_PKEY_free(key);
        return nullptr;
    }
    PKCS12 *container = nullptr;
    X509 *cert = TakeMatchingCert(chain, key);
    char passphrase[QOR_CERT_PASSPHRASE_SIZE];
    memset(passphrase, 0, sizeof(passphrase));
    if (cert == nullptr) {
        QOR_ERROR("No certificate matches private key\n");
    } else {
        char issuer[kIssuerSize];
        if (X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof(issuer)) == nullptr)
            issuer[0] = '\0';
        QOR_DEBUG("Client cert issuer is %s\n", issuer);
        // For an issuer of /O=Example/CN=Root CA/L=City, cn moves to Root CA/L=City and the cut at
        // the next slash leaves Root CA, 7 characters.
        const char *cn = strstr(issuer, "/CN=");
        if (cn != nullptr) {
            cn += 4;
            size_t length = strcspn(cn, "/");
            char name[kIssuerSize];
            memcpy(name, cn, length);
            name[length] = '\0';
            QOR_DUMP("Client cert is issued by %s\n", name);
            char *copy = qor_strdup(name);
            // The export does not depend on this name: without memory for the copy the old one
            // stays and the work goes on.
            if (copy != nullptr) {
                qor_strfree(m_issuerCommonName);
                m_issuerCommonName = copy;
            }
        }
        if (!DecipherPassphrase(passphrase, sizeof(passphrase))) {
            QOR_ERROR("failed to retrieve certificate passphrase.\n");
        } else {
            // A file is protected with the certificate's own passphrase. For memory that one is
            // wiped and replaced by the configured export password, or by the default if the
            // setting is missing or empty.
            if (toMemory) {
                qor_clean_password(passphrase, sizeof(passphrase));
                if (!qor_cert_internal::ReadText(qor_cert_internal::kSettingsSection,
                                                 QOR_CERT_EXPORT_PASSWORD_SETTING, passphrase,
                                                 sizeof(passphrase)) ||
                    passphrase[0] == '\0')
                    strlcpy(passphrase, QOR_CERT_EXPORT_PASSWORD_DEFAULT, sizeof(passphrase));
            }
            // The zeros select the library's default ciphers and key iteration count. The
            // container holds encoded copies, so the key, certificate and chain can be freed
            // below.
            container = PKCS12_create_ex(passphrase, nullptr, key, cert, chain, 0, 0, 0, kMacIterations, 0,
                                         libctx, nullptr);
            if (container == nullptr) {
                char text[256];
                ERR_error_string_n(ERR_get_error(), text, sizeof(text));
                QOR_ERROR("Failed to create pkcs12 file: %s\n", text);
                ERR_clear_error();
            }
        }
    }
    // Reached with or without a container: the passphrase is wiped, and cert is freed apart from
    // the chain it was taken out of.
    qor_clean_password(passphrase, sizeof(passphrase));
    X509_free(cert);
    sk_X509_pop_free(chain, X509_free);
    EVP_PKEY_free(key);
    return container;
}

int CQorClientCert::Export(const char *path, unsigned char **out, int *outLength) {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // Declared before the container so that it outlives everything created in it. Outside FIPS-CC
    // mode its libctx stays null, which selects the default library context.
    ExportContext context;
    if (qor_cert_internal::FipsCcModeConfigured() && !context.Open()) {
        QOR_ERROR("CQorClientCert::SerializePkcs12: no library context for the export\n");
        return -1;
    }
    PKCS12 *container = BuildPkcs12(context.libctx, out != nullptr);
    if (container == nullptr)
        return -1;
    // A non-null out decides for memory; path is used only without it.
    bool ok = out != nullptr ? WriteMemory(container, out, outLength) : WriteFile(path, container);
    PKCS12_free(container);
    return ok ? 0 : -1;
}

int CQorClientCert::SerializePkcs12(const char *path) {
    if (path == nullptr) {
        QOR_ERROR("CQorClientCert::SerializePkcs12: Error opening output file %s\n", "");
        return -1;
    }
    return Export(path, nullptr, nullptr);
}

int CQorClientCert::SerializePkcs12(unsigned char **out, int *outLength) {
    if (out == nullptr || outLength == nullptr) {
        QOR_ERROR("CQorClientCert::SerializePkcs12: Error opening output file %p\n",
                  static_cast<void *>(out));
        return -1;
    }
    *out = nullptr;
    *outLength = 0;
    return Export(nullptr, out, outLength);
}
