// QorVqUI: the desktop program's main window and central object. It owns the
// agent socket, the status model and handler, every command object, the web
// sign-in window with the browser launcher, and the long-lived dialogs; it
// builds the small fixed-width panel at the right edge of the screen, the tray
// icon and the menu button, and wires every signal of those objects to its
// slots. Everything runs on the GUI thread.
//
// The class is split over several sources by function:
//   QorVqUI.cpp           construction, start-up, one-time set-up, wiring
//   QorVqUIHandshake.cpp  the get_config / retrieve-last-state handshake
//   QorVqUIRouting.cpp    routing of every agent message
//   QorVqUIViews.cpp      widgets, display states and views
//   QorVqUIPlacement.cpp  where popups and dialogs go on the screen
//   QorVqUITray.cpp       tray icon, menu actions, animation
//   QorVqUIFlow.cpp       connection-flow slots (buttons, prompts, results)
//   QorVqUIGateways.cpp   gateway combo, Connections table, preferred gateway
//   QorVqUINotices.cpp    notifications, issue report, settings slots
//   QorVqUILink.cpp       the agent link: its context object, its going down
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include "QorVqUIDefaultBrowser.h"
#include "QorVqUIDeclarations.h"
#include "QorVqUIStartup.h"
#include "QorVqUITypes.h"

class QorVqUI : public QMainWindow {
    Q_OBJECT
    friend class QorVqUITestProbe;  // tests only: reads the window's state

public:
    // Handshake step (m_nHandshakeStep).
    enum { HANDSHAKE_NONE = 0, HANDSHAKE_GET_CONFIG = 1, HANDSHAKE_LAST_STATE = 2, HANDSHAKE_DONE = 3 };
    // Report state (m_nReportState).
    enum { REPORT_IDLE = 0, REPORT_RUNNING = 1, REPORT_FAILED = 2, REPORT_SENT = 3 };
    // Pending welcome request (m_nPendingWelcome).
    enum { WELCOME_NONE = 0, WELCOME_AFTER_CONNECT = 1, WELCOME_FROM_MENU = 2, WELCOME_AFTER_CONFIG = 3 };

    static constexpr int kHandshakeMs = 5000;
    static constexpr int kHandshakeRetries = 5;
    // Without an agent this long into the start, the tray icon says so.
    static constexpr int kAgentWaitShownMs = 3000;
    static constexpr int kSignInTimeoutMs = 600000;
    static constexpr int kDetailsMs = 5000;
    static constexpr int kStatsDelayMs = 1000;
    static constexpr int kAnimationMs = 300;
    static constexpr int kDelayMs = 8000;
    static constexpr int kNvidiaProbeMs = 30000;
    static constexpr int kWindowWidth = 300;
    static constexpr int kWindowHeight = 375;

    explicit QorVqUI(QWidget *parent = nullptr);
    ~QorVqUI() override;

    // Start-up (QorVqUI.cpp). From the command-line tool: shown at its first view.
    void setFromCli(bool fromCli) { m_bFromCli = fromCli; }
    // A hide before the from-cli show (a prompt took the view's place) keeps
    // the window hidden. QorVqUIHandshake.cpp.
    void setVisible(bool visible) override;
    // A connection main opened before the Qt application, its "get_config"
    // sent at sentAtMs (QorVqUISocket::clockMs) and the other instances
    // ended: init takes it over in place of connecting. QorVqUIHandshake.cpp.
    void adoptEarlyLink(int fd, qint64 sentAtMs);
    // determineDesktop, then createSocket: returns once the agent accepted
    // and the one-time set-up ran, or when a quit was requested first.
    void init();
    void determineDesktop();
    void createSocket();
    void checkInstances();

    // Divides every timer interval and the graphics probe's wait; tests only.
    static void setTimeDivisorForTest(int divisor);
    static int scaledMs(int ms);

