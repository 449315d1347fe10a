// The main window's sign-in and challenge forms, drawn inside the window in
// place of the status view, what Return and Escape do in each view, and the
// window's hiding when it loses the focus. GUI thread only.
#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUI.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUIMenu.h"
#include "QorVqUISafeText.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUISentence.h"
#include "QorVqUIWelcome.h"

namespace {

constexpr int kFieldHeight = 36;
// The dynamic property that marks a dialog opened from the shown window.
const char kFromWindow[] = "qorOpenedFromWindow";

// Gives the focus back to the window once a dialog marked by
// openedFromWindow hides, if the window is still shown.
class FocusBack : public QObject {
public:
    FocusBack(QWidget *window, QWidget *dialog) : QObject(dialog), m_pWindow(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Hide || !watched->property(kFromWindow).toBool())
            return false;
        watched->setProperty(kFromWindow, false);
        // Once the dialog is hidden: hiding it takes the activation away.
        QMetaObject::invokeMethod(
            this,
            [window = m_pWindow] {
                if (window && window->isVisible()) {
                    window->raise();
                    window->activateWindow();
                }
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QWidget> m_pWindow;
};
constexpr int kWrapColumn = 40;

// The agent puts "Authentication Failed" before the server's reason, which
// often says the same again ("Authentication Failed. Authentication Failed:
// wrong password"): the failure is said once, by its second sentence.
QString FailureLine(const QString &authMsg) {
    const QString failed = QStringLiteral("Authentication Failed");
    const QString line = authMsg.trimmed();
    const QString prefix = failed + QLatin1String(". ");
    if (line.startsWith(prefix) && line.midRef(prefix.size()).startsWith(failed, Qt::CaseInsensitive))
        return line.mid(prefix.size());
    return line;
}

}  // namespace

QString QorVqUI::serverLine(ServerType serverType, const QString &server, int *extraHeight) {
    // The one filter pass is the caller's, over the line with its blanks.
    const QString sentence =
        QorVqUISentence::fill(serverType == SERVER_PORTAL ? tr("Portal: %1") : tr("Gateway: %1"), {server});
    // A blank at every 40th shown position lets the label wrap a long host
    // name; the isolate's marks take no room.
    auto isMark = [](QChar c) { return c == QorVqUISentence::kIsolate || c == QorVqUISentence::kPopIsolate; };
    const int length =
        sentence.length() - static_cast<int>(std::count_if(sentence.begin(), sentence.end(), isMark));
    const int blanks = length > kWrapColumn ? length / kWrapColumn : 0;
    QString line;
    line.reserve(sentence.size() + blanks);
    int shown = 0;
    int next = 1;
    for (const QChar c : sentence) {
        if (next <= blanks && shown == next * kWrapColumn && !isMark(c)) {
            line += QLatin1Char(' ');
            ++shown;
            ++next;
        }
        line += c;
        shown += isMark(c) ? 0 : 1;
    }
    if (extraHeight)
        *extraHeight = length > kWrapColumn ? 60 : 25;
    return line;
}

void QorVqUI::showSignInForm(ServerType serverType, QString userType, QString server, QString username,
                             QString authMsg, QString userLabel, QString pwLabel) {
    hideAllWidgets();
    m_nDisplayState = DISPLAY_SIGN_IN;
    m_pMenu->setDisabledState();
    m_pImageLabel->hide();
    m_pTitleLabel->setText(tr("Sign In"));
    m_pTitleLabel->setWordWrap(true);
    m_pTitleLabel->show();
    // After a failure the red line alone says it, in the agent's words when
    // it gave some.
    const QString failure = m_bAuthFailed ? FailureLine(authMsg) : QString();
    QorVqUISafeText::setText(m_pMessageLabel, m_bAuthFailed ? QString() : authMsg);
    m_pMessageLabel->setWordWrap(true);
    m_pMessageLabel->setStyleSheet(QStringLiteral("color: black"));
    m_pMessageLabel->setVisible(!m_bAuthFailed && !authMsg.isEmpty());

    refreshStatusArea(false);
    m_pStatusLayout->addWidget(m_pErrorLabel);
    if (m_bAuthFailed)
        QorVqUISafeText::setText(m_pErrorLabel,
                                 failure.isEmpty() ? tr("Error: Incorrect username or password") : failure);
    m_pErrorLabel->setVisible(m_bAuthFailed);

    int extraHeight = 25;
    QorVqUISafeText::setText(m_pSignInLabel,
                             QorVqUISafeText::plain(serverLine(serverType, server, &extraHeight)));
    m_pSignInLabel->setWordWrap(true);
    // Room for every wrapped line: the form's fixed height would squeeze it.
    m_pSignInLabel->setMinimumHeight(m_pSignInLabel->heightForWidth(kWindowWidth - 20));
    m_pUserEdit->setFixedHeight(kFieldHeight);
    m_pPasswordEdit->setFixedHeight(kFieldHeight);
    m_pPasswordEdit->setEchoMode(QLineEdit::Password);
    m_pUserEdit->setPlaceholderText(userLabel.isEmpty() ? tr("Username") : userLabel);
    m_pPasswordEdit->setPlaceholderText(pwLabel.isEmpty() ? tr("Password") : pwLabel);
    // Named in the prompt's own words.
    m_pUserEdit->setAccessibleName(QorVqUISafeText::plain(m_pUserEdit->placeholderText()).text());
    m_pPasswordEdit->setAccessibleName(QorVqUISafeText::plain(m_pPasswordEdit->placeholderText()).text());
    m_pUserEdit->clear();
    if (!username.isEmpty())
        m_pUserEdit->setText(QorVqUISafeText::plain(username).text());
    m_pUserEdit->setReadOnly(userType == QLatin1String("cc"));
    m_pPasswordEdit->wipe();

    m_pFormLayout->addWidget(m_pSignInLabel);
    m_pFormLayout->addWidget(m_pUserEdit);
    m_pFormLayout->addSpacing(10);
    m_pFormLayout->addWidget(m_pPasswordEdit);
    m_pFormLayout->addSpacing(20);
    m_pFormLayout->addWidget(m_pSignInButton);
    m_pFormLayout->addSpacing(10);
    m_pFormLayout->addWidget(m_pCancelButton);
    for (QWidget *w : std::initializer_list<QWidget *>{m_pSignInLabel, m_pUserEdit, m_pPasswordEdit,
                                                       m_pSignInButton, m_pCancelButton}) {
        w->setEnabled(true);
        w->show();
    }
    showGatewayRow(false);
    // A failed try is mended in the password: the focus goes there.
    if (m_bAuthFailed) {
        m_pPasswordEdit->setFocus();
        m_pPasswordEdit->selectAll();
    } else {
        m_pUserEdit->setFocus();
    }
    m_pSignInButton->setDefault(true);

    resizeWindow(0, extraHeight);
    if (!isVisible()) {
        raise();
        activateWindow();
        show();
    }
}

void QorVqUI::showChallengeForm(QString message) {
    hideAllWidgets();
    m_pImageLabel->hide();
    m_pTitleLabel->setText(tr("Sign In"));
    m_pTitleLabel->show();
    QorVqUISafeText::setText(m_pMessageLabel, message);
    m_pMessageLabel->setWordWrap(true);
    m_pMessageLabel->setStyleSheet(QStringLiteral("color: black"));
    m_pMessageLabel->show();
    refreshStatusArea(false);

    m_pTokenEdit->setFixedHeight(kFieldHeight);
    m_pTokenEdit->setEchoMode(QLineEdit::Password);
    m_pTokenEdit->wipe();
    m_pFormLayout->addWidget(m_pTokenEdit);
    m_pFormLayout->addSpacing(25);
    m_pFormLayout->addWidget(m_pTokenSignInButton);
    m_pFormLayout->addSpacing(25);
    m_pFormLayout->addWidget(m_pCancelButton);
    for (QWidget *w : std::initializer_list<QWidget *>{m_pTokenEdit, m_pTokenSignInButton, m_pCancelButton}) {
        w->setEnabled(true);
        w->show();
    }
    m_pTokenSignInButton->setDefault(true);
    showGatewayRow(false);
    m_pTokenEdit->setFocus();
    resizeWindow(0, -100);
}

// Unless the view drawn focused a widget itself: the widget that had the focus
// when the view shows it again, else the view's first control in the Tab
// order (the menu comes last and is not one), so that keys act in the view
// and the focus frame says where.
void QorVqUI::focusView(const QPointer<QWidget> &before) {
    setAttribute(Qt::WA_KeyboardFocusChange);  // the styles draw the frame only then
    // The bar keeps a focus it had before; handed to it meanwhile (the window
    // activated with no focused widget), the view takes it back.
    QWidget *now = focusWidget();
    if (now != nullptr && (now != static_cast<QWidget *>(m_pMenuBar) || now == before))
        return;
    auto stop = [this](QWidget *w) {
        return w->window() == this && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr &&
               w->isVisibleTo(this) && w->isEnabled();
    };
    auto takes = [&](QWidget *w) { return stop(w) && w != static_cast<QWidget *>(m_pMenuBar); };
    QWidget *next = before && stop(before) ? before.data() : nullptr;
    for (QWidget *w = nextInFocusChain(); next == nullptr && w != nullptr && w != this;
         w = w->nextInFocusChain())
        if (takes(w))
            next = w;
    // The menu's bar keeps a focus the user gave it only if it comes back by its own reason.
    if (next != nullptr)
        next->setFocus(next == static_cast<QWidget *>(m_pMenuBar) ? Qt::MenuBarFocusReason
                                                                  : Qt::OtherFocusReason);
}

// Deactivated, the window hides, unless the welcome page, a confirmation
// that keeps it up or a dialog opened from it took the focus. Shown, it
// draws the focus frame.
bool QorVqUI::event(QEvent *event) {
    if (event->type() == QEvent::Show)
        setAttribute(Qt::WA_KeyboardFocusChange);  // hiding cleared it: the focus frame shows again
    if (event->type() == QEvent::WindowDeactivate) {
        QWidget *active = QApplication::activeWindow();
        const bool welcomeActive = m_pWelcome && active == m_pWelcome.data();
        const bool fromWindow = active && active->property(kFromWindow).toBool();
        if (!welcomeActive && !m_bConfirmPending && !fromWindow)
            hide();
    }
    return QMainWindow::event(event);
}

void QorVqUI::openedFromWindow(QWidget *dialog) {
    if (dialog == nullptr || !isVisible())
        return;
    if (!dialog->property(kFromWindow).isValid())  // the first time
        dialog->installEventFilter(new FocusBack(this, dialog));
    dialog->setProperty(kFromWindow, true);
    // Above the window, which stays on top, as the prompts are.
    if (!dialog->isVisible() && !(dialog->windowFlags() & Qt::WindowStaysOnTopHint))
        dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
}

void QorVqUI::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        onEnterKey();
    else if (key == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier))
        onEscapeKey();
    QMainWindow::keyPressEvent(event);
}

