// Certificate file names and extension tests, removal of the generated client
// certificate and the FIPS-CC zeroisation of credential files.
#include "qor_linux.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_fs.h"

// Classifies certificate files by whole name or by the text after the last dot, and removes
// credential files from disk. The extension tests share qor_file_extension, which turns a null
// name into an empty extension, so they answer false for null. Removal has two forms:
// clearGeneratedClientCert unlinks the two generated files, while FipsZeroizationLinux scans one
// directory and has zeroize_file overwrite and unlink what matches.
const char QOR_CLIENT_CERT_FILE[] = "qor_client_cert.pfx";
const char QOR_CLIENT_PASSCODE_FILE[] = "qor_client_cert_passcode.dat";
const char *const g_qor_cert_file_names[5] = {"tca.cer", "cc.pfx", QOR_CLIENT_CERT_FILE, "wkr_cc.cer",
                                              "wkr_cc.pfx"};

namespace {

// The comparison is case-sensitive and the listed extensions carry no dot, so "a.pem" matches
// "pem" but "a.PEM" does not.
bool ext_is(const char *name, std::initializer_list<const char *> exts) {
    const char *ext = qor_file_extension(name);
    for (const char *e : exts) {
        if (strcmp(ext, e) == 0)
            return true;
    }
    return false;
}

// These are substrings to look for, not whole names: "cc.pfx" also catches "wkr_cc.pfx", and
// "QorPCD" catches any entry that contains it.
const char *const kZeroizeNames[] = {"QorPUAC", "QorPPAC", "QorPCD", "QorSCEP",
                                     "tca.cer", "cc.cer",  "cc.pfx", "ClientCert.cer"};

bool zeroize_match(const char *entry) {
    for (const char *n : kZeroizeNames) {
        if (strstr(entry, n) != nullptr)
            return true;
    }
    return false;
}

// Overwrites and removes one file; a path that is not a regular file is left.
void zeroize_file(const std::string &path) {
    struct stat st;
    // lstat does not follow a symbolic link, so a matching link is left alone and its target is
    // never overwritten.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // The overwrite has to come first, because after unlink the path no longer leads to the data.
    OverwriteFile(path.c_str());
    QOR_DEBUG("delete file...\n");
    if (unlink(path.c_str()) != 0)
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "could not delete %s\n", path.c_str());
}

}  // namespace

bool qor_is_cert_file_name(const char *name) {
    if (name == nullptr)
        return false;
    for (const char *n : g_qor_cert_file_names) {
        if (strcmp(name, n) == 0)
            return true;
    }
    return false;
}

// The result points into name and lives only as long as it does. "a.b.pfx" gives "pfx", while "a"
// and "a." both give an empty string.
const char *qor_file_extension(const char *name) {
    if (name == nullptr)
        return "";
    const char *dot = strrchr(name, '.');
    return dot ? dot + 1 : "";
}

bool qor_is_pem_or_key_file(const char *name) {
    return ext_is(name, {"pem", "key"});
}
bool qor_is_pem_file(const char *name) {
    return ext_is(name, {"pem"});
}
bool qor_is_pfx_file(const char *name) {
    return ext_is(name, {"pfx", "p12"});
}
bool qor_is_cert_ext_file(const char *name) {
    return ext_is(name, {"pem", "pfx", "p12"});
}

// The reserved names are excluded first: "cc.pfx" has a fitting extension but gives false, while
// "my.pfx" gives true.
bool qor_is_user_cert_file(const char *name) {
    return !qor_is_cert_file_name(name) && qor_is_cert_ext_file(name);
}

bool qor_client_cert_exists() {
    char path[QOR_DIR_SIZE];
    return qor_get_full_path(QOR_CLIENT_CERT_FILE, 1, path, sizeof(path)) && qor_path_exists(path);
}

void clearGeneratedClientCert() {
    char path[QOR_DIR_SIZE];
    if (qor_get_full_path(QOR_CLIENT_CERT_FILE, 1, path, sizeof(path)) && qor_path_exists(path)) {
        QOR_DEBUG("clearGeneratedClientCert: Client Cert Storage File: %s\n", path);
        unlink(path);
    }
    // The passcode file is handled whether or not the certificate was found, so one missing file
    // does not keep the other. The path buffer is reused.
    if (qor_get_full_path(QOR_CLIENT_PASSCODE_FILE, 1, path, sizeof(path)) && qor_path_exists(path)) {
        QOR_DEBUG("clearGeneratedClientCert: Client Cert Passcode File: %s\n", path);
        unlink(path);
    }
}

int FipsZeroizationLinux(bool machineWide) {
    const int location = machineWide ? 2 : 0;
    char dir[QOR_DIR_SIZE];
    if (machineWide)
        QOR_INFO("FIPS-CC zeroization..\n");
    // A failed path lookup and a failed opendir both end as null, so the branch below handles them
    // alike.
    DIR *d = qor_get_full_path("", location, dir, sizeof(dir)) ? opendir(dir) : nullptr;
    if (d == nullptr) {
        if (machineWide)
            QOR_WARN("System directory not found, fips-cc zeroization failed.\n");
        else
            QOR_WARN("Working user directory not found, fips-cc zeroization failed..\n");
        return -1;
    }
    std::string base = dir;
    // Exactly one separator is ensured here, so that found can be built by appending and compared
    // with placed as text.
    if (!base.empty() && base.back() != '/')
        base += '/';
    while (struct dirent *e = readdir(d)) {
        if (!zeroize_match(e->d_name))
            continue;
        // The file found, and the library's own place for that name (for a
        // certificate name that is the certificate directory).
        const std::string found = base + e->d_name;
        char placed[QOR_DIR_SIZE];
        const bool havePlaced = qor_get_full_path(e->d_name, location, placed, sizeof(placed));
        if (machineWide)
            QOR_DEBUG("under system directory, file name:%s\n", havePlaced ? placed : found.c_str());
        else
            QOR_DEBUG("under user directory, file name:%s\n", havePlaced ? placed : found.c_str());
        zeroize_file(found);
        // When both paths are the same text the file has already been handled; a second, different
        // location is cleaned as well.
        if (havePlaced && found != placed)
            zeroize_file(placed);
    }
    closedir(d);
    QOR_INFO("FIPS-CC zeroization..done\n");
    return 0;
}
