// The settings folder's check and its descriptor; see qor_settings_dir.h.
#include "qor_settings_dir.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The kernel's layout of "system.posix_acl_access": a version word, then
// entries of tag, permission bits and id, all little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObj = 0x01;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;
constexpr uint16_t kAclWrite = 0x02;
constexpr size_t kAclEntrySize = 8;
// Largest buffer the account look-ups grow to.
constexpr size_t kLookupBufferMax = 1 << 20;

struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};

uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t le16(const unsigned char *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Largest access list read: the kernel's bound on an extended attribute.
constexpr size_t kAclBytesMax = 65536;

enum class Acl { kNone, kRead, kUnreadable };

// The folder's access list: kNone when it has none beyond its mode bits (or
// the file system keeps none), kUnreadable when it has one that cannot be
// read whole, which is then not judged by its mode bits alone.
Acl read_acl(int fd, std::vector<AclEntry> *out) {
    const char *const name = "system.posix_acl_access";
    std::vector<unsigned char> buf;
    ssize_t n = -1;
    // Sized first; a list that grew in between is asked again.
    for (int tries = 0; tries < 3; ++tries) {
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size < 0 && (errno == ENODATA || errno == ENOTSUP))
            return Acl::kNone;
        if (size < 0 || static_cast<size_t>(size) > kAclBytesMax)
            return Acl::kUnreadable;
        buf.resize(static_cast<size_t>(size) + kAclEntrySize);
        n = fgetxattr(fd, name, buf.data(), buf.size());
        if (n >= 0 || errno != ERANGE)
            break;
    }
    if (n < 0)
        return errno == ENODATA ? Acl::kNone : Acl::kUnreadable;
    if (n < 4 || le32(buf.data()) != kAclVersion)
        return Acl::kUnreadable;
    for (size_t at = 4; at + kAclEntrySize <= static_cast<size_t>(n); at += kAclEntrySize)
        out->push_back({le16(&buf[at]), le16(&buf[at + 2]), le32(&buf[at + 4])});
    return out->empty() ? Acl::kNone : Acl::kRead;
}

uid_t uid_of_login(const char *name) {
    std::vector<char> buf(4096);
    struct passwd pw {
    }, *found = nullptr;
    while (getpwnam_r(name, &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < kLookupBufferMax)
        buf.resize(buf.size() * 2);
    return found ? found->pw_uid : static_cast<uid_t>(-1);
}

// The uids of every account whose primary group is gid. Walks the account
// database with its process-wide cursor: called at start, before the threads
// that could look accounts up.
std::vector<uid_t> primary_users(gid_t gid) {
    std::vector<uid_t> uids;
    std::vector<char> buf(4096);
    setpwent();
    for (;;) {
        struct passwd pw {
        }, *found = nullptr;
        const int rc = getpwent_r(&pw, buf.data(), buf.size(), &found);
        if (rc == ERANGE && buf.size() < kLookupBufferMax) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !found)
            break;
        if (found->pw_gid == gid)
            uids.push_back(found->pw_uid);
    }
    endpwent();
    return uids;
}

std::string said(const char *fmt, unsigned a, unsigned b) {
    char text[128];
    snprintf(text, sizeof text, fmt, a, b);
    return text;
}

// Why the writers the access list names include another user; empty when none.
std::string acl_refusal(const std::vector<AclEntry> &acl, const struct stat &st, uid_t uid) {
    uint16_t mask = 07;
    for (const AclEntry &e : acl)
        if (e.tag == kAclMask)
            mask = e.perm;
    for (const AclEntry &e : acl) {
        const bool writes =
            (e.perm & (e.tag == kAclOther || e.tag == kAclUserObj ? 07 : mask) & kAclWrite) != 0;
        if (!writes)
            continue;
        if (e.tag == kAclOther)
            return said("others can write it (mode %04o)", st.st_mode & 07777, 0);
        if (e.tag == kAclUser && e.id != uid)
            return said("its access list lets uid %u write it", e.id, 0);
        const gid_t gid = e.tag == kAclGroupObj ? st.st_gid : static_cast<gid_t>(e.id);
        if ((e.tag == kAclGroupObj || e.tag == kAclGroup) && !qor_group_is_private(gid, uid))
            return said("its access list lets group %u, which has other users, write it", gid, 0);
    }
    return std::string();
}

}  // namespace

