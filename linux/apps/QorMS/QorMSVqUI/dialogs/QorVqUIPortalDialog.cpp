/*
 * Asks for a portal address in a line edit, with an error line above it that takes no room when
 * there is no error. The buttons, the keys and reject() end in answer(), which takeAnswer() limits
 * to the first call. answer() emits the result, then closes the window, and that close comes back
 * through reject().
 */
#include "QorVqUIPortalDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIReadablePalette.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"

QorVqUIPortalDialog::QorVqUIPortalDialog(const QString &portal, const QString &errMsg, QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Corvane");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumHeight(175);
    setMaximumWidth(500);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_pTitle->setText(tr("Portal Address"));
    m_pMessage->setText(tr("Please enter your Corvane portal address"));

    m_pError = new QorVqUITextLabel(this);
    QorVqUISafeText::setText(m_pError, errMsg);
    // Both the error style and the visibility below depend on the message as received.
    if (!errMsg.isEmpty())
        m_pError->setStyleSheet(qorErrorStyle(m_pError));
    m_pHeader->addWidget(m_pError, 2, 1, 1, 5);
    // A long error wraps at the cell's full width and scrolls where the
    // screen has no room for all of it.
    qorScrollingText(m_pError, m_pHeader)->setVisible(!errMsg.isEmpty());

    m_pPortalLabel = new QLabel(tr("Portal:"), this);
    m_pPortal = new QLineEdit(this);
    // The limit holds for the prefilled text as well: a portal of 300 characters is cut to its
    // first 255, and that is what the answer carries if the user leaves it alone.
    m_pPortal->setMaxLength(255);
    m_pPortal->setAccessibleName(tr("Portal address"));
    if (!portal.isEmpty())
        m_pPortal->setText(QorVqUISafeText::plain(portal).text());

    m_pOk = qorPromptButton(tr("OK"), g_csPrimaryStyle, this);
    m_pCancel = qorPromptButton(tr("Cancel"), g_csSecondaryStyle, this);

    m_pLayout->addLayout(qorLabelledRow(m_pPortalLabel, m_pPortal));
    m_pLayout->addLayout(qorButtonRow(m_pCancel, m_pOk));

    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIPortalDialog::onCancel);
    connect(m_pOk, &QPushButton::clicked, this, &QorVqUIPortalDialog::onPortalEntry);
}

void QorVqUIPortalDialog::keyPressEvent(QKeyEvent *event) {
    if (!qorDefaultButtonKey(event, m_pCancel, this, &QorVqUIPortalDialog::onPortalEntry,
                             &QorVqUIPortalDialog::onCancel))
        QorVqUIDialog::keyPressEvent(event);
}

// The close that follows an answer passes through here and adds nothing.
void QorVqUIPortalDialog::reject() {
    // QDialog's close handling calls reject() and refuses to close if the window is still visible
    // afterwards. Once answered, the base class must therefore run to hide it; onCancel would
    // return early in answer() and leave it open.
    if (isAnswered())
        QorVqUIDialog::reject();
    else
        onCancel();
}

void QorVqUIPortalDialog::onCancel() {
    answer(false);
}

void QorVqUIPortalDialog::onPortalEntry() {
    // Status is true for an empty edit too, so the receiver has to deal with an empty address.
    answer(true);
}

void QorVqUIPortalDialog::answer(bool status) {
    if (!takeAnswer())
        return;
    Q_EMIT portalEntryResult(status, m_pPortal->text());
    // The window also has delete-on-close, so close() may ask for deletion a second time. Qt
    // deletes the object only once, and not before control is back in the event loop.
    deleteLater();
    close();
}
