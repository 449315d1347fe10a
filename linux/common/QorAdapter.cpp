// Virtual adapter control over the Linux TUN driver, and the Psv entry points.
#include "QorAdapter.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QorStringUtils.h"
#include "qor_debug.h"

namespace {

// Locally administered unicast address until GetMac finds the adapter's own.
const uint8_t kDefaultMac[6] = {0x02, 0x51, 0x4F, 0x52, 0x56, 0x51};

// Reads the packet's whole length from its IP header. IPv4 states it directly: bytes 0x05 0xDC
// give 5 * 256 + 220 = 1500. IPv6 states only what follows its fixed header of 40 bytes, so a
// payload of 20 gives 60. Too few bytes or another version gives 0, which GetPacket rejects.
uint32_t header_length(const uint8_t *p, ssize_t got) {
    if (got >= 4 && (p[0] >> 4) == 4)
        return static_cast<uint32_t>(p[2]) << 8 | p[3];
    if (got >= 6 && (p[0] >> 4) == 6)
        return (static_cast<uint32_t>(p[4]) << 8 | p[5]) + 40;
    return 0;
}

}  // namespace

// m_state is 0 before Init and after Destroy, 1 once Init has begun, 2 while the receive thread
// runs and 3 after Stop. A descriptor of -1 means none is open.
CPsvDrvCtrl::CPsvDrvCtrl()
    : m_cbMutex(),
      m_state(0),
      m_sendPacket(nullptr),
      m_user(nullptr),
      m_stop(0),
      m_fd(-1),
      m_stopEvent(nullptr),
      m_thread(),
      m_threadRunning(false),
      m_wakeFd(-1) {
    memcpy(m_mac, kDefaultMac, sizeof m_mac);
    memset(m_buffer, 0, sizeof m_buffer);
}

CPsvDrvCtrl::~CPsvDrvCtrl() {
    Destroy();
}

int CPsvDrvCtrl::Init() {
    if (m_state != 0)
        return 0;
    pthread_mutex_init(&m_cbMutex, nullptr);
    // Set before the events are made, so that if one fails, Destroy still releases the mutex and
    // whatever was created.
    m_state = 1;
    m_stopEvent = qor_event_create(nullptr, 1, 0, nullptr);
    if (m_stopEvent == nullptr) {
        QOR_ERROR("Create event fails with error %d!\n", errno);
        return -1;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        QOR_ERROR("Create event fails with error %d!\n", errno);
        return -1;
    }
    return 0;
}

// Returns 1 when Init has not made both events or the device cannot be opened, and 3 when the
// thread cannot be created. The device is opened before the thread starts, because GetPacket ends
// at once without a descriptor.
int CPsvDrvCtrl::Start() {
    if (m_state == 0 || m_stopEvent == nullptr || m_wakeFd < 0)
        return 1;
    m_stop = 0;
    // A previous Stop left the event signalled and may have left a wake-up count.
    qor_event_reset(m_stopEvent);
    uint64_t drained = 0;
    // The descriptor is non-blocking, so the read fails once the count is zero and ends the loop;
    // a count left over would make the new thread stop at its first poll.
    while (read(m_wakeFd, &drained, sizeof drained) > 0) {
    }
    int rc = OpenDevice();
    if (rc != 0) {
        QOR_ERROR("Cannot open device: err=%d\n", rc);
        return 1;
    }
    (void)GetMac(m_mac);
    rc = pthread_create(&m_thread, nullptr, RecvThread, this);
    if (rc != 0) {
        QOR_ERROR("Send thread creation error: %d\n", rc);
        // Takes the descriptor and marks it absent in one step, so PutPacket finds none from here
        // on.
        close(m_fd.exchange(-1));
        return 3;
    }
    m_threadRunning = true;
    m_state = 2;
    return 0;
}

// Must not run on the receive thread, for instance from the sendPacket callback, since it joins
// that thread. The stop flag is set before the wake-up, so a woken thread finds it set.
int CPsvDrvCtrl::Stop() {
    m_state = 3;
    m_stop = 1;
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        if (write(m_wakeFd, &one, sizeof one) < 0)
            QOR_LOG_ERRNO(QOR_LOG_WARN, "Cannot wake the receive thread\n");
    }
    // The thread must be gone before its descriptor is closed (and maybe reused).
    if (m_threadRunning) {
        pthread_join(m_thread, nullptr);
        m_threadRunning = false;
    }
    int fd = m_fd.exchange(-1);
    if (fd >= 0)
        close(fd);
    return 0;
}

