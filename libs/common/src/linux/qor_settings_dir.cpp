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

std::string said(const char *fmt, unsigned a, unsigned b) {
    char text[128];
    snprintf(text, sizeof text, fmt, a, b);
    return text;
}

// What makes a group that can write the folder not the user's private group;
// null when it is that group.
const char *group_not_private(gid_t gid, uid_t uid) {
    switch (qor_group_kind_of(gid, uid)) {
        case QorGroupKind::kPrivate:
            return nullptr;
        case QorGroupKind::kOtherMembers:
            return "which has other users";
        case QorGroupKind::kNotPrivate:
            break;
    }
    return "which is not the user's private group";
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
        if (e.tag != kAclGroupObj && e.tag != kAclGroup)
            continue;
        const char *const what = group_not_private(gid, uid);
        if (what)
            return said("its access list lets group %u, ", gid, 0) + what + ", write it";
    }
    return std::string();
}

// The names of the accounts of another uid than uid whose primary group is
// gid, of all the account database lists; false when it cannot be listed to
// its end. Runs at the start-up, before any other thread enumerates accounts.
bool list_primary_of(gid_t gid, uid_t uid, std::vector<std::string> *out) {
    std::vector<char> buf(4096);
    bool whole = true;
    setpwent();
    for (;;) {
        struct passwd pw {
        }, *entry = nullptr;
        const int rc = getpwent_r(&pw, buf.data(), buf.size(), &entry);
        if (rc == ERANGE && buf.size() < kLookupBufferMax) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || entry == nullptr) {
            whole = rc == ENOENT;
            break;
        }
        if (entry->pw_gid == gid && entry->pw_uid != uid)
            out->emplace_back(entry->pw_name);
    }
    endpwent();
    return whole;
}

}  // namespace

QorGroupKind qor_group_kind(const QorAccount &user, const QorGroup *group) {
    if (!group)
        return QorGroupKind::kNotPrivate;
    for (const std::string &m : group->members)
        if (m != user.name)
            return QorGroupKind::kOtherMembers;
    if (!group->primaryOf.empty())
        return QorGroupKind::kOtherMembers;
    if (!group->listed)
        return QorGroupKind::kNotPrivate;
    if (group->gid != user.gid || group->name != user.name || user.name.empty())
        return QorGroupKind::kNotPrivate;
    return QorGroupKind::kPrivate;
}

QorGroupKind qor_group_kind_of(gid_t gid, uid_t uid) {
    QorAccount user;
    std::vector<char> buf(4096);
    struct passwd pw {
    }, *who = nullptr;
    while (getpwuid_r(uid, &pw, buf.data(), buf.size(), &who) == ERANGE && buf.size() < kLookupBufferMax)
        buf.resize(buf.size() * 2);
    if (who) {
        user.name = who->pw_name;
        user.gid = who->pw_gid;
    }
    QorGroup group;
    struct group gr {
    }, *found = nullptr;
    while (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == ERANGE && buf.size() < kLookupBufferMax)
        buf.resize(buf.size() * 2);
    if (!found)
        return qor_group_kind(user, nullptr);
    group.gid = found->gr_gid;
    group.name = found->gr_name;
    for (char **m = found->gr_mem; m && *m; ++m)
        group.members.emplace_back(*m);
    group.listed = list_primary_of(gid, uid, &group.primaryOf);
    return qor_group_kind(user, &group);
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
    const char *const what = (st.st_mode & S_IWGRP) != 0 ? group_not_private(st.st_gid, uid) : nullptr;
    if (what)
        return said("group %u, ", st.st_gid, 0) + what +
               said(", can write it (mode %04o)", st.st_mode & 07777, 0);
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