    // Message type tests on a parsed agent message (QorVqUIRouting.cpp).
    static bool isStartGuiMsg(const ObjDB &doc);
    static bool isGetConfigMsg(const ObjDB &doc);
    static bool isGeneralMsg(const ObjDB &doc);
    static bool isConnectMsg(const ObjDB &doc);
    static bool isHipReportMsg(const QString &text);
    static bool isStatusMsg(const ObjDB &doc);
    static bool isHipConfigMsg(const ObjDB &doc);  // sets g_bHipMsgRcvd for a "hip" message
    static bool isHipNotificationsMsg(const ObjDB &doc);
    static bool isDisconnectMsg(const ObjDB &doc);
    static bool isCertMsg(const ObjDB &doc);
    static bool isSamlLogoutMsg(const ObjDB &doc);
    static bool isClearMsg(const ObjDB &doc);
    static bool isResubmitMsg(const ObjDB &doc);
    static bool isSetMsg(const ObjDB &doc);
    static bool isWelcomePageMsg(const ObjDB &doc);
    static bool isReportMsg(const ObjDB &doc);
    static bool isDisableMsg(const ObjDB &doc);
    static bool isShowMsg(const ObjDB &doc);

    // The sign-in form's server line ("Portal: " / "Gateway: " + name, a blank
    // at every 40th position from 41 characters on) and its extra height.
    static QString serverLine(ServerType serverType, const QString &server, int *extraHeight);

    // Gateway combo rows by name (QorVqUIGateways.cpp), the preferred one marked.
    QList<QString> getGatewayComboItems() const;
    void setGatewayComboItems(const QList<QString> &names, bool internal, const QString &preferred);
    void markPreferredGateway();

Q_SIGNALS:
    void acceptedSettings();  // declared only
    void rejectedSettings();  // declared only

public Q_SLOTS:
    // Start-up and routing.
    void onConnectionEstablished(bool isConnEstablished);
    void onVqaDataRcvd(QString data);

    // Handshake.
    void onfirstGetConfigRcvd();
    void onInitialVqAResponse(bool isConnect, QString response);
    void onFipsInitStatusFailed();
    void onStartGuiFromCliRcvd();

    // Connection flow.
    void onCollectCredential(ServerType serverType, QString userType, QString server, QString username,
                             QString authMsg, QString userLabel, QString pwLabel);
    void onAuthenticationFailed(ServerType serverType, QString userType, QString server, QString username,
                                QString authMsg, QString userLabel, QString pwLabel);
    void onCollectCredentialResult(bool credCollected, QString username, QString password);
    void onChallenge(QString message);
    void onChallengeResult(QString token);
    void onChangePassword(ServerType serverType, QString username, QString gateway, QString errMsg);
    void onChangePasswordResult(bool status, QString username, QString password, QString newPassword);
    void onServerCertConfirm(QString confirmMessage, bool canContinue);
    void onServerCertConfirmResult(bool isConfirmed);
    void onSelectGateway(QList<QString> gwList);
    void onGatewaySelectResult(bool status, QString gateway);
    void onPortalEntry(QString portal);
    void onPortalResult(bool status, QString portal);
    void onConnectResult(bool result, QString message);
    void onDisconnectResult(QString message);
    void onDiscoveryReady(QString message);
    void onTunnelRetry();
    void onExitUI(bool result, QString message);
    void onSamlConnecting();
    void onSamlResponse();
    void onShowCertSelect();
    void onCertSelectResult();
    void onCertSelectEmpty();
    void onShowCertPasscodeDialog();
    void onCertPasscodeResult(QString token);
    void onImportCertResult(bool result, QString resultMsg);
    void onDisableReason();
    void onDisableReasonResult(QString token);
    void onDisablePasscode();
    void onDisablePasscodeResult(QString passcode);
    void onDisableTicket(QString portal, QString reqNum, QString errmsg);
    void onDisableTicketResult(QString ticketNum);
    void onDisableResult(bool result, QString message);
    void onDisableRestore();

    // Gateways.
    void onUpdateGatewayInformation();
    void onSetPreferredGw(QString preferredGw);
    void onRemovePreferredGw();
    void onPreferredGwResp(bool res);

