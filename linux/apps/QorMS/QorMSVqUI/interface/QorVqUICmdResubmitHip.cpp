/*
 * Sends a resubmit request and turns a failed send or the agent's answer into a resubmitHipResult
 * signal. sendResubmit only starts the exchange: after a send that wrote something, the outcome
 * comes later through HandleRespFromVqA. Both paths store the text in m_csResultMsg before
 * emitting it.
 */
#include "QorVqUICmdResubmitHip.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"

QorVqUICmdResubmitHip::QorVqUICmdResubmitHip(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csResubmitCmd;
}

void QorVqUICmdResubmitHip::sendResubmit() {
    if (SendCommandToVqA(GenerateVqACommandString()) > 0)
        return;
    m_csResultMsg = QStringLiteral("Unable to send command to VqA");
    QOR_ERROR("QorVqUICmdResubmitHip::sendResubmit: %s\n", m_csResultMsg.toUtf8().constData());
    emit resubmitHipResult(false, m_csResultMsg);
}

void QorVqUICmdResubmitHip::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    if (!m_pStatusMgr)
        QOR_ERROR("QorVqUICmdResubmitHip::HandleRespFromVqA: no status manager\n");
    QString type;
    // The type is compared only once readStatusReply has succeeded; a reply turned down here emits
    // no result.
    if (!readStatusReply(doc, reply, "QorVqUICmdResubmitHip::HandleRespFromVqA", type) ||
        type != QLatin1String("resubmit"))
        return;
    const bool success = qorDocText(doc, "state") == QLatin1String("success");
    m_csResultMsg =
        success ? QStringLiteral("Resubmit is successful.") : qorDocText(doc, "error", QStringLiteral(""));
    emit resubmitHipResult(success, m_csResultMsg);
}
