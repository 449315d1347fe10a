// QorVqUIFedMandateDialog: a page the user must accept or decline before use,
// shown in a web view, with Agree and Decline answering through
// fedMandateAccepted and fedMandateDeclined. The page is read from
// "/.Corvane/VqWelcome.html" under HOME. JavaScript stays on for the page;
// plugins, script-opened windows and local file access are off, and every link
// goes through QorVqUILinkPolicy to the desktop browser instead of the view.
// Created once and only hidden; closing it leaves the mandate unanswered.
#pragma once

#include <QDialog>

class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QUrl;
class QVBoxLayout;
class QWebView;

class QorVqUIFedMandateDialog : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIFedMandateDialog(QWidget *parent = nullptr);

    void setDisplay();
    // The page view, made on first use.
    QWebView *webView();

Q_SIGNALS:
    void fedMandateAccepted();
    void fedMandateDeclined();

private Q_SLOTS:
    void onLinkClicked(const QUrl &url);
    void onAccept();
    void onDecline();

private:
    QVBoxLayout *m_pLayout;
    QScrollArea *m_pScroll;
    QHBoxLayout *m_pButtonRow;
    QPushButton *m_pAgree;
    QPushButton *m_pDecline;
    QWebView *m_pView = nullptr;
};
