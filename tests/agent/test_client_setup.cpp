// Set-up steps of the Linux client: each makes only what is missing, so set-up
// and reconnection can share them; the monitor's repairs and override expiry.
#include <cstdlib>
#include <ctime>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorDisableUserBased.h"
#include "QorVqIParser.h"
#include "QorVqISocket.h"
#include "test_configuration_sandbox.h"

namespace {

// Drives the Linux client's set-up steps one at a time and repeats them to show that a second call
// keeps what the first made. TestClient opens up protected steps and slots, so a test can plant a
// listener or compare thread handles. ClientSetup adds a private HOME to the configuration
// sandbox, which keeps files made under the home folder inside it. Later tests change the
// configuration object that CreateDataObjects made and then call the monitor's checks directly, so
// no monitor thread or real waiting is needed.
class TestClient : public CQorClientLinux {
public:
    using CQorClientLinux::ComputeOverrideExpiry;
    using CQorClientLinux::CreateDataObjects;
    // Overwrites the slot without deleting an earlier listener, so call it before anything else
    // has made one.
    void UseListener(CQorVqISocket *socket) { m_pVqiSocket.store(socket); }
    qor_thread_t ReaderThread() const { return qor_thread_load_slot(&m_vqiCommandThread); }
};

class ClientSetup : public ConfigSandbox {
protected:
    void SetUp() override {
        ConfigSandbox::SetUp();
        const char *home = getenv("HOME");
        oldHome_ = home ? home : "";
        setenv("HOME", root_.c_str(), 1);
    }
    void TearDown() override {
        // Also brings HOME back after DefaultBrowserResponseFileAndWatch, which removes it.
        setenv("HOME", oldHome_.c_str(), 1);
        ConfigSandbox::TearDown();
    }
    std::string oldHome_;
};

TEST_F(ClientSetup, DataObjectsAreMadeOnceAndWired) {
    TestClient client;
    client.CreateDataObjects();
    CQorConfigMgrLinux *mgr = client.GetConfigMgr();
    CQorCommandLinux *command = client.GetCommand();
    CQorVqIParser *parser = client.GetParser();
    ASSERT_NE(mgr, nullptr);
    ASSERT_NE(mgr->m_pConfig, nullptr);
    ASSERT_NE(command, nullptr);
    ASSERT_NE(client.GetStatsMgr(), nullptr);
    ASSERT_NE(client.GetNotifications(), nullptr);
    ASSERT_NE(client.GetOverrideTicket(), nullptr);
    ASSERT_NE(parser, nullptr);
    EXPECT_TRUE(command->IsStarted());

    // Comparing addresses catches a rebuild that a null check would miss; replacing an object
    // would strand any holder of the first pointer.
    client.CreateDataObjects();
    EXPECT_EQ(client.GetConfigMgr(), mgr);
    EXPECT_EQ(client.GetCommand(), command);
    EXPECT_EQ(client.GetParser(), parser);

    // The command event wakes the sender; with no command object nothing happens.
    client.SignalCommandEvent();
    CQorClient bare;
    bare.SignalCommandEvent();
}

TEST_F(ClientSetup, ServiceSocketIsMadeOnceAndKept) {
    CQorClientLinux client;
    EXPECT_TRUE(client.CreateServiceSocket());
    CQorSocket *socket = client.GetServiceSocket();
    ASSERT_NE(socket, nullptr);
    EXPECT_TRUE(client.CreateServiceSocket());
    EXPECT_EQ(client.GetServiceSocket(), socket);
    // Closing must drop the connected flag but keep the object, so that a later connection can use
    // the same one.
    client.SetConnected(true);
    client.CloseSocket();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetServiceSocket(), socket);
}

TEST_F(ClientSetup, DefaultBrowserResponseFileAndWatch) {
    CQorClientLinux client;
    EXPECT_EQ(client.initDefaultBrowser(), 0);
    std::string resp = root_ + "/Vq_HTML/defaultbrowser/resp.html";
    EXPECT_EQ(client.GetBrowserResponsePath(), resp.c_str());
    EXPECT_EQ(access(resp.c_str(), F_OK), 0);
    EXPECT_NE(client.GetBrowserLauncher(), nullptr);
    CQorDefaultBrowserLinux *launcher = client.GetBrowserLauncher();
    EXPECT_EQ(client.initDefaultBrowser(), 0);
    EXPECT_EQ(client.GetBrowserLauncher(), launcher);

    unsetenv("HOME");
    // A new client is needed here, because the first already has its launcher and response path.
    CQorClientLinux noHome;
    EXPECT_EQ(noHome.initDefaultBrowser(), -1);
}

// A loopback listener on an ephemeral port that keeps the port taken.
int TakePort(int *port) {
    // The port field stays zero, which lets the kernel pick a free port; getsockname then reads
    // back which one it chose. The caller must keep the returned descriptor open for as long as
    // the port is to stay taken, and close it afterwards.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (struct sockaddr *)&a, sizeof(a)) != 0 || listen(fd, 1) != 0)
        return -1;
    socklen_t len = sizeof(a);
    getsockname(fd, (struct sockaddr *)&a, &len);
    *port = ntohs(a.sin_port);
    return fd;
}

