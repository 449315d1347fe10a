// Fork-and-exec runners, the log-collection script runner and the permission
// fixes of log and program files. Paths from the directories never pass
// through a shell: the script runs with an argument vector and the
// permissions change through glob(3) and chmod(2).
#include "qor_sys.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_linux.h"

// Starts child processes and strips permission bits from files. The shell and argument-vector
// runners end in run_child, which closes inherited descriptors before exec and then waits or
// returns at once. qor_sys_spawn_reader instead returns the read end of a pipe on the child's
// standard output; its caller, such as CollectDebugLogsScript, must close that and reap the child.
// The permission fixes go through clear_mode and carry on after a failure, so one bad file does
// not stop the rest.
extern char **environ;

namespace {

constexpr size_t kScriptPathSize = 4096;

// Highest descriptor number worth closing, read before fork.
long fd_limit() {
    struct rlimit rl;
    // An unlimited soft limit gives no usable loop bound, so sysconf is asked next and 1024 is the
    // last resort.
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        return static_cast<long>(rl.rlim_cur);
    const long n = sysconf(_SC_OPEN_MAX);
    return n > 0 ? n : 1024;
}

// Async-signal-safe: used in the child between fork and exec.
void close_from_3(long limit) {
#ifdef SYS_close_range
    // One call closes everything from 3 upwards. If the kernel refuses it, the loop below closes
    // the numbers one by one, and those not open merely fail.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
        return;
#endif
    for (long fd = 3; fd < limit; ++fd)
        close(static_cast<int>(fd));
}

// 0 for exit 0, -1 for a nonzero exit or a wait error, the raw status for a signal.
int wait_child(pid_t child) {
    int status = 0;
    for (;;) {
        if (waitpid(child, &status, 0) == child)
            break;
        // A signal handler can interrupt the wait without the child having ended, so EINTR means
        // try again.
        if (errno != EINTR)
            return -1;
    }
    // Exit code 3 becomes -1, while a child killed by signal 9 without a core dump gives 9, so a
    // positive result means a signal.
    if (WIFSIGNALED(status))
        return status;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

int run_child(const char *path, const char *const argv[], bool wait, pid_t *pid) {
    const long limit = fd_limit();
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        close_from_3(limit);
        execv(path, const_cast<char *const *>(argv));
        // _exit skips the parent's exit handlers and does not flush its copied stdio buffers a
        // second time. A waiting caller sees this 127 as -1.
        _exit(127);
    }
    if (pid)
        *pid = child;
    // Without wait, 0 says only that the fork worked; a failed exec goes unreported and reaping is
    // left to the calling process.
    return wait ? wait_child(child) : 0;
}

int run_shell(const char *line, bool wait, pid_t *pid) {
    if (line == nullptr)
        return -1;
    // The shell interprets the line, so callers must quote whatever it should take literally.
    const char *argv[] = {"sh", "-c", line, nullptr};
    return run_child("/bin/sh", argv, wait, pid);
}

// Backslash before each glob metacharacter so a directory matches literally.
std::string glob_escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        // A directory "/a[1]" becomes "/a\[1\]", which glob matches as the plain name.
        if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::string without_trailing_slash(std::string dir) {
    // The size test keeps the root directory as "/", while "/var/log//" becomes "/var/log".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// Clears the bits in 'clear' on one path (following links, as chmod(1) does).
bool clear_mode(const char *path, mode_t clear) {
    struct stat st;
    if (stat(path, &st) != 0) {
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "chmod: cannot access %s\n", path);
        return false;
    }
    // The mask keeps the set-id and sticky bits along with the permissions. Clearing write and
    // execute for others turns 0666 into 0664.
    const mode_t mode = st.st_mode & 07777;
    // Skipping a needless chmod also avoids a failure on files of another owner whose mode is
    // already right.
    if ((mode & clear) == 0)
        return true;
    if (chmod(path, mode & ~clear) != 0) {
        QOR_LOG_ERRNO(QOR_LOG_ERROR, "chmod %s failed\n", path);
        return false;
    }
    return true;
}

// Applies clear_mode to "<dir>/<pattern>"; no match is not a failure.
bool clear_mode_glob(const std::string &dir, const char *pattern, mode_t clear) {
    // The pattern is added after the escaping, so its own wildcards still work.
    const std::string full = glob_escape(without_trailing_slash(dir)) + "/" + pattern;
    glob_t g;
    // Zeroed so that globfree below is valid even when glob finds nothing or fails.
    memset(&g, 0, sizeof(g));
    const int rc = glob(full.c_str(), 0, nullptr, &g);
    bool ok = true;
    if (rc == 0) {
        // clear_mode stands left of the && so that it runs for every match, even after an earlier
        // one failed.
        for (size_t i = 0; i < g.gl_pathc; ++i)
            ok = clear_mode(g.gl_pathv[i], clear) && ok;
    } else if (rc != GLOB_NOMATCH) {
        QOR_ERROR("glob(%s) failed: %d\n", full.c_str(), rc);
        ok = false;
    }
    globfree(&g);
    return ok;
}

}  // namespace

