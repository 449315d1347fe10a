/*
 * Shows the multi-factor notice and turns the first click or Return into one request to open the
 * page. The constructor parses the address once into m_authUrl and derives the hover text from
 * that, so both the status line and the link policy work from the same parsed URL. Clicks and the
 * Return key meet in onAuth, where takeAnswer decides whether anything still happens.
 */
#include "QorVqUIAuthenticateDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUITextLabel.h"

QorVqUIAuthenticateDialog::QorVqUIAuthenticateDialog(const QString &message, const QString &authUrl,
                                                     QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Corvane");
    setAttribute(Qt::WA_DeleteOnClose);

    const QPixmap logo(":/Images/vq-large-images/vq-MFASign.png");
    if (!logo.isNull())
        m_pLogo->setPixmap(logo.scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation));

    m_pTitle->setText(tr("Protected Resource"));
    QorVqUISafeText::setText(m_pMessage, message);
    // The notice wraps across its cell and scrolls where the screen has no
    // room for all of it, as a challenge's does.
    qorScrollingText(m_pMessage, m_pHeader);

    m_authUrl = QUrl(authUrl, QUrl::TolerantMode);
    // Taken from the parsed URL, not from the raw argument, so an address that does not parse
    // leaves the status line empty.
    m_statusText = QorVqUISafeText::plain(m_authUrl.toString(), kMaxStatusChars);

    // g_csPrimaryStyle is shared with other prompts and is replaced only when the resource yields
    // text; a failed read keeps the style already there.
    const QString primary = qorReadResourceText(":/primary_style.qss");
    if (!primary.isEmpty())
        g_csPrimaryStyle = primary;
    m_pAuthButton = new QPushButton(tr("Authenticate..."), this);
    m_pAuthButton->setStyleSheet(g_csPrimaryStyle);
    m_pAuthButton->setMinimumHeight(36);
    m_pAuthButton->installEventFilter(this);

    m_pStatus = new QorVqUITextLabel(this);
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_pStatus->setStyleSheet("QLabel { background-color : gray; color : black; }");
    m_pStatus->setFixedHeight(qMax(20, m_pStatus->fontMetrics().height()));  // one line at any font

    auto *row = new QHBoxLayout();
    row->addWidget(m_pAuthButton, 0, Qt::AlignHCenter);
    m_pLayout->addSpacing(20);
    m_pLayout->addLayout(row);
    m_pLayout->addSpacing(20);
    m_pLayout->addWidget(m_pStatus, 64);

    connect(m_pAuthButton, &QPushButton::clicked, this, &QorVqUIAuthenticateDialog::onAuth);
    // 400 x 225, taller when the wrapped notice needs it (placing it keeps
    // it within the screen's height).
    setFixedSize(400, qMax(225, m_pLayout->totalHeightForWidth(400)));
}

QorVqUIAuthenticateDialog::~QorVqUIAuthenticateDialog() = default;

bool QorVqUIAuthenticateDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_pAuthButton) {
        if (event->type() == QEvent::Enter)
            QorVqUISafeText::setText(m_pStatus, m_statusText);
        else if (event->type() == QEvent::Leave)
            m_pStatus->clear();
    }
    // Hover events are only observed and still go on to the base, so the button keeps its own
    // hover behaviour.
    return QorVqUIDialog::eventFilter(watched, event);
}

void QorVqUIAuthenticateDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Keyboard users may never have hovered the button, so the address is put in the status
        // line here.
        QorVqUISafeText::setText(m_pStatus, m_statusText);
        onAuth();
        return;
    }
    QorVqUIDialog::keyPressEvent(event);
}

void QorVqUIAuthenticateDialog::onAuth() {
    if (!takeAnswer())
        return;
    QorVqUILinkPolicy::open(m_authUrl, QorVqUILinkPolicy::Kind::Web);
    hide();
    // Deletion waits for the event loop because this slot can be running inside the button's own
    // clicked signal.
    deleteLater();
}