bool qor_group_only_of(uid_t uid, const std::vector<uid_t> &memberUids,
                       const std::vector<uid_t> &primaryUids) {
    for (uid_t m : memberUids)
        if (m != uid)
            return false;
    for (uid_t p : primaryUids)
        if (p != uid)
            return false;
    return true;
}

bool qor_group_is_private(gid_t gid, uid_t uid) {
    std::vector<char> buf(4096);
    struct group gr {
    }, *found = nullptr;
    int rc;
    while ((rc = getgrgid_r(gid, &gr, buf.data(), buf.size(), &found)) == ERANGE &&
           buf.size() < kLookupBufferMax)
        buf.resize(buf.size() * 2);
    if (rc != 0 || !found)
        return false;
    std::vector<uid_t> members;
    for (char **m = found->gr_mem; m && *m; ++m)
        members.push_back(uid_of_login(*m));
    return qor_group_only_of(uid, members, primary_users(gid));
}

std::string qor_dir_fd_refusal(int fd, uid_t uid) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return std::string("it cannot be read: ") + strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != uid && uid != 0)
        return said("it belongs to uid %u", st.st_uid, 0);
    std::vector<AclEntry> acl;
    switch (read_acl(fd, &acl)) {
        case Acl::kRead:
            return acl_refusal(acl, st, uid);
        case Acl::kUnreadable:
            return "its access list cannot be read";
        case Acl::kNone:
            break;
    }
    if ((st.st_mode & S_IWOTH) != 0)
        return said("others can write it (mode %04o)", st.st_mode & 07777, 0);
    if ((st.st_mode & S_IWGRP) != 0 && !qor_group_is_private(st.st_gid, uid))
        return said("group %u, which has other users, can write it (mode %04o)", st.st_gid,
                    st.st_mode & 07777);
    return std::string();
}

int qor_settings_dir_open(const char *path, uid_t uid, std::string *why) {
    std::string target = path ? path : "";
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) {
        // 0700 whatever the umask; an access list the folder above passes on
        // is cut to the same by the mode.
        if ((errno != ENOENT || mkdir(target.c_str(), 0700) != 0) && errno != EEXIST) {
            *why = std::string("it cannot be made: ") + strerror(errno);
            return -1;
        }
    } else if (S_ISLNK(st.st_mode)) {
        // The user's own link is followed once, to a folder judged as any other.
        if (st.st_uid != uid && uid != 0) {
            *why = said("it is a link of uid %u", st.st_uid, 0);
            return -1;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
        if (n <= 0) {
            *why = std::string("its link cannot be read: ") + strerror(n < 0 ? errno : EINVAL);
            return -1;
        }
        link[n] = '\0';
        if (link[0] != '/') {
            const size_t slash = target.rfind('/');
            target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        } else {
            target = link;
        }
    }
    const int fd = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP)
            *why = target == path ? "it is a link" : "it is a link to a link";
        else if (err == ENOTDIR)
            *why = "it is not a folder";
        else
            *why = std::string("it cannot be opened: ") + strerror(err);
        return -1;
    }
    *why = qor_dir_fd_refusal(fd, uid);
    if (!why->empty()) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {

int s_held_fd = -1;
std::string s_held_path;

}  // namespace

void qor_settings_dir_hold(int fd, const char *name) {
    if (s_held_fd >= 0 && s_held_fd != fd)
        close(s_held_fd);
    s_held_fd = fd;
    s_held_path.clear();
    if (fd < 0)
        return;
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    struct stat held {
    }, seen{};
    const bool through = fstat(fd, &held) == 0 && stat(proc, &seen) == 0 && held.st_dev == seen.st_dev &&
                         held.st_ino == seen.st_ino;
    s_held_path = through ? proc : (name ? name : "");
}

const char *qor_settings_dir_path() {
    return s_held_path.c_str();
}

int qor_settings_dir_fd() {
    return s_held_fd;
}
