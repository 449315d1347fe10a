// Who is at the other end of the service link (the listener's owner from
// qor_tcp_owner.h), the agent instance count, and another agent of this user.
#include "QorSocket.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QorRegKey.h"
#include "qor_debug.h"

namespace {

const char kCompany[] = "Tamsk";
const char kProduct[] = "Corvane";

}  // namespace

int CQorSocket::GetExpectedServiceUid() {
    CQorRegKey key(kCompany, kProduct, "Settings", true);
    const int uid = key.GetValueInt(kOwnerSetting, 0);
    if (uid < 0) {
        QOR_WARN("Setting %s holds %d; using 0.\n", kOwnerSetting, uid);
        return 0;
    }
    return uid;
}

bool CQorSocket::CheckServicePeer(int port, int expectedUid) {
    const int owner = qor_tcp_listener_uid(port);
    if (owner == expectedUid)
        return true;
    if (owner < 0)
        QOR_ERROR("No listener owner found for service port %d, link refused.\n", port);
    else
        QOR_ERROR("Service port %d is held by uid %d, not uid %d: link refused.\n", port, owner, expectedUid);
    return false;
}

int qor_count_processes_named(const char *name) {
    DIR *proc = opendir("/proc");
    if (!proc)
        return -1;
    int count = 0;
    while (dirent *e = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        char path[64];
        snprintf(path, sizeof(path), "/proc/%.20s/comm", e->d_name);
        FILE *f = fopen(path, "re");
        if (!f)
            continue;
        char comm[64] = {0};
        if (fgets(comm, sizeof(comm), f) && strstr(comm, name))
            ++count;
        fclose(f);
    }
    closedir(proc);
    return count;
}

namespace {

// True when the process of /proc/<pid> holds the socket with that inode.
bool HoldsSocket(const char *pid, const std::string &link) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/%.20s/fd", pid);
    DIR *fds = opendir(path);
    if (!fds)
        return false;
    bool holds = false;
    while (dirent *e = readdir(fds)) {
        char fdPath[96], target[64];
        snprintf(fdPath, sizeof(fdPath), "%s/%.20s", path, e->d_name);
        const ssize_t n = readlink(fdPath, target, sizeof(target) - 1);
        if (n > 0 && link.compare(0, std::string::npos, target, static_cast<size_t>(n)) == 0) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

}  // namespace

pid_t qor_pid_holding_socket(unsigned long inode) {
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    const pid_t self = getpid();
    pid_t found = 0;
    while (dirent *e = readdir(proc)) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0])) || atoi(e->d_name) == self)
            continue;
        // Only this user's processes: another's descriptors are not readable anyway.
        struct stat st;
        char path[64];
        snprintf(path, sizeof(path), "/proc/%.20s", e->d_name);
        if (stat(path, &st) != 0 || st.st_uid != geteuid() || !HoldsSocket(e->d_name, link))
            continue;
        found = static_cast<pid_t>(atoi(e->d_name));
        break;
    }
    closedir(proc);
    return found;
}

pid_t qor_other_agent_pid(int port) {
    unsigned long inode = 0;
    if (qor_tcp_listener_uid(port, &inode) != static_cast<int>(geteuid()))
        return -1;
    return inode != 0 ? qor_pid_holding_socket(inode) : 0;
}
