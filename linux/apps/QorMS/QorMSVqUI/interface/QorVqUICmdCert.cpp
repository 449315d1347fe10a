/*
 * Drives the certificate step as a small state machine fed by agent replies and by the owner's
 * setters. A certificate list moves it to PASSCODE, SELECT or FAILED and signals the owner, who
 * supplies path and passcode and calls sendImportCertificate; the import reply then settles it as
 * SUCCESS or FAILED. m_bOrCredentials, taken from the list message, affects both which lists are
 * taken up and what isLoginAllowed answers.
 */
#include "QorVqUICmdCert.h"

#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUISecretText.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"
#include "qor_obj.h"

namespace {

const char *StateName(qint32 state) {
    static const char *const kNames[] = {"NONE", "SELECT", "PASSCODE", "FAILED", "SUCCESS"};
    // The range check guards the table of five names; a state of 5, say, gives an empty string.
    return state >= 0 && state <= 4 ? kNames[state] : "";
}

}  // namespace

QorVqUICmdCert::QorVqUICmdCert(QObject *parent) : QorVqUICmdBase(parent) {
    m_csRequestType = g_csImportCertCmd;
}

QorVqUICmdCert::~QorVqUICmdCert() {
    qorWipeText(m_csPasscode);
}

QString QorVqUICmdCert::GenerateVqACommandString() {
    QString request = QStringLiteral("<request><type>") + m_csRequestType + QStringLiteral("</type>") +
                      getUidElement() + QStringLiteral("<client-cert-source>UI</client-cert-source>");
    // Path and passcode elements are left out when empty, so the agent gets no empty ones.
    if (!m_csCertPath.isEmpty())
        request += QStringLiteral("<client-cert-path>") + escapeXml(m_csCertPath) +
                   QStringLiteral("</client-cert-path>");
    if (!m_csPasscode.isEmpty()) {
        QString escaped = escapeXml(m_csPasscode);
        request +=
            QStringLiteral("<client-cert-passcode>") + escaped + QStringLiteral("</client-cert-passcode>");
        // The escaped copy holds the passcode too, so it is wiped as soon as it is in the request.
        qorWipeText(escaped);
    }
    return request + QStringLiteral("</request>");
}

void QorVqUICmdCert::sendImportCertificate() {
    QString request = GenerateVqACommandString();
    // Only after the request is built, which needs the passcode. From here on the request text
    // holds it and is wiped in turn after sending.
    qorWipeText(m_csPasscode);
    const int sent = SendCommandToVqA(request);
    qorWipeText(request);
    // Both -1 and 0 count as not sent: no reply will come, so the failure is reported at once
    // through the signal that a reply would have used.
    m_bImportPending = sent > 0;
    if (sent > 0)
        return;
    m_csResultMsg = QStringLiteral("Unable to send command to VqA");
    emit importCertResult(false, m_csResultMsg);
}

void QorVqUICmdCert::setCertPasscode(const QString &passcode) {
    // Overwrites the earlier passcode before it is replaced.
    qorWipeText(m_csPasscode);
    m_csPasscode = passcode;
}

void QorVqUICmdCert::setCertState(CertState state) {
    QOR_DEBUG("m_certState = %s\n", StateName(state));
    m_certState = state;
    // Setting any state, even the current one, gives up waiting for an import's answer.
    m_bImportPending = false;
}

void QorVqUICmdCert::resetCertState() {
    m_certState = NONE;
    m_bImportPending = false;
    m_bOrCredentials = false;
    m_certList.clear();
}

void QorVqUICmdCert::dropLostLinkStep() {
    // NONE, FAILED and SUCCESS are not waiting for the user, so they survive a lost link.
    if (m_certState != SELECT && m_certState != PASSCODE)
        return;
    QOR_DEBUG("QorVqUICmdCert: the certificate step (%s) of the lost link ends\n", StateName(m_certState));
    resetCertState();
}

bool QorVqUICmdCert::isLoginAllowed() const {
    switch (m_certState) {
        case NONE:
            return true;
        case SELECT:
        case PASSCODE:
            return false;
        case FAILED:
            // After a failed certificate a user name and password help only if the portal accepts
            // them instead.
            return m_bOrCredentials;
        case SUCCESS: {
            // Without a status manager the state counts as 0, so login is allowed. With
            // or-credentials on, states 7 and 8 refuse it.
            const int state = m_pStatusMgr ? m_pStatusMgr->getState() : 0;
            return !(m_bOrCredentials && (state == 7 || state == 8));
        }
    }
    return true;
}

void QorVqUICmdCert::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readStatusReply(doc, reply, "QorVqUICmdCert::HandleRespFromVqA", type))
        return;
    if (type == QLatin1String("client-cert-select"))
        handleCertSelect(doc);
    else if (type == g_csImportCertCmd)
        handleImportResult(doc);
}

void QorVqUICmdCert::handleCertSelect(const ObjDB &doc) {
    // The agent always writes the element, empty when the portal did not ask.
    m_bOrCredentials = !qorDocText(doc, "client-cert-or-credentials").isEmpty();
    // A list is taken up in NONE, and in FAILED only when credentials are no alternative. In
    // SELECT, PASSCODE and SUCCESS it is dropped, so a repeated message cannot restart the step;
    // m_bOrCredentials has been updated even then.
    const bool admitted = m_certState == NONE || (!m_bOrCredentials && m_certState == FAILED);
    if (!admitted) {
        QOR_DEBUG(
            "QorVqUICmdCert::HandleRespFromVqA: BLOCKED authOR = %s QOR_MSG_TYPE_CLIENT_CERT_SELECT: "
            "m_certState = %d\n",
            m_bOrCredentials ? "yes" : "no", static_cast<int>(m_certState));
        return;
    }
    qor_obj *list = doc.GetObj("client-cert-list");
    // A message without the list element changes neither the state nor the stored list.
    if (!list)
        return;
    m_certList.clear();
    if (qor_obj_iter *it = qor_obj_iter_construct(list)) {
        qor_obj *cert = nullptr;
        while (qor_obj_iter_next_by_tag(it, "available-client-cert", &cert) == 0 && cert)
            m_certList << QString::fromUtf8(qor_obj_get_name(cert));
        qor_obj_iter_destruct(it);
    }
    // A single certificate needs no choice: its path is set here and the passcode is asked for
    // directly. With two or more, the path has to come through setCertPath.
    if (m_certList.size() == 1) {
        m_certState = PASSCODE;
        m_csCertPath = m_certList.first();
        emit certPasscode();
    } else if (m_certList.size() > 1) {
        m_certState = SELECT;
        emit certSelect();
    } else {
        // With or-credentials on, an empty list is no dead end: isLoginAllowed now answers true,
        // so no signal is sent.
        m_certState = FAILED;
        if (!m_bOrCredentials)
            emit certSelectEmpty();
    }
}

void QorVqUICmdCert::handleImportResult(const ObjDB &doc) {
    m_bImportPending = false;
    if (qorDocText(doc, "status") == QLatin1String("Failed")) {
        // The state is set before the signal, so a slot that calls isLoginAllowed already sees the
        // outcome.
        m_certState = FAILED;
        m_csResultMsg =
            QStringLiteral("Import Certificate Error: ") + qorDocText(doc, "error", QStringLiteral(""));
        emit importCertResult(false, m_csResultMsg);
        return;
    }
    m_certState = SUCCESS;
    m_csResultMsg = QStringLiteral("Import certificate is successful");
    emit importCertResult(true, m_csResultMsg);
}
