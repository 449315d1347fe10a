// Default-browser sign-in relay: the launcher (with a recording stand-in
// xdg-open on PATH), the page folders and the decoding of a response file into
// one saml-pre-login request and one saml-response message.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ObjDB.h"
#include "QorClientLinux.h"
#include "QorDefaultBrowserLinux.h"
#include "QorVqIParser.h"
#include "qor_test_sanitizer.h"
#include "qor_test_wait.h"
#include "test_configuration_sandbox.h"

namespace {

// Runs the launcher and the client against a throwaway home folder and checks what leaves them.
// The Browser fixture points HOME at the sandbox and puts a script named xdg-open first on PATH,
// which writes down its arguments for the launch tests to compare. The response tests use
// TestClient with RecordingParser in place of the real parser: a page is written to the response
// file, a watcher thread picks it up, and the test polls until the relayed messages arrive. The
// other tests call the checking, decoding and hashing functions directly.
class RecordingParser : public CQorVqIParser {
public:
    using CQorVqIParser::CQorVqIParser;
    // The base handler is not called, so the request ends here. Its values are copied into
    // strings, with a missing field kept as empty, so the test does not hold pointers into the
    // request.
    void handleVqiSamlPrelogin(ObjDB *request) override {
        ++calls;
        const char *cookie = request->GetValue("prelogin-cookie");
        const char *user = request->GetValue("saml-username");
        lastCookie = cookie ? cookie : "";
        lastUser = user ? user : "";
        hasEvil = request->GetValue("evil") != nullptr;
    }
    std::atomic<int> calls{0};  // the watcher thread counts, the test reads
    // These fields have no lock. The test reads them only after it has seen the relayed message,
    // so it relies on the parser being called before the relay.
    std::string lastCookie, lastUser;
    bool hasEvil = false;
};

class TestClient : public CQorClientLinux {
public:
    using CQorClientLinux::CreateDataObjects;
    // The watcher has to end here and not in the base class: by then relayLock and relayed would
    // be destroyed and RelayToUI would no longer reach this override. The flag is set before the
    // join, which would otherwise wait for a thread that was not told to stop.
    ~TestClient() override {
        m_bBrowserWatchStop.store(true);
        (void)qor_thread_join_ex(&m_browserWatchThread, 3000, nullptr);
    }
    // CreateDataObjects comes first because it sets up the parser that is replaced. Call this
    // before initDefaultBrowser, so that the watcher does not run while the parser is swapped. The
    // test only reads through the returned pointer and does not delete it.
    RecordingParser *UseRecordingParser() {
        CreateDataObjects();
        delete m_pParser;
        auto *p = new RecordingParser(this);
        m_pParser = p;
        return p;
    }
    void RelayToUI(const CString &type, const CString &text) override {
        std::lock_guard<std::mutex> hold(relayLock);
        // Type and text are joined as "type|text", so one string comparison checks both.
        relayed.push_back(std::string(type.GetString()) + "|" + text.GetString());
    }
    std::vector<std::string> Relayed() {
        std::lock_guard<std::mutex> hold(relayLock);
        // Returns a copy made under the lock, which the test can examine while the watcher goes on
        // adding.
        return relayed;
    }
    std::mutex relayLock;  // the watcher thread relays while the test reads
    std::vector<std::string> relayed;
};

class Browser : public ConfigSandbox {
protected:
    void SetUp() override {
        // The base goes first: root_ and user_ are used below.
        ConfigSandbox::SetUp();
        const char *home = getenv("HOME");
        const char *path = getenv("PATH");
        // Copied into strings before setenv, which may invalidate the pointers from getenv. An
        // unset variable gives null, which a string cannot take.
        oldHome_ = home ? home : "";
        oldPath_ = path ? path : "";
        setenv("HOME", user_.c_str(), 1);
        bin_ = root_ + "/bin";
        record_ = root_ + "/args.txt";
        ASSERT_EQ(mkdir(bin_.c_str(), 0700), 0);
        // Each argument is appended on a line of its own, so a URL split in two would show as two
        // lines. The temporary stream closes at the end of the statement, so the script is
        // complete before it can be run.
        std::ofstream(bin_ + "/xdg-open")
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record_ << "'; done\n";
        chmod((bin_ + "/xdg-open").c_str(), 0700);
        setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    }
    void TearDown() override {
        setenv("HOME", oldHome_.c_str(), 1);
        setenv("PATH", oldPath_.c_str(), 1);
        ConfigSandbox::TearDown();
    }
    // The stand-in runs detached: wait for its record.
    std::string Recorded() {
        std::string text;
        (void)qortest::PollUntil(kDeadlineMs, [&] {
            std::ifstream in(record_);
            std::stringstream s;
            s << in.rdbuf();
            text = s.str();
            // The first look that finds text ends the wait. On a timeout the result is empty and
            // the caller's comparison fails.
            return !text.empty();
        });
        return text;
    }
    // Sanitizers slow the code down, so such builds get twice the time.
    static constexpr int kDeadlineMs = QOR_TEST_SANITIZED ? 30000 : 15000;
    std::string oldHome_, oldPath_, bin_, record_;
};

TEST_F(Browser, UrlCheck) {
    struct {
        const char *url;
        bool ok;
    } cases[] = {{"https://idp.example/sso?a=1&b=2", true},
                 {"http://idp.example/", false},
                 {"https://", false},
                 {"https://a b", false},
                 {"https://a\tb", false},
                 {"https://a\x01", false},
                 {"HTTPS://a", false},
                 {nullptr, false}};
    // Null is replaced in the message because a null char pointer must not be streamed.
    for (auto &c : cases)
        EXPECT_EQ(qor_browser_url_is_safe(c.url), c.ok) << (c.url ? c.url : "(null)");
}

TEST_F(Browser, RedirectLaunchPassesUrlAsOneArgument) {
    CQorDefaultBrowserLinux launcher;
    // The URL is full of shell syntax. Had a shell read it, it would have been cut at the ';' and
    // $(id) replaced by output; the single unchanged line shows that neither happened.
    launcher.start("REDIRECT", "https://idp.example/sso?x=1;touch${IFS}y&z=$(id)");
    EXPECT_EQ(Recorded(), "https://idp.example/sso?x=1;touch${IFS}y&z=$(id)\n");
}

TEST_F(Browser, UnsafeRedirectIsRefused) {
    CQorDefaultBrowserLinux launcher;
    // The first is refused for its scheme, the second for the space, which could otherwise bring
    // in a browser option.
    launcher.start("REDIRECT", "http://idp.example/");
    launcher.start("REDIRECT", "https://idp.example/ --new-window");
    // A safe one after them: by its record, nothing else was launched.
    launcher.start("REDIRECT", "https://idp.example/after");
    EXPECT_EQ(Recorded(), "https://idp.example/after\n");
}

TEST_F(Browser, PostPageIsWrittenPrivateAndUnchanged) {
    CQorDefaultBrowserLinux launcher;
    // The browser gets the path of the page, not its markup. The "% s" in the text is a valid
    // printf conversion, so a page used as a format string would come out changed.
    launcher.start("POST", "<form>100% sure</form>");
    std::string page = user_ + "/Vq_HTML/saml.html";
    EXPECT_EQ(Recorded(), page + "\n");
    std::ifstream in(page);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "<form>100% sure</form>");
    struct stat st;
    ASSERT_EQ(stat(page.c_str(), &st), 0);
    // The mask keeps the permission bits only, since st_mode also holds the file type. Page and
    // folder are open to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((user_ + "/Vq_HTML").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Browser, SymlinkedFolderIsRefused) {
    std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    // Vq_HTML already exists as a link to another folder. Client and launcher must both refuse it,
    // and the access checks at the end show that nothing was created through the link.
    ASSERT_EQ(symlink(elsewhere.c_str(), (user_ + "/Vq_HTML").c_str()), 0);
    TestClient client;
    EXPECT_EQ(client.initDefaultBrowser(), -1);
    CQorDefaultBrowserLinux launcher;
    launcher.start("POST", "<form/>");
    EXPECT_NE(access((elsewhere + "/saml.html").c_str(), F_OK), 0);
    EXPECT_NE(access((elsewhere + "/defaultbrowser").c_str(), F_OK), 0);
}

