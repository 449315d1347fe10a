// Desktop proxy deployment with a recording stand-in gsettings on PATH: the
// argument vectors, set/reset choice, outcome reported to the service, stored
// copies and restoration.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ObjDB.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "test_configuration_sandbox.h"

namespace {

class RecordingCommand : public CQorCommandLinux {
public:
    void addCommand(const char *text, bool priority) override {
        queued.emplace_back(text);
        priorities.push_back(priority);
    }
    std::vector<std::string> queued;
    std::vector<bool> priorities;
};

class ProxyClient : public CQorClientLinux {
public:
    ProxyClient() { m_pCommand = m_pRecorder = new RecordingCommand(); }
    RecordingCommand *Command() { return m_pRecorder; }

private:
    RecordingCommand *m_pRecorder;
};

class Proxy : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        bin_ = root_ + "/bin";
        log_ = root_ + "/gsettings.log";
        ASSERT_EQ(mkdir(bin_.c_str(), 0700), 0);
        oldPath_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
        Stub("");
    }
    void TearDown() override {
        setenv("PATH", oldPath_.c_str(), 1);
        ConfigSandbox::TearDown();
    }
    // The stand-in: one line per run, arguments joined by '|'; exits 1 for
    // a key named in failKey.
    // With withParent, each line starts with the pid of the process that ran it.
    void Stub(const std::string &failKey, bool withParent = false) {
        std::ofstream out(bin_ + "/gsettings");
        out << "#!/bin/sh\n(IFS='|'; printf '%s\\n' \"" << (withParent ? "$PPID|" : "") << "$*\") >> '"
            << log_ << "'\n";
        if (!failKey.empty())
            out << "[ \"$3\" = '" << failKey << "' ] && exit 1\n";
        out << "exit 0\n";
        out.close();
        chmod((bin_ + "/gsettings").c_str(), 0700);
    }
    std::string Calls() {
        std::string text = ReadFile(log_);
        unlink(log_.c_str());
        return text;
    }
    static std::string Message(const char *type, const char *bypass) {
        std::ostringstream m;
        m << "<response><type>proxy-update</type><proxy-cmd-type>" << type << "</proxy-cmd-type>"
          << "<proxy-mode>manual</proxy-mode><proxy-http-host>px</proxy-http-host>"
          << "<proxy-http-port>80</proxy-http-port><proxy-https-host>proxy.example</proxy-https-host>"
          << "<proxy-https-port>8443</proxy-https-port><proxy-bypass>" << bypass << "</proxy-bypass>"
          << "<proxy-autopac-url>http://u:secret@pac.example/p.pac</proxy-autopac-url></response>";
        return m.str();
    }
    void Handle(ProxyClient &c, const std::string &text) {
        ObjDB doc;
        ASSERT_TRUE(doc.SetDoc(text.c_str()));
        c.HandleProxyUpdate(&doc);
    }
    std::string bin_, log_, oldPath_;
};

TEST_F(Proxy, DeployWritesKeysInOrderStoresBothSetsAndReports) {
    SeedSystem("Settings",
               {{"pretunnel-proxy-mode", "auto"}, {"pretunnel-proxy-autoconfig-url", "http://old/p"}});
    ProxyClient c;
    Handle(c, Message("PROXY-DEPLOY", "a b;'c' &amp;\"d\""));
    EXPECT_EQ(Calls(),
              "set|org.gnome.system.proxy|mode|manual\n"
              "reset|org.gnome.system.proxy.http|host\n"
              "reset|org.gnome.system.proxy.http|port\n"
              "set|org.gnome.system.proxy.https|host|proxy.example\n"
              "set|org.gnome.system.proxy.https|port|8443\n"
              "reset|org.gnome.system.proxy.ftp|host\n"
              "reset|org.gnome.system.proxy.ftp|port\n"
              "reset|org.gnome.system.proxy.socks|host\n"
              "reset|org.gnome.system.proxy.socks|port\n"
              "set|org.gnome.system.proxy|ignore-hosts|a b;'c' &\"d\"\n"
              "set|org.gnome.system.proxy|autoconfig-url|http://u:secret@pac.example/p.pac\n");
    EXPECT_EQ(ReadUser("Settings", "tunnel-proxy-https-host"), "proxy.example");
    EXPECT_EQ(ReadUser("Settings", "pretunnel-proxy-mode"), "auto");
    ASSERT_EQ(c.Command()->queued.size(), 1u);
    EXPECT_EQ(c.Command()->queued[0],
              "<request><type>proxy-update</type><proxy-cmd-type>PROXY-DEPLOY</proxy-cmd-type>"
              "<proxy-update-status>proxy-update-success</proxy-update-status></request>");
    EXPECT_TRUE(c.Command()->priorities[0]);

    // Stop: the pre-tunnel settings go back; every key is written.
    RestoreProxy(&c, 1);
    const std::string restore = Calls();
    EXPECT_EQ(restore.rfind("set|org.gnome.system.proxy|mode|auto\n", 0), 0u);
    EXPECT_NE(restore.find("set|org.gnome.system.proxy|autoconfig-url|http://old/p\n"), std::string::npos);
    EXPECT_EQ(std::count(restore.begin(), restore.end(), '\n'), 11);
}