    // Notifications.
    void onHipNotification(QList<HipNotificationInfo> hipNotifList);
    void onGatewayFailed(QString gwName, QString gwType, QString gwError, QString error);
    void onBalloonNotification(QString gwName, QString message);
    void onPopupNotification(QString message);
    void onQuarantineNotification(QString message);
    void onMFANotification(QString mfaNotifMsg, QString mfaAuthUrl);
    void onSessionExtension(bool bAllowExtension, QString &notification);
    // The notice's extend button: the request goes to the agent.
    void onExtendSession();
    void onShowExtensionStateChanged(int state);
    void onShowCaptivePortal(QString notification);
    void onCaptivePortalResult();
    void onShowAgentIcon(bool bShowAgentIcon);

    // Issue report.
    void onContinueReport(bool isIncludeDiag);
    void onReportComplete(int status, QString message);
    void onReportProgress(int progressStatus, QString &progressMsg, int progressVal);
    void onCancelReport();
    void onRetryReport();

    // Settings window.
    void onAcceptSettings();
    void onRejectedSettings();
    void onSettingsTabChanged(QString tabLabel);
    void onLogLevelChanged(QString logLevel);
    void onLogLevelResult(bool status, QString message);
    void onSslCheckClicked(bool val);
    void onClearCredentials();
    void onClearCredentialsConfirm(QString prompt);
    void onClearCredentialsConfirmResult(bool isConfirmed);
    void onClearCredentialsResult(bool result, QString message);
    void onResubmitHip();
    void onResubmitHipResult(bool status, QString content);

    // Welcome page and mandatory acceptance.
    void onCheckStateChged(int state);
    void onfedMandateAccepted();
    void onfedMandateDeclined();

private Q_SLOTS:
    void onVqaLastStateTimeout();  // the handshake's timer

    // Window buttons and the gateway combo.
    void enableConnectButton();
    void onFindPortal();
    void onConnect();
    void onEnable();
    void onDisconnect();
    void onSignIn();
    void onLoginCancel();
    void onSignInFormCancel();
    void onChallengeFormCancel();
    void onChallengeToken();
    void onGatewayUpdated(const QString &name, bool own);

    // Sign-in timer and menu confirmations.
    void onHttpTimeout();
    void onRefreshConnectionResult(bool result);
    void onSamlCancelResult(bool result);
    // Ways out of a step: given up on this side, a certificate step ended.
    void onSignInCancelled();
    // Cancel in the SAML view: the sign-in ends as when its web window closes.
    void onSamlSignInCancel();
    // Cancel on "Connecting...": the view waits for the agent's answer,
    // which endCancel takes (Not Connected; false when none waited).
    void onConnectingCancel();
    bool endCancel();
    void leaveCertStep();
    // The certificate view, its step over, gives way to the not-connected one.
    void leaveCertView();

    // Screen, tray, menu, animation.
    void onScreenGeometryChanged(QRect geometry);
    void onActivated();
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void onMenuActive();
    void updateConnectIcon();
    void onConnectionDelay();

    // Menu actions.
    void onMenuSettings();
    void onMenuRefreshConnection();
    void onMenuPreferred();
    void onMenuWelcome();
    void onMenuHelp();
    void onMenuAbout();
    void onMenuReport();
    void onMenuDisable();
    void onMenuSamlCancel();

    // Details polling.
    void onShowDetailsCmd();
    void onShowStatsCmd();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // One-time set-up, in the order setup() runs them (QorVqUI.cpp).
    void setup();
    void setupConnections();
    void setupWebSignIn();
    // The web sign-in window, made at its first use.
    QorVqUIWebDialog *webDialog();
    void setupReportDialogs();
    void setupDialogs();
    // Makes the settings window, its tabs and the long-lived dialogs, once.
    void makeDeferredWindows();
    // The settings window, made at its first use.
    QorVqUISettings *settingsWindow();
    void cleanup();

