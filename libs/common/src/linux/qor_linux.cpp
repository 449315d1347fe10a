// Placement of the library's files: the two process-wide directories,
// qor_get_full_path and the distribution tables of default locations.
#include "qor_linux.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_osinfo.h"
#include "qor_settings_dir.h"
#include "qor_util.h"

// Works out where the library's files live. These two directory buffers must be filled before the
// path functions are of use. The default lookups search the OS version text for a distribution
// name from kDistros and put g_sslRoot in front of the path they find, while qor_get_full_path
// picks a directory by location and file name and joins the two. A joined path that does not fit
// the caller's buffer is refused rather than cut short. The globals are read without a lock, so
// they should be set before other threads look anything up.
char g_qor_log_dir[QOR_DIR_SIZE];
char g_qor_module_path[QOR_DIR_SIZE];

namespace {

struct DistroRow {
    const char *name;
    const char *keyDir;
    const char *certDir;
    const char *caPath;
};

// Rows are tried in order and the first name found in the version text wins. The Default row must
// stay last, because the searches stop there. caPath is a directory in some rows and a bundle file
// in others.
const DistroRow kDistros[] = {
    {"Ubuntu", "/etc/ssl/private", "/etc/ssl/certs", "/etc/ssl/certs"},
    {"Debian", "/etc/ssl/private", "/etc/ssl/certs", "/etc/ssl/certs"},
    {"Red Hat", "/etc/pki/tls/private", "/etc/pki/tls/certs", "/etc/pki/tls/certs/ca-bundle.crt"},
    {"CentOS", "/etc/ssl/private", "/etc/ssl/certs", "/etc/ssl/certs/ca-bundle.crt"},
    {"Fedora", "/etc/pki/tls/private", "/etc/pki/tls/certs", "/etc/ssl/certs/ca-bundle.crt"},
    {"Default", "/etc/ssl/private", "/etc/ssl/certs", "/etc/ssl/certs"},
};

const char kCaBundleFallback[] = "/etc/ssl/certs/ca-bundle.crt";

// Set in tests only, before any lookup.
std::string g_sslRoot;

// Follows symbolic links and accepts anything that exists and is not a directory.
bool is_file(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool is_default_row(const DistroRow &row) {
    return strcmp(row.name, "Default") == 0;
}

// OS version text, at most 259 characters.
std::string os_text() {
    return std::string(g_qor_os_version_text, strnlen(g_qor_os_version_text, 259));
}

// Root prefix and a table path into out; false when it does not fit.
bool rooted(const char *path, char *out, size_t size) {
    const std::string full = g_sslRoot + path;
    // The length must stay below size to leave room for the terminator: "/etc/ssl/certs" has 14
    // characters and needs 15 bytes.
    if (out == nullptr || full.size() >= size) {
        QOR_ERROR("path %s of %zu characters does not fit %zu bytes\n", path, full.size(), size);
        return false;
    }
    memcpy(out, full.c_str(), full.size() + 1);
    return true;
}

const DistroRow *find_row() {
    const std::string text = os_text();
    for (const DistroRow &row : kDistros) {
        // The Default row is taken without a match, so an unknown system still gets a directory.
        if (is_default_row(row) || qor_util_stristr(text.c_str(), row.name) != nullptr)
            return &row;
    }
    return nullptr;
}

int default_dir(bool cert, char *out, size_t size) {
    const DistroRow *row = find_row();
    if (row == nullptr)
        return -1;
    const char *dir = cert ? row->certDir : row->keyDir;
    if (!rooted(dir, out, size))
        return -1;
    // The path is already in out; from here on the row decides only what is logged.
    if (!is_default_row(*row)) {
        if (cert)
            QOR_DUMP("qor_get_default_cert_path: %s\n", out);
        else
            QOR_DUMP("qor_get_default_private_key_path: %s\n", out);
    } else if (cert) {
        QOR_INFO("Current Linux distribution %s is not supported: Using default cert path: %s\n",
                 os_text().c_str(), out);
    } else {
        QOR_INFO("Current Linux distribution %s is not supported: Using default private key path: %s\n",
                 os_text().c_str(), out);
    }
    return 0;
}

}  // namespace

void qor_linux_set_ssl_root(const char *root) {
    g_sslRoot = root ? root : "";
}

const char *qor_linux_ssl_root() {
    // The pointer is valid only until the prefix is next changed.
    return g_sslRoot.c_str();
}

int qor_get_default_cert_path(char *out, size_t size) {
    return default_dir(true, out, size);
}

int qor_get_default_private_key_path(char *out, size_t size) {
    return default_dir(false, out, size);
}

int qor_get_default_ca_path(char *out, size_t size) {
    const std::string text = os_text();
    for (const DistroRow &row : kDistros) {
        // Unlike find_row, the search stops before the Default row, so that an unknown system is
        // first tried for a bundle file.
        if (is_default_row(row))
            break;
        if (qor_util_stristr(text.c_str(), row.name) != nullptr) {
            if (!rooted(row.caPath, out, size))
                return -1;
            QOR_DUMP("qor_get_default_ca_path: %s\n", out);
            return 0;
        }
    }
    char bundle[QOR_DIR_SIZE];
    // Existence is tested with the root prefix applied. If the bundle is absent, the Default row's
    // directory is returned below without such a test, as are the paths of known distributions.
    if (rooted(kCaBundleFallback, bundle, sizeof(bundle)) && is_file(bundle)) {
        if (!rooted(kCaBundleFallback, out, size))
            return -1;
        QOR_INFO("Current Linux distribution %s is not supported: Using default CA bundle path: %s\n",
                 text.c_str(), out);
        return 0;
    }
    for (const DistroRow &row : kDistros) {
        if (is_default_row(row)) {
            if (!rooted(row.caPath, out, size))
                return -1;
            QOR_INFO("Current Linux distribution %s is not supported: Using default CA path: %s\n",
                     text.c_str(), out);
            return 0;
        }
    }
    return -1;
}

bool qor_get_full_path(const char *name, int location, char *out, int size) {
    if (out == nullptr || size <= 0) {
        QOR_ERROR("qor_get_full_path(): invalid parameter.\n");
        return false;
    }
    if (name == nullptr)
        name = "";
    char dir[QOR_DIR_SIZE];
    // Location 0 ignores the name. For any other value the name decides: certificate names go to
    // the certificate directory, the passcode file to the private key directory, and the rest to
    // the program directory.
    if (location == 0) {
        // The settings folder held by descriptor, once the agent holds it.
        const char *held = qor_settings_dir_path();
        strlcpy(dir, held[0] != '\0' ? held : g_qor_log_dir, sizeof(dir));
    } else if (qor_is_cert_file_name(name)) {
        if (qor_get_default_cert_path(dir, sizeof(dir)) != 0) {
            QOR_ERROR("qor_get_full_path: Failed to get default cert path\n");
            return false;
        }
    } else if (strcmp(name, QOR_CLIENT_PASSCODE_FILE) == 0) {
        if (qor_get_default_private_key_path(dir, sizeof(dir)) != 0) {
            QOR_ERROR("qor_get_full_path: Failed to get private key path\n");
            return false;
        }
    } else {
        strlcpy(dir, g_qor_module_path, sizeof(dir));
    }
    std::string full;
    // With no directory set the bare name is returned, which the system resolves against the
    // working directory.
    if (dir[0] == '\0') {
        full = name;
    } else {
        full = dir;
        // Dropping one trailing slash makes "/a/" and "/a" both give "/a/name", and "/" give
        // "/name".
        if (full.back() == '/')
            full.pop_back();
        full += '/';
        full += name;
    }
    // A path of 99 characters needs a size of 100. This failure empties out, whereas a failed
    // directory lookup above returns with out unchanged.
    if (full.size() >= static_cast<size_t>(size)) {
        QOR_ERROR("qor_get_full_path(): path of %zu characters does not fit %d bytes\n", full.size(), size);
        out[0] = '\0';
        return false;
    }
    memcpy(out, full.c_str(), full.size() + 1);
    return true;
}

int qor_get_linux_distro(char *out, size_t size) {
    static const char kIssue[] = "/etc/issue";
    if (out == nullptr || size == 0)
        return -1;
    out[0] = '\0';
    const int fd = open(kIssue, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -2;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        QOR_ERROR("fstat('%s') failed\n", kIssue);
        close(fd);
        return -1;
    }
    size_t got = 0;
    // A read may deliver less than was asked for, so it is repeated until the buffer is full, the
    // file ends or an error occurs. One byte is kept back for the terminator.
    while (got < size - 1) {
        const ssize_t n = read(fd, out + got, size - 1 - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    out[got] = '\0';
    return got == size - 1 ? 0 : -1;
}

int qor_get_log_file_path(const char *name, char *out, size_t size) {
    if (out == nullptr || size == 0)
        return -1;
    const int n = snprintf(out, size, "%s/%s", g_qor_log_dir, name ? name : "");
    // snprintf returns the length the whole path would have had, so a value of size or more means
    // it was cut; out is then emptied so that no partial path is used.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        QOR_ERROR("log file path of %d characters does not fit %zu bytes\n", n, size);
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int qor_get_module_path(char *out, size_t size) {
    const size_t len = strnlen(g_qor_module_path, sizeof(g_qor_module_path));
    if (out == nullptr || len >= size) {
        QOR_ERROR("program directory of %zu characters does not fit %zu bytes\n", len, size);
        return -1;
    }
    memcpy(out, g_qor_module_path, len + 1);
    // Success returns the length, not 0, so an empty program directory gives 0 and only a negative
    // value means failure.
    return static_cast<int>(len);
}
