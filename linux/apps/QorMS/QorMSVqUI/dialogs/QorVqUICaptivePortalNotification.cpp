/*
 * Tells the user about a captive portal and reports an OK or a close through one signal.
 * setNotification fills the labels and refits the window, and may be called again for a later
 * portal. Both ways of answering meet in answer, and showEvent re-arms it so that the reused
 * window can answer once more.
 */
#include "QorVqUICaptivePortalNotification.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "QorVqUIFieldStyle.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"

QorVqUICaptivePortalNotification::QorVqUICaptivePortalNotification(QWidget *parent)
    : QorVqUIPrompt(parent, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    auto *layout = new QVBoxLayout(this);
    m_pNotice = new QorVqUITextLabel(this);
    m_pNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pNotice->setTextFormat(Qt::RichText);
    layout->addWidget(m_pNotice);
    qorScrollingText(m_pNotice, layout);

    m_pWhere = new QLabel(tr("OK opens the network's login page in a Corvane window:"), this);
    m_pWhere->setTextFormat(Qt::PlainText);
    m_pWhere->setWordWrap(true);
    m_pUrl = new QLabel(this);
    m_pUrl->setTextFormat(Qt::PlainText);
    // An address reads left to right even when the interface language runs the other way.
    m_pUrl->setLayoutDirection(Qt::LeftToRight);
    m_pUrl->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_pWhere);
    layout->addWidget(m_pUrl);

    m_pOkButton = qorPromptButton(tr("OK"), g_csPrimaryStyle, this);
    m_pOkButton->setDefault(true);
    layout->addWidget(m_pOkButton, 0, Qt::AlignRight);

    connect(m_pOkButton, &QPushButton::clicked, this, &QorVqUICaptivePortalNotification::onButtonClick);

    setWindowTitle(tr("Corvane: Captive Portal"));
    setStyleSheet(QLatin1String(kQorSilverFace));
    setFixedWidth(kWidth);
}

void QorVqUICaptivePortalNotification::setNotification(const QString &text, const QString &loginUrl) {
    QorVqUISafeText::setText(m_pNotice, text);
    // The address is cut to kMaxUrlChars before it is cleaned, which bounds the work on a huge
    // one. The label then gets it shortened to the free width, for example 460 - 11 - 11 = 438
    // pixels with margins of 11, while the tooltip gets the text before that shortening.
    const QString url = QorVqUISafeText::plain(loginUrl.left(kMaxUrlChars)).text();
    const int room = kWidth - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    m_pUrl->setText(m_pUrl->fontMetrics().elidedText(url, Qt::ElideMiddle, room));
    m_pUrl->setToolTip(QorVqUISafeText::toolTip(url));
    m_pWhere->setVisible(!url.isEmpty());
    m_pUrl->setVisible(!url.isEmpty());
    // Comes after the visibility changes, because hidden lines do not count in the size hint.
    resize(kWidth, sizeHint().height());
}

QString QorVqUICaptivePortalNotification::shownUrl() const {
    // isVisibleTo ignores whether the window itself is on screen, so this also works before the
    // first show. The result is the shortened text, not an address to open.
    return m_pUrl->isVisibleTo(this) ? m_pUrl->text() : QString();
}

void QorVqUICaptivePortalNotification::answer() {
    // Only the signal depends on takeAnswer; the window is hidden even when the answer was already
    // given.
    if (takeAnswer())
        emit captivePortalResult();
    hide();
}

void QorVqUICaptivePortalNotification::onButtonClick() {
    answer();
}

void QorVqUICaptivePortalNotification::closeEvent(QCloseEvent *event) {
    // The user closes a notice on screen; closing a hidden one answers nothing.
    if (isVisible())
        answer();
    event->accept();
}

void QorVqUICaptivePortalNotification::showEvent(QShowEvent *event) {
    // A new showing asks again.
    if (!event->spontaneous())
        askAgain();
    QorVqUIPrompt::showEvent(event);
}
