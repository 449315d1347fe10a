// Setting readers, key directory, private files and the passphrase callback
// of the certificate records.
#include "qor_cert_internal.h"

#include <cerrno>
#include <cstring>
#include <strings.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QorStringUtils.h"
#include "qor_cert.h"
#include "qor_debug.h"

namespace {

// Default text reader: reports every setting as absent and leaves an empty string, so g_textReader
// can be called without a null check.
bool NoText(const char *, const char *, char *out, size_t size) {
    if (out != nullptr && size > 0)
        out[0] = '\0';
    return false;
}

bool NoBinary(const char *, const char *, unsigned char *, int *inOutLength) {
    if (inOutLength != nullptr)
        *inOutLength = 0;
    return false;
}

qor_cert_text_reader_t g_textReader = NoText;
qor_cert_binary_reader_t g_binaryReader = NoBinary;
qor_cert_key_dir_t g_keyDirectory = qor_cert_default_key_directory;

}  // namespace

// A null argument puts the default back instead of storing null. The pointers are plain globals
// without a lock, so set them before other threads read settings.
void qor_cert_set_setting_readers(qor_cert_text_reader_t text, qor_cert_binary_reader_t binary) {
    g_textReader = text != nullptr ? text : NoText;
    g_binaryReader = binary != nullptr ? binary : NoBinary;
}

void qor_cert_set_key_dir_provider(qor_cert_key_dir_t provider) {
    g_keyDirectory = provider != nullptr ? provider : qor_cert_default_key_directory;
}

namespace qor_cert_internal {

// The buffer is emptied before the call and terminated after it, so callers get a valid string
// whatever the reader does within its bounds.
bool ReadText(const char *section, const char *name, char *out, size_t size) {
    if (out == nullptr || size == 0)
        return false;
    out[0] = '\0';
    bool found = g_textReader(section, name, out, size);
    out[size - 1] = '\0';
    return found;
}

bool ReadBinary(const char *section, const char *name, unsigned char *out, int *inOutLength) {
    if (out == nullptr || inOutLength == nullptr || *inOutLength <= 0)
        return false;
    // The reader overwrites *inOutLength with its result, so the capacity is kept here to check
    // that result against.
    int room = *inOutLength;
    bool found = g_binaryReader(section, name, out, inOutLength);
    // With room for 16 bytes, a reported 20 or a negative length counts as failure and the length
    // becomes 0.
    if (!found || *inOutLength < 0 || *inOutLength > room) {
        *inOutLength = 0;
        return false;
    }
    return true;
}

int KeyDirectory(char *out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    out[0] = '\0';
    int rc = g_keyDirectory(out, size);
    out[size - 1] = '\0';
    return rc;
}

// Truncates an existing file and returns an open descriptor that the caller must close.
int OpenPrivateFile(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "Failed to create file '%s'\n", path);
        return -1;
    }
    // An existing file keeps its mode on open; bring it to 0600.
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        // Logged before close, which could change errno.
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "Failed to make file '%s' private\n", path);
        close(fd);
        return -1;
    }
    return fd;
}

// Creates the file or tightens its mode without O_TRUNC, so existing content survives. No
// descriptor is handed back.
int PreparePrivateFile(const char *path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "Failed to create file '%s'\n", path);
        return -1;
    }
    int rc = fchmod(fd, S_IRUSR | S_IWUSR);
    if (rc != 0)
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "Failed to make file '%s' private\n", path);
    close(fd);
    return rc == 0 ? 0 : -1;
}

// Follows OpenSSL's pem_password_cb contract: userdata is the zero-terminated passphrase, and the
// return value is its length. No terminator is copied, so a passphrase of exactly size bytes still
// fits.
int PassphraseCallback(char *buf, int size, int /*rwflag*/, void *userdata) {
    if (buf == nullptr || size <= 0 || userdata == nullptr)
        return -1;
    const char *passphrase = static_cast<const char *>(userdata);
    size_t length = strlen(passphrase);
    // Refuses a passphrase that is too long rather than cutting it to a wrong one.
    if (length > static_cast<size_t>(size))
        return -1;
    memcpy(buf, passphrase, length);
    return static_cast<int>(length);
}

bool FipsCcModeConfigured() {
    char value[256];
    if (!ReadText(kSettingsSection, "fips-cc-mode-enabled", value, sizeof(value)))
        return false;
    // Compares only the first three bytes and minds case: "yes" counts, "YES" does not. An absent
    // setting means off.
    return strncmp(value, "yes", 3) == 0;
}

}  // namespace qor_cert_internal
