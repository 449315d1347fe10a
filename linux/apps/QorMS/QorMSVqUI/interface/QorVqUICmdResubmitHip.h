// QorVqUICmdResubmitHip: asks the agent to collect and resubmit the
// host-information report ("resubmit", the base's default request form) for
// the Host Profile tab's Resubmit button, and reports the outcome with
// resubmitHipResult. Every reply it is given updates the status manager
// first. A send that writes nothing is reported as a failure at once, so the
// button is never left waiting for a reply that cannot come. The result text
// holds the last outcome. GUI thread only.
#pragma once

#include <QObject>
#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdResubmitHip : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdResubmitHip(QObject *parent = nullptr);

    // A "resubmit" reply: success only for state "success" (exact).
    void HandleRespFromVqA(const QString &reply) override;

public Q_SLOTS:
    void sendResubmit();

Q_SIGNALS:
    void resubmitHipResult(bool status, QString content);
};
