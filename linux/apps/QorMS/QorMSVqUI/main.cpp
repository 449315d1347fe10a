// QorVqUI's entry: the system-user check, the quit signals, the early link
// (the other instances ended and the configuration asked before the Qt
// application is made), the Qt application, the main window and its start
// (over the early link, or blocking until an agent accepts), then the event
// loop.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <QApplication>

#include "QorVqUI.h"
#include "QorVqUIDirection.h"
#include "QorVqUIReadablePalette.h"
#include "QorVqUISocket.h"
#include "QorVqUIStartup.h"
#include "TroubleShootingTab.h"

int main(int argc, char **argv) {
    if (qorExitForSystemUser(getuid()))
        return 0;
    // Read before QApplication takes its own options out of the list.
    const bool fromCli = argc == 3 && std::strcmp(argv[2], "from-cli") == 0;

    // The handlers first: a signal during the early link or the Qt
    // application's making waits in the pipe for the watcher.
    static const int kQuitSignals[] = {SIGQUIT, SIGINT, SIGTERM, SIGHUP};
    (void)installSignalHandlers(kQuitSignals,
                                static_cast<int>(sizeof(kQuitSignals) / sizeof(kQuitSignals[0])));
    const QorVqUIEarlyLink early = qorOpenEarlyLink();

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL, true);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    qorKeepGreyedTextReadable();
    qorKeepOwnTextDirection();  // -reverse and right-to-left desktops

    QorVqUISignalWatcher watcher;
    QObject::connect(&watcher, &QorVqUISignalWatcher::signalReceived, &app, &QCoreApplication::quit);

    // A run without the installed support script names a stand-in's folder.
    if (const char *supportDir = std::getenv("QOR_SUPPORT_DIR"); supportDir && *supportDir)
        TroubleShootingTab::setScriptDirForTest(QString::fromLocal8Bit(supportDir));

    QorVqUI window;
    window.setFromCli(false);
    if (fromCli)
        window.setFromCli(true);
    if (early.fd >= 0)
        window.adoptEarlyLink(early.fd, early.sentAtMs);
    window.init();
    // A signal during the blocking start: the connect gave up, or the set-up
    // ran with the signal still queued; either way the program ends now.
    if (qorQuitRequested()) {
        (void)QorVqUISignalWatcher::takePending();
        return 0;
    }
    return app.exec();
}
