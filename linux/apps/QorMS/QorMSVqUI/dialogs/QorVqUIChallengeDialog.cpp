#include "QorVqUIChallengeDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
    auto *buttonRow = new QHBoxLayout();
    buttonRow->addWidget(m_pOk, 0, Qt::AlignRight);
    m_pLayout->addLayout(buttonRow);

    connect(m_pOk, &QPushButton::clicked, this, &QorVqUIChallengeDialog::onChallenge);
    // 400 x 200, taller when the wrapped message needs it (placing it on the
    // screen keeps it within the screen's height).
    setFixedSize(kWidth, qMax(kHeight, m_pLayout->totalHeightForWidth(kWidth)));
}

void QorVqUIChallengeDialog::keyPressEvent(QKeyEvent *event) {
    if (qorPromptKey(event, nullptr) == PromptKey::Other)
        QorVqUIDialog::keyPressEvent(event);
    else if (!m_pResponse->text().isEmpty())
        onChallenge();
}

void QorVqUIChallengeDialog::onChallenge() {
    if (m_pResponse->text().isEmpty() || !takeAnswer())
        return;
    Q_EMIT challengeResult(m_pResponse->text());
    deleteLater();
}
