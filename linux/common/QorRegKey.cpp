#include "QorRegKey.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "ObjDB.h"
#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_linux.h"
#include "qor_obj.h"
#include "qor_xml.h"

qor_mutex_t g_qor_reg_mutex;

namespace {

std::once_flag g_reg_mutex_once;

void reg_mutex_init() {
    std::call_once(g_reg_mutex_once, [] { qor_mutex_init(&g_qor_reg_mutex); });
}

// Made at static initialisation; the once-flag also covers keys made by other
// static initialisers that run first.
struct RegMutexInit {
    RegMutexInit() { reg_mutex_init(); }
} g_reg_mutex_init;

const mode_t kUserFileMode = 0600;
// The per-user file last found read-only, so that it is reported once; registry
// lock held.
std::string s_readOnlyReported;

// A damaged file as it was when reported: the same entry, unchanged, is not
// reported again.
struct DamagedEntry {
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
};
// The damaged entry last reported, by path (the machine-wide file and the
// per-user file); registry lock held. Made at first use, as a key may be made
// by another static initialiser.
std::map<std::string, DamagedEntry> &DamageReported() {
    static std::map<std::string, DamagedEntry> reported;
    return reported;
}

// True for the first key that finds this damaged entry: a file that stays
// damaged (read-only, or machine-wide) is reported once however many keys read
// it, and again once it has changed.
bool first_damage_report(const char *path, const struct stat &st) {
    const DamagedEntry now = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    std::map<std::string, DamagedEntry> &reported = DamageReported();
    auto it = reported.find(path);
    if (it != reported.end()) {
        const DamagedEntry &was = it->second;
        if (was.dev == now.dev && was.ino == now.ino && was.size == now.size &&
            was.mtime.tv_sec == now.mtime.tv_sec && was.mtime.tv_nsec == now.mtime.tv_nsec)
            return false;
    }
    reported[path] = now;
    return true;
}

// The error a file last failed to open with, by path; registry lock held. A
// file that stays missing or unreadable is reported once however many keys
// read it, and again after it has once been opened.
std::map<std::string, int> &OpenFailureReported() {
    static std::map<std::string, int> reported;
    return reported;
}

bool first_open_failure(const char *path, int err) {
    std::map<std::string, int> &reported = OpenFailureReported();
    auto it = reported.find(path);
    if (it != reported.end() && it->second == err)
        return false;
    reported[path] = err;
    return true;
}

void opened_again(const char *path) {
    OpenFailureReported().erase(path);
}

// Logs a failed open of a settings file, once while it fails the same way.
void report_open_failure(const char *path, int err) {
    if (!first_open_failure(path, err))
        return;
    if (err == ENOENT)
        QOR_ERROR("Registry file %s doesn't exist\n", path);
    QOR_ERROR("Failed to open registry file %s with error %d\n", path, err);
}

// No settings file comes near this (a few sections of short values); a larger
// one is not read.
const off_t kFileSizeLimit = 16 * 1024 * 1024;

bool write_all(int fd, const char *p, size_t len) {
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void wipe_text(char *text, size_t len) {
    if (text) {
        OPENSSL_cleanse(text, len);
        free(text);
    }
}

// Reads the whole open file into a new NUL-terminated text (free()) and sets
// *got to the bytes read (a NUL byte inside makes it longer than the text);
// null on error and for a file above the size limit.
char *read_whole_file(int fd, const char *path, size_t *got_out) {
    *got_out = 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) {
        QOR_ERROR("Failed to read registry file %s with error %d\n", path, errno);
        return nullptr;
    }
    if (st.st_size > kFileSizeLimit) {
        QOR_ERROR("Registry file %s holds %lld bytes, more than %lld: not read\n", path,
                  static_cast<long long>(st.st_size), static_cast<long long>(kFileSizeLimit));
        return nullptr;
    }
    size_t size = static_cast<size_t>(st.st_size);
    char *text = static_cast<char *>(malloc(size + 1));
    if (!text)
        return nullptr;
    size_t got = 0;
    while (got < size) {
        ssize_t n = pread(fd, text + got, size - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    text[got] = '\0';
    *got_out = got;
    if (got < size) {
        QOR_ERROR("Failed to read registry file %s with error %d\n", path, errno);
        wipe_text(text, got);
        return nullptr;
    }
    return text;
}

// The folder part of a path: "/" for a file in the root, "." for a bare name.
CString folder_of(const char *path) {
    const char *slash = strrchr(path, '/');
    if (!slash)
        return CString(".");
    if (slash == path)
        return CString("/");
    return CString(path, static_cast<int>(slash - path));
}

bool same_text(const char *a, const char *b) {
    return strcmp(a ? a : "", b ? b : "") == 0;
}

// True when both trees hold the same elements and texts, children matched by
// key whatever their order. Attributes are not written by a key, so any makes
// the trees count as different.
bool same_tree(qor_obj *a, qor_obj *b) {
    if (!a || !b)
        return a == b;
    if (!same_text(qor_obj_get_name(a), qor_obj_get_name(b)) || qor_obj_get_attribute_count(a) != 0 ||
        qor_obj_get_attribute_count(b) != 0 || qor_obj_get_child_count(a) != qor_obj_get_child_count(b))
        return false;
    if (qor_obj_get_child_count(a) == 0)
        return true;
    qor_obj_iter *it = qor_obj_iter_construct(a);
    if (!it)
        return false;
    bool same = true;
    const char *key = nullptr;
    qor_obj *child = nullptr;
    while (same && qor_obj_iter_next(it, &key, &child) == 0)
        same = same_tree(child, qor_obj_get_child(b, key));
    qor_obj_iter_destruct(it);
    return same;
}

// The longest run of characters between a '>' and the next '<', as an element's
// text is written (a rewrite never writes one longer than the reader takes).
size_t longest_text_run(const char *text) {
    size_t longest = 0;
    for (const char *p = strchr(text, '>'); p;) {
        const char *lt = strchr(p + 1, '<');
        const size_t n = lt ? static_cast<size_t>(lt - p - 1) : strlen(p + 1);
        if (n > longest)
            longest = n;
        p = lt ? strchr(lt, '>') : nullptr;
    }
    return longest;
}

// mkstemp's replacement characters.
bool is_temp_suffix(const char *s) {
    for (int i = 0; i < 6; i++) {
        char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return s[6] == '\0';
}

}  // namespace

void qor_reg_lock() {
    reg_mutex_init();
    qor_mutex_lock(&g_qor_reg_mutex);
}

void qor_reg_unlock() {
    qor_mutex_unlock(&g_qor_reg_mutex);
}

bool CQorRegKey::IsValidName(const char *name) {
    if (!name || name[0] == '\0')
        return false;
    size_t len = strlen(name);
    // The tag limit of a node, with its NUL.
    if (len >= QOR_OBJ_TAG_LIMIT)
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++) {
        if (*p <= ' ' || *p == 0x7f || *p == '<' || *p == '>')
            return false;
    }
    // "x/" reads back as the empty element x; a leading digit is written with a
    // "Number" prefix; "!" and "?" start comments and declarations, "/" an end tag; a "___"
    // suffix is taken for a repeat of the tag when the element is written.
    if (name[len - 1] == '/')
        return false;
    if ((name[0] >= '0' && name[0] <= '9') || name[0] == '!' || name[0] == '?' || name[0] == '/')
        return false;
    return strstr(name, "___") == nullptr;
}

CQorRegKey::CQorRegKey(const char *company, const char *product, const char *section, bool system)
    : m_csCompany(company),
      m_csProduct(product),
      m_csSection(section),
      m_bSystem(system),
      m_fd(-1),
      m_pDoc(nullptr),
      m_pSection(nullptr),
      m_bDirty(false),
      m_pReadText(nullptr),
      m_nReadLen(0) {
    m_szPath[0] = '\0';
    Open();
}

void CQorRegKey::Open() {
    const char *file = m_bSystem ? QOR_REG_SYSTEM_FILE : QOR_REG_USER_FILE;
    if (!qor_get_full_path(file, m_bSystem ? 1 : 0, m_szPath, sizeof(m_szPath))) {
        QOR_ERROR("Failed to open registry file %s with error %d\n", file, EINVAL);
        m_szPath[0] = '\0';
        return;
    }
    // Opened and read under the lock, so no rewrite of another key comes between.
    qor_reg_lock();
    if (m_bSystem ? OpenSystemFile() : OpenUserFile())
        LoadDocument();
    qor_reg_unlock();
}

// The deployed file may be a link; anything but a regular file (a FIFO would
// block the reader) counts as missing.
bool CQorRegKey::OpenSystemFile() {
    m_fd = open(m_szPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st = {};
    int err = errno;
    if (m_fd >= 0 && (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(m_fd);
        m_fd = -1;
    }
    if (m_fd < 0) {
        report_open_failure(m_szPath, err);
        return false;
    }
    opened_again(m_szPath);
    return true;
}

// The per-user file is used only as a regular file of this user (of the
// folder's owner when run as root) with no other name, opened without following
// a link; its mode is set on the open descriptor. Anything else at the path (a
// link, dangling or not, a FIFO, a folder, another user's file, a file with a
// second hard link) is left untouched, is not read, and counts as a damaged
// file: the key starts from a fresh document, and the rewrite first keeps the
// entry aside (KeepDamaged).
//
// A file this user cannot write (mode 0400 or 0444, a read-only mount) is read
// and its values used, its mode kept; changes are not saved, which is logged
// once for as long as the file stays so.
bool CQorRegKey::OpenUserFile() {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    m_bWritable = true;
    m_fd = open(m_szPath, O_RDWR | O_CREAT | flags, kUserFileMode);
    const int err = errno;
    if (m_fd < 0 && (err == EACCES || err == EROFS)) {
        m_fd = open(m_szPath, O_RDONLY | flags);
        m_bWritable = m_fd < 0;
    }
    struct stat st;
    const bool seen = m_fd >= 0 ? fstat(m_fd, &st) == 0 : lstat(m_szPath, &st) == 0;
    if (seen) {
        m_entryDev = st.st_dev;
        m_entryIno = st.st_ino;
        m_bHaveEntry = true;
    }
    if (seen && (!S_ISREG(st.st_mode) || !OwnedAsExpected(st.st_uid) || st.st_nlink != 1)) {
        if (first_damage_report(m_szPath, st)) {
            QOR_WARN("Recovering from corrupted Registry File: %s\n", m_szPath);
            QOR_ERROR(
                "Registry file %s is not a regular file of uid %u with one name (type %o, owner %u, "
                "%lu names): not used\n",
                m_szPath, static_cast<unsigned>(geteuid()), static_cast<unsigned>(st.st_mode & S_IFMT),
                static_cast<unsigned>(st.st_uid), static_cast<unsigned long>(st.st_nlink));
        }
        if (m_fd >= 0)
            close(m_fd);
        m_fd = -1;
        m_bDamaged = true;
        m_bWritable = true;
        return true;  // a fresh document, written back at destruction
    }
    if (m_fd < 0) {
        m_bWritable = false;
        report_open_failure(m_szPath, err);
        return false;
    }
    opened_again(m_szPath);
    if (!m_bWritable) {
        if (s_readOnlyReported != m_szPath) {
            QOR_WARN(
                "Registry file %s cannot be written (error %d): it is read, and changes will not be "
                "saved\n",
                m_szPath, err);
            s_readOnlyReported = m_szPath;
        }
        return true;
    }
    s_readOnlyReported.clear();
    if (fchmod(m_fd, kUserFileMode) != 0) {
        m_bWritable = false;
        QOR_ERROR("Failed to set permissions for registry file %s with error %d\n", m_szPath, errno);
        return false;
    }
    return true;
}

// This user, or the owner of the file's folder when run as root (root seeds
// and rewrites a user's file for that user).
bool CQorRegKey::OwnedAsExpected(uid_t owner) const {
    const uid_t self = geteuid();
    if (owner == self)
        return true;
    struct stat dir;
    return self == 0 && stat(folder_of(m_szPath).GetString(), &dir) == 0 && dir.st_uid == owner;
}

// Registry lock held. A file that cannot be read whole (a read error, a NUL
// byte inside, text that does not parse, another root element, a text longer
// than the reader takes) is marked damaged, so a rewrite keeps it first. Text
// before a NUL byte that still parses, and a cut text, are used as read.
void CQorRegKey::LoadDocument() {
    size_t got = 0;
    char *text = m_fd >= 0 ? read_whole_file(m_fd, m_szPath, &got) : nullptr;
    if (m_fd >= 0 && (!text || strlen(text) != got))
        m_bDamaged = true;
    // Asked only once damage is found, and at most once per key.
    int report = -1;
    auto reports = [&] {
        struct stat st;
        if (report < 0)
            report = fstat(m_fd, &st) == 0 && first_damage_report(m_szPath, st) ? 1 : 0;
        return report == 1;
    };
    if (text && text[0] != '\0') {
        auto *doc = new ObjDB();
        // A page in place of XML is refused before parsing, so its text is not logged.
        bool parsed = ObjDB::IsCompatibleXml(text) && doc->SetDoc(text);
        if (!parsed) {
            if (reports())
                QOR_WARN("Recovering from corrupted Registry File: %s\n", m_szPath);
            delete doc;
            m_bDamaged = true;
        } else {
            Obj *root = doc->GetRootObj();
            const char *rootName = root ? root->GetName() : nullptr;
            if (!rootName || strcmp(rootName, m_csProduct.GetString()) != 0) {
                delete doc;
                m_bDamaged = true;
            } else {
                m_pDoc = doc;
                if (strlen(text) != got && reports())
                    QOR_WARN("Recovering from corrupted Registry File: %s\n", m_szPath);
                const size_t run = longest_text_run(text);
                if (run > QOR_XML_TEXT_MAX) {
                    if (reports())
                        QOR_ERROR(
                            "Registry file %s holds a text of %zu characters, more than %zu: it is read "
                            "cut\n",
                            m_szPath, run, QOR_XML_TEXT_MAX);
                    m_bDamaged = true;
                }
            }
        }
    }
    if (text && m_pDoc && !m_bSystem) {
        m_pReadText = text;
        m_nReadLen = got;
    } else if (text) {
        wipe_text(text, got);
    }
    if (!m_pDoc) {
        m_pDoc = new ObjDB(nullptr, m_csProduct.GetString());
        m_bDirty = true;
    }

    const char *section = m_csSection.GetString();
    Obj *root = m_pDoc->GetRootObj();
    qor_obj *node = nullptr;
    if (!IsValidName(section))
        QOR_ERROR("Refused registry section name of %d characters\n",
                  section ? static_cast<int>(strlen(section)) : 0);
    else if (root)
        node = root->GetOrCreateChild(m_pDoc->GetAllocator(), section);
    if (!node) {
        QOR_INFO("Cannot find %s reg %s\n", m_bSystem ? "sys" : "usr", section ? section : "");
        return;
    }
    m_pSection = new Obj(node);
}

CQorRegKey::~CQorRegKey() {
    qor_reg_lock();
    if (m_bDirty && m_pDoc && !m_bSystem && m_bWritable && EntryReplaced())
        Reload();
    if (m_bDirty && m_pDoc && !m_bSystem && m_bWritable) {
        char *text = nullptr;
        uint32_t size = 0;
        if (m_pDoc->GetDoc(&text, &size) && text && size > 0) {
            // Unchanged content is not rewritten (and not logged: status messages save often).
            if (!SameAsRead(text, size - 1) && (!KeepDamaged() || !WriteBack(text, size - 1)))
                QOR_ERROR("Failed to write registry file %s\n", m_szPath);
            OPENSSL_cleanse(text, size);
            m_pDoc->FreeDoc(text, size);
        }
    }
    if (m_fd >= 0)
        close(m_fd);
    wipe_text(m_pReadText, m_nReadLen);
    delete m_pSection;
    delete m_pDoc;
    qor_reg_unlock();
}

// Registry lock held. True when the entry at the path is no longer the one
// this key read: another key rewrote the file, or kept it aside, since. The
// open descriptor keeps the read file's inode from being reused.
bool CQorRegKey::EntryReplaced() const {
    struct stat st;
    if (lstat(m_szPath, &st) != 0)
        return m_bHaveEntry;
    return !m_bHaveEntry || st.st_dev != m_entryDev || st.st_ino != m_entryIno;
}

// Registry lock held. Reads the current file afresh and sets on it the values
// this key set, in the order they were last set, so the rewrite keeps what
// other keys wrote meanwhile.
void CQorRegKey::Reload() {
    ObjDB *oldDoc = m_pDoc;
    Obj *oldSection = m_pSection;
    wipe_text(m_pReadText, m_nReadLen);
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_pDoc = nullptr;
    m_pSection = nullptr;
    m_pReadText = nullptr;
    m_nReadLen = 0;
    m_bDirty = false;
    m_bDamaged = false;
    m_bHaveEntry = false;
    if (OpenUserFile())
        LoadDocument();
    if (m_pSection && oldSection) {
        for (const std::string &name : m_setNames) {
            const char *text = oldSection->GetChildValue(name.c_str());
            if (text) {
                m_pSection->SetChildValue(name.c_str(), text);
                m_bDirty = true;
            }
        }
    }
    delete oldSection;
    delete oldDoc;
}

// Registry lock held; before a rewrite. A damaged entry that is still the one
// this key found is moved to "<file>.damaged-XXXXXX" beside it (a regular file
// of this user stays at its mode 0600), so the rewrite loses nothing. False,
// and no rewrite, when it cannot be kept.
bool CQorRegKey::KeepDamaged() {
    struct stat st;
    if (!m_bDamaged || !m_bHaveEntry || lstat(m_szPath, &st) != 0 || st.st_dev != m_entryDev ||
        st.st_ino != m_entryIno)
        return true;  // nothing there, or another key already kept and replaced it
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return true;
    char kept[QOR_REG_PATH_SIZE + 16];
    if (snprintf(kept, sizeof(kept), "%s.damaged-XXXXXX", m_szPath) >= static_cast<int>(sizeof(kept)))
        return false;
    // The exclusive placeholder reserves the name; the rename replaces it.
    const int fd = mkstemp(kept);
    if (fd < 0 || close(fd) != 0 || rename(m_szPath, kept) != 0) {
        QOR_ERROR("Cannot keep the damaged registry file %s with error %d: it is not rewritten\n", m_szPath,
                  errno);
        if (fd >= 0)
            unlink(kept);
        return false;
    }
    QOR_ERROR("Registry file %s could not be read whole: kept as %s\n", m_szPath, kept);
    m_bHaveEntry = false;
    return true;
}

// Registry lock held. The same bytes, or the same content in another order.
bool CQorRegKey::SameAsRead(const char *text, size_t len) const {
    if (!m_pReadText)
        return false;
    if (len == m_nReadLen && memcmp(text, m_pReadText, len) == 0)
        return true;
    ObjDB read;
    if (!read.SetDoc(m_pReadText))
        return false;
    Obj *was = read.GetRootObj();
    Obj *now = m_pDoc->GetRootObj();
    return was && now && same_tree(was->GetNode(), now->GetNode());
}

// The text goes to a temporary file beside the original, is synced, and replaces
// the original by rename; on any failure the original stays as it was.
bool CQorRegKey::WriteBack(const char *text, size_t len) {
    char tmp[QOR_REG_PATH_SIZE + 8];
    if (snprintf(tmp, sizeof(tmp), "%s.XXXXXX", m_szPath) >= static_cast<int>(sizeof(tmp)))
        return false;
    int fd = mkstemp(tmp);
    if (fd < 0) {
        QOR_ERROR("Failed to create temporary registry file %s with error %d\n", tmp, errno);
        return false;
    }
    bool ok = fchmod(fd, kUserFileMode) == 0;
    struct stat st;
    // Written for another user (as root), the file keeps its owner (a fresh
    // one in place of a damaged entry takes the folder's).
    if (ok && geteuid() == 0 &&
        (m_fd >= 0 ? fstat(m_fd, &st) : stat(folder_of(m_szPath).GetString(), &st)) == 0)
        ok = fchown(fd, st.st_uid, st.st_gid) == 0;
    ok = ok && write_all(fd, text, len) && fsync(fd) == 0;
    int err = errno;
    if (close(fd) != 0)
        ok = false;
    if (ok && rename(tmp, m_szPath) != 0) {
        err = errno;
        ok = false;
    }
    if (!ok) {
        QOR_ERROR("Failed to write temporary registry file %s with error %d\n", tmp, err);
        unlink(tmp);
        return false;
    }
    // Make the rename itself durable.
    int dfd = open(folder_of(m_szPath).GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd);
        close(dfd);
    }
    return true;
}

int qor_reg_remove_stale_temporaries() {
    char path[QOR_REG_PATH_SIZE];
    if (!qor_get_full_path(QOR_REG_USER_FILE, 0, path, sizeof(path)))
        return -1;
    CString folder = folder_of(path);
    int dfd = open(folder.GetString(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = dfd >= 0 ? fdopendir(dfd) : nullptr;
    if (!dir) {
        if (dfd >= 0)
            close(dfd);
        if (errno == ENOENT)
            return 0;
        QOR_ERROR("Cannot read the settings folder %s with error %d\n", folder.GetString(), errno);
        return -1;
    }
    const size_t prefixLen = strlen(QOR_REG_USER_FILE);
    const uid_t uid = geteuid();
    int removed = 0;
    while (struct dirent *e = readdir(dir)) {
        const char *name = e->d_name;
        if (strncmp(name, QOR_REG_USER_FILE, prefixLen) != 0 || name[prefixLen] != '.' ||
            !is_temp_suffix(name + prefixLen + 1))
            continue;
        struct stat st;
        if (fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_uid != uid)
            continue;
        if (unlinkat(dfd, name, 0) == 0) {
            QOR_INFO("Removed the stale settings temporary file %s\n", name);
            removed++;
        } else {
            QOR_ERROR("Cannot remove the stale settings temporary file %s with error %d\n", name, errno);
        }
    }
    closedir(dir);
    return removed;
}

int qor_reg_NotifyChangeKeyValue() {
    QOR_WARN("qor_reg_NotifyChangeKeyValue() not implemented yet\n");
    return 0;
}
