// QorVqUICertPasscodeDialog: asks for the passcode of the chosen client
// certificate. Continue answers once with a non-empty passcode (an empty one is
// ignored), Cancel answers "". Return submits a typed passcode unless Cancel
// has focus, and cancels while the field is empty. Escape cancels as Cancel
// does, so the certificate step never waits for a prompt that is gone. The
// passcode edit is wiped when the prompt goes.
#pragma once

#include "QorVqUIDialog.h"

class QPushButton;
class QorVqUISecretEdit;

class QorVqUICertPasscodeDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    explicit QorVqUICertPasscodeDialog(const QString &message, QWidget *parent = nullptr);

Q_SIGNALS:
    void certPasscodeResult(QString token);

public Q_SLOTS:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private Q_SLOTS:
    void onContinue();
    void onCancel();

private:
    void answer(const QString &token);

    QorVqUISecretEdit *m_pPasscode;
    QPushButton *m_pContinue;
    QPushButton *m_pCancel;
};