    // Handshake (QorVqUIHandshake.cpp).
    void startHandshake();
    // Hands adoptEarlyLink's connection to the socket: false when there is
    // none or the socket refused it.
    bool takeEarlyLink();
    // Notes when the link's first frame came while it waits unread.
    void noteFirstFrameArrival();
    void sendGetConfig();
    void initialVqa();
    // "retrieve-last-state", sent once the agent's spacing after its
    // configuration answer has passed.
    void sendLastStateRequest();

    // Routing (QorVqUIRouting.cpp).
    void handleStateChange(const ObjDB &doc, int stateBefore);
    void showWelcomePage();
    void showFedMandatePage();

    // Widgets and views (QorVqUIViews.cpp).
    void setupUi();
    void connectWidgets();
    void setupScreen();
    void hideAllWidgets();
    void refreshStatusArea(bool withImage);
    void refreshDisplay();
    void updateDisplay();
    void showConnecting(bool delayed);
    void showDisconnecting(bool delayed);
    void showSamlSignIn(bool delayed);
    void showRestoring(bool delayed);
    void showFailed(QString message);
    void showNotConnected(QString message);
    void showSignInForm(ServerType serverType, QString userType, QString server, QString username,
                        QString authMsg, QString userLabel, QString pwLabel);
    void showChallengeForm(QString message);
    // Whether the view drawn has a gateway row; the row shows while the
    // gateway name list is not empty, also when the list comes later.
    void showGatewayRow(bool inView);
    // The certificate view while an import waits for the agent's answer.
    bool certImportWaiting() const;
    void updateIcons();
    void resizeWindow(int extraWidth, int extraHeight);
    // The view's own height, or what its content needs where that is more (also
    // when the font or the content changes while it shows), laid out anew first.
    void makeRoomForText(bool relayout = true);
    // Names the fields for a screen reader; the height follows the desktop's font.
    void nameFieldsAndFollowFont();
    // Tells a screen reader the status lines the view changed.
    void tellStatusLines();
    int m_nViewHeight = kWindowHeight;  // the height the drawn view asked for
    // Every view ends here (resizeWindow): a from-cli show waiting for a first
    // view is queued, to show the view the message being handled leaves.
    void viewDrawn();
    // The from-cli show: the window raised, activated and shown at once.
    void showForCli();
    void onEnterKey();
    // Escape on the sign-in form and on the passcode view: their Cancel.
    void onEscapeKey();
    // Once the view is drawn: its widget that had the focus, or else its
    // first control, takes the focus, with the frame drawn (QorVqUIViewsForms.cpp).
    void focusView(const QPointer<QWidget> &before);
    // A dialog opened from the shown window: the window stays up while it has
    // the focus and takes the focus back when it closes (QorVqUIViewsForms.cpp).
    void openedFromWindow(QWidget *dialog);
    // Centres the dialog on the screen, hides the main window when asked,
    // then shows, raises and activates the dialog.
    void presentDialog(QWidget *dialog, bool hideWindow = true);
    // Shows a notice (popup, captive portal) centred, moved clear of the
    // prompts the agent waits on where the screen has room for it, and raises
    // those prompts over it again, the focus in the last of them.
    void presentNotice(QWidget *notice);
    // The prompts on screen that wait for the user's answer.
    QList<QWidget *> waitingPrompts() const;
    // One open prompt of a kind: a newer one takes the place of the open one,
    // which is closed without an answer (it would be stale). QorVqUIFlow.cpp.
    void retirePrompt(QWidget *prompt);
    // Connects an answer of a window of the current link to a slot of this
    // window (QorVqUILink.cpp has the link's context).
    template <typename Window, typename Signal, typename... Args>
    void answerOnLink(Window *window, Signal signal, void (QorVqUI::*slot)(Args...)) {
        connect(window, signal, linkContext(window), [this, slot](Args... args) { (this->*slot)(args...); });
    }

