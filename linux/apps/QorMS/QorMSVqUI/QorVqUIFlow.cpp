// Connection-flow slots of the main window: the window's buttons, the sign-in
// steps the connect command asks for (credentials, challenge, password change,
// server certificate, gateway choice, portal), the SAML sign-in timer and the
// agent's connect, disconnect and discovery results. Each slot redraws a view,
// opens a per-use prompt or sends the next request through a command object.
// Typed passwords and tokens leave the window's edits once their request is
// sent. GUI thread only.
#include <functional>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "QorVqUI.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUICmdCert.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdDisable.h"
#include "QorVqUICmdDisconnect.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIPortalDialog.h"
#include "QorVqUIReportProgressDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUISecretText.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUILinkAsks.h"
#include "QorVqUIWebDialog.h"
#include "qor_debug.h"

namespace {

const char kManualNo[] = "no";

bool IsConnectedState(int state) {
    return state == DISPLAY_CONNECTED || state == DISPLAY_INTERNAL;
}

// The agent's last status says a tunnel stands or is being restored; a
// prompt's reply never changes it.
bool TunnelStands(const QorVqUIStatusMgr *statusMgr) {
    const int state = statusMgr != nullptr ? statusMgr->getState() : DISPLAY_NONE;
    return IsConnectedState(state) || state == DISPLAY_RESTORING;
}

void StopTimer(QTimer *timer) {
    if (timer != nullptr)
        timer->stop();
}

// Sets the confirmation-pending flag for a new confirmation. Escape and the
// close button end the prompt without an answer, so no answer slot clears the
// flag: its closing does, unless a newer confirmation has taken its place.
void ArmConfirm(QObject *owner, QorVqUIConfirmDialog *dialog, const QPointer<QorVqUIConfirmDialog> &field,
                bool &pending) {
    pending = true;
    QObject::connect(dialog, &QDialog::finished, owner, [dialog, &field, &pending]() {
        if (field == dialog)
            pending = false;
    });
}

}  // namespace

void QorVqUI::retirePrompt(QWidget *prompt) {
    if (prompt == nullptr)
        return;
    // Cut first: hiding or deleting a prompt must not bring its answer here.
    QObject::disconnect(prompt, nullptr, this, nullptr);
    if (m_pLinkContext != nullptr)
        QObject::disconnect(prompt, nullptr, m_pLinkContext, nullptr);
    prompt->hide();
    prompt->deleteLater();
}

// ---- Window buttons --------------------------------------------------------

void QorVqUI::enableConnectButton() {
    m_pFindPortalButton->setEnabled(!m_pPortalEdit->text().isEmpty());
}

void QorVqUI::onFindPortal() {
    m_nDisplayState = DISPLAY_CONNECTING;
    m_csPortal = m_pPortalEdit->text();
    m_csGateway.clear();
    m_csManual.clear();
    m_pLookingLabel->show();
    m_pPortalEdit->setEnabled(false);
    m_pFindPortalButton->setEnabled(false);
    m_pCmdConnect->connectToPortal(m_csPortal, m_csGateway, m_csManual);
}

void QorVqUI::onConnect() {
    if (m_csPortal.isEmpty()) {
        m_nDisplayState = DISPLAY_PORTAL_ENTRY;
        updateDisplay();
        return;
    }
    showConnecting(false);
    m_csGateway.clear();
    m_csManual = QLatin1String(kManualNo);
    const QString typed = m_pPortalEdit->text();
    if (!typed.isEmpty() && typed != m_csPortal)
        m_csPortal = typed;
    m_pCmdConnect->connectToPortal(m_csPortal, m_csGateway, m_csManual);
}

void QorVqUI::onEnable() {
    onConnect();
    // An empty portal went to portal entry: nothing was sent, nothing to animate.
    if (!m_csPortal.isEmpty())
        startAnimation(true);
}

void QorVqUI::onDisconnect() {
    const int before = m_nDisplayState;
    if (agentLinkDown() && (before == DISPLAY_CONNECTED || before == DISPLAY_INTERNAL)) {
        // Only the agent can ask the service to disconnect: the view stays.
        QOR_WARN("QorVqUI::onDisconnect: no agent to send the disconnect to\n");
        showAgentLostLine();
        return;
    }
    // The sign-in being left must not time out later over whatever view follows.
    StopTimer(m_pSignInTimer);
    showDisconnecting(false);
    m_pCmdDisconnect->sendDisconnect();
    if (before == DISPLAY_SAML_SIGN_IN)
        m_pCmdConnect->onCloseWebDialog();
}

