// Pid files, the old-instance check and the other processes of a user. The
// first two run inside the root section with user id 0 requested; the ids are
// restored before the section is left.
// The liveness test asks the kernel for the pid and then checks that its
// executable or argv[0] carries the program's name, so a reused pid of an
// unrelated process is never signalled.
#include "qor_sys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_fs.h"
#include "qor_thread.h"

namespace {

// A path must fit here with its terminating null, so at most 255 characters; anything longer makes
// qor_sys_pid_file_path fail instead of naming a different, cut-off file.
constexpr size_t kPidPathSize = 256;
// Set in tests only, before any pid-file call.
std::string g_runDir = "/var/run";

// "/usr/bin/foo" gives "foo", a name without a slash comes back unchanged, and a path ending in a
// slash gives an empty string.
std::string base_name(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Root section with user id 0 requested for its lifetime.
class RootScope {
public:
    RootScope() : euid_(geteuid()), egid_(getegid()) {
        qor_root_lock();
        // A refused switch is only logged. The section then goes on with the caller's ids, and the
        // file calls made inside it report their own errors.
        if (euid_ != 0 && seteuid(0) != 0)
            QOR_DEBUG("seteuid(0) failed: %s\n", strerror(errno));
    }
    ~RootScope() {
        // The group goes back first, while the effective user is still 0, because setegid may be
        // refused once that privilege is dropped.
        if (geteuid() == 0 && getegid() != egid_ && setegid(egid_) != 0)
            QOR_ERROR("setegid(%u) failed\n", static_cast<unsigned>(egid_));
        if (geteuid() != euid_ && seteuid(euid_) != 0)
            QOR_ERROR("seteuid(%u) failed\n", static_cast<unsigned>(euid_));
        // Released only after both ids have been put back, so the next holder does not start with
        // ids left over from this section.
        qor_root_unlock();
    }
    // A copy would restore the ids and release the lock a second time.
    RootScope(const RootScope &) = delete;
    RootScope &operator=(const RootScope &) = delete;

private:
    uid_t euid_;
    gid_t egid_;
};

std::string read_link(const std::string &path) {
    char target[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
    if (n <= 0)
        return std::string();
    std::string text(target, static_cast<size_t>(n));
    // Linux adds this suffix to the exe link once the running binary has been unlinked, for
    // example by an upgrade. Without cutting it, "/usr/bin/foo (deleted)" would not match "foo"
    // and a running old instance would be missed.
    static const char kDeleted[] = " (deleted)";
    if (text.size() > sizeof(kDeleted) - 1 &&
        text.compare(text.size() - (sizeof(kDeleted) - 1), std::string::npos, kDeleted) == 0)
        text.resize(text.size() - (sizeof(kDeleted) - 1));
    return text;
}

// argv[0] of a process; empty for a zombie or when it cannot be read.
std::string read_argv0(const std::string &procDir) {
    FILE *f = fopen((procDir + "/cmdline").c_str(), "re");
    if (f == nullptr)
        return std::string();
    char buf[4096];
    const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    // The arguments in cmdline are separated by nulls, so building a string from the buffer stops
    // after the first one: "foo\0-d\0" gives "foo". The added null ends the text when the read
    // filled the buffer.
    buf[n] = '\0';
    return std::string(buf);
}

}  // namespace

void qor_sys_set_run_dir(const char *dir) {
    g_runDir = dir ? dir : "/var/run";
}

int qor_sys_pid_file_path(const char *name, char *out, size_t size) {
    if (name == nullptr || out == nullptr || size == 0)
        return -1;
    const int n = snprintf(out, size, "%s/%s.pid", g_runDir.c_str(), base_name(name).c_str());
    // snprintf returns the length it needed, not the length it wrote, so a result equal to size
    // already means the last character was lost. The buffer is then emptied so that no partial
    // path can be used.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        QOR_ERROR("pid file path of %d characters does not fit %zu bytes\n", n, size);
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int qor_sys_check_basedir() {
    const char *dir = qor_sys_get_workdir();
    if (dir == nullptr || dir[0] == '\0') {
        QOR_ERROR("failed to create %s\n", "(no working directory)");
        return -1;
    }
    if (qor_is_dir_nofollow(dir) || qor_dir_exists(dir))
        return 0;
    QOR_DEBUG("%s doesn't exists\n", dir);
    if (qor_dir_create_tree(dir) != 0) {
        QOR_ERROR("failed to create %s\n", dir);
        return -1;
    }
    return 0;
}

namespace {

// Makes sure the working folder exists, then builds the pid file's path in it.
int pid_file_in_basedir(const char *name, char *path, size_t size) {
    if (qor_sys_check_basedir() != 0) {
        QOR_ERROR("qor_sys_check_basedir() failed\n");
        return -1;
    }
    return qor_sys_pid_file_path(name, path, size) != 0 ? -1 : 0;
}

}  // namespace

int qor_sys_save_pid(const char *name) {
    char path[kPidPathSize];
    if (pid_file_in_basedir(name, path, sizeof(path)) != 0)
        return -1;
    RootScope root;
    FILE *f = fopen(path, "we");
    if (f == nullptr) {
        QOR_ERROR("Error fopen(%s)\n", path);
        return -1;
    }
    const bool written = fprintf(f, "%d\n", static_cast<int>(getpid())) > 0;
    // fprintf may only fill the buffer, so a full disk can show up as late as fclose. fclose
    // stands first in the condition so that the file is closed even when the print failed.
    if (fclose(f) != 0 || !written) {
        QOR_ERROR("Error writing %s\n", path);
        return -1;
    }
    return 0;
}

int qor_sys_remove_pid(const char *name) {
    char path[kPidPathSize];
    if (pid_file_in_basedir(name, path, sizeof(path)) != 0)
        return -1;
    RootScope root;
    // A pid file that is already gone counts as a failure here, like any other unsuccessful
    // removal.
    return remove(path);
}

int qor_sys_process_alive(pid_t pid, const char *name) {
    // kill treats zero and negative values as process groups, so they must not get that far. The
    // caller's own pid counts as not alive; otherwise a stale file holding a reused number could
    // make the program signal and wait for itself.
    if (pid <= 0 || pid == getpid() || name == nullptr)
        return 0;
    // Signal 0 delivers nothing and only tests for existence. EPERM still means that the process
    // exists, under a user this one may not signal.
    if (kill(pid, 0) != 0 && errno != EPERM)
        return 0;
    const std::string wanted = base_name(name);
    // An unreadable exe link also yields an empty name, which would equal an empty wanted name and
    // report a match.
    if (wanted.empty())
        return 0;
    const std::string procDir = "/proc/" + std::to_string(pid);
    if (base_name(read_link(procDir + "/exe")) == wanted)
        return 1;
    const std::string argv0 = read_argv0(procDir);
    return !argv0.empty() && base_name(argv0) == wanted ? 1 : 0;
}

// Returns 0 when no old instance stands in the way, 1 when a daemon caller has waited for the old
// one to end, and -1 when quit was raised during the wait. Only a non-daemon caller sends SIGTERM,
// once; the wait has no time limit.
int qor_sys_check_old_instance(const char *name, const std::atomic<int> *quit, int daemon) {
    char path[kPidPathSize];
    if (qor_sys_pid_file_path(name, path, sizeof(path)) != 0)
        return 0;
    RootScope root;
    FILE *f = fopen(path, "re");
    if (f == nullptr) {
        QOR_INFO("cannot open %s, assume no old instance running\n", path);
        return 0;
    }
    long pid = 0;
    const int got = fscanf(f, "%ld", &pid);
    fclose(f);
    // The range is checked while the value is still a long: 4294967297 would otherwise become pid
    // 1 in a 32-bit pid_t.
    if (got != 1 || pid <= 0 || pid > 0x3fffffffL) {
        QOR_INFO("can't read old pid\n");
        return 0;
    }
    const auto old = static_cast<pid_t>(pid);
    const auto shown = static_cast<unsigned>(pid);
    if (!qor_sys_process_alive(old, name)) {
        QOR_INFO("old pid %u, is not running\n", shown);
        remove(path);
        return 0;
    }
    if (!daemon) {
        QOR_INFO("old pid %u, sending SIGTERM\n", shown);
        kill(old, SIGTERM);
    }
    QOR_INFO("Another QorVqS is runnning with pid %u; waiting for its quit\n", shown);
    auto quitting = [quit] { return quit != nullptr && quit->load() != 0; };
    // Caller's thread, inside the root section.
    while (!quitting() && qor_sys_process_alive(old, name))
        sleep(1);
    // Quit wins even if the old process ended in the same round, and the pid file then stays in
    // place.
    if (quitting()) {
        QOR_INFO("Quit from check instance!\n");
        return -1;
    }
    QOR_INFO("Another QorVqS quit!\n");
    if (daemon) {
        QOR_INFO("Quit from daemon!\n");
        return 1;
    }
    remove(path);
    return 0;
}

namespace {

// The first line of a /proc text file, without its newline; empty when unread.
std::string first_line(const std::string &path) {
    FILE *f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return std::string();
    char buf[256] = {0};
    const bool got = fgets(buf, sizeof(buf), f) != nullptr;
    fclose(f);
    std::string text = got ? buf : "";
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// True when all four user ids on the "Uid:" line of the status are uid.
bool status_all_uid(const std::string &procDir, uid_t uid) {
    FILE *f = fopen((procDir + "/status").c_str(), "re");
    if (f == nullptr)
        return false;
    char line[256];
    bool mine = false;
    while (fgets(line, sizeof(line), f) != nullptr) {
        unsigned long ids[4];
        if (sscanf(line, "Uid: %lu %lu %lu %lu", &ids[0], &ids[1], &ids[2], &ids[3]) != 4)
            continue;
        // The four are the real, effective, saved and filesystem ids. A process that switched only
        // some of them, such as 1000 0 1000 0, does not count as the user's.
        mine = ids[0] == uid && ids[1] == uid && ids[2] == uid && ids[3] == uid;
        break;
    }
    fclose(f);
    return mine;
}

// The start time of the process in clock ticks (field 22 of its stat, after
// the name in parentheses, which may hold anything); 0 when unread.
unsigned long long start_ticks(const std::string &procDir) {
    FILE *f = fopen((procDir + "/stat").c_str(), "re");
    if (f == nullptr)
        return 0;
    char buf[1024] = {0};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    buf[n] = '\0';
    const char *p = strrchr(buf, ')');
    if (p == nullptr)
        return 0;
    // Fields 3..21 come before the start time.
    for (int field = 2; field < 21 && p != nullptr; ++field)
        p = strchr(p + 1, ' ');
    return p != nullptr ? strtoull(p + 1, nullptr, 10) : 0;
}

bool has_thread_named(const std::string &procDir, const char *name) {
    DIR *tasks = opendir((procDir + "/task").c_str());
    if (tasks == nullptr)
        return false;
    bool found = false;
    while (dirent *e = readdir(tasks)) {
        // The digit test skips "." and "..". A thread that ends during the scan reads as an empty
        // name.
        if (isdigit(static_cast<unsigned char>(e->d_name[0])) &&
            first_line(procDir + "/task/" + e->d_name + "/comm") == name) {
            found = true;
            break;
        }
    }
    closedir(tasks);
    return found;
}

}  // namespace

// The result is a snapshot: a listed process may exit before the caller acts on it. The kernel
// keeps only 15 characters of an ordinary process or thread name, so a longer name or ending finds
// nothing.
QorPeerProcesses qor_sys_peer_processes(const char *name, const char *ending, uid_t uid) {
    QorPeerProcesses peers;
    DIR *proc = opendir("/proc");
    if (proc == nullptr || name == nullptr || ending == nullptr) {
        if (proc != nullptr)
            closedir(proc);
        return peers;
    }
    const pid_t self = getpid();
    std::vector<std::pair<unsigned long long, pid_t>> others;
    while (dirent *e = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
        const std::string dir = std::string("/proc/") + e->d_name;
        if (pid == self || first_line(dir + "/comm") != name || !status_all_uid(dir, uid))
            continue;
        if (has_thread_named(dir, ending))
            peers.ending.push_back(pid);
        else
            others.emplace_back(start_ticks(dir), pid);
    }
    closedir(proc);
    std::sort(others.begin(), others.end());
    for (const auto &o : others)
        peers.others.push_back(o.second);
    return peers;
}
