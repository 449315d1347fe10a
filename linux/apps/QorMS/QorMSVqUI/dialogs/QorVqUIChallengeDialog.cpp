#include "QorVqUIChallengeDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIReadablePalette.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"
#include "QorVqUISecretEdit.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 200;

}  // namespace

QorVqUIChallengeDialog::QorVqUIChallengeDialog(const QString &message, int echoPassword, QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Corvane Challenge");
    const QorVqUISafeText::PromptScope prompt;  // outside text the user answers
    setAttribute(Qt::WA_DeleteOnClose);

    m_pTitle->setText(tr("Challenge"));
    QorVqUISafeText::setText(m_pMessage, message);
    // The message wraps across the width of its cell and scrolls where the
    // screen has no room for all of it.
    qorScrollingText(m_pMessage, m_pHeader);

    m_pResponse = new QorVqUISecretEdit(this);
    m_pResponse->setAccessibleName(tr("Passcode"));
    m_pResponse->setEchoMode(echoPassword != 0 ? QLineEdit::Password : QLineEdit::Normal);

    m_pOk = qorPromptButton(tr("OK"), g_csPrimaryStyle, this);

    auto *entryRow = new QHBoxLayout();
    entryRow->addStretch();
    entryRow->addWidget(m_pResponse, 2);
    m_pLayout->addLayout(entryRow);
    m_pButtonRow = new QHBoxLayout();
    m_pButtonRow->addWidget(m_pOk, 0, Qt::AlignRight);
    m_pLayout->addLayout(m_pButtonRow);

    connect(m_pOk, &QPushButton::clicked, this, &QorVqUIChallengeDialog::onChallenge);
    fitHeight();
}

// 400 x 200, taller when the wrapped message needs it (placing it on the
// screen keeps it within the screen's height).
void QorVqUIChallengeDialog::fitHeight() {
    setFixedSize(kWidth, qMax(kHeight, m_pLayout->totalHeightForWidth(kWidth)));
}

void QorVqUIChallengeDialog::askDisconnectPasscode(bool refused) {
    setWindowTitle(tr("Disconnect Corvane"));
    m_pTitle->setText(tr("Disconnect Corvane"));
    if (refused) {
        auto *line = new QLabel(tr("The passcode was not accepted. Please try again."), this);
        line->setWordWrap(true);
        line->setStyleSheet(qorErrorStyle(line));
        m_pHeader->addWidget(line, 2, 1, 1, 5, Qt::AlignLeft | Qt::AlignTop);
    }
    // Cancel left of OK, as in the other prompts, and before it in the Tab order.
    m_pCancel = qorPromptButton(tr("Cancel"), g_csSecondaryStyle, this);
    m_pButtonRow->insertStretch(0);
    m_pButtonRow->insertWidget(1, m_pCancel, 0, Qt::AlignRight);
    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIChallengeDialog::onCancel);
    setTabOrder(m_pResponse, m_pCancel);
    setTabOrder(m_pCancel, m_pOk);
    fitHeight();
}

void QorVqUIChallengeDialog::keyPressEvent(QKeyEvent *event) {
    const PromptKey key = qorPromptKey(event, m_pCancel);
    if (key == PromptKey::Other)
        QorVqUIDialog::keyPressEvent(event);
    else if (key == PromptKey::Cancel)
        onCancel();
    else if (!m_pResponse->text().isEmpty())
        onChallenge();
}

void QorVqUIChallengeDialog::onCancel() {
    takeAnswer();  // Cancel is the answer: nothing is sent, no cancelled follows
    deleteLater();
}

void QorVqUIChallengeDialog::onChallenge() {
    if (m_pResponse->text().isEmpty() || !takeAnswer())
        return;
    Q_EMIT challengeResult(m_pResponse->text());
    deleteLater();
}
