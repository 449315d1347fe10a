// The settings folder ~/.Corvane as the user's own: made 0700 whatever the
// umask or the home's default access list; used whatever its mode bits when no
// other user can write into it (the user's private group, the user's own link);
// refused, its files unread, when another user can; and held by descriptor, so
// a swap after the check does not send the settings elsewhere.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "agent_sandbox.h"

namespace {

using e2e::AgentSandbox;
using e2e::PollUntil;
using e2e::ReadFile;

mode_t ModeOf(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// An access list in the kernel's layout (version 2, then tag, bits, id).
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
enum : uint16_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kMask = 0x10, kOther = 0x20 };

bool SetAcl(const std::string &path, const char *name, const std::vector<AclEntry> &entries) {
    std::vector<unsigned char> blob = {2, 0, 0, 0};
    for (const AclEntry &e : entries) {
        const unsigned char b[8] = {
            static_cast<unsigned char>(e.tag),      static_cast<unsigned char>(e.tag >> 8),
            static_cast<unsigned char>(e.perm),     static_cast<unsigned char>(e.perm >> 8),
            static_cast<unsigned char>(e.id),       static_cast<unsigned char>(e.id >> 8),
            static_cast<unsigned char>(e.id >> 16), static_cast<unsigned char>(e.id >> 24)};
        blob.insert(blob.end(), b, b + 8);
    }
    return setxattr(path.c_str(), name, blob.data(), blob.size(), 0) == 0;
}

class AgentFolder : public AgentSandbox {
protected:
    // Starts the agent under the umask and waits for its sign-in request.
    std::string SignIn(mode_t mask = 022) {
        StartService();
        const mode_t old = umask(mask);
        StartAgent();
        umask(old);
        EXPECT_TRUE(WaitRequests("portal", 1)) << "awaited the portal request\n" << Out();
        const std::vector<std::string> portal = Requests("portal");
        return portal.empty() ? std::string() : portal[0];
    }
    std::string Out() const { return ReadFile(m_root + "/agent.out"); }
    // Ends a row of a table: the programs stopped and their records removed,
    // so the next row waits for its own service and reads its own lines.
    void EndRow() {
        Stop(m_agent, 5000);
        Stop(m_service, 5000);
        for (const char *f : {"/requests.txt", "/service.log", "/agent.out"})
            unlink((m_root + f).c_str());
    }
    uid_t Other() const { return m_otherUid ? m_otherUid : 54321; }
    // Starts the agent held at its first open of a path ending in end
    // (tests/e2e/hold_shim.cpp): the hold's write end once the agent is
    // there (closing it lets the agent go on), or -1.
    int StartAgentHeldAtOpen(const char *end) {
        const std::string fifo = m_root + "/hold";
        if (mkfifo(fifo.c_str(), 0600) != 0 || chown(fifo.c_str(), m_uid, m_gid) != 0)
            return -1;
        m_agentEnv = {std::string("LD_PRELOAD=") + QOR_HOLD_SHIM, "QOR_HOLD_FIFO=" + fifo,
                      std::string("QOR_HOLD_OPEN=") + end, "ASAN_OPTIONS=verify_asan_link_order=0"};
        StartAgent();
        int hold = -1;
        PollUntil(20000, [&] {
            hold = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return hold >= 0;
        });
        return hold;
    }
};

// A folder the agent makes under umask 002, or below a home whose default
// access list gives a group and another user rwx, is 0700 and used: the
// settings and the log are kept in it, and nothing is said of refusing it.
TEST_F(AgentFolder, AFolderItMakesIsItsOwnWhateverTheUmaskOrDefaultAcl) {
    for (bool acl : {false, true}) {
        SCOPED_TRACE(acl ? "default access list" : "umask 002");
        system(("rm -rf '" + LogDir() + "'").c_str());
        if (acl &&
            !SetAcl(
                m_home, "system.posix_acl_default",
                {{kUserObj, 7, 0}, {kUser, 7, Other()}, {kGroupObj, 7, 0}, {kMask, 7, 0}, {kOther, 5, 0}}))
            GTEST_SKIP() << "no access lists here: " << strerror(errno);
        const std::string portal = SignIn(002);
        EXPECT_NE(portal.find("<user>___empty_username___</user>"), std::string::npos) << portal;
        EXPECT_EQ(ModeOf(LogDir()), 0700u);
        ASSERT_TRUE(PollUntil(8000, [&] { return !UserFile().empty(); })) << "awaited the settings file\n"
                                                                          << Out();
        EXPECT_TRUE(WaitAgentLog("debug thread starts")) << "awaited the log in the folder\n" << Out();
        EXPECT_EQ(Out().find("is not used"), std::string::npos) << Out();
        EndRow();
    }
}

// A folder of the user's with group write for the user's private group (0775
// or 0770, as an earlier version made it), and the user's own link to a
// folder of the user's, keep the saved sign-in.
TEST_F(AgentFolder, TheUsersOwnFolderKeepsItsSavedSignIn) {
    struct Case {
        const char *name;
        mode_t mode;
        bool link;
    } cases[] = {{"0775", 0775, false}, {"0770", 0770, false}, {"own link", 0700, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        system(("rm -rf '" + LogDir() + "' '" + m_home + "/dotfiles'").c_str());
        SeedCredential("alice", "pw");
        std::string folder = LogDir();
        if (c.link) {
            const std::string dotfiles = m_home + "/dotfiles";
            folder = dotfiles + "/corvane";
            ASSERT_EQ(mkdir(dotfiles.c_str(), 0700), 0);
            ASSERT_EQ(chown(dotfiles.c_str(), m_uid, m_gid), 0);
            ASSERT_EQ(rename(LogDir().c_str(), folder.c_str()), 0);
            ASSERT_EQ(symlink("dotfiles/corvane", LogDir().c_str()), 0);
            ASSERT_EQ(lchown(LogDir().c_str(), m_uid, m_gid), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        const std::string portal = SignIn();
        EXPECT_NE(portal.find("<user>alice</user>"), std::string::npos) << portal << "\n" << Out();
        EXPECT_TRUE(PollUntil(8000,
                              [&] {
                                  return ReadFile(folder + "/QorVqA.log").find("debug thread starts") !=
                                         std::string::npos;
                              }))
            << "awaited the log in the folder\n"
            << Out();
        EXPECT_EQ(Out().find("is not used"), std::string::npos) << Out();
        EndRow();
    }
}

// A folder of the user's that another user can write into is refused and its
// saved sign-in is not read: group write for a group that is not the user's
// private group (another user's, or an empty group such as "users" that others
// may hold as a supplementary group), or an access-list entry that lets
// another user write.
TEST_F(AgentFolder, AFolderAnotherUserCanWriteIsRefusedAndNotRead) {
    if (m_otherUid == 0)
        GTEST_SKIP() << "no second user given";
    // "users" of this machine when it has one (0: none, the row is not run).
    const struct group *users = getgrnam("users");
    const gid_t usersGid = users && users->gr_gid != m_gid ? users->gr_gid : 0;
    const char *usersAre = users && users->gr_mem && users->gr_mem[0]
                               ? "which has other users"
                               : "which is not the user's private group";
    struct Case {
        const char *name;
        bool acl;
        gid_t group;
        std::string why;
    } cases[] = {
        {"group of another user", false, m_otherGid,
         "group " + std::to_string(m_otherGid) + ", which has other users, can write it (mode 0770)"},
        {"the machine's \"users\" group", false, usersGid,
         "group " + std::to_string(usersGid) + ", " + usersAre + ", can write it (mode 0770)"},
        {"access list", true, 0, "its access list lets uid " + std::to_string(m_otherUid) + " write it"},
    };
    m_agentCwd = m_root;  // nor can its log go to the folder it starts in
    for (const Case &c : cases) {
        if (!c.acl && c.group == 0)
            continue;
        SCOPED_TRACE(c.name);
        system(("rm -rf '" + LogDir() + "'").c_str());
        SeedCredential("alice", "pw");
        const std::string log = LogDir() + "/QorVqA.log";
        if (c.acl) {
            ASSERT_EQ(chmod(LogDir().c_str(), 0700), 0);
            if (!SetAcl(LogDir(), "system.posix_acl_access",
                        {{kUserObj, 7, 0},
                         {kUser, 7, m_otherUid},
                         {kGroupObj, 0, 0},
                         {kMask, 7, 0},
                         {kOther, 0, 0}}))
                GTEST_SKIP() << "no access lists here: " << strerror(errno);
        } else {
            ASSERT_EQ(chown(LogDir().c_str(), m_uid, c.group), 0);
            ASSERT_EQ(chmod(LogDir().c_str(), 0770), 0);
        }
        const std::string portal = SignIn();
        EXPECT_EQ(portal.find("alice"), std::string::npos) << portal;
        const std::string said = "Settings folder " + LogDir() + " is not used: " + c.why;
        EXPECT_NE(Out().find(said), std::string::npos) << Out();
        EXPECT_NE(access(log.c_str(), F_OK), 0) << "the agent wrote its log into the folder";
        EXPECT_NE(access((m_root + "/QorVqA.log").c_str(), F_OK), 0) << "a log file in the current folder";
        EndRow();
    }
}

// The account database of this process and its children for a while: a copy
// of /etc/passwd with one more entry, mounted over it in a mount namespace of
// the test's own.
class ExtraAccount {
public:
    ExtraAccount(const std::string &dir, const std::string &entry) {
        m_path = dir + "/passwd";
        e2e::WriteFile(m_path, ReadFile("/etc/passwd") + entry + "\n");
        m_ok = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               mount(m_path.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
    }
    ~ExtraAccount() {
        if (m_ok)
            umount2("/etc/passwd", MNT_DETACH);
    }
    bool ok() const { return m_ok; }

private:
    std::string m_path;
    bool m_ok = false;
};

// The user's private group that another account also has as its primary
// group (made so with "useradd -g") no longer makes group write the user's
// own: the folder is refused and its saved sign-in not read; once that
// account is gone the same folder is used under umask 002 again.
TEST_F(AgentFolder, APrivateGroupThatIsAnotherAccountsPrimaryGroupIsRefused) {
    {
        ExtraAccount bob(m_root,
                         "qorbob:x:54321:" + std::to_string(m_gid) + "::/nonexistent:/usr/sbin/nologin");
        ASSERT_TRUE(bob.ok()) << strerror(errno);
        SeedCredential("alice", "pw");
        ASSERT_EQ(chmod(LogDir().c_str(), 0770), 0);
        const std::string portal = SignIn(002);
        EXPECT_EQ(portal.find("alice"), std::string::npos) << portal;
        const std::string said = "Settings folder " + LogDir() + " is not used: group " +
                                 std::to_string(m_gid) + ", which has other users, can write it (mode 0770)";
        EXPECT_NE(Out().find(said), std::string::npos) << Out();
        EndRow();
    }
    const std::string portal = SignIn(002);
    EXPECT_NE(portal.find("<user>alice</user>"), std::string::npos) << portal << "\n" << Out();
}

// The folder checked at the start is the one written: swapped for a link to
// another user's open folder after the check (the agent held at its first
// open of the settings file), the settings still go to the user's folder.
TEST_F(AgentFolder, AFolderSwappedAfterTheCheckIsNotWrittenThrough) {
    const std::string theirs = m_root + "/theirs", mine = m_home + "/moved";
    ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0777), 0);
    if (m_otherUid) {
        ASSERT_EQ(chown(theirs.c_str(), m_otherUid, m_otherGid), 0);
    }
    const int hold = StartAgentHeldAtOpen("qorvqa.xml");
    ASSERT_GE(hold, 0) << "awaited the hold at the settings file's open\n" << Out();
    ASSERT_EQ(rename(LogDir().c_str(), mine.c_str()), 0);
    ASSERT_EQ(symlink(theirs.c_str(), LogDir().c_str()), 0);
    close(hold);
    ASSERT_TRUE(PollUntil(8000, [&] { return !ReadFile(mine + "/qorvqa.xml").empty(); }))
        << "awaited the settings file in the folder checked\n"
        << Out();
    Stop(m_agent, 5000);
    system(("ls -A '" + theirs + "' > '" + m_root + "/ls.out'").c_str());
    EXPECT_EQ(ReadFile(m_root + "/ls.out"), "") << "the agent wrote into the swapped-in folder";
    EXPECT_NE(ReadFile(mine + "/QorVqA.log").find("debug thread starts"), std::string::npos) << Out();
}

// The log is reached through the folder held since its check: with the
// folder's name given to a new folder just as the log is opened (the agent
// held there), the agent's lines go on arriving in the folder checked, and
// none in the new one.
TEST_F(AgentFolder, TheLogIsWrittenInTheHeldFolderWhateverItsNameBecomes) {
    SeedCredential("alice", "pw");
    const std::string held = m_home + "/moved";
    StartService();
    const int hold = StartAgentHeldAtOpen("QorVqA.log");
    ASSERT_GE(hold, 0) << "awaited the hold at the log's open\n" << Out();
    ASSERT_EQ(rename(LogDir().c_str(), held.c_str()), 0);
    ASSERT_EQ(mkdir(LogDir().c_str(), 0700), 0);
    ASSERT_EQ(chown(LogDir().c_str(), m_uid, m_gid), 0);
    close(hold);
    EXPECT_TRUE(PollUntil(
        20000,
        [&] { return ReadFile(held + "/QorVqA.log").find("SocketMonitor started.") != std::string::npos; }))
        << "awaited the agent's lines in the folder checked\n"
        << Out();
    EXPECT_NE(access((LogDir() + "/QorVqA.log").c_str(), F_OK), 0) << "the log was opened by its name";
}

}  // namespace
