/*
 * Routes Escape through close(), so that closeEvent emits closeWebView for it as well.
 */
#include "QorVqUIWebView.h"

#include <QCloseEvent>
#include <QKeyEvent>

void QorVqUIWebView::closeEvent(QCloseEvent *event) {
    emit closeWebView();
    QWebView::closeEvent(event);
}

void QorVqUIWebView::keyPressEvent(QKeyEvent *event) {
    // Escape with a modifier held goes to the page like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        close();
        return;
    }
    QWebView::keyPressEvent(event);
}
