/*
 * Ends the user's other running copies, makes the first request to the agent and turns quit
 * signals into an ordinary end of the event loop. The process scan filters by real uid and
 * program, and qorOpenEarlyLink runs it before connecting. Signals travel from the handler to the
 * GUI thread through one non-blocking pipe, whose ends are shared by the whole file;
 * installSignalHandlers must have made it before a watcher is constructed. The system-user test,
 * the graphics probe and the desktop kind stand alone and share no state.
 */
#include "QorVqUIStartup.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QSocketNotifier>

#include "QorVqUICmdGeneral.h"
#include "QorVqUISocket.h"
#include "qor_debug.h"

namespace {

const char kProgramName[] = "QorVqUI";
// One less than the buffer, whose last byte therefore stays zero. A first argument longer than 255
// bytes is cut, and then the executable comparison has to find the match.
constexpr size_t kCmdlineRead = 255;

// Both ends are -1 until the pipe exists. They are atomic because the handler may run on any
// thread.
std::atomic<int> s_pipeRead{-1};
std::atomic<int> s_pipeWrite{-1};

// The first NUL-terminated argument of /proc/<pid>/cmdline: false when unreadable.
bool ReadFirstArgument(const std::string &dir, std::string &arg) {
    FILE *f = fopen((dir + "/cmdline").c_str(), "re");
    if (!f)
        return false;
    char buf[kCmdlineRead + 1] = {};
    const size_t n = fread(buf, 1, kCmdlineRead, f);
    const bool ok = !ferror(f);
    fclose(f);
    // Kernel threads have an empty cmdline, so they are dropped here.
    if (!ok || n == 0)
        return false;
    arg.assign(buf, strnlen(buf, n));
    return true;
}

// The real uid from /proc/<pid>/status: false when unreadable.
bool ReadRealUid(const std::string &dir, uid_t &uid) {
    FILE *f = fopen((dir + "/status").c_str(), "re");
    if (!f)
        return false;
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof(line), f)) {
        unsigned long value = 0;
        // The line lists several uids and the real one comes first, which is all that %lu reads.
        // The blank in the format also matches the tab in the file.
        if (sscanf(line, "Uid: %lu", &value) == 1) {
            uid = static_cast<uid_t>(value);
            found = true;
        }
    }
    fclose(f);
    return found;
}

bool SameFile(const std::string &a, const struct stat &b) {
    struct stat sa {};
    // Device and inode together identify a file whatever path leads to it; stat also follows the
    // /proc exe link.
    return stat(a.c_str(), &sa) == 0 && sa.st_dev == b.st_dev && sa.st_ino == b.st_ino;
}

// A whole decimal pid, or -1.
pid_t ParsePid(const char *name) {
    // strtol sets errno on overflow but never clears it, so an old value would look like a
    // failure. "123" gives 123; "12a", "0" and "2147483648" give -1.
    errno = 0;
    char *end = nullptr;
    const long value = strtol(name, &end, 10);
    if (errno != 0 || end == name || *end != '\0' || value <= 0 || value > INT_MAX)
        return -1;
    return static_cast<pid_t>(value);
}

bool RunsThisProgram(const std::string &dir, const std::string &arg, bool haveOwnExe,
                     const struct stat &ownExe) {
    const size_t slash = arg.rfind('/');
    const std::string base = slash == std::string::npos ? arg : arg.substr(slash + 1);
    if (base == kProgramName)
        return true;
    // Catches a copy started under another name. The name test above in turn catches one whose
    // executable was replaced on disk and so has another inode.
    return haveOwnExe && SameFile(dir + "/exe", ownExe);
}

}  // namespace

bool qorIsSystemUser(uid_t uid) {
    return uid < 1000 || uid == 65534 || uid == 65535;
}

bool qorExitForSystemUser(uid_t uid) {
    if (!qorIsSystemUser(uid))
        return false;
    printf("QorVqUI: Exiting for system user: %d\n", static_cast<int>(uid));
    fflush(stdout);
    return true;
}

int qorCheckInstances(const QorVqUIInstanceScan &scan) {
    DIR *root = opendir(scan.procRoot.c_str());
    if (!root) {
        QOR_ERROR("QorVqUI::checkInstances: Unable to opendir\n");
        return -1;
    }
    struct stat ownExe {};
    const bool haveOwnExe = stat(scan.ownExe.c_str(), &ownExe) == 0;
    int signalled = 0;
    while (struct dirent *entry = readdir(root)) {
        // Passes over the entries of /proc that are no processes; ParsePid checks the whole name
        // later.
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string dir = scan.procRoot + "/" + entry->d_name;
        std::string arg;
        uid_t uid = 0;
        // A process that ends during the scan fails one of these reads and is skipped like an
        // unreadable one.
        if (!ReadFirstArgument(dir, arg) || !ReadRealUid(dir, uid) || uid != scan.uid)
            continue;
        if (!RunsThisProgram(dir, arg, haveOwnExe, ownExe))
            continue;
        QOR_DUMP("QorVqUI::checkInstances: Process match: %s\n", entry->d_name);
        const pid_t pid = ParsePid(entry->d_name);
        if (pid < 0) {
            QOR_ERROR("QorVqUI::checkInstances: Conversion error: PID value out of range.\n");
            continue;
        }
        QOR_DUMP("QorVqUI::checkInstances: Converted PID: %d\n", pid);
        // This process passes the uid and program tests as well, so only this line keeps it from
        // ending itself.
        if (pid == scan.ownPid)
            continue;
        // The scan does not wait for the process to end, so a signalled copy may still be running
        // when the count is returned.
        const int rc = scan.sendSignal ? scan.sendSignal(pid, SIGTERM) : kill(pid, SIGTERM);
        if (rc != 0) {
            QOR_LOG_ERRNO(QOR_LOG_ERROR, "QorVqUI::checkInstances: Failed to send the signal to PID %d\n",
                          pid);
            continue;
        }
        QOR_DUMP("QorVqUI::checkInstances: Signal sent successfully to PID %d\n", pid);
        ++signalled;
    }
    closedir(root);
    return signalled;
}

