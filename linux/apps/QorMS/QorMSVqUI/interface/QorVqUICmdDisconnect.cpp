#include "QorVqUICmdDisconnect.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"

QorVqUICmdDisconnect::QorVqUICmdDisconnect(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csDisconnectCmd;
}

void QorVqUICmdDisconnect::clearInProgress() {
    if (m_pStatusMgr)
        m_pStatusMgr->setCmdInProgress(false);
}

void QorVqUICmdDisconnect::sendDisconnect() {
    if (SendCommandToVqA(GenerateVqACommandString()) > 0)
        return;
    clearInProgress();
    m_csResultMsg = QStringLiteral("Unable to send command to VqA");
    emit disconnectResult(m_csResultMsg);
}

void QorVqUICmdDisconnect::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readReply(doc, reply, "QorVqUICmdDisconnect::HandleRespFromVqA", type) || type != g_csDisconnectCmd)
        return;
    m_csResultMsg = qorDocText(doc, "error", QStringLiteral(""));
    clearInProgress();
    emit disconnectResult(m_csResultMsg);
}
