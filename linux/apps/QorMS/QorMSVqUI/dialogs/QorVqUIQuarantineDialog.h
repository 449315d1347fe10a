// QorVqUIQuarantineDialog: shows the quarantine notice (HTML from the portal or
// gateway) as a web page. The page runs no script, loads no plugin and reads
// no local file; its links are not followed in the view but handed to the
// desktop browser through QorVqUILinkPolicy, which opens only http and https.
// Created once and only hidden; each notice replaces the last. The web view
// is made with the first notice (an empty text needs none). GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

class QUrl;
class QWebView;

class QorVqUIQuarantineDialog : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIQuarantineDialog(const QString &html, QWidget *parent = nullptr);
    ~QorVqUIQuarantineDialog() override;

    void setMessage(const QString &html);
    // The view, made on first use.
    QWebView *webView();

private Q_SLOTS:
    void onLinkClicked(const QUrl &url);

private:
    QWebView *m_pView = nullptr;
};
