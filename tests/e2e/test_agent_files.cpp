// The agent's own files as the test user: another user's log file in its way,
// a settings file it cannot write, and which settings folders are the user's
// own (tests/e2e/test_agent_folder.cpp has the rest of that).
#include <cstring>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "agent_sandbox.h"

namespace {

using e2e::AgentSandbox;
using e2e::CountOf;
using e2e::PollUntil;
using e2e::ReadFile;
using e2e::WriteFile;

class AgentFiles : public AgentSandbox {};

mode_t ModeOf(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Another user's QorVqA.log (mode 0666) in the log folder and in the shared
// sticky folder the agent starts in: neither is written nor emptied, the agent's
// lines stay on its standard error, and it still signs in.
TEST_F(AgentFiles, AnotherUsersLogFilesAreNeitherWrittenNorEmptied) {
    SeedCredential("alice", "pw");
    const std::string shared = m_root + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string theirs[] = {LogDir() + "/QorVqA.log", shared + "/QorVqA.log"};
    for (const auto &f : theirs)
        WriteFile(f, "theirs\n", 0666);  // made by root: another user's file for the agent
    m_agentCwd = shared;
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitRequests("portal", 1)) << ReadFile(m_root + "/agent.out");
    EXPECT_NE(Requests("portal")[0].find("<user>alice</user>"), std::string::npos);
    ASSERT_TRUE(PollUntil(8000, [&] {
        return ReadFile(m_root + "/agent.out").find("debug thread starts") != std::string::npos;
    })) << ReadFile(m_root + "/agent.out");
    const std::string out = ReadFile(m_root + "/agent.out");
    EXPECT_NE(out.find("Failed to redirect error to " + LogDir() + "/QorVqA.log (Operation not permitted)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Failed to redirect error to QorVqA.log (Operation not permitted)"), std::string::npos)
        << out;
    Stop(m_agent, 5000);
    for (const auto &f : theirs) {
        EXPECT_EQ(ReadFile(f), "theirs\n") << f;
        EXPECT_EQ(ModeOf(f), 0666u) << f;
        EXPECT_NE(access((f + ".old").c_str(), F_OK), 0) << f;
    }
}

// A settings file of the user's own that the user cannot write (mode 0400) is
// read: the agent signs in with the saved user, leaves the file as it is, and
// logs once that changes will not be saved.
TEST_F(AgentFiles, SignsInWithTheSavedUserFromAReadOnlySettingsFile) {
    SeedCredential("alice", "pw");
    const std::string file = LogDir() + "/qorvqa.xml";
    ASSERT_EQ(chmod(file.c_str(), 0400), 0);
    const std::string before = UserFile();
    StartService();
    StartAgent();
    ASSERT_TRUE(WaitRequests("portal", 1)) << "no portal request";
    const std::string portal = Requests("portal")[0];
    EXPECT_NE(portal.find("<user>alice</user>"), std::string::npos) << portal;
    EXPECT_NE(portal.find("<passwd>#pw</passwd>"), std::string::npos) << portal;
    ASSERT_TRUE(WaitAgentLog("changes will not be saved"));
    Stop(m_agent, 5000);
    const std::string log = AgentLog();
    EXPECT_EQ(CountOf(log, "changes will not be saved"), 1) << e2e::Tail(log, 40);
    EXPECT_EQ(CountOf(log, "qorvqa.xml with error"), 0) << e2e::Tail(log, 40);
    // The machine-wide file is absent here: said once for the whole start
    // (before the log file is open, so on standard error).
    const std::string all = ReadFile(m_root + "/agent.out") + log;
    EXPECT_EQ(CountOf(all, "qorvqs.xml with error 2"), 1) << all.substr(0, 4000);
    EXPECT_EQ(CountOf(all, "qorvqs.xml doesn't exist"), 1) << all.substr(0, 4000);
    EXPECT_EQ(UserFile(), before);
    EXPECT_EQ(ModeOf(file), 0400u);
}

// A settings folder that is not the user's own (another user's, a link to
// one, one others can write) is not used: the agent says why and goes on as
// without a folder, and puts nothing into it.
TEST_F(AgentFiles, ASettingsFolderNotTheUsersOwnIsNotUsed) {
    struct Case {
        const char *name;
        const char *why;
    } cases[] = {
        {"other", "it belongs to uid"},
        {"link", "it is a link"},
        {"open", "others can write it (mode 0777)"},
    };
    const std::string theirs = m_root + "/theirs";
    m_agentCwd = m_root;  // nor can its log go to the folder it starts in
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (strcmp(c.name, "open") != 0 && m_otherUid == 0)
            continue;  // no second user given
        system(("rm -rf '" + LogDir() + "' '" + theirs + "'").c_str());
        const std::string folder = strcmp(c.name, "link") == 0 ? theirs : LogDir();
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        if (strcmp(c.name, "open") == 0) {
            ASSERT_EQ(chown(folder.c_str(), m_uid, m_gid), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        } else {
            // Another user's folder the test user may write into.
            ASSERT_EQ(chown(folder.c_str(), m_otherUid, m_otherGid), 0);
            ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        }
        if (folder != LogDir()) {
            ASSERT_EQ(symlink(folder.c_str(), LogDir().c_str()), 0);
        }
        unlink((m_root + "/agent.out").c_str());
        StartAgent();
        const std::string said = "Settings folder " + LogDir() + " is not used: " + c.why;
        ASSERT_TRUE(PollUntil(
            8000,
            [&] { return ReadFile(m_root + "/agent.out").find("debug thread starts") != std::string::npos; }))
            << "awaited the log thread's start: " << ReadFile(m_root + "/agent.out");
        int status = -1;
        kill(m_agent, SIGTERM);
        ASSERT_TRUE(WaitExit(m_agent, 10000, &status)) << "awaited the agent's end after TERM";
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_NE(ReadFile(m_root + "/agent.out").find(said), std::string::npos)
            << ReadFile(m_root + "/agent.out");
        system(("ls -A '" + folder + "' > '" + m_root + "/ls.out'").c_str());
        EXPECT_EQ(ReadFile(m_root + "/ls.out"), "") << "the agent wrote into " << folder;
    }
}

}  // namespace
