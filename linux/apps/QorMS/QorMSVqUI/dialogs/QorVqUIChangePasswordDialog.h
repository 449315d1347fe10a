// QorVqUIChangePasswordDialog: asks for a new password when the portal or a
// gateway demands a change. Submit checks that every field (the read-only user
// name too) is filled and that the new password matches its confirmation,
// showing the problem in red and keeping the prompt open; a valid submission
// answers true. Cancel, Escape and the window's close button answer false.
// It answers once, then deletes itself; the password edits are wiped.
#pragma once

#include "QorVqUIDialog.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QorVqUISecretEdit;

class QorVqUIChangePasswordDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    // serverType is a ServerType: SERVER_PORTAL names a portal, any other value a gateway.
    QorVqUIChangePasswordDialog(int serverType, const QString &username, const QString &serverName,
                                const QString &errMsg, QWidget *parent = nullptr);

Q_SIGNALS:
    void changePasswordResult(bool status, QString username, QString password, QString newPassword);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private Q_SLOTS:
    void onCancel();
    void onSubmit();

private:
    void answer(bool status);

    QHBoxLayout *m_pUserRow;
    QHBoxLayout *m_pCurrentRow;
    QHBoxLayout *m_pNewRow;
    QHBoxLayout *m_pConfirmRow;
    QHBoxLayout *m_pButtonRow;
    QLabel *m_pError;
    QLabel *m_pUserLabel;
    QLabel *m_pCurrentLabel;
    QLabel *m_pNewLabel;
    QLabel *m_pConfirmLabel;
    QLineEdit *m_pUser;
    QorVqUISecretEdit *m_pCurrent;
    QorVqUISecretEdit *m_pNew;
    QorVqUISecretEdit *m_pConfirm;
    QPushButton *m_pSubmit;
    QPushButton *m_pCancel;
};
