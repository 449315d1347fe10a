// Set-up shared by the GUI's end-to-end tests against the real agent. The
// program starts as root inside run-in-ns.sh --root: the agent sandbox starts
// the stand-in service as root and QorVqA as the test user, then
// RunGuiAsTestUser forks a child that drops to the test user and runs the GUI
// side, while the parent stays root to stop the service afterwards (and, as
// the GUI side asks through AskRootSide, to stop and start it meanwhile).
//
// GuiLink is the GUI side: the socket, the status model, the status handler
// and the command objects, with every agent message routed as the main window
// routes it (handshake steps first, then the dispatch list by reply type).
#pragma once

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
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
    // The service going away and coming back (with its built-in flow and
    // these options), asked by the GUI side through AskRootSide.
    void StopService() { Stop(m_service, 2000); }
    bool StartServiceAgain(const std::string &flowOptions) {
        const std::string log = m_root + "/service.log";
        if (rename(log.c_str(), (log + "." + std::to_string(++m_serviceRuns)).c_str()) != 0)
            return false;
        StartService("flow " + flowOptions + "\n");
        return !HasFailure();
    }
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
    int m_serviceRuns = 0;
};

// The GUI side's line to the root side while it runs: one request a line
// ("stop-service", or "start-service OPTIONS"), answered "ok" or "fail".
inline int &RootSideFd(int which) {
    static int fds[2] = {-1, -1};  // 0: answers in, 1: requests out
    return fds[which];
}
inline bool AskRootSide(const std::string &request) {
    const std::string line = request + "\n";
    if (RootSideFd(1) < 0 ||
        write(RootSideFd(1), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return false;
    char answer[8] = {};
    for (size_t n = 0; n < sizeof(answer) - 1; ++n)
        if (read(RootSideFd(0), &answer[n], 1) != 1 || answer[n] == '\n')
            break;
    return std::string(answer) == "ok\n";
}

// Runs on the root side until the GUI side closes its end: each request
// acted on, then answered.
inline void ServeRootSide(Sandbox &box, int requests, int answers) {
    FILE *in = fdopen(requests, "r");
    for (char line[512]; in && fgets(line, sizeof(line), in);) {
        std::string request(line);
        request.erase(request.find_last_not_of('\n') + 1);
        bool ok = false;
        if (request == "stop-service") {
            box.StopService();
            ok = true;
        } else if (request.rfind("start-service", 0) == 0) {
            ok = box.StartServiceAgain(request.substr(std::string("start-service").size()));
        }
        const char *reply = ok ? "ok\n" : "fail\n";
        if (write(answers, reply, strlen(reply)) < 0)
            break;
    }
    if (in)
        fclose(in);
    close(answers);
}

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
    // Requests go up the first pipe, answers down the second; neither outlives an exec.
    int up[2], down[2];
    if (pipe2(up, O_CLOEXEC) != 0 || pipe2(down, O_CLOEXEC) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(up[0]);
        close(down[1]);
        RootSideFd(0) = down[0];
        RootSideFd(1) = up[1];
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
    close(up[1]);
    close(down[0]);
    if (child > 0)
        ServeRootSide(box, up[0], down[1]);
    else {
        close(up[0]);
        close(down[1]);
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
