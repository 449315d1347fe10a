// QorVqUIDisableTicketDialog: asks for the user-based override ticket before a
// disconnect, showing the portal, the request number and the error of a
// rejected ticket. OK and Return answer once with a non-empty ticket (an empty
// one is ignored); Cancel, Escape and the window's close button delete the
// prompt without an answer. "Show Clear Text" unmasks the ticket. After a
// refused ticket (sayRefused) a line says so. The ticket edit is wiped when
// the prompt goes.
#pragma once

#include "QorVqUIDialog.h"

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QorVqUISecretEdit;

class QorVqUIDisableTicketDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    QorVqUIDisableTicketDialog(const QString &portal, const QString &reqNum, const QString &errMsg,
                               QWidget *parent = nullptr);
    // The line that the ticket sent before was not accepted.
    void sayRefused();

Q_SIGNALS:
    void disableTicket(QString ticketNum);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private Q_SLOTS:
    void onCancel();
    void onOk();
    void onClearTextChanged(int state);

private:
    QHBoxLayout *m_pPortalRow;
    QHBoxLayout *m_pReqNumRow;
    QHBoxLayout *m_pTicketRow;
    QHBoxLayout *m_pCheckRow;
    QHBoxLayout *m_pButtonRow;
    QLabel *m_pError = nullptr;
    QLabel *m_pPortalLabel;
    QLabel *m_pReqNumLabel;
    QLabel *m_pTicketLabel;
    QLabel *m_pPortal;
    QLabel *m_pReqNum;
    QorVqUISecretEdit *m_pTicket;
    QCheckBox *m_pClearText;
    QPushButton *m_pOk;
    QPushButton *m_pCancel;
};