void QorVqUI::onEscapeKey() {
    const bool passcode = m_pTokenSignInButton->isVisibleTo(this);
    if ((passcode || m_nDisplayState == DISPLAY_SIGN_IN) && m_pCancelButton->isVisibleTo(this) &&
        m_pCancelButton->isEnabled())
        m_pCancelButton->click();
}

// Return reaches the window when the focused widget did not take it.
void QorVqUI::onEnterKey() {
    // "Visible" means shown in the current view, whether or not the window is.
    auto usable = [this](QWidget *w) { return w->isVisibleTo(this) && w->isEnabled(); };
    QWidget *focus = focusWidget();
    if (focus != nullptr && usable(focus)) {
        // A focused button is pressed: none of ours clicks itself on Return.
        if (auto *button = qobject_cast<QAbstractButton *>(focus)) {
            button->click();
            return;
        }
        // The gateway box takes it: its list opens, as Space opens it.
        if (focus == m_pGatewayCombo || m_pGatewayCombo->isAncestorOf(focus)) {
            if (!m_pGatewayCombo->view()->isVisible())
                m_pGatewayCombo->showPopup();
            return;
        }
    }
    // The challenge form keeps the state it was drawn over: Enter answers it.
    if (usable(m_pTokenSignInButton)) {
        onChallengeToken();
        return;
    }
    switch (m_nDisplayState) {
        case DISPLAY_PORTAL_ENTRY:
            if (m_pFindPortalButton->isEnabled())
                onFindPortal();
            break;
        case DISPLAY_NOT_CONNECTED:
            onConnect();
            break;
        case DISPLAY_CERT_SELECT:
        case DISPLAY_FAILED:
            // Connect is disabled while a certificate prompt is open, and by a
            // failed FIPS initialisation: Enter must not bypass it.
            if (m_pConnectButton->isEnabled())
                onConnect();
            break;
        case DISPLAY_SIGN_IN:
            if (m_pSignInButton->isEnabled() && !m_pUserEdit->text().isEmpty() &&
                !m_pPasswordEdit->text().isEmpty())
                onSignIn();
            break;
        case DISPLAY_CONNECTED:
            if (usable(m_pDisconnectButton))
                onDisconnect();
            break;
        case DISPLAY_DISABLED:
            if (usable(m_pEnableButton))
                onEnable();
            break;
        default:
            break;
    }
}
