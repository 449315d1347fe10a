// Log-file helpers: working directory, redirection of standard error onto
// "<workdir>/<name>.log", the file's byte count and its rotation into
// "<name>.log.old" at QOR_LOG_ROTATE_LIMIT bytes, and the second log file with
// its own count. The counts and rotation run under the rotation mutex; lock
// order: rotation mutex, then root section. A log file is opened without
// following a link and without blocking, and only a regular file of this user
// with one name is used; a missing one is made 0600. When neither the log file
// nor the one in the current directory can be used, standard error stays where
// it was and no rotation runs; when that happens at a rotation (another user's
// file took the name meanwhile), the file standard error still holds is begun
// again in place at each limit, so the log keeps its bound. A working folder
// given by descriptor is reached through it (open and rename), so its name
// swapped afterwards changes nothing; its name is what the log lines show.
// The notes of a refused log file go to standard error's bounded write, never
// to standard output.
#include "qor_debug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor_fs.h"
#include "qor_thread.h"

namespace {

char s_workdir[4096];
int s_workdir_fd = -1;  // the folder held by descriptor, or -1: by its name
char s_base[256];
char s_logfile[272];
std::atomic<int> s_redirect{0};
uint32_t s_count = 0;  // guarded by s_rotation_mutex once initialised
qor_mutex_t s_rotation_mutex;

void rotation_lock() {
    if (g_qor_initialised.load())
        qor_mutex_lock(&s_rotation_mutex);
}

void rotation_unlock() {
    if (g_qor_initialised.load())
        qor_mutex_unlock(&s_rotation_mutex);
}

// Copies src into dst, cut to cap - 1 characters.
void copy_cut(char *dst, size_t cap, const char *src) {
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

const char *last_component(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The folder to reach path from, and path from it in *rel: the held work
// folder for a path in it, else the current folder.
int dir_of(const char *path, const char **rel) {
    const size_t n = strlen(s_workdir);
    *rel = path;
    if (s_workdir_fd < 0 || n == 0 || strncmp(path, s_workdir, n) != 0 ||
        (path[n] != '/' && s_workdir[n - 1] != '/'))
        return AT_FDCWD;
    const char *rest = path + n;
    while (*rest == '/')
        ++rest;
    *rel = rest;
    return s_workdir_fd;
}

// Opens a log file for appending, emptied with "w" once it has passed the
// checks of qor_open_own_file: another user's file, a link, a FIFO, a folder or
// a file with a second name is refused and left untouched.
int open_log_file(const char *path, const char *mode) {
    const char *rel = path;
    const int dir = dir_of(path, &rel);
    return qor_open_own_file_at(dir, rel, O_APPEND, mode[0] == 'w');
}

int rename_log_file(const char *from, const char *to) {
    const char *relFrom = from, *relTo = to;
    const int dirFrom = dir_of(from, &relFrom);
    const int dirTo = dir_of(to, &relTo);
    if (dirFrom == AT_FDCWD && dirTo == AT_FDCWD)
        return rename(from, to);
    return renameat(dirFrom, relFrom, dirTo, relTo);
}

// Points standard error at the file. On failure standard error stays as it was
// (unlike freopen, which closes it first).
bool reopen_stderr(const char *path, const char *mode) {
    int fd = open_log_file(path, mode);
    if (fd < 0)
        return false;
    fflush(stderr);
    if (fd != STDERR_FILENO) {
        int rc = dup2(fd, STDERR_FILENO);
        int saved = errno;
        close(fd);
        if (rc < 0) {
            errno = saved;
            return false;
        }
    } else {
        fcntl(fd, F_SETFD, 0);
    }
    clearerr(stderr);
    return true;
}

// True when something other than a regular file or a link holds the name, so
// no rename can replace it.
bool in_the_way(const char *path) {
    struct stat st {};
    const char *rel = path;
    const int dir = dir_of(path, &rel);
    return fstatat(dir, rel, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

// Raises the ids for the rename; an unprivileged process is refused with no effect.
struct RaisedIds {
    uid_t ruid = getuid();
    uid_t euid = geteuid();
    bool raised = false;
    RaisedIds() { raised = (ruid != 0 || euid != 0) && setreuid(0, 0) == 0; }
    void restore() {
        if (raised && setreuid(ruid, euid) != 0)
            QOR_ERROR("setreuid(%d, %d) failed: %s\n", static_cast<int>(ruid), static_cast<int>(euid),
                      strerror(errno));
        raised = false;
    }
};

// Empties the file standard error holds, when it is a regular file of this
// user with one name; false (nothing changed) otherwise.
bool truncate_stderr_file() {
    fflush(stderr);
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        st.st_nlink != 1 || ftruncate(STDERR_FILENO, 0) != 0)
        return false;
    clearerr(stderr);
    return true;
}

// After a rotation whose re-open was refused (s_logfile is empty then): keeps
// counting and rotating the file standard error holds, in place. Caller holds
// the rotation mutex.
void begin_in_place(const std::string &wanted) {
    if (!truncate_stderr_file())
        return;
    s_redirect.store(1);
    s_count = 0;
    fprintf(stderr, "Can't open %s again; the log is begun again in place\n", wanted.c_str());
}

}  // namespace

void qor_sys_init_workdir(const char *name, const char *dir, int redirect, int) {
    qor_sys_init_workdir_at(name, dir, -1, redirect);
}

void qor_sys_init_workdir_at(const char *name, const char *dir, int dir_fd, int redirect) {
    s_redirect.store(redirect);
    copy_cut(s_workdir, sizeof s_workdir, dir ? dir : "");
    s_workdir_fd = dir_fd;
    if (redirect == 1)
        (void)qor_sys_redirect_error(name, "a", false);
    // Made once: re-making a mutex another thread may hold is undefined.
    if (!g_qor_initialised.load()) {
        qor_mutex_init(&s_rotation_mutex);
        qor_mutex_init(&g_qor_root_mutex);
        g_qor_initialised.store(1);
    }
    QOR_DEBUG("%s, working directory is %s\n", name ? name : "", s_workdir);
}

void qor_sys_init(const char *name, int redirect, int reserved) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    qor_sys_init_workdir(name, cwd, redirect, reserved);
}

void qor_sys_fini(const char *) {
    if (!g_qor_initialised.exchange(0))
        return;
    qor_mutex_destroy(&g_qor_root_mutex);
    qor_mutex_destroy(&s_rotation_mutex);
}

const char *qor_sys_get_workdir() {
    return s_workdir;
}

uint32_t qor_sys_log_byte_count() {
    rotation_lock();
    uint32_t n = s_count;
    rotation_unlock();
    return n;
}

const char *qor_sys_log_file_name() {
    return s_logfile;
}

int qor_sys_redirect_error(const char *name, const char *mode, bool restart_count) {
    rotation_lock();
    if (!restart_count)
        s_redirect.store(1);
    std::string wanted = s_logfile;
    bool ok = false;
    if (name) {
        // A base too long for the buffer is refused whole, never cut.
        const std::string base = std::string(s_workdir) + "/" + last_component(name);
        wanted = base + ".log";
        if (base.size() >= sizeof s_base) {
            errno = ENAMETOOLONG;
        } else {
            copy_cut(s_base, sizeof s_base, base.c_str());
            copy_cut(s_logfile, sizeof s_logfile, wanted.c_str());
            ok = reopen_stderr(s_logfile, mode);
        }
    } else {
        ok = reopen_stderr(s_logfile, mode);
    }
    if (!ok) {
        // Said on standard error, which stays where it was, through its
        // bounded write: standard output may be a pipe or terminal nobody reads.
        qor_debug_print_now(__LINE__, "Failed to redirect error to %s (%s)\n", wanted.c_str(),
                            strerror(errno));
        std::string base = last_component(name ? name : s_base);
        copy_cut(s_base, sizeof s_base, base.c_str());
        copy_cut(s_logfile, sizeof s_logfile, (base + ".log").c_str());
        qor_debug_print_now(__LINE__, "Attempt to redirect error to %s\n", s_logfile);
        if (!reopen_stderr(s_logfile, "w")) {
            qor_debug_print_now(__LINE__, "Failed to redirect error to %s (%s)\n", s_logfile,
                                strerror(errno));
            // Nothing of this process's is there to count or to rename.
            s_redirect.store(0);
            s_logfile[0] = '\0';
            rotation_unlock();
            return -1;
        }
    }
    if (restart_count)
        s_count = 0;
    else
        qor_sys_redirect_error_size_reset();
    rotation_unlock();
    return 0;
}

void qor_sys_redirect_error_size_reset() {
    if (!s_redirect.load())
        return;
    rotation_lock();
    long pos = -1;
    if (fseek(stderr, 0, SEEK_END) == 0)
        pos = ftell(stderr);
    if (pos < 0) {
        s_count = 0;
        QOR_ERROR("Can't fseek stderr file to accurately calculate log rotations\n");
    } else {
        s_count = pos > static_cast<long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(pos);
    }
    rotation_unlock();
}

int qor_sys_rotate_log(int64_t bytes) {
    if (!s_redirect.load() || bytes < 1)
        return 0;
    rotation_lock();
    uint64_t sum = static_cast<uint64_t>(s_count) + static_cast<uint64_t>(bytes);
    s_count = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    int result = 0;
    if (s_count >= QOR_LOG_ROTATE_LIMIT && s_logfile[0] == '\0') {
        // No name to rename or open: the file standard error holds is begun again.
        if (truncate_stderr_file()) {
            s_count = 0;
            result = 1;
        }
    } else if (s_count >= QOR_LOG_ROTATE_LIMIT) {
        std::string current = s_logfile;
        std::string target = current + ".old";
        qor_root_lock();
        RaisedIds ids;
        if (rename_log_file(current.c_str(), target.c_str()) == 0) {
            const bool reopened = qor_sys_redirect_error(nullptr, "w", true) == 0;
            ids.restore();
            qor_root_unlock();
            if (!reopened)
                begin_in_place(current);
            result = 1;
        } else {
            const int err = errno;
            // A folder (or the like) holding the old name, or another user's
            // entry in a sticky folder (EPERM), is left as it is and the file
            // is begun again in place, so the log keeps its limit.
            const bool blocked = err == EPERM || in_the_way(target.c_str());
            const bool reopened = blocked && qor_sys_redirect_error(nullptr, "w", true) == 0;
            ids.restore();
            qor_root_unlock();
            if (blocked && !reopened)
                begin_in_place(current);
            fprintf(stderr, "Can't rename %s to %s: %s%s\n", current.c_str(), target.c_str(), strerror(err),
                    blocked ? "; the log is begun again" : "");
            if (blocked)
                result = 1;
            else
                (void)qor_sys_redirect_error(nullptr, "a", false);
        }
    }
    rotation_unlock();
    return result;
}

bool qor_sys_log_file_too_big(const char *path) {
    if (!path)
        return false;
    char cut[1024];
    copy_cut(cut, sizeof cut, path);
    int fd = open(cut, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    bool big = fstat(fd, &st) == 0 && st.st_size > 0x9FFFFF;
    close(fd);
    return big;
}

namespace {

int s_second_fd = -1;  // guarded by s_rotation_mutex once initialised
uint32_t s_second_count = 0;

}  // namespace

int qor_sys_second_log_open(const char *name) {
    const char *file = name ? last_component(name) : "";
    const std::string path = std::string(s_workdir) + "/" + file;
    if (file[0] == '\0' || strcmp(file, ".") == 0 || strcmp(file, "..") == 0 ||
        path.size() >= sizeof s_logfile) {
        QOR_ERROR("Refused second log file name of %zu characters\n", strlen(file));
        return -1;
    }
    int fd = open_log_file(path.c_str(), "a");
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        QOR_ERROR("Cannot open the second log file %s: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0)
            close(fd);
        return -1;
    }
    rotation_lock();
    if (s_second_fd >= 0)
        close(s_second_fd);
    s_second_fd = fd;
    s_second_count =
        st.st_size > static_cast<off_t>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    rotation_unlock();
    return 0;
}

long qor_sys_second_log_write(const char *data, size_t len) {
    if (!data)
        return -1;
    rotation_lock();
    long written = -1;
    if (s_second_fd >= 0) {
        const size_t room = s_second_count < QOR_LOG_SECOND_LIMIT ? QOR_LOG_SECOND_LIMIT - s_second_count : 0;
        const size_t n = len < room ? len : room;
        size_t done = 0;
        while (done < n) {
            ssize_t w = write(s_second_fd, data + done, n - done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        s_second_count += static_cast<uint32_t>(done);
        written = done == n ? static_cast<long>(done) : -1;
    }
    rotation_unlock();
    return written;
}

bool qor_sys_second_log_full() {
    rotation_lock();
    bool full = s_second_fd >= 0 && s_second_count >= QOR_LOG_SECOND_LIMIT;
    rotation_unlock();
    return full;
}

uint32_t qor_sys_second_log_byte_count() {
    rotation_lock();
    uint32_t n = s_second_count;
    rotation_unlock();
    return n;
}

void qor_sys_second_log_close() {
    rotation_lock();
    if (s_second_fd >= 0)
        close(s_second_fd);
    s_second_fd = -1;
    s_second_count = 0;
    rotation_unlock();
}
