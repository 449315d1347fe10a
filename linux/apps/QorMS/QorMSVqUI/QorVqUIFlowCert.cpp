// Client-certificate and disabling slots of the main window: the certificate
// list and passcode prompts with the import that follows, and the reason,
// passcode and override-ticket prompts the agent may demand before the client
// is disabled. GUI thread only.
#include <QString>
#include <QStringList>

#include "QorVqUI.h"
#include "QorVqUIPlacement.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUICmdCert.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdDisable.h"
#include "QorVqUIDisableReasonDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUILinkAsks.h"
#include "QorVqUISecretText.h"

// ---- Client certificates ---------------------------------------------------

void QorVqUI::onShowCertSelect() {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::CertList,
                              [this] { onShowCertSelect(); }))
        return;
    m_nDisplayState = DISPLAY_CERT_SELECT;
    updateDisplay();
    const QStringList names = m_pCmdCert->getCertList();
    hide();
    if (m_pCertSelectDialog == nullptr) {
        m_pCertSelectDialog = new QorVqUICertSelectDialog(this);
        answerOnLink(m_pCertSelectDialog.data(), &QorVqUICertSelectDialog::certSelectResult,
                     &QorVqUI::onCertSelectResult);
        // Escape hides the list without an answer: the step ends as its Cancel does.
        answerOnLink(m_pCertSelectDialog.data(), &QDialog::rejected, &QorVqUI::leaveCertStep);
    }
    m_pCertSelectDialog->setCertList(names);
    qorCentreInDesktop(m_pCertSelectDialog);
    m_pCertSelectDialog->show();
    m_pCertSelectDialog->raise();
    m_pCertSelectDialog->activateWindow();
}

void QorVqUI::onCertSelectResult() {
    const QString cert = m_pCertSelectDialog != nullptr ? m_pCertSelectDialog->getSelectedCert() : QString();
    if (cert.isEmpty()) {
        leaveCertStep();
        return;
    }
    m_pCmdCert->setCertState(QorVqUICmdCert::PASSCODE);
    m_pCmdCert->setCertPath(cert);
    onShowCertPasscodeDialog();
}

void QorVqUI::onShowCertPasscodeDialog() {
    m_nDisplayState = DISPLAY_CERT_SELECT;
    updateDisplay();
    retirePrompt(m_pCertPasscodeDialog);
    m_pCertPasscodeDialog = new QorVqUICertPasscodeDialog(m_pCmdCert->getCertPath(), this);
    answerOnLink(m_pCertPasscodeDialog.data(), &QorVqUICertPasscodeDialog::certPasscodeResult,
                 &QorVqUI::onCertPasscodeResult);
    presentDialog(m_pCertPasscodeDialog);
}

void QorVqUI::onCertPasscodeResult(QString token) {
    if (token.isEmpty()) {
        leaveCertStep();
        return;
    }
    m_pCmdCert->setCertPasscode(token);
    qorWipeText(token);
    m_pCmdCert->sendImportCertificate();
    // Sent: the view says it waits for the answer, and offers Cancel.
    if (certImportWaiting())
        updateDisplay();
}

bool QorVqUI::certImportWaiting() const {
    return m_nDisplayState == DISPLAY_CERT_SELECT && m_pCmdCert && m_pCmdCert->isImportPending();
}

void QorVqUI::leaveCertStep() {
    m_pCmdCert->setCertState(QorVqUICmdCert::FAILED);
    m_pCmdConnect->sendRediscovery();
    leaveCertView();
}

// The agent discovers again; the certificate view, which has no Connect, gives
// way to one the user can start again from until the agent's answer redraws.
void QorVqUI::leaveCertView() {
    if (m_nDisplayState == DISPLAY_CERT_SELECT) {
        m_nDisplayState = DISPLAY_NOT_CONNECTED;
        updateDisplay();
    }
}

void QorVqUI::onImportCertResult(bool result, QString resultMsg) {
    QString text;
    if (result) {
        m_pCmdCert->setCertState(QorVqUICmdCert::SUCCESS);
        text = tr("Client Certificate Imported successfully");
    } else {
        m_pCmdCert->setCertState(QorVqUICmdCert::FAILED);
        text = resultMsg;
    }
    m_pCmdConnect->sendRediscovery();
    leaveCertView();
    onPopupNotification(text);
}

void QorVqUI::onCertSelectEmpty() {
    onConnectResult(false, tr("A valid client certificate is required for authentication"));
}

// ---- Disabling -------------------------------------------------------------

// The disable prompts go through the link's ordered list: the passcode shares
// the challenge's window, so of the two the last asked is the one left.
void QorVqUI::onDisableReason() {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::DisableReason,
                              [this] { onDisableReason(); }))
        return;
    retirePrompt(m_pDisableReasonDialog);
    m_pDisableReasonDialog = new QorVqUIDisableReasonDialog(this);
    answerOnLink(m_pDisableReasonDialog.data(), &QorVqUIDisableReasonDialog::disableReasonResult,
                 &QorVqUI::onDisableReasonResult);
    presentDialog(m_pDisableReasonDialog);
}

void QorVqUI::onDisableReasonResult(QString token) {
    m_pCmdDisable->sendDisableReason(token);
}

void QorVqUI::onDisablePasscode() {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::Challenge,
                              [this] { onDisablePasscode(); }))
        return;
    retirePrompt(m_pChallengeDialog);
    m_pChallengeDialog = new QorVqUIChallengeDialog(tr("Please enter a passcode"), 1, this);
    // The agent asks again in the same words when it refused the passcode sent.
    m_pChallengeDialog->askDisconnectPasscode(m_pCmdDisable->answerRefused());
    answerOnLink(m_pChallengeDialog.data(), &QorVqUIChallengeDialog::challengeResult,
                 &QorVqUI::onDisablePasscodeResult);
    presentDialog(m_pChallengeDialog);
}

void QorVqUI::onDisablePasscodeResult(QString passcode) {
    m_pCmdDisable->sendDisablePasscode(passcode);
    qorWipeText(passcode);
}

void QorVqUI::onDisableTicket(QString portal, QString reqNum, QString errmsg) {
    retirePrompt(m_pDisableTicketDialog);
    m_pDisableTicketDialog = new QorVqUIDisableTicketDialog(portal, reqNum, errmsg, this);
    if (m_pCmdDisable->answerRefused())
        m_pDisableTicketDialog->sayRefused();
    answerOnLink(m_pDisableTicketDialog.data(), &QorVqUIDisableTicketDialog::disableTicket,
                 &QorVqUI::onDisableTicketResult);
    presentDialog(m_pDisableTicketDialog);
}

void QorVqUI::onDisableTicketResult(QString ticketNum) {
    m_pCmdDisable->sendDisableTicket(ticketNum);
    qorWipeText(ticketNum);
}

void QorVqUI::onDisableResult(bool result, QString message) {
    if (!result) {
        showRefusal(message);
        return;
    }
    m_nDisplayState = DISPLAY_DISABLED;
    updateDisplay();
}

void QorVqUI::onDisableRestore() {
    showConnecting(false);
}
