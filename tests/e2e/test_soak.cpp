// Soak under faults, end to end: the real agent carries a few thousand
// numbered requests from the GUI link and the command-line queue to the
// stand-in service, which answers each with a notice naming it while it drops
// the link (at once, right after an answer, and gracefully, in turn) and sends
// split, paired and bad frames between good ones. Afterwards: every request
// reached the service exactly once and in order (its record), every request got
// its reply on its own path, the agent still runs with the descriptors and
// threads it had before the load, the per-user file still parses and holds the
// seeded credential, and no log or capture holds the password, passcode or
// sign-in cookie the test used.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "CTranslate.h"
#include "ObjDB.h"
#include "agent_sandbox.h"
#include "qor_base64.h"

namespace {

using e2e::AgentSandbox;
using e2e::PollUntil;
using e2e::ReadFile;

// Load and fault rhythm. GUI replies leave at most every 200 ms, so the GUI
// path carries fewer requests; every tenth request is a challenge.
constexpr int kGuiRequests = 100;
constexpr int kQueueRequests = 2000;
constexpr int kGuiWindow = 3;
// The agent drops a queue reply that finds the queue's 16 places full: at most
// eight requests wait for theirs.
constexpr int kQueueWindow = 8;
constexpr int kChallengeEvery = 10;
// The service's rhythm, in answers: drop, fault (rotating over six kinds), pre-login.
constexpr int kDropEvery = 175;
constexpr int kFaultEvery = 60;
constexpr int kPreloginEvery = 150;

const char kPairSeparator[] =
    "\x1f"
    "QOR-PAIR-SEP"
    "\x1f\x1e\x1d";

std::string RandomWord(const char *prefix) {
    std::random_device rd;
    std::string w(prefix);
    for (int i = 0; i < 12; ++i)
        w += "abcdefghijkmnpqrstuvwxyz23456789"[rd() % 32];
    return w;
}

size_t CountEntries(const std::string &dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
    return n;
}

// The text between <tag> and </tag> in line, or empty.
std::string Field(const std::string &line, const std::string &tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t a = line.find(open);
    const size_t b = a == std::string::npos ? a : line.find(close, a);
    return b == std::string::npos ? std::string() : line.substr(a + open.size(), b - a - open.size());
}

class Soak : public AgentSandbox {
protected:
    void SetUp() override {
        AgentSandbox::SetUp();
        m_password = RandomWord("Pw");
        m_passcode = RandomWord("Pc");
        m_cookie = RandomWord("Ck");
    }

    std::string As() const { return std::to_string(m_uid) + ":" + std::to_string(m_gid); }
    std::string Uid() const { return std::to_string(m_uid); }

