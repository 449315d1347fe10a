#include "QorVqUIConfirmDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"

QorVqUIConfirmDialog::QorVqUIConfirmDialog(const QString &message, QWidget *parent) : QorVqUIDialog(parent) {
    build(message, tr("Yes"), tr("No"), true);
}

// A warning: its icon says so, and Cancel is the focused default drawn as the
// main button, so Return goes on only once the user has moved to Continue.
// The same for a Yes/No question with No.
QorVqUIConfirmDialog::QorVqUIConfirmDialog(const QString &message, bool canContinue, QWidget *parent)
    : QorVqUIDialog(parent) {
    // The warning is a sentence of ours around the server's name: text, never markup.
    m_pMessage->setTextFormat(Qt::PlainText);
    build(message, tr("Continue"), tr("Cancel"), canContinue);
    showAsWarning();
}

void QorVqUIConfirmDialog::showAsWarning() {
    const QPixmap warning(QStringLiteral(":/Images/vq-large-images/vq-warning-200.png"));
    if (!warning.isNull())
        m_pLogo->setPixmap(warning.scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    m_pNo->setStyleSheet(g_csPrimaryStyle);
    m_pYes->setStyleSheet(g_csSecondaryStyle);
    m_pNo->setDefault(true);
    m_pNo->setFocus();
}

void QorVqUIConfirmDialog::build(const QString &message, const QString &yesText, const QString &noText,
                                 bool canAccept) {
    setWindowTitle("Corvane");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(500, 180);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_pTitle->setText(tr("Confirmation"));
    const QorVqUISafeText::PromptScope prompt;  // outside text the user answers
    QorVqUISafeText::setText(m_pMessage, message);
    // The wrapped text takes the cell's full width and scrolls where the
    // screen has no room for all of it.
    qorScrollingText(m_pMessage, m_pHeader);

    m_pYes = qorPromptButton(yesText, g_csPrimaryStyle, this);
    m_pYes->setEnabled(canAccept);
    m_pNo = qorPromptButton(noText, g_csSecondaryStyle, this);
    m_pLayout->addLayout(qorButtonRow(m_pNo, m_pYes));

    connect(m_pYes, &QPushButton::clicked, this, &QorVqUIConfirmDialog::onYesButtonClick);
    connect(m_pNo, &QPushButton::clicked, this, &QorVqUIConfirmDialog::onNoButtonClick);
}

void QorVqUIConfirmDialog::onYesButtonClick() {
    answer(true);
}

void QorVqUIConfirmDialog::onNoButtonClick() {
    answer(false);
}

void QorVqUIConfirmDialog::answer(bool isConfirmed) {
    if (!takeAnswer())
        return;
    Q_EMIT confirmResult(isConfirmed);
    deleteLater();
}
