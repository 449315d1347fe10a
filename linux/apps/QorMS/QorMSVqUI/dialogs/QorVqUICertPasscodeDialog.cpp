#include "QorVqUICertPasscodeDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"
#include "QorVqUISecretEdit.h"

QorVqUICertPasscodeDialog::QorVqUICertPasscodeDialog(const QString &message, QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Cert Passcode");
    const QorVqUISafeText::PromptScope prompt;  // outside text the user answers
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags((windowFlags() & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint);

    m_pTitle->setText(tr("Passcode"));
    QorVqUISafeText::setText(m_pMessage, message);
    // The message wraps across its cell and scrolls where the screen has no
    // room for all of it.
    qorScrollingText(m_pMessage, m_pHeader);

    m_pPasscode = new QorVqUISecretEdit(this);
    m_pPasscode->setAccessibleName(tr("Passcode"));

    m_pContinue = qorPromptButton(tr("Continue"), g_csPrimaryStyle, this);
    m_pCancel = qorPromptButton(tr("Cancel"), g_csPrimaryStyle, this);

    auto *entryRow = new QHBoxLayout();
    entryRow->addStretch();
    entryRow->addWidget(m_pPasscode, 2);
    m_pLayout->addLayout(entryRow);
    auto *buttonRow = new QHBoxLayout();
    buttonRow->addWidget(m_pContinue, 0, Qt::AlignRight);
    buttonRow->addWidget(m_pCancel, 0, Qt::AlignLeft);
    m_pLayout->addLayout(buttonRow);

    connect(m_pContinue, &QPushButton::clicked, this, &QorVqUICertPasscodeDialog::onContinue);
    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUICertPasscodeDialog::onCancel);
    // 400 x 200, taller when the wrapped message needs it (placing it keeps
    // it within the screen's height).
    setFixedSize(400, qMax(200, m_pLayout->totalHeightForWidth(400)));
}

// A focused Cancel cancels, as its click would, even with a passcode typed.
void QorVqUICertPasscodeDialog::keyPressEvent(QKeyEvent *event) {
    const PromptKey key = qorPromptKey(event, m_pCancel);
    if (key == PromptKey::Other)
        QorVqUIDialog::keyPressEvent(event);
    else if (key == PromptKey::Accept && !m_pPasscode->text().isEmpty())
        onContinue();
    else
        onCancel();
}

void QorVqUICertPasscodeDialog::onContinue() {
    if (!m_pPasscode->text().isEmpty())
        answer(m_pPasscode->text());
}

void QorVqUICertPasscodeDialog::onCancel() {
    answer(QString(""));
}

// Escape; also the closing that follows an answer, which then adds nothing.
void QorVqUICertPasscodeDialog::reject() {
    if (takeAnswer())
        Q_EMIT certPasscodeResult(QString(""));
    QorVqUIDialog::reject();
}

void QorVqUICertPasscodeDialog::answer(const QString &token) {
    if (!takeAnswer())
        return;
    Q_EMIT certPasscodeResult(token);
    close();
    deleteLater();
}
