/*
 * Shows the notice that a session is ending, with a button to extend it. setSessionExtension fills
 * in the text and the button's state, showEvent opens a new round for an answer, and a click takes
 * that answer and closes the dialog.
 */
#include "QorVqUIUserSessionExtensionDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"

QorVqUIUserSessionExtensionDialog::QorVqUIUserSessionExtensionDialog(QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Corvane");
    setMinimumSize(550, 200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_pTitle->setText(tr("Corvane"));
    qorScrollingText(m_pMessage, m_pHeader);

    m_pExtendButton = new QPushButton(tr("Extend User Session"), this);
    m_pExtendButton->setStyleSheet(g_csPrimaryStyle);
    m_pDoNotShow = new QCheckBox(tr("Do not show this again"), this);

    auto *row = new QHBoxLayout();
    row->addWidget(m_pExtendButton, 0, Qt::AlignLeft);
    row->addWidget(m_pDoNotShow, 0, Qt::AlignRight);
    m_pLayout->addLayout(row);

    connect(m_pExtendButton, &QPushButton::clicked, this,
            &QorVqUIUserSessionExtensionDialog::onExtensionButton);
    // Signal to signal, so the receiver gets the raw Qt::CheckState: 0 for cleared, 2 for ticked.
    connect(m_pDoNotShow, &QCheckBox::stateChanged, this,
            &QorVqUIUserSessionExtensionDialog::showExtensionStateChanged);
}

QorVqUIUserSessionExtensionDialog::~QorVqUIUserSessionExtensionDialog() = default;

void QorVqUIUserSessionExtensionDialog::setSessionExtension(bool allowExtension,
                                                            const QString &notification) {
    // A disabled button emits no clicked, so with false the dialog is only a notice.
    m_pExtendButton->setEnabled(allowExtension);
    const QorVqUISafeText::PromptScope prompt;  // outside text the user answers
    QorVqUISafeText::setText(m_pMessage, notification);
}

void QorVqUIUserSessionExtensionDialog::showEvent(QShowEvent *event) {
    // A spontaneous show comes from the window system, such as a restore after minimising; it
    // belongs to the same showing and must not open another round.
    if (!event->spontaneous())
        askAgain();
    QorVqUIDialog::showEvent(event);
}

void QorVqUIUserSessionExtensionDialog::onExtensionButton() {
    if (takeAnswer())
        emit sessionExtension();
    close();
}
