// The settings folder's judge on folders of a private mkdtemp folder: who the
// mode bits and the access list let write, the private-group rule, the user's
// own link, and the path through the held descriptor.
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qor_settings_dir.h"
#include "qor_test_sandbox.h"

namespace {

struct Entry {
    uint16_t tag, perm;
    uint32_t id;
};
enum : uint16_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kGroup = 8, kMask = 0x10, kOther = 0x20 };

bool SetAcl(const std::string &path, const std::vector<Entry> &entries) {
    std::vector<unsigned char> blob = {2, 0, 0, 0};
    for (const Entry &e : entries)
        for (uint32_t v : {uint32_t(e.tag) | uint32_t(e.perm) << 16, e.id})
            for (int i = 0; i < 4; ++i)
                blob.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return setxattr(path.c_str(), "system.posix_acl_access", blob.data(), blob.size(), 0) == 0;
}

std::string RefusalOf(const std::string &path, uid_t uid) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot open: ") + strerror(errno);
    std::string why = qor_dir_fd_refusal(fd, uid);
    close(fd);
    return why;
}

// Group write is the user's own only through the user's private group: the
// primary group, named as the user, listing nobody else and the primary group
// of no other account listed.
TEST(SettingsDirJudge, GroupWriteIsTheUsersOnlyThroughTheirPrivateGroup) {
    const QorAccount alice{"alice", 1500};
    using K = QorGroupKind;
    struct Case {
        const char *name;
        QorAccount user;
        QorGroup group;
        K kind;
    } cases[] = {
        {"the private group", alice, {1500, "alice", {}, {}, true}, K::kPrivate},
        {"the private group naming the user", alice, {1500, "alice", {"alice"}, {}, true}, K::kPrivate},
        {"the primary group under another name", alice, {1500, "staff", {}, {}, true}, K::kNotPrivate},
        {"named as the user but not the primary group", alice, {1600, "alice", {}, {}, true}, K::kNotPrivate},
        {"an empty group that is not the primary one", alice, {100, "users", {}, {}, true}, K::kNotPrivate},
        {"the private group with another member",
         alice,
         {1500, "alice", {"alice", "bob"}, {}, true},
         K::kOtherMembers},
        {"another group with members", alice, {100, "users", {"bob"}, {}, true}, K::kOtherMembers},
        {"the private group as another account's primary group",
         alice,
         {1500, "alice", {}, {"bob"}, true},
         K::kOtherMembers},
        {"the private group when the accounts cannot be listed",
         alice,
         {1500, "alice", {}, {}, false},
         K::kNotPrivate},
        {"an account the database does not name", {"", 1500}, {1500, "", {}, {}, true}, K::kNotPrivate},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qor_group_kind(c.user, &c.group), c.kind) << c.name;
    EXPECT_EQ(qor_group_kind(alice, nullptr), K::kNotPrivate) << "a group with no entry";
}

// Mode bits alone: others' write refuses; the owner's bits never do.
TEST(SettingsDirJudge, ModeBitsOfOthersRefuseAndTheOwnersDoNot) {
    qortest::Sandbox box;
    ASSERT_TRUE(box.ok());
    const std::string d = box.path("d");
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    struct stat st {};
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    for (mode_t mode : {0700, 0500, 0755, 0711}) {
        ASSERT_EQ(chmod(d.c_str(), mode), 0);
        EXPECT_EQ(RefusalOf(d, st.st_uid), "") << std::oct << mode;
    }
    ASSERT_EQ(chmod(d.c_str(), 0703), 0);
    EXPECT_EQ(RefusalOf(d, st.st_uid), "others can write it (mode 0703)");
    if (st.st_uid != 0) {
        EXPECT_EQ(RefusalOf(d, st.st_uid + 1), "it belongs to uid " + std::to_string(st.st_uid));
    }
}

