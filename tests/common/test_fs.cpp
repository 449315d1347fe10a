// File-system helpers in a private mkdtemp folder: existence tests, tree
// creation (doubled slashes, a file in the way, over-long paths), block copy,
// whole-file reads, owner-only mode, overwrite and the environment paths.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QorClientUtils.h"
#include "qor_alloc.h"
#include "qor_fs.h"
#include "qor_test_sandbox.h"
#include "qor_util.h"

namespace {

using qortest::ReadFile;
using qortest::WriteFile;

// Follows links and keeps the set-id and sticky bits along with the permissions. A path that
// cannot be read gives 0, so a missing file never passes for one with mode 0600.
mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class FsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(box_.ok());
        dir_ = box_.dir();
    }
    std::string p(const std::string &name) const { return box_.path(name); }
    qortest::Sandbox box_{"qor_fs"};
    std::string dir_;
};

TEST_F(FsTest, ExistenceTestsTellEntriesApart) {
    WriteFile(p("file"), "x");
    ASSERT_EQ(mkdir(p("dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink(p("dir").c_str(), p("to_dir").c_str()), 0);
    ASSERT_EQ(symlink(p("file").c_str(), p("to_file").c_str()), 0);
    ASSERT_EQ(symlink(p("none").c_str(), p("dangling").c_str()), 0);
    struct Case {
        const char *name;
        int file, dir;
        bool path, dirNoFollow, fileNoFollow, link;
    } cases[] = {
        {"file", 1, 0, true, false, true, false},     {"dir", 0, 1, true, true, false, false},
        {"to_dir", 0, 1, true, false, true, true},    {"to_file", 1, 0, true, false, true, true},
        {"dangling", 0, 0, false, false, true, true}, {"none", 0, 0, false, false, false, false},
    };
    // The plain tests follow links, so to_dir counts as a directory and dangling as nothing. The
    // nofollow tests look at the entry itself: a link is never a directory there but does count as
    // a file, even when its target is missing.
    for (const Case &c : cases) {
        const std::string path = p(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qor_file_exists(path.c_str()), c.file);
        EXPECT_EQ(qor_dir_exists(path.c_str()), c.dir);
        EXPECT_EQ(qor_path_exists(path.c_str()), c.path);
        EXPECT_EQ(qor_is_dir_nofollow(path.c_str()), c.dirNoFollow);
        EXPECT_EQ(qor_is_file_nofollow(path.c_str()), c.fileNoFollow);
        EXPECT_EQ(qor_is_symlink(path.c_str()), c.link);
    }
    EXPECT_EQ(qor_file_exists(nullptr), 0);
    EXPECT_EQ(qor_file_size(p("file").c_str()), 1u);
    // A missing file and an empty one both give size 0; the time lookup below does report the
    // missing one, with -1.
    EXPECT_EQ(qor_file_size(p("none").c_str()), 0u);
    time_t mtime = 0;
    EXPECT_EQ(qor_file_mtime(p("file").c_str(), &mtime), 0);
    EXPECT_GT(mtime, 0);
    EXPECT_EQ(qor_file_mtime(p("none").c_str(), &mtime), -1);
}

TEST_F(FsTest, DirCreateTreeCreatesEveryMissingComponent) {
    struct Case {
        const char *rel;
        const char *expectDir;
    } cases[] = {
        {"a/b/c", "a/b/c"}, {"d//e///f/", "d/e/f"}, {"a/b/c", "a/b/c"},  // all present already
    };
    // The rows share one folder: the third repeats the first to show that an existing tree is a
    // success. "d//e///f/" must give d/e/f, so repeated and trailing slashes add no component.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rel);
        const std::string path = p(c.rel);
        EXPECT_EQ(qor_dir_create_tree(path.c_str()), 0);
        EXPECT_EQ(qor_dir_exists(p(c.expectDir).c_str()), 1);
    }
    EXPECT_EQ(qor_dir_create_tree(nullptr), 0);
}

TEST_F(FsTest, DirCreateTreeFailsOnFileInTheWayAndKeepsText) {
    WriteFile(p("plain"), "x");
    const std::string path = p("plain/sub/leaf");
    // Compared after the call, since a walk that cuts the path at its slashes must leave the
    // caller's text as it found it.
    const std::string before = path;
    EXPECT_EQ(qor_dir_create_tree(path.c_str()), -1);
    EXPECT_EQ(path, before);
    EXPECT_FALSE(qor_path_exists(p("plain/sub").c_str()));
}

TEST_F(FsTest, DirCreateTreeRefusesOverLongPathWithoutCreatingAnything) {
    std::string path = p("long");
    // Each step adds 11 characters, so the loop ends with a path at the limit or at most 10
    // characters over it.
    while (path.size() < QOR_FS_PATH_MAX)
        path += "/abcdefghij";
    EXPECT_EQ(qor_dir_create_tree(path.c_str()), -1);
    // Not even the first, short component may exist, so the length has to be checked before any
    // folder is made.
    EXPECT_FALSE(qor_path_exists(p("long").c_str()));
    EXPECT_EQ(qor_dir_create(p("one").c_str()), 0);
    // Creating a single folder fails when it exists already, unlike the tree version, which
    // returns 0.
    EXPECT_EQ(qor_dir_create(p("one").c_str()), -1);
}

TEST_F(FsTest, FileCopyCopiesEveryBlockSize) {
    // The sizes cover an empty file, one byte under 1024, exactly one and two times 1024, and a
    // last piece that is only partly full (3000 = 2 * 1024 + 952).
    for (size_t size : {0u, 1u, 1023u, 1024u, 2048u, 3000u}) {
        SCOPED_TRACE(size);
        std::string data(size, '\0');
        // Byte i holds i * 7 + 3 modulo 256: 3, 10, 17 and so on, with byte 36 at 255 and byte 37
        // back at 6. The data therefore includes zero bytes and line ends, which a text copy could
        // damage.
        for (size_t i = 0; i < size; ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        WriteFile(p("src"), data);
        // Longer than the two smallest sources, so a copy that did not cut the target to length
        // would leave old text behind.
        WriteFile(p("dst"), "previous content that must go away entirely");
        ASSERT_EQ(qor_file_copy(p("src").c_str(), p("dst").c_str()), 0);
        EXPECT_EQ(ReadFile(p("dst")), data);
    }
    EXPECT_EQ(qor_file_copy(p("missing").c_str(), p("dst").c_str()), -1);
    // The copy does not make missing parent folders.
    EXPECT_EQ(qor_file_copy(p("src").c_str(), p("no/dir/dst").c_str()), -1);
    // A directory as source cannot be read.
    EXPECT_EQ(qor_file_copy(dir_.c_str(), p("dst2").c_str()), -1);
}

TEST_F(FsTest, FileToBufReadsWholeFileIntoAllocatorBlock) {
    qor_allocator *alloc = qor_alloc_construct();
    ASSERT_NE(alloc, nullptr);
    WriteFile(p("ten"), "0123456789");
    WriteFile(p("empty"), "");
    struct Case {
        const char *name;
        int terminate;
        int result;
        size_t length;
    } cases[] = {
        {"ten", 1, 0, 11},
        {"ten", 0, 0, 10},
        {"empty", 1, 0, 1},
        {"missing", 1, -2, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.terminate ? " terminated" : ""));
        // A deliberately invalid pointer, so that the null check on failure proves the function
        // cleared it. It must never be read or freed.
        char *buf = reinterpret_cast<char *>(1);
        size_t length = 0;
        EXPECT_EQ(qor_util_file_to_buf(alloc, p(c.name).c_str(), &buf, &length, c.terminate), c.result);
        if (c.result != 0) {
            EXPECT_EQ(buf, nullptr);
            continue;
        }
        EXPECT_EQ(length, c.length);
        ASSERT_NE(buf, nullptr);
        if (c.terminate) {
            EXPECT_EQ(buf[length - 1], '\0');
        }
        // The reported length includes the terminator when one is asked for: the ten-byte file
        // gives 11, and 1 is taken off to compare the content. An empty file still yields a block
        // of one byte.
        EXPECT_EQ(std::string(buf, c.terminate ? length - 1 : length), ReadFile(p(c.name)));
        // The block goes back with the reported length, terminator included, which keeps the
        // allocator's totals below in balance.
        qor_free(alloc, buf, length);
    }
    char *buf = nullptr;
    size_t length = 0;
    // A directory gives -1, while a missing file gives -2 in the table above.
    EXPECT_EQ(qor_util_file_to_buf(alloc, dir_.c_str(), &buf, &length, 1), -1);
    EXPECT_EQ(buf, nullptr);
    // Equal totals show that every block was returned, including anything taken during the failed
    // directory read.
    EXPECT_EQ(alloc->allocated, alloc->released);
    qor_alloc_destruct(alloc);
}

TEST_F(FsTest, ChangeToOwnerRwOnly) {
    WriteFile(p("f"), "x");
    // The mode is set, not just reduced: 0777 loses bits, while 0400 gains the owner's write bit.
    for (mode_t start : {0644, 0600, 0777, 0400}) {
        SCOPED_TRACE(start);
        ASSERT_EQ(chmod(p("f").c_str(), start), 0);
        EXPECT_EQ(change_to_owner_rw_only(p("f").c_str()), 0);
        EXPECT_EQ(mode_of(p("f")), 0600u);
    }
    EXPECT_EQ(change_to_owner_rw_only(p("missing").c_str()), -1);
}

TEST_F(FsTest, OverwriteFileKeepsSizeAndReplacesContent) {
    for (size_t size : {0u, 1u, 256u, 300u, 5000u}) {
        SCOPED_TRACE(size);
        const std::string original(size, 'A');
        WriteFile(p("secret"), original);
        EXPECT_EQ(OverwriteFile(p("secret").c_str()), 0);
        const std::string after = ReadFile(p("secret"));
        EXPECT_EQ(after.size(), size);
        // An empty file is the same before and after, so the content can only be expected to
        // change for longer ones. The size has to hold in every case.
        if (size >= 256) {
            EXPECT_NE(after, original);
        }
    }
    EXPECT_EQ(OverwriteFile(p("missing").c_str()), -1);
    // Overwriting must not create a file that was not there.
    EXPECT_FALSE(qor_path_exists(p("missing").c_str()));
}

TEST_F(FsTest, FileCompareInProcessEvenForShellLikeNames) {
    // The name is a legal file name but would run two touch commands if it ever reached a shell.
    // The checks at the end look for the files those commands would leave.
    const std::string a = p("a; touch pwned $(touch pwned2)");
    WriteFile(a, std::string(3000, 'q'));
    WriteFile(p("same"), std::string(3000, 'q'));
    WriteFile(p("longer"), std::string(3001, 'q'));
    // 2999 + 1 bytes, the same size as the first file with only the last byte different, so
    // comparing sizes or the first part is not enough. The longer file covers the opposite case,
    // an equal start with one byte more.
    WriteFile(p("other"), std::string(2999, 'q') + "r");
    EXPECT_EQ(qor_file_compare(a.c_str(), p("same").c_str()), 0);
    EXPECT_EQ(qor_file_compare(a.c_str(), p("longer").c_str()), 1);
    EXPECT_EQ(qor_file_compare(a.c_str(), p("other").c_str()), 1);
    // A file that cannot be read counts as different; there is no separate error value.
    EXPECT_EQ(qor_file_compare(a.c_str(), p("missing").c_str()), 1);
    EXPECT_FALSE(qor_path_exists(p("pwned").c_str()));
    EXPECT_FALSE(qor_path_exists("pwned2"));
}

TEST_F(FsTest, PassThroughsAndRelink) {
    WriteFile(p("t1"), "1");
    WriteFile(p("t2"), "2");
    EXPECT_EQ(qor_symlink(p("t1").c_str(), p("ln").c_str()), 0);
    // Replaces an existing link, where a plain symlink call would fail because the name is taken.
    // The call for ln2 shows that a missing link is simply made.
    EXPECT_EQ(qor_relink(p("t2").c_str(), p("ln").c_str()), 0);
    EXPECT_EQ(ReadFile(p("ln")), "2");
    EXPECT_EQ(qor_relink(p("t1").c_str(), p("ln2").c_str()), 0);
    EXPECT_EQ(qor_rename(p("t1").c_str(), p("t3").c_str()), 0);
    EXPECT_EQ(qor_unlink(p("t3").c_str()), 0);
    EXPECT_EQ(qor_remove(p("t2").c_str()), 0);
    FILE *f = qor_fopen(p("new").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(qor_fopen(nullptr, "r"), nullptr);
}

// The library's writers (the helper itself, file writes and copies, the
// enciphered files) write only this user's own file: another user's file (mode
// 0666, as left in a shared folder), a link or a second name is refused and
// stays as it was; a missing file is made with mode 0600.
TEST_F(FsTest, WritersWriteOnlyThisUsersOwnFile) {
    const std::string source = p("source");
    ASSERT_TRUE(WriteFile(source, "new\n"));
    const struct {
        const char *what;
        std::function<bool(const std::string &)> write;
    } writers[] = {
        {"qor_open_own_file",
         [](const std::string &path) {
             // The flags add appending to the open; the helper itself decides whether this file
             // may be written. A refusal comes back as a negative descriptor, which must not be
             // closed.
             const int fd = qor_open_own_file(path.c_str(), O_APPEND, false);
             const bool ok = fd >= 0 && write(fd, "new\n", 4) == 4;
             if (fd >= 0)
                 close(fd);
             return ok;
         }},
        {"qor_util_buf_to_file w",
         [](const std::string &path) { return qor_util_buf_to_file(path.c_str(), "new\n", 4, "wb") == 0; }},
        {"qor_util_buf_to_file a",
         [](const std::string &path) { return qor_util_buf_to_file(path.c_str(), "new\n", 4, "a") == 0; }},
        {"qor_util_copy_file",
         [source](const std::string &path) { return qor_util_copy_file(source.c_str(), path.c_str()) == 0; }},
        {"qor_write_to_file",
         [](const std::string &path) {
             return qor_write_to_file(path.c_str(), 0, "new", 3, nullptr, nullptr, nullptr);
         }},
    };
    enum Kind { kMissing, kTheirs, kLink, kSecondName };
    const char *kinds[] = {"missing", "another user's file", "link", "second name"};
    int n = 0;
    for (const auto &w : writers) {
        for (const Kind kind : {kMissing, kTheirs, kLink, kSecondName}) {
            SCOPED_TRACE(std::string(w.what) + ", " + kinds[kind]);
            // Only root can give a file away, so an ordinary user's run skips this kind and still
            // covers the other three.
            if (kind == kTheirs && geteuid() != 0)
                continue;  // needs root to make another user's file
            const std::string path = p("f" + std::to_string(n));
            // n moves on once per round, so every writer and kind gets a new pair of names, such
            // as f0 and other0, and no earlier result can leak in.
            const std::string other = p("other" + std::to_string(n++));
            ASSERT_TRUE(WriteFile(other, "theirs\n"));
            if (kind == kTheirs) {
                ASSERT_TRUE(WriteFile(path, "theirs\n"));
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
                // Mode 0666 leaves the permission bits open to everyone, so the refusal has to
                // come from the owner check.
                ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            } else if (kind == kLink) {
                ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
            } else if (kind == kSecondName) {
                // A hard link is the same file under another name and not a symbolic link, so
                // refusing to follow links would not catch it.
                ASSERT_EQ(link(other.c_str(), path.c_str()), 0);
            }
            const bool written = w.write(path);
            if (kind == kMissing) {
                EXPECT_TRUE(written);
                EXPECT_EQ(mode_of(path), 0600u);
                // Only checked for being non-empty, because qor_write_to_file stores enciphered
                // data and not the text it was given.
                EXPECT_FALSE(ReadFile(path).empty());
            } else {
                EXPECT_FALSE(written);
                // For a link and a second name both paths lead to the same file. For another
                // user's file they are separate, so the two reads also show that nothing was cut
                // to length before the refusal.
                EXPECT_EQ(ReadFile(path), "theirs\n");
                EXPECT_EQ(ReadFile(other), "theirs\n");
            }
        }
    }
}

TEST_F(FsTest, AbsPathFromEnvironment) {
    ASSERT_EQ(setenv("QOR_FS_TEST_BASE", dir_.c_str(), 1), 0);
    unsetenv("QOR_FS_TEST_UNSET");
    char buf[QOR_FS_ABSPATH_SIZE];
    // The number is the count of path parts that follow it, and must match them, since they are
    // passed as variable arguments.
    EXPECT_EQ(qor_fs_get_abspath(buf, sizeof(buf), "QOR_FS_TEST_BASE", 2, "a", "b"), 0);
    EXPECT_EQ(std::string(buf), dir_ + "/a/b");
    // A null part is skipped but still counts towards the 2.
    EXPECT_EQ(qor_fs_get_abspath(buf, sizeof(buf), "QOR_FS_TEST_BASE", 2, nullptr, "b"), 0);
    EXPECT_EQ(std::string(buf), dir_ + "/b");
    // Without a variable name the base is "/", and each part brings its own slash, hence the
    // doubled one in the result.
    EXPECT_EQ(qor_fs_get_abspath(buf, sizeof(buf), nullptr, 1, "etc"), 0);
    EXPECT_STREQ(buf, "//etc");
    // A variable that is named but not set is an error and does not fall back to "/".
    EXPECT_EQ(qor_fs_get_abspath(buf, sizeof(buf), "QOR_FS_TEST_UNSET", 1, "a"), -1);
    // Exactly full: "/" + "ab" fits 4 bytes, one more character does not.
    char small[4];
    EXPECT_EQ(qor_fs_get_abspath(small, sizeof(small), nullptr, 0), 0);
    // "//a" is three characters plus the terminator, exactly 4 bytes; "//ab" would need 5 and is
    // refused rather than cut short.
    EXPECT_EQ(qor_fs_get_abspath(small, sizeof(small), nullptr, 1, "a"), 0);
    EXPECT_STREQ(small, "//a");
    EXPECT_EQ(qor_fs_get_abspath(small, sizeof(small), nullptr, 1, "ab"), -1);

    // x does not exist yet, so one call has to make both levels.
    EXPECT_EQ(qor_fs_mkdir("QOR_FS_TEST_BASE", "x", "y"), 0);
    EXPECT_EQ(qor_fs_dir_exists("QOR_FS_TEST_BASE", "x", "y"), 1);
    WriteFile(p("x/y/f"), "data");
    EXPECT_EQ(qor_fs_file_exists("QOR_FS_TEST_BASE", "x/y", "f"), 1);
    EXPECT_EQ(qor_fs_file_copy("QOR_FS_TEST_BASE", "x/y", "f", "x", "g"), 0);
    EXPECT_EQ(ReadFile(p("x/g")), "data");
    // When no path can be built, the existence tests answer 0, the same as for a missing entry,
    // while making and copying return -1.
    EXPECT_EQ(qor_fs_file_exists("QOR_FS_TEST_UNSET", "x", "f"), 0);
    EXPECT_EQ(qor_fs_mkdir("QOR_FS_TEST_UNSET", "x", "f"), -1);
    EXPECT_EQ(qor_fs_file_copy("QOR_FS_TEST_UNSET", "x", "f", "x", "g"), -1);
    // This one part already fills the largest path buffer, leaving no room for the base or the
    // terminator. The answer must be 0, not a test of a shortened path.
    const std::string huge(QOR_FS_ABSPATH_SIZE, 'z');
    EXPECT_EQ(qor_fs_dir_exists("QOR_FS_TEST_BASE", huge.c_str(), nullptr), 0);
}

}  // namespace