TEST_F(Proxy, FailingKeyReportsFailureAfterWritingTheRest) {
    Stub("host");
    ProxyClient c;
    const int32_t level = g_qor_log_level;
    g_qor_log_level = QOR_LOG_DEBUG;
    ::testing::internal::CaptureStderr();
    Handle(c, Message("proxy-deploy", ""));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    g_qor_log_level = level;
    EXPECT_NE(logged.find("autoconfig-url http://u:******@pac.example"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("secret"), std::string::npos);
    const std::string calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 11);
    ASSERT_EQ(c.Command()->queued.size(), 1u);
    EXPECT_NE(c.Command()->queued[0].find("<proxy-update-status>proxy-update-failed<"), std::string::npos);
    EXPECT_EQ(ReadUser("Settings", "tunnel-proxy-mode"), "manual");
}

// A stop's restore is one process, whatever the number of keys: under load
// each process start costs the stop time.
TEST_F(Proxy, RestoreRunsAllKeysFromOneProcess) {
    WriteUser("Settings", "pretunnel-proxy-mode", "manual");
    WriteUser("Settings", "pretunnel-proxy-http-host", "proxy.example");
    Stub("", true);
    ProxyClient c;
    RestoreProxy(&c, 1);
    std::istringstream calls(Calls());
    std::vector<std::string> parents;
    for (std::string line; std::getline(calls, line);)
        parents.push_back(line.substr(0, line.find('|')));
    ASSERT_EQ(parents.size(), 11u);
    EXPECT_EQ(std::count(parents.begin(), parents.end(), parents[0]), 11)
        << "more than one process ran the keys";
    EXPECT_NE(parents[0], std::to_string(getpid())) << "the agent ran each key itself";
}

// An empty or relative element in PATH does not make the restore run a
// gsettings from the current folder (another user's, it may be).
TEST_F(Proxy, RestoreNeverRunsAGsettingsOfTheCurrentFolder) {
    WriteUser("Settings", "pretunnel-proxy-mode", "manual");
    const std::string here = root_ + "/here";
    ASSERT_EQ(mkdir(here.c_str(), 0700), 0);
    const std::string planted = root_ + "/planted.log";
    std::ofstream(here + "/gsettings") << "#!/bin/sh\necho \"$*\" >> '" << planted << "'\n";
    chmod((here + "/gsettings").c_str(), 0700);
    char was[4096];
    ASSERT_TRUE(getcwd(was, sizeof(was)));
    ASSERT_EQ(chdir(here.c_str()), 0);
    for (const std::string &path : {":" + bin_ + ":" + oldPath_, ".:" + bin_, "here/..:" + bin_}) {
        setenv("PATH", path.c_str(), 1);
        ProxyClient c;
        RestoreProxy(&c, 1);
        EXPECT_NE(Calls().find("set|org.gnome.system.proxy|mode|manual"), std::string::npos) << path;
        EXPECT_EQ(ReadFile(planted), "") << "PATH=" << path;
    }
    ASSERT_EQ(chdir(was), 0);
}

TEST_F(Proxy, RestoreMessageEmptiesPretunnelAndStopRestoresNothing) {
    WriteUser("Settings", "pretunnel-proxy-mode", "auto");
    ProxyClient c;
    Handle(c, Message("proxy-restore", ""));
    Calls();
    EXPECT_EQ(ReadUser("Settings", "pretunnel-proxy-mode"), "");
    RestoreProxy(&c, 1);
    EXPECT_EQ(Calls(), "");
    WriteUser("Settings", "pretunnel-proxy-mode", "x");
    RestoreProxy(&c, 1);
    EXPECT_EQ(Calls(), "");
    RestoreProxy(&c, 7);
    EXPECT_EQ(Calls(), "");
}

}  // namespace
