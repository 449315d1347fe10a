// The main window's widgets and views: one set of widgets that every display state hides and shows
// again, and the window's size and place at the screen's right edge. The sign-in and challenge
// forms, the Enter key and the deactivation rule are in QorVqUIViewsForms.cpp. GUI thread only.
#include <algorithm>
#include <iterator>

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include "QorVqUI.h"
#include "QorVqUIFieldStyle.h"
#include "QorVqUIFontScale.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIMenu.h"
#include "QorVqUIPlacement.h"
#include "QorVqUISafeText.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUITextLabel.h"
#include "qor_debug.h"

namespace {

constexpr int kFieldHeight = 36;
constexpr int kRightOffset = 450;  // window x is the screen's right edge minus this

const char kGreyCombo[] = "color: #6e6e6e";  // 4.5:1 on the white face Fusion draws
const char kBlackCombo[] = "color: black";

// A QorVqUITextLabel for a line that may hold the agent's or portal's text.
template <class Label = QLabel>
QLabel *makeLabel(const QString &text, const QString &style, QWidget *parent) {
    auto *label = new Label(parent);
    label->setText(text);
    label->setStyleSheet(style);
    return label;
}

QPushButton *makeButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setFixedHeight(kFieldHeight);
    return button;
}

// Takes every item out of the layout; the widgets stay children of the window.
void emptyLayout(QLayout *layout) {
    if (layout == nullptr)
        return;
    while (QLayoutItem *item = layout->takeAt(0))
        delete item;  // a widget item or a spacer, never the widget itself
}

// Adds a widget to the form area, shown (or hidden) and enabled as given.
void addRow(QVBoxLayout *form, QWidget *w, bool enabled = true, bool visible = true) {
    form->addWidget(w);
    w->setEnabled(enabled);
    w->setVisible(visible);
}

// Whether the hidden widget keeps its place in the layout.
void keepPlaceWhenHidden(QWidget *w, bool keep) {
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(keep);
    w->setSizePolicy(policy);
}

void setVisibleAll(std::initializer_list<QWidget *> widgets, bool visible) {
    for (QWidget *w : widgets)
        if (w)
            w->setVisible(visible);
}

// Title and message of a view; an empty message hides the message label.
void setTexts(QLabel *title, QLabel *message, const QString &titleText, const QString &messageText,
              bool wraps, const char *messageStyle = "color: black") {
    title->setText(titleText);
    title->setWordWrap(true);
    title->show();
    QorVqUISafeText::setText(message, messageText);  // may hold the agent's or portal's text
    message->setWordWrap(wraps);
    message->setStyleSheet(QString::fromLatin1(messageStyle));
    message->setVisible(!messageText.isEmpty());
}

int windowXFor(int screenX, int screenWidth) {
    return static_cast<int>(static_cast<double>(screenWidth) + screenX - kRightOffset);
}

}  // namespace