void QorVqUI::onSignIn() {
    QString user = m_pUserEdit->text();
    QString password = m_pPasswordEdit->text();
    if (user.isEmpty() || password.isEmpty()) {
        qorWipeText(password);
        m_pErrorLabel->setText(tr("Error: Incorrect username or password"));
        m_pErrorLabel->show();
        return;
    }
    onCollectCredentialResult(true, user, password);
    qorWipeText(password);
}

void QorVqUI::onLoginCancel() {
    m_bAuthFailed = false;
    // Nothing is sent: what was typed has no further use.
    wipeSecretEdits();
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    updateDisplay();
    resumeReportAfterSignIn();
}

// The form's Cancel ends the sign-in with the agent as the credential
// prompt's does; Not Connected stays, not the cancel's failure result. Over
// a tunnel that stands or is being restored the agent declines the prompt
// and keeps the tunnel: the view is the state the agent last reported, until
// it reports another.
void QorVqUI::onSignInFormCancel() {
    const bool tunnel = TunnelStands(m_pStatusMgr);
    if (tunnel) {
        m_bAuthFailed = false;
        wipeSecretEdits();
    } else {
        onLoginCancel();
    }
    cancelWithAgent([this] { m_pCmdConnect->sendCredentials(false, QString(), QString()); });
    if (!tunnel)
        return;
    m_nDisplayState = m_pStatusMgr->getState();
    if (m_nDisplayState == DISPLAY_RESTORING)
        showRestoring(false);
    else
        updateDisplay();
    resumeReportAfterSignIn();
}

// Cancel on the passcode view ends the challenge with the agent; a
// connection that stays up keeps its view, as after the prompt's Escape.
void QorVqUI::onChallengeFormCancel() {
    if (IsConnectedState(m_nDisplayState)) {
        onChallengeResult(QString());
        return;
    }
    onLoginCancel();
    cancelWithAgent([this] { m_pCmdConnect->sendChallengeResponse(false, QString()); });
}

void QorVqUI::cancelWithAgent(const std::function<void()> &send) {
    m_bOwnCancel = true;
    send();
    m_bOwnCancel = false;
}

void QorVqUI::onChallengeToken() {
    QString token = m_pTokenEdit->text();
    if (token.isEmpty())
        return;
    onChallengeResult(token);
    qorWipeText(token);
}

void QorVqUI::wipeSecretEdits() {
    if (m_pPasswordEdit != nullptr)
        m_pPasswordEdit->wipe();
    if (m_pTokenEdit != nullptr)
        m_pTokenEdit->wipe();
}

// ---- Sign-in ---------------------------------------------------------------

void QorVqUI::onCollectCredential(ServerType serverType, QString userType, QString server, QString username,
                                  QString authMsg, QString userLabel, QString pwLabel) {
    // Held, the form is drawn in its turn and the window comes to the front
    // over what the read showed before it.
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::SignIn, [=] {
            onCollectCredential(serverType, userType, server, username, authMsg, userLabel, pwLabel);
            if (m_nDisplayState == DISPLAY_SIGN_IN && isVisible()) {
                raise();
                activateWindow();
            }
        }))
        return;
    pauseReportForSignIn();
    if (!m_pCmdCert->isLoginAllowed()) {
        QOR_DUMP("QorVqUI::onCollectCredential: Blocked Login: Client Cert in Progress\n");
        return;
    }
    stopAnimation();
    showSignInForm(serverType, userType, server, username, authMsg, userLabel, pwLabel);
}

void QorVqUI::onAuthenticationFailed(ServerType serverType, QString userType, QString server,
                                     QString username, QString authMsg, QString userLabel, QString pwLabel) {
    if (!m_pCmdCert->isLoginAllowed()) {
        pauseReportForSignIn();
        QOR_DUMP("QorVqUI::onAuthenticationFailed: Blocked Login: Client Cert in Progress\n");
        return;
    }
    // Set before the form is drawn: it shows the error line.
    m_bAuthFailed = true;
    onCollectCredential(serverType, userType, server, username, authMsg, userLabel, pwLabel);
}

void QorVqUI::onCollectCredentialResult(bool credCollected, QString username, QString password) {
    showConnecting(false);
    if (!credCollected)
        onLoginCancel();
    m_pCmdConnect->sendCredentials(credCollected, username, password);
    wipeSecretEdits();
    qorWipeText(password);
}

