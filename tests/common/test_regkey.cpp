// Settings files: byte-exact format, value encodings, refused names, file mode
// and the atomic rewrite. Every test works in its own mkdtemp folders.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorRegKey.h"
#include "qor_debug.h"
#include "QorStringUtils.h"
#include "qor_linux.h"
#include "qor_test_sandbox.h"

namespace {

// The first line of a settings file, byte for byte; the comparisons below put it in front of their
// expected text.
const char kBanner[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

using qortest::ReadFile;
using qortest::WriteFile;

// Gives the permission bits including setuid, setgid and sticky, and follows links. A file that
// cannot be examined gives 0, which fails a comparison with 0600 just as a wrong mode does.
mode_t file_mode(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Gives each test a sandbox of its own with two folders, one for the per-user file and one for the
// machine-wide file. The last constructor argument of CQorRegKey chooses between them: false works
// on userFile_, true on sysFile_. A changed value is written out when its key is destroyed, which
// is why the tests put keys in a block of their own before they look at the file.
class RegKeyTest : public ::testing::Test {
protected:
    // Made when the fixture is constructed, before SetUp runs, so SetUp first has to check that
    // the folder exists.
    qortest::Sandbox box_{"qor_regkey"};
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        root_ = box_.dir();
        userDir_ = box_.mkdir("user");
        sysDir_ = box_.mkdir("sys");
        ASSERT_FALSE(userDir_.empty());
        ASSERT_FALSE(sysDir_.empty());
        // The per-user file is looked up in the log folder and the machine-wide one in the
        // module's folder. Both must be set before a test makes its first key, or the key would
        // work outside the sandbox.
        qortest::SetLogDir(userDir_);
        qortest::SetModulePath(sysDir_);
        userFile_ = userDir_ + "/qorvqa.xml";
        sysFile_ = sysDir_ + "/qorvqs.xml";
    }
    // Lists the names in the order readdir gives them, which is not sorted; a test that expects
    // more than one name has to sort first. Names that begin with a dot are left out, so a hidden
    // file would go unnoticed here.
    std::vector<std::string> UserDirEntries() const {
        std::vector<std::string> names;
        DIR *d = opendir(userDir_.c_str());
        // When the folder could not be opened the condition gives null at once, so readdir is not
        // called without a folder and the list stays empty.
        while (dirent *e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        if (d)
            closedir(d);
        return names;
    }

    std::string root_, userDir_, sysDir_, userFile_, sysFile_;
};

TEST_F(RegKeyTest, FreshFileIsByteExactWithMode0600) {
    { CQorRegKey key("Tamsk", "Corvane", "Settings", false); }
    // With no file there yet, a key that sets nothing still creates the document together with its
    // empty section.
    EXPECT_EQ(ReadFile(userFile_), std::string(kBanner) + "<Corvane>\n\t<Settings/>\n</Corvane>\n");
    EXPECT_EQ(file_mode(userFile_), 0600u);
}

TEST_F(RegKeyTest, RewriteIsByteExactAndOrdersValuesByLastSet) {
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        EXPECT_EQ(key.SetValue("a", "1"), 0);
        EXPECT_EQ(key.SetValueInt("b", 2), 0);
        EXPECT_EQ(key.SetValue("empty", ""), 0);
        // The second set of "a" moves it behind "b" and "empty", so the expected order is b,
        // empty, a and not the order of the first sets.
        EXPECT_EQ(key.SetValue("a", "3"), 0);
    }
    {
        // A portal given as a URL: the backslash and the slashes stay in the tag.
        CQorRegKey key("Tamsk", "Corvane", "Settings\\https://vpn.example.com/x", false);
        EXPECT_EQ(key.SetValue("q", "<\"&>"), 0);
        EXPECT_EQ(key.SetValueBool("flag", true), 0);
    }
    // The URL section stands beside Settings, not inside it, since its whole name is a single tag.
    // The value <"&> is stored as four entities and must come back as the four characters.
    const std::string expected = std::string(kBanner) +
                                 "<Corvane>\n"
                                 "\t<Settings>\n"
                                 "\t\t<b>2</b>\n"
                                 "\t\t<empty/>\n"
                                 "\t\t<a>3</a>\n"
                                 "\t</Settings>\n"
                                 "\t<Settings\\https://vpn.example.com/x>\n"
                                 "\t\t<q>&lt;&quot;&amp;&gt;</q>\n"
                                 "\t\t<flag>true</flag>\n"
                                 "\t</Settings\\https://vpn.example.com/x>\n"
                                 "</Corvane>\n";
    EXPECT_EQ(ReadFile(userFile_), expected);

    // A key that changes nothing leaves the file as it is, even on a new section.
    { CQorRegKey key("Tamsk", "Corvane", "QorMSAgent", false); }
    EXPECT_EQ(ReadFile(userFile_), expected);

    CQorRegKey key("Tamsk", "Corvane", "Settings\\https://vpn.example.com/x", false);
    char buf[64];
    EXPECT_EQ(key.GetValue("q", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "<\"&>");
    EXPECT_TRUE(key.GetValueBool("flag"));
}

// One key writes and, after it is gone, another reads, so each value passes through the text of
// the file. The set calls use ASSERT because the reads mean nothing without them.
TEST_F(RegKeyTest, ValuesRoundTripThroughTheFile) {
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        ASSERT_EQ(key.SetValueInt("neg", -42), 0);
        ASSERT_EQ(key.SetValue("num", "12abc"), 0);
        ASSERT_EQ(key.SetValue("word", "x"), 0);
        ASSERT_EQ(key.SetValue("upper", "TRUE"), 0);
        ASSERT_EQ(key.SetValue("yes", "yes"), 0);
        ASSERT_EQ(key.SetValueBool("off", false), 0);
        ASSERT_EQ(key.SetValue("empty", ""), 0);
        ASSERT_EQ(key.SetValue("text", "a b\tc & d"), 0);
    }
    CQorRegKey key("Tamsk", "Corvane", "Settings", false);
    EXPECT_EQ(key.GetValueInt("neg", 7), -42);
    // Numbers are taken from the leading digits: "12abc" gives 12, and "x", which has none, gives
    // 0. The default 7 is returned only for a name that is not there, not for a text that is no
    // number.
    EXPECT_EQ(key.GetValueInt("num", 7), 12);
    EXPECT_EQ(key.GetValueInt("word", 7), 0);
    EXPECT_EQ(key.GetValueInt("missing", 7), 7);
    // The comparison is exact: "TRUE" and "yes" are as false as a missing value, while the "true"
    // written by SetValueBool is true.
    EXPECT_FALSE(key.GetValueBool("upper"));
    EXPECT_FALSE(key.GetValueBool("yes"));
    EXPECT_FALSE(key.GetValueBool("off"));
    EXPECT_FALSE(key.GetValueBool("missing"));
    // Eight bytes hold seven characters and the NUL, so the nine characters of "a b\tc & d" come
    // back cut after the ampersand.
    char buf[8];
    EXPECT_STREQ(key.GetValueString("text", buf, sizeof(buf)), "a b\tc &");
    EXPECT_EQ(key.GetValue("empty", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    // An empty value and a missing one differ in GetValue, 0 against -1. GetValueString gives an
    // empty text for a missing name, so it cannot tell the two apart.
    EXPECT_EQ(key.GetValue("missing", buf, sizeof(buf)), -1);
    EXPECT_STREQ(key.GetValueString("Text", buf, sizeof(buf)), "") << "names are case-sensitive";
}

TEST_F(RegKeyTest, EmptyValueLastInSectionReadsBack) {
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        ASSERT_EQ(key.SetValue("a", "1"), 0);
        ASSERT_EQ(key.SetValue("empty", ""), 0);
    }
    CQorRegKey key("Tamsk", "Corvane", "Settings", false);
    char buf[8];
    // Tells whether the document was parsed at all: had the parser stumbled over the empty element
    // just before the closing section tag, "a" would be lost as well.
    EXPECT_EQ(key.GetValue("a", buf, sizeof(buf)), 0) << "the whole file was discarded";
    EXPECT_EQ(key.GetValue("empty", buf, sizeof(buf)), 0);
}

TEST_F(RegKeyTest, EncipheredValues) {
    const unsigned char secret[] = {0x5a};
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        // A length of 0 is refused, so no empty secret can be stored.
        EXPECT_EQ(key.SetValueBinary("Token", secret, 0), -1);
        ASSERT_EQ(key.SetValueBinary("Token", secret, 1), 0);
        char text[64];
        ASSERT_EQ(key.GetValue("Token", text, sizeof(text)), 0);
        // Base64 writes 16 bytes as 24 characters, so the single secret byte is stored as 16
        // bytes.
        EXPECT_EQ(strlen(text), 24u);
        EXPECT_EQ(key.SetValue("Junk", "not base64!"), 0);
    }
    EXPECT_EQ(ReadFile(userFile_).find('\x5a'), std::string::npos);
    CQorRegKey key("Tamsk", "Corvane", "Settings", false);
    // The size argument works both ways: it goes in as the capacity of the buffer and comes out as
    // the length of the secret, or as 0 on failure. The buffer must have room for the 16 stored
    // bytes although only 1 byte comes out, hence 16 succeeds and 15 does not.
    struct Case {
        const char *name;
        uint32_t capacity;
        bool ok;
        uint32_t size;
    } cases[] = {
        {"Token", 16, true, 1},
        {"Token", 15, false, 0},
        {"Junk", 64, false, 0},
        {"Missing", 64, false, 0},
    };
    for (const Case &c : cases) {
        unsigned char out[64] = {};
        uint32_t size = c.capacity;
        unsigned char *res = key.GetValueBinary(c.name, out, &size);
        EXPECT_EQ(res != nullptr, c.ok) << c.name << " " << c.capacity;
        EXPECT_EQ(size, c.size) << c.name << " " << c.capacity;
        if (c.ok) {
            EXPECT_EQ(out[0], 0x5a);
        }
    }

    // A 1500-byte secret round trips; one that makes a text over 2047 characters does not.
    std::vector<unsigned char> big(1500, 0xa5), huge(1600, 0xa5);
    // Base64 takes 4 characters for every 3 bytes: 1500 bytes need at least 2000, and 1600 at
    // least 2136, which is past 2047.
    ASSERT_EQ(key.SetValueBinary("Big", big.data(), static_cast<int>(big.size())), 0);
    // Storing the long secret still returns 0; the limit shows only when it is read back, as a
    // null result with the size set to 0.
    ASSERT_EQ(key.SetValueBinary("Huge", huge.data(), static_cast<int>(huge.size())), 0);
    std::vector<unsigned char> out(2048);
    uint32_t size = 2048;
    ASSERT_NE(key.GetValueBinary("Big", out.data(), &size), nullptr);
    EXPECT_EQ(size, 1500u);
    EXPECT_EQ(out[1499], 0xa5);
    size = 2048;
    EXPECT_EQ(key.GetValueBinary("Huge", out.data(), &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(RegKeyTest, RefusesNamesThatWouldNotReadBack) {
    const std::string longName(128, 'n');
    // These names would break the document when written as tags. "abc/" would print as the empty
    // element <abc/>, "/x" as a closing tag, and "!x" and "?x" would open a declaration or an
    // instruction; blanks and angle brackets would end the name early.
    const char *refused[] = {"",   "a b", "a\tb", "a\nb", "a<b",   "a>b",  "abc/",
                             "3d", "!x",  "?x",   "/x",   "x___0", "\x7f", longName.c_str()};
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        for (const char *name : refused)
            EXPECT_EQ(key.SetValue(name, "v"), -1) << "[" << name << "]";
        EXPECT_EQ(key.SetValue(nullptr, "v"), -1);
        // The longest name that is accepted; the one with 128 characters in the refused list is
        // just over the limit. A slash inside a name is fine, only the first and last place are
        // refused.
        EXPECT_EQ(key.SetValue(std::string(127, 'n').c_str(), "v"), 0);
        EXPECT_EQ(key.SetValue("path/inside", "v"), 0);
    }
    // A key on a refused section can still be constructed, but sets and reads on it fail with -1.
    // The comparison below shows that none of these keys left a trace in the file.
    for (const char *section : refused) {
        CQorRegKey key("Tamsk", "Corvane", section, false);
        EXPECT_EQ(key.SetValue("ok", "v"), -1) << "[" << section << "]";
        char buf[8];
        EXPECT_EQ(key.GetValue("ok", buf, sizeof(buf)), -1);
    }
    const std::string text = ReadFile(userFile_);
    EXPECT_EQ(text, std::string(kBanner) + "<Corvane>\n\t<Settings>\n\t\t<" + std::string(127, 'n') + ">v</" +
                        std::string(127, 'n') +
                        ">\n\t\t<path/inside>v</path/inside>\n\t</Settings>\n</Corvane>\n");
    CQorRegKey key("Tamsk", "Corvane", "Settings", false);
    char buf[8];
    EXPECT_EQ(key.GetValue("path/inside", buf, sizeof(buf)), 0);
}

// Checks the limit from both sides: 262143 characters are stored and one more is refused. The
// ampersands are far fewer than that before escaping, so their refusal can only come from the
// length of the escaped text.
TEST_F(RegKeyTest, OverlongValueTextIsRefused) {
    CQorRegKey key("Tamsk", "Corvane", "Settings", false);
    EXPECT_EQ(key.SetValue("v", std::string(262143, 'x').c_str()), 0);
    EXPECT_EQ(key.SetValue("w", std::string(262144, 'x').c_str()), -1);
    // Escaping counts: 65536 ampersands take 327,680 characters.
    EXPECT_EQ(key.SetValue("w", std::string(65536, '&').c_str()), -1);
}

TEST_F(RegKeyTest, ExistingFileIsSetTo0600AndStaysSo) {
    WriteFile(userFile_, std::string(kBanner) + "<Corvane>\n\t<Settings/>\n</Corvane>\n");
    // Sets the mode explicitly, as the mode WriteFile leaves depends on the umask.
    ASSERT_EQ(chmod(userFile_.c_str(), 0644), 0);
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        // Checked while the key is alive and before anything is set: opening the file is enough to
        // tighten its mode, with no rewrite needed.
        EXPECT_EQ(file_mode(userFile_), 0600u);
        EXPECT_EQ(key.SetValue("a", "1"), 0);
    }
    // The rewrite puts a new file in place of the old one, so the mode has to be right on that one
    // too.
    EXPECT_EQ(file_mode(userFile_), 0600u);
    EXPECT_EQ(UserDirEntries(), std::vector<std::string>{"qorvqa.xml"});
}

TEST_F(RegKeyTest, FailedRewriteLeavesTheOldFileWhole) {
    const std::string old = std::string(kBanner) +
                            "<Corvane>\n\t<Settings>\n\t\t<a>old</a>\n"
                            "\t</Settings>\n</Corvane>\n";
    WriteFile(userFile_, old);
    // A file-size limit below the new text makes the write fail, also for root.
    struct sigaction ign = {}, prev = {};
    // By default SIGXFSZ ends the process when a write passes the size limit. While it is ignored,
    // the write fails with an error that the key can handle.
    ign.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ign, &prev), 0);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        // Succeeds because the set changes only the key in memory. The write that must fail comes
        // at the end of this block, when the limit is already in force.
        ASSERT_EQ(key.SetValue("a", std::string(4096, 'n').c_str()), 0);
        struct rlimit small = saved;
        // Only the soft limit is lowered, so the saved one can be put back below without
        // privileges. 1024 bytes are too few for the 4096 characters of the new value.
        small.rlim_cur = 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // The limit holds for the whole process, so it is lifted before anything else writes a file.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    ASSERT_EQ(sigaction(SIGXFSZ, &prev, nullptr), 0);
    EXPECT_EQ(ReadFile(userFile_), old);
    EXPECT_EQ(UserDirEntries(), std::vector<std::string>{"qorvqa.xml"}) << "no temporary left";
}

TEST_F(RegKeyTest, DamagedOrForeignFileIsReplacedByAFreshDocument) {
    const std::string fresh = std::string(kBanner) + "<Corvane>\n\t<Settings/>\n</Corvane>\n";
    // The first input parses without error and is refused for its root name alone; the second
    // stops before its closing tags; the third is a web page. Although no value is set, a key on
    // such a file writes a fresh document.
    const char *inputs[] = {
        "<Other>\n\t<Settings>\n\t\t<a>1</a>\n\t</Settings>\n</Other>\n",
        "<Corvane><Settings><a>1</a>",
        "<html><body>x</body></html>",
    };
    for (const char *input : inputs) {
        WriteFile(userFile_, input);
        { CQorRegKey key("Tamsk", "Corvane", "Settings", false); }
        EXPECT_EQ(ReadFile(userFile_), fresh) << input;
    }
}

// The entries kept aside by rewrites ("qorvqa.xml.damaged-XXXXXX"), with their paths.
std::vector<std::string> KeptEntries(const std::string &dir) {
    // The prefix has 19 characters and the random end 6, so only names of exactly 25 count.
    // Folders, links and FIFOs are listed too, as nothing but the name is looked at.
    std::vector<std::string> kept;
    DIR *d = opendir(dir.c_str());
    while (dirent *e = d ? readdir(d) : nullptr)
        if (strncmp(e->d_name, "qorvqa.xml.damaged-", 19) == 0 && strlen(e->d_name) == 25)
            kept.push_back(dir + "/" + e->d_name);
    if (d)
        closedir(d);
    return kept;
}

// A link (to another file of the user, or dangling), a second name of another
// file, a FIFO, a folder or another user's file in place of the per-user file
// is neither followed nor read: the key starts fresh, what was there is moved aside untouched, and the
// new file is a regular 0600 file of this user.
TEST_F(RegKeyTest, LinkFifoFolderOrForeignFileIsNeitherFollowedNorRead) {
    // The value "linked" is the bait: a key that reads through the entry would find "a" and fail
    // the check on -1 below.
    const std::string settings =
        std::string(kBanner) + "<Corvane>\n\t<Settings>\n\t\t<a>linked</a>\n\t</Settings>\n</Corvane>\n";
    const std::string target = root_ + "/other-file";
    const std::string missing = root_ + "/missing";
    enum Kind { kLink, kHardLink, kDangling, kFifo, kFolder, kForeign };
    const struct {
        const char *what;
        Kind kind;
    } cases[] = {{"link to another file", kLink},
                 {"second name of another file", kHardLink},
                 {"dangling link", kDangling},
                 {"FIFO", kFifo},
                 {"folder", kFolder},
                 {"another user's file", kForeign}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The other cases still run without root; only this one is left out.
        if (c.kind == kForeign && geteuid() != 0)
            continue;  // needs root to make another uid's file
        // Starts each case with an empty folder, because an entry kept aside by the case before
        // would be counted again.
        ASSERT_TRUE(qortest::RemoveTree(userDir_));
        ASSERT_EQ(mkdir(userDir_.c_str(), 0700), 0);
        WriteFile(target, settings);
        // Differs from the 0600 a key sets on its own file, so a mode changed through the link
        // would show up below.
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        switch (c.kind) {
            case kLink:
                ASSERT_EQ(symlink(target.c_str(), userFile_.c_str()), 0);
                break;
            case kHardLink:
                ASSERT_EQ(link(target.c_str(), userFile_.c_str()), 0);
                break;
            case kDangling:
                ASSERT_EQ(symlink(missing.c_str(), userFile_.c_str()), 0);
                break;
            case kFifo:
                ASSERT_EQ(mkfifo(userFile_.c_str(), 0600), 0);
                break;
            case kFolder:
                ASSERT_EQ(mkdir(userFile_.c_str(), 0700), 0);
                break;
            case kForeign:
                WriteFile(userFile_, settings);
                // The mode lets every user read and write the file, so only its owner can be the
                // reason not to read it.
                ASSERT_EQ(chmod(userFile_.c_str(), 0666), 0);
                ASSERT_EQ(chown(userFile_.c_str(), 4242, 4242), 0);
                break;
        }
        struct stat was;
        // Uses lstat so that the link itself is recorded and not the file it points to; the entry
        // kept aside is compared with this.
        ASSERT_EQ(lstat(userFile_.c_str(), &was), 0);
        {
            CQorRegKey key("Tamsk", "Corvane", "Settings", false);  // a FIFO must not block here
            char buf[16];
            EXPECT_EQ(key.GetValue("a", buf, sizeof(buf)), -1) << "read through " << c.what;
            // Returns 0 in all cases, since the set concerns only the key in memory. Whether the
            // value reaches the disk is settled when the key is destroyed, and for a folder it
            // does not.
            EXPECT_EQ(key.SetValue("b", "new"), 0);
        }
        EXPECT_EQ(ReadFile(target), settings) << "the link's target was changed";
        EXPECT_EQ(file_mode(target), 0644u) << "the link's target mode was changed";
        EXPECT_NE(access(missing.c_str(), F_OK), 0) << "the dangling link's target was made";
        const std::vector<std::string> kept = KeptEntries(userDir_);
        struct stat now;
        ASSERT_EQ(lstat(userFile_.c_str(), &now), 0);
        if (c.kind == kFolder) {
            // A folder cannot be moved onto the kept name: nothing is rewritten.
            EXPECT_TRUE(S_ISDIR(now.st_mode));
            EXPECT_TRUE(kept.empty());
            continue;
        }
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(now.st_uid, geteuid());
        EXPECT_EQ(now.st_mode & 07777, 0600u);
        EXPECT_NE(ReadFile(userFile_).find("<b>new</b>"), std::string::npos) << ReadFile(userFile_);
        ASSERT_EQ(kept.size(), 1u);
        struct stat aside;
        ASSERT_EQ(lstat(kept[0].c_str(), &aside), 0);
        // The same inode means that the entry was renamed and not copied. For the second name it
        // is the inode of the target, which is why its mode must stay 0644 even after the move.
        EXPECT_EQ(aside.st_ino, was.st_ino) << "the entry itself is kept, unchanged";
        EXPECT_EQ(aside.st_mode, was.st_mode);
        EXPECT_EQ(aside.st_uid, was.st_uid);
    }
}

// A file that cannot be read whole (a NUL byte before the saved password,
// text that does not parse, another root) is moved aside, byte for byte and
// 0600, before the first rewrite; a logged line at level 2 names the copy.
TEST_F(RegKeyTest, FileThatCannotBeReadWholeIsKeptBeforeItIsRewritten) {
    // Closes neither the section nor the root, so the text up to a NUL placed after it is not a
    // whole document.
    const std::string head =
        std::string(kBanner) + "<Corvane>\n\t<Settings>\n\t\t<LatestCP>portal.example.test</LatestCP>\n";
    const std::string tail =
        "\t\t<SavedPassword>c2VjcmV0LWJsb2I=</SavedPassword>\n\t</Settings>\n</Corvane>\n";
    // The NUL bytes are added as counted strings because a NUL inside a plain literal would end
    // the text there. The third input stops in the middle of a closing tag, and the fourth is well
    // formed but has another root.
    const std::string inputs[] = {
        head + std::string(1, '\0') + tail,
        head + "\t\t<b>1</b>\n" + std::string(3, '\0') + tail,
        head + "\t\t<SavedPassword>c2VjcmV0LWJsb2I=</Saved",
        "<Other>\n\t<Settings>\n\t\t<SavedPassword>c2VjcmV0LWJsb2I=</SavedPassword>\n\t</Settings>\n</"
        "Other>\n",
    };
    for (const std::string &input : inputs) {
        SCOPED_TRACE(testing::PrintToString(input));
        // Removes the copies of the input before, so that the count of 1 below holds for this
        // input alone.
        for (const std::string &k : KeptEntries(userDir_))
            unlink(k.c_str());
        WriteFile(userFile_, input);
        // A starting mode of 0644 makes the 0600 of the copy a change that was really made and not
        // one that was there before.
        ASSERT_EQ(chmod(userFile_.c_str(), 0644), 0);
        testing::internal::CaptureStderr();
        {
            CQorRegKey key("Tamsk", "Corvane", "Settings", false);
            EXPECT_EQ(key.SetValue("LastUrl", "portal.example.test"), 0);
        }
        // Log lines still waiting must be written while standard error is captured, or the search
        // below would miss them.
        qor_debug_flush();
        const std::string log = testing::internal::GetCapturedStderr();
        const std::vector<std::string> kept = KeptEntries(userDir_);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadFile(kept[0]), input) << "the copy is the file as it was";
        EXPECT_EQ(file_mode(kept[0]), 0600u);
        EXPECT_NE(log.find("could not be read whole: kept as " + kept[0]), std::string::npos) << log;
        EXPECT_NE(ReadFile(userFile_).find("<LastUrl>portal.example.test</LastUrl>"), std::string::npos);
        // The repaired file is whole: a further rewrite keeps nothing more.
        {
            CQorRegKey key("Tamsk", "Corvane", "Settings", false);
            EXPECT_EQ(key.SetValue("LastUrl", "other.example.test"), 0);
        }
        EXPECT_EQ(KeptEntries(userDir_).size(), 1u);
    }
}

