/*
 * Exercises CQorMsgQueue against a real System V message queue, with Tool playing the other end by
 * building and reading raw messages. A text travels enciphered in a 1001-byte body: a 4-byte
 * decimal length L, then L cipher bytes, then zeros. Both ends meet only through the fixed key
 * QOR_MSGQ_KEY, so the tests share one kernel object and each must leave the key free for the
 * next. The fixture creates and deletes the queue around its tests, while the MsgQueueOwner tests
 * make, alter and remove queues themselves to check when the object refuses one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CTranslate.h"
#include "QorMsgQueue.h"
#include "qor_debug.h"
#include "qor_test_wait.h"

namespace {

// True while thread tid of this process is blocked in msgrcv.
bool InMsgrcv(pid_t tid) {
    // The first field of this file is the number of the system call the thread is blocked in. For
    // a running thread it is the word "running", which fails to parse as a number and so gives
    // false.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    return (in >> nr) && nr == SYS_msgrcv;
}

// The queue key is fixed, so the whole program runs in a private IPC namespace
// (root, as in CI; else an unprivileged user namespace). Made before any thread starts.
const bool g_privateIpc = unshare(CLONE_NEWIPC) == 0 || unshare(CLONE_NEWUSER | CLONE_NEWIPC) == 0;

// The command-line tool's side, written from the message layout alone.
struct Tool {
    // Looks the key up afresh each time and never creates, so it follows a queue that was removed
    // and made again, and gives -1 when there is none.
    int id() const { return msgget(QOR_MSGQ_KEY, 0); }

    // Sends a body of exactly bodySize bytes: L field, then the bytes given.
    int sendRaw(long type, const char *field, const std::vector<unsigned char> &cipher,
                size_t bodySize = 1001) {
        // The leading long is the message type, which msgsnd does not count in the size it is
        // given. The body starts zeroed, so whatever is not filled below goes out as zeros.
        // bodySize must be at least 4, or the subtraction for the cipher part would wrap.
        std::vector<unsigned char> msg(sizeof(long) + bodySize, 0);
        memcpy(msg.data(), &type, sizeof(long));
        // The field has no terminator of its own when it uses all 4 bytes; "16" becomes '1', '6',
        // 0, 0.
        memcpy(msg.data() + sizeof(long), field, strnlen(field, 4));
        memcpy(msg.data() + sizeof(long) + 4, cipher.data(), std::min(cipher.size(), bodySize - 4));
        // IPC_NOWAIT makes a full queue an error here instead of a test that hangs.
        return msgsnd(id(), msg.data(), bodySize, IPC_NOWAIT);
    }
    int send(long type, const std::string &text) {
        std::vector<unsigned char> c(size_t(CTranslate::CipherLength(int(text.size()))) + 1);
        int len = 0;
        if (cipher.enc(text.data(), int(text.size()), c.data(), int(c.size()), &len) != 0)
            return -1;
        // L must be the length enc reported, not the size of the buffer offered to it.
        c.resize(size_t(len));
        return sendRaw(type, std::to_string(len).c_str(), c);
    }
    // Takes one message; returns its body bytes (empty when none was waiting).
    std::vector<unsigned char> receive(long type) {
        qor_msgq_message m;
        // Without MSG_NOERROR a body larger than m.body is an error and stays queued, so it too
        // comes back as an empty vector.
        const ssize_t n = msgrcv(id(), &m, sizeof(m.body), type, IPC_NOWAIT);
        if (n < 0)
            return {};
        return std::vector<unsigned char>(m.body, m.body + n);
    }
    std::string decipher(const std::vector<unsigned char> &body) {
        // One byte more than the field, so that atoi finds a terminator even after four digits.
        // The body must hold at least 4 + L bytes; callers check its size first.
        char field[5] = {};
        memcpy(field, body.data(), 4);
        const int len = atoi(field);
        std::vector<char> plain(size_t(len) + 1);
        int plainLen = 0;
        if (cipher.dec(body.data() + 4, len, plain.data(), int(plain.size()), &plainLen) != 0)
            return "<undecipherable>";
        return std::string(plain.data(), size_t(plainLen));
    }
    CTranslate cipher;
};

// Gives a text of exactly n bytes. The fixed head and tail take 31 + 14 = 45 bytes, so n = 100
// gets 55 times 'q'. Below 45 there is no filler and the text is cut, so n = 1 gives just "<" and
// n = 0 an empty string.
std::string request(size_t n) {
    std::string s = "<request><type>status</type><x>";
    const std::string end = "</x></request>";
    s += std::string(n > s.size() + end.size() ? n - s.size() - end.size() : 0, 'q') + end;
    return s.substr(0, n);
}

// Does nothing, but having a handler makes the signal interrupt a system call instead of ending
// the process.
void onSignal(int) {}

// Makes the queue with key 1001 as uid (a child process), with mode; then, when
// owner is not -1, hands it to that owner. False when it could not.
bool makeQueueAs(uid_t uid, mode_t mode, long owner = -1) {
    // The uid is changed in a child because giving up root cannot be undone there, while the test
    // itself must stay root. The kernel records the child's uid as the queue's creator.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the uid is no longer root, setresgid would be refused.
        if (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(2);
        // IPC_EXCL makes a queue left over from an earlier case a failure instead of silently
        // reusing it with the wrong creator.
        const int id = msgget(QOR_MSGQ_KEY, IPC_CREAT | IPC_EXCL | int(mode));
        if (id < 0)
            _exit(3);
        if (owner >= 0) {
            msqid_ds ds;
            if (msgctl(id, IPC_STAT, &ds) != 0)
                _exit(4);
            // IPC_SET changes the owner uid but never the creator uid, which is how a queue gets
            // an owner and a creator that differ.
            ds.msg_perm.uid = uid_t(owner);
            if (msgctl(id, IPC_SET, &ds) != 0)
                _exit(5);
        }
        _exit(0);
    }
    int status = 0;
    // A failed fork gives pid -1 and so false; otherwise only exit code 0 counts as success.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads the state of whatever queue holds the key now. The struct is zeroed first, so with no
// queue all fields read as 0.
msqid_ds statQueue() {
    msqid_ds ds;
    memset(&ds, 0, sizeof(ds));
    msgctl(msgget(QOR_MSGQ_KEY, 0), IPC_STAT, &ds);
    return ds;
}

// Gives each test a fresh queue made by the object under test, and a Tool that finds the same
// queue through the key.
class MsgQueue : public testing::Test {
protected:
    void SetUp() override {
        if (!g_privateIpc)
            GTEST_SKIP()
                << "no private IPC namespace (needs root or user namespaces): queue key 1001 is shared";
        ASSERT_GE(queue.createQueue(), 0);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp. Without the private namespace the key may
        // belong to a real queue, which must not be deleted.
        if (g_privateIpc)
            queue.deleteQueue();
    }
    CQorMsgQueue queue;
    Tool tool;
};

}  // namespace

TEST_F(MsgQueue, CreatedForTheOwnerOnly) {
    msqid_ds ds;
    ASSERT_EQ(msgctl(queue.GetQueueId(), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600u);
}

// Text sizes at the edges of the 1001-byte body, sent and read back as the tool does.
TEST_F(MsgQueue, SendLimitsAndLayout) {
    // The cipher pads to 16-byte blocks and adds a whole block when the text already fits: 976 =
    // 61 * 16 becomes 992. The body has 1001 - 4 = 997 bytes for it, so 991 is the longest text
    // that fits, and 992 would need 1008. Too long gives -2, empty gives -1.
    const struct {
        size_t text;
        int result;
        int cipher;  // L, when sent
    } cases[] = {
        {0, -1, 0},    {1, 0, 16},   {976, 0, 992}, {977, 0, 992},
        {991, 0, 992}, {992, -2, 0}, {1001, -2, 0}, {1002, -2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = request(c.text);
        EXPECT_EQ(queue.msgSend(CString(text.c_str()), 20), c.result);
        // Received even when the send is expected to fail, to show that a refused text puts
        // nothing on the queue.
        const std::vector<unsigned char> body = tool.receive(20);
        if (c.result != 0) {
            EXPECT_TRUE(body.empty());
            continue;
        }
        ASSERT_EQ(body.size(), 1001u);
        const std::string digits = std::to_string(c.cipher);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(body.data()), digits.size()), digits);
        // Unused bytes of the length field must be zero: L = 16 leaves bytes 2 and 3, L = 992 only
        // byte 3.
        for (size_t i = digits.size(); i < 4; ++i)
            EXPECT_EQ(body[i], 0) << "length field byte " << i;
        // The rest after the cipher is zero as well, so no leftover memory goes out with it. For L
        // = 992 these are bytes 996 to 1000.
        for (size_t i = 4 + size_t(c.cipher); i < body.size(); ++i)
            ASSERT_EQ(body[i], 0) << "body byte " << i;
        EXPECT_EQ(tool.decipher(body), text);
    }
}

TEST_F(MsgQueue, ReceivesToolRequests) {
    for (size_t n : {size_t(1), size_t(100), size_t(976), size_t(991)}) {
        SCOPED_TRACE(n);
        const std::string text = request(n);
        ASSERT_EQ(tool.send(1, text), 0);
        CString out("previous");
        // A blocking receive returns the cipher length L, not the text length: 100 bytes of text
        // give 112.
        EXPECT_EQ(queue.msgReceive(out, 1), CTranslate::CipherLength(int(n)));
        EXPECT_EQ(std::string(out.GetString()), text);
    }
}

// Whatever cannot be used gives -1 and an empty text, never the previous one,
// and leaves the queue working for the next message.
TEST_F(MsgQueue, UnusableMessagesGiveMinusOneAndEmptyText) {
    // Sixteen bytes is a whole cipher block, so this passes a length check and fails only when it
    // is deciphered.
    std::vector<unsigned char> garbage(16, 0x5A);
    // 999 has only three digits, yet 4 + 999 = 1003 goes past the 1001-byte body. In the last two
    // cases the length field is plausible and it is the body size that rules the message out.
    const struct {
        const char *what;
        const char *field;
        size_t body;
    } cases[] = {
        {"length field beyond the body", "999", 1001},
        {"negative length", "-16", 1001},
        {"not decipherable", "16", 1001},
        {"zero length", "0", 1001},
        {"body shorter than 8 bytes", "16", 6},
        {"body longer than 1001 bytes", "16", 1500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(tool.sendRaw(1, c.field, garbage, c.body), 0);
        // Queued behind the bad message, so the second receive shows that exactly one message was
        // consumed. It also keeps the first receive from blocking if the bad one were skipped.
        ASSERT_EQ(tool.send(1, "<request>next</request>"), 0);
        CString out("previous");
        // Starts as the opposite of what is expected, so the call has to write it.
        bool dropped = false;
        EXPECT_EQ(queue.msgReceive(out, 1, dropped), -1);
        EXPECT_TRUE(dropped) << "taken off the queue, not a failed receive";
        EXPECT_TRUE(out.IsEmpty());
        // The 23-byte text enciphers to 32 bytes. The flag still holds true from the call before
        // and must be cleared.
        EXPECT_EQ(queue.msgReceive(out, 1, dropped), 32);
        EXPECT_FALSE(dropped);
        EXPECT_STREQ(out.GetString(), "<request>next</request>");
    }
}

TEST_F(MsgQueue, NoWaitAndClear) {
    CString out("previous");
    // With nothing waiting, this variant returns at once where msgReceive would block.
    EXPECT_EQ(queue.msgReceiveNoWait(out, 1), -1);
    ASSERT_EQ(tool.send(1, "<request>a</request>"), 0);
    // The no-wait variant returns the size of the received body, 1001, where msgReceive returns
    // the cipher length.
    EXPECT_EQ(queue.msgReceiveNoWait(out, 1), 1001);
    EXPECT_STREQ(out.GetString(), "<request>a</request>");

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(tool.send(21, "<piece/>"), 0);
    ASSERT_EQ(tool.send(1, "<request>b</request>"), 0);
    queue.clearMQ(21);
    EXPECT_TRUE(tool.receive(21).empty());
    EXPECT_EQ(queue.msgReceiveNoWait(out, 1), 1001);  // other types untouched
}

// A queue that holds the key before the agent is used only when this user
// owns and made it; another user's is never read or written.
TEST(MsgQueueOwner, OnlyAQueueOfTheOwnUserIsUsed) {
    if (!g_privateIpc || geteuid() != 0)
        GTEST_SKIP() << "needs root in a private IPC namespace to make queues of other uids";
    constexpr uid_t kOther = 4242;
    // Both the owner and the creator must be this user; the third and fourth cases each break just
    // one of the two. Among the own queues, permission bits for group or others decide whether the
    // contents are kept: 0666 and 0620 are emptied, 0400 and 0600 are not. Either way the mode
    // ends as 0600.
    const struct {
        const char *what;
        uid_t creator;
        mode_t mode;
        long owner;  // -1: the creator
        bool used;
        bool emptied = false;  // open to others: what it held is dropped unread
    } cases[] = {
        {"another user's, 0666", kOther, 0666, -1, false},
        {"another user's, 0600", kOther, 0600, -1, false},
        {"made by another user, handed to this one", kOther, 0600, long(geteuid()), false},
        {"made by this user, handed to another", geteuid(), 0600, long(kOther), false},
        {"this user's, 0666", geteuid(), 0666, -1, true, true},
        {"this user's, 0620", geteuid(), 0620, -1, true, true},
        {"this user's, 0400", geteuid(), 0400, -1, true},
        {"this user's, 0600", geteuid(), 0600, -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeQueueAs(c.creator, c.mode, c.owner));
        const int id = msgget(QOR_MSGQ_KEY, 0);
        Tool tool;
        // A request is waiting before the object first sees the queue, so the checks below can
        // tell whether it was read, dropped or left.
        ASSERT_EQ(tool.send(1, "<request>planted</request>"), 0);
        const msqid_ds before = statQueue();

        testing::internal::CaptureStderr();
        {
            // Lives in an inner block so that its destructor has run, and its log lines are
            // captured, before the checks that follow.
            CQorMsgQueue queue;
            EXPECT_EQ(queue.createQueue(), c.used ? id : -1);
            EXPECT_EQ(queue.IsRefused(), !c.used);
            CString out("previous");
            // Starts true because a refused receive must clear it: nothing was taken off the
            // queue.
            bool dropped = true;
            if (!c.used) {
                EXPECT_EQ(queue.msgSend("<reply>r</reply>", 20), -1);
                EXPECT_EQ(queue.msgReceive(out, 1, dropped), -1);
                EXPECT_FALSE(dropped);
                EXPECT_TRUE(out.IsEmpty());
                EXPECT_EQ(queue.deleteQueue(), -1);
            } else if (c.emptied) {
                EXPECT_EQ(statQueue().msg_perm.mode & 0777, 0600u);
                EXPECT_EQ(statQueue().msg_qnum, 0u) << "the planted request is still there";
                // Must be the no-wait call, since a blocking receive on the emptied queue would
                // never return.
                EXPECT_EQ(queue.msgReceiveNoWait(out, 1), -1);
            } else {
                EXPECT_EQ(statQueue().msg_perm.mode & 0777, 0600u);
                EXPECT_EQ(queue.msgReceive(out, 1, dropped), 32);
                EXPECT_FALSE(dropped);
                EXPECT_STREQ(out.GetString(), "<request>planted</request>");
            }
        }
        const std::string log = testing::internal::GetCapturedStderr();
        if (!c.used) {
            // The count of 1 and a last-receiver pid still at 0 show that the planted request was
            // neither consumed nor joined by a reply, even after the destructor ran.
            const msqid_ds after = statQueue();
            EXPECT_EQ(msgget(QOR_MSGQ_KEY, 0), id) << "the queue is left alone";
            EXPECT_EQ(after.msg_qnum, 1u);
            EXPECT_EQ(after.msg_lrpid, 0) << "nothing was read";
            EXPECT_EQ(after.msg_lspid, before.msg_lspid) << "nothing was written";
            EXPECT_EQ(after.msg_perm.mode, before.msg_perm.mode);
            char mode[8];
            snprintf(mode, sizeof(mode), "%04o", unsigned(c.mode));
            // The log names the current owner, not the creator. For a queue made by 4242 and
            // handed to root it must say uid 0.
            EXPECT_NE(log.find("belongs to uid " + std::to_string(c.owner < 0 ? c.creator : uid_t(c.owner))),
                      std::string::npos)
                << log;
            EXPECT_NE(log.find(std::string("mode ") + mode), std::string::npos) << log;
            EXPECT_NE(log.find("the command-line link is off"), std::string::npos) << log;
            // The object leaves a refused queue in place, so the test removes it; otherwise
            // IPC_EXCL would make the next case fail.
            ASSERT_EQ(msgctl(id, IPC_RMID, nullptr), 0);
        } else {
            EXPECT_LT(msgget(QOR_MSGQ_KEY, 0), 0) << "the object removed its queue";
            // Compared with c.emptied in both directions: the line must appear when the request
            // was dropped and must be absent when it was kept.
            EXPECT_EQ(log.find("1 message(s) left in it dropped unread") != std::string::npos, c.emptied)
                << log;
        }
    }
}

// A refusal holds for sends and receives until createQueue looks again, and
// is logged once however often it looks.
TEST(MsgQueueOwner, RefusalHoldsUntilTheNextCreate) {
    if (!g_privateIpc || geteuid() != 0)
        GTEST_SKIP() << "needs root in a private IPC namespace to make queues of other uids";
    ASSERT_TRUE(makeQueueAs(4242, 0666));
    CQorMsgQueue queue;
    testing::internal::CaptureStderr();
    // Looking again while the key is still taken is not logged again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(queue.createQueue(), -1);
    // The key is free from here on, so a refusal of the next send comes from the object's
    // remembered state, not from the foreign queue.
    ASSERT_EQ(msgctl(msgget(QOR_MSGQ_KEY, 0), IPC_RMID, nullptr), 0);
    EXPECT_EQ(queue.msgSend("<reply>r</reply>", 20), -1);
    EXPECT_LT(msgget(QOR_MSGQ_KEY, 0), 0) << "a send does not look again";
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t first = log.find("belongs to uid 4242");
    EXPECT_NE(first, std::string::npos) << log;
    // The first and last occurrence are the same, so three failed createQueue calls logged it
    // once.
    EXPECT_EQ(log.rfind("belongs to uid 4242"), first) << log;
    // Only this call looks at the key again; it makes a new queue and clears the refusal.
    EXPECT_GE(queue.createQueue(), 0);
    EXPECT_FALSE(queue.IsRefused());
    EXPECT_EQ(queue.msgSend("<reply>r</reply>", 20), 0);
}

// The queue in use is handed to another owner, or its mode widened, while the
// object holds its id: the next send or the receive that follows sees it, is
// refused as at start, and nothing more is written or handed out.
TEST(MsgQueueOwner, ChangeWhileInUseIsRefusedAtTheNextSendOrReceive) {
    if (!g_privateIpc || geteuid() != 0)
        GTEST_SKIP() << "needs root in a private IPC namespace to hand queues to other uids";
    constexpr uid_t kOther = 4242;
    const struct {
        const char *what;
        long owner;  // -1: kept
        mode_t mode;
        bool whileWaiting;  // the change comes while a receive waits
        const char *logged;
    } cases[] = {
        {"handed to another uid, then a send", long(kOther), 0600, false, "belongs to uid 4242"},
        {"mode widened, then a send", -1, 0666, false, "has mode 0666"},
        {"handed to another uid under a waiting receive", long(kOther), 0600, true, "belongs to uid 4242"},
        {"mode widened under a waiting receive", -1, 0666, true, "has mode 0666"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CQorMsgQueue queue;
        const int id = queue.createQueue();
        ASSERT_GE(id, 0);
        // A full round trip first, which shows that the link works before the change and leaves
        // the queue empty for the counts below.
        ASSERT_EQ(queue.msgSend("<reply>before</reply>", 20), 0);
        Tool tool;
        ASSERT_FALSE(tool.receive(20).empty());
        // IPC_SET writes owner, group, mode and size limit together, so the current values are
        // read first and only the wanted ones replaced. The lambda returns void, as the ASSERT
        // macros inside it require.
        const auto change = [&] {
            msqid_ds ds;
            ASSERT_EQ(msgctl(id, IPC_STAT, &ds), 0);
            if (c.owner >= 0)
                ds.msg_perm.uid = uid_t(c.owner);
            ds.msg_perm.mode = c.mode;
            ASSERT_EQ(msgctl(id, IPC_SET, &ds), 0);
        };
        testing::internal::CaptureStderr();
        if (c.whileWaiting) {
            // Plain variables are enough here: the reader writes them and they are read only after
            // join.
            int result = 0;
            CString out("previous");
            // Whether the reader waits already or starts after the change, the
            // request arrives on a queue that is no longer this user's alone.
            std::thread reader([&] { result = queue.msgReceive(out, 1); });
            change();
            // This also ends the reader's wait; without a message of type 1 the join below could
            // hang.
            ASSERT_EQ(tool.send(1, "<request>from the new owner</request>"), 0);
            reader.join();
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(out.IsEmpty()) << "the received text is not handed out";
        } else {
            change();
        }
        EXPECT_EQ(queue.msgSend("<reply>after</reply>", 20), -1);
        EXPECT_TRUE(queue.IsRefused());
        // Must stay unread. In the waiting cases the reader already took the earlier request, so
        // in every case exactly one message should be left.
        ASSERT_EQ(tool.send(1, "<request>later</request>"), 0);
        CString out;
        EXPECT_EQ(queue.msgReceive(out, 1), -1);
        const std::string log = testing::internal::GetCapturedStderr();
        const msqid_ds after = statQueue();
        EXPECT_EQ(after.msg_qnum, 1u) << "only the later request is there: nothing written, nothing read";
        EXPECT_TRUE(tool.receive(20).empty()) << "the object wrote after the change";
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("the command-line link is off"), std::string::npos) << log;
        // Looked at again (the reader's next start): another owner's stays refused,
        // the own queue's mode is narrowed again as at start.
        EXPECT_EQ(queue.createQueue(), c.owner >= 0 ? -1 : id);
        ASSERT_EQ(msgctl(id, IPC_RMID, nullptr), 0);
    }
}

TEST_F(MsgQueue, FullQueueFailsAtOnce) {
    msqid_ds ds;
    ASSERT_EQ(msgctl(queue.GetQueueId(), IPC_STAT, &ds), 0);
    // Room for two bodies of 1001 bytes, 2002 in all. The third send exceeds the limit and must
    // give -1 instead of blocking its caller.
    ds.msg_qbytes = 2 * 1001;
    ASSERT_EQ(msgctl(queue.GetQueueId(), IPC_SET, &ds), 0);
    EXPECT_EQ(queue.msgSend("<reply>1</reply>", 20), 0);
    EXPECT_EQ(queue.msgSend("<reply>2</reply>", 20), 0);
    EXPECT_EQ(queue.msgSend("<reply>3</reply>", 20), -1);
}

TEST_F(MsgQueue, RemovedQueueIsCreatedAgain) {
    int result = 0;
    bool dropped = true;
    // Atomic because the main thread polls it while the reader runs; result and dropped are read
    // only after join.
    std::atomic<pid_t> tid{0};
    std::thread reader([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        CString out;
        result = queue.msgReceive(out, 1, dropped);
    });
    // The queue must be removed while msgrcv is really blocked. Removed earlier, the receive would
    // start on a missing queue and take a different path.
    ASSERT_TRUE(qortest::PollUntil(
        20000, [&] { return tid != 0 && InMsgrcv(tid); }, 5))
        << "the reader never waited";
    // Removing the queue wakes the blocked msgrcv with an error, since its id is no longer valid.
    ASSERT_EQ(msgctl(tool.id(), IPC_RMID, nullptr), 0);
    reader.join();
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(dropped) << "a failed msgrcv";
    // The receive that failed has already made the replacement, so the tool can reach it without
    // another createQueue.
    ASSERT_GE(tool.id(), 0) << "a new queue exists";

    ASSERT_EQ(tool.send(1, "<request>again</request>"), 0);
    CString out;
    EXPECT_EQ(queue.msgReceive(out, 1), 32);
    EXPECT_STREQ(out.GetString(), "<request>again</request>");
}

TEST_F(MsgQueue, InterruptedWaitKeepsTheQueue) {
    struct sigaction sa = {};
    sa.sa_handler = onSignal;  // no SA_RESTART: msgrcv fails with EINTR
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

    const int before = queue.GetQueueId();
    // Another type than the reader waits for, so it does not end the wait. It would be lost if the
    // interruption made the object replace its queue.
    ASSERT_EQ(tool.send(21, "<reply>waiting</reply>"), 0);
    std::atomic<bool> done{false};
    int result = 0;
    std::thread reader([&] {
        CString out;
        result = queue.msgReceive(out, 1);
        done = true;
    });
    // Sent repeatedly because a single signal could arrive before msgrcv blocks and interrupt
    // nothing. At 20 ms a turn this gives up after about 20 seconds. The thread is not joined
    // until later, so its handle stays valid for pthread_kill.
    for (int i = 0; i < 1000 && !done; ++i) {
        pthread_kill(reader.native_handle(), SIGUSR1);
        usleep(20 * 1000);
    }
    reader.join();
    // Restored only after the join, so that no signal can meet the old disposition while the
    // reader runs.
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(queue.GetQueueId(), before);
    EXPECT_EQ(tool.id(), before);
    EXPECT_FALSE(tool.receive(21).empty()) << "waiting messages survive";
}

TEST_F(MsgQueue, TemporaryObjectRemovesTheQueue) {
    {
        // This object never called createQueue; deleteQueue must still find the queue by its key.
        // TearDown later deletes through the first object when the queue is already gone.
        CQorMsgQueue temp;
        EXPECT_EQ(temp.deleteQueue(), 0);
    }
    EXPECT_LT(tool.id(), 0);
}

TEST_F(MsgQueue, LogsOnlyMaskedText) {
    // The level is global to the program, so it is put back before the log is examined.
    const int saved = g_qor_log_level;
    g_qor_log_level = QOR_LOG_DUMP;
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue.msgSend("<request><user>u</user><passwd>s3cr3t</passwd></request>", 20), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    g_qor_log_level = saved;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    // One star for each character: "s3cr3t" has six. The user name next to it stays readable.
    EXPECT_NE(log.find("Command Queue= <request><user>u</user><passwd>******</passwd>"), std::string::npos)
        << log;
}

TEST(MaskSecretTags, MasksEveryOccurrence) {
    // Masking keeps the length, with one star per character. A tag that is never closed is masked
    // to the end of the text, names are matched in lower case only, and found tells whether a
    // secret tag was met.
    const struct {
        const char *in;
        const char *out;
        bool found;
    } cases[] = {
        {"<r><passwd>abc</passwd><saved-passwd>xy</saved-passwd></r>",
         "<r><passwd>***</passwd><saved-passwd>**</saved-passwd></r>", true},
        {"<password>one</password><password>two2</password>",
         "<password>***</password><password>****</password>", true},
        {"<a>1</a><passcode>12345", "<a>1</a><passcode>*****", true},
        {"<new-password>n</new-password><password>p</password>",
         "<new-password>*</new-password><password>*</password>", true},
        {"<client-cert-passcode>cc</client-cert-passcode>", "<client-cert-passcode>**</client-cert-passcode>",
         true},
        {"<secure-id>9</secure-id><ticket-num>77</ticket-num>",
         "<secure-id>*</secure-id><ticket-num>**</ticket-num>", true},
        {"<PASSWD>keep</PASSWD><user>me</user>", "<PASSWD>keep</PASSWD><user>me</user>", false},
        {"", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        // Starts as the opposite of the expected value, so a call that forgets to set it fails.
        bool found = !c.found;
        // The text is changed in place. For an empty string the pointer leads to the terminating
        // NUL, which must be accepted.
        maskSecretTags(&text[0], found);
        EXPECT_EQ(text, c.out);
        EXPECT_EQ(found, c.found);
    }
    bool found = true;
    // A null text is accepted too, and still resets the flag.
    maskSecretTags(nullptr, found);
    EXPECT_FALSE(found);
}
