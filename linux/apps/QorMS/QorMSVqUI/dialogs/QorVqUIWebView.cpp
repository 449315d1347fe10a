#include "QorVqUIWebView.h"

#include <QCloseEvent>

void QorVqUIWebView::closeEvent(QCloseEvent *event) {
    emit closeWebView();
    QWebView::closeEvent(event);
}
