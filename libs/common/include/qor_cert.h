// Client certificate and root CA records. CQorClientCert keeps a client
// certificate with its enciphered private key as PEM text, writes it to a
// private file, computes the SHA-1 thumbprint, loads certificates and key back
// (the key passphrase is kept enciphered in the machine-wide settings), finds
// the key in the key directory when the PEM file has none, and exports key,
// certificate and chain as PKCS#12 to a file or to memory. In FIPS-CC mode the
// export runs in a library context of its own with the default provider, so
// the process's FIPS mode is never switched. QorRootCA keeps a root CA's name
// and PEM text and writes the PEM. Neither record holds a lock: one thread at
// a time per record.
//
// Settings and the key directory are reached through readers that can be
// replaced; until the settings files are wired in, every setting reads as not
// set, and the key directory comes from the distribution table.
#pragma once

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/types.h>
#include <openssl/x509.h>

constexpr int QOR_CERT_PASSPHRASE_SIZE = 256;
constexpr int QOR_CERT_THUMBPRINT_SIZE = 64;
constexpr int QOR_CERT_SHA1_LENGTH = 20;
// Setting ("Settings" section) of the password of the in-memory export, and
// the value used while it is not set.
constexpr const char *QOR_CERT_EXPORT_PASSWORD_SETTING = "pkcs12-export-password";
constexpr const char *QOR_CERT_EXPORT_PASSWORD_DEFAULT = "418257vqa";

// Machine-wide text setting (section, name) into out (size bytes, always
// terminated); false when not set.
typedef bool (*qor_cert_text_reader_t)(const char *section, const char *name, char *out, size_t size);
// Machine-wide binary setting into out; *inOutLength holds the room and
// receives the byte count; false when not set.
typedef bool (*qor_cert_binary_reader_t)(const char *section, const char *name, unsigned char *out,
                                         int *inOutLength);
// Private-key directory into out (size bytes): 0 / -1.
typedef int (*qor_cert_key_dir_t)(char *out, size_t size);
// Null restores the default of each.
void qor_cert_set_setting_readers(qor_cert_text_reader_t text, qor_cert_binary_reader_t binary);
void qor_cert_set_key_dir_provider(qor_cert_key_dir_t provider);

class CQorClientCert {
public:
    CQorClientCert();
    ~CQorClientCert();
    CQorClientCert(const CQorClientCert &) = delete;
    CQorClientCert &operator=(const CQorClientCert &) = delete;

    void Reset();
    [[nodiscard]] int SetPem(const char *pem);
    [[nodiscard]] int RetrieveThumbprint(const char *pem);
    [[nodiscard]] int SerializePem(const char *path);
    [[nodiscard]] int GetEncryptedPassphraseFromRegistry(const char *valueName);

    // New objects owned by the caller (sk_X509_pop_free / EVP_PKEY_free).
    STACK_OF(X509) * LoadCertFile();
    EVP_PKEY *LoadKeyFile(const char *path);
    EVP_PKEY *LoadKeyFile();
    EVP_PKEY *LoadKeyFileFromStore();

    // PKCS#12 of key, certificate and chain to a new private file (password:
    // the deciphered passphrase) or to a new buffer (password: the export
    // password setting) released with delete[].
    [[nodiscard]] int SerializePkcs12(const char *path);
    [[nodiscard]] int SerializePkcs12(unsigned char **out, int *outLength);

    const char *GetPem() const { return m_pem; }
    const char *GetPemPath() const { return m_pemPath; }
    const char *GetIssuerCommonName() const { return m_issuerCommonName; }
    const unsigned char *GetThumbprint() const { return m_thumbprint; }
    int GetThumbprintLength() const { return m_thumbprintLength; }

private:
    bool DecipherPassphrase(char *out, int size) const;
    STACK_OF(X509) * LoadCerts(OSSL_LIB_CTX *libctx);
    EVP_PKEY *ReadKey(const char *path, OSSL_LIB_CTX *libctx, bool pathGiven);
    EVP_PKEY *FindStoreKey(OSSL_LIB_CTX *libctx);
    PKCS12 *BuildPkcs12(OSSL_LIB_CTX *libctx, bool toMemory);
    int Export(const char *path, unsigned char **out, int *outLength);

    char *m_pem;
    char *m_pemPath;
    unsigned char m_encryptedPassphrase[QOR_CERT_PASSPHRASE_SIZE];
    int32_t m_passphraseLength;
    char *m_issuerCommonName;
    unsigned char m_thumbprint[QOR_CERT_THUMBPRINT_SIZE];
    int32_t m_thumbprintLength;
};

class QorRootCA {
public:
    QorRootCA();
    ~QorRootCA();
    QorRootCA(const QorRootCA &) = delete;
    QorRootCA &operator=(const QorRootCA &) = delete;

    void Reset();
    [[nodiscard]] int SetName(const char *name);
    [[nodiscard]] int SetPem(const char *pem);
    [[nodiscard]] int SerializeTrimPem(const char *path, const char *mode);

    const char *GetName() const { return m_name; }
    const char *GetTrimmedPem() const { return m_trimmedPem; }

private:
    char *m_name;
    char *m_pem;
    const char *m_trimmedPem;  // view into m_pem
};

// Base64 of textLength bytes into a new buffer (*out, released with delete[])
// of textLength + 1 bytes, NUL-terminated behind the decoded bytes. Returns
// the decoded byte count; 0 with *out null on bad input or a read failure.
int qor_client_cert_base64_decode(const char *text, int textLength, unsigned char **out);
