// Default-browser sign-in relay: the launcher (with a recording stand-in
// xdg-open on PATH), the page folders and the decoding of a response file into
// one saml-pre-login request and one saml-response message.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ObjDB.h"
#include "QorClientLinux.h"
#include "QorDefaultBrowserLinux.h"
#include "QorVqIParser.h"
#include "test_configuration_sandbox.h"

namespace {

class RecordingParser : public CQorVqIParser {
public:
    using CQorVqIParser::CQorVqIParser;
    void handleVqiSamlPrelogin(ObjDB *request) override
    {
        ++calls;
        const char *cookie = request->GetValue("prelogin-cookie");
        const char *user = request->GetValue("saml-username");
        lastCookie = cookie ? cookie : "";
        lastUser = user ? user : "";
        hasEvil = request->GetValue("evil") != nullptr;
    }
    int calls = 0;
    std::string lastCookie, lastUser;
    bool hasEvil = false;
};

class TestClient : public CQorClientLinux {
public:
    using CQorClientLinux::CreateDataObjects;
    ~TestClient() override
    {
        m_bBrowserWatchStop.store(true);
        (void)qor_thread_join_ex(&m_browserWatchThread, 3000, nullptr);
    }
    RecordingParser *UseRecordingParser()
    {
        CreateDataObjects();
        delete m_pParser;
        auto *p = new RecordingParser(this);
        m_pParser = p;
        return p;
    }
    void RelayToUI(const CString &type, const CString &text) override
    {
        relayed.push_back(std::string(type.GetString()) + "|" + text.GetString());
    }
    std::vector<std::string> relayed;
};

class Browser : public ConfigSandbox {
protected:
    void SetUp() override
    {
        ConfigSandbox::SetUp();
        const char *home = getenv("HOME");
        const char *path = getenv("PATH");
        oldHome_ = home ? home : "";
        oldPath_ = path ? path : "";
        setenv("HOME", user_.c_str(), 1);
        bin_ = root_ + "/bin";
        record_ = root_ + "/args.txt";
        ASSERT_EQ(mkdir(bin_.c_str(), 0700), 0);
        std::ofstream(bin_ + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record_
                                          << "'; done\n";
        chmod((bin_ + "/xdg-open").c_str(), 0700);
        setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("HOME", oldHome_.c_str(), 1);
        setenv("PATH", oldPath_.c_str(), 1);
        ConfigSandbox::TearDown();
    }
    // The stand-in runs detached: wait for its record.
    std::string Recorded()
    {
        for (int i = 0; i < 50; ++i) {
            std::ifstream in(record_);
            std::stringstream s;
            s << in.rdbuf();
            if (!s.str().empty())
                return s.str();
            usleep(100000);
        }
        return std::string();
    }
    std::string oldHome_, oldPath_, bin_, record_;
};

TEST_F(Browser, UrlCheck)
{
    struct {
        const char *url;
        bool ok;
    } cases[] = {{"https://idp.example/sso?a=1&b=2", true}, {"http://idp.example/", false},
                 {"https://", false},                       {"https://a b", false},
                 {"https://a\tb", false},                   {"https://a\x01", false},
                 {"HTTPS://a", false},                      {nullptr, false}};
    for (auto &c : cases)
        EXPECT_EQ(qor_browser_url_is_safe(c.url), c.ok) << (c.url ? c.url : "(null)");
}

TEST_F(Browser, RedirectLaunchPassesUrlAsOneArgument)
{
    CQorDefaultBrowserLinux launcher;
    launcher.start("REDIRECT", "https://idp.example/sso?x=1;touch${IFS}y&z=$(id)");
    EXPECT_EQ(Recorded(), "https://idp.example/sso?x=1;touch${IFS}y&z=$(id)\n");
}

TEST_F(Browser, UnsafeRedirectIsRefused)
{
    CQorDefaultBrowserLinux launcher;
    launcher.start("REDIRECT", "http://idp.example/");
    launcher.start("REDIRECT", "https://idp.example/ --new-window");
    usleep(300000);
    EXPECT_NE(access(record_.c_str(), F_OK), 0);
}

TEST_F(Browser, PostPageIsWrittenPrivateAndUnchanged)
{
    CQorDefaultBrowserLinux launcher;
    launcher.start("POST", "<form>100% sure</form>");
    std::string page = user_ + "/Vq_HTML/saml.html";
    EXPECT_EQ(Recorded(), page + "\n");
    std::ifstream in(page);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "<form>100% sure</form>");
    struct stat st;
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((user_ + "/Vq_HTML").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Browser, SymlinkedFolderIsRefused)
{
    std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), (user_ + "/Vq_HTML").c_str()), 0);
    TestClient client;
    EXPECT_EQ(client.initDefaultBrowser(), -1);
    CQorDefaultBrowserLinux launcher;
    launcher.start("POST", "<form/>");
    EXPECT_NE(access((elsewhere + "/saml.html").c_str(), F_OK), 0);
    EXPECT_NE(access((elsewhere + "/defaultbrowser").c_str(), F_OK), 0);
}