    // Tray, menu and animation (QorVqUITray.cpp).
    void createActions();
    void setupAnimation();
    void loadAnimationFrames();
    void createTrayIcon();
    void showTrayIcon();
    void waitForAgent(qint64 waitedMs);  // its icon's click: toggleAgentWaitWindow
    void toggleAgentWaitWindow();
    void updateMenuVisibility();
    void startAnimation(bool withDelay);
    void stopAnimation();

    // Connection flow (QorVqUIFlow.cpp).
    void showConfirm(const QString &prompt, bool hideWindow);
    void showContinueConfirm(const QString &message, bool canContinue, bool hideWindow);
    void showChallengeDialog(const QString &message);
    void showPortalDialog(const QString &portal, const QString &errMsg);
    // Sends a cancel whose failure result leaves the view drawn here.
    void cancelWithAgent(const std::function<void()> &send);
    // Overwrites and empties the typed secrets of the window's edits.
    void wipeSecretEdits();

    // Notices (QorVqUINotices.cpp): a refused request, and the popup both open.
    void showRefusal(const QString &message);
    void openPopup(const QString &message, bool failed);

    // Issue report (QorVqUINotices.cpp).
    void showReportStatus(int status, const QString &message);
    void pauseReportForSignIn();
    // The sign-in a paused report waits for has ended, however it ended.
    void resumeReportAfterSignIn();

    // Start-up state.
    int m_nOwnPid = 0;
    int m_nWindowX = 0;
    int m_nWindowY = 0;
    QScreen *m_pPrimaryScreen = nullptr;
    int m_nDesktopKind = DESKTOP_UNKNOWN;
    int m_nDisplayState = DISPLAY_NONE;
    int m_nHandshakeStep = HANDSHAKE_NONE;
    int m_nPendingWelcome = WELCOME_NONE;
    int m_nReportState = REPORT_IDLE;
    bool m_bSetupDone = false;
    bool m_bDeferredWindowsMade = false;
    bool m_bOnDemand = true;
    bool m_bFromCli = false;  // a from-cli show is due
    bool m_bCliShowQueued = false;
    bool m_bLightIcons = false;
    bool m_bNvidia = false;
    bool m_bSessionExtension = true;  // written only
    bool m_bAuthFailed = false;
    bool m_bConfirmPending = false;
    bool m_bOwnCancel = false;      // inside cancelWithAgent
    bool m_bCancelPending = false;  // Connecting's Cancel sent, the agent's answer not yet come

    // Connect arguments.
    QString m_csLastUrl;
    QString m_csPortal;
    QString m_csGateway;
    QString m_csManual;
    QList<QString> m_gatewayNames;
    bool m_bGatewayRowInView = false;

    int m_nHandshakeRetries = 0;
    QTimer *m_pHandshakeTimer = nullptr;
    int m_nEarlyFd = -1;                  // adoptEarlyLink's, until createSocket takes it
    bool m_bConfigSentEarly = false;      // the link's "get_config" went out before it was adopted
    qint64 m_nConfigAskedAt = -1;         // when "get_config" went out (QorVqUISocket::clockMs)
    qint64 m_nFirstFrameAt = -1;          // the link's first frame came, when seen before it was read
    qint64 m_nConfigAnsweredAt = 0;       // its answer came (or, unknown that, was read)
    QTimer *m_pLastStateTimer = nullptr;  // the last-state request's wait
    QTimer *m_pSignInTimer = nullptr;

    // Title row and status area.
    QHBoxLayout *m_pTitleLayout = nullptr;
    QLabel *m_pProgramLabel = nullptr;
    QMenuBar *m_pMenuBar = nullptr;
    QorVqUIMenu *m_pMenu = nullptr;
    QVBoxLayout *m_pStatusLayout = nullptr;
    QPixmap m_statusPixmap;
    QLabel *m_pImageLabel = nullptr;
    QLabel *m_pTitleLabel = nullptr;
    QLabel *m_pMessageLabel = nullptr;

