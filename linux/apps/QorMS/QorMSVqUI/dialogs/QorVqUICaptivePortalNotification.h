// QorVqUICaptivePortalNotification: tells the user the network is behind a
// captive portal. Created once and reused; each showing answers
// captivePortalResult at most once, when the user presses OK or closes the
// window, and the window is then hidden. Escape rejects it: hidden, no answer.
// The notice text is the portal's rich text (through QorVqUISafeText, in a
// scrolling text); its links are not followed. Below it a sentence of our own
// says that OK opens the login page in a window of ours, and the page's
// address follows as plain text, bounded and cut in the middle to the
// notice's width. The notice takes the size its content needs.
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

    static constexpr int kWidth = 460;
    static constexpr int kMaxUrlChars = 2048;

    // The portal's text and the address OK opens (none: the line is left out).
    void setNotification(const QString &text, const QString &loginUrl = QString());
    // The address as the notice shows it.
    QString shownUrl() const;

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
    QLabel *m_pWhere;
    QLabel *m_pUrl;
    QPushButton *m_pOkButton;
};
