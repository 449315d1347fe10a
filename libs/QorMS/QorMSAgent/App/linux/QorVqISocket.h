// CQorVqISocket: the GUI listener on 127.0.0.1 port 4769. This is the narrow
// form the agent core needs: Start listens and runs the interface thread
// SelectVqiProc, which accepts one GUI at a time and, until the interface link
// handles requests, logs the connection and closes it. CloseAll closes the
// accepted connection and the listener.
#pragma once

#include <atomic>

#include "QorBaseSocket.h"

class CTranslate;

// Port of the GUI listener on 127.0.0.1.
constexpr int QOR_VQI_PORT = 4769;

class CQorVqISocket : public CQorBaseSocket {
public:
    explicit CQorVqISocket(CTranslate *cipher, int port = QOR_VQI_PORT);
    ~CQorVqISocket() override;

    // True at once when the thread runs; else listens and starts it.
    bool Start() override;
    void CloseAll();
    bool IsRunning() const { return m_bRunning.load(); }
    int GetPort() const { return m_nPort; }

    // Interface thread: polls the listener once a second; holds no lock while
    // it waits, and the client's GUI mutex while it serves an accepted link.
    static void *SelectVqiProc(void *socket);

private:
    bool ListenForConnection();

    int m_nPort;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopThread{false};
};
