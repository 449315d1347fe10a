/*
 * Fills a drop-down list with the gateways and turns each way out of the prompt into one call of
 * answer(). The Select button leads there through onSelect, the Cancel button and reject() through
 * onCancel. answer() goes on only when takeAnswer() lets it, then emits the result and schedules
 * the deletion.
 */
#include "QorVqUIGatewaySelectDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUINamedBox.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"

QorVqUIGatewaySelectDialog::QorVqUIGatewaySelectDialog(const QList<QString> &gwList, QWidget *parent)
    : QorVqUIDialog(parent) {
    setWindowTitle("Corvane Gateway Select");
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(500, 175);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    m_pTitle->setText(tr("Gateway Select"));
    m_pMessage->setText(tr("Please choose a gateway from the drop down list"));

    m_pGatewayLabel = new QLabel(tr("Gateway:"), this);
    m_pGateways = new QComboBox(this);
    qorNameBox(m_pGateways, tr("Gateway"));
    // Each name is stored twice: a filtered text to show, and the name as given in the item's
    // data. Only the data is read back for the answer.
    for (const QString &gw : gwList)
        m_pGateways->addItem(QorVqUISafeText::plain(gw).text(), gw);  // shown bounded, answered whole

    m_pSelect = qorPromptButton(tr("Select"), g_csPrimaryStyle, this);
    m_pCancel = qorPromptButton(tr("Cancel"), g_csSecondaryStyle, this);

    m_pLayout->addLayout(qorLabelledRow(m_pGatewayLabel, m_pGateways));
    m_pLayout->addLayout(qorButtonRow(m_pCancel, m_pSelect));

    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIGatewaySelectDialog::onCancel);
    connect(m_pSelect, &QPushButton::clicked, this, &QorVqUIGatewaySelectDialog::onSelect);
}

void QorVqUIGatewaySelectDialog::keyPressEvent(QKeyEvent *event) {
    if (!qorDefaultButtonKey(event, m_pCancel, this, &QorVqUIGatewaySelectDialog::onSelect,
                             &QorVqUIGatewaySelectDialog::onCancel))
        QorVqUIDialog::keyPressEvent(event);
}

void QorVqUIGatewaySelectDialog::reject() {
    // The base class is not called: answer() ends the prompt by deleting it, not by a dialog
    // result code.
    onCancel();
}

void QorVqUIGatewaySelectDialog::onCancel() {
    answer(false);
}

void QorVqUIGatewaySelectDialog::onSelect() {
    // With an empty list currentData() is an invalid variant, whose string is empty, so Select
    // then answers with status false.
    answer(!m_pGateways->currentData().toString().isEmpty());
}

void QorVqUIGatewaySelectDialog::answer(bool status) {
    if (!takeAnswer())
        return;
    // The current name is sent on Cancel too: with "gw-b" showing, Cancel sends false and "gw-b".
    // A receiver must look at status before it uses the name.
    Q_EMIT gatewaySelectResult(status, m_pGateways->currentData().toString());
    deleteLater();
}