// A file larger than any settings file is not read: the key starts fresh and
// the file is kept aside whole. Up to the limit it is read (the text before
// the NUL bytes of the sparse tail parses).
TEST_F(RegKeyTest, FileAboveTheSizeLimitIsNotRead) {
    // 16777216 bytes are still read and one byte more is not, so the first two cases stand on
    // either side of the limit.
    const off_t limit = 16 * 1024 * 1024;
    const struct {
        off_t size;
        bool read;
    } cases[] = {{limit, true}, {limit + 1, false}, {off_t{2} * 1024 * 1024 * 1024, false}};
    // The last size is 2147483648, one more than a 32-bit int can hold; a size squeezed into an
    // int would turn negative and slip under the limit. Writing it as off_t{2} keeps the
    // multiplication itself from overflowing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        for (const std::string &k : KeptEntries(userDir_))
            unlink(k.c_str());
        WriteFile(userFile_, std::string(kBanner) +
                                 "<Corvane>\n\t<Settings>\n\t\t<a>1</a>\n\t</Settings>\n</Corvane>\n");
        // Growing a file this way fills it with zero bytes that need no disk space, so even the 2
        // GiB case is quick.
        ASSERT_EQ(truncate(userFile_.c_str(), c.size), 0);
        testing::internal::CaptureStderr();
        {
            CQorRegKey key("Tamsk", "Corvane", "Settings", false);
            char buf[8];
            EXPECT_EQ(key.GetValue("a", buf, sizeof(buf)), c.read ? 0 : -1);
        }
        qor_debug_flush();
        const std::string log = testing::internal::GetCapturedStderr();
        // Works in both directions: the line must be there when the file is refused and must be
        // absent when it is read.
        EXPECT_EQ(log.find("bytes, more than 16777216: not read") != std::string::npos, !c.read) << log;
        const std::vector<std::string> kept = KeptEntries(userDir_);
        if (c.read) {
            // This key changed nothing, so no rewrite took place and there was no reason to keep a
            // copy, although NUL bytes follow the document.
            EXPECT_TRUE(kept.empty());
            continue;
        }
        ASSERT_EQ(kept.size(), 1u);
        struct stat st;
        ASSERT_EQ(stat(kept[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_size, c.size);
        EXPECT_EQ(ReadFile(userFile_), std::string(kBanner) + "<Corvane>\n\t<Settings/>\n</Corvane>\n");
    }
}

// A value longer than the reader takes whole comes back cut, with a line that
// says so, and the file is kept aside whole before a rewrite.
TEST_F(RegKeyTest, ValueCutOnReadingKeepsTheFileAside) {
    // The value is one character longer than the 262143 that SetValue accepts, so it has to be
    // written into the file by hand.
    const std::string input = std::string(kBanner) + "<Corvane>\n\t<Settings>\n\t\t<a>" +
                              std::string(262144, 'x') + "</a>\n\t\t<b>1</b>\n\t</Settings>\n</Corvane>\n";
    WriteFile(userFile_, input);
    testing::internal::CaptureStderr();
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        // Larger than the value, so that the missing character is lost by the reader and not for
        // want of room in this buffer.
        std::vector<char> buf(300000);
        EXPECT_EQ(key.GetValue("a", buf.data(), buf.size()), 0);
        EXPECT_EQ(strlen(buf.data()), 262143u);
        // Without a change there would be no rewrite, and the file would be neither replaced nor
        // kept aside.
        EXPECT_EQ(key.SetValue("b", "2"), 0);
    }
    qor_debug_flush();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("holds a text of 262144 characters, more than 262143: it is read cut"),
              std::string::npos)
        << log.substr(0, 2000);
    const std::vector<std::string> kept = KeptEntries(userDir_);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ReadFile(kept[0]), input);
    EXPECT_NE(ReadFile(userFile_).find("<b>2</b>"), std::string::npos);
}

