// Construction, start-up, one-time set-up and wiring of the main window.
#include "QorVqUI.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <unistd.h>

#include <QAction>
#include <QMenuBar>
#include <QNetworkProxy>
#include <QTimer>

#include "ConnectionsTab.h"
#include "GeneralTab.h"
#include "HostProfileTab.h"
#include "NotificationsTab.h"
#include "QorVqUIAbout.h"
#include "QorVqUICmdCert.h"
#include "QorVqUICmdClear.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdDisable.h"
#include "QorVqUICmdDisconnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdInit.h"
#include "QorVqUICmdReportDiag.h"
#include "QorVqUICmdResubmitHip.h"
#include "QorVqUICmdSet.h"
#include "QorVqUICmdShow.h"
#include "QorVqUICmdWelcomePage.h"
#include "QorVqUIDebug.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIHelpDialog.h"
#include "QorVqUIMenu.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUIQuarantineDialog.h"
#include "QorVqUIReportDialog.h"
#include "QorVqUIReportProgressDialog.h"
#include "QorVqUISettings.h"
#include "QorVqUISocket.h"
#include "QorVqUIStartup.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtils.h"
#include "QorVqUIWebDialog.h"
#include "QorVqUIWelcome.h"
#include "TroubleShootingTab.h"
#include "qor_alloc.h"
#include "qor_debug.h"

namespace {

// Divides the times that go through scaledMs(). At 1 they pass unchanged; setTimeDivisorForTest()
// keeps it at 1 or more, so the division there never meets a zero.
int s_timeDivisor = 1;

const char kMenuBarStyle[] =
    "\n          QMenuBar::item\n          {\n              background: transparent;\n          }\n        "
    "QMenuBar:focus { border: 1px solid #308cc6; border-radius: 2px; }";

// Does nothing when either pointer is null, so setupDialogs() can run through its list of actions
// without testing each one.
void AddAction(QMenu *menu, QAction *action) {
    if (menu && action)
        menu->addAction(action);
}

void SetVisible(QAction *action, bool visible) {
    if (action)
        action->setVisible(visible);
}

}  // namespace

// Makes just the debug object and the allocator. The socket and the windows wait for init(),
// because a link can lead straight into setup(). The process id is kept for checkInstances(),
// which hands it to the instance scan.
QorVqUI::QorVqUI(QWidget *parent) : QMainWindow(parent), m_nOwnPid(static_cast<int>(getpid())) {
    m_pDebug = new QorVqUIDebug(this);
    initDebugThread(m_pDebug);
    m_pAllocator = qor_alloc_construct();
}

// The allocator is destructed after cleanup(), so the objects deleted there still find it. The
// window's remaining Qt children go later still, when the base class destructor runs.
QorVqUI::~QorVqUI() {
    cleanup();
    qor_alloc_destruct(m_pAllocator);
    m_pAllocator = nullptr;
}

// Deletes by hand what must go in a set order or has no parent to delete it; the other objects are
// left to Qt's parent and child clean-up.
void QorVqUI::cleanup() {
    // The socket goes with the window's children: nothing of it may reach a
    // half-destroyed window.
    if (m_pSocket)
        disconnect(m_pSocket, nullptr, this, nullptr);
    // The member is set to -1 before the close, so a second pass cannot close a descriptor number
    // that the process has meanwhile given to something else.
    if (m_nEarlyFd >= 0)
        ::close(std::exchange(m_nEarlyFd, -1));  // adopted but never taken
    m_trayFrames.clear();
    m_nTrayFrame = 0;
    m_nLargeFrame = 0;
    // This command is a child of the window. Deleting it here also takes it off the parent's list,
    // so Qt does not delete it a second time; the general command below is handled the same way.
    delete m_pCmdWelcome;
    m_pCmdWelcome = nullptr;
    // The utilities object holds the general command: it goes first.
    delete m_pUtils;
    m_pUtils = nullptr;
    delete m_pCmdGeneral;
    m_pCmdGeneral = nullptr;
    // This dialog exists only once makeDeferredWindows() has run; before that the delete acts on
    // null and does nothing.
    delete m_pPreferredGwDialog;
    // webDialog() makes the web window without a parent, so no parent would delete one that is
    // still open when the main window ends.
    delete m_pWebDialog.data();
    QOR_DEBUG("QorVqUI: Cleanup complete\n");
}

