// Log-file helpers: working directory, redirection of standard error onto
// "<workdir>/<name>.log", the file's byte count and its rotation into
// "<name>.log.old" at QOR_LOG_ROTATE_LIMIT bytes. The count and rotation run
// under the rotation mutex; lock order: rotation mutex, then root section.
#include "qor_debug.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor_thread.h"

namespace {

char s_workdir[4096];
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

// Points standard error at the file. On failure standard error stays as it was
// (unlike freopen, which closes it first).
bool reopen_stderr(const char *path, const char *mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode[0] == 'w' ? O_TRUNC : O_APPEND);
    int fd = open(path, flags, 0666);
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

}  // namespace

void qor_sys_init_workdir(const char *name, const char *dir, int redirect, int) {
    s_redirect.store(redirect);
    copy_cut(s_workdir, sizeof s_workdir, dir ? dir : "");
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
    if (name) {
        std::string base = std::string(s_workdir) + "/" + last_component(name);
        copy_cut(s_base, sizeof s_base, base.c_str());
        copy_cut(s_logfile, sizeof s_logfile, (std::string(s_base) + ".log").c_str());
    }
    if (!reopen_stderr(s_logfile, mode)) {
        printf("Failed to redirect error to %s (%s)\n", s_logfile, strerror(errno));
        std::string base = last_component(s_base);
        copy_cut(s_base, sizeof s_base, base.c_str());
        copy_cut(s_logfile, sizeof s_logfile, (base + ".log").c_str());
        printf("Attempt to redirect error to %s\n", s_logfile);
        if (!reopen_stderr(s_logfile, "w")) {
            printf("Failed to redirect error to %s (%s)\n", s_logfile, strerror(errno));
            fflush(stdout);
            rotation_unlock();
            return -1;
        }
        fflush(stdout);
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
    if (s_count >= QOR_LOG_ROTATE_LIMIT) {
        std::string current = s_logfile;
        std::string target = current + ".old";
        qor_root_lock();
        RaisedIds ids;
        if (rename(current.c_str(), target.c_str()) == 0) {
            (void)qor_sys_redirect_error(nullptr, "w", true);
            ids.restore();
            qor_root_unlock();
            result = 1;
        } else {
            int err = errno;
            ids.restore();
            qor_root_unlock();
            fprintf(stderr, "Can't rename %s to %s: %s\n", current.c_str(), target.c_str(), strerror(err));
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
    int fd = open(cut, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool big = fstat(fd, &st) == 0 && st.st_size > 0x9FFFFF;
    close(fd);
    return big;
}
