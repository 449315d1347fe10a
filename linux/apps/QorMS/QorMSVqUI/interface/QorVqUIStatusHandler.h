// QorVqUIStatusHandler: turns the agent's unsolicited replies (status pushes,
// "hip" and "hip-notifications") into the signals that move the main window
// between its connection views. Every reply is absorbed by the status
// manager first, so its flags already reflect this very reply when a status
// reply's state text is judged. The restore-pending flag bridges a tunnel
// restore: the next "Connected" reports success even without a tunnel.
// GUI thread only; signals are delivered synchronously after the status
// manager's update lock was released.
#pragma once

#include <QObject>
#include <QString>

struct qor_allocator;
class QorVqUIStatusMgr;

class QorVqUIStatusHandler : public QObject {
    Q_OBJECT
public:
    explicit QorVqUIStatusHandler(QObject *parent = nullptr);
    ~QorVqUIStatusHandler() override;
    QorVqUIStatusHandler(const QorVqUIStatusHandler &) = delete;
    QorVqUIStatusHandler &operator=(const QorVqUIStatusHandler &) = delete;

    // Not owned; null is ignored.
    void setStatusMgr(QorVqUIStatusMgr *statusMgr);
    void HandleRespFromVqA(const QString &text);
    bool isRestorePending() const { return m_bRestorePending; }

signals:
    void connectedStatus(bool result, QString message);
    void closeWebDialog();
    void disconnectedStatus(QString message);
    void disableStatus(bool result, QString message);
    void discoveryReady(QString message);
    void exitUI(bool result, QString message);  // connected by the main window; never emitted here
    void tunnelRetry();

private:
    void handleState(const QString &state, const QString &error, const QString &networkType);
    void handleConnected();
    void handleDisconnected(const QString &error);

    bool m_bRestorePending = false;
    qor_allocator *m_pAllocator = nullptr;
    QorVqUIStatusMgr *m_pStatusMgr = nullptr;
};
