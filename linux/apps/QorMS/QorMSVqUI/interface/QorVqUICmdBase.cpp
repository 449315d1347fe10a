/*
 * Provides what the command objects share: building a simple request, handing it to the socket and
 * parsing the reply. setSocketAndStatusMgr has to come before the first send, which otherwise
 * fails with -1. Replies are parsed into a document the subclass supplies, and the type read from
 * it lets the subclass choose its handler.
 */
#include "QorVqUICmdBase.h"

#include <unistd.h>

#include "ObjDB.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_alloc.h"
#include "qor_debug.h"

QorVqUICmdBase::QorVqUICmdBase(QObject *parent) : QObject(parent), m_pAllocator(qor_alloc_construct()) {}

QorVqUICmdBase::~QorVqUICmdBase() {
    // Reply documents are built over this allocator, so none may outlive the object.
    qor_alloc_destruct(m_pAllocator);
}

void QorVqUICmdBase::setSocketAndStatusMgr(QorVqUISocket *socket, QorVqUIStatusMgr *statusMgr) {
    m_pSocket = socket;
    m_pStatusMgr = statusMgr;
}

QString QorVqUICmdBase::GenerateVqACommandString() {
    return QStringLiteral("<request><type>") + m_csRequestType + QStringLiteral("</type>") + getUidElement() +
           QStringLiteral("</request>");
}

int QorVqUICmdBase::SendCommandToVqA(const QString &request) {
    if (!m_pSocket) {
        QOR_ERROR("SendCommandToVqA: Socket is NULL\n");
        return -1;
    }
    // With the link down the socket refuses at once (it reconnects in the
    // background): the GUI thread never waits for an agent here.
    if (!m_pSocket->isConnected())
        QOR_ERROR("SendCommandToVqA: Socket is not connected\n");
    // A lost link is only logged above; the result the caller gets is the socket's own.
    return m_pSocket->sendCommand(request);
}

namespace {

bool ReadType(const ObjDB &doc, QString &type) {
    // Tells a missing type from an empty one: an empty element still counts as a type.
    if (!qorDocHas(doc, "type"))
        return false;
    type = qorDocText(doc, "type");
    return true;
}

}  // namespace

bool QorVqUICmdBase::readReply(ObjDB &doc, const QString &reply, const char *caller, QString &type) {
    // type is left untouched when parsing fails, so callers must test the result first.
    return qorParseReply(doc, reply, caller) && ReadType(doc, type);
}

bool QorVqUICmdBase::readStatusReply(ObjDB &doc, const QString &reply, const char *caller, QString &type) {
    if (!qorParseReply(doc, reply, caller))
        return false;
    // Comes before the type is read, so a reply without one still updates the status although the
    // caller gets false. Without a status manager this step is skipped.
    if (m_pStatusMgr)
        m_pStatusMgr->updateStatus(doc);
    return ReadType(doc, type);
}

QString QorVqUICmdBase::escapeXml(const QString &text) {
    QString out = text;
    // Has to be first: after the others it would escape their ampersands too, turning "<" into
    // "&amp;lt;" instead of "&lt;".
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return out;
}

QString QorVqUICmdBase::getUidElement() {
    return QStringLiteral("<uid>") + QString::number(getuid()) + QStringLiteral("</uid>");
}
