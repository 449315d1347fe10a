#include "QorVqUICmdDisable.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUISecretText.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"

namespace {

// "<tag>" escaped value "</tag>", the escaped copy overwritten after use.
void AppendEscaped(QString &request, const QString &tag, const QString &value) {
    QString escaped = QorVqUICmdBase::escapeXml(value);
    request +=
        QLatin1Char('<') + tag + QLatin1Char('>') + escaped + QStringLiteral("</") + tag + QLatin1Char('>');
    qorWipeText(escaped);
}

}  // namespace

QorVqUICmdDisable::QorVqUICmdDisable(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csDisableCmd;
}

QorVqUICmdDisable::~QorVqUICmdDisable() {
    wipeFields();
}

void QorVqUICmdDisable::wipeFields() {
    qorWipeText(m_csReason);
    qorWipeText(m_csPasscode);
    qorWipeText(m_csTicketNum);
}

QString QorVqUICmdDisable::GenerateVqACommandString() {
    QString request =
        QStringLiteral("<request><type>") + m_csRequestType + QStringLiteral("</type>") + getUidElement();
    if (!m_csReason.isEmpty())
        AppendEscaped(request, QStringLiteral("reason"), m_csReason);
    if (!m_csPasscode.isEmpty())
        AppendEscaped(request, QStringLiteral("passcode"), m_csPasscode);
    if (!m_csTicketNum.isEmpty()) {
        request += QStringLiteral("<disable-type>ticket-validate</disable-type>");
        AppendEscaped(request, QStringLiteral("ticket-num"), m_csTicketNum);
    }
    return request + QStringLiteral("</request>");
}

void QorVqUICmdDisable::sendDisable() {
    m_sent = !m_csPasscode.isEmpty() ? Sent::Passcode : !m_csTicketNum.isEmpty() ? Sent::Ticket : Sent::Other;
    m_bRefused = false;
    QString request = GenerateVqACommandString();
    wipeFields();
    const int sent = SendCommandToVqA(request);
    qorWipeText(request);
    if (sent > 0)
        return;
    m_csResultMsg = QStringLiteral("Unable to send command to VqA");
    emit disableResult(false, m_csResultMsg);
}

void QorVqUICmdDisable::sendWith(QString &field, const QString &value) {
    field = value;
    sendDisable();  // empties the field again
}

void QorVqUICmdDisable::sendDisableReason(const QString &reason) {
    sendWith(m_csReason, reason);
}

void QorVqUICmdDisable::sendDisablePasscode(const QString &passcode) {
    sendWith(m_csPasscode, passcode);
}

void QorVqUICmdDisable::sendDisableTicket(const QString &ticket) {
    sendWith(m_csTicketNum, ticket);
}

void QorVqUICmdDisable::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readStatusReply(doc, reply, "QorVqUICmdDisable::HandleRespFromVqA", type))
        return;
    const QString error = qorDocText(doc, "error", QStringLiteral(""));
    if (type == QLatin1String("restored-from-disabled")) {
        emit disableRestore();
        return;
    }
    if (type != g_csDisableCmd)
        return;
    const QString kind = qorDocText(doc, "disable-type");
    if (kind.isEmpty())
        return;
    // A demand answers the request sent last.
    m_bRefused = false;
    if (kind.contains(QLatin1String("provide-reason"))) {
        emit disableReason();
    } else if (kind.contains(QLatin1String("provide-passcode"))) {
        m_bRefused = m_sent == Sent::Passcode;
        emit disablePasscode();
    } else if (kind.contains(QLatin1String("provide-ticket")) ||
               kind.contains(QLatin1String("ticket-validate"))) {
        // "ticket-validate" is the refusal's own kind.
        m_bRefused = m_sent == Sent::Ticket || kind.contains(QLatin1String("ticket-validate"));
        emit disableTicket(qorDocText(doc, "portal", QStringLiteral("")),
                           qorDocText(doc, "disable-request-num", QStringLiteral("")), error);
    } else if (kind.contains(QLatin1String("disable-success"))) {
        m_csResultMsg = QStringLiteral("Disable is successful.");
        emit disableResult(true, m_csResultMsg);
    } else if (kind.contains(QLatin1String("disable-fail"))) {
        m_csResultMsg = error;
        emit disableResult(false, m_csResultMsg);
    }
}