// An access list is judged by what its mask leaves: a named entry for another
// user refuses only when it writes through the mask; one for the user does not.
TEST(SettingsDirJudge, AccessListEntriesCountThroughTheMask) {
    qortest::Sandbox box;
    ASSERT_TRUE(box.ok());
    const std::string d = box.path("d");
    ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
    struct stat st {};
    ASSERT_EQ(stat(d.c_str(), &st), 0);
    const uid_t me = st.st_uid, other = st.st_uid + 4242;
    // Longer than a small read buffer: many users who read, one who writes.
    std::vector<Entry> longList = {{kUserObj, 7, 0}, {kUser, 7, other}};
    for (uint32_t i = 1; i <= 80; ++i)
        longList.push_back({kUser, 5, other + i});
    longList.insert(longList.end(), {{kGroupObj, 0, 0}, {kMask, 7, 0}, {kOther, 0, 0}});
    struct Case {
        const char *name;
        std::vector<Entry> acl;
        std::string why;
    } cases[] = {
        {"another user writes",
         {{kUserObj, 7, 0}, {kUser, 7, other}, {kGroupObj, 0, 0}, {kMask, 7, 0}, {kOther, 0, 0}},
         "its access list lets uid " + std::to_string(other) + " write it"},
        {"masked out",
         {{kUserObj, 7, 0}, {kUser, 7, other}, {kGroupObj, 0, 0}, {kMask, 5, 0}, {kOther, 0, 0}},
         ""},
        {"the user's own entry",
         {{kUserObj, 7, 0}, {kUser, 7, me}, {kGroupObj, 0, 0}, {kMask, 7, 0}, {kOther, 0, 0}},
         ""},
        {"another user reads",
         {{kUserObj, 7, 0}, {kUser, 5, other}, {kGroupObj, 5, 0}, {kMask, 5, 0}, {kOther, 5, 0}},
         ""},
        // A group with no account: nobody can say who is in it.
        {"unknown group writes",
         {{kUserObj, 7, 0}, {kGroupObj, 0, 0}, {kGroup, 7, 0x7ffffff0u}, {kMask, 7, 0}, {kOther, 0, 0}},
         "its access list lets group 2147483632, which is not the user's private group, write it"},
        {"a long list with a writer", longList,
         "its access list lets uid " + std::to_string(other) + " write it"},
    };
    for (const Case &c : cases) {
        if (!SetAcl(d, c.acl))
            GTEST_SKIP() << "no access lists here: " << strerror(errno);
        EXPECT_EQ(RefusalOf(d, me), c.why) << c.name;
    }
}

// A missing folder is made 0700 whatever the umask; the user's own link is
// followed to a folder judged as any other; the held folder's path reaches it
// after its name is taken away.
TEST(SettingsDirOpen, MakesFollowsTheOwnLinkAndHoldsTheFolder) {
    qortest::Sandbox box;
    ASSERT_TRUE(box.ok());
    const uid_t me = geteuid();
    std::string why;
    const mode_t old = umask(0);
    const int fd = qor_settings_dir_open(box.path("made").c_str(), me, &why);
    umask(old);
    ASSERT_GE(fd, 0) << why;
    struct stat st {};
    ASSERT_EQ(stat(box.path("made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ASSERT_EQ(symlink("made", box.path("link").c_str()), 0);
    const int viaLink = qor_settings_dir_open(box.path("link").c_str(), me, &why);
    ASSERT_GE(viaLink, 0) << why;
    close(viaLink);
    ASSERT_EQ(mkdir(box.path("open").c_str(), 0700), 0);
    ASSERT_EQ(chmod(box.path("open").c_str(), 0777), 0);
    ASSERT_EQ(symlink("open", box.path("link2").c_str()), 0);
    EXPECT_LT(qor_settings_dir_open(box.path("link2").c_str(), me, &why), 0);
    EXPECT_EQ(why, "others can write it (mode 0777)");

    qor_settings_dir_hold(fd, box.path("made").c_str());
    ASSERT_EQ(rename(box.path("made").c_str(), box.path("moved").c_str()), 0);
    ASSERT_EQ(mkdir(box.path("made").c_str(), 0700), 0);
    ASSERT_TRUE(qortest::WriteFile(std::string(qor_settings_dir_path()) + "/f", "kept"));
    EXPECT_EQ(qortest::ReadFile(box.path("moved/f")), "kept");
    qor_settings_dir_hold(-1, nullptr);
    EXPECT_STREQ(qor_settings_dir_path(), "");
}

}  // namespace
