// VPN event script records: parsing from a configuration tree and the script
// file check by size and SHA-256.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "QorVpnEventScripts.h"
#include "qor_alloc.h"
#include "qor_obj.h"
#include "qor_test_sandbox.h"

namespace {

using Params = std::vector<std::pair<const char *, const char *>>;

// A configuration node holding one event element with the given parameters.
class EventTree {
public:
    // Builds one child of the root whose tag is the event name and adds the parameters to it as
    // attributes in list order. An empty or partial list is fine, which lets a test leave out the
    // command.
    EventTree(const char *event, const Params &params) {
        alloc_ = qor_alloc_construct();
        root_ = qor_obj_construct(alloc_, nullptr, "config", QOR_OBJ_NO_ID, "config");
        qor_obj *node = qor_obj_add_tag(root_, event);
        for (const auto &p : params)
            qor_obj_add_attribute(node, p.first, p.second);
    }
    // The objects were built from alloc_, so the tree has to go before the allocator that supplied
    // its memory.
    ~EventTree() {
        qor_obj_destruct(root_);
        qor_alloc_destruct(alloc_);
    }
    // The pointer is borrowed: it dies with this EventTree, so Parse must run while the tree is in
    // scope.
    qor_obj *root() const { return root_; }

private:
    qor_allocator *alloc_;
    qor_obj *root_;
};

// Sets the name before Parse runs, because Parse looks for the element whose tag equals m_csName.
CQorPortalCfgVpnEvent named(const char *name) {
    CQorPortalCfgVpnEvent e;
    e.m_csName = name;
    return e;
}

TEST(VpnEventScripts, ParseFromConfigurationTree) {
    struct Case {
        Params params;
        bool ok;
        int context;
        int timeout;
        const char *file;
    } cases[] = {
        {{{"command", "run"}}, true, 0, 0, ""},
        {{{"command", "run"}, {"context", "Admin"}}, true, 0, 0, ""},
        {{{"command", "run"}, {"context", "admin"}, {"timeout", "15s"}}, true, 1, 15, ""},
        {{{"command", "run"}, {"timeout", "x"}, {"file", "/s.sh"}}, true, 0, 0, "/s.sh"},
        {{{"context", "admin"}, {"timeout", "9"}, {"file", "/s.sh"}}, false, 0, 0, ""},
    };
    // Each row gets a fresh tree and record, so nothing carries over. "Admin" leaves the context
    // at 0 while "admin" gives 1, "15s" reads as 15, and "x" reads as 0 without failing the parse.
    for (const Case &c : cases) {
        EventTree tree("pre-vpn-connect", c.params);
        CQorPortalCfgVpnEvent e = named("pre-vpn-connect");
        EXPECT_EQ(e.Parse(tree.root()), c.ok) << c.params.size();
        EXPECT_EQ(e.m_bDefined, c.ok);
        EXPECT_EQ(e.m_nContext, c.context);
        EXPECT_EQ(e.m_nTimeout, c.timeout);
        EXPECT_EQ(e.m_csFile, c.file);
        EXPECT_EQ(e.m_csName, "pre-vpn-connect");
        // The failing row has no command. Its context, timeout and file were all given, yet they
        // come back as 0, 0 and empty, so a failed parse clears everything but the name.
        if (!c.ok) {
            EXPECT_TRUE(e.IsValid()) << "a reset record has no checksum";
        }
    }

    EventTree full("post-vpn-connect",
                   {{"command", "c"}, {"checksum", "ab"}, {"error-msg", "e"}, {"success-msg", "s"}});
    CQorPortalCfgVpnEvent e = named("post-vpn-connect");
    ASSERT_TRUE(e.Parse(full.root()));
    EXPECT_EQ(e.m_csCommand, "c");
    EXPECT_EQ(e.m_csChecksum, "ab");
    EXPECT_EQ(e.m_csErrorMsg, "e");
    EXPECT_EQ(e.m_csSuccessMsg, "s");
    CQorPortalCfgVpnEvent copy;
    copy = e;
    EXPECT_EQ(copy.m_csName, "post-vpn-connect");
    EXPECT_EQ(copy.m_csSuccessMsg, "s");

    // Tags match exactly; another event's element is not this one.
    CQorPortalCfgVpnEvent other = named("Post-vpn-connect");
    // The tree holds "post-vpn-connect", so the capital P alone makes this lookup fail.
    EXPECT_FALSE(other.Parse(full.root()));
    EXPECT_FALSE(other.Parse(nullptr));
    EXPECT_EQ(CQorPortalCfgVpnEvent().m_csName, "missing-vpn-event-name");
}

class ScriptFileTest : public ::testing::Test {
protected:
    qortest::Sandbox box_{"qor_events"};
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        dir_ = box_.dir();
    }
    // Writes exactly the given bytes, since one extra or missing byte would change the digest.
    // Empty content still creates the file, with size zero.
    std::string Write(const char *name, const std::string &content) {
        std::string path = dir_ + "/" + name;
        FILE *fp = fopen(path.c_str(), "wb");
        fwrite(content.data(), 1, content.size(), fp);
        fclose(fp);
        return path;
    }
    std::string dir_;
};

TEST_F(ScriptFileTest, ChecksumAgainstTheFile) {
    // printf 'echo hello\n' | openssl dgst -sha256
    const char *digest = "5dbad7dd0b9b122dcd9956884390f4aac4738caba8ff53498a7ab6718b176c30";
    const char *upper = "5DBAD7DD0B9B122DCD9956884390F4AAC4738CABA8FF53498A7AB6718B176C30";
    const std::string script = Write("s.sh", "echo hello\n");
    const std::string empty = Write("empty.sh", "");
    const std::string missing = dir_ + "/missing.sh";
    struct Case {
        std::string file;
        const char *checksum;
        bool valid;
    } cases[] = {
        {script, digest, true},
        {script, upper, true},
        {script, "00", false},
        {"", digest, false},
        {missing, "", true},
        {missing, digest, false},
        {empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", false},
    };
    // The checksum decides whether the file matters at all: a missing file passes with an empty
    // checksum and fails with a real one. Hex digits compare without regard to case, an empty file
    // name fails once a checksum is set, and so does an empty file.
    for (const Case &c : cases) {
        CQorPortalCfgVpnEvent e = named("pre-vpn-connect");
        e.m_csFile = c.file.c_str();
        e.m_csChecksum = c.checksum;
        EXPECT_EQ(e.IsValid(), c.valid) << c.file << " " << c.checksum;
    }
}

}  // namespace
