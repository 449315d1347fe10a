#include "QorVqISocket.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QorClientLinux.h"
#include "qor_debug.h"
#include "qor_sys.h"

CQorVqISocket::CQorVqISocket(CTranslate *cipher, int port) : CQorBaseSocket(cipher), m_nPort(port) {}

CQorVqISocket::~CQorVqISocket()
{
    m_bStopThread.store(true);
    CloseAll();
    qor_thread_join_ex(&m_hThread, 3000, nullptr);
}

bool CQorVqISocket::ListenForConnection()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    struct sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)m_nPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr *)&addr, sizeof(addr)) != 0 || listen(fd, 4) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    int old = m_nListenFd.exchange(fd);
    if (old >= 0)
        close(old);
    return true;
}

bool CQorVqISocket::Start()
{
    if (m_bRunning.load())
        return true;
    if (!ListenForConnection()) {
        int err = errno;
        char text[128];
        QOR_ERROR("CQorVqISocket::Start(): ListenForConnection failed %d (%s)\n", err,
                  strerror_r(err, text, sizeof(text)));
        return false;
    }
    m_bStopThread.store(false);
    m_bRunning.store(true);
    if (qor_thread_create(&m_hThread, &CQorVqISocket::SelectVqiProc, this) != 0) {
        m_bRunning.store(false);
        QOR_ERROR("CQorVqISocket::Start(): Failed to start SelectVqiProc thread\n");
        return false;
    }
    return true;
}

void CQorVqISocket::CloseAll()
{
    int fd = m_nSocket.exchange(-1);
    if (fd >= 0)
        close(fd);
    fd = m_nListenFd.exchange(-1);
    if (fd >= 0)
        close(fd);
}

void *CQorVqISocket::SelectVqiProc(void *arg)
{
    CQorVqISocket *self = static_cast<CQorVqISocket *>(arg);
    QOR_DEBUG("SelectVqiProc: thread started.\n");
    while (!self->m_bStopThread.load()) {
        int listenFd = self->m_nListenFd.load();
        if (listenFd < 0)
            break;
        struct pollfd p = {listenFd, POLLIN, 0};
        int rc = poll(&p, 1, 1000);
        if (rc == 0 || (rc < 0 && errno == EINTR))
            continue;
        if (rc < 0 || (p.revents & (POLLERR | POLLNVAL)))
            break;
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        CQorClientLinux *client = static_cast<CQorClientLinux *>(self->GetClient());
        RestrictLogFilePermissions();
        if (client) {
            qor_mutex_lock(client->GetGuiMutex());
            client->SetGuiConnected(true);
            qor_mutex_unlock(client->GetGuiMutex());
        }
        // The request parser is not wired to this listener yet: the link is
        // logged and dropped.
        QOR_INFO("SelectVqiProc: GUI connection accepted and closed; requests are not served yet.\n");
        close(fd);
        if (client)
            client->SetGuiConnected(false);
    }
    self->m_bRunning.store(false);
    QOR_DEBUG("SelectVqiProc: thread ended.\n");
    qor_thread_clear_slot(&self->m_hThread);
    return nullptr;
}