QorVqUIEarlyLink qorOpenEarlyLink() {
    QorVqUIEarlyLink link;
    (void)qorCheckInstances();
    // The request the handshake would send, built by the same command.
    QorVqUICmdGeneral general;
    const QString request = general.buildGeneralRequest(GENERAL_GET_CONFIG, GeneralCmdArgs());
    // A connected descriptor passes to the caller in the returned link; nothing here closes it.
    link.fd = QorVqUISocket::connectAndSend(request, static_cast<int>(getuid()));
    if (link.fd >= 0)
        link.sentAtMs = QorVqUISocket::clockMs();
    return link;
}

// Runs on whichever thread takes the signal: async-signal-safe calls only.
void quitOnSignal(int sig) {
    // The interrupted code may be about to read errno, and write can change it.
    const int saved = errno;
    // Set before the byte is written, so that a reader woken by the pipe already finds the flag.
    qorSetQuitRequested(true);
    const int fd = s_pipeWrite.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(sig);
        const ssize_t n = write(fd, &byte, 1);
        (void)n;  // a full pipe already holds a quit request
    }
    errno = saved;
}

bool installSignalHandlers(const int signalList[], int count) {
    // A second call keeps the existing pipe and only installs handlers. Non-blocking mode keeps
    // the handler from hanging on a full pipe and lets takePending stop at an empty one;
    // close-on-exec keeps both ends out of programs started later.
    if (s_pipeWrite.load() < 0) {
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            QOR_LOG_ERRNO(QOR_LOG_ERROR, "installSignalHandlers: cannot make the signal pipe\n");
            return false;
        }
        s_pipeRead.store(fds[0]);
        s_pipeWrite.store(fds[1]);
    }
    struct sigaction action {};
    action.sa_handler = quitOnSignal;
    // Without SA_RESTART an interrupted blocking call can return with EINTR, which gives its
    // caller the chance to see the quit flag.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < count; ++i)
        sigaddset(&action.sa_mask, signalList[i]);
    for (int i = 0; i < count; ++i)
        sigaction(signalList[i], &action, nullptr);
    return true;
}

QorVqUISignalWatcher::QorVqUISignalWatcher(QObject *parent) : QObject(parent) {
    const int fd = s_pipeRead.load();
    if (fd < 0) {
        QOR_ERROR("QorVqUISignalWatcher: the signal handlers are not installed\n");
        return;
    }
    m_pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &QorVqUISignalWatcher::onActivated);
}

QorVqUISignalWatcher::~QorVqUISignalWatcher() = default;

int QorVqUISignalWatcher::takePending() {
    const int fd = s_pipeRead.load();
    if (fd < 0)
        return 0;
    int last = 0;
    unsigned char bytes[64];
    ssize_t n;
    // Reads until the pipe is empty. With SIGINT (2) and then SIGTERM (15) queued, two lines are
    // printed and 15 is returned.
    while ((n = read(fd, bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            last = bytes[i];
            printf("\nQuit the application by signal(%d).\n", last);
        }
    }
    fflush(stdout);
    return last;
}

// GUI thread, from the event loop.
void QorVqUISignalWatcher::onActivated() {
    const int sig = takePending();
    // Zero means that an earlier takePending emptied the pipe, so this activation must not quit.
    if (sig == 0)
        return;
    emit signalReceived(sig);
    QCoreApplication::quit();
}

bool qorProbeNvidia(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // Looked up first: a start that fails to exec still forks the whole
    // program, which costs every start on a machine without the tool.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("nvidia-smi"));
    if (program.isEmpty())
        return false;
    QProcess probe;
    // Output is not read: let it go nowhere so a chatty run cannot block.
    probe.setStandardOutputFile(QProcess::nullDevice());
    probe.setStandardErrorFile(QProcess::nullDevice());
    probe.start(program, QStringList());
    if (!probe.waitForStarted(timeoutMs))
        return false;
    // Starting and finishing share one time limit: of 30000 ms, a start that took 200 leaves
    // 29800. The floor of 0 matters because QProcess takes -1 as no limit.
    const int left = static_cast<int>(std::max<qint64>(0, timeoutMs - clock.elapsed()));
    if (!probe.waitForFinished(left)) {
        probe.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        probe.waitForFinished(-1);
        return false;
    }
    const bool ok = probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    if (ok)
        QOR_DEBUG("NVidia graphics are installed\n");
    return ok;
}

int qorDesktopKind(const QString &xdgCurrentDesktop, bool *lightIcons) {
    if (lightIcons)
        *lightIcons = false;
    // The desktop names are matched in any case, the light-icon mark only as spelled.
    // "GNOME-Classic:GNOME" gives DESKTOP_OTHER with light icons; Unity and KDE return before that
    // test, so lightIcons stays false for them.
    const QString lower = xdgCurrentDesktop.toLower();
    if (lower.contains(QLatin1String("unity")))
        return DESKTOP_UNITY;
    if (lower.contains(QLatin1String("kde")))
        return DESKTOP_KDE;
    if (lightIcons)
        *lightIcons = xdgCurrentDesktop.contains(QLatin1String("GNOME-Classic"));
    return DESKTOP_OTHER;
}
