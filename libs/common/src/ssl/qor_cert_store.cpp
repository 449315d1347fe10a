// CQorClientCert: private key found in the key directory.
#include "qor_cert.h"

#include <cstdio>

#include <dirent.h>

#include <openssl/err.h>

#include "qor_cert_internal.h"
#include "qor_debug.h"
#include "qor_linux.h"

int qor_cert_default_key_directory(char *out, size_t size) {
    return qor_get_default_private_key_path(out, size);
}

namespace {

// True when the key belongs to at least one certificate of the stack; an empty stack gives false.
bool MatchesAny(STACK_OF(X509) * certs, EVP_PKEY *key) {
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        if (X509_check_private_key(sk_X509_value(certs, i), key) == 1)
            return true;
    }
    return false;
}

}  // namespace

// Tries each key file in readdir order, which is unsorted, and stops at the first match. The
// caller owns the returned key and must free it with EVP_PKEY_free.
EVP_PKEY *CQorClientCert::FindStoreKey(OSSL_LIB_CTX *libctx) {
    STACK_OF(X509) *certs = LoadCerts(libctx);
    if (certs == nullptr) {
        QOR_ERROR("CQorClientCert::LoadKeyFileFromStore: Failed to load certificate file\n");
        return nullptr;
    }
    char directory[260];
    if (qor_cert_internal::KeyDirectory(directory, sizeof(directory)) != 0) {
        QOR_ERROR("CQorClientCert::LoadKeyFileFromStore: Failed to get private key path\n");
        sk_X509_pop_free(certs, X509_free);
        return nullptr;
    }
    EVP_PKEY *found = nullptr;
    DIR *dir = opendir(directory);
    struct dirent *entry = nullptr;
    // A directory that cannot be opened skips the loop, so the result is then null.
    while (dir != nullptr && found == nullptr && (entry = readdir(dir)) != nullptr) {
        if (!qor_is_pem_or_key_file(entry->d_name))
            continue;
        char path[4096];
        // snprintf returns the length without the terminator, so 4096 or more means the path was
        // cut; such an entry is skipped.
        if (snprintf(path, sizeof(path), "%s/%s", directory, entry->d_name) >= static_cast<int>(sizeof(path)))
            continue;
        QOR_DUMP("CQorClientCert::LoadKeyFileFromStore: Loading private key file: %s\n", path);
        EVP_PKEY *key = ReadKey(path, libctx, true);
        if (key == nullptr) {
            QOR_DUMP("CQorClientCert::LoadKeyFileFromStore: Failed to load private key file: %s\n", path);
            continue;
        }
        if (MatchesAny(certs, key)) {
            QOR_DUMP("CQorClientCert::LoadKeyFileFromStore: Private Key Matches: %s\n", path);
            found = key;
        } else {
            EVP_PKEY_free(key);
        }
    }
    if (dir != nullptr)
        closedir(dir);
    // Failed reads and mismatches leave entries in OpenSSL's error queue, which would mislead a
    // later error check on this thread.
    ERR_clear_error();
    // Frees the stack together with its certificates; the found key is a separate object and stays
    // valid.
    sk_X509_pop_free(certs, X509_free);
    return found;
}
