/*
 * Asks for one line of text and sends it out once. Clicks go straight to the two slots, while key
 * presses pass through keyPressEvent, which drops Return for an empty reason before it looks at
 * which button was meant. Both slots mark the prompt answered and defer its deletion.
 */
#include "QorVqUIDisableReasonDialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIFontScale.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"

QorVqUIDisableReasonDialog::QorVqUIDisableReasonDialog(QWidget *parent) : QorVqUIDialog(parent) {
    setWindowTitle("Disconnect Corvane");
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(500, 150);

    qorScaleFont(m_pTitle, 12);
    m_pTitle->setText(tr("Please enter a reason."));

    m_pMessage->setText(tr("Reason:"));
    m_pReason = new QLineEdit(this);
    m_pMessage->setBuddy(m_pReason);
    // The base spans the message over columns 1 to 5; it is placed again in column 1 alone so that
    // the edit can take the rest of the row.
    m_pHeader->removeWidget(m_pMessage);
    m_pHeader->addWidget(m_pMessage, 1, 1, 1, 1, Qt::AlignTop);
    m_pHeader->addWidget(m_pReason, 1, 2, 1, -1, Qt::AlignTop);

    m_pCancel = qorPromptButton(tr("Cancel"), g_csSecondaryStyle, this);
    // Return on a focused Cancel reaches keyPressEvent, which ignores it while
    // the reason is empty, instead of the button clicking itself.
    m_pCancel->setAutoDefault(false);
    m_pOk = qorPromptButton(tr("OK"), g_csPrimaryStyle, this);
    m_pLayout->addLayout(qorButtonRow(m_pCancel, m_pOk));

    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIDisableReasonDialog::onCancel);
    connect(m_pOk, &QPushButton::clicked, this, &QorVqUIDisableReasonDialog::onDisableReason);
}

void QorVqUIDisableReasonDialog::keyPressEvent(QKeyEvent *event) {
    const PromptKey key = qorPromptKey(event, m_pCancel);
    if (key == PromptKey::Other)
        QorVqUIDialog::keyPressEvent(event);
    else if (m_pReason->text().isEmpty())
        return;
    else if (key == PromptKey::Cancel)
        onCancel();
    else
        onDisableReason();
}

void QorVqUIDisableReasonDialog::onDisableReason() {
    // The empty check stands first because takeAnswer uses up the single answer; in the other
    // order an empty try would block the real one.
    if (m_pReason->text().isEmpty() || !takeAnswer())
        return;
    Q_EMIT disableReasonResult(m_pReason->text());
    deleteLater();
}

void QorVqUIDisableReasonDialog::onCancel() {
    takeAnswer();  // Cancel is this prompt's answer: nothing is sent
    deleteLater();
}
