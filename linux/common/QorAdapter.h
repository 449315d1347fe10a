// Control of the virtual network adapter: the persistent TUN device "vqd0".
//
// CPsvDrvCtrl opens and configures the device, reads each IP packet the kernel
// routes into it on a receive thread of its own and hands it to the registered
// client's send-packet callback (retried while the client is busy); PutPacket
// writes the client's packets into the adapter. The Psv* functions wrap one
// process-wide control for a plain function interface; call them from one
// thread. Stop wakes the receive thread through an eventfd and joins it before
// the descriptor is closed. The callback runs under the (non-recursive)
// callback mutex, so it must not call Register or Unregister.
#pragma once

#include <atomic>
#include <cstdint>

#include <pthread.h>

#include "qor_event.h"

// Packet, length, user data -> 0 when accepted.
typedef int32_t (*PsvSendPacketFn)(const uint8_t *packet, uint32_t length, void *user);
typedef int32_t (*PsvPutPacketFn)(const uint8_t *packet, uint32_t length);

struct PsvClientTable {
    uint32_t size;
    void *user;
    PsvSendPacketFn sendPacket;
};

struct PsvAdapterTable {
    uint32_t size;
    void *reserved;
    PsvPutPacketFn putPacket;
    uint8_t mac[6];
};

struct PsvServiceTable {
    uint32_t size;
    void *service;
};

constexpr const char *QOR_ADAPTER_NAME = "vqd0";
constexpr const char *QOR_TUN_PATH = "/dev/net/tun";
constexpr uint32_t QOR_ADAPTER_BUFFER_SIZE = 65536;
constexpr int QOR_ADAPTER_SEND_ATTEMPTS = 50;
constexpr uint32_t QOR_ADAPTER_RETRY_MS = 10;

class CPsvDrvCtrl {
public:
    CPsvDrvCtrl();
    virtual ~CPsvDrvCtrl();
    [[nodiscard]] virtual int Init();
    // 0 started, 1 the device could not be opened, 3 no receive thread.
    [[nodiscard]] virtual int Start();
    virtual int Stop();
    virtual void Destroy();

    [[nodiscard]] int OpenDevice();
    [[nodiscard]] int GetMac(uint8_t out[6]);
    // One packet: 0 to continue, 3 when stopping, -1 on an error.
    int GetPacket();
    static void *RecvThread(void *control);
    int PutPacket(const uint8_t *data, uint32_t length);
    int Register(const PsvClientTable *client, PsvAdapterTable *adapter);
    void Unregister();

    // Adapter settings kept by the service outside this library; no action here.
    int SetIpAddress(const char *address);
    int SetNetmask(const char *netmask);
    int SetMtu(uint32_t mtu);
    int AddRoute(const char *network, const char *netmask);
    int DeleteRoute(const char *network, const char *netmask);
    void ResetStats();

    int32_t GetState() const { return m_state; }
    const uint8_t *GetMacAddress() const { return m_mac; }

protected:
    pthread_mutex_t m_cbMutex;     // guards m_sendPacket and m_user
    std::atomic<int32_t> m_state;  // 0 constructed, 1 initialised, 2 started, 3 stopped
    PsvSendPacketFn m_sendPacket;
    void *m_user;
    uint8_t m_mac[6];
    std::atomic<int32_t> m_stop;
    std::atomic<int> m_fd;   // TUN descriptor, -1 when closed
    qor_event *m_stopEvent;  // manual reset, signalled as the receive thread ends
    pthread_t m_thread;
    bool m_threadRunning;  // a receive thread exists and is not joined yet
    int m_wakeFd;          // eventfd that wakes the receive thread on Stop
    uint8_t m_buffer[QOR_ADAPTER_BUFFER_SIZE];
};

// Process-wide entry points over one control.
int PsvInit();
void PsvCleanup();
int PsvStart();
int PsvStartEx(const PsvServiceTable *service);
int PsvStop();
int PsvRegister(const PsvClientTable *client, PsvAdapterTable *adapter);
void PsvUnregister();
int32_t PsvPutPacket(const uint8_t *data, uint32_t length);
int PsvGetPacket();
int PsvOpenDevice();
int PsvQueryInfo(uint32_t *first, uint32_t *second);
// No action; kept for clients of the plain interface.
int PsvSetIpAddress(const char *address);
int PsvSetMtu(uint32_t mtu);
int PsvGetStatistics(void *out);
void PsvFlush();