void CPsvDrvCtrl::Destroy() {
    if (m_state == 0)
        return;
    // The thread uses the event, the wake-up descriptor and the mutex, so it is stopped before any
    // of them is released.
    if (m_threadRunning || m_fd >= 0)
        Stop();
    if (m_stopEvent != nullptr)
        qor_event_close(m_stopEvent);
    m_stopEvent = nullptr;
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    m_wakeFd = -1;
    pthread_mutex_destroy(&m_cbMutex);
    // Lets Init set the object up again, and makes a second Destroy do nothing.
    m_state = 0;
}

// Stores the descriptor in m_fd only after every step has worked; each failure closes it and
// returns the negative result.
int CPsvDrvCtrl::OpenDevice() {
    int fd = open(QOR_TUN_PATH, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        QOR_ERROR("CPsvDrvCtrl::OpenDevice() - failed to open device(%s)\n", QOR_TUN_PATH);
        return fd;
    }
    ifreq ifr{};
    // IFF_TUN delivers IP packets without an Ethernet header, and IFF_NO_PI leaves out the packet
    // information prefix, so the IP version sits in the first byte, where header_length looks for
    // it.
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    strlcpy(ifr.ifr_name, QOR_ADAPTER_NAME, sizeof ifr.ifr_name);
    int rc = ioctl(fd, TUNSETIFF, &ifr);
    if (rc < 0) {
        close(fd);
        QOR_ERROR("CPsvDrvCtrl::OpenDevice() - failed to create device(%s)\n", QOR_ADAPTER_NAME);
        return rc;
    }
    // A persistent interface stays when its descriptor is closed, so it outlives a Stop.
    rc = ioctl(fd, TUNSETPERSIST, 1);
    if (rc < 0) {
        QOR_ERROR("CPsvDrvCtrl::OpenDevice() - failed to enable TUNSETPERSIST\n");
        close(fd);
        return rc;
    }
    m_fd = fd;
    return 0;
}

// Writes to out only when the adapter is found and its address read; otherwise the caller's bytes
// stay. A result of 0 therefore does not mean that an address was found.
int CPsvDrvCtrl::GetMac(uint8_t out[6]) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        QOR_ERROR("CPsvDrvCtrl::GetMac() - ioctl SIOCGIFCONF failed!\n");
        return -1;
    }
    char buf[1024];
    ifconf ifc{};
    ifc.ifc_len = sizeof buf;
    ifc.ifc_buf = buf;
    int rc = 0;
    if (ioctl(sock, SIOCGIFCONF, &ifc) < 0) {
        QOR_ERROR("CPsvDrvCtrl::GetMac() - ioctl SIOCGIFCONF failed!\n");
        rc = -1;
    } else {
        // The kernel has replaced ifc_len with the bytes it filled: with entries of 40 bytes, 80
        // means two interfaces.
        const int count = ifc.ifc_len / static_cast<int>(sizeof(ifreq));
        for (int i = 0; i < count; ++i) {
            // Works on a copy, because each query overwrites the part of the structure that held
            // the previous answer; the name stays for the next one.
            ifreq ifr = ifc.ifc_req[i];
            if (ioctl(sock, SIOCGIFFLAGS, &ifr) < 0) {
                QOR_ERROR("CPsvDrvCtrl::GetMac() - ioctl SIOCGIFFLAGS failed!\n");
                rc = -1;
                break;
            }
            if ((ifr.ifr_flags & IFF_LOOPBACK) == 0 && strcmp(ifr.ifr_name, QOR_ADAPTER_NAME) == 0 &&
                ioctl(sock, SIOCGIFHWADDR, &ifr) == 0) {
                memcpy(out, ifr.ifr_hwaddr.sa_data, 6);
                break;
            }
        }
    }
    close(sock);
    return rc;
}