TEST_F(Browser, ResponseFileBecomesOneRequestAndDuplicateIsIgnored) {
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
        "corvanecallback:PGh0bWw+"
        "PCEtLSA8c2FtbC1hdXRoLXN0YXR1cz4xPC9zYW1sLWF1dGgtc3RhdHVzPjxwcmVsb2dpbi1jb29raWU+YSZh"
        "bXA7YjwvcHJlbG9naW4tY29va2llPjxzYW1sLXVzZXJuYW1lPnUmbHQ7MTwvc2FtbC11c2VybmFtZT48ZXZpbD54PC9ldmlsPiAt"
        "LT48L2h0"
        "bWw+";
    // The same page again, read by the watcher before another page is
    // written: the watcher takes them in turn, so a taken duplicate would be
    // the second call and the second relay.
    // base64 of: <html><!-- <saml-auth-status>1</saml-auth-status><prelogin-cookie>c</prelogin-cookie>
    // <saml-username>v</saml-username> --></html>
    const std::string other =
        "corvanecallback:PGh0bWw+"
        "PCEtLSA8c2FtbC1hdXRoLXN0YXR1cz4xPC9zYW1sLWF1dGgtc3RhdHVzPjxwcmVsb2dpbi1jb29raWU+YzwvcHJl"
        "bG9naW4tY29va2llPjxzYW1sLXVzZXJuYW1lPnY8L3NhbWwtdXNlcm5hbWU+IC0tPjwvaHRtbD4=";
    // The temporary stream closes with the statement, so the page is fully written before the wait
    // begins.
    std::ofstream(client.GetBrowserResponsePath().GetString()) << resp;
    ASSERT_TRUE(qortest::PollUntil(kDeadlineMs, [&] { return client.Relayed().size() >= 1; }));
    // The parser receives the values with entities decoded, "a&amp;b" as "a&b", while the relayed
    // text compared below has them escaped again.
    EXPECT_EQ(parser->lastCookie, "a&b");
    EXPECT_EQ(parser->lastUser, "u<1");
    // Elements outside the expected set must not reach the request, nor the relayed message.
    EXPECT_FALSE(parser->hasEvil);
    const int reads = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(reads, 0);
    // IN_CLOSE_NOWRITE reports the close of a file opened for reading, so the test's own write
    // does not trigger it. The watch is added before the page is written again, or a quick read
    // could be missed.
    ASSERT_GE(inotify_add_watch(reads, client.GetBrowserResponsePath(), IN_CLOSE_NOWRITE), 0);
    std::ofstream(client.GetBrowserResponsePath().GetString()) << resp;
    pollfd p = {reads, POLLIN, 0};
    // poll gives 1 when the event came and 0 on a timeout. The descriptor is closed before the
    // assertion, which leaves the test when it fails.
    const bool read = poll(&p, 1, kDeadlineMs) == 1;
    close(reads);
    ASSERT_TRUE(read) << "the watcher did not read the repeated page";
    std::ofstream(client.GetBrowserResponsePath().GetString()) << other;
    ASSERT_TRUE(qortest::PollUntil(kDeadlineMs, [&] { return client.Relayed().size() >= 2; }));

    const std::vector<std::string> relayed = client.Relayed();
    EXPECT_EQ(parser->calls, 2);
    EXPECT_EQ(parser->lastCookie, "c");
    EXPECT_EQ(parser->lastUser, "v");
    // An assertion that ends the test, because the lines below index both entries.
    ASSERT_EQ(relayed.size(), 2u);
    // The relayed message is built anew: it opens with the uid of this process and the type, and
    // neither is in the page.
    const std::string uid = "<request><uid>" + std::to_string(getuid()) + "</uid><type>saml-response</type>";
    EXPECT_EQ(relayed[0],
              "saml-response|" + uid +
                  "<saml-auth-status>1</saml-auth-status><prelogin-cookie>a&amp;b</prelogin-cookie>"
                  "<saml-username>u&lt;1</saml-username></request>");
    EXPECT_EQ(relayed[1], "saml-response|" + uid +
                              "<saml-auth-status>1</saml-auth-status><prelogin-cookie>c</prelogin-cookie>"
                              "<saml-username>v</saml-username></request>");
}

