// Start-up pieces of the GUI: the system-user check, the single-instance scan
// on a fixture process tree and on the real one, the quit signals through the
// self-pipe before and during the event loop, the graphics probe against
// scripts of our own on PATH, and the log thread writing into $HOME/.Corvane.
#include <cerrno>
#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include "QorVqUIDebug.h"
#include "QorVqUISocket.h"
#include "QorVqUIStartup.h"
#include "qor_debug.h"
#include "qor_linux.h"

namespace {

// Sends what the process writes to standard output (or error) to a file
// while it lives.
class StdoutCapture {
public:
    explicit StdoutCapture(int fd = 1) : m_fd(fd) {
        m_file.open();
        flush();
        m_saved = dup(m_fd);
        dup2(m_file.handle(), m_fd);
    }
    ~StdoutCapture() {
        flush();
        dup2(m_saved, m_fd);
        close(m_saved);
    }
    void flush() {
        fflush(stdout);
        fflush(stderr);
    }
    QString text() {
        flush();
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

private:
    QTemporaryFile m_file;
    int m_fd;
    int m_saved = -1;
};

bool WriteFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// One /proc/<name> entry: its cmdline (NUL-separated) and real uid.
struct ProcEntry {
    const char *name;
    QByteArray cmdline;
    int uidOffset;  // added to the test's uid
};

bool MakeEntry(const QString &root, const ProcEntry &e, uid_t uid) {
    const QString dir = root + "/" + e.name;
    if (!QDir().mkpath(dir))
        return false;
    const QByteArray status = "Name:\tx\nUmask:\t0022\nUid:\t" + QByteArray::number(uid + e.uidOffset) +
                              "\t0\t0\t0\nGid:\t0\t0\t0\t0\n";
    return WriteFile(dir + "/status", status) && WriteFile(dir + "/cmdline", e.cmdline);
}

// Polls until /proc/<pid>/cmdline starts with prefix.
// Waits until the child's command line begins with `prefix` (it has
// exec'd): false when the child ended first, its wait status in *ended, or
// after 30 s, long enough for a start on a loaded machine.
bool WaitForCmdline(pid_t pid, const QByteArray &prefix, int *ended) {
    QElapsedTimer clock;
    clock.start();
    *ended = -1;
    while (clock.elapsed() < 30000) {
        QFile f(QString("/proc/%1/cmdline").arg(pid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().startsWith(prefix))
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *ended = status;
            return false;
        }
        QThread::msleep(5);
    }
    return false;
}

bool Alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

// Runs the application's event loop until it quits, at most 5 s: its code,
// or -1 on the time-out.
int RunLoop() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    guard.start(5000);
    return QCoreApplication::exec();
}

}  // namespace

