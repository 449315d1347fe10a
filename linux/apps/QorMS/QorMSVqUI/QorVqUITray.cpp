// The main window's tray icon (with the window that says the start waits for
// the agent), the status image and tray icon of each state, its menu button's
// actions and the connecting animation (large frames in the window, small ones
// in the tray). The delay timer redraws a busy view with "Still working..."
// while the state lasts. GUI thread only.
#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>

#include "GeneralTab.h"
#include "QorVqUI.h"
#include "QorVqUIAbout.h"
#include "QorVqUICmdDisable.h"
#include "QorVqUICmdWelcomePage.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIHelpDialog.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUIReportDialog.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusMgr.h"
#include "qor_debug.h"

namespace {

constexpr int kLargeFrames = 24;
constexpr int kTrayFrames = 20;
constexpr int kLargeFrameSize = 130;

QString AgentWaitText() {
    return QorVqUI::tr("Waiting for the Corvane agent");
}

// What the window's status image, the tray icon and its tooltip show of a
// state: the images by name (none: the connecting animation's frames), the
// tooltip in the window's words (none: nothing is drawn yet).
struct Face {
    const char *large;
    const char *tray;
    const char *tip;
};

// The face of the view drawn. A form that asks for a sign-in step (the
// sign-in form, the passcode form drawn over any state) shows the agent's
// last status beneath it: the connected shield only while that is
// connected, whatever the view was before the form.
Face FaceOf(int view, bool passcodeForm, int agentState) {
    if (view == DISPLAY_SIGN_IN || passcodeForm)
        view = agentState == DISPLAY_CONNECTED || agentState == DISPLAY_INTERNAL ? agentState
                                                                                 : DISPLAY_NOT_CONNECTED;
    switch (view) {
        case DISPLAY_PORTAL_ENTRY:
            return {"vq-internal-200.png", "not_connected.png",
                    QT_TRANSLATE_NOOP("QorVqUI", "Welcome to Corvane")};
        case DISPLAY_NOT_CONNECTED:
        case DISPLAY_CERT_SELECT:
        case DISPLAY_DISABLED:
            return {"vq-not-connected-200.png", "not_connected.png",
                    QT_TRANSLATE_NOOP("QorVqUI", "Not Connected")};
        case DISPLAY_CONNECTING:
        case DISPLAY_RESTORING:
        case DISPLAY_SAML_SIGN_IN:
            return {nullptr, nullptr, QT_TRANSLATE_NOOP("QorVqUI", "Connecting...")};
        case DISPLAY_DISCONNECTING:
            return {nullptr, nullptr, QT_TRANSLATE_NOOP("QorVqUI", "Disconnecting...")};
        case DISPLAY_CONNECTED:
            return {"vq-connected-200.png", "connected.png", QT_TRANSLATE_NOOP("QorVqUI", "Connected")};
        case DISPLAY_INTERNAL:
            return {"vq-internal-200.png", "connected.png",
                    QT_TRANSLATE_NOOP("QorVqUI", "Connected - Internal")};
        case DISPLAY_FAILED:
            return {"vq-connection-failed-200.png", "error.png",
                    QT_TRANSLATE_NOOP("QorVqUI", "Connection Failed")};
        default:
            return {nullptr, nullptr, nullptr};
    }
}

}  // namespace

void QorVqUI::createActions() {
    struct Row {
        QAction *QorVqUI::*field;
        const char *text;
        const char *tip;
        void (QorVqUI::*slot)();
    };
    static const Row rows[] = {
        {&QorVqUI::m_pSettingsAct, QT_TR_NOOP("Settings"), QT_TR_NOOP("Settings"), &QorVqUI::onMenuSettings},
        {&QorVqUI::m_pRefreshAct, QT_TR_NOOP("Refresh Connection"), QT_TR_NOOP("Refresh Connection"),
         &QorVqUI::onMenuRefreshConnection},
        {&QorVqUI::m_pPreferredAct, QT_TR_NOOP("Preferred Gateway"), QT_TR_NOOP("Preferred Gateway"),
         &QorVqUI::onMenuPreferred},
        {&QorVqUI::m_pWelcomeAct, QT_TR_NOOP("Welcome Page"), QT_TR_NOOP("Welcome Page"),
         &QorVqUI::onMenuWelcome},
        {&QorVqUI::m_pHelpAct, QT_TR_NOOP("Help"), QT_TR_NOOP("Help"), &QorVqUI::onMenuHelp},
        {&QorVqUI::m_pAboutAct, QT_TR_NOOP("About"), QT_TR_NOOP("About"), &QorVqUI::onMenuAbout},
        {&QorVqUI::m_pReportAct, QT_TR_NOOP("Report an Issue"), QT_TR_NOOP("Report an Issue"),
         &QorVqUI::onMenuReport},
        {&QorVqUI::m_pDisableAct, QT_TR_NOOP("Disconnect"), QT_TR_NOOP("Disconnect Corvane"),
         &QorVqUI::onMenuDisable},
        {&QorVqUI::m_pSamlCancelAct, QT_TR_NOOP("Cancel"), QT_TR_NOOP("Cancel SAML Authentication"),
         &QorVqUI::onMenuSamlCancel},
    };
    for (const Row &row : rows) {
        auto *action = new QAction(tr(row.text), this);
        action->setStatusTip(tr(row.tip));
        connect(action, &QAction::triggered, this, row.slot);
        this->*row.field = action;
    }
}