// Zero or a negative divisor falls back to 1, that is, to real time. A timer whose interval was
// already computed keeps it: the sign-in and details timers call scaledMs() once, during the
// set-up.
void QorVqUI::setTimeDivisorForTest(int divisor) {
    s_timeDivisor = divisor > 0 ? divisor : 1;
}

// Never 0 for a positive interval: a zero timer would spin.
int QorVqUI::scaledMs(int ms) {
    // With a divisor of 100, 5000 ms becomes 50, while 50 ms would divide to 0 and is raised to 1.
    // Zero and negative values are returned as given and are not scaled.
    return ms > 0 ? std::max(1, ms / s_timeDivisor) : ms;
}

// The desktop is examined first because createSocket() can bring up the link and with it the whole
// of setup(), so the desktop kind and the icon choice are settled before any window is built.
void QorVqUI::init() {
    determineDesktop();
    createSocket();
}

void QorVqUI::determineDesktop() {
    // One call gives two results: the desktop kind is returned and m_bLightIcons is filled through
    // the pointer. An unset variable arrives as an empty string.
    m_nDesktopKind = qorDesktopKind(QString::fromLocal8Bit(qgetenv("XDG_CURRENT_DESKTOP")), &m_bLightIcons);
    m_bNvidia = qorProbeNvidia(scaledMs(kNvidiaProbeMs));
}

void QorVqUI::createSocket() {
    // A second call changes nothing: another socket would have its own set of connections, and the
    // window would then follow two links.
    if (m_pSocket)
        return;
    // All the socket's signals are connected before a link is taken or opened, since either step
    // may report its outcome at once and a signal without a receiver is lost.
    m_pSocket = new QorVqUISocket(this);
    // The windows the agent's messages feed are there before each is routed,
    // but for the handshake's configuration answer: they are made while the
    // agent answers the request that follows it.
    connect(m_pSocket, &QorVqUISocket::dataReceived, this, [this](const QString &data) {
        if (m_nHandshakeStep != HANDSHAKE_GET_CONFIG)
            makeDeferredWindows();
        onVqaDataRcvd(data);
        m_nFirstFrameAt = -1;  // its arrival was the first message's only
    });
    connect(m_pSocket, &QorVqUISocket::connectionEstablished, this, &QorVqUI::onConnectionEstablished);
    connect(m_pSocket, &QorVqUISocket::connectionLost, this, &QorVqUI::onConnectionLost);
    // Queued: the slot that sent has drawn its busy view by then.
    connect(m_pSocket, &QorVqUISocket::sendRefused, this, &QorVqUI::onSendRefused, Qt::QueuedConnection);
    // An early link that could be taken over makes a new connection needless. Otherwise one is
    // opened, with waitForAgent() called back with the time waited so far. The result is dropped
    // because the set-up hangs on the connectionEstablished signal, not on this call's return.
    if (!takeEarlyLink())
        (void)m_pSocket->establishVqaConnection([this](qint64 waitedMs) { waitForAgent(waitedMs); });
}

// Runs for the first link and for each later one; m_bSetupDone tells them apart. The first goes
// through setup(), the later ones only through the handshake.
void QorVqUI::onConnectionEstablished(bool isConnEstablished) {
    (void)isConnEstablished;
    // Comes before either branch, so the new link is begun before the handshake sends anything on
    // it.
    beginLink();
    if (m_bSetupDone) {
        // A reconnection: learn the agent's configuration and state afresh.
        QOR_INFO("QorVqUI: reconnected to QorVqA: handshake again\n");
        // The windows, commands and connections of the first set-up are kept. Running setup()
        // again would make a second set of them, and slots would then run twice for one event.
        startHandshake();
        return;
    }
    // Set before setup() is entered: should a link be reported while it still runs, that report
    // takes the reconnection branch instead of starting a second set-up inside the first.
    m_bSetupDone = true;
    setup();
}

