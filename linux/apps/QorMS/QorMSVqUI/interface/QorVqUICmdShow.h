// QorVqUICmdShow: asks the agent for the connected gateway's details and the
// tunnel's traffic statistics ("show" with content "details" or
// "statistics") and hands the answers to the Connections tab as signals. The
// main window polls through it while that tab is visible; a lost request is
// simply asked again at the next poll. The status manager is not told about
// these replies. GUI thread only; no state.
#pragma once

#include <QObject>
#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdShow : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdShow(QObject *parent = nullptr);

    QString buildDetailsRequest() const;
    QString buildStatisticsRequest() const;
    // "details" and "statistics" replies become showDetails and
    // showStatistics; every other reply is ignored.
    void HandleRespFromVqA(const QString &reply) override;

public Q_SLOTS:
    // Send results are ignored: the next poll asks again.
    void sendShowDetails();
    void sendShowStatistics();

Q_SIGNALS:
    void showDetails(QString ipv4, QString ipv6, QString gatewayIP, QString gatewayLocation, QString protocol,
                     QString upTime);
    void showStatistics(QString bytesIn, QString bytesOut, QString packetsIn, QString packetsOut,
                        QString packetsInErr, QString packetsOutErr);

private:
    QString buildShowRequest(const char *content) const;
};