// The icon alone, not connected: shown at the set-up, or before it while the
// start waits for the agent (then with nothing to act on yet).
void QorVqUI::showTrayIcon() {
    if (m_pTrayIcon)
        return;
    const QString picture = m_bLightIcons ? QStringLiteral(":/Images/tray-icons/light/not_connected.png")
                                          : QStringLiteral(":/Images/tray-icons/dark/not_connected.png");
    if (!m_trayPixmap.load(picture))
        QOR_WARN("QorVqUI: Failed to load tray icon %s\n", qPrintable(picture));
    m_pTrayIcon = new QSystemTrayIcon(this);
    // Every window keeps clear of the icon and its panel.
    qorSetTrayGeometrySource(
        [icon = QPointer<QSystemTrayIcon>(m_pTrayIcon)] { return icon ? icon->geometry() : QRect(); });
    const QIcon icon(m_trayPixmap);
    m_pTrayIcon->setIcon(icon);
    setWindowIcon(icon);
    m_pTrayIcon->setVisible(true);
}

// With no agent after a few seconds of the start, the icon says so: a person
// who started the program sees it. The event loop runs meanwhile for the
// tray's sake: its tooltip shows on a hover, and a click opens a window with
// the same line (the only window there is yet).
void QorVqUI::waitForAgent(qint64 waitedMs) {
    if (waitedMs < scaledMs(kAgentWaitShownMs))
        return;
    if (!m_pTrayIcon) {
        showTrayIcon();
        m_pTrayIcon->setToolTip(AgentWaitText());
        connect(m_pTrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason why) {
                    if (why == QSystemTrayIcon::Trigger)
                        toggleAgentWaitWindow();
                });
        QOR_INFO("QorVqUI: no agent after %lld ms: the tray icon says the program waits for it\n",
                 static_cast<long long>(waitedMs));
    }
    QCoreApplication::processEvents();
}

void QorVqUI::toggleAgentWaitWindow() {
    if (!m_pAgentWaitWindow) {
        auto *line = new QLabel(AgentWaitText(), this, Qt::Window);
        line->setWindowTitle(QStringLiteral("Corvane"));
        line->setAlignment(Qt::AlignCenter);
        line->setMargin(line->fontMetrics().height() * 2);
        line->setAccessibleName(AgentWaitText());
        m_pAgentWaitWindow = line;
    }
    if (m_pAgentWaitWindow->isVisible()) {
        m_pAgentWaitWindow->hide();
        return;
    }
    m_pAgentWaitWindow->adjustSize();
    qorCentreOnScreen(m_pAgentWaitWindow);
    m_pAgentWaitWindow->show();
    m_pAgentWaitWindow->raise();
    m_pAgentWaitWindow->activateWindow();
}

void QorVqUI::createTrayIcon() {
    m_pTrayMenu = new QMenu(this);
    showTrayIcon();
    if (m_pTrayIcon->toolTip() == AgentWaitText())
        m_pTrayIcon->setToolTip(QString());
    // The agent came: a waiting window the person opened gives way to the
    // main window, shown at its first view.
    if (m_pAgentWaitWindow) {
        m_bFromCli = m_bFromCli || m_pAgentWaitWindow->isVisible();
        delete m_pAgentWaitWindow.data();
    }
    // The icon may be there already: its clicks are wired anew.
    disconnect(m_pTrayIcon, nullptr, this, nullptr);
    if (m_nDesktopKind == DESKTOP_UNITY) {
        // Unity opens the context menu on any click: opening it toggles the window.
        m_pTrayIcon->setContextMenu(m_pTrayMenu);
        connect(m_pTrayMenu, SIGNAL(aboutToShow()), this, SLOT(onActivated()));
    } else {
        connect(m_pTrayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
                SLOT(onActivated(QSystemTrayIcon::ActivationReason)));
    }
}