void QorVqUI::onChallenge(QString message) {
    stopAnimation();
    // The open prompt asks for an answer the agent no longer waits for.
    retirePrompt(m_pChallengeDialog);
    if (isVisible()) {
        QorVqUILinkAsks::drop(linkContext(nullptr), QorVqUILinkAsks::Kind::Challenge);
        showChallengeForm(message);
        return;
    }
    // A challenge while connected asks again for a connection that stays up:
    // the connected view stays behind the prompt.
    if (!IsConnectedState(m_nDisplayState)) {
        m_nDisplayState = DISPLAY_NOT_CONNECTED;
        updateDisplay();
    }
    showChallengeDialog(message);
}

// Of the challenges and passcode prompts of one read, only the last is made.
void QorVqUI::showChallengeDialog(const QString &message) {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::Challenge,
                              [this, message] { showChallengeDialog(message); }))
        return;
    retirePrompt(m_pChallengeDialog);
    m_pChallengeDialog = new QorVqUIChallengeDialog(message, 1, this);
    answerOnLink(m_pChallengeDialog.data(), &QorVqUIChallengeDialog::challengeResult,
                 &QorVqUI::onChallengeResult);
    // Closed without an answer: the challenge is cancelled, not left waiting.
    connect(m_pChallengeDialog, &QorVqUIDialog::cancelled, linkContext(m_pChallengeDialog),
            [this] { onChallengeResult(QString()); });
    presentDialog(m_pChallengeDialog);
}

void QorVqUI::onChallengeResult(QString token) {
    // Answered or cancelled while connected: the connection goes on, so its
    // view is drawn again (in place of the form) until the agent reports
    // otherwise; the cancel's failure result does not replace it.
    auto send = [this, &token] { m_pCmdConnect->sendChallengeResponse(!token.isEmpty(), token); };
    if (IsConnectedState(m_nDisplayState)) {
        updateDisplay();
        cancelWithAgent(send);
    } else {
        showConnecting(false);
        send();
    }
    wipeSecretEdits();
    qorWipeText(token);
}

void QorVqUI::onChangePassword(ServerType serverType, QString username, QString gateway, QString errMsg) {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::ChangePassword,
                              [=] { onChangePassword(serverType, username, gateway, errMsg); }))
        return;
    stopAnimation();
    const QString serverName = serverType == SERVER_GATEWAY ? gateway : m_csPortal;
    retirePrompt(m_pChangePasswordDialog);
    m_pChangePasswordDialog = new QorVqUIChangePasswordDialog(serverType, username, serverName, errMsg, this);
    answerOnLink(m_pChangePasswordDialog.data(), &QorVqUIChangePasswordDialog::changePasswordResult,
                 &QorVqUI::onChangePasswordResult);
    // A shown window stays up behind the prompt, which gives the focus back to it.
    openedFromWindow(m_pChangePasswordDialog);
    presentDialog(m_pChangePasswordDialog, false);
}

// The state the answer leads to is shown where the person answered.
void QorVqUI::onChangePasswordResult(bool status, QString username, QString password, QString newPassword) {
    showConnecting(false);
    show();
    raise();
    activateWindow();
    if (!status)
        onLoginCancel();
    m_pCmdConnect->sendChangePassword(status, username, password, newPassword);
    qorWipeText(password);
    qorWipeText(newPassword);
}

void QorVqUI::showConfirm(const QString &prompt, bool hideWindow) {
    retirePrompt(m_pConfirmDialog);
    m_pConfirmDialog = new QorVqUIConfirmDialog(prompt, this);
    ArmConfirm(this, m_pConfirmDialog, m_pConfirmDialog, m_bConfirmPending);
    presentDialog(m_pConfirmDialog, hideWindow);
}

void QorVqUI::showContinueConfirm(const QString &message, bool canContinue, bool hideWindow) {
    retirePrompt(m_pConfirmDialog);
    m_pConfirmDialog = new QorVqUIConfirmDialog(message, canContinue, this);
    ArmConfirm(this, m_pConfirmDialog, m_pConfirmDialog, m_bConfirmPending);
    presentDialog(m_pConfirmDialog, hideWindow);
}

void QorVqUI::onServerCertConfirm(QString confirmMessage, bool canContinue) {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::CertWarning,
                              [=] { onServerCertConfirm(confirmMessage, canContinue); }))
        return;
    showConnecting(false);
    showContinueConfirm(confirmMessage, canContinue, false);
    QorVqUIConfirmDialog *dialog = m_pConfirmDialog;
    answerOnLink(dialog, &QorVqUIConfirmDialog::confirmResult, &QorVqUI::onServerCertConfirmResult);
    // Closed without an answer: the attempt ended with the warning, so nothing
    // else redraws "Connecting...". A replaced warning was cut (retirePrompt).
    connect(dialog, &QorVqUIDialog::cancelled, linkContext(dialog),
            [this] { onServerCertConfirmResult(false); });
}

