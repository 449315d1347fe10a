// QorVqUIChallengeDialog: asks for one response text, the answer to a sign-in
// challenge or the passcode the agent wants before a disable. OK and Return
// answer once with a non-empty response and are ignored while it is empty.
// A challenge has no Cancel button: Escape and the window's close button
// close the prompt with the base's cancelled instead, once and only when no
// answer was given, so a sign-in that waits for the answer can be cancelled.
// The disconnect's passcode (askDisconnectPasscode) says what it is for and
// has a Cancel, which answers nothing (nor does Return on it). The response
// edit is wiped when the prompt goes.
#pragma once

#include "QorVqUIDialog.h"

class QHBoxLayout;
class QPushButton;
class QorVqUISecretEdit;

class QorVqUIChallengeDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    // A non-zero echoPassword masks the response.
    QorVqUIChallengeDialog(const QString &message, int echoPassword, QWidget *parent = nullptr);
    // Titled as the passcode that disconnects, with Cancel; refused: the line
    // that the passcode sent before was not accepted.
    void askDisconnectPasscode(bool refused);

Q_SIGNALS:
    void challengeResult(QString token);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private Q_SLOTS:
    void onChallenge();
    void onCancel();

private:
    void fitHeight();

    QorVqUISecretEdit *m_pResponse;
    QPushButton *m_pOk;
    QHBoxLayout *m_pButtonRow;
    QPushButton *m_pCancel = nullptr;  // the disconnect passcode's only
};