    // Runs a stand-in with args; stdout to name.out, stderr to name.err.
    int Run(const std::string &program, const std::string &args, const std::string &name) {
        const std::string cmd = std::string(QOR_BINARY_DIR) + "/" + program + " " + args + " >'" + m_root +
                                "/" + name + ".out' 2>'" + m_root + "/" + name + ".err'";
        const int st = system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string Err(const std::string &name) const { return ReadFile(m_root + "/" + name + ".err"); }
    int Lines(const std::string &name) const {
        return e2e::CountOf(ReadFile(m_root + "/" + name + ".out"), "\n");
    }

    // A connect with the typed password for a numbered gateway, and a challenge answer.
    std::string Connect(const char *path) const {
        return "'<request><type>connect</type><uid>" + Uid() + "</uid><user>alice</user><password>" +
               m_password + "</password><gateway>soak-" + path +
               ".{seq}</gateway><manual>no</manual></request>'";
    }
    std::string Challenge(const char *path) const {
        return "'<request><type>challenge</type><uid>" + Uid() + "</uid><secure-id>" + m_passcode + path +
               ".{seq}</secure-id></request>'";
    }
    int RunGui(int count, const std::string &name, const char *path = "g") {
        return Run("qor-guiclient",
                   "--as " + As() + " --repeat " + std::to_string(count) + " --window " +
                       std::to_string(kGuiWindow) + " --every " + std::to_string(kChallengeEvery) +
                       " --wait 20000 --send " + Connect(path) + " --send " + Challenge(path),
                   name);
    }
    int RunCli(int count, const std::string &name, const char *path = "q") {
        return Run("qor-cli",
                   "--as " + As() + " --repeat " + std::to_string(count) + " --window " +
                       std::to_string(kQueueWindow) + " --every " + std::to_string(kChallengeEvery) +
                       " --timeout 20000 --alt " + Challenge(path) + " raw " + Connect(path),
                   name);
    }

    // The numbers of the recorded soak requests of one path and kind, in order.
    std::vector<int> Recorded(const std::string &type, const std::string &tag,
                              const std::string &prefix) const {
        std::vector<int> out;
        for (const std::string &line : Requests(type)) {
            const std::string v = Field(line, tag);
            if (v.compare(0, prefix.size(), prefix) == 0)
                out.push_back(atoi(v.c_str() + prefix.size()));
        }
        return out;
    }
    static std::vector<int> Expected(int from, int to, bool challenges) {
        std::vector<int> out;
        for (int i = from; i <= to; ++i)
            if ((i % kChallengeEvery == 0) == challenges)
                out.push_back(i);
        return out;
    }
    // Connects go out in the order queued. Challenges are queued with
    // priority, and priority requests queued together go out newest first:
    // for them only exactly once is checked.
    // The numbers of want missing from got (or there more than once).
    static std::string Difference(std::vector<int> got, const std::vector<int> &want) {
        std::sort(got.begin(), got.end());
        std::string out;
        for (int n : want) {
            const auto range = std::equal_range(got.begin(), got.end(), n);
            if (range.second - range.first != 1)
                out += " " + std::to_string(n) + "x" + std::to_string(range.second - range.first);
        }
        return out.empty() ? " none" : out;
    }
    void ExpectPath(const char *path, int count) {
        const std::string p(path);
        const std::vector<int> connects =
            Recorded("invalid-gateway-credential", "gateway", "soak-" + p + ".");
        EXPECT_EQ(connects, Expected(1, count, false))
            << "connects of path " << p
            << " lost, doubled or out of order; not once:" << Difference(connects, Expected(1, count, false));
        std::vector<int> challenges = Recorded("challenge", "secure-id", "#" + m_passcode + p + ".");
        std::sort(challenges.begin(), challenges.end());
        EXPECT_EQ(challenges, Expected(1, count, true)) << "challenges of path " << p << " lost or doubled";
    }

    std::string Proc(const char *what) const { return "/proc/" + std::to_string(m_agent) + "/" + what; }
    // Waits until descriptors and threads hold still for a second; false when they never do.
    bool Settle(size_t &fds, size_t &threads, int timeoutMs = 10000) {
        int still = 0;
        fds = CountEntries(Proc("fd"));
        threads = CountEntries(Proc("task"));
        return PollUntil(timeoutMs, [&] {
            const size_t f = CountEntries(Proc("fd")), t = CountEntries(Proc("task"));
            still = f == fds && t == threads ? still + 1 : 0;
            fds = f;
            threads = t;
            return still >= 10;
        });
    }

    // The user, separator and password of the saved pair in the per-user file.
    void ExpectSeededCredential() {
        const std::string text = UserFile();
        ObjDB doc;
        ASSERT_TRUE(doc.SetDoc(text.c_str())) << "the per-user file no longer parses";
        strlcpy(g_qor_log_dir, (LogDir() + "/").c_str(), sizeof(g_qor_log_dir));
        char user[256] = "", cp[2048] = "";
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        ASSERT_NE(key.GetValueString("username", user, sizeof(user)), nullptr);
        ASSERT_NE(key.GetValueString("LatestCP", cp, sizeof(cp)), nullptr);
        EXPECT_STREQ(user, "alice");
        std::vector<unsigned char> raw(sizeof(cp));
        const int rawLen = qor_base64_decode(raw.data(), cp, static_cast<int>(strlen(cp)));
        ASSERT_GT(rawLen, 0) << "the saved pair is not base64";
        std::vector<char> plain(static_cast<size_t>(rawLen) + 1);
        int plainLen = 0;
        CTranslate cipher;
        ASSERT_EQ(cipher.dec(raw.data(), rawLen, plain.data(), static_cast<int>(plain.size()), &plainLen), 0);
        EXPECT_EQ(std::string(plain.data(), static_cast<size_t>(plainLen)),
                  std::string("alice") + kPairSeparator + m_password)
            << "the saved credential changed";
    }

    // Every file of the case but the service's record and script (which hold
    // the deciphered requests and the cookie by design) is free of the secrets.
    void ExpectNoSecretInFiles() {
        int files = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(m_root)) {
            if (!entry.is_regular_file())
                continue;
            const std::string path = entry.path().string();
            if (path == m_root + "/requests.txt" || path == m_root + "/script.txt")
                continue;
            ++files;
            const std::string text = ReadFile(path);
            for (const std::string &secret : {m_password, m_passcode, m_cookie})
                EXPECT_EQ(text.find(secret), std::string::npos) << path << " holds a secret of the test";
        }
        EXPECT_GE(files, 8) << "the logs were not found";
    }