// A key that changes nothing leaves a file with a NUL byte inside as it is
// (only a rewrite could lose what follows the NUL).
TEST_F(RegKeyTest, FileWithANulByteIsLeftAloneByAKeyThatOnlyReads) {
    // The text before the NUL is a complete document, so "a" can be read; what follows the NUL
    // would be lost in a rewrite. The NUL is added as a counted string, since in a literal it
    // would end the text.
    const std::string input = std::string(kBanner) +
                              "<Corvane>\n\t<Settings>\n\t\t<a>1</a>\n\t</Settings>\n</Corvane>\n" +
                              std::string(1, '\0') + "<SavedPassword>x</SavedPassword>\n";
    WriteFile(userFile_, input);
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        char buf[8];
        EXPECT_EQ(key.GetValue("a", buf, sizeof(buf)), 0);
    }
    EXPECT_EQ(ReadFile(userFile_), input);
    EXPECT_TRUE(KeptEntries(userDir_).empty());
}

// A per-user file of this user that cannot be written (mode 0400 or 0444) is
// read and its values used; a change stays in the key, the file keeps its bytes
// and its mode, and that changes will not be saved is logged once, not for
// every key.
TEST_F(RegKeyTest, ReadOnlyFileIsReadAndLeftAsItIs) {
    // Root may write a file whatever its mode, so the child has to become another user, and only
    // root can arrange that.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user that cannot write the file";
    const uid_t user = 65534;
    const std::string text = std::string(kBanner) +
                             "<Corvane>\n\t<Settings>\n\t\t<user>alice</user>\n"
                             "\t</Settings>\n</Corvane>\n";
    const std::string log = root_ + "/stderr.txt";
    // The child must be able to pass through the sandbox folder to reach its own folder below it.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chown(userDir_.c_str(), user, user), 0);
    for (const mode_t mode : {0400, 0444}) {
        SCOPED_TRACE(mode);
        WriteFile(userFile_, text);
        ASSERT_EQ(chown(userFile_.c_str(), user, user), 0);
        ASSERT_EQ(chmod(userFile_.c_str(), mode), 0);
        // The change of user cannot be undone by the child, so it is made in a fork and the parent
        // stays root for the checks and the next mode.
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The order matters: the log file lies in a folder this user cannot write, so it is
            // opened first, and the group is changed before the user, because the process may no
            // longer change it afterwards. Exit codes 10, 11 and 12 tell setup, reading and
            // setting apart.
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0 || setresgid(user, user, user) != 0 ||
                setresuid(user, user, user) != 0)
                _exit(10);
            // Several keys in one process, so that a line logged for each of them would be counted
            // three times. Each one must read "alice" again, as the "bob" of the key before was
            // not saved.
            for (int i = 0; i < 3; i++) {
                CQorRegKey key("Tamsk", "Corvane", "Settings", false);
                char buf[16];
                if (strcmp(key.GetValueString("user", buf, sizeof(buf)), "alice") != 0)
                    _exit(11);
                if (key.SetValue("user", "bob") != 0 ||
                    strcmp(key.GetValueString("user", buf, sizeof(buf)), "bob") != 0)
                    _exit(12);
            }
            // Leaves without the exit handlers and destructors inherited from the test program,
            // which belong to the parent.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        EXPECT_EQ(ReadFile(userFile_), text);
        // Without the rights to write, the key must not have tightened the mode to 0600 either,
        // though this user owns the file and could have done so.
        EXPECT_EQ(file_mode(userFile_), mode);
        EXPECT_EQ(UserDirEntries(), std::vector<std::string>{"qorvqa.xml"});
        const std::string logged = ReadFile(log);
        size_t notes = 0;
        for (size_t at = logged.find("changes will not be saved"); at != std::string::npos;
             at = logged.find("changes will not be saved", at + 1))
            notes++;
        EXPECT_EQ(notes, 1u) << logged;
        EXPECT_EQ(logged.find("Failed to open registry file"), std::string::npos) << logged;
    }
}

