// QorVqUICaptivePortalNotification: tells the user the network is behind a
// captive portal. Created once and reused; each showing answers
// captivePortalResult at most once, when the user presses OK or closes the
// window, and the window is then hidden. Escape rejects it: hidden, no answer.
// The notice text is the portal's rich text (through QorVqUISafeText); its
// links are not followed.
#pragma once

#include "QorVqUIPrompt.h"

class QCloseEvent;
class QLabel;
class QPushButton;
class QShowEvent;

class QorVqUICaptivePortalNotification : public QorVqUIPrompt {
    Q_OBJECT
public:
    explicit QorVqUICaptivePortalNotification(QWidget *parent = nullptr);

    void setNotification(const QString &text);

Q_SIGNALS:
    void captivePortalResult();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private Q_SLOTS:
    void onButtonClick();

private:
    void answer();

    QLabel *m_pNotice;
    QPushButton *m_pOkButton;
};
