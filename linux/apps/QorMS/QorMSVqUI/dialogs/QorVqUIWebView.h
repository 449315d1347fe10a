// QorVqUIWebView: the top-level window of the embedded sign-in. Its only
// addition to QWebView is telling its owner when the window is being closed,
// before the base class closes it.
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
};