// The status image, the tray icon and its tooltip of the state drawn (every
// view ends in resizeWindow, which calls this): the three say one state.
void QorVqUI::updateIcons() {
    if (m_pImageLabel == nullptr)
        return;  // before the widgets exist
    const Face face = FaceOf(m_nDisplayState, m_pTokenSignInButton->isVisibleTo(this),
                             m_pStatusMgr ? m_pStatusMgr->getState() : DISPLAY_NONE);
    if (face.tip == nullptr)
        return;  // nothing drawn yet
    QPixmap shown;
    if (face.tray == nullptr) {
        // The animation's frames at once: the last state's pictures would
        // say it until the first tick.
        loadAnimationFrames();
        if (!m_largeFrames.isEmpty())
            shown = m_largeFrames.at(m_nLargeFrame % m_largeFrames.size());
        if (!m_trayFrames.isEmpty())
            m_trayPixmap = m_trayFrames.at(m_nTrayFrame % m_trayFrames.size());
    } else {
        if (m_pAnimationTimer)
            m_pAnimationTimer->stop();  // a view that is no wait keeps its pictures
        const QString set = m_bLightIcons ? QStringLiteral(":/Images/tray-icons/light/")
                                          : QStringLiteral(":/Images/tray-icons/dark/");
        const QString large = QString::fromLatin1(face.large);
        if (!m_statusPixmap.load(QStringLiteral(":/Images/vq-large-images/") + large))
            QOR_WARN("QorVqUI: Failed to load status image %s\n", qPrintable(large));
        if (!m_trayPixmap.load(set + QString::fromLatin1(face.tray)))
            QOR_WARN("QorVqUI: Failed to load tray icon %s\n", face.tray);
        // The label takes the size of the picture it shows (as the animation
        // frames do), not the 200 x 200 of the unscaled image.
        shown = m_statusPixmap.scaled(kLargeFrameSize, kLargeFrameSize, Qt::IgnoreAspectRatio,
                                      Qt::FastTransformation);
    }
    m_pImageLabel->setPixmap(shown);
    m_pImageLabel->setFixedSize(shown.size());
    const QIcon icon(m_trayPixmap);
    setWindowIcon(icon);
    if (m_pTrayIcon == nullptr)
        return;
    const bool showTooltip = m_pStatusMgr == nullptr || m_pStatusMgr->getConfig().showSystemTrayNotifications;
    m_pTrayIcon->setToolTip(showTooltip ? tr(face.tip) : QString());
    m_pTrayIcon->setIcon(icon);
    m_pTrayIcon->setVisible(true);  // also after the agent asked to hide it
}

void QorVqUI::setupAnimation() {
    m_largeFrames.clear();
    m_trayFrames.clear();
    m_nLargeFrame = 0;
    m_nTrayFrame = 0;
    m_pAnimationTimer = new QTimer(this);
    m_pDelayTimer = new QTimer(this);
    connect(m_pAnimationTimer, SIGNAL(timeout()), this, SLOT(updateConnectIcon()));
    connect(m_pDelayTimer, SIGNAL(timeout()), this, SLOT(onConnectionDelay()));
}

