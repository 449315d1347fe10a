// CQorBaseSocket: one TCP link of the agent on the loopback interface, framed
// with QorFrame (qor_frame.h). The base holds the link's cipher, the client
// back pointer and the descriptors; -1 means "no descriptor". Send writes a
// whole buffer or closes the link, so the stream never carries half a frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qor_frame.h"
#include "qor_thread.h"

class CTranslate;
class CQorClient;

class CQorBaseSocket {
public:
    explicit CQorBaseSocket(CTranslate *cipher);
    virtual ~CQorBaseSocket();
    CQorBaseSocket(const CQorBaseSocket &) = delete;
    CQorBaseSocket &operator=(const CQorBaseSocket &) = delete;

    virtual void Close();
    // One recv of at most size bytes: the count, 0 at end of stream, -1 on error.
    virtual int Receive(char *buffer, int size);
    virtual bool Connect(const char *host, int port);
    virtual void Stop();
    // Writes all count bytes: 0 when all went, -1 otherwise (errno kept).
    // When only part went out the link is closed and errno is EPIPE.
    virtual int Send(const void *bytes, int count);
    virtual bool Start();
    virtual int GetSocket();

    void SetClient(CQorClient *client) { m_pClient = client; }
    CQorClient *GetClient() const { return m_pClient; }
    CTranslate *GetCipher() const { return m_pCipher; }
    // Takes over a connected descriptor (an accepted link, or one end of a
    // socket pair); a descriptor held before is closed.
    void SetSocket(int fd);

    // Total time Send waits for a full send queue to drain, in milliseconds.
    static constexpr int kSendWaitMs = 30000;

protected:
    CTranslate *m_pCipher;
    CQorClient *m_pClient = nullptr;
    std::atomic<int> m_nListenFd{-1};
    std::atomic<int> m_nSocket{-1};
    qor_thread_t m_hThread = 0;
};