void QorVqUI::setupUi() {
    auto *central = new QWidget(this);
    central->setStyleSheet(QLatin1String(kQorWhiteFace));

    // Title row.
    m_pTitleLayout = new QHBoxLayout;
    m_pTitleLayout->setContentsMargins(10, 10, 10, 10);
    m_pProgramLabel =
        makeLabel(QStringLiteral("\tCorvane\t"), QStringLiteral("color: black; font-weight: bold"), central);
    m_pProgramLabel->setAlignment(Qt::AlignCenter);
    m_pMenuBar = new QMenuBar(central);
    m_pMenu = new QorVqUIMenu(this);
    connect(m_pMenu, &QorVqUIMenu::menuActive, this, &QorVqUI::onMenuActive);
    m_pTitleLayout->addStretch();
    m_pTitleLayout->addWidget(m_pProgramLabel, 0, Qt::AlignCenter);
    m_pTitleLayout->addStretch();
    m_pTitleLayout->addWidget(m_pMenuBar, 0, Qt::AlignRight);

    // Status area.
    m_pStatusLayout = new QVBoxLayout;
    m_pStatusLayout->setContentsMargins(10, 10, 10, 10);
    m_pImageLabel = new QLabel(central);
    m_pImageLabel->setAlignment(Qt::AlignCenter);
    m_pImageLabel->setPixmap(m_statusPixmap);
    m_pTitleLabel = makeLabel(QString(), QStringLiteral("color: black"), central);
    qorScaleFont(m_pTitleLabel, 18);
    m_pTitleLabel->setWordWrap(true);
    m_pTitleLabel->setAlignment(Qt::AlignCenter);
    m_pMessageLabel = new QorVqUITextLabel(central);
    m_pMessageLabel->setAlignment(Qt::AlignCenter);
    qorScaleFont(m_pMessageLabel, 11);
    m_pMessageLabel->setWordWrap(true);
    refreshStatusArea(true);

    // Form area: filled by the views.
    m_pFormLayout = new QVBoxLayout;
    m_pFormLayout->setContentsMargins(10, 10, 10, 10);
    const QString black = QStringLiteral("color: black");
    m_pPortalEdit = new QLineEdit(central);
    qorStyleEntryField(m_pPortalEdit);
    m_pPortalEdit->setFixedHeight(kFieldHeight);
    m_pPortalEdit->setMaxLength(255);
    m_pLookingLabel = new QLabel(tr("Looking for portal..."), central);
    m_pStillWorkingLabel =
        makeLabel(tr("Still working..."), QStringLiteral("color: black; background-color: yellow;"), central);
    m_pStillWorkingLabel->setAlignment(Qt::AlignCenter);
    m_pStillWorkingLabel->setFixedHeight(kFieldHeight);
    m_pFindPortalButton = makeButton(tr("Connect"), central);
    m_pConnectButton = makeButton(tr("Connect"), central);
    m_pEnableButton = makeButton(tr("Connect"), central);
    m_pDisconnectButton = makeButton(tr("Disconnect"), central);
    m_pErrorLabel = makeLabel<QorVqUITextLabel>(tr("Error: Incorrect username or password"),
                                                QLatin1String(kQorErrorOnFace), central);
    m_pErrorLabel->setAlignment(Qt::AlignCenter);
    m_pErrorLabel->setWordWrap(true);  // wider than the window in larger fonts
    m_pSignInLabel = makeLabel<QorVqUITextLabel>(QString(), black, central);
    m_pUserEdit = new QLineEdit(central);
    qorStyleEntryField(m_pUserEdit);
    m_pPasswordEdit = new QorVqUISecretEdit(central);
    qorStyleEntryField(m_pPasswordEdit);
    m_pTokenEdit = new QorVqUISecretEdit(central);
    qorStyleEntryField(m_pTokenEdit);
    m_pSignInButton = makeButton(tr("Sign In"), central);
    m_pTokenSignInButton = makeButton(tr("Sign In"), central);
    m_pCancelButton = makeButton(tr("Cancel"), central);
    // Flat, but with an outline while it has the keyboard focus; greyed (at
    // 4.5:1 on white) while it cannot act.
    m_pCancelButton->setStyleSheet(
        QStringLiteral("QPushButton { color: black; border: 1px solid transparent; } "
                       "QPushButton:focus { border: 1px dotted black; } "
                       "QPushButton:disabled { color: #6e6e6e; }"));

    // Separator and gateway row.
    m_pSeparator = new QFrame(central);
    m_pSeparator->setFrameShape(QFrame::HLine);
    m_pSeparator->setFrameShadow(QFrame::Sunken);
    m_pGatewayLayout = new QHBoxLayout;
    m_pGatewayLayout->setContentsMargins(10, 10, 10, 10);
    m_pGatewayLabel = makeLabel(tr("Gateway"), black, central);
    m_pGatewayModel = new QStandardItemModel(this);
    m_pGatewayProxy = new QSortFilterProxyModel(this);
    m_pGatewayProxy->setSourceModel(m_pGatewayModel);
    m_pGatewayProxy->setFilterCaseSensitivity(Qt::CaseSensitive);
    m_pGatewayCombo = new QorVqUIGatewayCombo(central);
    m_pGatewayCombo->setModel(m_pGatewayProxy);  // not editable yet: no completer to drop
    m_pGatewayCombo->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pGatewayCombo->setMaxVisibleItems(20);
    m_pGatewayCombo->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    m_pGatewayCombo->setInsertPolicy(QComboBox::NoInsert);
    m_pGatewayCombo->setEnabled(true);
    m_pGatewayLayout->addWidget(m_pGatewayLabel, 1);
    m_pGatewayLayout->addWidget(m_pGatewayCombo, 2);

    // Button styles.
    if (!qorLoadStyleSheets())
        QOR_ERROR("QorVqUI: Failed to load the button style sheets\n");
    for (QPushButton *button :
         {m_pFindPortalButton, m_pConnectButton, m_pEnableButton, m_pSignInButton, m_pTokenSignInButton})
        button->setStyleSheet(g_csPrimaryStyle);
    m_pDisconnectButton->setStyleSheet(g_csSecondaryStyle);

    m_pOuterLayout = new QVBoxLayout(central);
    m_pOuterLayout->setContentsMargins(0, 0, 0, 0);
    m_pOuterLayout->setSpacing(0);  // the areas bring their own margins
    m_pOuterLayout->addLayout(m_pTitleLayout);
    m_pOuterLayout->setAlignment(m_pTitleLayout, Qt::AlignTop);
    // The stretch below keeps the status area at the top: aligned, it would
    // get the height of its lines laid out wide, not at the window's width.
    m_pOuterLayout->addLayout(m_pStatusLayout);
    m_pOuterLayout->addStretch();
    m_pOuterLayout->addLayout(m_pFormLayout);
    m_pOuterLayout->addWidget(m_pSeparator);
    m_pOuterLayout->addLayout(m_pGatewayLayout);
    setCentralWidget(central);

    hideAllWidgets();
    showGatewayRow(false);

    setWindowTitle(tr("Corvane"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                   Qt::CustomizeWindowHint);
    // No Tab stop of its own (it would show no focus): Enter reaches
    // keyPressEvent from the focused widget, or here when none has focus.
    setFocusPolicy(Qt::NoFocus);
    nameFieldsAndFollowFont();
    connectWidgets();
}

void QorVqUI::connectWidgets() {
    connect(m_pPortalEdit, &QLineEdit::textChanged, this, &QorVqUI::enableConnectButton);
    connect(m_pFindPortalButton, &QPushButton::clicked, this, &QorVqUI::onFindPortal);
    connect(m_pConnectButton, &QPushButton::clicked, this, &QorVqUI::onConnect);
    connect(m_pDisconnectButton, &QPushButton::clicked, this, &QorVqUI::onDisconnect);
    connect(m_pEnableButton, &QPushButton::clicked, this, &QorVqUI::onEnable);
    connect(m_pSignInButton, &QPushButton::clicked, this, &QorVqUI::onSignIn);
    // Every Cancel of the window tells the agent, but the certificate step's.
    connect(m_pCancelButton, &QPushButton::clicked, this, [this] {
        if (m_pTokenSignInButton->isVisibleTo(this))  // the challenge form, drawn over any state
            onChallengeFormCancel();
        else if (m_nDisplayState == DISPLAY_CONNECTING)
            onConnectingCancel();
        else if (m_nDisplayState == DISPLAY_SAML_SIGN_IN)
            onSamlSignInCancel();
        else if (m_nDisplayState == DISPLAY_CERT_SELECT)
            leaveCertStep();
        else
            onSignInFormCancel();
    });
    connect(m_pTokenSignInButton, &QPushButton::clicked, this, &QorVqUI::onChallengeToken);
    // The gateway rebuild disconnects and reconnects it the same way.
    connect(m_pGatewayCombo, &QorVqUIGatewayCombo::nameActivated, this, &QorVqUI::onGatewayUpdated);
}

void QorVqUI::setupScreen() {
    m_pPrimaryScreen = QGuiApplication::primaryScreen();
    if (m_pPrimaryScreen == nullptr) {
        QOR_ERROR("QorVqUI: No primary screen\n");
        return;
    }
    qorSetScreenRect(m_pPrimaryScreen->geometry());
    connect(m_pPrimaryScreen, &QScreen::geometryChanged, this, &QorVqUI::onScreenGeometryChanged);
}

void QorVqUI::onScreenGeometryChanged(QRect geometry) {
    qorSetScreenRect(geometry);
    const QRect home = qorHomeRect();
    m_nWindowX = windowXFor(home.left(), home.width());
    m_nWindowY = home.top();
    qorPlaceAt(this, QPoint(m_nWindowX, m_nWindowY));
}

void QorVqUI::hideAllWidgets() {
    if (m_pMenu)
        m_pMenu->keepOpenAcrossRedraw();
    // The focus leaves the view first (hidden, the focused widget would pass
    // it to the next one, shown or not) and comes back once the new view is
    // drawn (focusView).
    const QPointer<QWidget> focus = focusWidget();
    if (focus)
        focus->clearFocus();
    QTimer::singleShot(0, this, [this, focus] { focusView(focus); });
    emptyLayout(m_pStatusLayout);
    emptyLayout(m_pFormLayout);
    keepPlaceWhenHidden(m_pStillWorkingLabel, false);
    m_bCancelPending = false;
    // The waiting views grey it out again; a failed FIPS start keeps it greyed.
    m_pGatewayCombo->setEnabled(!(m_pStatusMgr && m_pStatusMgr->isFipsInitFailed()));
    setVisibleAll(
        {m_pPortalEdit, m_pLookingLabel, m_pStillWorkingLabel, m_pFindPortalButton, m_pConnectButton,
         m_pDisconnectButton, m_pEnableButton, m_pErrorLabel, m_pSignInLabel, m_pUserEdit, m_pPasswordEdit,
         m_pSignInButton, m_pCancelButton, m_pTokenEdit, m_pTokenSignInButton},
        false);
}

// The texts span the row and centre themselves: a word-wrapped label that the
// layout aligned would get its one-line size hint and lose the rest.
void QorVqUI::refreshStatusArea(bool withImage) {
    emptyLayout(m_pStatusLayout);
    if (withImage)
        m_pStatusLayout->addWidget(m_pImageLabel, 0, Qt::AlignTop | Qt::AlignHCenter);
    m_pStatusLayout->addWidget(m_pTitleLabel);
    m_pStatusLayout->addWidget(m_pMessageLabel);
}

void QorVqUI::refreshDisplay() {
    if (m_nDisplayState == DISPLAY_CONNECTING)
        return showConnecting(false);
    if (m_nDisplayState == DISPLAY_RESTORING)
        return showRestoring(false);
    if (m_nDisplayState == DISPLAY_DISCONNECTING)
        return showDisconnecting(false);
    // updateDisplay draws these; any other state falls back to not connected.
    const int drawn[] = {DISPLAY_PORTAL_ENTRY, DISPLAY_NOT_CONNECTED, DISPLAY_CERT_SELECT,
                         DISPLAY_CONNECTED,    DISPLAY_INTERNAL,      DISPLAY_DISABLED};
    if (std::find(std::begin(drawn), std::end(drawn), m_nDisplayState) == std::end(drawn))
        m_nDisplayState = DISPLAY_NOT_CONNECTED;
    updateDisplay();
}

void QorVqUI::updateDisplay() {
    if (m_pStatusMgr)
        m_bOnDemand = m_pStatusMgr->isOnDemand();
    hideAllWidgets();
    stopAnimation();
    m_pImageLabel->show();
    m_pTitleLabel->show();
    m_pMessageLabel->setStyleSheet(QStringLiteral("color: black"));
    refreshStatusArea(true);

    int extraHeight = -20;
    bool gatewayRow = false;
    switch (m_nDisplayState) {
        case DISPLAY_PORTAL_ENTRY: {
            setTexts(m_pTitleLabel, m_pMessageLabel, tr("Welcome to Corvane"),
                     tr("Please enter your portal address"), false);
            const bool canChange = m_pStatusMgr == nullptr || m_pStatusMgr->canChangePortal();
            m_pPortalEdit->setEnabled(true);
            m_pPortalEdit->setReadOnly(!canChange);
            if (!canChange)
                m_pPortalEdit->setText(QorVqUISafeText::plain(m_csPortal).text());
            m_pFindPortalButton->setEnabled(!canChange || !m_pPortalEdit->text().isEmpty());
            m_pFindPortalButton->setAutoDefault(true);
            m_pFormLayout->addWidget(m_pPortalEdit);
            m_pFormLayout->addWidget(m_pLookingLabel);
            m_pFormLayout->addSpacing(10);
            m_pFormLayout->addWidget(m_pFindPortalButton);
            setVisibleAll({m_pPortalEdit, m_pFindPortalButton}, true);
            m_pPortalEdit->setFocus();
            extraHeight = 55;
            break;
        }
        case DISPLAY_NOT_CONNECTED:
            setTexts(m_pTitleLabel, m_pMessageLabel, tr("Not Connected"), QString(), false);
            addRow(m_pFormLayout, m_pConnectButton);
            m_pGatewayCombo->setStyleSheet(kGreyCombo);
            onUpdateGatewayInformation();
            break;
        case DISPLAY_CERT_SELECT: {
            // While an import waits, its Cancel ends the step.
            const bool waiting = certImportWaiting();
            setTexts(m_pTitleLabel, m_pMessageLabel, tr("Client Cert Select"),
                     waiting ? tr("Waiting for the certificate import...")
                             : tr("A valid client certificate is required for authentication. If the issue "
                                  "persists, contact your administrator."),
                     true);
            if (waiting)
                addRow(m_pFormLayout, m_pCancelButton);
            m_pConnectButton->setEnabled(false);
            m_pGatewayCombo->setStyleSheet(kGreyCombo);
            onUpdateGatewayInformation();
            break;
        }
        case DISPLAY_CONNECTED:
            setTexts(m_pTitleLabel, m_pMessageLabel, tr("Connected"), tr("Network connection secured"),
                     false);
            if (m_bOnDemand)
                addRow(m_pFormLayout, m_pDisconnectButton);
            m_pGatewayCombo->setStyleSheet(kBlackCombo);
            onUpdateGatewayInformation();
            extraHeight = m_bOnDemand ? 45 : -25;
            gatewayRow = true;
            break;
        case DISPLAY_INTERNAL:
            setTexts(m_pTitleLabel, m_pMessageLabel, tr("Connected - Internal"),
                     tr("You are authenticated on the internal network"), true);
            m_pTitleLabel->setWordWrap(false);
            m_pGatewayCombo->setStyleSheet(kBlackCombo);
            onUpdateGatewayInformation();
            extraHeight = -15;
            gatewayRow = true;
            break;
        case DISPLAY_DISABLED:
            setTexts(m_pTitleLabel, m_pMessageLabel, tr("Not Connected"), tr("Corvane is disabled"), false);
            addRow(m_pFormLayout, m_pEnableButton);
            break;
        default:
            return;  // no texts and no resizing for the other states
    }
    showGatewayRow(gatewayRow);
    resizeWindow(0, extraHeight);
}

void QorVqUI::showConnecting(bool delayed) {
    const bool cancelling = m_bCancelPending;
    const bool fresh = m_nDisplayState != DISPLAY_CONNECTING;
    hideAllWidgets();
    m_bCancelPending = cancelling;
    m_nDisplayState = DISPLAY_CONNECTING;
    m_pImageLabel->show();
    setTexts(m_pTitleLabel, m_pMessageLabel, tr("Connecting..."),
             cancelling ? tr("Cancelling the sign-in: waiting for the agent to stop it") : QString(),
             cancelling);
    refreshStatusArea(true);
    // Cancel ends an attempt that is never answered; "Still working..." comes
    // in a place kept for it, so neither the window nor Cancel moves then.
    keepPlaceWhenHidden(m_pStillWorkingLabel, true);
    addRow(m_pFormLayout, m_pStillWorkingLabel, true, delayed);
    m_pPortalEdit->setEnabled(false);
    addRow(m_pFormLayout, m_pCancelButton, !cancelling);
    if (fresh && !cancelling)
        m_pCancelButton->setFocus(Qt::OtherFocusReason);
    m_pGatewayCombo->setStyleSheet(kGreyCombo);
    m_pGatewayCombo->setEditable(false);
    m_pGatewayCombo->setEnabled(false);  // no choice while signing in: out of the Tab order
    showGatewayRow(true);
    resizeWindow(0, kFieldHeight + 10);
    stopAnimation();
    startAnimation(true);
}

void QorVqUI::showDisconnecting(bool delayed) {
    hideAllWidgets();
    m_nDisplayState = DISPLAY_DISCONNECTING;
    m_pImageLabel->show();
    setTexts(m_pTitleLabel, m_pMessageLabel, tr("Disconnecting..."), QString(), false);
    refreshStatusArea(true);
    addRow(m_pFormLayout, m_pStillWorkingLabel, true, delayed);
    if (m_bOnDemand) {
        m_pPortalEdit->setEnabled(false);
        addRow(m_pFormLayout, m_pDisconnectButton, false);
    }
    m_pGatewayCombo->setStyleSheet(kGreyCombo);
    m_pGatewayCombo->setEnabled(false);
    showGatewayRow(true);
    resizeWindow(0, m_bOnDemand ? 5 : -35);
    stopAnimation();
    startAnimation(true);
}

void QorVqUI::showSamlSignIn(bool delayed) {
    hideAllWidgets();
    m_nDisplayState = DISPLAY_SAML_SIGN_IN;
    m_pImageLabel->show();
    setTexts(
        m_pTitleLabel, m_pMessageLabel, tr("Connecting..."),
        tr("To continue, check your web browser / web view and sign in using your corporate single-sign on "
           "credentials"),
        true);
    refreshStatusArea(true);
    // Without Disconnect (the mode is not known at a first sign-in), Cancel
    // is the way out of a browser sign-in the user will not finish.
    // "Still working..." comes in a place kept for it from the start, so
    // Cancel stays where the user may be about to click it.
    if (m_bOnDemand) {
        addRow(m_pFormLayout, m_pDisconnectButton);
    } else {
        keepPlaceWhenHidden(m_pStillWorkingLabel, true);
        addRow(m_pFormLayout, m_pStillWorkingLabel, true, delayed);
        addRow(m_pFormLayout, m_pCancelButton);
    }
    m_pGatewayCombo->setStyleSheet(kGreyCombo);
    m_pGatewayCombo->setEnabled(false);
    showGatewayRow(true);
    resizeWindow(0, m_bOnDemand ? 40 : 40 + kFieldHeight + 10);
    stopAnimation();
    startAnimation(true);
}

void QorVqUI::showRestoring(bool delayed) {
    hideAllWidgets();
    m_nDisplayState = DISPLAY_RESTORING;
    m_pImageLabel->show();
    // The agent's reason (the service it lost) in place of the usual text.
    const QString reason = m_pStatusMgr ? m_pStatusMgr->getRestoreMessage() : QString();
    setTexts(m_pTitleLabel, m_pMessageLabel, tr("Connecting..."),
             reason.isEmpty() ? tr("Restoring VPN connection...") : reason, !reason.isEmpty());
    refreshStatusArea(true);
    addRow(m_pFormLayout, m_pStillWorkingLabel, true, delayed);
    showGatewayRow(false);
    resizeWindow(0, reason.isEmpty() ? -75 : -55);
    stopAnimation();
    startAnimation(true);
}

void QorVqUI::showFailed(QString message) {
    hideAllWidgets();
    m_nDisplayState = DISPLAY_FAILED;
    const bool fipsFailed = m_pStatusMgr && m_pStatusMgr->isFipsInitFailed();
    m_pImageLabel->show();
    setTexts(m_pTitleLabel, m_pMessageLabel, fipsFailed ? tr("FIPS Init Failed") : tr("Connection Failed"),
             message, true, kQorErrorOnFace);
    refreshStatusArea(true);
    addRow(m_pFormLayout, m_pConnectButton, !fipsFailed);
    m_pGatewayCombo->setEnabled(!fipsFailed);
    m_pGatewayCombo->setStyleSheet(kGreyCombo);
    onUpdateGatewayInformation();
    showGatewayRow(true);
    resizeWindow(0, 50);
}

void QorVqUI::showNotConnected(QString message) {
    hideAllWidgets();
    m_pImageLabel->show();
    const bool hint = message == QLatin1String("Select a gateway that you want to manually connect.");
    setTexts(m_pTitleLabel, m_pMessageLabel, tr("Not Connected"), message, true,
             hint ? "color: black" : kQorErrorOnFace);
    refreshStatusArea(true);
    addRow(m_pFormLayout, m_pConnectButton);
    m_pGatewayCombo->setStyleSheet(kBlackCombo);
    onUpdateGatewayInformation();
    showGatewayRow(true);
    resizeWindow(0, message.isEmpty() ? -30 : 25);
}

void QorVqUI::resizeWindow(int extraWidth, int extraHeight) {
    updateIcons();  // the tray and the status image say the view drawn
    const QRect home = qorHomeRect();
    m_nWindowX = windowXFor(home.left(), home.width());
    m_nWindowY = m_bNvidia ? home.top() + home.height() - kWindowHeight : home.top();
    setFixedSize(kWindowWidth + extraWidth, kWindowHeight + extraHeight);
    m_nViewHeight = kWindowHeight + extraHeight;
    makeRoomForText();
    setFixedWidth(kWindowWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    qorPlaceAt(this, QPoint(m_nWindowX, m_nWindowY));
    tellStatusLines();
    viewDrawn();
}