class TestStartup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const int quitSignals[] = {SIGQUIT, SIGINT, SIGTERM, SIGHUP};
        QVERIFY(installSignalHandlers(quitSignals, 4));
    }

    void systemUsers() {
        const struct {
            uid_t uid;
            bool system;
        } cases[] = {{0, true}, {999, true}, {1000, false}, {65533, false}, {65534, true}, {65535, true}};
        for (const auto &c : cases) {
            StdoutCapture out;
            QCOMPARE(qorExitForSystemUser(c.uid), c.system);
            const QString expected =
                c.system ? QString("QorVqUI: Exiting for system user: %1\n").arg(c.uid) : "";
            QCOMPARE(out.text(), expected);
        }
    }

    // Same uid and the exact program name, or our own executable: signalled.
    // Another uid, a name that merely contains ours, our own pid, entries that
    // cannot be read: skipped. A failed signal does not end the scan.
    void instanceScanOnFixture() {
        QTemporaryDir proc;
        QVERIFY(proc.isValid());
        const QByteArray self = QCoreApplication::applicationFilePath().toUtf8();
        const ProcEntry entries[] = {
            {"101", QByteArray("/opt/tamsk/corvane/QorVqUI\0from-cli\0", 36), 0},
            {"102", QByteArray("QorVqUI\0", 8), 0},
            {"103", QByteArray("QorVqUI\0", 8), 0},
            {"201", QByteArray("QorVqUI\0", 8), 1},
            {"202", QByteArray("/usr/bin/QorVqUI-helper\0", 24), 0},
            {"203", QByteArray("/bin/vi\0QorVqUI\0", 16), 0},
            {"204", QByteArray("xQorVqUI\0", 9), 0},
            {"300", QByteArray("QorVqUI\0", 8), 0},  // our own pid below
            {"1x", QByteArray("QorVqUI\0", 8), 0},
            {"self", QByteArray("QorVqUI\0", 8), 0},
        };
        const uid_t uid = getuid();
        for (const ProcEntry &e : entries)
            QVERIFY2(MakeEntry(proc.path(), e, uid), e.name);
        // Renamed, but running our executable.
        QVERIFY(MakeEntry(proc.path(), {"104", QByteArray("/tmp/renamed\0", 13), 0}, uid));
        QVERIFY(QFile::link(QString::fromUtf8(self), proc.path() + "/104/exe"));
        // Unreadable entries: no cmdline, cmdline a folder, no status, empty cmdline.
        QVERIFY(QDir().mkpath(proc.path() + "/401"));
        QVERIFY(QDir().mkpath(proc.path() + "/402/cmdline"));
        QVERIFY(MakeEntry(proc.path(), {"403", QByteArray("QorVqUI\0", 8), 0}, uid));
        QVERIFY(QFile::remove(proc.path() + "/403/status"));
        QVERIFY(MakeEntry(proc.path(), {"404", QByteArray(), 0}, uid));
        if (geteuid() != 0) {
            QVERIFY(MakeEntry(proc.path(), {"405", QByteArray("QorVqUI\0", 8), 0}, uid));
            QVERIFY(chmod(QFile::encodeName(proc.path() + "/405/cmdline").constData(), 0) == 0);
        }

        QList<int> asked;
        int terms = 0;
        QorVqUIInstanceScan scan;
        scan.procRoot = QFile::encodeName(proc.path()).toStdString();
        scan.ownPid = 300;
        // Whichever entry comes first fails; the scan must go on past it.
        scan.sendSignal = [&](pid_t pid, int sig) {
            asked << pid;
            if (sig == SIGTERM)
                ++terms;
            if (asked.size() == 1) {
                errno = EPERM;
                return -1;
            }
            return 0;
        };
        const int sent = qorCheckInstances(scan);
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, (QList<int>{101, 102, 103, 104}));
        QCOMPARE(terms, 4);
        QCOMPARE(sent, 3);

        scan.procRoot = scan.procRoot + "/missing";
        QCOMPARE(qorCheckInstances(scan), -1);
    }

    // The real scan over /proc ends a child started as "QorVqUI". Only the
    // child is really signalled, so GUIs of other tests stay up. The suite
    // has a test user of its own: another suite's window, set up as the same
    // user, would end the child before the scan meets it.
    void instanceScanEndsARealProcess() {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            execl("/bin/sleep", "QorVqUI", "30", static_cast<char *>(nullptr));
            _exit(127);
        }
        int ended = -1;
        const bool started = WaitForCmdline(child, QByteArray("QorVqUI\0", 8), &ended);
        QList<int> asked;
        QorVqUIInstanceScan scan;
        scan.sendSignal = [&](pid_t pid, int sig) {
            asked << pid;
            return pid == child ? kill(pid, sig) : 0;
        };
        const int sent = started ? qorCheckInstances(scan) : 0;
        int status = ended;
        if (ended < 0) {
            if (!started)
                kill(child, SIGKILL);
            QCOMPARE(waitpid(child, &status, 0), child);
        }
        const QByteArray why = ended < 0 ? QByteArray("the child did not exec within 30 s")
                               : WIFSIGNALED(ended)
                                   ? "the child was ended by signal " + QByteArray::number(WTERMSIG(ended)) +
                                         " before the scan met it"
                                   : "the child exited " + QByteArray::number(WEXITSTATUS(ended));
        QVERIFY2(started, why.constData());
        QVERIFY(sent >= 1);
        QVERIFY(asked.contains(child));
        QVERIFY(!asked.contains(getpid()));
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGTERM);
    }

    // A signal before the loop runs stays queued: the loop quits as soon as
    // it starts. One during the loop quits it too. The flag is set either way.
    void signalQuitsTheLoop_data() {
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("beforeLoop");
        QTest::newRow("TERM before the loop") << int(SIGTERM) << true;
        QTest::newRow("TERM in the loop") << int(SIGTERM) << false;
        QTest::newRow("INT in the loop") << int(SIGINT) << false;
        QTest::newRow("QUIT in the loop") << int(SIGQUIT) << false;
        QTest::newRow("HUP before the loop") << int(SIGHUP) << true;
    }
    void signalQuitsTheLoop() {
        QFETCH(int, sig);
        QFETCH(bool, beforeLoop);
        qorSetQuitRequested(false);
        QorVqUISignalWatcher watcher;
        QSignalSpy received(&watcher, &QorVqUISignalWatcher::signalReceived);
        StdoutCapture out;
        if (beforeLoop) {
            raise(sig);
            QVERIFY(qorQuitRequested());
        } else {
            QTimer::singleShot(50, [sig] { raise(sig); });
        }
        QCOMPARE(RunLoop(), 0);
        QVERIFY(qorQuitRequested());
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toInt(), sig);
        QCOMPARE(out.text(), QString("\nQuit the application by signal(%1).\n").arg(sig));
        qorSetQuitRequested(false);
    }

    // What main does when a signal ends the blocking connect before the loop:
    // the retry loop gives up on the flag and the queued signal is taken.
    void signalBeforeTheConnectEnds() {
        qorSetQuitRequested(false);
        QorVqUISocket::setRetryPauseMsForTest(10000);
        QorVqUISocket socket;
        StdoutCapture out;
        raise(SIGTERM);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!socket.establishVqaConnection());
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(QorVqUISignalWatcher::takePending(), int(SIGTERM));
        QCOMPARE(QorVqUISignalWatcher::takePending(), 0);
        QCOMPARE(out.text(), QString("\nQuit the application by signal(%1).\n").arg(SIGTERM));
        qorSetQuitRequested(false);
    }

    void nvidiaProbe_data() {
        QTest::addColumn<QByteArray>("script");  // empty: no nvidia-smi at all
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<bool>("expected");
        QTest::newRow("exit 0") << QByteArray("echo \"$#\" >> \"$0.ran\"\nexit 0\n") << 10000 << true;
        QTest::newRow("exit 1") << QByteArray("echo \"$#\" >> \"$0.ran\"\nexit 1\n") << 10000 << false;
        QTest::newRow("runs too long")
            << QByteArray("echo \"$$\" >> \"$0.ran\"\nexec /bin/sleep 30\n") << 300 << false;
        QTest::newRow("missing") << QByteArray() << 10000 << false;
    }
    void nvidiaProbe() {
        QFETCH(QByteArray, script);
        QFETCH(int, timeoutMs);
        QFETCH(bool, expected);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString program = bin.path() + "/nvidia-smi";
        if (!script.isEmpty()) {
            QVERIFY(WriteFile(program, "#!/bin/sh\n" + script));
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()));
        QElapsedTimer clock;
        clock.start();
        const bool result = qorProbeNvidia(timeoutMs);
        const qint64 took = clock.elapsed();
        qputenv("PATH", savedPath);

        QCOMPARE(result, expected);
        QVERIFY2(took < timeoutMs + 3000, qPrintable(QString::number(took)));
        if (script.isEmpty())
            return;
        QFile ran(program + ".ran");
        QVERIFY(ran.open(QIODevice::ReadOnly));
        const QByteArray record = ran.readAll().trimmed();
        if (timeoutMs < 1000) {
            // The run that outlived the wait is gone.
            QVERIFY(!Alive(static_cast<pid_t>(record.toInt())));
        } else {
            QCOMPARE(record, QByteArray("0"));  // started without arguments
        }
    }

    // A log folder that cannot be made is reported and the GUI runs on; the
    // log file falls back to the working directory.
    void logFolderCannotBeMade() {
        if (geteuid() == 0)
            QSKIP("root can write into any folder");
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString home = tmp.path() + "/readonly";
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QFile::setPermissions(home, QFile::ReadOwner | QFile::ExeOwner));
        const QString savedDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.path()));
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
        QString logged;
        {
            StdoutCapture out(1);
            StdoutCapture err(2);
            initDebugThread(nullptr);
            logged = err.text();
        }
        qputenv("HOME", savedHome);
        QDir::setCurrent(savedDir);
        QVERIFY2(logged.contains("Failed to create directory " + home + "/.Corvane"), qPrintable(logged));
        QVERIFY(!QFileInfo::exists(home + "/.Corvane"));
        QVERIFY(QFileInfo::exists(tmp.path() + "/QorVqUI.log"));
        QCOMPARE(g_qor_log_level.load(), int(QOR_LOG_DEBUG));
    }

    // Last: from here on the process logs into the file. The log lines end
    // up in $HOME/.Corvane/QorVqUI.log, the folder made on the way, and the
    // thread's end line follows them once the destructor has joined it.
    void logThreadWritesAndJoins() {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path() + "/user"));
        QVERIFY(QDir().mkpath(home.path() + "/user"));
        auto *debug = new QorVqUIDebug();
        initDebugThread(debug);
        qputenv("HOME", savedHome);
        QCOMPARE(QString::fromUtf8(g_qor_log_dir), home.path() + "/user/.Corvane");
        QCOMPARE(g_qor_log_level.load(), int(QOR_LOG_DEBUG));
        QVERIFY(debug->isRunning());
        QVERIFY(!debug->startThread());  // one thread per object

        QOR_DEBUG("log thread test marker %d\n", 42);
        QElapsedTimer clock;
        clock.start();
        delete debug;
        const qint64 took = clock.elapsed();
        QVERIFY2(took < 1900, qPrintable(QString::number(took)));

        QFile log(home.path() + "/user/.Corvane/QorVqUI.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        const int marker = text.indexOf("log thread test marker 42");
        QVERIFY2(marker >= 0, text.constData());
        QVERIFY(text.indexOf("debug thread starts") >= 0);
        QVERIFY(text.indexOf("debug thread ends") > marker);
    }
};

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
