// QorVqUIDisableReasonDialog: asks for the reason the user disconnects when
// the portal demands one. OK and Return answer once with a non-empty reason;
// with the reason empty both are ignored, Return even on Cancel. Cancel, Escape
// and the window's close button delete the prompt without an answer, so
// nothing reaches the agent.
#pragma once

#include "QorVqUIDialog.h"

class QLineEdit;
class QPushButton;

class QorVqUIDisableReasonDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    explicit QorVqUIDisableReasonDialog(QWidget *parent = nullptr);

Q_SIGNALS:
    void disableReasonResult(QString token);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private Q_SLOTS:
    void onDisableReason();
    void onCancel();

private:
    QLineEdit *m_pReason;
    QPushButton *m_pCancel;
    QPushButton *m_pOk;
};
