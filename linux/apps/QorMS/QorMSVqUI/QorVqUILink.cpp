// The agent link going down: the window leaves the views that wait for the
// agent, says so on the connected views (the tunnel is the service's and
// stays), and retires every prompt and web window the lost agent asked for,
// so that none of their answers reaches the agent that comes back. The
// reconnection runs the handshake again, whose answer redraws the view.
// GUI thread only.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "QorVqUI.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUICmdCert.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIDisableReasonDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIFedMandateDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIPortalDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUserSessionExtensionDialog.h"
#include "QorVqUIWebDialog.h"
#include "qor_debug.h"

namespace {

QString AgentLostText() {
    return QorVqUI::tr("The connection to the Corvane agent was lost. Reconnecting...");
}

void HideIfShown(QWidget *dialog) {
    if (dialog != nullptr && dialog->isVisible())
        dialog->hide();
}

// A long-lived prompt stays for the next link: cut from the window first and
// hidden, it answers nothing until a showing of the next link wires it again.
void CutAndHide(QObject *owner, QWidget *prompt) {
    if (prompt == nullptr)
        return;
    QObject::disconnect(prompt, nullptr, owner, nullptr);
    prompt->hide();
}

}  // namespace

void QorVqUI::onConnectionLost() {
    // The handshake under way (if any) ends; the reconnection starts it again.
    if (m_pHandshakeTimer)
        m_pHandshakeTimer->stop();
    m_nHandshakeRetries = 0;
    m_nHandshakeStep = HANDSHAKE_NONE;
    // The agent's sign-in went with it.
    if (m_pSignInTimer)
        m_pSignInTimer->stop();
    retireLinkPrompts();
    leaveBusyView(true);
    showAgentLostLine();
}

void QorVqUI::onSendRefused() {
    leaveBusyView(false);
    showAgentLostLine();
}

bool QorVqUI::agentLinkDown() const {
    return m_pSocket != nullptr && !m_pSocket->isConnected();
}

// A prompt belongs to the link that asked it: closed without an answer, as a
// newer prompt of its kind closes the open one. The certificate list, the
// session-extension notice and the mandate page are kept, cut and hidden; the
// captive-portal notice only hides (it answers nothing); the web window ends its sign-in
// silently. A certificate step under way ends with its prompts: the agent
// that comes back starts its own sign-in.
void QorVqUI::retireLinkPrompts() {
    for (QWidget *prompt : std::initializer_list<QWidget *>{
             m_pChallengeDialog, m_pChangePasswordDialog, m_pConfirmDialog, m_pGatewaySelectDialog,
             m_pPortalDialog, m_pCertPasscodeDialog, m_pDisableReasonDialog, m_pDisableTicketDialog})
        retirePrompt(prompt);
    m_bConfirmPending = false;
    for (QWidget *prompt : std::initializer_list<QWidget *>{m_pCertSelectDialog, m_pSessionExtensionDialog,
                                                            m_pFedMandateDialog})
        CutAndHide(this, prompt);
    if (m_pCmdCert)
        m_pCmdCert->dropLostLinkStep();
    HideIfShown(m_pCaptivePortal);
    if (m_pWebDialog != nullptr && m_pWebDialog->isWebViewVisible()) {
        QOR_DEBUG("QorVqUI: the web sign-in window of the lost link closes\n");
        m_pWebDialog->retireView();
    }
}

// Views that wait for the agent (and, when the link has just gone, the
// sign-in form whose sign-in went with it) give way to the not-connected view
// while no agent listens: its Connect stays at hand.
void QorVqUI::leaveBusyView(bool signInFormToo) {
    if (!agentLinkDown() || !m_pStatusMgr || !m_pTitleLabel)
        return;
    switch (m_nDisplayState) {
        case DISPLAY_SIGN_IN:
            if (!signInFormToo)
                return;
            wipeSecretEdits();
            break;
        case DISPLAY_CERT_SELECT:
        case DISPLAY_SAML_SIGN_IN:
        case DISPLAY_CONNECTING:
        case DISPLAY_DISCONNECTING:
        case DISPLAY_RESTORING:
            break;
        default:
            return;
    }
    stopAnimation();
    m_bAuthFailed = false;
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    showNotConnected(AgentLostText());
}

// The connected views stay while the agent is away (the service holds the
// tunnel), with the red line the other views show in place of their message.
// Only the agent can ask the service to disconnect: Disconnect, in the view
// and in the menu, waits for the link, and the redraw the handshake of the
// new link brings gives it back (the menu's at its next opening).
void QorVqUI::showAgentLostLine() {
    if (!agentLinkDown() || !m_pMessageLabel)
        return;
    if (m_nDisplayState != DISPLAY_CONNECTED && m_nDisplayState != DISPLAY_INTERNAL)
        return;
    QorVqUISafeText::setText(m_pMessageLabel, AgentLostText());
    m_pMessageLabel->setWordWrap(true);
    m_pMessageLabel->setStyleSheet(QStringLiteral("color: red"));
    m_pMessageLabel->show();
    if (m_pDisconnectButton)
        m_pDisconnectButton->setEnabled(false);
    if (m_pDisableAct)
        m_pDisableAct->setEnabled(false);
}