TEST_F(Browser, ResponseFileBecomesOneRequestAndDuplicateIsIgnored)
{
    TestClient client;
    RecordingParser *parser = client.UseRecordingParser();
    client.SetGuiConnected(true);
    ASSERT_EQ(client.initDefaultBrowser(), 0);
    struct stat st;
    ASSERT_EQ(stat(client.GetBrowserResponsePath(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((user_ + "/Vq_HTML/defaultbrowser").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // base64 of: <html><!-- <saml-auth-status>1</saml-auth-status><prelogin-cookie>a&amp;b</prelogin-cookie>
    // <saml-username>u&lt;1</saml-username><evil>x</evil> --></html>   (printf '%s' ... | base64 -w0)
    const std::string resp =
        "corvanecallback:PGh0bWw+PCEtLSA8c2FtbC1hdXRoLXN0YXR1cz4xPC9zYW1sLWF1dGgtc3RhdHVzPjxwcmVsb2dpbi1jb29raWU+YSZh"
        "bXA7YjwvcHJlbG9naW4tY29va2llPjxzYW1sLXVzZXJuYW1lPnUmbHQ7MTwvc2FtbC11c2VybmFtZT48ZXZpbD54PC9ldmlsPiAtLT48L2h0"
        "bWw+";
    for (int round = 0; round < 2; ++round) {
        std::ofstream(client.GetBrowserResponsePath().GetString()) << resp;
        for (int i = 0; i < 30 && parser->calls < 1; ++i)
            usleep(100000);
        usleep(300000);
    }
    EXPECT_EQ(parser->calls, 1);
    EXPECT_EQ(parser->lastCookie, "a&b");
    EXPECT_EQ(parser->lastUser, "u<1");
    EXPECT_FALSE(parser->hasEvil);
    ASSERT_EQ(client.relayed.size(), 1u);
    std::string expected = "saml-response|<request><uid>" + std::to_string(getuid()) +
                           "</uid><type>saml-response</type><saml-auth-status>1</saml-auth-status>"
                           "<prelogin-cookie>a&amp;b</prelogin-cookie><saml-username>u&lt;1</saml-username></request>";
    EXPECT_EQ(client.relayed[0], expected);
}

// The watcher thread reads the client: it must be gone when the client is.
TEST_F(Browser, WatcherEndsWithTheClient)
{
    auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    const auto before = threads();
    {
        TestClient client;
        ASSERT_EQ(client.initDefaultBrowser(), 0);
        EXPECT_EQ(threads(), before + 1);
    }
    EXPECT_EQ(threads(), before);
}

TEST_F(Browser, MalformedResponsesAreRefused)
{
    TestClient client;
    RecordingParser *parser = client.UseRecordingParser();
    client.SetGuiConnected(true);
    const char *cases[] = {
        " corvanecallback:AAAA",
        "corvanecallback:!!!not base64!!!",
        // base64 of "<html><!-- <saml-auth-status>1</saml-auth-status>" (no closing marker)
        "corvanecallback:PGh0bWw+PCEtLSA8c2FtbC1hdXRoLXN0YXR1cz4xPC9zYW1sLWF1dGgtc3RhdHVzPg==",
        "",
    };
    for (const char *c : cases)
        EXPECT_EQ(client.decodeHtmlresp(c), -1) << c;
    EXPECT_EQ(parser->calls, 0);
    EXPECT_TRUE(client.relayed.empty());
}

TEST_F(Browser, CasQueryIsRebuiltEscaped)
{
    TestClient client;
    client.UseRecordingParser();
    client.GetSamlState().bCas = true;
    EXPECT_EQ(std::string(client.buildCasAttributes("cas-as=1&un=a<b&token=t&1")),
              "<cas-auth-status>1</cas-auth-status><cas-username>a&lt;b</cas-username><token>t&amp;1</token>");
    EXPECT_EQ(std::string(client.GetSamlState().csCasToken.GetString()), "t&1");
    EXPECT_EQ(std::string(client.buildCasAttributes("retry=yes&cas-as=0")),
              "<retry>yes</retry><cas-auth-status>0</cas-auth-status>");
    EXPECT_EQ(std::string(client.buildCasAttributes("cas-as=0")), "<cas-auth-status>0</cas-auth-status>");
}

TEST(BrowserHash, KnownValues)
{
    EXPECT_EQ(qor_browser_resp_hash("abc"), 0xD0A67D98u);
    EXPECT_EQ(qor_browser_resp_hash("ab"), 0xC70EF6BDu);
    EXPECT_EQ(qor_browser_resp_hash("a"), 0x6C6F3FC5u);
}

}  // namespace
