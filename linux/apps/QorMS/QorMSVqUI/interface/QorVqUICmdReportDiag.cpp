#include "QorVqUICmdReportDiag.h"

#include "ObjDB.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"

QorVqUICmdReportDiag::QorVqUICmdReportDiag(QObject *parent) : QorVqUICmdBase(parent) {}

QString QorVqUICmdReportDiag::GenerateVqACommandString() {
    const QString head = QStringLiteral("<request><type>");
    const QString tail = QStringLiteral("</type>") + getUidElement();
    switch (m_nSubCmd) {
        case REPORT_ISSUE:
            return head + QStringLiteral("report-issue") + tail +
                   QStringLiteral("<user-comment></user-comment></request>");
        case START_DIAGNOSTIC:
            return head + QStringLiteral("start-diagnostic") + tail +
                   QStringLiteral(
                       "<user-comment></user-comment><diag-debug-log>yes</diag-debug-log></request>");
        case CANCEL_DIAGNOSTIC:
            return head + QStringLiteral("cancel-diagnostic") + tail + QStringLiteral("</request>");
        default:
            QOR_ERROR("ERROR: QorVqUICmdReportDiag::Invalid command\n");
            return QString();
    }
}

void QorVqUICmdReportDiag::send(SubCommand subCmd) {
    m_nSubCmd = subCmd;
    if (SendCommandToVqA(GenerateVqACommandString()) > 0)
        return;
    m_csProgressMsg = QStringLiteral("Unable to send command to VqA");
    if (subCmd == CANCEL_DIAGNOSTIC) {
        // The dialog that asked is already gone: nothing waits for this.
        QOR_ERROR("QorVqUICmdReportDiag: cancel-diagnostic could not be sent\n");
        return;
    }
    emit reportComplete(-1, m_csProgressMsg);
}

void QorVqUICmdReportDiag::sendReportIssue() {
    send(REPORT_ISSUE);
}

void QorVqUICmdReportDiag::sendStartDiagnostic() {
    send(START_DIAGNOSTIC);
}

void QorVqUICmdReportDiag::sendCancelDiagnostic() {
    send(CANCEL_DIAGNOSTIC);
}

void QorVqUICmdReportDiag::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readReply(doc, reply, "QorVqUICmdReportDiag::HandleRespFromVqA", type))
        return;
    const bool diagnostic = type == QLatin1String("diagnostic-result");
    if (!diagnostic && type != QLatin1String("report-issue"))
        return;
    const int status = qorToInt(qorDocText(doc, diagnostic ? "diag-status" : "report-status"));
    int progress = qorToInt(qorDocText(doc, diagnostic ? "diag-progress" : "report-progress"));
    if (status == 0) {
        m_csProgressMsg = QStringLiteral("Report Sent");
        emit reportComplete(0, m_csProgressMsg);
    } else if (status == 1) {
        m_csProgressMsg = QStringLiteral("Sending Report...");
        emit updateProgress(1, m_csProgressMsg, progress);
    } else if (status == 2 && diagnostic) {
        m_csProgressMsg = QStringLiteral("Diagnostic tests are in progress.");
        emit updateProgress(2, m_csProgressMsg, progress);
    } else if (status == -1) {
        m_csProgressMsg = qorDocText(doc, "error-message", QStringLiteral(""));
        emit reportComplete(-1, m_csProgressMsg);
    } else {
        m_csProgressMsg = QStringLiteral("Unkown result");
        QOR_ERROR("report-issue: Unknown result: status code: %d", status);
    }
}
