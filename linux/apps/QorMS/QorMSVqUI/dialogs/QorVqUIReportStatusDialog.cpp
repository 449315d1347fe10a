/*
 * Reports the outcome of sending an issue report in a window that shows itself from its
 * constructor and deletes itself once closed. A status of 0 gives the success picture, the time
 * and a Close button; any other status gives the failure picture, the message and Cancel and
 * Retry. The buttons end in finish, which marks the prompt as answered so that the closing does
 * not count as a dismissal. Create it on the heap, because it is deleted through deleteLater.
 */
#include "QorVqUIReportStatusDialog.h"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIReportHeader.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"

QorVqUIReportStatusDialog::QorVqUIReportStatusDialog(int status, const QString &message, QWidget *parent)
    : QorVqUIPrompt(parent), m_nStatus(status) {
    setWindowTitle("Corvane");
    // Escape and the close button end in close(), which deletes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(550, 200);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_position = QorVqUIReportHeader::position(this);

    m_pHeading = QorVqUIReportHeader::heading(this);
    m_pSeparator = QorVqUIReportHeader::separator(this);

    const bool failed = status != 0;
    QString text;
    QPixmap image;
    if (failed) {
        m_csMessage = message;
        image.load(":/Images/vq-images/Failed.png");
        text = message.isEmpty() ? QStringLiteral("An error was encountered. Please retry.") : message;
    } else {
        image.load(":/Images/vq-images/Success.png");
        text = QStringLiteral("Report Successfully Sent!");
    }
    m_pImage = new QLabel(this);
    m_pImage->setPixmap(image);
    m_pImage->setAlignment(Qt::AlignHCenter);
    m_pMessage = new QorVqUITextLabel(this);
    m_pMessage->setAlignment(Qt::AlignHCenter);
    m_pMessage->setWordWrap(true);
    QorVqUISafeText::setText(m_pMessage, text);

    m_pTime = new QLabel(QDateTime::currentDateTime().toString(), this);
    m_pTime->setAlignment(Qt::AlignHCenter);

    m_pButtonRow = new QHBoxLayout();
    m_pButtonRow->addStretch();
    if (failed) {
        // On failure the label is left out of the layout, so it must be hidden or it would be
        // drawn over the window's top left corner.
        m_pTime->hide();
        m_pCancel = new QPushButton(tr("Cancel"), this);
        m_pRetry = new QPushButton(tr("Retry"), this);
        m_pCancel->setStyleSheet(g_csSecondaryStyle);
        m_pRetry->setStyleSheet(g_csSecondaryStyle);
        m_pButtonRow->addWidget(m_pCancel, 0, Qt::AlignRight);
        m_pButtonRow->addWidget(m_pRetry, 0, Qt::AlignRight);
        connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIReportStatusDialog::onCancel);
        connect(m_pRetry, &QPushButton::clicked, this, &QorVqUIReportStatusDialog::onRetry);
    } else {
        m_pClose = new QPushButton(tr("Close"), this);
        m_pClose->setStyleSheet(g_csSecondaryStyle);
        m_pButtonRow->addWidget(m_pClose, 0, Qt::AlignRight);
        connect(m_pClose, &QPushButton::clicked, this, &QorVqUIReportStatusDialog::onClose);
    }

    m_pLayout = new QVBoxLayout(this);
    m_pLayout->addWidget(m_pHeading);
    m_pLayout->addWidget(m_pSeparator);
    m_pLayout->addSpacing(10);
    m_pLayout->addWidget(m_pImage, 0, Qt::AlignHCenter);
    m_pLayout->addWidget(m_pMessage);
    if (!failed)
        m_pLayout->addWidget(m_pTime, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_pLayout->addSpacing(10);
    m_pLayout->addLayout(m_pButtonRow);
    setContentsMargins(16, 8, 16, 8);
    // The explicit minimum size keeps the layout from growing the window: fit it
    // to the content so the image and a long message are not squeezed.
    adjustSize();

    showAtPosition();
}

// m_position was centred for the minimum size of 550 by 200 and is not recomputed after
// adjustSize, so a long message makes the window taller without changing the position used.
void QorVqUIReportStatusDialog::showAtPosition() {
    qorPlaceAt(this, m_position);
    show();
    raise();
    activateWindow();
}

// The answer is taken first because close() on a visible dialog calls reject(), which would
// otherwise emit cancelled. Deletion waits for the event loop, so the button whose click led here
// outlives its own signal.
void QorVqUIReportStatusDialog::finish() {
    takeAnswer();
    deleteLater();
    close();
}

void QorVqUIReportStatusDialog::onClose() {
    finish();
}

// Emits cancelReport, not the base's cancelled, which is left to Escape and the window's close
// button. The guard drops a further click that arrives after an answer but before the deferred
// deletion.
void QorVqUIReportStatusDialog::onCancel() {
    if (isAnswered())
        return;
    emit cancelReport();
    finish();
}

void QorVqUIReportStatusDialog::onRetry() {
    if (isAnswered())
        return;
    // Emitted before finish, so a directly connected receiver runs while this window still exists
    // and isAnswered is still false.
    emit retryReport();
    finish();
}