    // Form area, first group.
    QVBoxLayout *m_pFormLayout = nullptr;
    QLineEdit *m_pPortalEdit = nullptr;
    QLabel *m_pLookingLabel = nullptr;
    QLabel *m_pStillWorkingLabel = nullptr;
    QPushButton *m_pFindPortalButton = nullptr;
    QPushButton *m_pConnectButton = nullptr;
    QPushButton *m_pDisconnectButton = nullptr;
    QPushButton *m_pEnableButton = nullptr;

    // Form area, second group.
    QLabel *m_pErrorLabel = nullptr;
    QLabel *m_pSignInLabel = nullptr;
    QLineEdit *m_pUserEdit = nullptr;
    QorVqUISecretEdit *m_pPasswordEdit = nullptr;
    QPushButton *m_pSignInButton = nullptr;
    QPushButton *m_pCancelButton = nullptr;
    QorVqUISecretEdit *m_pTokenEdit = nullptr;
    QPushButton *m_pTokenSignInButton = nullptr;

    QMutex m_windowMutex;  // held only while the gateway data are rebuilt

    // Gateway row.
    QFrame *m_pSeparator = nullptr;
    QHBoxLayout *m_pGatewayLayout = nullptr;
    QLabel *m_pGatewayLabel = nullptr;
    QStandardItemModel *m_pGatewayModel = nullptr;
    QSortFilterProxyModel *m_pGatewayProxy = nullptr;
    QorVqUIGatewayCombo *m_pGatewayCombo = nullptr;

    QVBoxLayout *m_pOuterLayout = nullptr;

    // Menu actions.
    QAction *m_pSettingsAct = nullptr;
    QAction *m_pRefreshAct = nullptr;
    QAction *m_pPreferredAct = nullptr;
    QAction *m_pWelcomeAct = nullptr;
    QAction *m_pHelpAct = nullptr;
    QAction *m_pAboutAct = nullptr;
    QAction *m_pReportAct = nullptr;
    QAction *m_pDisableAct = nullptr;
    QAction *m_pSamlCancelAct = nullptr;

    // Tray and animation.
    QPixmap m_trayPixmap;
    QSystemTrayIcon *m_pTrayIcon = nullptr;
    QMenu *m_pTrayMenu = nullptr;
    QTimer *m_pAnimationTimer = nullptr;
    QTimer *m_pDelayTimer = nullptr;
    QList<QPixmap> m_largeFrames;  // 24, scaled to 130 x 130
    int m_nLargeFrame = 0;         // next frame; kept between animations
    QList<QPixmap> m_trayFrames;   // 20
    int m_nTrayFrame = 0;

    // Dialogs: long-lived ones made once after the first view (by
    // makeDeferredWindows); the windows of the agent link, made at their first
    // showing on it (the certificate list, the session-extension notice, the
    // mandate page, the captive-portal notice, the web sign-in window) or per
    // use (the last one of each kind), which go with the link.
    QPointer<QorVqUIAbout> m_pAbout;
    QPointer<QWidget> m_pAgentWaitWindow;  // while the start waits for the agent
    QPointer<QorVqUIAuthenticateDialog> m_pMfaDialog;
    QPointer<QorVqUICaptivePortalNotification> m_pCaptivePortal;
    QPointer<QorVqUICertPasscodeDialog> m_pCertPasscodeDialog;
    QPointer<QorVqUICertSelectDialog> m_pCertSelectDialog;
    QPointer<QorVqUIChallengeDialog> m_pChallengeDialog;
    QPointer<QorVqUIChangePasswordDialog> m_pChangePasswordDialog;
    QPointer<QorVqUIConfirmDialog> m_pConfirmDialog;
    QPointer<QorVqUIDisableReasonDialog> m_pDisableReasonDialog;
    QPointer<QorVqUIDisableTicketDialog> m_pDisableTicketDialog;
    QPointer<QorVqUIGatewaySelectDialog> m_pGatewaySelectDialog;
    QPointer<QorVqUINotificationDialog> m_pNotificationDialog;
    QPointer<QorVqUIPortalDialog> m_pPortalDialog;
    QPointer<QorVqUIQuarantineDialog> m_pQuarantineDialog;
    QPointer<QorVqUIReportDialog> m_pReportDialog;
    QPointer<QorVqUIReportProgressDialog> m_pReportProgressDialog;
    QPointer<QorVqUIReportStatusDialog> m_pReportStatusDialog;
    QPointer<QorVqUISettings> m_pSettings;
    QPointer<QorVqUIWelcome> m_pWelcome;
    QPointer<QorVqUIPreferredGwDialog> m_pPreferredGwDialog;
    QPointer<QorVqUIHelpDialog> m_pHelpDialog;
    QPointer<QorVqUIFedMandateDialog> m_pFedMandateDialog;
    QPointer<QorVqUIUserSessionExtensionDialog> m_pSessionExtensionDialog;
    // The open popup notifications, oldest first; at most kMaxOpenPopups.
    QList<QPointer<QorVqUINotificationDialog>> m_openPopups;
    static constexpr int kMaxOpenPopups = 3;

