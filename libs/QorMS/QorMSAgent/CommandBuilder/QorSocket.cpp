#include "QorSocket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QorClient.h"
#include "QorSocketClose.h"
#include "qor_debug.h"

namespace {

// Process-wide reader state, shared by every CQorSocket.
std::atomic<bool> g_selectStop{false};
std::atomic<bool> g_otherInstance{false};

// The reader detaches itself, so nobody has to join it; it clears its slot
// as it ends unless a newer reader took the slot meanwhile.
void ReaderEnded(qor_thread_t *slot) {
    qor_thread_t self = pthread_self();
    __atomic_compare_exchange_n(slot, &self, static_cast<qor_thread_t>(0), false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
}

void *SelectThread(void *arg) {
    pthread_detach(pthread_self());
    return reinterpret_cast<void *>(CQorSocket::SelectProc(static_cast<CQorSocket *>(arg)));
}

}  // namespace

int CQorSocket::s_blockCount = 0;

CQorSocket::CQorSocket(CTranslate *cipher) : CQorBaseSocket(cipher) {
    m_nSocket = -1;
    m_nListenFd = -1;
    m_hThread = 0;
}

CQorSocket::~CQorSocket() {
    Stop();
    Close();
}

void CQorSocket::Close() {
    ++m_nLinkId;
    qor_socket_close_fds(m_nSocket, m_nListenFd);
}

int CQorSocket::Receive(char *buffer, int size) {
    const int fd = m_nSocket.load();
    if (!buffer || size <= 0) {
        errno = EINVAL;
        return -1;
    }
    ssize_t n;
    do {
        n = recv(fd, buffer, static_cast<size_t>(size), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        const int err = errno;
        QOR_DUMP("Error receiving data from server: %s\n", strerror(err));
        errno = err;
        return -1;
    }
    return static_cast<int>(n);
}

bool CQorSocket::Connect(const char *host, int port) {
    (void)host;  // always the loopback address
    if (m_nSocket.load() >= 0) {
        Close();
        QOR_DEBUG("fd still open before connect\n");
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        QOR_ERROR("Failed to connect to server at port:%d\n", port);
        return false;
    }
    timeval tv = {kReceiveTimeoutS, 0};
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0)
        QOR_ERROR("Failed to set receive timeout\n");

    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        QOR_ERROR("Failed to connect to server at port:%d\n", port);
        close(fd);
        return false;
    }
    // Another local user could hold the port while the service is down; the
    // start-up request carries the saved credential, so refuse such a peer.
    if (!CheckServicePeer(port, GetExpectedServiceUid())) {
        close(fd);
        return false;
    }
    ++m_nLinkId;
    m_nSocket = fd;
    OnConnect(0);
    return true;
}

void CQorSocket::Stop() {
    const qor_thread_t handle = qor_thread_load_slot(&m_hThread);
    if (qor_thread_is_valid(handle)) {
        g_selectStop = true;
        if (!pthread_equal(handle, pthread_self())) {
            // The reader uses this object until it ends: wait for it (it
            // notices the flag within about a second).
            for (int waited = 0; m_bReaderRunning.load() && waited < 3000; waited += 20)
                usleep(20 * 1000);
            if (m_bReaderRunning.load())
                QOR_WARN("SelectProc still running after stop.\n");
        }
        qor_thread_clear_slot(&m_hThread);
    }
    QOR_DEBUG("SelectProc stopped.\n");
}

int CQorSocket::Send(const void *bytes, int count) {
    return CQorBaseSocket::Send(bytes, count);
}

bool CQorSocket::Start() {
    if (qor_thread_is_valid(qor_thread_load_slot(&m_hThread)))
        return true;
    g_selectStop = false;
    m_bReaderRunning = true;
    if (qor_thread_create(&m_hThread, SelectThread, this) != 0) {
        m_bReaderRunning = false;
        QOR_ERROR("failed to start SelectProc thread\n");
        return false;
    }
    return true;
}

void CQorSocket::OnClose(uint32_t errorCode) {
    QOR_INFO("CQorSocket::OnClose: receive close ErrorCode %u\n", errorCode);
}

void CQorSocket::OnConnect(uint32_t errorCode) {
    if (errorCode != 0)
        return;
    if (!Start())
        QOR_ERROR("Could not start SelectProc, vqs messages will not be handled!\n");
    CQorClient *client = GetClient();
    if (!client) {
        QOR_DEBUG("CQorSocket::OnConnect - qor client not found, exit.\n");
        return;
    }
    client->SetConnected(true);
    // The start-up portal request reads the parser's sign-in fragment, and
    // Connect runs under the client mutex: the client sends it
    // (CQorClient::SendConnectPortalRequest) once it has released the mutex.
}

long CQorSocket::SelectProc(CQorSocket *socket) {
    QOR_DEBUG("SelectProc: thread started.\n");
    if (!socket) {
        QOR_ERROR("SelectProc: CQorSocket pointer is NULL. Exiting thread...\n");
        return -1;
    }
    CQorClient *client = socket->GetClient();
    if (!client) {
        QOR_ERROR("SelectProc: GetClient() returned NULL. Exiting thread...\n");
        ReaderEnded(&socket->m_hThread);
        socket->m_bReaderRunning = false;
        return -1;
    }
    // Service reader thread: holds the client mutex only to fetch the
    // descriptor here and inside OnReceive.
    while (!g_selectStop.load()) {
        client->Lock();
        const int fd = socket->GetSocket();
        client->Unlock();
        if (fd >= 0) {
            pollfd pfd = {fd, POLLIN, 0};
            const int r = poll(&pfd, 1, 1000);
            if (r > 0) {
                QOR_DUMP("socket ready for read\n");
                socket->OnReceive(0);
            } else if (r < 0) {
                const int err = errno;
                QOR_DEBUG("select() failed. err_code: %d, err_str: %s\n", err, strerror(err));
                detectOtherInstance();
                sleep(1);
            }
        } else {
            QOR_DEBUG("VqS socket is not ready or has been closed...\n");
            sleep(1);
        }
    }
    ReaderEnded(&socket->m_hThread);
    socket->m_bReaderRunning = false;  // last touch of the socket
    return 0;
}

int CQorSocket::detectOtherInstance() {
    // Every process whose name holds "QorVqA", this one included.
    const int count = qor_count_processes_named("QorVqA");
    if (count < 0) {
        QOR_ERROR("Cannot read /proc to count the QorVqA processes\n");
        return -1;
    }
    if (count > 1) {
        QOR_INFO("found another instance\n");
        g_otherInstance = true;
        return 0;
    }
    g_otherInstance = false;
    return -1;
}

bool CQorSocket::IsOtherInstanceRunning() {
    return g_otherInstance.load();
}

int CQorSocket::GetBlockCount() {
    return s_blockCount;
}

void CQorSocket::ResetReaderState() {
    s_blockCount = 0;
}
