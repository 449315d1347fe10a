// QorVqUIGatewaySelectDialog: offers the portal's gateways in a drop-down list
// when the user has to pick one. It answers exactly once with the current
// text: Select accepts (status true only for a non-empty choice), Cancel,
// Escape and the window's close button cancel. Then it deletes itself.
#pragma once

#include <QList>
#include <QString>

#include "QorVqUIDialog.h"

class QComboBox;
class QLabel;
class QPushButton;

class QorVqUIGatewaySelectDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    explicit QorVqUIGatewaySelectDialog(const QList<QString> &gwList, QWidget *parent = nullptr);

Q_SIGNALS:
    void gatewaySelectResult(bool status, QString gateway);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private Q_SLOTS:
    void onCancel();
    void onSelect();

private:
    void answer(bool status);

    QLabel *m_pGatewayLabel;
    QComboBox *m_pGateways;
    QPushButton *m_pSelect;
    QPushButton *m_pCancel;
};
