// QorVqUIBalloonDialog: a small frameless popup near the top right of the
// screen for gateway notices (a coming password expiry). At most one is open:
// showBalloon deletes the open one before it builds the next, and the
// destructor clears the class-wide pointer whichever way the balloon ends
// (closeBalloon, its close button, Escape, its parent's deletion). Links in the
// message open through QorVqUILinkPolicy. "More Notifications" emits
// moreNotificationsRequested with the Notifications tab's own name; the creator
// connects it to the settings window. GUI thread only.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

class QorVqUIBalloonDialog : public QDialog {
    Q_OBJECT
public:
    ~QorVqUIBalloonDialog() override;

    // Closes the open balloon; then, unless title and message are both empty,
    // builds a new one, shows it at pos and returns it (null otherwise).
    static QorVqUIBalloonDialog *showBalloon(const QString &title, const QString &gateway,
                                             const QString &message, const QPoint &pos,
                                             QWidget *parent = nullptr);
    // Hides and deletes the open balloon at once.
    static void closeBalloon();
    static void showAt(QWidget *dialog, const QPoint &pos);
    static void moveBalloon(const QPoint &pos);
    [[nodiscard]] static bool isBalloonShown();
    // The open balloon, or null.
    [[nodiscard]] static QorVqUIBalloonDialog *openBalloon();

Q_SIGNALS:
    // The settings window is to show the tab with this (translated) label.
    void moreNotificationsRequested(const QString &tabLabel);

private Q_SLOTS:
    void onMoreNotifications();
    void onMessageLink(const QString &link);

private:
    QorVqUIBalloonDialog(const QString &title, const QString &gateway, const QString &message,
                         QWidget *parent);

    QString m_csMessage;
    QPushButton *m_pMoreButton;
    QVBoxLayout *m_pLayout;
    QHBoxLayout *m_pTitleRow;

    static QorVqUIBalloonDialog *s_pOpenBalloon;
};