// The 44 pictures are decoded at the first animation: at set-up they took
// about 40 ms before the first paint, for a view many sessions never show.
void QorVqUI::loadAnimationFrames() {
    if (!m_largeFrames.isEmpty() || !m_trayFrames.isEmpty())
        return;
    for (int i = 0; i < kLargeFrames; ++i) {
        const QString path =
            QStringLiteral(":/Images/vq-large-images/connecting-200-frames/vq-animation_000%1.png")
                .arg(i, 2, 10, QLatin1Char('0'));
        QPixmap frame;
        if (!frame.load(path))
            QOR_WARN("QorVqUI: Failed to load animation frame %s\n", qPrintable(path));
        m_largeFrames.append(
            frame.scaled(kLargeFrameSize, kLargeFrameSize, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    const QString prefix = m_bLightIcons ? QStringLiteral(":/Images/tray-icons/light/connecting/frame_")
                                         : QStringLiteral(":/Images/tray-icons/dark/connecting/frame_");
    for (int i = 1; i <= kTrayFrames; ++i) {
        QPixmap frame;
        if (!frame.load(prefix + QString::number(i) + QStringLiteral(".png")))
            QOR_WARN("QorVqUI: Failed to load tray frame %d\n", i);
        m_trayFrames.append(frame);
    }
}

void QorVqUI::updateMenuVisibility() {
    const QorVqUIStatusConfig config = m_pStatusMgr->getConfig();
    m_pRefreshAct->setVisible(config.rediscoverNetwork);
    m_pPreferredAct->setVisible(!m_gatewayNames.isEmpty());
    m_pWelcomeAct->setVisible(!g_csWelcomeLocation.isEmpty() && !m_pStatusMgr->isFedMandate());
    m_pHelpAct->setVisible(!g_csHelpLocation.isEmpty());
    if (!m_pStatusMgr->isWkrLog()) {
        m_pReportAct->setVisible(false);
    } else if (m_nDisplayState == DISPLAY_SIGN_IN || m_nDisplayState == DISPLAY_CONNECTING ||
               m_nDisplayState == DISPLAY_FAILED) {
        m_pReportAct->setVisible(false);
    } else {
        const QString portalStatus = m_pStatusMgr->getPortalStatus();
        if (portalStatus == QLatin1String("Connected") ||
            portalStatus == QLatin1String("Using cached portal config"))
            m_pReportAct->setVisible(true);
    }
    m_bOnDemand = m_pStatusMgr->isOnDemand();
    const bool connected = m_nDisplayState == DISPLAY_CONNECTED || m_nDisplayState == DISPLAY_INTERNAL;
    m_pDisableAct->setVisible(config.disableAllowed && !m_bOnDemand && connected);
    m_pDisableAct->setEnabled(!agentLinkDown());  // only the agent can act on it
    m_pSamlCancelAct->setVisible(m_bOnDemand && m_nDisplayState == DISPLAY_SAML_SIGN_IN);
}

void QorVqUI::onMenuActive() {
    makeDeferredWindows();
    if (m_pStatusMgr == nullptr || m_pSettingsAct == nullptr)
        return;
    if (!m_pStatusMgr->isFipsInitFailed()) {
        updateMenuVisibility();
        return;
    }
    m_pAboutAct->setVisible(true);
    m_pSettingsAct->setVisible(true);
    if (m_pSettings)
        m_pSettings->hide();
    for (QAction *action : {m_pHelpAct, m_pRefreshAct, m_pPreferredAct, m_pWelcomeAct, m_pReportAct,
                            m_pDisableAct, m_pSamlCancelAct})
        action->setVisible(false);
}

void QorVqUI::onActivated() {
    if (isVisible()) {
        hide();
        return;
    }
    show();
    markPreferredGateway();
}

void QorVqUI::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger)
        onActivated();
}

void QorVqUI::onShowAgentIcon(bool bShowAgentIcon) {
    if (m_pTrayIcon)
        m_pTrayIcon->setVisible(bShowAgentIcon);
}

void QorVqUI::startAnimation(bool withDelay) {
    loadAnimationFrames();
    if (m_pAnimationTimer)
        m_pAnimationTimer->start(scaledMs(kAnimationMs));
    if (withDelay && m_pDelayTimer)
        m_pDelayTimer->start(scaledMs(kDelayMs));
}

void QorVqUI::stopAnimation() {
    if (m_pAnimationTimer)
        m_pAnimationTimer->stop();
    if (m_pDelayTimer)
        m_pDelayTimer->stop();
}

void QorVqUI::updateConnectIcon() {
    m_pAnimationTimer->stop();
    loadAnimationFrames();
    // The cursors always name the next frame, wrapping after the last.
    if (!m_largeFrames.isEmpty()) {
        const QPixmap &frame = m_largeFrames.at(m_nLargeFrame % m_largeFrames.size());
        m_nLargeFrame = (m_nLargeFrame + 1) % m_largeFrames.size();
        m_pImageLabel->setPixmap(frame);
        m_pImageLabel->setFixedSize(frame.size());
    }
    if (!m_trayFrames.isEmpty() && m_pTrayIcon) {
        m_pTrayIcon->setIcon(QIcon(m_trayFrames.at(m_nTrayFrame % m_trayFrames.size())));
        m_nTrayFrame = (m_nTrayFrame + 1) % m_trayFrames.size();
    }
    m_pAnimationTimer->start(scaledMs(kAnimationMs));
}

void QorVqUI::onConnectionDelay() {
    m_pDelayTimer->stop();
    switch (m_nDisplayState) {
        case DISPLAY_CONNECTING:
            showConnecting(true);
            break;
        case DISPLAY_SAML_SIGN_IN:
            showSamlSignIn(true);
            break;
        case DISPLAY_DISCONNECTING:
            showDisconnecting(true);
            break;
        case DISPLAY_RESTORING:
            showRestoring(true);
            break;
        default:
            break;
    }
}

void QorVqUI::onMenuSettings() {
    if (settingsWindow() == nullptr)
        return;
    openedFromWindow(m_pSettings);
    if (m_pSettings->isMinimized()) {
        m_pSettings->hide();
        m_pSettings->showNormal();
        return;
    }
    if (m_pGeneralTab) {
        m_pGeneralTab->setPortal(m_csPortal);
        m_pGeneralTab->setPortalEditable(m_pStatusMgr->canChangePortal());
        m_pGeneralTab->setAccount(m_pStatusMgr->getUsername(), m_pStatusMgr->isSignoutEnabled());
    }
    const bool fipsFailed = m_pStatusMgr->isFipsInitFailed();
    m_pSettings->showTab(fipsFailed ? QStringLiteral("Troubleshooting") : QStringLiteral("General"));
    presentDialog(m_pSettings, false);
}

// The question takes the connection down: No is its default, as Sign Out's.
void QorVqUI::onMenuRefreshConnection() {
    showConfirm(tr("This operation will disconnect Corvane and establish a new connection. Continue?"), true);
    if (!m_pConfirmDialog)
        return;
    m_pConfirmDialog->showAsWarning();
    answerOnLink(m_pConfirmDialog.data(), &QorVqUIConfirmDialog::confirmResult,
                 &QorVqUI::onRefreshConnectionResult);
}

void QorVqUI::onMenuPreferred() {
    if (m_pPreferredGwDialog == nullptr)
        return;
    openedFromWindow(m_pPreferredGwDialog);
    qorCentreInDesktop(m_pPreferredGwDialog);
    // The dialog holds the preferred gateway; a rebuild gives it the agent's
    // while it holds none.
    m_pPreferredGwDialog->update(m_gatewayNames, m_pPreferredGwDialog->getSelectedGw());
    m_pPreferredGwDialog->show();
    m_pPreferredGwDialog->raise();
    m_pPreferredGwDialog->activateWindow();
}

void QorVqUI::onMenuWelcome() {
    if (m_pStatusMgr->isFedMandate())
        return;
    hide();
    const bool sent = m_pCmdWelcome && m_pCmdWelcome->sendCmd();
    m_nPendingWelcome = sent ? WELCOME_FROM_MENU : WELCOME_NONE;
}

void QorVqUI::onMenuHelp() {
    if (m_pHelpDialog == nullptr)
        return;
    openedFromWindow(m_pHelpDialog);
    qorCentreInDesktop(m_pHelpDialog);
    m_pHelpDialog->show();
    m_pHelpDialog->raise();
    m_pHelpDialog->activateWindow();
    m_pHelpDialog->setDisplay();
}

void QorVqUI::onMenuAbout() {
    if (m_pAbout == nullptr)
        return;
    openedFromWindow(m_pAbout);
    m_pAbout->setFipsMode(m_pStatusMgr->getFipsInitStatus());
    presentDialog(m_pAbout, false);
}

void QorVqUI::onMenuReport() {
    openedFromWindow(m_pReportDialog);
    presentDialog(m_pReportDialog, false);
}

void QorVqUI::onMenuDisable() {
    hide();
    if (m_pCmdDisable)
        m_pCmdDisable->sendDisable();
}

void QorVqUI::onMenuSamlCancel() {
    showConfirm(tr("Do you want to cancel SAML Authentication?"), true);
    if (m_pConfirmDialog)
        answerOnLink(m_pConfirmDialog.data(), &QorVqUIConfirmDialog::confirmResult,
                     &QorVqUI::onSamlCancelResult);
}