TEST_F(ClientSetup, ListenerThatFailedToStartIsStartedAgain) {
    int port = 0;
    int blocker = TakePort(&port);
    ASSERT_GE(blocker, 0);
    TestClient client;
    // The listener is given the port that the blocker holds, so its first start has to fail while
    // the object itself stays in place for a retry.
    client.UseListener(new CQorVqISocket(client.GetTranslate(), port));
    client.GetVqiSocket()->SetClient(&client);
    EXPECT_FALSE(client.CreateVqiSocket());
    EXPECT_FALSE(client.GetVqiSocket()->IsRunning());

    // The port must be free before the repair runs, or the second start would fail like the first.
    close(blocker);
    client.RepairLinks();
    EXPECT_TRUE(client.GetVqiSocket()->IsRunning());
    // Once running, a further start is a no-op that succeeds.
    EXPECT_TRUE(client.CreateVqiSocket());
}

TEST_F(ClientSetup, SecondQueueReaderIsNeverStarted) {
    TestClient client;
    client.StartVqiCommandProc(nullptr);
    ASSERT_TRUE(client.IsVqiCommandProcStarted());
    // Read only after the reader is known to have started; an unchanged handle after the second
    // call means no other thread took its slot.
    qor_thread_t first = client.ReaderThread();
    client.StartVqiCommandProc(nullptr);
    EXPECT_EQ(client.ReaderThread(), first);
    client.StopVqiCommandProc();
    EXPECT_FALSE(client.IsVqiCommandProcStarted());
}

TEST_F(ClientSetup, OverrideExpiresWhileOnDemandWithoutReconnecting) {
    TestClient client;
    client.CreateDataObjects();
    CQorBaseConfiguration *config = client.GetConfigMgr()->m_pConfig;
    ASSERT_NE(config, nullptr);
    // The clock is read once here and again inside the check, so the start times keep well clear
    // of the 60 s limit: 30 s leaves half a minute to spare and 120 s is a full minute over.
    const int64_t now = (int64_t)time(nullptr);
    config->m_bOnDemand = true;
    config->m_bDisabled = true;
    config->m_bDisabledState = true;
    config->m_nAgentUserOverrideTimeout = 1;

    // 30 s of a 1-minute override: still in force.
    config->m_nOtherDisableStarted = now - 30;
    client.CheckUBExpired();
    EXPECT_TRUE(config->m_bDisabled);

    config->m_nOtherDisableStarted = now - 120;
    client.CheckUBExpired();
    EXPECT_FALSE(config->m_bDisabled);
    EXPECT_FALSE(config->m_bDisabledState);
    // Expiry clears the start time in memory and, as checked below, in the portal's stored
    // settings too, so a restart does not find the old override.
    EXPECT_EQ(config->m_nOtherDisableStarted, 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.GetServiceSocket(), nullptr);  // no reconnection attempt
    EXPECT_EQ(ReadUser(qor_portal_section(), "OtherDisableStarted"), "0");
}

TEST_F(ClientSetup, WithTicketOverrideWithoutTicketUsesThePlainRule) {
    TestClient client;
    client.CreateDataObjects();
    CQorBaseConfiguration *config = client.GetConfigMgr()->m_pConfig;
    ASSERT_NE(config, nullptr);
    // A ticket in force could bring in its own duration, so its absence is a precondition for the
    // plain 60 s limit.
    ASSERT_FALSE(client.GetOverrideTicket()->IsTicketInForce());
    const int64_t now = (int64_t)time(nullptr);
    config->m_csAgentUserOverride = "with-ticket";
    config->m_nAgentUserOverrideTimeout = 1;
    // 61 s is enough here because the same now is passed to the calculation, so no time can slip
    // by in between.
    config->m_nOtherDisableStarted = now - 61;
    QorOverrideExpiry e = client.ComputeOverrideExpiry(config, now);
    EXPECT_TRUE(e.expired);
    EXPECT_EQ(e.timeoutSeconds, 60);
}

TEST_F(ClientSetup, MonitorEndsWithoutConfigurationOrInFipsFailure) {
    // False tells the monitor to end; a bare client has no configuration manager to work from.
    CQorClient bare;
    EXPECT_FALSE(bare.SocketMonitorCycle());

    TestClient client;
    client.CreateDataObjects();
    CQorBaseConfiguration *config = client.GetConfigMgr()->m_pConfig;
    // Both values matter: the mode is on and the initialization status is the failed one, which
    // ends the cycle even though all data objects exist.
    config->m_bFipsCcMode = true;
    config->m_nFipsInitStatus = 2;
    EXPECT_FALSE(client.SocketMonitorCycle());
}

}  // namespace
