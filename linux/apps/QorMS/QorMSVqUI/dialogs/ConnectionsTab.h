// ConnectionsTab: the settings window's "Connections" tab. It shows the
// sign-in time with the remaining sign-in lifetime (counted down once a
// minute, never below 0), the table of known gateways, the current
// connection's details and its traffic statistics. It gathers nothing
// itself: the main window fills the table and forwards the show command's
// details and statistics; the status model sets the login information
// through the settings window. GUI thread only.
#pragma once

#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class QTableWidget;
class QTimer;

class ConnectionsTab : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionsTab(QWidget *parent = nullptr);

    [[nodiscard]] QString getConnectedGateway() const { return m_csConnectedGateway; }
    void setConnectedGateway(const QString &gateway) { m_csConnectedGateway = gateway; }
    void clearGateways();
    void addGateway(const QString &gateway, const QString &tunnel, const QString &authenticated,
                    const QString &type);
    void removeGateway(const QString &gateway);
    [[nodiscard]] qint64 getRemainingLifetime() const { return m_nLifetime; }
    // The uptime as shown: a count of seconds with its units, any other
    // form as it came.
    [[nodiscard]] static QString uptimeText(const QString &upTime);

public Q_SLOTS:
    // The first connected call wins until a disconnected call clears it.
    void setLoginInfo(bool connected, qint64 loginTime, qint64 lifetime);
    void onShowDetails(const QString &ipv4, const QString &ipv6, const QString &gatewayIP,
                       const QString &gatewayLocation, const QString &protocol, const QString &upTime);
    void onShowStatistics(const QString &bytesIn, const QString &bytesOut, const QString &packetsIn,
                          const QString &packetsOut, const QString &packetsInErr,
                          const QString &packetsOutErr);

private Q_SLOTS:
    // Lifetime timer, every 60 s while it runs.
    void updateLifeTime();

private:
    QTableWidget *m_pGateways;
    QString m_csConnectedGateway;
    bool m_bLoginShown = false;
    qint64 m_nLoginTime = 0;
    qint64 m_nLifetime = 0;
    QLabel *m_pLoginTime;
    QLabel *m_pLifetime;
    QTimer *m_pLifetimeTimer;
    QGridLayout *m_pLoginGrid;
    QLabel *m_pIp1;
    QLabel *m_pIp2;
    QLabel *m_pGatewayIp;
    QLabel *m_pGatewayLocation;
    QLabel *m_pProtocol;
    QLabel *m_pUptime;
    QLabel *m_pBytesIn;
    QLabel *m_pBytesOut;
    QLabel *m_pPacketsIn;
    QLabel *m_pPacketsOut;
    QLabel *m_pPacketsInErr;
    QLabel *m_pPacketsOutErr;
};