    // Settings tabs, taken from the settings window when it is made.
    GeneralTab *m_pGeneralTab = nullptr;
    ConnectionsTab *m_pConnectionsTab = nullptr;
    HostProfileTab *m_pHostProfileTab = nullptr;
    TroubleShootingTab *m_pTroubleShootingTab = nullptr;
    NotificationsTab *m_pNotificationsTab = nullptr;

    QTimer *m_pDetailsTimer = nullptr;

    // The agent link.
    QorVqUIStatusMgr *m_pStatusMgr = nullptr;
    QorVqUIStatusHandler *m_pStatusHandler = nullptr;
    QorVqUISocket *m_pSocket = nullptr;
    QorVqUICmdCert *m_pCmdCert = nullptr;
    QorVqUICmdClear *m_pCmdClear = nullptr;
    QorVqUICmdConnect *m_pCmdConnect = nullptr;
    QorVqUICmdDisconnect *m_pCmdDisconnect = nullptr;
    QorVqUICmdDisable *m_pCmdDisable = nullptr;
    QorVqUICmdGeneral *m_pCmdGeneral = nullptr;
    QorVqUICmdInit *m_pCmdInit = nullptr;
    QorVqUICmdSet *m_pCmdSet = nullptr;
    QorVqUICmdShow *m_pCmdShow = nullptr;
    QorVqUICmdReportDiag *m_pCmdReport = nullptr;
    QorVqUICmdResubmitHip *m_pCmdResubmit = nullptr;
    QorVqUICmdWelcomePage *m_pCmdWelcome = nullptr;
    QorVqUIUtils *m_pUtils = nullptr;  // no Qt parent: freed by cleanup

    // Web sign-in: the link's web window (top-level, no parent; made by
    // webDialog() at its first use on the link, freed with the link or by
    // cleanup) and the default-browser launcher.
    QPointer<QorVqUIWebDialog> m_pWebDialog;
    QorVqUIDefaultBrowser m_defaultBrowser;

    QorVqUIDebug *m_pDebug = nullptr;
    qor_allocator *m_pAllocator = nullptr;
    // The agent link (QorVqUILink.cpp). What the link's windows answer hangs
    // off one context object, made when the link comes up and deleted when it
    // goes: an answer connected with it as context reaches only the agent that
    // asked, and the window it came from goes with the link. With the link
    // down, the window itself is the context (an answer then meets the
    // refused send). The window leaves its busy views while no agent listens;
    // the reconnection runs the handshake again.
private Q_SLOTS:
    void onConnectionLost();
    void onSendRefused();

private:
    // The context to connect window's answers with; window becomes the
    // link's, and ends with it: end, or by default hidden and deleted.
    QObject *linkContext(QWidget *window, std::function<void()> end = nullptr);
    void beginLink();
    void endLink();
    bool agentLinkDown() const;
    void leaveBusyView(bool signInFormToo);
    void showAgentLostLine();

    QObject *m_pLinkContext = nullptr;
};
