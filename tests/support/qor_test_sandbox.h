// Test sandbox: a private temporary folder made with mkdtemp under $TMPDIR
// (or /tmp) and removed with everything in it when the object goes away, plus
// whole-file read/write helpers and setters for the two folders the library
// resolves its files against (g_qor_log_dir, g_qor_module_path).
// Removal walks the tree with nftw without following links, so a link that
// points out of the sandbox is removed, never what it points at.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <ftw.h>
#include <sys/stat.h>

#include "QorStringUtils.h"
#include "qor_linux.h"

namespace qortest {

// Reads a whole file; an unreadable file reads as "".
inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces a file's content; false when it could not be written.
inline bool WriteFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return !out.fail();
}

// Points g_qor_log_dir (the user folder) at dir, exactly as given.
inline void SetLogDir(const std::string &dir) {
    strlcpy(g_qor_log_dir, dir.c_str(), sizeof(g_qor_log_dir));
}

// Points g_qor_module_path (the program folder) at dir; a trailing '/' is
// added when missing, as the library joins names straight onto it.
inline void SetModulePath(const std::string &dir) {
    const std::string path = !dir.empty() && dir.back() == '/' ? dir : dir + "/";
    strlcpy(g_qor_module_path, path.c_str(), sizeof(g_qor_module_path));
}

// Removes path and everything below it; links are removed, not followed.
inline bool RemoveTree(const std::string &path) {
    auto remove_one = [](const char *p, const struct stat *, int, struct FTW *) -> int { return remove(p); };
    return nftw(path.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// A mkdtemp folder for one test (or one fixture) that is removed on
// destruction. ok() is false when the folder could not be made.
class Sandbox {
public:
    explicit Sandbox(const char *prefix = "qor_test") {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + prefix + "_XXXXXX";
        if (mkdtemp(&tmpl[0]) != nullptr)
            dir_ = tmpl;
    }
    ~Sandbox() {
        if (!dir_.empty())
            RemoveTree(dir_);
    }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    bool ok() const { return !dir_.empty(); }
    const std::string &dir() const { return dir_; }
    // The path of name inside the sandbox.
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // Makes name (one level) inside the sandbox and returns its path; "" on failure.
    std::string mkdir(const std::string &name, mode_t mode = 0700) const {
        const std::string p = path(name);
        return ::mkdir(p.c_str(), mode) == 0 ? p : std::string();
    }

private:
    std::string dir_;
};

}  // namespace qortest
