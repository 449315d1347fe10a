/*
 * Shows one gateway notice at a time as a small window that stays on top, tracked by the static
 * s_pOpenBalloon. showBalloon replaces the current balloon and passes the new one to showAt, which
 * sizes, places and activates it; moveBalloon runs the same step again on the existing object. The
 * pointer is cleared before an explicit delete or else by the destructor, so it does not outlive
 * the balloon. Clicks on message links go to the link policy, while the button at the bottom just
 * emits a signal.
 */
#include "QorVqUIBalloonDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "QorVqUIReadablePalette.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPlacement.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"
#include "QorVqUISentence.h"

// Null when no balloon exists. showBalloon sets it; closeBalloon and the destructor clear it.
QorVqUIBalloonDialog *QorVqUIBalloonDialog::s_pOpenBalloon = nullptr;

QorVqUIBalloonDialog::QorVqUIBalloonDialog(const QString &title, const QString &gateway,
                                           const QString &message, QWidget *parent)
    : QDialog(parent), m_csMessage(message) {
    // The close button calls close(), which with this attribute also deletes the balloon, so
    // callers must not keep the pointer showBalloon returned.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The width is fixed at 330 and the height stops at 200, so a long message scrolls instead of
    // growing the window. With margins of 10 on both sides the content gets 330 - 20 = 310 pixels.
    setFixedWidth(330);
    setMaximumHeight(200);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    auto *titleLabel = new QLabel(this);
    titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = titleLabel->font();
    bold.setWeight(75);
    titleLabel->setFont(bold);
    QorVqUISafeText::setText(titleLabel, title);
    titleLabel->installEventFilter(this);

    auto *closeButton = new QPushButton(this);
    closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    closeButton->setIconSize(QSize(15, 15));
    closeButton->setFixedSize(15, 15);
    closeButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then close
    // the balloon.
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    m_pTitleRow = new QHBoxLayout();
    m_pTitleRow->addWidget(titleLabel, 0, Qt::AlignLeft);
    m_pTitleRow->addWidget(closeButton, 0, Qt::AlignRight);

    auto *gatewayLabel = new QLabel(this);
    gatewayLabel->setTextFormat(Qt::PlainText);
    gatewayLabel->setWordWrap(true);
    gatewayLabel->setAlignment(Qt::AlignLeft);
    QorVqUISafeText::setText(gatewayLabel, QorVqUISentence::arg(QStringLiteral("Gateway %1"), {gateway}));

    // The label reports links instead of opening them so the link policy applies.
    auto *messageLabel = new QorVqUITextLabel();
    messageLabel->setTextFormat(Qt::RichText);
    messageLabel->setOpenExternalLinks(false);
    messageLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QorVqUISafeText::setText(messageLabel, message);
    connect(messageLabel, &QLabel::linkActivated, this, &QorVqUIBalloonDialog::onMessageLink);

    // A resizable widget follows the viewport's width, which makes the label wrap and lets the
    // horizontal bar stay off. setWidget takes ownership of the label, which is why it was created
    // without a parent.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(messageLabel);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    m_pMoreButton = new QPushButton(tr("More Notifications"), this);
    m_pMoreButton->setStyleSheet(
        qorLinkStyle(m_pMoreButton) +
        "; font-weight: bold; border: 0px; border-bottom-width: 1px; border-radius: 0px;");
    m_pMoreButton->setAutoDefault(false);
    connect(m_pMoreButton, &QPushButton::clicked, this, &QorVqUIBalloonDialog::onMoreNotifications);

    m_pLayout = new QVBoxLayout();
    m_pLayout->addLayout(m_pTitleRow);
    m_pLayout->addWidget(gatewayLabel);
    m_pLayout->addSpacing(1);
    m_pLayout->addWidget(scroll);
    m_pLayout->addSpacing(1);
    m_pLayout->addWidget(line);
    m_pLayout->addSpacing(1);
    m_pLayout->addWidget(m_pMoreButton);
    m_pLayout->setContentsMargins(10, 10, 10, 10);
    setLayout(m_pLayout);
}

// The comparison keeps a dying balloon from clearing a pointer that is already null or names
// another balloon.
QorVqUIBalloonDialog::~QorVqUIBalloonDialog() {
    if (s_pOpenBalloon == this)
        s_pOpenBalloon = nullptr;
}

// The old balloon goes first, even when nothing replaces it: an empty title and message with
// gateway "gw1" closes the open balloon and returns null, since a gateway alone is not worth a
// notice.
QorVqUIBalloonDialog *QorVqUIBalloonDialog::showBalloon(const QString &title, const QString &gateway,
                                                        const QString &message, const QPoint &pos,
                                                        QWidget *parent) {
    closeBalloon();
    if (message.isEmpty() && title.isEmpty())
        return nullptr;
    s_pOpenBalloon = new QorVqUIBalloonDialog(title, gateway, message, parent);
    showAt(s_pOpenBalloon, pos);
    return s_pOpenBalloon;
}

void QorVqUIBalloonDialog::closeBalloon() {
    if (!s_pOpenBalloon)
        return;
    // The pointer is cleared before hide and delete, so code that runs during either already sees
    // no open balloon.
    QorVqUIBalloonDialog *balloon = s_pOpenBalloon;
    s_pOpenBalloon = nullptr;
    balloon->hide();
    delete balloon;
}

void QorVqUIBalloonDialog::showAt(QWidget *dialog, const QPoint &pos) {
    if (!dialog)
        return;
    // The size is settled before placing, and both happen before show, so the window appears at
    // its final spot without a jump.
    dialog->adjustSize();
    qorPlaceAt(dialog, pos);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void QorVqUIBalloonDialog::moveBalloon(const QPoint &pos) {
    if (!s_pOpenBalloon)
        return;
    // The same object is hidden and shown again with its text kept; showAt also raises and
    // activates it anew.
    s_pOpenBalloon->hide();
    showAt(s_pOpenBalloon, pos);
}

// Answers from the pointer and not from visibility, so after a user's close it turns false when
// the deletion has run.
bool QorVqUIBalloonDialog::isBalloonShown() {
    return s_pOpenBalloon != nullptr;
}

QorVqUIBalloonDialog *QorVqUIBalloonDialog::openBalloon() {
    return s_pOpenBalloon;
}

void QorVqUIBalloonDialog::onMoreNotifications() {
    // The balloon stays open after this signal; a receiver that wants it gone has to close it.
    emit moreNotificationsRequested(QStringLiteral("Notifications"));
}

void QorVqUIBalloonDialog::onMessageLink(const QString &link) {
    QorVqUILinkPolicy::open(QUrl(link, QUrl::TolerantMode), QorVqUILinkPolicy::Kind::Web);
}
