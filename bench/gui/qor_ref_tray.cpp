// qor-ref-tray: the smallest program of the desktop program's kind, measured
// beside it (bench/gui/measure.sh): one main window holding one QWebView with a
// short local page, and a tray icon with one icon drawn at start. It shows both
// at start and does nothing else; its window title is "Qor reference tray".
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWebView>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QPixmap pixmap(22, 22);
    pixmap.fill(QColor(0x2a, 0x6f, 0xb8));
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.setToolTip(QStringLiteral("Qor reference tray"));
    tray.show();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Qor reference tray"));
    auto *view = new QWebView(&window);
    view->setHtml(QStringLiteral("<html><body><h1>Reference</h1><p>A short local page.</p></body></html>"));
    window.setCentralWidget(view);
    window.resize(400, 300);
    window.show();
    return app.exec();
}