void QorVqUI::onServerCertConfirmResult(bool isConfirmed) {
    m_bConfirmPending = false;
    if (isConfirmed) {
        m_pCmdConnect->reconnectWithoutCertCheck();
        return;
    }
    if (m_nReportState == REPORT_RUNNING) {
        if (m_pReportProgressDialog != nullptr)
            m_pReportProgressDialog->hide();
        onCancelReport();
    }
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    updateDisplay();
}

void QorVqUI::onSelectGateway(QList<QString> gwList) {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::GatewayList,
                              [=] { onSelectGateway(gwList); }))
        return;
    retirePrompt(m_pGatewaySelectDialog);
    m_pGatewaySelectDialog = new QorVqUIGatewaySelectDialog(gwList, this);
    answerOnLink(m_pGatewaySelectDialog.data(), &QorVqUIGatewaySelectDialog::gatewaySelectResult,
                 &QorVqUI::onGatewaySelectResult);
    presentDialog(m_pGatewaySelectDialog);
}

void QorVqUI::onGatewaySelectResult(bool status, QString gateway) {
    if (status) {
        m_pCmdConnect->connectToSelectedGateway(gateway);
        return;
    }
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    updateDisplay();
}

void QorVqUI::onPortalEntry(QString portal) {
    if (m_bOnDemand) {
        m_nDisplayState = DISPLAY_PORTAL_ENTRY;
        m_pPortalEdit->setText(QorVqUISafeText::plain(portal).text());
        updateDisplay();
        return;
    }
    // The agent names the portal it is signing in to: while that attempt (or
    // its connection) is under way, another connect would only start it over,
    // and a service that names the portal at every sign-in would loop.
    const bool underWay = m_nDisplayState == DISPLAY_CONNECTING || m_nDisplayState == DISPLAY_CONNECTED ||
                          m_nDisplayState == DISPLAY_INTERNAL;
    if (underWay && portal == m_csPortal) {
        QOR_DEBUG("QorVqUI::onPortalEntry: already signing in to this portal\n");
        return;
    }
    m_csPortal = portal;
    m_pCmdConnect->connectToPortal(m_csPortal, m_csGateway, m_csManual);
}

void QorVqUI::showPortalDialog(const QString &portal, const QString &errMsg) {
    retirePrompt(m_pPortalDialog);
    m_pPortalDialog = new QorVqUIPortalDialog(portal, errMsg, this);
    answerOnLink(m_pPortalDialog.data(), &QorVqUIPortalDialog::portalEntryResult, &QorVqUI::onPortalResult);
    presentDialog(m_pPortalDialog);
}

void QorVqUI::onPortalResult(bool status, QString portal) {
    if (status) {
        m_csPortal = portal;
        m_pCmdConnect->connectToPortal(m_csPortal, m_csGateway, m_csManual);
        return;
    }
    m_pPortalEdit->setText(portal);
    m_nDisplayState = DISPLAY_PORTAL_ENTRY;
    updateDisplay();
}

void QorVqUI::onRefreshConnectionResult(bool result) {
    m_bConfirmPending = false;
    if (!result)
        return;
    m_pCmdCert->resetCertState();
    hide();
    if (m_csPortal.isEmpty()) {
        m_nDisplayState = DISPLAY_PORTAL_ENTRY;
        updateDisplay();
        return;
    }
    showConnecting(false);
    if (m_pCmdConnect->getPortal() == m_csPortal) {
        m_pCmdConnect->sendRediscovery();
    } else {
        m_csGateway.clear();
        m_csManual = QLatin1String(kManualNo);
        m_pCmdConnect->connectToPortal(m_csPortal, m_csGateway, m_csManual);
    }
    show();
}

// ---- SAML sign-in ----------------------------------------------------------

void QorVqUI::onSamlConnecting() {
    showSamlSignIn(false);
    if (m_pSignInTimer != nullptr)
        m_pSignInTimer->start(scaledMs(kSignInTimeoutMs));
}

void QorVqUI::onSamlResponse() {
    StopTimer(m_pSignInTimer);
}

void QorVqUI::onHttpTimeout() {
    StopTimer(m_pSignInTimer);
    m_pCmdConnect->onCloseWebDialog();
    if (m_bOnDemand)
        onConnectResult(false, tr("Previous authentication attempt timed out. Please select Connect to "
                                  "initiate authentication once again."));
}