// The watcher thread reads the client: it must be gone when the client is.
TEST_F(Browser, WatcherEndsWithTheClient) {
    // Tasks are compared with the count from before, so those already running in the process do
    // not matter.
    const size_t before = qortest::Tasks();
    {
        // The inner block destroys the client before the count is taken again.
        TestClient client;
        ASSERT_EQ(client.initDefaultBrowser(), 0);
        EXPECT_TRUE(qortest::TasksBecome(before + 1)) << "the client runs one watcher";
    }
    EXPECT_TRUE(qortest::TasksBecome(before)) << "the watcher still listed 2 s after its client ended";
}

TEST_F(Browser, MalformedResponsesAreRefused) {
    TestClient client;
    RecordingParser *parser = client.UseRecordingParser();
    client.SetGuiConnected(true);
    // The cases fail for different reasons: a blank before the prefix, text that is not base64, a
    // page whose comment is never closed, and no text.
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
    // Read without the lock, as decodeHtmlresp is called on this thread and no watcher was
    // started.
    EXPECT_TRUE(client.relayed.empty());
}

TEST_F(Browser, CasQueryIsRebuiltEscaped) {
    TestClient client;
    client.UseRecordingParser();
    client.GetSamlState().bCas = true;
    // The short names become elements: cas-as the status, un the user, token the token. The token
    // runs to the end of the query, so its '&' stays part of it; the element holds it escaped and
    // csCasToken as it came.
    EXPECT_EQ(
        std::string(client.buildCasAttributes("cas-as=1&un=a<b&token=t&1")),
        "<cas-auth-status>1</cas-auth-status><cas-username>a&lt;b</cas-username><token>t&amp;1</token>");
    EXPECT_EQ(std::string(client.GetSamlState().csCasToken.GetString()), "t&1");
    EXPECT_EQ(std::string(client.buildCasAttributes("retry=yes&cas-as=0")),
              "<retry>yes</retry><cas-auth-status>0</cas-auth-status>");
    // Attributes missing from the query give no empty elements.
    EXPECT_EQ(std::string(client.buildCasAttributes("cas-as=0")), "<cas-auth-status>0</cas-auth-status>");
}

// Fixed results for inputs of three, two and one characters, so a change to the hash shows up
// here. It needs no sandbox, hence the plain TEST.
TEST(BrowserHash, KnownValues) {
    EXPECT_EQ(qor_browser_resp_hash("abc"), 0xD0A67D98u);
    EXPECT_EQ(qor_browser_resp_hash("ab"), 0xC70EF6BDu);
    EXPECT_EQ(qor_browser_resp_hash("a"), 0x6C6F3FC5u);
}

}  // namespace
