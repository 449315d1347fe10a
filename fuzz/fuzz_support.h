// Helpers shared by the fuzz targets: one-time set-up of a private folder for
// the library's files, a quiet log, and a check that aborts (so libFuzzer
// reports the input) when the code under test breaks a promise.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_linux.h"

namespace fuzz {

// Aborts with a message naming the broken promise.
[[noreturn]] inline void Fail(const char *what, const char *file, int line) {
    fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    abort();
}

#define FUZZ_CHECK(cond)                             \
    do {                                             \
        if (!(cond))                                 \
            ::fuzz::Fail(#cond, __FILE__, __LINE__); \
    } while (0)

// The log stays silent unless QOR_FUZZ_LOG is set (then every level is written
// to standard error): the targets run many thousand inputs a second.
inline void QuietLog() {
    if (getenv("QOR_FUZZ_LOG")) {
        g_qor_log_level = QOR_LOG_DUMP;
        g_qor_log_quiet = 0;
    } else {
        // Level 6 still evaluates every log argument; only the writing is skipped.
        g_qor_log_level = QOR_LOG_DUMP;
        g_qor_log_quiet = 1;
    }
}

// Removes the entries of a folder and, with depth > 0, of its sub-folders, then
// the folder itself.
inline void RemoveTree(const std::string &dir, int depth = 2) {
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            const std::string path = dir + "/" + e->d_name;
            if (unlink(path.c_str()) != 0 && depth > 0)
                RemoveTree(path, depth - 1);
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

// A private folder made once per process (mkdtemp below TMPDIR, else below
// /dev/shm when there is one: settings write-backs sync every file, which a
// memory file system makes cheap); removed at a normal exit, left behind after
// a crash for a look at what was there.
inline const std::string &Folder() {
    static const std::string dir = [] {
        const char *tmp = getenv("TMPDIR");
        struct stat st;
        const char *base =
            tmp && *tmp                                                                          ? tmp
            : stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                                 : "/tmp";
        std::string tmpl = std::string(base) + "/qor_fuzz_XXXXXX";
        if (!mkdtemp(&tmpl[0])) {
            perror("mkdtemp");
            abort();
        }
        return tmpl;
    }();
    static const bool cleanup = atexit([] { RemoveTree(Folder()); }) == 0;
    (void)cleanup;
    return dir;
}

// Points g_qor_log_dir and g_qor_module_path at two folders below Folder().
inline void UsePrivateFolders(std::string *userDir, std::string *sysDir) {
    const std::string user = Folder() + "/user", sys = Folder() + "/sys";
    if ((mkdir(user.c_str(), 0700) != 0 && errno != EEXIST) ||
        (mkdir(sys.c_str(), 0700) != 0 && errno != EEXIST)) {
        perror("mkdir");
        abort();
    }
    strlcpy(g_qor_log_dir, user.c_str(), sizeof(g_qor_log_dir));
    strlcpy(g_qor_module_path, (sys + "/").c_str(), sizeof(g_qor_module_path));
    if (userDir)
        *userDir = user;
    if (sysDir)
        *sysDir = sys;
}

}  // namespace fuzz
