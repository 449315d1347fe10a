// The GUI's handshake against the real agent and the stand-in service. Runs
// as root inside run-in-ns.sh --root: the agent sandbox starts the service as
// root and QorVqA as the test user (saved credential, built-in sign-in), then
// a child drops to the test user and runs the GUI side: the socket, the
// general and init commands, the status model and the status handler, routed
// as the main window routes during its handshake. The parent stays root to
// stop the service afterwards.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "FakeAgent.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdInit.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "agent_sandbox.h"

namespace {

// The agent sandbox driven by hand, outside a gtest run.
class GuiAgentSandbox : public e2e::AgentSandbox {
public:
    void TestBody() override {}
    using e2e::AgentSandbox::AgentLog;
    using e2e::AgentSandbox::SetUp;
    using e2e::AgentSandbox::TearDown;
    bool Start() {
        SetUp();
        if (HasFailure() || IsSkipped())
            return false;
        SeedCredential("alice", "pw");
        // Signs in only once the GUI's handshake is over and it asked for a
        // configuration refresh, so the connected status is pushed to it.
        StartService("wait-connect\nwait-request refresh-configuration 40000\nsignin alice\n");
        StartAgent();
        return !HasFailure() && WaitAgentLog("SocketMonitor started.");
    }
    std::string Home() const { return m_home; }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }
};

}  // namespace

class TestGuiAgentE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QorVqUISocket::setRetryPauseMsForTest(50);
    }

    // get_config, then retrieve-last-state (answered with a status, not a
    // connect-family message); a refresh request reaches the service, which
    // signs in, and the pushed status takes the model to connected.
    void handshakeReachesConnected() {
        QorVqUISocket sock;
        QorVqUIStatusMgr status;
        QorVqUICmdGeneral general;
        QorVqUICmdInit init;
        QorVqUIStatusHandler handler;
        general.setSocketAndStatusMgr(&sock, &status);
        init.setSocketAndStatusMgr(&sock, &status);
        handler.setStatusMgr(&status);

        enum Step { WaitConfig, WaitLastState, Done } step = WaitConfig;
        QStringList received;
        connect(&sock, &QorVqUISocket::dataReceived, this, [&](const QString &msg) {
            received << msg;
            const QString type = FakeAgent::typeOf(msg);
            if (step == WaitConfig) {
                if (type == QLatin1String("get_config"))
                    general.HandleGeneralRespFromVqA(msg);
            } else if (step == WaitLastState) {
                init.HandleRespFromVqA(msg);
            } else if (IsGeneral(type)) {
                general.HandleGeneralRespFromVqA(msg);
            } else {
                handler.HandleRespFromVqA(msg);
            }
        });
        QTimer resend;  // the handshake's resend while the configuration is awaited
        resend.setInterval(2000);
        connect(&resend, &QTimer::timeout, this,
                [&] { (void)general.sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs()); });
        connect(&general, &QorVqUICmdGeneral::firstGetConfigRcvd, this, [&] {
            resend.stop();
            step = WaitLastState;
            init.vqInitialize();
        });
        QList<bool> initial;
        connect(&init, &QorVqUICmdInit::initialVqAResponse, this, [&](bool isConnect, const QString &msg) {
            step = Done;
            initial << isConnect;
            if (!isConnect)
                handler.HandleRespFromVqA(msg);
        });

        // Not QTRY: it evaluates its expression again after success.
        QElapsedTimer waited;
        waited.start();
        bool connected = false;
        while (!(connected = sock.connectToVqa()) && waited.elapsed() < 10000)
            QTest::qWait(100);
        QVERIFY(connected);
        QVERIFY(general.sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs()));
        resend.start();
        QTRY_VERIFY2_WITH_TIMEOUT(step != WaitConfig, qPrintable(received.join('\n')), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(step == Done, qPrintable(received.join('\n')), 15000);
        QCOMPARE(initial, QList<bool>{false});
        QCOMPARE(status.getLastUrl(), QStringLiteral("portal.example.test"));
        QVERIFY(status.getState() != DISPLAY_CONNECTED);
        QVERIFY(general.sendCmd(GENERAL_REFRESH_CONFIGURATION, GeneralCmdArgs()));
        QTRY_VERIFY2_WITH_TIMEOUT(status.getState() == DISPLAY_CONNECTED, qPrintable(received.join('\n')), 30000);
    }

private:
    static bool IsGeneral(const QString &type) {
        for (int i = 0; i < GENERAL_CMD_COUNT; ++i)
            if (i != GENERAL_START_GUI && QorVqUICmdGeneral::generalCmdName(static_cast<GeneralCmdType>(i)) == type)
                return true;
        return false;
    }
};

namespace {

// The GUI side, as the test user; Qt is gone when it returns.
int RunGui(int argc, char **argv) {
    QApplication app(argc, argv);
    TestGuiAgentE2e test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace

int main(int argc, char **argv) {
    GuiAgentSandbox box;
    if (!box.Start()) {
        const bool skipped = box.IsSkipped();
        box.TearDown();
        if (!skipped)
            std::cerr << "---- agent log (end) ----\n" << e2e::Tail(box.AgentLog(), 60);
        return skipped ? 77 : 1;
    }
    const pid_t gui = fork();
    if (gui == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(box.Gid(), box.Gid(), box.Gid()) != 0 ||
            setresuid(box.Uid(), box.Uid(), box.Uid()) != 0)
            _exit(126);
        const std::string runtime = box.Home() + "/run";
        if (mkdir(runtime.c_str(), 0700) != 0)
            _exit(126);
        setenv("HOME", box.Home().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // exit, not _exit: the leak check runs at exit.
        exit(RunGui(argc, argv));
    }
    int status = 0;
    const bool ran = gui > 0 && waitpid(gui, &status, 0) == gui && WIFEXITED(status);
    const int rc = ran ? WEXITSTATUS(status) : 1;
    if (rc != 0)
        std::cerr << "---- agent log (end) ----\n" << e2e::Tail(box.AgentLog(), 80);
    box.TearDown();
    return rc;
}

#include "test_gui_agent_e2e.moc"
