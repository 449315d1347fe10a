// Who is at the other end of the service link (the listener's owner from
// qor_tcp_owner.h), the agent instance count, and another agent of this user,
// running or ending.
#include "QorSocket.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

QorAgentPeer qor_agent_peer(int port) {
    // The listener first: an agent marks itself ending before it lets the
    // port go, so a port found free here has its ending agent seen below.
    const bool listener = qor_tcp_listener_uid(port) == static_cast<int>(geteuid());
    const QorPeerProcesses peers = qor_sys_peer_processes("QorVqA", kQorAgentEndingName, geteuid());
    QorAgentPeer peer;
    if (!peers.ending.empty()) {
        peer.state = QorAgentPeerState::kEnding;
        peer.pid = peers.ending.front();
    } else if (listener) {
        peer.state = QorAgentPeerState::kRunning;
        peer.pid = peers.others.empty() ? 0 : peers.others.front();
    }
    return peer;
}

pid_t qor_other_agent_pid(int port) {
    const QorAgentPeer peer = qor_agent_peer(port);
    return peer.state == QorAgentPeerState::kRunning ? peer.pid : -1;
}
