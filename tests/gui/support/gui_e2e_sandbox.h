// Set-up shared by the GUI's end-to-end tests against the real agent. The
// program starts as root inside run-in-ns.sh --root: the agent sandbox starts
// the stand-in service as root and QorVqA as the test user, then
// RunGuiAsTestUser forks a child that drops to the test user and runs the GUI
// side, while the parent stays root to stop the service afterwards.
//
// GuiLink is the GUI side: the socket, the status model, the status handler
// and the command objects, with every agent message routed as the main window
// routes it (handshake steps first, then the dispatch list by reply type).
#pragma once

#include <iostream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QtTest>

#include "FakeAgent.h"
#include "QorVqUICmdClear.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdInit.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "agent_sandbox.h"

namespace gui_e2e {

// The agent sandbox driven by hand, outside a gtest run: Begin, seed what the
// case needs, Launch.
class Sandbox : public e2e::AgentSandbox {
public:
    void TestBody() override {}
    using e2e::AgentSandbox::AgentLog;
    using e2e::AgentSandbox::LogDir;
    using e2e::AgentSandbox::SeedCredential;
    using e2e::AgentSandbox::SetUp;
    using e2e::AgentSandbox::TearDown;
    using e2e::AgentSandbox::UserFile;

    bool Begin() {
        SetUp();
        return !HasFailure() && !IsSkipped();
    }
    // Starts the service with the script (empty: its built-in sign-in flow)
    // and the agent, and waits until the agent accepts GUI connections.
    bool Launch(const std::string &script) {
        StartService(script);
        if (!HasFailure())
            StartAgent();
        m_launched = !HasFailure() && WaitAgentLog("SocketMonitor started.");
        return m_launched;
    }
    bool Launched() const { return m_launched; }
    // Whether the agent's log shows a request of this type, holding text,
    // sent on to the service (the service's own record is root's alone).
    bool SentToService(const std::string &type, const std::string &text = std::string()) {
        const std::string log = AgentLog();
        const std::string command = "Command = <request><type>" + type + "</type>";
        for (size_t at = log.find(command); at != std::string::npos; at = log.find(command, at + 1)) {
            const std::string line = log.substr(at, log.find('\n', at) - at);
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }
    std::string Home() const { return m_home; }
    uid_t Uid() const { return m_uid; }
    gid_t Gid() const { return m_gid; }

private:
    bool m_launched = false;
};

// Runs gui(argc, argv) as the test user in a child (HOME the sandbox's home)
// and tears the sandbox down: the program's exit code (77 when skipped).
template <typename Gui>
int RunGuiAsTestUser(Sandbox &box, int argc, char **argv, Gui gui) {
    if (!box.Launched()) {
        const bool skipped = box.IsSkipped();
        box.TearDown();
        if (!skipped)
            std::cerr << "---- agent log (end) ----\n" << e2e::Tail(box.AgentLog(), 60);
        return skipped ? 77 : 1;
    }
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(box.Gid(), box.Gid(), box.Gid()) != 0 ||
            setresuid(box.Uid(), box.Uid(), box.Uid()) != 0)
            _exit(126);
        const std::string runtime = box.Home() + "/run";
        if (mkdir(runtime.c_str(), 0700) != 0)
            _exit(126);
        setenv("HOME", box.Home().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // exit, not _exit: the leak check runs at exit.
        exit(gui(argc, argv));
    }
    int status = 0;
    const bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status);
    const int rc = ran ? WEXITSTATUS(status) : 1;
    if (rc != 0)
        std::cerr << "---- agent log (end) ----\n" << e2e::Tail(box.AgentLog(), 80);
    box.TearDown();
    return rc;
}

// The GUI side against the agent. Construct after QApplication, on the GUI
// thread; call handshake() from a test function before anything else.
class GuiLink {
public:
    enum Step { WaitConfig, WaitLastState, Done };

