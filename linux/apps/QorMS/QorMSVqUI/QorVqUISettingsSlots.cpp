// The main window's slots for the settings window and its tabs (details
// polling of the Connections tab, log level, SSL-only choice, sign-out,
// host-profile resubmission) and for the welcome and mandate pages.
// GUI thread only.
#include <QLineEdit>
#include <QTimer>

#include "ConnectionsTab.h"
#include "GeneralTab.h"
#include "HostProfileTab.h"
#include "QorVqUI.h"
#include "QorVqUICmdClear.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdResubmitHip.h"
#include "QorVqUICmdSet.h"
#include "QorVqUICmdShow.h"
#include "QorVqUICmdWelcomePage.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusMgr.h"
#include "TroubleShootingTab.h"
#include "qor_debug.h"

namespace {

void sendGeneral(QorVqUICmdGeneral *cmd, GeneralCmdType index, const GeneralCmdArgs &args) {
    if (cmd && !cmd->sendCmd(index, args))
        QOR_ERROR("QorVqUI: general request %d not sent\n", static_cast<int>(index));
}

}  // namespace

// The details timer runs only while the Connections tab is current. The tab
// asks at once: the first tick would leave it empty for five seconds.
void QorVqUI::onSettingsTabChanged(QString tabLabel) {
    if (!m_pDetailsTimer)
        return;
    if (tabLabel == QLatin1String("Connections")) {
        m_pDetailsTimer->start();
        onShowDetailsCmd();
    } else if (m_pDetailsTimer->isActive()) {
        m_pDetailsTimer->stop();
    }
}

// Details timer.
void QorVqUI::onShowDetailsCmd() {
    if (!m_pSettings || !m_pSettings->isVisible() || m_pSettings->isMinimized() || !m_pCmdShow)
        return;
    m_pDetailsTimer->stop();
    m_pCmdShow->sendShowDetails();
    // The statistics follow, unless the polling stopped meanwhile (the window closed).
    QTimer::singleShot(scaledMs(kStatsDelayMs), this, [this] {
        if (m_pDetailsTimer->isActive())
            onShowStatsCmd();
    });
    m_pDetailsTimer->start();
}

void QorVqUI::onShowStatsCmd() {
    if (m_pCmdShow)
        m_pCmdShow->sendShowStatistics();
}

void QorVqUI::onAcceptSettings() {
    if (m_pGeneralTab) {
        m_csPortal = m_pGeneralTab->getPortal().simplified();
        if (m_pPortalEdit)
            m_pPortalEdit->setText(m_csPortal);
    }
    if (m_pDetailsTimer)
        m_pDetailsTimer->stop();
}

void QorVqUI::onRejectedSettings() {
    if (m_pDetailsTimer)
        m_pDetailsTimer->stop();
}

void QorVqUI::onLogLevelChanged(QString logLevel) {
    if (m_pCmdSet)
        m_pCmdSet->sendLogLevel(logLevel);
}

void QorVqUI::onLogLevelResult(bool status, QString message) {
    if (status)
        return;
    QOR_ERROR("Failed to set Log Debug Level: %s", message.toUtf8().constData());
    if (m_pTroubleShootingTab)
        m_pTroubleShootingTab->handleLogLevelResult(false);
}

void QorVqUI::onSslCheckClicked(bool val) {
    if (m_pStatusMgr)
        m_pStatusMgr->setLocalSslEnabled(val);
    GeneralCmdArgs args;
    args.useSslTunnel = val ? 1 : 0;
    sendGeneral(m_pCmdGeneral, GENERAL_SET_CONFIG, args);
}

// The General tab's Sign Out.
void QorVqUI::onClearCredentials() {
    if (m_pCmdClear)
        m_pCmdClear->sendClear();
}

// The question removes what the user saved: No is its default.
// The main window stays as it was behind it.
void QorVqUI::onClearCredentialsConfirm(QString prompt) {
    showConfirm(prompt, false);
    if (m_pConfirmDialog)
        m_pConfirmDialog->showAsWarning();
    if (m_pConfirmDialog)
        answerOnLink(m_pConfirmDialog.data(), &QorVqUIConfirmDialog::confirmResult,
                     &QorVqUI::onClearCredentialsConfirmResult);
}

void QorVqUI::onClearCredentialsConfirmResult(bool isConfirmed) {
    m_bConfirmPending = false;
    if (!m_pCmdClear)
        return;
    if (!isConfirmed) {
        // The next Sign Out asks the agent, and so the user, again.
        m_pCmdClear->setConfirmed(false);
        return;
    }
    m_pCmdClear->sendClear();
    if (m_pConnectionsTab)
        m_pConnectionsTab->setConnectedGateway(QString());
}

void QorVqUI::onClearCredentialsResult(bool result, QString message) {
    if (!result) {
        onPopupNotification(message);
        return;
    }
    if (m_pGeneralTab)
        m_pGeneralTab->clearAccount();
    if (m_pConnectionsTab)
        m_pConnectionsTab->clearGateways();
    if (m_pCmdConnect)
        m_pCmdConnect->clearCredentials();
    if (m_pStatusMgr)
        m_pStatusMgr->clearGatewayList();
    if (m_pSettings)
        m_pSettings->hide();
    // Signed out, the person is not left with the tray icon alone: the window
    // comes up on its view with the first control focused.
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    show();
    raise();
    activateWindow();
    QTimer::singleShot(0, this, [this] { focusView(nullptr); });
}

void QorVqUI::onResubmitHip() {
    if (m_pCmdResubmit)
        m_pCmdResubmit->sendResubmit();
}

void QorVqUI::onResubmitHipResult(bool status, QString content) {
    onPopupNotification(content);
    if (m_pHostProfileTab)
        m_pHostProfileTab->onResubmitHipResult(status, content);
}

// The welcome window's "Do not show this again".
void QorVqUI::onCheckStateChged(int state) {
    if (m_pCmdWelcome)
        m_pCmdWelcome->sendUpdate(state);
}

void QorVqUI::onfedMandateAccepted() {
    GeneralCmdArgs args;
    args.accept = true;
    sendGeneral(m_pCmdGeneral, GENERAL_FED_MANDATE_ACCEPT, args);
}

void QorVqUI::onfedMandateDeclined() {
    GeneralCmdArgs args;
    args.accept = false;
    sendGeneral(m_pCmdGeneral, GENERAL_FED_MANDATE_ACCEPT, args);
    m_nDisplayState = m_bOnDemand ? DISPLAY_NOT_CONNECTED : DISPLAY_DISABLED;
    updateDisplay();
}