// The handshake's first request goes out before the windows are built (on
// an early link, before the Qt application was made): the agent spaces its
// answers to the GUI 200 ms apart, and that spacing runs from its first
// answer, so the set-up is done meanwhile. The answer is read from the event
// loop, once all is built; when it came is noted before.
void QorVqUI::setup() {
    setupDBusEnv();
    // Makes the status model and the command objects. It has to come before the steps below that
    // use them: setupReportDialogs() passes the model on and setupDialogs() asks it whether the
    // welcome entry may show.
    setupConnections();
    if (!m_bConfigSentEarly)
        checkInstances();  // else done before the early link
    startHandshake();
    setupUi();
    setupReportDialogs();
    createActions();
    // Has to follow createActions(): AddAction() skips null actions silently, so in the other
    // order the menu would lack its entries with no error to show for it.
    setupDialogs();
    setupAnimation();
    createTrayIcon();
    setupScreen();
    noteFirstFrameArrival();
}

// Derives both addresses from the real user id: for user 1000 the runtime folder is /run/user/1000
// and the bus unix:path=/run/user/1000/bus. Neither path is checked for existence.
void setupDBusEnv() {
    const QByteArray uid = QByteArray::number(static_cast<int>(getuid()));
    const QByteArray runtime = "/run/user/" + uid;
    const QByteArray bus = "unix:path=" + runtime + "/bus";
    // The last argument makes setenv replace a value inherited from the session. It also copies
    // the strings, so the local byte arrays may go when the function returns; programs started
    // later inherit all three variables.
    setenv("UID", uid.constData(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.constData(), 1);
    // Gives an empty string for a variable that is not set, because a null pointer must not reach
    // %s. The values are read back from the environment, so the log shows what is really in force.
    const auto shown = [](const char *name) {
        const char *value = getenv(name);
        return value ? value : "";
    };
    QOR_DEBUG("SetupDBusEnv: UID                      = %s\n", shown("UID"));
    QOR_DEBUG("SetupDBusEnv: XDG_RUNTIME_DIR          = %s\n", shown("XDG_RUNTIME_DIR"));
    QOR_DEBUG("SetupDBusEnv: DBUS_SESSION_BUS_ADDRESS = %s\n", shown("DBUS_SESSION_BUS_ADDRESS"));
}

// The scan is told this process's own id so that it can tell itself from other instances. Its
// result is not used here.
void QorVqUI::checkInstances() {
    QorVqUIInstanceScan scan;
    scan.ownPid = static_cast<pid_t>(m_nOwnPid);
    (void)qorCheckInstances(scan);
}

void QorVqUI::setupConnections() {
    m_csPortal.clear();
    m_csGateway.clear();
    m_csManual.clear();

    // Group 1: the status model.
    m_pStatusMgr = new QorVqUIStatusMgr(this);
    // The model is made first in this function because the status handler, the commands and the
    // utilities object are each given a pointer to it further down.
    connect(m_pStatusMgr, &QorVqUIStatusMgr::gatewayFailedNotification, this, &QorVqUI::onGatewayFailed);
    connect(m_pStatusMgr, &QorVqUIStatusMgr::fipsInitStatusFailed, this, &QorVqUI::onFipsInitStatusFailed);
    connect(m_pStatusMgr, &QorVqUIStatusMgr::hipNotifications, this, &QorVqUI::onHipNotification);
    connect(m_pStatusMgr, &QorVqUIStatusMgr::mfaNotification, this, &QorVqUI::onMFANotification);
    connect(m_pStatusMgr, &QorVqUIStatusMgr::passwordExpireNotification, this,
            &QorVqUI::onBalloonNotification);
    connect(m_pStatusMgr, &QorVqUIStatusMgr::updateGatewayInformation, this,
            &QorVqUI::onUpdateGatewayInformation);
    connect(m_pStatusMgr, &QorVqUIStatusMgr::quarantineNotification, this,
            &QorVqUI::onQuarantineNotification);
    connect(m_pStatusMgr, &QorVqUIStatusMgr::showAgentIcon, this, &QorVqUI::onShowAgentIcon);

    // Group 2: the status handler.
    m_pStatusHandler = new QorVqUIStatusHandler(this);
    m_pStatusHandler->setStatusMgr(m_pStatusMgr);
    connect(m_pStatusHandler, &QorVqUIStatusHandler::connectedStatus, this, &QorVqUI::onConnectResult);
    connect(m_pStatusHandler, &QorVqUIStatusHandler::disconnectedStatus, this, &QorVqUI::onDisconnectResult);
    connect(m_pStatusHandler, &QorVqUIStatusHandler::discoveryReady, this, &QorVqUI::onDiscoveryReady);
    connect(m_pStatusHandler, &QorVqUIStatusHandler::disableStatus, this, &QorVqUI::onDisableResult);
    connect(m_pStatusHandler, &QorVqUIStatusHandler::tunnelRetry, this, &QorVqUI::onTunnelRetry);
    connect(m_pStatusHandler, &QorVqUIStatusHandler::exitUI, this, &QorVqUI::onExitUI);

    // The commands are children of the window and live as long as it does, except the welcome and
    // general ones, which cleanup() deletes earlier.
    m_pCmdConnect = new QorVqUICmdConnect(this);
    m_pCmdDisconnect = new QorVqUICmdDisconnect(this);
    m_pCmdDisable = new QorVqUICmdDisable(this);
    m_pCmdCert = new QorVqUICmdCert(this);
    m_pCmdClear = new QorVqUICmdClear(this);
    m_pCmdSet = new QorVqUICmdSet(this);
    m_pCmdInit = new QorVqUICmdInit(this);
    m_pCmdResubmit = new QorVqUICmdResubmitHip(this);
    m_pCmdShow = new QorVqUICmdShow(this);
    m_pCmdWelcome = new QorVqUICmdWelcomePage(this);
    m_pCmdGeneral = new QorVqUICmdGeneral(this);
    for (QorVqUICmdBase *cmd : std::initializer_list<QorVqUICmdBase *>{
             m_pCmdConnect, m_pCmdDisconnect, m_pCmdDisable, m_pCmdCert, m_pCmdClear, m_pCmdSet, m_pCmdInit,
             m_pCmdResubmit, m_pCmdShow, m_pCmdWelcome, m_pCmdGeneral})
        cmd->setSocketAndStatusMgr(m_pSocket, m_pStatusMgr);

    // Group 3: connect and sign-in.
    connect(m_pCmdConnect, &QorVqUICmdConnect::collectCredential, this, &QorVqUI::onCollectCredential);
    connect(m_pCmdConnect, &QorVqUICmdConnect::authenticationFailed, this, &QorVqUI::onAuthenticationFailed);
    connect(m_pCmdConnect, &QorVqUICmdConnect::changePassword, this, &QorVqUI::onChangePassword);
    connect(m_pCmdConnect, &QorVqUICmdConnect::serverCertConfirm, this, &QorVqUI::onServerCertConfirm);
    connect(m_pCmdConnect, &QorVqUICmdConnect::challenge, this, &QorVqUI::onChallenge);
    connect(m_pCmdConnect, &QorVqUICmdConnect::selectGateway, this, &QorVqUI::onSelectGateway);
    connect(m_pCmdConnect, &QorVqUICmdConnect::portalEntry, this, &QorVqUI::onPortalEntry);
    // The status handler's connectedStatus ends in the same slot, so onConnectResult() has to suit
    // both senders. The disconnect and disable results are shared between a command and the status
    // handler in the same way.
    connect(m_pCmdConnect, &QorVqUICmdConnect::connectResult, this, &QorVqUI::onConnectResult);
    connect(m_pCmdConnect, &QorVqUICmdConnect::captivePortalNotification, this,
            &QorVqUI::onShowCaptivePortal);
    // Only prepared here, not started. It is not made single-shot, so once started it fires at
    // each interval until something stops it.
    m_pSignInTimer = new QTimer(this);
    m_pSignInTimer->setInterval(scaledMs(kSignInTimeoutMs));
    // Connected by name, which Qt resolves at run time: renaming onHttpTimeout() or taking it out
    // of the slots would still compile, and the timer would then do nothing but log a warning.
    connect(m_pSignInTimer, SIGNAL(timeout()), this, SLOT(onHttpTimeout()));
    connect(m_pCmdConnect, &QorVqUICmdConnect::samlConnecting, this, &QorVqUI::onSamlConnecting);
    // onSamlResponse is overloaded, so the cast picks the form without arguments; the general
    // command's samlResponse below is joined to the same one.
    connect(m_pCmdConnect, &QorVqUICmdConnect::samlResponse, this,
            static_cast<void (QorVqUI::*)()>(&QorVqUI::onSamlResponse));
    connect(m_pStatusHandler, &QorVqUIStatusHandler::closeWebDialog, m_pCmdConnect,
            &QorVqUICmdConnect::onCloseWebDialog);
    // Connects signals of the connect and clear commands, so both must exist by now.
    setupWebSignIn();

    // Group 4.
    connect(m_pCmdDisconnect, &QorVqUICmdDisconnect::disconnectResult, this, &QorVqUI::onDisconnectResult);
    // Group 5.
    connect(m_pCmdDisable, &QorVqUICmdDisable::disableReason, this, &QorVqUI::onDisableReason);
    connect(m_pCmdDisable, &QorVqUICmdDisable::disablePasscode, this, &QorVqUI::onDisablePasscode);
    connect(m_pCmdDisable, &QorVqUICmdDisable::disableTicket, this, &QorVqUI::onDisableTicket);
    connect(m_pCmdDisable, &QorVqUICmdDisable::disableResult, this, &QorVqUI::onDisableResult);
    connect(m_pCmdDisable, &QorVqUICmdDisable::disableRestore, this, &QorVqUI::onDisableRestore);
    // Group 6.
    connect(m_pCmdCert, &QorVqUICmdCert::certSelect, this, &QorVqUI::onShowCertSelect);
    connect(m_pCmdCert, &QorVqUICmdCert::certPasscode, this, &QorVqUI::onShowCertPasscodeDialog);
    connect(m_pCmdCert, &QorVqUICmdCert::certSelectEmpty, this, &QorVqUI::onCertSelectEmpty);
    connect(m_pCmdCert, &QorVqUICmdCert::importCertResult, this, &QorVqUI::onImportCertResult);
    // Group 7.
    connect(m_pCmdClear, &QorVqUICmdClear::clearCredentialsConfirm, this,
            &QorVqUI::onClearCredentialsConfirm);
    connect(m_pCmdClear, &QorVqUICmdClear::clearCredentialsResult, this, &QorVqUI::onClearCredentialsResult);
    // Group 8.
    connect(m_pCmdSet, &QorVqUICmdSet::setLogLevelResult, this, &QorVqUI::onLogLevelResult);
    // Group 9.
    connect(m_pCmdInit, &QorVqUICmdInit::initialVqAResponse, this, &QorVqUI::onInitialVqAResponse);
    connect(m_pCmdResubmit, &QorVqUICmdResubmitHip::resubmitHipResult, this, &QorVqUI::onResubmitHipResult);
    // Group 10.
    connect(m_pCmdGeneral, &QorVqUICmdGeneral::preferredGwResp, this, &QorVqUI::onPreferredGwResp);
    connect(m_pCmdGeneral, &QorVqUICmdGeneral::firstGetConfigRcvd, this, &QorVqUI::onfirstGetConfigRcvd);
    connect(m_pCmdGeneral, &QorVqUICmdGeneral::startGuiFromCliRcvd, this, &QorVqUI::onStartGuiFromCliRcvd);
    connect(m_pCmdGeneral, &QorVqUICmdGeneral::sessionExtension, this, &QorVqUI::onSessionExtension);
    connect(m_pCmdGeneral, &QorVqUICmdGeneral::samlResponse, this,
            static_cast<void (QorVqUI::*)()>(&QorVqUI::onSamlResponse));

    // Has no parent, unlike the other objects made in this function, so cleanup() is what deletes
    // it.
    m_pUtils = new QorVqUIUtils();
    m_pUtils->setCmdGeneral(m_pCmdGeneral);
    m_pUtils->setStatusMgr(m_pStatusMgr);
}

// The web window is made at the first sign-in page that needs it: the web
// engine's start costs the first view a fifth of its time. Until then a close
// or a cookie clearing has nothing to act on.
void QorVqUI::setupWebSignIn() {
    // The application proxy is the one the web window would set when made.
    QNetworkProxy::setApplicationProxy(QorVqUIWebDialog::proxyFromEnv());
    // The window is asked for at each signal and not captured, because the one used for an earlier
    // sign-in may have gone with its link. The page is set up before the window opens.
    connect(m_pCmdConnect, &QorVqUICmdConnect::showWebDialog, this,
            [this](int wvType, const QString &method, const QString &data) {
                QorVqUIWebDialog *web = webDialog();
                web->setupWebView(wvType, method, data);
                web->openWebView();
            });
    connect(m_pCmdConnect, &QorVqUICmdConnect::closeWebView, this, [this] {
        if (m_pWebDialog)
            m_pWebDialog->closeView();
    });
    connect(m_pCmdConnect, &QorVqUICmdConnect::clearWebCookies, this, [this] {
        if (m_pWebDialog)
            m_pWebDialog->clearCookies();
    });
    // When the browser cannot be started no answer will come from it, so the command is told at
    // once that the sign-in failed and is not left waiting.
    connect(m_pCmdConnect, &QorVqUICmdConnect::openDefaultBrowser, this,
            [this](const QString &method, const QString &request) {
                if (!m_defaultBrowser.start(method, request))
                    m_pCmdConnect->onSamlSignInFailed();
            });
    // Lets the command ask about the web window without holding a pointer to it. The answer is
    // false while no such window exists.
    m_pCmdConnect->setWebViewVisibleProbe(
        [this] { return m_pWebDialog && m_pWebDialog->isWebViewVisible(); });
    connect(m_pCmdConnect, &QorVqUICmdConnect::signInCancelled, this, &QorVqUI::onSignInCancelled);
    connect(m_pCmdClear, &QorVqUICmdClear::defaultBrowserLogout, this,
            [this](const QString &method, const QString &page) { m_defaultBrowser.logout(method, page); });
}

// Returns the present web window or makes one. It needs m_pCmdConnect, to which the window's
// signals lead, so it must not be called before setupConnections().
QorVqUIWebDialog *QorVqUI::webDialog() {
    if (m_pWebDialog)
        return m_pWebDialog;
    auto *web = new QorVqUIWebDialog(nullptr);
    m_pWebDialog = web;
    // Its sign-in ends with the link without a word to the agent back.
    QObject *link = linkContext(web, [web] {
        if (web->isWebViewVisible())
            QOR_DEBUG("QorVqUI: the web sign-in window of the lost link closes\n");
        web->retireView();
        // Deleted from the event loop and not at once: the link may be lost while a call of this
        // very window is still on the stack.
        web->deleteLater();
    });
    // The context of these three connections is the link's object and not the window: Qt drops
    // them when that object is destroyed, so a late answer from an old sign-in page does not reach
    // the command on the next link.
    connect(web, &QorVqUIWebDialog::closeWebDialog, link, [this] { m_pCmdConnect->onCloseWebDialog(); });
    connect(web, &QorVqUIWebDialog::samlResponse, link,
            [this](const QString &response) { m_pCmdConnect->onSamlResponse(response); });
    connect(web, &QorVqUIWebDialog::signInAbandoned, link, [this] { m_pCmdConnect->onSamlSignInFailed(); });
    return web;
}

void QorVqUI::setupReportDialogs() {
    m_pCmdReport = new QorVqUICmdReportDiag(this);
    m_pReportDialog = new QorVqUIReportDialog(this);
    m_pReportProgressDialog = new QorVqUIReportProgressDialog(this);
    // This command is made after the loop in setupConnections() has run, so it is given the socket
    // and the status model here.
    m_pCmdReport->setSocketAndStatusMgr(m_pSocket, m_pStatusMgr);
    // Group 12.
    connect(m_pCmdReport, &QorVqUICmdReportDiag::updateProgress, this, &QorVqUI::onReportProgress);
    connect(m_pCmdReport, &QorVqUICmdReportDiag::reportComplete, this, &QorVqUI::onReportComplete);
    connect(m_pReportDialog.data(), &QorVqUIReportDialog::continueReport, this, &QorVqUI::onContinueReport);
    connect(m_pReportProgressDialog.data(), &QorVqUIReportProgressDialog::cancelReport, this,
            &QorVqUI::onCancelReport);
}

void QorVqUI::setupDialogs() {
    if (m_pMenuBar)
        m_pMenuBar->setStyleSheet(QLatin1String(kMenuBarStyle));
    // The order of this list is the order of the menu. The disable and sign-in cancel entries are
    // added after the separator, apart from it.
    for (QAction *action : {m_pSettingsAct, m_pRefreshAct, m_pPreferredAct, m_pWelcomeAct, m_pHelpAct,
                            m_pAboutAct, m_pReportAct})
        AddAction(m_pMenu, action);
    if (m_pMenu)
        m_pMenu->addSeparator();
    AddAction(m_pMenu, m_pDisableAct);
    AddAction(m_pMenu, m_pSamlCancelAct);
    SetVisible(m_pPreferredAct, !m_gatewayNames.isEmpty());
    // Shown only when a welcome page is known and the status model does not report the federal
    // mandate; either condition alone hides it.
    SetVisible(m_pWelcomeAct, !g_csWelcomeLocation.isEmpty() && !m_pStatusMgr->isFedMandate());
    SetVisible(m_pHelpAct, !g_csHelpLocation.isEmpty());
    if (m_pMenuBar) {
        if (m_pMenu) {
            m_pMenuBar->addMenu(m_pMenu);
            m_pMenu->attachKeys(m_pMenuBar, this);
        }
        // Keeps the menu bar inside the window; otherwise Qt may hand it to the desktop's global
        // menu bar.
        m_pMenuBar->setNativeMenuBar(false);
    }

    m_pDetailsTimer = new QTimer(this);
    m_pDetailsTimer->setInterval(scaledMs(kDetailsMs));
    // Also connected by name, so onShowDetailsCmd() must stay a declared slot. The timer is not
    // started here.
    connect(m_pDetailsTimer, SIGNAL(timeout()), this, SLOT(onShowDetailsCmd()));
}

// The settings window and the long-lived dialogs are not made before the first
// view: the handshake makes them while the agent answers its last-state
// request, and they are made before any later agent message is routed (the
// messages feed the settings tabs, the status model's signals among them),
// when the menu opens, or at the first settingsWindow() call, whichever comes
// first. What the configuration answer told the status model before is
// passed on to them as they are made.
void QorVqUI::makeDeferredWindows() {
    // Without the status model nothing can be attached, so the call returns with the flag still
    // clear and a later call makes the windows. Once they are made, each further call ends here,
    // which lets every agent message ask for them cheaply.
    if (m_bDeferredWindowsMade || !m_pStatusMgr)
        return;
    // Set before the first window is built, so a call that comes back here during the construction
    // does not build a second set.
    m_bDeferredWindowsMade = true;
    m_pSettings = new QorVqUISettings(this);
    // The tabs are borrowed from the settings window; the pointers kept here are good only as long
    // as that window exists.
    m_pGeneralTab = m_pSettings->getGeneralTab();
    m_pConnectionsTab = m_pSettings->getConnectionsTab();
    m_pHostProfileTab = m_pSettings->getHostProfileTab();
    m_pTroubleShootingTab = m_pSettings->getTroubleShootingTab();
    m_pNotificationsTab = m_pSettings->getNotificationsTab();
    m_pSettings->attachStatusMgr(m_pStatusMgr);

    m_pWelcome = new QorVqUIWelcome(this);
    m_pHelpDialog = new QorVqUIHelpDialog(this);
    m_pAbout = new QorVqUIAbout(this);
    m_pQuarantineDialog = new QorVqUIQuarantineDialog(QString(), this);
    m_pPreferredGwDialog = new QorVqUIPreferredGwDialog(this);

    // Group 13.
    QorVqUISettings *settings = m_pSettings.data();
    connect(settings, &QorVqUISettings::accepted, this, &QorVqUI::onAcceptSettings);
    connect(settings, &QorVqUISettings::rejected, this, &QorVqUI::onRejectedSettings);
    connect(settings, &QorVqUISettings::tabChanged, this, &QorVqUI::onSettingsTabChanged);
    connect(m_pGeneralTab, &GeneralTab::signOut, this, &QorVqUI::onClearCredentials);
    connect(m_pGeneralTab, &GeneralTab::sslCheckClicked, this, &QorVqUI::onSslCheckClicked);
    // The show command feeds the connections tab directly, without a slot of the main window
    // between. The command comes from setupConnections(), one more reason for that to have run
    // first.
    connect(m_pCmdShow, &QorVqUICmdShow::showDetails, m_pConnectionsTab, &ConnectionsTab::onShowDetails);
    connect(m_pCmdShow, &QorVqUICmdShow::showStatistics, m_pConnectionsTab,
            &ConnectionsTab::onShowStatistics);
    connect(m_pHostProfileTab, &HostProfileTab::resubmitHip, this, &QorVqUI::onResubmitHip);
    connect(m_pHostProfileTab, &HostProfileTab::resubmitHipResult, this, &QorVqUI::onResubmitHipResult);
    connect(m_pTroubleShootingTab, &TroubleShootingTab::logLevelChanged, this, &QorVqUI::onLogLevelChanged);
    connect(m_pNotificationsTab, &NotificationsTab::balloonNotification, this,
            &QorVqUI::onBalloonNotification);
    connect(m_pNotificationsTab, &NotificationsTab::popupNotification, this, &QorVqUI::onPopupNotification);
    connect(m_pWelcome.data(), &QorVqUIWelcome::checkClicked, this, &QorVqUI::onCheckStateChged);
    connect(m_pPreferredGwDialog.data(), &QorVqUIPreferredGwDialog::setPreferredGw, this,
            &QorVqUI::onSetPreferredGw);
    connect(m_pPreferredGwDialog.data(), &QorVqUIPreferredGwDialog::removePreferredGw, this,
            &QorVqUI::onRemovePreferredGw);

    // Signals the model sent before these windows existed had no receiver here, so the present
    // state is read once and handed over, after the connections are in place.
    const QorVqUIStatusConfig config = m_pStatusMgr->getConfig();
    m_pGeneralTab->setSslOnlySelection(config.sslOnlySelection, config.localSslEnabled);
    // Only a failure is passed on; otherwise the settings window stays as it was made.
    if (m_pStatusMgr->isFipsInitFailed())
        m_pSettings->setFipsInitFailed(true);
}

// The way to reach the settings window from other code: m_pSettings itself is not filled until the
// deferred windows are made, which this call does when needed.
QorVqUISettings *QorVqUI::settingsWindow() {
    makeDeferredWindows();
    return m_pSettings;
}
