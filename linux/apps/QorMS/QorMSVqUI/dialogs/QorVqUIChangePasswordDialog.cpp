/*
 * Lays out four labelled fields above a button row and sends both submit and cancel through one
 * exit. A click or a handled key runs onSubmit or onCancel, and both end in answer, where
 * takeAnswer lets the first call through and turns later ones away. A refused submission returns
 * before that point, so the prompt stays unanswered and can be tried again.
 */
#include "QorVqUIChangePasswordDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIReadablePalette.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUISentence.h"
#include "QorVqUITextLabel.h"
#include "QorVqUITypes.h"

QorVqUIChangePasswordDialog::QorVqUIChangePasswordDialog(int serverType, const QString &username,
                                                         const QString &serverName, const QString &errMsg,
                                                         QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Corvane Password Change");
    // Declared before the first outside text is set and alive until the constructor returns, so
    // the message, error and username are all handled within it.
    const QorVqUISafeText::PromptScope prompt;  // outside text the user answers
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(500, 275);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_pTitle->setText(tr("Password Change"));
    QorVqUISafeText::setText(
        m_pMessage, QorVqUISentence::arg(serverType == SERVER_PORTAL ? tr("Portal: %1 ") : tr("Gateway: %1 "),
                                         {serverName}));

    // Made even when errMsg is empty, because onSubmit writes its own complaints into this label.
    m_pError = new QorVqUITextLabel(this);
    QorVqUISafeText::setText(m_pError, errMsg);
    m_pError->setStyleSheet(qorErrorStyle(m_pError));
    m_pHeader->addWidget(m_pError, 2, 1, 1, 5);
    // The agent's name and error wrap and scroll rather than widen the
    // window past the screen or push the fields off it.
    qorScrollingText(m_pMessage, m_pHeader);
    qorScrollingText(m_pError, m_pHeader);

    m_pUserLabel = new QLabel(tr("Username:"), this);
    m_pCurrentLabel = new QLabel(tr("Current Password:"), this);
    m_pNewLabel = new QLabel(tr("New Password:"), this);
    m_pConfirmLabel = new QLabel(tr("Confirm Password:"), this);

    m_pUser = new QLineEdit(QorVqUISafeText::plain(username).text(), this);
    m_pUser->setEnabled(false);
    m_pCurrent = new QorVqUISecretEdit(this);
    m_pNew = new QorVqUISecretEdit(this);
    m_pConfirm = new QorVqUISecretEdit(this);

    m_pSubmit = qorPromptButton(tr("Submit"), g_csPrimaryStyle, this);
    m_pSubmit->setAutoDefault(true);
    m_pCancel = qorPromptButton(tr("Cancel"), g_csSecondaryStyle, this);

    m_pUserRow = qorLabelledRow(m_pUserLabel, m_pUser);
    m_pCurrentRow = qorLabelledRow(m_pCurrentLabel, m_pCurrent);
    m_pNewRow = qorLabelledRow(m_pNewLabel, m_pNew);
    m_pConfirmRow = qorLabelledRow(m_pConfirmLabel, m_pConfirm);
    m_pButtonRow = qorButtonRow(m_pCancel, m_pSubmit);
    for (QHBoxLayout *row : {m_pUserRow, m_pCurrentRow, m_pNewRow, m_pConfirmRow, m_pButtonRow})
        m_pLayout->addLayout(row);

    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIChangePasswordDialog::onCancel);
    connect(m_pSubmit, &QPushButton::clicked, this, &QorVqUIChangePasswordDialog::onSubmit);
}

void QorVqUIChangePasswordDialog::keyPressEvent(QKeyEvent *event) {
    if (!qorDefaultButtonKey(event, m_pCancel, this, &QorVqUIChangePasswordDialog::onSubmit,
                             &QorVqUIChangePasswordDialog::onCancel))
        QorVqUIDialog::keyPressEvent(event);
}

// Replaces the base's reject, so dismissing the prompt still sends a result with status false.
void QorVqUIChangePasswordDialog::reject() {
    onCancel();
}

void QorVqUIChangePasswordDialog::onCancel() {
    answer(false);
}

void QorVqUIChangePasswordDialog::onSubmit() {
    // deleteLater leaves the dialog alive until control returns to the event loop, so a second
    // click can still arrive; it must not change the error text or wipe fields after the answer.
    if (isAnswered())
        return;
    if (m_pUser->text().isEmpty() || m_pCurrent->text().isEmpty() || m_pNew->text().isEmpty() ||
        m_pConfirm->text().isEmpty()) {
        m_pError->setText(tr("Please fill in all fields."));
        return;
    }
    // Comes after the empty check: "abc1" against "abc2" lands here, "abc1" against an empty
    // confirmation does not. The current password is kept.
    if (m_pNew->text() != m_pConfirm->text()) {
        m_pError->setText(tr("Passwords do not match. Please re-enter."));
        m_pNew->wipe();
        m_pConfirm->wipe();
        m_pNew->setFocus(Qt::OtherFocusReason);  // typed again from the first of the two
        return;
    }
    answer(true);
}

void QorVqUIChangePasswordDialog::answer(bool status) {
    if (!takeAnswer())
        return;
    // The field texts go out with a cancel too, so a receiver has to look at status first.
    Q_EMIT changePasswordResult(status, m_pUser->text(), m_pCurrent->text(), m_pNew->text());
    // Deferred because this can run inside a child button's clicked signal, and deleting the
    // dialog at once would destroy that button during its own call.
    deleteLater();
}
