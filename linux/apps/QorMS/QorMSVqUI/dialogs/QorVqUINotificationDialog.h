// QorVqUINotificationDialog: a centred notice with one OK button for agent
// notifications that must be acknowledged and for a log collection's result.
// The message is shown as plain text. Created per notice; OK, Escape and the
// window's close button all delete it (it is delete-on-close), so notices do
// not pile up in memory.
#pragma once

#include "QorVqUIDialog.h"

class QPushButton;

class QorVqUINotificationDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    explicit QorVqUINotificationDialog(const QString &message, QWidget *parent = nullptr);
    ~QorVqUINotificationDialog() override;

    void setMessage(const QString &message);
    // Shows the failed-connection image in place of the connected one, for a
    // notice that reports a failure.
    void markFailed();

private Q_SLOTS:
    void onOkButtonClick();

private:
    QPushButton *m_pOkButton;
    QString m_csMessage;  // the outside text the message label shows
};
