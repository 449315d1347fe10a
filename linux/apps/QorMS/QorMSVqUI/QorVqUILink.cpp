// The agent link going down: the window leaves the views that wait for the
// agent, says so on the connected views (the tunnel is the service's and
// stays), and retires every prompt and web window the lost agent asked for,
// so that none of their answers reaches the agent that comes back. The
// reconnection runs the handshake again, whose answer redraws the view.
// GUI thread only.
#include <QLabel>
#include <QTimer>

#include "QorVqUI.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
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
// newer prompt of its kind closes the open one. The long-lived windows only
// hide (hiding gives no answer); the web window ends its sign-in silently.
void QorVqUI::retireLinkPrompts() {
    for (QWidget *prompt : std::initializer_list<QWidget *>{
             m_pChallengeDialog, m_pChangePasswordDialog, m_pConfirmDialog, m_pGatewaySelectDialog,
             m_pPortalDialog, m_pCertPasscodeDialog, m_pDisableReasonDialog, m_pDisableTicketDialog})
        retirePrompt(prompt);
    m_bConfirmPending = false;
    for (QWidget *dialog : std::initializer_list<QWidget *>{m_pCertSelectDialog, m_pCaptivePortal,
                                                            m_pFedMandateDialog, m_pSessionExtensionDialog})
        HideIfShown(dialog);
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
void QorVqUI::showAgentLostLine() {
    if (!agentLinkDown() || !m_pMessageLabel)
        return;
    if (m_nDisplayState != DISPLAY_CONNECTED && m_nDisplayState != DISPLAY_INTERNAL)
        return;
    QorVqUISafeText::setText(m_pMessageLabel, AgentLostText());
    m_pMessageLabel->setWordWrap(true);
    m_pMessageLabel->setStyleSheet(QStringLiteral("color: red"));
    m_pMessageLabel->show();
}