// Counts the places where the text occurs, moving on by one character each time, so overlapping
// ones count too.
size_t CountOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A damaged file that stays so (machine-wide, or a per-user file this user
// cannot write) is reported once, not by every key that reads it; one that
// changes, or is damaged again after a rewrite, is reported again.
TEST_F(RegKeyTest, DamagedFileIsReportedOnceUntilItChanges) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run as a user that cannot write the file";
    const char kRecovering[] = "Recovering from corrupted Registry File";
    // Cannot be parsed, as </Oops> does not match the open section.
    const std::string damaged = std::string(kBanner) + "<Corvane><Settings><a>1</a></Oops>";
    const std::string log = root_ + "/stderr.txt";
    const uid_t user = 65534;
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chown(userDir_.c_str(), user, user), 0);
    // Keys made in a child, as uid (0: this user), with standard error in the log file.
    auto keys = [&](bool system, int count, uid_t uid, const std::function<void(int)> &between) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0 ||
                (uid && (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)))
                _exit(10);
            for (int i = 0; i < count; i++) {
                between(i);
                CQorRegKey key("Tamsk", "Corvane", "Settings", system);
                char buf[8];
                key.GetValueString("a", buf, sizeof(buf));
            }
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        return ReadFile(log);
    };
    const auto nothing = [](int) {};

    WriteFile(sysFile_, damaged);
    // Twenty keys read the same damaged file, which is not repaired because the machine-wide file
    // is only read; the line must still come once.
    std::string logged = keys(true, 20, 0, nothing);
    EXPECT_EQ(CountOf(logged, kRecovering), 1u) << "machine-wide file\n" << logged;

    WriteFile(userFile_, damaged);
    ASSERT_EQ(chown(userFile_.c_str(), user, user), 0);
    // The owner may read but not write, so the damaged file stays in place for all twenty keys.
    ASSERT_EQ(chmod(userFile_.c_str(), 0400), 0);
    logged = keys(false, 20, user, nothing);
    EXPECT_EQ(CountOf(logged, kRecovering), 1u) << "read-only per-user file\n" << logged;
    EXPECT_EQ(ReadFile(userFile_), damaged);

    // Writable: the first key keeps the file aside and writes a fresh one; the
    // file damaged once more half-way is reported once more.
    ASSERT_EQ(chmod(userFile_.c_str(), 0600), 0);
    logged = keys(false, 20, user, [&](int i) {
        // Happens before the eleventh key, when the file has long been replaced by a fresh one.
        // The extra line end makes the bytes differ from the first damaged text.
        if (i == 10)
            WriteFile(userFile_, damaged + "\n");
    });
    EXPECT_EQ(CountOf(logged, kRecovering), 2u) << "writable per-user file\n" << logged;
    // One entry for each time the file was damaged; the keys in between found a whole file and
    // kept nothing.
    EXPECT_EQ(KeptEntries(userDir_).size(), 2u);
}

