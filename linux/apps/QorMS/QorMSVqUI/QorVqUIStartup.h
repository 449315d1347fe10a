// Start-up pieces of QorVqUI that run before (or without) the main window:
// the system-user check, the single-instance scan, the early link, the quit
// signals, the desktop kind and the graphics probe.
//
// The early link: the agent answers the GUI at most every 200 ms, so main
// asks for the configuration before the Qt application is made (about a
// fifth of the start) and the windows are built while that spacing runs.
//
// Signals: quitOnSignal only sets the socket's quit flag and writes the signal
// number into a self-pipe (both async-signal-safe). A QorVqUISignalWatcher on
// the pipe's read end prints the quit line and quits the event loop; a signal
// that came before the loop runs stays in the pipe, so main either takes it
// with takePending() after the blocking connect gave up, or the watcher fires
// as soon as the loop starts.
#pragma once

#include <functional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include <QObject>
#include <QString>
#include <QtGlobal>

class QSocketNotifier;

// The desktop a session runs (QorVqUI's m_nDesktopKind).
enum QorVqUIDesktopKind { DESKTOP_UNKNOWN = 0, DESKTOP_UNITY = 1, DESKTOP_KDE = 2, DESKTOP_OTHER = 3 };
// The desktop kind for an XDG_CURRENT_DESKTOP value; lightIcons tells
// whether the raw value asks for the light tray icons.
int qorDesktopKind(const QString &xdgCurrentDesktop, bool *lightIcons);

// Sets UID, XDG_RUNTIME_DIR ("/run/user/<uid>") and DBUS_SESSION_BUS_ADDRESS
// ("unix:path=<runtime>/bus") of this process, replacing inherited values.
void setupDBusEnv();

// Uids below 1000, and 65534 and 65535, are system users.
bool qorIsSystemUser(uid_t uid);
// For a system user prints "QorVqUI: Exiting for system user: <uid>" to
// standard output and returns true: main then returns 0.
bool qorExitForSystemUser(uid_t uid);

// What the single-instance scan looks at; the defaults are the real system.
struct QorVqUIInstanceScan {
    std::string procRoot = "/proc";
    std::string ownExe = "/proc/self/exe";
    uid_t uid = getuid();
    pid_t ownPid = getpid();
    std::function<int(pid_t pid, int sig)> sendSignal;  // ::kill when empty
};

// Sends TERM to every other process of the same real uid that runs this
// program: the base name of its first argument is exactly "QorVqUI", or its
// executable is the same file as ours. Never signals ownPid. Entries that
// cannot be read and signals that fail are skipped (the latter logged at
// level 2). Returns the count signalled, or -1 when procRoot cannot be opened.
int qorCheckInstances(const QorVqUIInstanceScan &scan = QorVqUIInstanceScan());

// The connection qorOpenEarlyLink made: fd is connected to an agent of this
// uid and "get_config" went out on it at sentAtMs (QorVqUISocket::clockMs);
// fd is -1 when none was made.
struct QorVqUIEarlyLink {
    int fd = -1;
    qint64 sentAtMs = -1;
};
// Before QApplication, with the quit signals installed: ends the other
// instances (qorCheckInstances), then connects to the agent, checks the
// listener's owner and sends "get_config" (QorVqUISocket::connectAndSend).
// Without an agent that accepts at once, nothing is sent: the main window
// connects as usual.
QorVqUIEarlyLink qorOpenEarlyLink();

// Makes the self-pipe (once) and installs quitOnSignal for each listed signal,
// with all of them blocked while it runs. False when the pipe cannot be made.
bool installSignalHandlers(const int signalList[], int count);
// The handler: sets the quit flag (qorSetQuitRequested) and queues sig.
void quitOnSignal(int sig);

class QorVqUISignalWatcher : public QObject {
    Q_OBJECT
public:
    // Watches the self-pipe; installSignalHandlers must have run.
    explicit QorVqUISignalWatcher(QObject *parent = nullptr);
    ~QorVqUISignalWatcher() override;

    // Takes every queued signal and prints "\nQuit the application by
    // signal(<n>).\n" for each: the last signal number, or 0 when none.
    static int takePending();

Q_SIGNALS:
    void signalReceived(int sig);

private:
    void onActivated();

    QSocketNotifier *m_pNotifier = nullptr;
};

// Runs "nvidia-smi" from PATH without arguments and waits at most timeoutMs;
// a run still going then is killed. True only when it exited with code 0.
bool qorProbeNvidia(int timeoutMs = 30000);