// argv[0] must be a path, as posix_spawn does not search PATH.
int qor_sys_spawn_reader(const char *const argv[], pid_t *child) {
    if (argv == nullptr || argv[0] == nullptr || child == nullptr)
        return -1;
    int fds[2];
    // Both pipe ends close on exec; the copy that dup2 places on standard output does not carry
    // that flag and stays open in the child.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    int rc = posix_spawn(child, argv[0], &actions, nullptr, const_cast<char *const *>(argv), environ);
    if (rc == ENOEXEC && argv[1] == nullptr) {
        // A script without a "#!" line runs under the shell, as execvp would.
        const char *shArgv[] = {"sh", argv[0], nullptr};
        rc = posix_spawn(child, "/bin/sh", &actions, nullptr, const_cast<char *const *>(shArgv), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, the reader would never see the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        // posix_spawn returns its error instead of setting errno. It is stored after the close,
        // which could otherwise change it.
        errno = rc;
        return -1;
    }
    return fds[0];
}

void qor_sys_close_fds() {
    close_from_3(fd_limit());
}

// With one of these numbers free, a file opened later could take it and receive text meant for
// standard output or error.
int qor_sys_reserve_std_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number: fd itself, as those below it are open.
        const int got = open("/dev/null", O_RDWR);
        if (got != fd) {
            if (got >= 0)
                close(got);
            return -1;
        }
    }
    return 0;
}

int qor_sys_exec_wait(const char *line) {
    return run_shell(line, true, nullptr);
}
int qor_sys_exec_wait_pid(const char *line, pid_t *pid) {
    return run_shell(line, true, pid);
}
int qor_sys_exec_bg(const char *line) {
    return run_shell(line, false, nullptr);
}
int qor_sys_exec_bg_pid(const char *line, pid_t *pid) {
    return run_shell(line, false, pid);
}

int qor_sys_exec_argv(const char *const argv[], bool wait, pid_t *pid) {
    if (argv == nullptr || argv[0] == nullptr)
        return -1;
    return run_child(argv[0], argv, wait, pid);
}

std::string qor_sys_find_program(const char *name) {
    // A name with a slash is refused, so the result always lies directly in a PATH directory.
    if (name == nullptr || *name == '\0' || strchr(name, '/') != nullptr)
        return std::string();
    const char *path = getenv("PATH");
    const std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // After the last entry start becomes size + 1, which ends the loop. A trailing colon gives one
    // more, empty entry.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        // An empty or relative entry would depend on the current directory, so it is skipped and
        // the result is absolute.
        if (dir.empty() || dir[0] != '/')
            continue;
        const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat st;
        // Directories can pass the X_OK test too, hence the check for a regular file.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

int qor_sys_unsupported() {
    return -1;
}
int qor_sys_noop() {
    return 0;
}

bool CollectDebugLogsScript(void * /*request*/) {
    const std::string path = std::string(g_qor_module_path) + "/vq_support.sh";
    // The limit counts the terminator, so the longest path accepted has 4095 characters.
    if (path.size() >= kScriptPathSize) {
        QOR_ERROR("popen(%s) failed: %s\n", "vq_support.sh", "path too long");
        return false;
    }
    pid_t child = -1;
    const char *argv[] = {path.c_str(), nullptr};
    const int fd = qor_sys_spawn_reader(argv, &child);
    FILE *out = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (out == nullptr) {
        QOR_ERROR("popen(%s) failed: %s\n", path.c_str(), strerror(errno));
        if (fd >= 0) {
            // The read end is closed before waiting; a child blocked on a full pipe would
            // otherwise never end.
            close(fd);
            wait_child(child);
        }
        return false;
    }
    char piece[256];
    // Caller's thread (the agent's log-collection thread); no lock held.
    while (fgets(piece, sizeof(piece), out) != nullptr) {
        // A line of more than 255 characters arrives in several pieces, each logged as its own
        // line.
        piece[strcspn(piece, "\r\n")] = '\0';
        if (piece[0] != '\0')
            QOR_DUMP("CollectDebugLogsScript line = %s\n", piece);
    }
    fclose(out);
    int status = 0;
    // The status is collected to reap the child and is not examined, so the script's exit code
    // does not affect the result.
    while (waitpid(child, &status, 0) != child) {
        if (errno != EINTR) {
            QOR_ERROR("pclose error %s\n", strerror(errno));
            break;
        }
    }
    return true;
}

int RestrictLogFilePermissions() {
    return clear_mode_glob(g_qor_log_dir, "*.log", S_IWOTH | S_IXOTH) ? 0 : -1;
}

int qor_sys_restrict_install_permissions() {
    const std::string dir = without_trailing_slash(g_qor_module_path);
    bool ok = clear_mode_glob(dir, "*.log", S_IWOTH | S_IXOTH);
    // Files under "sign" lose all access for others, so 0755 becomes 0750.
    ok = clear_mode_glob(dir + "/sign", "*", S_IROTH | S_IWOTH | S_IXOTH) && ok;
    // These three must exist, since a failed stat in clear_mode makes the result -1; the names in
    // the next loop are optional.
    for (const char *name : {"QorVqS", "QorVqA", "corvane"})
        ok = clear_mode((dir + "/" + name).c_str(), S_IWOTH) && ok;
    for (const char *name : {"QorVqHip", "QorVqHipMp", "QorVqUI"}) {
        const std::string path = dir + "/" + name;
        if (qor_path_exists(path.c_str()))
            ok = clear_mode(path.c_str(), S_IWOTH) && ok;
    }
    return ok ? 0 : -1;
}
