/*
 * Shows the portal and request number, takes a ticket and sends it out once. OK and a handled key
 * both run onOk, which leaves the prompt open while the ticket is empty. Cancelling marks the
 * prompt answered without a signal, so a later onOk sends nothing while deletion is pending.
 */
#include "QorVqUIDisableTicketDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIReadablePalette.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"
#include "QorVqUISecretEdit.h"

QorVqUIDisableTicketDialog::QorVqUIDisableTicketDialog(const QString &portal, const QString &reqNum,
                                                       const QString &errMsg, QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Disconnect Corvane (User Based Override)");
    // Has to precede the outside texts set below; it lasts until the constructor returns and so
    // covers the error, portal and request number.
    const QorVqUISafeText::PromptScope prompt;  // outside text the user answers
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(500, 200);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_pTitle->setText(tr("Disconnect Corvane"));
    m_pMessage->setText(tr("User Based Override"));

    // The error label exists only when there is something to show; grid row 2 otherwise stays
    // empty and takes no height.
    if (!errMsg.isEmpty()) {
        m_pError = new QorVqUITextLabel(this);
        QorVqUISafeText::setText(m_pError, errMsg);
        m_pError->setStyleSheet(qorErrorStyle(m_pError));
        m_pHeader->addWidget(m_pError, 2, 1, 1, 5);
        qorScrollingText(m_pError, m_pHeader);
    }

    m_pPortalLabel = new QLabel(tr("Portal:"), this);
    m_pReqNumLabel = new QLabel(tr("Request Number:"), this);
    m_pTicketLabel = new QLabel(tr("Ticket:"), this);
    m_pPortal = new QorVqUITextLabel(this);
    QorVqUISafeText::setText(m_pPortal, QorVqUISafeText::plain(portal));  // a name, not markup
    m_pReqNum = new QorVqUITextLabel(this);
    QorVqUISafeText::setText(m_pReqNum, reqNum);
    m_pTicket = new QorVqUISecretEdit(this);
    m_pClearText = new QCheckBox(tr("Show Clear Text"), this);
    m_pClearText->setChecked(false);

    m_pOk = qorPromptButton(tr("OK"), g_csPrimaryStyle, this);
    m_pOk->setAutoDefault(true);
    m_pCancel = qorPromptButton(tr("Cancel"), g_csSecondaryStyle, this);

    m_pLayout->addSpacing(10);
    m_pPortalRow = qorLabelledRow(m_pPortalLabel, m_pPortal);
    m_pReqNumRow = qorLabelledRow(m_pReqNumLabel, m_pReqNum);
    m_pTicketRow = qorLabelledRow(m_pTicketLabel, m_pTicket);
    // The empty label fills the caption's place, so the check box goes through the same row helper
    // as the fields above it.
    m_pCheckRow = qorLabelledRow(new QLabel(this), m_pClearText);
    m_pButtonRow = qorButtonRow(m_pCancel, m_pOk);
    for (QHBoxLayout *row : {m_pPortalRow, m_pReqNumRow, m_pTicketRow, m_pCheckRow, m_pButtonRow})
        m_pLayout->addLayout(row);

    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIDisableTicketDialog::onCancel);
    connect(m_pOk, &QPushButton::clicked, this, &QorVqUIDisableTicketDialog::onOk);
    connect(m_pClearText, &QCheckBox::stateChanged, this, &QorVqUIDisableTicketDialog::onClearTextChanged);
}

// Below the agent's own words, when it gave some.
void QorVqUIDisableTicketDialog::sayRefused() {
    auto *line = new QLabel(tr("The ticket was not accepted. Please try again."), this);
    line->setWordWrap(true);
    line->setStyleSheet(qorErrorStyle(line));
    // Row 3 keeps clear of the constructor's error label in row 2, so both can show together.
    m_pHeader->addWidget(line, 3, 1, 1, 5, Qt::AlignLeft | Qt::AlignTop);
}

void QorVqUIDisableTicketDialog::keyPressEvent(QKeyEvent *event) {
    // A false result means the key was not handled here, and the base then gets the event.
    if (!qorDefaultButtonKey(event, m_pCancel, this, &QorVqUIDisableTicketDialog::onOk,
                             &QorVqUIDisableTicketDialog::onCancel))
        QorVqUIDialog::keyPressEvent(event);
}

// Takes dismissal down the same path as the Cancel button, so the prompt counts as answered and is
// deleted.
void QorVqUIDisableTicketDialog::reject() {
    onCancel();
}

void QorVqUIDisableTicketDialog::onCancel() {
    takeAnswer();  // Cancel is this prompt's answer: nothing is sent
    deleteLater();
}

void QorVqUIDisableTicketDialog::onOk() {
    // An empty ticket must return before takeAnswer is called, or that try would use up the only
    // answer and a ticket typed afterwards could not be sent.
    if (m_pTicket->text().isEmpty() || !takeAnswer())
        return;
    Q_EMIT disableTicket(m_pTicket->text());
    deleteLater();
}

// Changes how the ticket is drawn, not its text: checking the box shows the characters, and
// unchecking it masks them again.
void QorVqUIDisableTicketDialog::onClearTextChanged(int state) {
    m_pTicket->setEchoMode(state == Qt::Checked ? QLineEdit::Normal : QLineEdit::Password);
}