TEST_F(RegKeyTest, MachineWideFileIsOnlyRead) {
    {
        // Missing: reads find nothing, sets stay in memory and nothing is created.
        CQorRegKey key("Tamsk", "Corvane", "Settings", true);
        char buf[8];
        EXPECT_EQ(key.GetValue("a", buf, sizeof(buf)), -1);
        EXPECT_EQ(key.SetValue("a", "1"), -1);
    }
    EXPECT_NE(access(sysFile_.c_str(), F_OK), 0);

    const std::string deployed = std::string(kBanner) +
                                 "<Corvane>\n\t<Settings>\n\t\t<use-sso>no</use-sso>\n"
                                 "\t</Settings>\n</Corvane>\n";
    WriteFile(sysFile_, deployed);
    {
        CQorRegKey key("Tamsk", "Corvane", "Settings", true);
        char buf[8];
        EXPECT_STREQ(key.GetValueString("use-sso", buf, sizeof(buf)), "no");
        // The set is accepted although the file will not change: it lasts only as long as this
        // key.
        EXPECT_EQ(key.SetValue("use-sso", "yes"), 0);
        // Opening a section that the file does not have must not add it to the file either.
        CQorRegKey other("Tamsk", "Corvane", "QorSetup", true);
    }
    EXPECT_EQ(ReadFile(sysFile_), deployed);
}

