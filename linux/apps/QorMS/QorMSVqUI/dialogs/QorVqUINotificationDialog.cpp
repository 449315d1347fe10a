/*
 * Shows one message with an OK button and lets the owner change the text while the notice is open.
 * The constructor and setMessage both keep the message as received in m_csMessage and pass it
 * through QorVqUISafeText to the label. A repeated message can thus be recognised by comparing raw
 * text with raw text.
 */
#include "QorVqUINotificationDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"

QorVqUINotificationDialog::QorVqUINotificationDialog(const QString &message, QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Corvane Notification");
    setMinimumSize(400, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_DeleteOnClose);

    m_pTitle->setText(tr("Notification"));
    m_csMessage = message;
    QorVqUISafeText::setText(m_pMessage, message);
    qorScrollingText(m_pMessage, m_pHeader);

    m_pOkButton = new QPushButton(tr("OK"), this);
    m_pOkButton->setStyleSheet(g_csPrimaryStyle);
    m_pOkButton->setDefault(true);
    auto *row = new QHBoxLayout();
    row->addWidget(m_pOkButton, 0, Qt::AlignRight);
    m_pLayout->addLayout(row);
    connect(m_pOkButton, &QPushButton::clicked, this, &QorVqUINotificationDialog::onOkButtonClick);
}

QorVqUINotificationDialog::~QorVqUINotificationDialog() = default;

void QorVqUINotificationDialog::setMessage(const QString &message) {
    if (message == m_csMessage)
        return;  // shown already: not filtered and laid out again
    m_csMessage = message;
    QorVqUISafeText::setText(m_pMessage, message);
}

void QorVqUINotificationDialog::markFailed() {
    // A pixmap that cannot be loaded is null; the logo already shown then stays in place.
    const QPixmap logo(":/Images/vq-large-images/vq-connection-failed-200.png");
    if (!logo.isNull())
        m_pLogo->setPixmap(logo.scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void QorVqUINotificationDialog::onOkButtonClick() {
    // hide() does not trigger delete-on-close, so the OK path needs its own deleteLater(). That
    // call waits for the event loop, which lets the button's click handler finish first.
    hide();
    deleteLater();
}
