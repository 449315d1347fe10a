// QorVqUIAuthenticateDialog: a protected resource needs multi-factor
// authentication. "Authenticate..." (or Return) opens the authentication URL in
// the desktop browser through QorVqUILinkPolicy, at most once, and deletes the
// notice; Escape and the close button delete it without opening anything.
// Hovering the button shows the URL in the status line, bounded once when the
// notice is made (kMaxStatusChars). Created per
// notification, delete-on-close; it has no result signal.
#pragma once

#include <QUrl>

#include "QorVqUIDialog.h"
#include "QorVqUISafeText.h"

class QEvent;
class QKeyEvent;
class QLabel;
class QPushButton;

class QorVqUIAuthenticateDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    static constexpr int kMaxStatusChars = 512;

    QorVqUIAuthenticateDialog(const QString &message, const QString &authUrl, QWidget *parent = nullptr);
    ~QorVqUIAuthenticateDialog() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // Declared for the main window's wiring; never emitted.
    void hovered();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private Q_SLOTS:
    void onAuth();

private:
    QUrl m_authUrl;
    QorVqUISafeString m_statusText;  // the URL as the status line shows it
    QPushButton *m_pAuthButton;
    QLabel *m_pStatus;
};
