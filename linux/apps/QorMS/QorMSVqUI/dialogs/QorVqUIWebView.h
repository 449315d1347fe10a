// QorVqUIWebView: the top-level window of the embedded sign-in. Its additions
// to QWebView: it tells its owner when the window is being closed, before the
// base class closes it, and Escape closes it as its close button does.
#pragma once

#include <QWebView>

class QorVqUIWebView : public QWebView {
    Q_OBJECT
public:
    explicit QorVqUIWebView(QWidget *parent = nullptr) : QWebView(parent) {}

Q_SIGNALS:
    void closeWebView();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
