/*
 * Turns a log level picked in the GUI into a "set" request and the agent's answer into
 * setLogLevelResult. sendLogLevel must store m_csLevel before the request is built, because
 * GenerateVqACommandString reads the level from that member. Failures found before a reply is due
 * are emitted at once.
 */
#include "QorVqUICmdSet.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUIUtilsFunctions.h"

QorVqUICmdSet::QorVqUICmdSet(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csSetCmd;
}

QString QorVqUICmdSet::GenerateVqACommandString() {
    return QStringLiteral("<request><type>") + m_csRequestType + QStringLiteral("</type>") + getUidElement() +
           QStringLiteral("<level>") + escapeXml(m_csLevel) + QStringLiteral("</level></request>");
}

void QorVqUICmdSet::sendLogLevel(const QString &logLevel) {
    // The match is case-sensitive: "Debug" is sent as <level>debug</level>, while "debug" is
    // refused and leaves m_csLevel unchanged.
    if (logLevel == QLatin1String("Debug")) {
        m_csLevel = QStringLiteral("debug");
    } else if (logLevel == QLatin1String("Dump")) {
        m_csLevel = QStringLiteral("dump");
    } else {
        m_bResult = false;
        m_csResultMsg = QStringLiteral("Unrecognized log level");
        emit setLogLevelResult(false, m_csResultMsg);
        return;
    }
    if (SendCommandToVqA(GenerateVqACommandString()) > 0)
        return;
    m_bResult = false;
    m_csResultMsg = QStringLiteral("Unable to send command to VqA");
    emit setLogLevelResult(false, m_csResultMsg);
}

void QorVqUICmdSet::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readReply(doc, reply, "QorVqUICmdSet::HandleRespFromVqA", type) || type != g_csSetCmd)
        return;
    // A reply without a state gets its own message, since it may carry no error text to show.
    if (!qorDocHas(doc, "state")) {
        m_bResult = false;
        m_csResultMsg = QStringLiteral("Cannot find state in response from VqA.");
    } else {
        m_bResult = qorDocText(doc, "state") == QLatin1String("success");
        // "failed" and any state the agent may add report its error text.
        m_csResultMsg = m_bResult ? QString() : qorDocText(doc, "error", QStringLiteral(""));
    }
    emit setLogLevelResult(m_bResult, m_csResultMsg);
}
