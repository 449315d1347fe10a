// QorVqUIPortalDialog: asks for the portal address, prefilled with the last
// portal and showing the previous failure in red. It answers exactly once:
// OK and Return accept, Cancel, Escape and the window's close button cancel;
// the answer carries the edit's text unchanged either way. Then it deletes
// itself.
#pragma once

#include "QorVqUIDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

class QorVqUIPortalDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    QorVqUIPortalDialog(const QString &portal, const QString &errMsg, QWidget *parent = nullptr);

Q_SIGNALS:
    void portalEntryResult(bool status, QString portal);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private Q_SLOTS:
    void onCancel();
    void onPortalEntry();

private:
    void answer(bool status);

    QLabel *m_pPortalLabel;
    QLabel *m_pError;
    QLineEdit *m_pPortal;
    QPushButton *m_pOk;
    QPushButton *m_pCancel;
};
