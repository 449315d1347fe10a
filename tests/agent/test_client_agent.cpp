// Start-up helpers of the agent program: user checks, the excluded-user file
// and the argument dispatch.
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "QorMSAgent.h"
#include "qor_test_sandbox.h"

namespace {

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
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    qortest::Sandbox sandbox_{"qor_excl"};
    std::string dir_;
};

TEST_F(ExcludedUsers, LinesAreTrimmedAndCommentsAndBlanksSkipped) {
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
        std::string arg = c.arg;
        char *argv[] = {prog, arg.data(), nullptr};
        EXPECT_EQ(qor_agent_parse_command(2, argv), c.command) << "[" << c.arg << "]";
    }
    char prog[] = "QorVqA";
    char *argv[] = {prog, nullptr};
    EXPECT_EQ(qor_agent_parse_command(1, argv), QorAgentCommand::None);
}

}  // namespace
