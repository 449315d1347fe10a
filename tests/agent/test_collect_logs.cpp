// Log collection from the service's "collect-debug-log" message to the
// request that reports the archive: the archive path is stored, the
// installation folder's "vq_support.sh" runs once with no argument beyond
// its own path (no shell line), and the collect-debug-log request with the
// path goes to the service; a script that cannot start sends nothing.
#include <chrono>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qor_debug.h"
#include "qor_test_wait.h"
#include "test_handlers_fixture.h"

namespace {

std::string Str(const char *text) {
    return text ? text : "";
}

// Sends fd 2 to a file for the fixture's life, so lines the log-collection
// thread writes can be polled for.
class StderrFile {
public:
    explicit StderrFile(const std::string &path) : path_(path) {
        fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrFile() {
        fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    std::string Text() const { return qortest::ReadFile(path_); }

private:
    std::string path_;
    int saved_ = -1;
};

class CollectLogsTest : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        level_ = g_qor_log_level;
        g_qor_log_level = QOR_LOG_DUMP;
    }
    void TearDown() override {
        g_qor_log_level = level_;
        HandlerTest::TearDown();
    }
    void WriteScript(const std::string &body, mode_t mode) {
        const std::string path = sys_ + "/vq_support.sh";
        ASSERT_TRUE(qortest::WriteFile(path, body));
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
    }
    void ServiceSays(const char *type) {
        std::string text = std::string("<response><type>") + type + "</type></response>";
        parser_->handleServiceData(&text[0]);
    }
    // Polls until the log holds marker (bounded); the thread ends right after it.
    static bool WaitFor(const StderrFile &log, const char *marker) {
        return qortest::PollUntil(
            20000, [&] { return log.Text().find(marker) != std::string::npos; }, 10);
    }
    std::string CallsPath() const { return root_ + "/calls"; }

    int32_t level_ = 0;
};

TEST_F(CollectLogsTest, ServiceMessageRunsTheScriptOnceAndReportsTheArchive) {
    // Records $0, the argument count, each argument and the folder it ran in.
    WriteScript("#!/bin/sh\n{ echo \"$0\"; echo \"$#\"; for a; do echo \"[$a]\"; done; } >> '" + CallsPath() +
                    "'\necho packing logs\n",
                0700);
    StderrFile log(root_ + "/stderr");
    ServiceSays("collect-debug-log");
    ASSERT_TRUE(WaitFor(log, "CollectDebugProc thread completed successfully\n")) << log.Text();

    const std::string archive = user_ + "/CorvaneLogs.tgz";
    EXPECT_EQ(Str(client_->GetLogArchivePath().GetString()), archive);
    // The library joins the name straight onto the program folder.
    EXPECT_EQ(qortest::ReadFile(CallsPath()), std::string(g_qor_module_path) + "/vq_support.sh\n0\n");
    EXPECT_NE(log.Text().find("CollectDebugLogsScript line = packing logs"), std::string::npos);
    EXPECT_EQ(Queued(), std::vector<std::string>{"<request><type>collect-debug-log</type><debug-log-path>" +
                                                 archive + "</debug-log-path></request>"});
    EXPECT_TRUE(Relayed().empty());  // no reply to the GUI
}

TEST_F(CollectLogsTest, DirectCallStoresThePathAndEscapesItOnce) {
    WriteScript("#!/bin/sh\necho \"$#\" >> '" + CallsPath() + "'\n", 0700);
    StderrFile log(root_ + "/stderr");
    const std::string archive = user_ + "/a&b <x>.tgz";
    ASSERT_TRUE(client_->collectDebugLog(archive.c_str()));
    EXPECT_EQ(Str(client_->GetLogArchivePath().GetString()), archive);
    ASSERT_TRUE(WaitFor(log, "CollectDebugProc thread completed successfully\n")) << log.Text();
    EXPECT_NE(log.Text().find("StartCollectDebugProc - thread finished\n"), std::string::npos);
    EXPECT_EQ(qortest::ReadFile(CallsPath()), "0\n");
    EXPECT_EQ(Queued(),
              std::vector<std::string>{"<request><type>collect-debug-log</type><debug-log-path>" + user_ +
                                       "/a&amp;b &lt;x&gt;.tgz</debug-log-path></request>"});
}

TEST_F(CollectLogsTest, ScriptThatCannotStartSendsNothing) {
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "missing" : "not executable");
        if (variant == 1)
            WriteScript("#!/bin/sh\necho ran >> '" + CallsPath() + "'\n", 0600);
        StderrFile log(root_ + "/stderr");
        ASSERT_TRUE(client_->collectDebugLog((user_ + "/CorvaneLogs.tgz").c_str()));
        ASSERT_TRUE(WaitFor(log, "CollectDebugProc thread finished in error.\n")) << log.Text();
        EXPECT_EQ(qortest::ReadFile(CallsPath()), "");
        EXPECT_TRUE(Queued().empty());
    }
}

}  // namespace
