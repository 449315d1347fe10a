// QorVqUIUserSessionExtensionDialog: says the VPN session is about to end and
// offers to extend it. Created once and only hidden. sessionExtension is
// emitted at most once per showing and only by the extend button; Escape and
// the close button hide it silently. The do-not-show check box is forwarded as
// showExtensionStateChanged and keeps its state between showings. The
// notification text comes from the agent and is shown as plain text.
#pragma once

#include "QorVqUIDialog.h"

class QCheckBox;
class QPushButton;
class QShowEvent;

class QorVqUIUserSessionExtensionDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    explicit QorVqUIUserSessionExtensionDialog(QWidget *parent = nullptr);
    ~QorVqUIUserSessionExtensionDialog() override;

    void setSessionExtension(bool allowExtension, const QString &notification);

Q_SIGNALS:
    void sessionExtension();
    void showExtensionStateChanged(int state);

protected:
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void onExtensionButton();

private:
    QPushButton *m_pExtendButton;
    QCheckBox *m_pDoNotShow;
};