    GuiLink() {
        for (QorVqUICmdBase *cmd :
             {static_cast<QorVqUICmdBase *>(&general), static_cast<QorVqUICmdBase *>(&init),
              static_cast<QorVqUICmdBase *>(&connect), static_cast<QorVqUICmdBase *>(&clear)})
            cmd->setSocketAndStatusMgr(&sock, &status);
        handler.setStatusMgr(&status);
        QObject::connect(&sock, &QorVqUISocket::dataReceived, &sock,
                         [this](const QString &msg) { route(msg); });
        // The handshake's resend while the configuration is awaited.
        resend.setInterval(2000);
        QObject::connect(&resend, &QTimer::timeout, &resend,
                         [this] { (void)general.sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs()); });
        QObject::connect(&general, &QorVqUICmdGeneral::firstGetConfigRcvd, &general, [this] {
            resend.stop();
            step = WaitLastState;
            init.vqInitialize();
        });
        QObject::connect(&init, &QorVqUICmdInit::initialVqAResponse, &init,
                         [this](bool isConnect, const QString &msg) {
                             step = Done;
                             initial << isConnect;
                             if (isConnect)
                                 connect.HandleRespFromVqA(msg);
                             else
                                 handler.HandleRespFromVqA(msg);
                         });
    }

    // Connects, then get_config and retrieve-last-state; fails the running
    // test function when a step does not complete.
    void handshake() {
        // Not QTRY: it evaluates its expression again after success.
        QElapsedTimer waited;
        waited.start();
        bool connected = false;
        while (!(connected = sock.connectToVqa()) && waited.elapsed() < 10000)
            QTest::qWait(100);
        QVERIFY(connected);
        QVERIFY(general.sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs()));
        resend.start();
        QTRY_VERIFY2_WITH_TIMEOUT(step != WaitConfig, qPrintable(log()), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(step == Done, qPrintable(log()), 15000);
    }

    // Asks for the configuration and waits for the answer: what the agent
    // sent before it has then arrived.
    bool roundTrip() {
        const int seen = received.size();
        if (!general.sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs()))
            return false;
        return QTest::qWaitFor(
            [&] {
                for (int i = seen; i < received.size(); ++i)
                    if (FakeAgent::typeOf(received.at(i)) == QLatin1String("get_config"))
                        return true;
                return false;
            },
            15000);
    }

    QString log() const { return received.join(QLatin1Char('\n')); }

    static bool isGeneral(const QString &type) {
        for (int i = 0; i < GENERAL_CMD_COUNT; ++i)
            if (i != GENERAL_START_GUI &&
                QorVqUICmdGeneral::generalCmdName(static_cast<GeneralCmdType>(i)) == type)
                return true;
        return false;
    }

    QorVqUISocket sock;
    QorVqUIStatusMgr status;
    QorVqUICmdGeneral general;
    QorVqUICmdInit init;
    QorVqUICmdConnect connect;
    QorVqUICmdClear clear;
    QorVqUIStatusHandler handler;
    QTimer resend;
    Step step = WaitConfig;
    QStringList received;  // every message, in order
    QList<bool> initial;   // the handshake's verdicts on the first message

private:
    void route(const QString &msg) {
        received << msg;
        const QString type = FakeAgent::typeOf(msg);
        if (step == WaitConfig) {
            if (type == QLatin1String("get_config"))
                general.HandleGeneralRespFromVqA(msg);
            return;
        }
        if (step == WaitLastState) {
            init.HandleRespFromVqA(msg);
            return;
        }
        if (isGeneral(type)) {
            general.HandleGeneralRespFromVqA(msg);
            return;
        }
        static const QStringList connectTypes = {
            "user_credential",        "saml-pre-login",        "challenge",       "portal",
            "lock-down-notification", "invalid_server_cert",   "invalid-gateway", "select_gateway",
            "change-password",        "change-password-result"};
        if (connectTypes.contains(type))
            connect.HandleRespFromVqA(msg);
        // The stand-in's "hip" never names a changed portal configuration.
        if (type == QLatin1String("status") || type == QLatin1String("hip") ||
            type == QLatin1String("hip-notifications"))
            handler.HandleRespFromVqA(msg);
        if (type == QLatin1String("clear") || type == QLatin1String("confirm-required") ||
            type == QLatin1String("saml-logout"))
            clear.HandleRespFromVqA(msg);
    }
};

}  // namespace gui_e2e
