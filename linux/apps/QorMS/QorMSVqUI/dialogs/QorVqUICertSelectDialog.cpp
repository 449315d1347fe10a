/*
 * Lets the user pick one certificate from a list and keeps the choice in m_csSelectedCert for the
 * receiver to read. Mouse clicks and keyboard moves both end in onListClicked, which stores the
 * full string held by the row. Continue and Cancel meet in answer, which signals before hiding. As
 * the dialog is reused, setCertList refills it and showEvent re-arms the answer.
 */
#include "QorVqUICertSelectDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIFieldStyle.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"

QorVqUICertSelectDialog::QorVqUICertSelectDialog(QWidget *parent) : QorVqUIPrompt(parent) {
    m_pLayout = new QVBoxLayout(this);
    m_pHeading = new QLabel(this);
    m_pList = new QListWidget(this);

    m_pContinue = qorPromptButton(tr("Continue"), g_csSecondaryStyle, this);
    m_pCancel = qorPromptButton(tr("Cancel"), g_csSecondaryStyle, this);

    setWindowTitle(tr("Client Certificate Selection"));
    setWindowFlags((windowFlags() & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint);
    m_pHeading->setText(tr("Accepted Client Certificates"));
    m_pList->setAccessibleName(m_pHeading->text());

    m_pLayout->addWidget(m_pHeading);
    m_pLayout->addWidget(m_pList);
    auto *buttonRow = new QHBoxLayout();
    buttonRow->addSpacing(100);
    buttonRow->addWidget(m_pContinue, 0, Qt::AlignRight);
    buttonRow->addWidget(m_pCancel, 0, Qt::AlignRight);
    m_pLayout->addLayout(buttonRow);

    setStyleSheet(QLatin1String(kQorSilverFace));
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(300, 250);

    // Both signals are needed: clicking the row that is already current changes nothing for
    // currentItemChanged, yet must restore a choice that Cancel cleared.
    connect(m_pList, &QListWidget::itemClicked, this, &QorVqUICertSelectDialog::onListClicked);
    connect(m_pList, &QListWidget::currentItemChanged, this, &QorVqUICertSelectDialog::onCurrentChanged);
    connect(m_pContinue, &QPushButton::clicked, this, &QorVqUICertSelectDialog::onContinue);
    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUICertSelectDialog::onCancel);
}

QorVqUICertSelectDialog::~QorVqUICertSelectDialog() {
    // Deleting a child detaches it from the dialog, so the base destructor does not delete it
    // again. The layout goes first and does not own the widgets it arranges.
    delete m_pLayout;
    delete m_pHeading;
    delete m_pList;
    delete m_pContinue;
    delete m_pCancel;
}

// Refilling leaves m_csSelectedCert alone; only a pick or Cancel changes it.
void QorVqUICertSelectDialog::setCertList(const QList<QString> &certs) {
    m_pList->clear();
    for (const QString &cert : certs) {
        // Shown bounded, answered whole.
        auto *item = new QListWidgetItem(QorVqUISafeText::plain(cert).text(), m_pList);
        // The full string travels with the row, so two certificates that look alike once shortened
        // still give different answers.
        item->setData(Qt::UserRole, cert);
    }
}

QString QorVqUICertSelectDialog::getSelectedCert() const {
    return m_csSelectedCert;
}

void QorVqUICertSelectDialog::keyPressEvent(QKeyEvent *event) {
    // Return is handled by focus and goes no further: with the focus on neither the list nor a
    // button it does nothing, instead of pressing a default button.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QorVqUIPrompt::keyPressEvent(event);
    } else if (m_pContinue->hasFocus() || m_pList->hasFocus()) {
        onContinue();
    } else if (m_pCancel->hasFocus()) {
        onCancel();
    }
}

void QorVqUICertSelectDialog::showEvent(QShowEvent *event) {
    // Without this, Continue and Cancel would be ignored from the second showing on.
    askAgain();
    QorVqUIPrompt::showEvent(event);
}

void QorVqUICertSelectDialog::onListClicked(QListWidgetItem *item) {
    if (item)
        m_csSelectedCert = item->data(Qt::UserRole).toString();
}

// The list gives its keyboard row the focus without selecting it (at the
// first focus): the current row is made the selection and the choice.
void QorVqUICertSelectDialog::onCurrentChanged(QListWidgetItem *current) {
    // There is no current row when the list is emptied; the stored choice is then kept.
    if (current == nullptr)
        return;
    if (!current->isSelected())
        current->setSelected(true);
    onListClicked(current);
}

void QorVqUICertSelectDialog::onContinue() {
    // With nothing picked the dialog stays open and its one answer remains unused.
    if (!m_csSelectedCert.isEmpty())
        answer();
}

void QorVqUICertSelectDialog::onCancel() {
    // Checked before clearing: if Continue already answered with "A", a late Cancel must not wipe
    // the "A" the receiver may still read.
    if (isAnswered())
        return;
    m_csSelectedCert.clear();
    answer();
}

void QorVqUICertSelectDialog::answer() {
    if (!takeAnswer())
        return;
    // The choice is final by now, so a directly connected slot can call getSelectedCert at once.
    Q_EMIT certSelectResult();
    hide();
}