    std::string m_password, m_passcode, m_cookie;
};

TEST_F(Soak, RequestsThroughDropsAndBadFramesArriveOnceInOrderAndNothingLeaks) {
    const auto started = std::chrono::steady_clock::now();
    SeedCredential("alice", m_password);
    SeedValues("QorMSAgent", {{"DebugLevel", "6"}});  // the most the agent ever logs
    StartService("wait-connect\nsoak " + std::to_string(kDropEvery) + " " + std::to_string(kFaultEvery) +
                 " " + std::to_string(kPreloginEvery) + " " + m_cookie + "\n");
    StartAgent();
    ASSERT_TRUE(WaitAgentLog("SocketMonitor started.")) << "agent did not start";
    ASSERT_TRUE(
        PollUntil(8000, [&] { return Run("qor-guiclient", "--as " + As() + " --wait 100", "probe") == 0; }));

    // Warm-up on both paths, so what the agent opens once is open before the baseline.
    ASSERT_EQ(RunGui(2, "warm-gui", "wg"), 0) << Err("warm-gui");
    ASSERT_EQ(RunCli(2, "warm-cli", "wq"), 0) << Err("warm-cli");
    size_t baseFds = 0, baseThreads = 0;
    ASSERT_TRUE(Settle(baseFds, baseThreads)) << "the agent's descriptors or threads never held still";

    const auto load = std::chrono::steady_clock::now();
    EXPECT_EQ(RunGui(kGuiRequests, "gui"), 0) << Err("gui");
    EXPECT_EQ(Lines("gui"), kGuiRequests);
    const auto guiMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - load)
            .count();
    EXPECT_EQ(RunCli(kQueueRequests, "cli"), 0)
        << Err("cli") << "queue sends failed: " << e2e::CountOf(AgentLog(), "Message send to VqI failed")
        << ", bad length fields: " << e2e::CountOf(AgentLog(), "bad frame length field")
        << ", undecipherable: " << e2e::CountOf(AgentLog(), "decrypting data failed");
    EXPECT_EQ(Lines("cli"), kQueueRequests);
    const auto loadMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - load)
            .count();

    ASSERT_EQ(waitpid(m_agent, nullptr, WNOHANG), 0) << "the agent ended under the load";
    size_t fds = 0, threads = 0;
    EXPECT_TRUE(PollUntil(
        15000, [&] { return Settle(fds, threads, 3000) && fds == baseFds && threads == baseThreads; }))
        << "descriptors " << baseFds << " -> " << fds << ", threads " << baseThreads << " -> " << threads;

    // The record is complete once the service has stopped.
    Stop(m_service, 3000);
    ExpectPath("g", kGuiRequests);
    ExpectPath("q", kQueueRequests);
    ExpectSeededCredential();
    const std::string service = ReadFile(m_root + "/service.log");
    const size_t summary = service.rfind("soak answered");
    ASSERT_NE(summary, std::string::npos) << "the service played no soak";
    int answered = 0, drops = 0, splits = 0, pairs = 0, malformed = 0, prelogins = 0;
    ASSERT_EQ(sscanf(service.c_str() + summary,
                     "soak answered %d drops %d split %d paired %d malformed %d prelogin %d", &answered,
                     &drops, &splits, &pairs, &malformed, &prelogins),
              6);
    const long long caseMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::cerr << "[ soak ] GUI " << kGuiRequests << " + queue " << kQueueRequests << " requests in " << loadMs
              << " ms (GUI " << guiMs << " ms, case " << caseMs << " ms); service answered " << answered
              << ", drops " << drops << ", split " << splits << ", paired " << pairs << ", malformed "
              << malformed << ", pre-login " << prelogins << "\n";
    EXPECT_EQ(answered, kGuiRequests + kQueueRequests + 4);
    // Every bad frame was refused with a log line and the link closed.
    EXPECT_EQ(service.find("kept the link after a bad frame"), std::string::npos);
    for (const char *refusal : {"bad frame length field", "decrypting data failed"})
        EXPECT_NE(AgentLog().find(refusal), std::string::npos) << "no \"" << refusal << "\" in the agent log";
    EXPECT_GE(drops, (kGuiRequests + kQueueRequests) / kDropEvery);
    EXPECT_GE(malformed, (kGuiRequests + kQueueRequests) / kFaultEvery / 3);
    // A clean stop after the load, without a sanitizer report from any program.
    ASSERT_EQ(kill(m_agent, SIGTERM), 0);
    int status = 0;
    EXPECT_TRUE(WaitExit(m_agent, 10000, &status)) << "the agent did not stop after the load";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "agent status " << status;
    for (const char *name : {"agent.out", "service.log", "gui.err", "cli.err"}) {
        const std::string text = ReadFile(m_root + "/" + name);
        for (const char *report : {"runtime error", "AddressSanitizer", "LeakSanitizer"})
            EXPECT_EQ(text.find(report), std::string::npos) << name << ":\n" << e2e::Tail(text, 30);
    }
    ExpectNoSecretInFiles();
}

}  // namespace
