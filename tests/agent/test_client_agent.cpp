// Start-up helpers of the agent program: user checks, the excluded-user file,
// the argument dispatch and the end of the process.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CTranslate.h"
#include "QorBaseConfiguration.h"
#include "QorMSAgent.h"
#include "qor_test_sandbox.h"
#include "qor_test_wait.h"

namespace {

// Checks the agent's start-up helpers through their results and its shutdown through child
// processes. Excluded users reach the list from a file or by a direct call and are then looked up
// by name; that list outlives a single test, so the fixture empties it before and after each one
// to keep counts independent of test order. AgentExit starts this same program again with
// QOR_EXIT_CHILD set and a filter naming one AgentExitChild test, which skips itself when the
// variable is absent. The child answers through its exit status, where 0 means it ended normally
// with its threads still running.
class ExcludedUsers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sandbox_.ok());
        dir_ = sandbox_.dir();
        qor_clear_excluded_users();
    }
    void TearDown() override { qor_clear_excluded_users(); }
    std::string Write(const std::string &text) {
        std::string path = dir_ + "/vq_excluded_users.txt";
        // Binary mode keeps the "\r\n" bytes as given, and the temporary stream closes at the end
        // of this statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    qortest::Sandbox sandbox_{"qor_excl"};
    std::string dir_;
};

TEST_F(ExcludedUsers, LinesAreTrimmedAndCommentsAndBlanksSkipped) {
    // Six lines yield three names: the blank one and the two whose first visible character is '#'
    // are dropped, while a '#' further in stays part of the name. The "\v\f" before carol shows
    // that trimming covers more than spaces and tabs.
    std::string path = Write(
        "  alice \t\r\n"
        "   \n"
        "# whole-line comment\n"
        "   #indented comment\n"
        "bob#not-a-comment\n"
        "\v\fcarol");  // last line without a newline
    ASSERT_TRUE(qor_read_excluded_users_file(path.c_str()));
    EXPECT_EQ(qor_excluded_user_count(), 3u);
    EXPECT_TRUE(is_vqa_excluded_user("alice"));
    EXPECT_TRUE(is_vqa_excluded_user("bob#not-a-comment"));
    EXPECT_TRUE(is_vqa_excluded_user("carol"));
    EXPECT_FALSE(is_vqa_excluded_user("bob"));
    // Only the file's lines are trimmed, not the name being looked up.
    EXPECT_FALSE(is_vqa_excluded_user(" alice "));
}

TEST_F(ExcludedUsers, MatchIsExactAndCaseSensitive) {
    add_vqa_excluded_user("Dave");
    EXPECT_TRUE(is_vqa_excluded_user("Dave"));
    EXPECT_FALSE(is_vqa_excluded_user("dave"));
    EXPECT_FALSE(is_vqa_excluded_user("Dav"));
    EXPECT_FALSE(is_vqa_excluded_user("Davey"));
    EXPECT_FALSE(is_vqa_excluded_user(""));
    EXPECT_FALSE(is_vqa_excluded_user(nullptr));
}

TEST_F(ExcludedUsers, MissingFileLeavesTheListUnchanged) {
    add_vqa_excluded_user("erin");
    EXPECT_FALSE(qor_read_excluded_users_file((dir_ + "/absent.txt").c_str()));
    EXPECT_EQ(qor_excluded_user_count(), 1u);
}

TEST(AgentUser, UidRange) {
    // Each edge is tested from both sides: 999 is refused and 1000 accepted, then 65534 and 65535
    // are refused and 65536 is accepted again, so the rule is not one simple upper limit.
    struct {
        uid_t uid;
        bool allowed;
    } cases[] = {{0, false},     {999, false},   {1000, true}, {65533, true},
                 {65534, false}, {65535, false}, {65536, true}};
    for (const auto &c : cases)
        EXPECT_EQ(qor_agent_uid_allowed(c.uid), c.allowed) << c.uid;
}

TEST(AgentUser, InventoryAccountNeedsNameAndComment) {
    EXPECT_TRUE(qor_is_inventory_agent("flxrasvc", "Flexera Inventory Agent"));
    // The account name must match whole, but the comment only has to contain the phrase, in this
    // exact case.
    EXPECT_TRUE(qor_is_inventory_agent("flxrasvc", "svc, Flexera Inventory Agent 2"));
    EXPECT_FALSE(qor_is_inventory_agent("flxrasvc", "flexera inventory agent"));
    EXPECT_FALSE(qor_is_inventory_agent("flxrasvc", ""));
    EXPECT_FALSE(qor_is_inventory_agent("flxrasvc2", "Flexera Inventory Agent"));
    EXPECT_FALSE(qor_is_inventory_agent(nullptr, nullptr));
}