// The connect command gave the sign-in up (its web window closed, its page or
// browser failed) and told the agent: the view the user starts again from,
// shown, since the window the user was looking at is gone or never came.
// Connecting's own Cancel waits for the agent's answer instead.
void QorVqUI::onSignInCancelled() {
    StopTimer(m_pSignInTimer);
    if (m_bCancelPending || m_nDisplayState == DISPLAY_CONNECTED || m_nDisplayState == DISPLAY_INTERNAL ||
        m_nDisplayState == DISPLAY_DISABLED)
        return;
    stopAnimation();
    m_bAuthFailed = false;
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    updateDisplay();
    show();
    raise();
    activateWindow();
}

// The user gave the sign-in up before its result (a browser window may still
// be open, or was never seen): the agent is told, as when the embedded window
// closes, and Connect is offered. An open embedded window closes quietly.
void QorVqUI::onSamlSignInCancel() {
    if (m_pWebDialog && m_pWebDialog->isWebViewVisible())
        m_pWebDialog->closeView();
    (void)m_pCmdConnect->cancelSamlSignIn();
}

// Connecting's Cancel: the agent stops the portal or gateway request under way
// and answers with the state it reaches. Until then the view stays, its Cancel
// greyed under a line that says the sign-in is being cancelled.
void QorVqUI::onConnectingCancel() {
    if (m_bCancelPending)
        return;
    m_bCancelPending = true;
    if (!m_pCmdConnect->cancelSamlSignIn()) {
        m_bCancelPending = false;
        return;
    }
    showConnecting(false);
}

// The agent's answer to Connecting's Cancel: the sign-in has stopped.
bool QorVqUI::endCancel() {
    if (!m_bCancelPending)
        return false;
    m_bCancelPending = false;
    stopAnimation();
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    updateDisplay();
    return true;
}

void QorVqUI::onSamlCancelResult(bool result) {
    m_bConfirmPending = false;
    if (!result)
        return;
    StopTimer(m_pSignInTimer);
    hide();
    m_nDisplayState = DISPLAY_DISABLED;
    updateDisplay();
    m_pCmdDisable->sendDisable();
    show();
}

// ---- Results from the agent ------------------------------------------------

void QorVqUI::onConnectResult(bool result, QString message) {
    // The sign-in has ended either way: a later time-out would draw a stale failure.
    StopTimer(m_pSignInTimer);
    stopAnimation();
    m_pCmdCert->resetCertState();
    m_bAuthFailed = false;
    if (result) {
        const int state = message == QLatin1String("internal") ? DISPLAY_INTERNAL : DISPLAY_CONNECTED;
        if (m_nDisplayState == state) {
            onUpdateGatewayInformation();
        } else {
            m_nDisplayState = state;
            updateDisplay();
        }
        resumeReportAfterSignIn();
        return;
    }
    // The sign-in form stays up: its sign-in goes on. A cancel sent from here
    // has drawn its view already.
    if (m_nDisplayState == DISPLAY_SIGN_IN)
        return;
    if (endCancel()) {
        resumeReportAfterSignIn();
        return;
    }
    if (m_bOwnCancel) {
        QOR_DEBUG("QorVqUI::onConnectResult: %s; the view stays\n", message.toUtf8().constData());
        resumeReportAfterSignIn();
        return;
    }
    showFailed(message);
    resumeReportAfterSignIn();
}

void QorVqUI::onDisconnectResult(QString message) {
    stopAnimation();
    if (message.isEmpty()) {
        // Already not connected (a sign-in cancelled here, which the agent
        // stopped): the view and its line stay.
        if (endCancel() || m_nDisplayState == DISPLAY_NOT_CONNECTED || m_nDisplayState == DISPLAY_FAILED)
            return;
        if (m_bOnDemand) {
            m_nDisplayState = DISPLAY_NOT_CONNECTED;
            updateDisplay();
        } else {
            // An always-on client reconnects by itself.
            showConnecting(false);
        }
        return;
    }
    if (m_nDisplayState == DISPLAY_FAILED)
        return;
    QOR_ERROR("Connection Failed: %s\n", message.toUtf8().constData());
    showFailed(message);
}

void QorVqUI::onDiscoveryReady(QString message) {
    if (m_nDisplayState == DISPLAY_CONNECTED || m_nDisplayState == DISPLAY_SIGN_IN)
        return;
    stopAnimation();
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    showNotConnected(message);
}

void QorVqUI::onTunnelRetry() {
    showRestoring(false);
    startAnimation(true);
}

void QorVqUI::onExitUI(bool result, QString message) {
    (void)result;
    onPopupNotification(message);
    // Through the event loop, so the window's clean-up and the log thread's
    // last write still run.
    QCoreApplication::exit(0);
}
