// QorVqUICmdSet: changes the agent's log level from the Troubleshooting tab
// ("Debug" or "Dump"; anything else is refused without a request) and reports
// the agent's answer with setLogLevelResult. Only state "success" counts as
// success. GUI thread only.
#pragma once

#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdSet : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdSet(QObject *parent = nullptr);

    QString GenerateVqACommandString() override;
    void sendLogLevel(const QString &logLevel);
    void HandleRespFromVqA(const QString &reply) override;

Q_SIGNALS:
    void setLogLevelResult(bool status, QString message);

private:
    bool m_bResult = false;
    QString m_csLevel;  // the agent's name: "debug" or "dump"
};