TEST_F(RegKeyTest, ConcurrentKeysKeepTheFileWhole) {
    std::vector<std::thread> threads;
    // Threads report through a counter that can be raised from several of them at once; it is read
    // only after all have been joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 25; i++) {
                CQorRegKey key("Tamsk", "Corvane", "Settings", false);
                if (key.SetValueInt(("t" + std::to_string(t)).c_str(), i) != 0)
                    failures++;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    // Last writer wins per key, but every rewrite is a whole document.
    CQorRegKey key("Tamsk", "Corvane", "Settings", false);
    int found = 0;
    // The stored numbers run from 0 to 24, so -1 can only mean that the name is missing.
    for (int t = 0; t < 4; t++)
        found += key.GetValueInt(("t" + std::to_string(t)).c_str(), -1) >= 0;
    EXPECT_GE(found, 1);
    // The closing tag and its line end make 11 characters, so finding them last at size minus 11
    // means that the file ends there, with no remains of a longer text behind it.
    EXPECT_EQ(ReadFile(userFile_).rfind("</Corvane>\n"), ReadFile(userFile_).size() - 11);
    // Every temporary must have been renamed or removed, even with four threads at work.
    EXPECT_EQ(UserDirEntries(), std::vector<std::string>{"qorvqa.xml"});
}