// Waits for one packet and delivers it. Returns 0 when it was delivered or no client is
// registered, 3 when stopping and -1 on failure; RecvThread goes on only after 0.
int CPsvDrvCtrl::GetPacket() {
    const int fd = m_fd;
    if (fd < 0) {
        QOR_DEBUG("Device fd is not ready\n");
        return -1;
    }
    // The last field starts at zero, so the second entry reads as not ready even when poll is
    // given only the first.
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (m_stop)
            return 3;
        int n = poll(fds, m_wakeFd >= 0 ? 2 : 1, -1);
        // A signal interrupted the wait; going round again also checks the stop flag.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
            QOR_ERROR("Reading from interface error!\n");
            return -1;
        }
        // The wake-up count is not read here, so it stays pending until the next Start drains it.
        if ((fds[1].revents & POLLIN) != 0 || m_stop)
            return 3;
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0)
            break;
    }
    const ssize_t got = read(fd, m_buffer, sizeof m_buffer);
    if (got < 0) {
        QOR_ERROR("Reading from interface error!\n");
        return -1;
    }
    if (g_qor_log_level > QOR_LOG_DUMP) {
        QOR_DUMP("receive a vf packet with length %u\n", static_cast<uint32_t>(got));
        qor_debug_dump_hex(m_buffer, static_cast<size_t>(got));
    }
    const uint32_t length = header_length(m_buffer, got);
    // A packet must be complete: a header claiming 1500 bytes when 60 were read is refused. When
    // it claims 40 of 60, only those 40 are passed on.
    if (length == 0 || length > static_cast<uint32_t>(got)) {
        QOR_DEBUG("Get packet length %d error!\n", static_cast<int>(length));
        return -1;
    }
    if (length < static_cast<uint32_t>(got))
        QOR_DEBUG("packet length %u is different from buffer length %u\n", length,
                  static_cast<uint32_t>(got));

    for (int attempt = 0; attempt < QOR_ADAPTER_SEND_ATTEMPTS; ++attempt) {
        // Held during the callback, so Unregister cannot return while the client is being called.
        // The callback must not call Register or Unregister, which take the same mutex. The
        // pointer is read anew on each attempt, as the client may have gone in between.
        pthread_mutex_lock(&m_cbMutex);
        if (m_sendPacket == nullptr) {
            pthread_mutex_unlock(&m_cbMutex);
            return 0;
        }
        const int32_t rc = m_sendPacket(m_buffer, length, m_user);
        if (rc == 0) {
            QOR_DUMP("Send packet with length %d successfully.\n", static_cast<int>(length));
            pthread_mutex_unlock(&m_cbMutex);
            return 0;
        }
        QOR_DEBUG("Send packet callback func fails: %d!\n", rc);
        pthread_mutex_unlock(&m_cbMutex);
        // Waits with the mutex free, so a client can unregister between attempts. m_stop is
        // checked after the wait, which ends the retries during a Stop.
        if (qor_wait_for_single(m_stopEvent, QOR_ADAPTER_RETRY_MS) == QOR_WAIT_OBJECT_0 || m_stop)
            return 3;
    }
    QOR_DEBUG("Send packet callback func fails too many times, drop the packet!\n");
    return -1;
}

// Receive thread: runs GetPacket until it ends; takes the callback mutex per delivery.
void *CPsvDrvCtrl::RecvThread(void *control) {
    auto *self = static_cast<CPsvDrvCtrl *>(control);
    QOR_DEBUG("RecvThread started.\n");
    // The loop body is empty because GetPacket does the waiting and the delivery itself.
    while (self->GetPacket() == 0) {
    }
    qor_event_set(self->m_stopEvent);
    return nullptr;
}

// Returns the number of bytes written, or -1 on failure or without a device. It takes no lock, so
// it does not wait for a delivery in progress.
int CPsvDrvCtrl::PutPacket(const uint8_t *data, uint32_t length) {
    const int fd = m_fd;
    if (fd < 0 || data == nullptr) {
        QOR_DEBUG("Device fd is not ready\n");
        return -1;
    }
    const ssize_t n = write(fd, data, length);
    QOR_DUMP("CPsvDrvCtrl::PutPacket() - sent packet size=%d\n", static_cast<int>(n));
    return static_cast<int>(n);
}

// Both sizes are checked before either table is used further, so a caller with a shorter adapter
// table is refused before anything is written past its end.
int CPsvDrvCtrl::Register(const PsvClientTable *client, PsvAdapterTable *adapter) {
    if (client == nullptr || adapter == nullptr || client->sendPacket == nullptr)
        return 1;
    if (client->size < sizeof(PsvClientTable)) {
        QOR_ERROR("Register inSize is too small: %d\n", static_cast<int>(client->size));
        return 1;
    }
    if (adapter->size < sizeof(PsvAdapterTable)) {
        QOR_ERROR("Register outSize is too small: %d\n", static_cast<int>(adapter->size));
        return 1;
    }
    pthread_mutex_lock(&m_cbMutex);
    // Function and user pointer change under one lock, so GetPacket never calls one client's
    // function with another's pointer.
    m_sendPacket = client->sendPacket;
    m_user = client->user;
    adapter->reserved = nullptr;
    adapter->putPacket = PsvPutPacket;
    // This is the default address until a Start has found the adapter's own.
    memcpy(adapter->mac, m_mac, sizeof adapter->mac);
    pthread_mutex_unlock(&m_cbMutex);
    return 0;
}

