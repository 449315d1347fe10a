// QorVqUICmdReportDiag: "Report an Issue". It asks the agent to send an issue
// report, to run the diagnostics and send their logs with it, or to cancel the
// diagnostics, and turns the agent's "report-issue" and "diagnostic-result"
// messages into updateProgress (a step) and reportComplete (the end: 0 sent,
// -1 failed). A report or diagnostics request that could not be sent ends
// with reportComplete(-1), so the progress dialog never waits for an answer
// that cannot come. GUI thread only.
#pragma once

#include <QString>

#include "QorVqUICmdBase.h"

class QorVqUICmdReportDiag : public QorVqUICmdBase {
    Q_OBJECT
public:
    enum SubCommand : qint32 { REPORT_ISSUE = 0, START_DIAGNOSTIC = 1, CANCEL_DIAGNOSTIC = 2 };

    explicit QorVqUICmdReportDiag(QObject *parent = nullptr);

    QString GenerateVqACommandString() override;
    void sendReportIssue();
    void sendStartDiagnostic();
    void sendCancelDiagnostic();
    QString getProgressMessage() const { return m_csProgressMsg; }
    // Chooses the request GenerateVqACommandString builds.
    void setSubCommand(qint32 subCmd) { m_nSubCmd = subCmd; }

    void HandleRespFromVqA(const QString &reply) override;

Q_SIGNALS:
    // progressMsg refers to this object's progress message.
    void updateProgress(int progressStatus, QString &progressMsg, int progressVal);
    void reportComplete(int exitStatus, QString progressMsg);

private:
    void send(SubCommand subCmd);

    QString m_csProgressMsg;
    qint32 m_nSubCmd = REPORT_ISSUE;
};