// Two keys of one file alive at once: each keeps the values the other set,
// whichever is destroyed first, and a value one key only read is not put back
// to what it read.
TEST_F(RegKeyTest, TwoKeysAliveAtOnceKeepEachOthersValues) {
    // The cases combine which section the second key uses, which name it sets and which key is
    // destroyed first. In the two cases with "keep" the second key changes a value that the first
    // has read as "old" and must not write back.
    const struct {
        const char *what;
        const char *section;  // of the second key
        const char *name;     // set by the second key
        bool firstGoesFirst;
    } cases[] = {
        {"same section, first destroyed first", "Settings", "b", true},
        {"same section, second destroyed first", "Settings", "b", false},
        {"other sections", "QorMSAgent", "b", true},
        {"other sections, second destroyed first", "QorMSAgent", "b", false},
        {"second changes a value the first read", "Settings", "keep", false},
        {"second changes a value the first read, then goes", "Settings", "keep", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(userFile_,
                  std::string(kBanner) +
                      "<Corvane>\n\t<Settings>\n\t\t<keep>old</keep>\n\t</Settings>\n</Corvane>\n");
        // Made with new so that the test can choose the order of destruction; for local objects it
        // would always be the reverse of their construction.
        auto *first = new CQorRegKey("Tamsk", "Corvane", "Settings", false);
        auto *second = new CQorRegKey("Tamsk", "Corvane", c.section, false);
        char buf[16];
        // Both keys were loaded before either made a change, so each holds a state that lacks what
        // the other sets.
        EXPECT_EQ(first->GetValue("keep", buf, sizeof(buf)), 0);
        // Gives the first key something to save. Without it, it would not rewrite the file, and
        // the cases where it goes last would prove nothing.
        EXPECT_EQ(first->SetValue("a", "1"), 0);
        EXPECT_EQ(second->SetValue(c.name, "2"), 0);
        if (c.firstGoesFirst) {
            delete first;
            delete second;
        } else {
            delete second;
            delete first;
        }
        CQorRegKey settings("Tamsk", "Corvane", "Settings", false);
        CQorRegKey other("Tamsk", "Corvane", c.section, false);
        EXPECT_STREQ(settings.GetValueString("a", buf, sizeof(buf)), "1") << ReadFile(userFile_);
        EXPECT_STREQ(other.GetValueString(c.name, buf, sizeof(buf)), "2") << ReadFile(userFile_);
        // Where the second key changed "keep" itself, the check above has already compared it with
        // "2".
        if (strcmp(c.name, "keep") != 0) {
            EXPECT_STREQ(settings.GetValueString("keep", buf, sizeof(buf)), "old") << ReadFile(userFile_);
        }
    }
    EXPECT_EQ(UserDirEntries(), std::vector<std::string>{"qorvqa.xml"});
}

// Keys of many threads, each setting values of its own: none is lost.
TEST_F(RegKeyTest, KeysOfManyThreadsLoseNoValue) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < 25; i++) {
                // Two threads share each section, so values can be lost both within a section and
                // between the two.
                CQorRegKey key("Tamsk", "Corvane", t % 2 ? "Settings" : "QorMSAgent", false);
                // Gives the other threads a chance to rewrite the file after this key was made and
                // before it saves. A key that wrote back only what it had loaded would then drop
                // their values.
                std::this_thread::yield();
                EXPECT_EQ(key.SetValueInt(("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i), 0);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    CQorRegKey settings("Tamsk", "Corvane", "Settings", false);
    CQorRegKey agent("Tamsk", "Corvane", "QorMSAgent", false);
    int missing = 0;
    // Adds one for each value that is absent, read as -1, or different from what was set; all 100
    // must be there.
    for (int t = 0; t < 4; t++)
        for (int i = 0; i < 25; i++)
            missing += (t % 2 ? settings : agent)
                           .GetValueInt(("t" + std::to_string(t) + "_" + std::to_string(i)).c_str(), -1) != i;
    EXPECT_EQ(missing, 0) << ReadFile(userFile_);
}

// The file's identity: a rewrite renames a new file over it.
struct FileId {
    ino_t ino = 0;
    timespec mtime = {};
    // The inode alone is not enough, as its number can be used again once the old file is gone, so
    // the modification time is compared down to the nanosecond.
    bool operator==(const FileId &o) const {
        return ino == o.ino && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileId file_id(const std::string &path) {
    struct stat st;
    // Stays all zero when the file cannot be examined; the test checks the inode against 0 so that
    // two missing files do not pass for an unchanged one.
    FileId id;
    if (stat(path.c_str(), &st) == 0) {
        id.ino = st.st_ino;
        id.mtime = st.st_mtim;
    }
    return id;
}

TEST_F(RegKeyTest, SameValuesAgainLeaveTheFileAlone) {
    const unsigned char secret[] = "saved credential";
    // Two keys on one section, as the cached settings are saved: each set moves
    // its value last, so a repeat reorders the section without changing it.
    auto save = [&](const char *last, bool reversed) {
        {
            CQorRegKey key("Tamsk", "Corvane", "Settings", false);
            const char *names[] = {"a", "b", "c"};
            for (int i = 0; i < 3; i++) {
                // Reversed, the names are set as c, b, a, but each keeps its own number, "c" being
                // 2 either way. Only the order differs, and that must not count as a change.
                const int n = reversed ? 2 - i : i;
                EXPECT_EQ(key.SetValueInt(names[n], n), 0);
            }
            // The size includes the NUL of the literal. Storing the same secret again must not
            // count as a change either.
            EXPECT_EQ(key.SetValueBinary("Token", secret, sizeof(secret)), 0);
        }
        CQorRegKey key("Tamsk", "Corvane", "Settings", false);
        EXPECT_EQ(key.SetValue("LastUrl", last), 0);
    };
    save("portal.example", false);
    const std::string written = ReadFile(userFile_);
    const FileId first = file_id(userFile_);
    ASSERT_NE(first.ino, 0u);

    save("portal.example", false);
    save("portal.example", true);
    EXPECT_TRUE(file_id(userFile_) == first) << "unchanged settings were rewritten";
    // The order of the values is still that of the first save, although the last repeat set them
    // the other way round.
    EXPECT_EQ(ReadFile(userFile_), written);

    save("other.example", false);
    // The counter-check: one changed value is enough for a new file, so the comparison above does
    // not pass merely because nothing is ever saved.
    EXPECT_FALSE(file_id(userFile_) == first);
    CQorRegKey key("Tamsk", "Corvane", "Settings", false);
    char buf[64];
    ASSERT_EQ(key.GetValue("LastUrl", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "other.example");
}

// A hand-edited file with stray text between the values of a section (read as
// a value named as the section): a key that sets a value to what it holds keeps
// the file's bytes; one that changes a value rewrites it, and every value reads
// as before, the stray text without its leading blanks, from then on.
TEST_F(RegKeyTest, StrayTextInASectionChangesNoValueOnARewrite) {
    const std::string edited = std::string(kBanner) +
                               "<Corvane>\n\t<Settings>\n\t\t<username>alice</username>\n\t</Settings>\n"
                               "\t<QorMSAgent>\n\t\t<DebugLevel>4</DebugLevel>\n\t\t<PreferredGateway/>\n"
                               "\t@<PreferredGatewayAddress>198.51.100.7</PreferredGatewayAddress>\n"
                               "\t</QorMSAgent>\n</Corvane>\n";
    WriteFile(userFile_, edited);
    // Reads all values through new keys, so they come from the file and not from an earlier key.
    // Only the stray text is passed in, as it is the one value that a rewrite changes.
    auto expectValues = [&](const char *stray) {
        CQorRegKey agent("Tamsk", "Corvane", "QorMSAgent", false);
        CQorRegKey settings("Tamsk", "Corvane", "Settings", false);
        const struct {
            CQorRegKey &key;
            const char *name, *text;
        } values[] = {{agent, "DebugLevel", "4"},
                      {agent, "PreferredGateway", ""},
                      {agent, "PreferredGatewayAddress", "198.51.100.7"},
                      {agent, "QorMSAgent", stray},
                      {settings, "username", "alice"}};
        for (const auto &v : values) {
            char got[64] = "";
            EXPECT_EQ(v.key.GetValue(v.name, got, sizeof(got)), 0) << v.name;
            EXPECT_STREQ(got, v.text) << v.name;
        }
    };
    {
        CQorRegKey key("Tamsk", "Corvane", "QorMSAgent", false);
        // The file already holds 4, so there is nothing to save.
        EXPECT_EQ(key.SetValue("DebugLevel", "4"), 0);
    }
    EXPECT_EQ(ReadFile(userFile_), edited);
    // Before any rewrite the stray text is read with the line end and tab in front of it, exactly
    // as they stand in the file.
    expectValues("\n\t@");
    // The second round starts from a file that was already rewritten, and shows that a further
    // rewrite changes nothing more in the stray text or the other values.
    for (const char *portal : {"vpn.example.test", "vpn2.example.test"}) {
        SCOPED_TRACE(portal);
        {
            CQorRegKey key("Tamsk", "Corvane", "Settings", false);
            // Changes a section other than the one with the stray text; that one is still written
            // anew, as a rewrite covers the whole document.
            EXPECT_EQ(key.SetValue("LatestCP", portal), 0);
        }
        EXPECT_NE(ReadFile(userFile_), edited);
        expectValues("@");
    }
}

TEST_F(RegKeyTest, StaleTemporariesAreRemoved) {
    WriteFile(userFile_, std::string(kBanner) + "<Corvane>\n\t<Settings/>\n</Corvane>\n");
    const std::string target = root_ + "/target";
    WriteFile(target, "kept");
    // A temporary is named as the settings file, a dot and six letters or digits.
    const char *stale[] = {"qorvqa.xml.AbC123", "qorvqa.xml.zz0099"};
    // Each of these misses that form in one way: five or seven characters at the end, a hyphen
    // among them, another separator, another file name, nothing after the dot, or something in
    // front.
    const char *kept[] = {"qorvqa.xml.AbC12",   "qorvqa.xml.AbC1234", "qorvqa.xml.Ab-123",
                          "qorvqa.xmlxAbC123",  "qorvqs.xml.AbC123",  "qorvqa.xml.",
                          "x.qorvqa.xml.AbC123"};
    for (const char *name : stale)
        WriteFile(userDir_ + "/" + name, "<Corvane>secret</Corvane>");
    for (const char *name : kept)
        WriteFile(userDir_ + "/" + name, "other");
    // The link, the folder and the FIFO have names that fit, so they show that only regular files
    // are removed.
    ASSERT_EQ(symlink(target.c_str(), (userDir_ + "/qorvqa.xml.LiNk01").c_str()), 0);
    ASSERT_EQ(mkdir((userDir_ + "/qorvqa.xml.DiR001").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((userDir_ + "/qorvqa.xml.FiFo01").c_str(), 0600), 0);
    std::vector<std::string> want = {"qorvqa.xml", "qorvqa.xml.LiNk01", "qorvqa.xml.DiR001",
                                     "qorvqa.xml.FiFo01"};
    want.insert(want.end(), std::begin(kept), std::end(kept));
    bool foreign = false;
    if (geteuid() == 0) {
        // Another user's file of the right name stays.
        const std::string other = userDir_ + "/qorvqa.xml.OtHer1";
        WriteFile(other, "other");
        foreign = chown(other.c_str(), 4242, 4242) == 0;
        if (foreign)
            want.push_back("qorvqa.xml.OtHer1");
    }

    // Returns how many files were removed, here the two in stale. The settings file itself stays.
    EXPECT_EQ(qor_reg_remove_stale_temporaries(), 2);
    std::vector<std::string> names = UserDirEntries();
    // Folder order is arbitrary, so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    EXPECT_EQ(ReadFile(target), "kept");
    EXPECT_EQ(qor_reg_remove_stale_temporaries(), 0);
}

}  // namespace