// Once this returns, no callback is running or will start until the next Register, so the client
// may release what its user pointer refers to.
void CPsvDrvCtrl::Unregister() {
    pthread_mutex_lock(&m_cbMutex);
    m_sendPacket = nullptr;
    m_user = nullptr;
    pthread_mutex_unlock(&m_cbMutex);
}

// This and the setters and route calls below ignore their arguments and report success.
int CPsvDrvCtrl::SetIpAddress(const char *) {
    return 0;
}
int CPsvDrvCtrl::SetNetmask(const char *) {
    return 0;
}
int CPsvDrvCtrl::SetMtu(uint32_t) {
    return 0;
}
int CPsvDrvCtrl::AddRoute(const char *, const char *) {
    return 0;
}
int CPsvDrvCtrl::DeleteRoute(const char *, const char *) {
    return 0;
}
void CPsvDrvCtrl::ResetStats() {}

// Process-wide Psv entry points over one adapter control.
namespace {

CPsvDrvCtrl *s_control = nullptr;
qor_event *s_stopEvent = nullptr;
void *s_service = nullptr;

}  // namespace

// A call after a successful one does nothing. Each failure goes through PsvCleanup, so a later
// call starts from nothing.
int PsvInit() {
    if (s_control != nullptr)
        return 0;
    s_stopEvent = qor_event_create(nullptr, 1, 0, nullptr);
    if (s_stopEvent == nullptr) {
        QOR_ERROR("Cannot create global stop event!\n");
        PsvCleanup();
        return 2;
    }
    s_control = new (std::nothrow) CPsvDrvCtrl();
    // The nothrow form returns null when memory runs out, which makes this check meaningful.
    if (s_control == nullptr) {
        QOR_ERROR("Out of memory!!!!\n");
        PsvCleanup();
        return 3;
    }
    if (s_control->Init() != 0) {
        PsvCleanup();
        return 4;
    }
    return 0;
}

void PsvCleanup() {
    // Deleting runs Destroy, which joins the receive thread; a null pointer is fine, so this also
    // serves a half-finished PsvInit.
    delete s_control;
    s_control = nullptr;
    if (s_stopEvent != nullptr)
        qor_event_close(s_stopEvent);
    s_stopEvent = nullptr;
    s_service = nullptr;
}

int PsvStart() {
    if (s_control == nullptr) {
        QOR_ERROR("Driver control is not created!\n");
        return 1;
    }
    if (s_control->Start() != 0) {
        QOR_INFO("Driver control start failed!\n");
        return 2;
    }
    return 0;
}

// The result is that of PsvStart alone: a missing or short service table is logged and leaves
// s_service as it was.
int PsvStartEx(const PsvServiceTable *service) {
    const int rc = PsvStart();
    if (service == nullptr) {
        QOR_ERROR("Service callback table is empty!\n");
    } else if (service->size < sizeof(PsvServiceTable)) {
        QOR_ERROR("Service callback table size %u is too small!\n", service->size);
    } else {
        s_service = service->service;
        QOR_INFO("Service callback table gets set.\n");
    }
    return rc;
}

int PsvStop() {
    if (s_control != nullptr)
        s_control->Stop();
    return 0;
}

int PsvRegister(const PsvClientTable *client, PsvAdapterTable *adapter) {
    if (s_control != nullptr)
        (void)s_control->Register(client, adapter);
    QOR_INFO("Register ends.\n");
    return 0;
}

void PsvUnregister() {
    if (s_control != nullptr)
        s_control->Unregister();
    QOR_INFO("Unregister ends.\n");
}

// The function that Register hands to clients; it carries no object pointer, so it reaches the
// adapter through s_control.
int32_t PsvPutPacket(const uint8_t *data, uint32_t length) {
    return s_control != nullptr ? s_control->PutPacket(data, length) : 1;
}

int PsvGetPacket() {
    return s_control != nullptr ? s_control->GetPacket() : 1;
}
int PsvOpenDevice() {
    return s_control != nullptr ? s_control->OpenDevice() : 1;
}

// Either pointer may be null when the caller does not want that value.
int PsvQueryInfo(uint32_t *first, uint32_t *second) {
    if (first != nullptr)
        *first = 0x50000;
    if (second != nullptr)
        *second = 0;
    return 0;
}

int PsvSetIpAddress(const char *) {
    return 0;
}
int PsvSetMtu(uint32_t) {
    return 0;
}
int PsvGetStatistics(void *) {
    return 1;
}
void PsvFlush() {}
