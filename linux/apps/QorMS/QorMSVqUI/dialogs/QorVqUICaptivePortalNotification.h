// QorVqUICaptivePortalNotification: tells the user the network is behind a
// captive portal. Created once and reused; each showing answers
// captivePortalResult exactly once, whether the user presses OK, closes the
// window or presses Escape, and the window is then hidden. The notice text is
// the portal's rich text; its links are not followed.
#pragma once

#include <QDialog>

class QCloseEvent;
class QLabel;
class QPushButton;
class QShowEvent;

class QorVqUICaptivePortalNotification : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUICaptivePortalNotification(QWidget *parent = nullptr);

    void setNotification(const QString &text);

public Q_SLOTS:
    void reject() override;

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
    bool m_bAnswered = false;
};
