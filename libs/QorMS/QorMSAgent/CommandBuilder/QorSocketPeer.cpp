// Who is at the other end of the service link (the listener's owner from
// qor_tcp_owner.h), the agent instance count, and another agent of this user,
// running or ending.
#include "QorSocket.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "QorRegKey.h"
#include "qor_debug.h"
#include "qor_sys.h"
#include "qor_tcp_owner.h"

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

const char kQorAgentEndingName[] = "QorVqA-ending";

void qor_agent_mark_ending() {
    (void)prctl(PR_SET_NAME, kQorAgentEndingName, 0, 0, 0);
}

namespace {

std::string ReadText(const std::string &path) {
    std::string text;
    if (FILE *f = fopen(path.c_str(), "re")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

// The owner and socket of the listener on port in the network namespace of
// /proc/<pid> (its tables stay readable when it is not dumpable).
std::pair<int, unsigned long> ListenerSeenBy(const std::string &pid, int port) {
    const std::string tcp = ReadText("/proc/" + pid + "/net/tcp"),
                      tcp6 = ReadText("/proc/" + pid + "/net/tcp6");
    unsigned long inode = 0;
    const int uid = qor_tcp_listener_uid_from_text(tcp.c_str(), tcp6.c_str(), port, &inode);
    return {uid, uid < 0 ? 0 : inode};
}

// The pids of list whose network namespace shows the listener on port as
// this process's does (mine): an agent of the user in another namespace
// serves another 127.0.0.1.
std::vector<pid_t> SameNetwork(const std::vector<pid_t> &list, int port,
                               const std::pair<int, unsigned long> &mine) {
    std::vector<pid_t> same;
    for (pid_t pid : list)
        if (ListenerSeenBy(std::to_string(pid), port) == mine)
            same.push_back(pid);
    return same;
}

}  // namespace

QorAgentPeer qor_agent_peer(int port) {
    // The listener first: an agent marks itself ending before it lets the
    // port go, so a port found free here has its ending agent seen below.
    const std::pair<int, unsigned long> mine = ListenerSeenBy("self", port);
    const bool listener = mine.first == static_cast<int>(geteuid());
    const QorPeerProcesses peers = qor_sys_peer_processes("QorVqA", kQorAgentEndingName, geteuid());
    const std::vector<pid_t> ending = SameNetwork(peers.ending, port, mine);
    QorAgentPeer peer;
    if (!ending.empty()) {
        peer.state = QorAgentPeerState::kEnding;
        peer.pid = ending.front();
    } else if (listener) {
        // A listener of the user that no live agent process shows is an
        // ending agent's whose main thread has gone while its other threads
        // still hold the port (its /proc entries then show no network).
        const std::vector<pid_t> others = SameNetwork(peers.others, port, mine);
        peer.state = others.empty() ? QorAgentPeerState::kEnding : QorAgentPeerState::kRunning;
        peer.pid = others.empty() ? 0 : others.front();
    }
    return peer;
}

pid_t qor_other_agent_pid(int port) {
    const QorAgentPeer peer = qor_agent_peer(port);
    return peer.state == QorAgentPeerState::kRunning ? peer.pid : -1;
}