TEST(AgentArguments, FirstArgumentIsComparedExactly) {
    struct {
        const char *arg;
        QorAgentCommand command;
    } cases[] = {{"start", QorAgentCommand::Start},    {"startd", QorAgentCommand::StartDaemon},
                 {"stop", QorAgentCommand::Stop},      {"dqueue", QorAgentCommand::DeleteQueue},
                 {"START", QorAgentCommand::Unknown},  {"Startd", QorAgentCommand::Unknown},
                 {"start ", QorAgentCommand::Unknown}, {"", QorAgentCommand::Unknown}};
    for (const auto &c : cases) {
        char prog[] = "QorVqA";
        // argv needs writable, null-terminated text, so the literal is copied into a string that
        // lives for the whole iteration.
        std::string arg = c.arg;
        char *argv[] = {prog, arg.data(), nullptr};
        EXPECT_EQ(qor_agent_parse_command(2, argv), c.command) << "[" << c.arg << "]";
    }
    char prog[] = "QorVqA";
    char *argv[] = {prog, nullptr};
    // No argument at all gives None, which callers can tell apart from the Unknown returned for an
    // empty argument.
    EXPECT_EQ(qor_agent_parse_command(1, argv), QorAgentCommand::None);
}

// The agent's threads are not joined at the end. Each child test runs in a
// fresh process of this program (where nothing has used OpenSSL or the
// settings before), started by AgentExit.ThreadsWorkingAtTheEndDoNotCrash.
bool InExitChild() {
    return getenv("QOR_EXIT_CHILD") != nullptr;
}

// OpenSSL's state must outlive threads still ciphering replies at exit.
TEST(AgentExitChild, CipherThreadsOutliveMain) {
    if (!InExitChild())
        GTEST_SKIP() << "run by AgentExit.ThreadsWorkingAtTheEndDoNotCrash";
    // Statuses 3, 4 and 5 tell the parent which step failed; _exit reports them without running
    // the exit handlers.
    if (!qor_agent_keep_crypto_to_exit())
        _exit(3);
    // On the heap and never freed, as the agent's own: a static would be
    // destroyed by exit under the threads still using it.
    static CTranslate *const cipher = new CTranslate();
    // The key is set before the threads start, so they share a finished object and only call enc
    // on it.
    cipher->SetPassphrase("exit-key", 8);
    cipher->Init();
    static std::atomic<int> working{0};
    for (int i = 0; i < 4; ++i)
        std::thread([] {
            unsigned char in[64] = {};
            unsigned char out[256];
            // A thread counts itself once, after its first full call, so a total of 4 proves that
            // all of them have been through the cipher.
            for (bool counted = false;; counted = true) {
                int n = 0;
                (void)cipher->enc(in, sizeof in, out, sizeof out, &n);
                if (!counted)
                    ++working;
            }
        }).detach();
    // Ends while all of them are at work.
    if (!qortest::PollUntil(
            20000, [] { return working.load() == 4; }, 1))
        _exit(5);
    // exit, unlike _exit, runs the exit handlers and static destructors while the detached threads
    // carry on, which is the situation under test.
    exit(0);
}

// The static objects threads use (here the current portal's name) must
// outlive them when the agent ends.
TEST(AgentExitChild, SettingsThreadsOutliveMain) {
    if (!InExitChild())
        GTEST_SKIP() << "run by AgentExit.ThreadsWorkingAtTheEndDoNotCrash";
    static std::atomic<int> working{0};
    for (int i = 0; i < 4; ++i)
        std::thread([i] {
            // Threads 1 and 3 set a name while 0 and 2 set the empty one, so the shared value
            // keeps changing under the readers.
            const char *portal = i % 2 ? "portal.example.test" : "";
            for (bool counted = false;; counted = true) {
                (void)qor_set_current_portal(portal);
                CString section = qor_portal_section();
                if (section.IsEmpty())
                    _exit(4);
                if (!counted)
                    ++working;
            }
        }).detach();
    if (!qortest::PollUntil(
            20000, [] { return working.load() == 4; }, 1))
        _exit(5);
    qor_agent_end_process(0);
}

TEST(AgentExit, ThreadsWorkingAtTheEndDoNotCrash) {
    std::vector<std::string> env = {"QOR_EXIT_CHILD=1"};
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    // Pointers are taken only once env is complete, because a growing vector moves its strings and
    // would leave earlier pointers dangling.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const char *test : {"CipherThreadsOutliveMain", "SettingsThreadsOutliveMain"}) {
        char exe[] = "/proc/self/exe";
        std::string filter = std::string("--gtest_filter=AgentExitChild.") + test;
        char *argv[] = {exe, filter.data(), nullptr};
        // A crash at exit depends on timing, so one good run would prove little.
        for (int run = 0; run < 5; ++run) {
            pid_t pid = 0;
            ASSERT_EQ(posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data()), 0);
            // A child whose end hangs (a lock destroyed under a thread) is killed.
            int status = 0;
            // The 30 s limit is longer than the child's own 20 s wait, so a child whose threads
            // never got going can still report status 5.
            if (!qortest::WaitExit(pid, 30000, &status)) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                FAIL() << test << " run " << run << ": did not end within 30 s";
            }
            // WEXITSTATUS has a meaning only after a normal exit, so this check has to come first.
            ASSERT_TRUE(WIFEXITED(status))
                << test << " run " << run << ": ended by signal " << WTERMSIG(status);
            ASSERT_EQ(WEXITSTATUS(status), 0) << test << " run " << run;
        }
    }
}

}  // namespace
