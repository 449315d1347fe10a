// Service-link frames over a socket pair: reading (split and joined frames,
// bad length fields, undecipherable and clear payloads, end of stream, the
// EAGAIN count) and writing (whole sends, a send cut short by the peer).
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CTranslate.h"
#include "QorSocket.h"
#include "qor_test_wait.h"

namespace {

// Plays the owner of the link for ReadFrames: every callback becomes a counter or a stored text
// that the test checks after the call. It keeps a reference to the socket, so it must not outlive
// the fixture's socket_.
class RecordingSink : public CQorFrameSink {
public:
    explicit RecordingSink(CQorSocket &socket) : m_socket(socket) {}
    void Lock() override { ++depth; }
    void Unlock() override { --depth; }
    // lockedAtDispatch is sticky: one text that arrives while depth is not 0 leaves it true, so a
    // single check at the end covers all dispatches. The text is copied, so the reader may reuse
    // its buffer.
    void Dispatch(char *text) override {
        lockedAtDispatch = lockedAtDispatch || depth != 0;
        texts.emplace_back(text);
    }
    // Closes the socket for real besides counting, while MarkDisconnected only counts.
    void CloseLink() override {
        ++closes;
        m_socket.Close();
    }
    void MarkDisconnected() override { ++disconnects; }

    int depth = 1;  // ReadFrames is entered with the lock held
    bool lockedAtDispatch = false;
    int closes = 0;
    int disconnects = 0;
    std::vector<std::string> texts;

private:
    CQorSocket &m_socket;
};

// Builds the 16-byte length field: the digits stand at the left and the rest stays NUL, so "32" is
// followed by 14 zero bytes.
std::string Field(const char *digits) {
    std::string f(16, '\0');
    memcpy(&f[0], digits, strlen(digits));
    return f;
}

// Gives each test a connected pair: socket_ reads and sends on one end, and peer_ is the bare
// descriptor of the other. Frame enciphers with the same cipher_ that socket_ uses, and cipher_ is
// declared first so that it is destroyed after socket_.
class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        socket_.SetSocket(fds[0]);
        peer_ = fds[1];
        // The reader's state is static, shared by all CQorSocket objects, so kept bytes or a
        // timeout count from one test would otherwise reach the next.
        CQorSocket::ResetReaderState();
    }
    // A test that closes peer_ itself stores -1 or a new descriptor there; otherwise this would
    // close a number that may already belong to something else.
    void TearDown() override {
        if (peer_ >= 0)
            close(peer_);
    }

    // A service frame: the text with its NUL, enciphered, behind the length.
    std::string Frame(const std::string &text) {
        // The 64 spare bytes leave room for what the cipher adds; len receives the real size, and
        // just that many bytes go behind the length field.
        std::vector<unsigned char> out(text.size() + 64);
        int len = 0;
        EXPECT_EQ(cipher_.enc(text.c_str(), int(text.size()) + 1, out.data(), int(out.size()), &len), 0);
        return Field(std::to_string(len).c_str()) +
               std::string(reinterpret_cast<char *>(out.data()), size_t(len));
    }
    // Tests often write before ReadFrames runs in the same thread, so the bytes must fit in the
    // socket buffer or this call would block for good.
    void Write(const std::string &bytes) {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

    CTranslate cipher_;
    CQorSocket socket_{&cipher_};
    int peer_ = -1;
};

TEST_F(Frames, TwoFramesInOneReadBothDispatchedInOrderUnlocked) {
    Write(Frame("<a>first</a>") + Frame("<b>second</b>"));
    RecordingSink sink(socket_);
    socket_.ReadFrames(sink);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"<a>first</a>", "<b>second</b>"}));
    // The reader has to give up the lock around each callback and take it again before it returns:
    // depth is 0 in Dispatch and 1 at the end.
    EXPECT_FALSE(sink.lockedAtDispatch);
    EXPECT_EQ(sink.depth, 1);
    EXPECT_EQ(sink.closes, 0);
}

TEST_F(Frames, FrameOverThreeReadsIsReassembledOnce) {
    const std::string text(3000, 'x');
    const std::string frame = Frame(text);
    // These 100 bytes are the 16-byte length field and 84 bytes of payload, so the reader knows
    // the full length and must wait for more.
    Write(frame.substr(0, 100));
    // Each piece is written once the reader took the one before, so the frame
    // comes in three reads.
    const int reader = socket_.GetSocket();
    // FIONREAD gives the number of unread bytes, so 0 means the reader took the last piece. A
    // failed ioctl does not count as drained.
    auto drained = [reader] {
        return qortest::PollUntil(
            20000,
            [reader] {
                int waiting = -1;
                return ioctl(reader, FIONREAD, &waiting) == 0 && waiting == 0;
            },
            1);
    };
    // The later pieces need a thread of their own, since this one stays inside the single
    // ReadFrames call until the frame is whole.
    std::thread writer([&] {
        EXPECT_TRUE(drained());
        Write(frame.substr(100, 1400));
        EXPECT_TRUE(drained());
        Write(frame.substr(1500));
    });
    RecordingSink sink(socket_);
    socket_.ReadFrames(sink);
    writer.join();
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], text);
    EXPECT_EQ(sink.closes, 0);
}

// A read may end inside the next frame's length field: those bytes are kept
// for the next read of the same link, never for a new one.
TEST_F(Frames, LengthFieldCutByAReadIsCompletedByTheNext) {
    const std::string second = Frame("<b>second</b>");
    // The read ends after 10 of the second field's 16 bytes. If they were dropped, the next read
    // would take the field's tail for its start and find padding where the digits belong.
    Write(Frame("<a/>") + second.substr(0, 10));
    RecordingSink sink(socket_);
    socket_.ReadFrames(sink);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"<a/>"}));
    Write(second.substr(10));
    socket_.ReadFrames(sink);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"<a/>", "<b>second</b>"}));
    EXPECT_EQ(sink.closes, 0);
    EXPECT_GE(socket_.GetSocket(), 0);
}

TEST_F(Frames, CutLengthFieldIsNotCarriedToANewLink) {
    Write(Frame("<a/>") + Frame("<b/>").substr(0, 10));
    RecordingSink sink(socket_);
    socket_.ReadFrames(sink);
    // ResetReaderState is not called on this path, so dropping the 10 kept bytes is up to Close
    // and SetSocket. Kept, they would stand before the length of <c/>.
    socket_.Close();
    close(peer_);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    socket_.SetSocket(fds[0]);
    peer_ = fds[1];
    Write(Frame("<c/>"));
    socket_.ReadFrames(sink);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"<a/>", "<c/>"}));
    EXPECT_EQ(sink.closes, 0);
}

TEST_F(Frames, BadLengthFieldClosesLink) {
    // Among these are zero, a negative number, no digits at all, one more than 16 MiB (16777216),
    // and digits with a letter behind them, which shows that a valid start is not enough.
    const char *fields[] = {"0", "-5", "abc", "16777217", "12x", "99999999999999999"};
    for (const char *f : fields) {
        SCOPED_TRACE(f);
        // Each field needs a new pair and a clean reader state, because the one before it closed
        // the link.
        TearDown();
        SetUp();
        Write(Field(f) + std::string(64, 'p'));
        RecordingSink sink(socket_);
        socket_.ReadFrames(sink);
        EXPECT_TRUE(sink.texts.empty());
        EXPECT_EQ(sink.closes, 1);
    }
}

TEST_F(Frames, ClearStatusNoticeIsTakenWithoutTag) {
    const std::string text = "<response><type>qor-fips-initialization-status</type></response>";
    // The payload carries no NUL, unlike an enciphered text, so the reader has to end the string
    // itself before Dispatch gets it.
    const std::string payload = std::string(reinterpret_cast<const char *>(QorFrame::kClearTag), 8) + text;
    Write(Field(std::to_string(payload.size()).c_str()) + payload);
    RecordingSink sink(socket_);
    socket_.ReadFrames(sink);
    ASSERT_EQ(sink.texts.size(), 1u);
    EXPECT_EQ(sink.texts[0], text);
}

TEST_F(Frames, UndecipherablePayloadClosesSocketButLaterFramesStillGo) {
    // Tagged but without the status text: deciphered, which fails.
    const std::string bad =
        std::string(reinterpret_cast<const char *>(QorFrame::kClearTag), 8) + std::string(24, 'z');
    // The length is right (8 + 24 = 32), so the reader still knows where the next frame starts.
    // After a bad length field it could not.
    Write(Field("32") + bad + Frame("<after/>"));
    RecordingSink sink(socket_);
    socket_.ReadFrames(sink);
    EXPECT_EQ(sink.disconnects, 1);
    EXPECT_EQ(socket_.GetSocket(), -1);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"<after/>"}));
}

TEST_F(Frames, PeerClosingEndsLinkAlsoMidFrame) {
    Write(Frame(std::string(500, 'y')).substr(0, 200));
    // Ends the stream but leaves peer_ open for TearDown. The reader gets 200 bytes and then the
    // end, inside a payload of more than 500.
    shutdown(peer_, SHUT_WR);
    RecordingSink sink(socket_);
    socket_.ReadFrames(sink);
    EXPECT_TRUE(sink.texts.empty());
    EXPECT_EQ(sink.closes, 1);

    TearDown();
    SetUp();
    // Now the stream ends before any byte, where a length field would start.
    close(peer_);
    peer_ = -1;
    RecordingSink sink2(socket_);
    socket_.ReadFrames(sink2);
    EXPECT_EQ(sink2.closes, 1);
}

TEST_F(Frames, SixTimeoutsInARowCloseFiveDoNot) {
    // A receive timeout of 1 ms makes an idle read fail with EAGAIN instead of blocking, so each
    // ReadFrames call below adds one to the count.
    timeval tv = {0, 1000};
    ASSERT_EQ(setsockopt(socket_.GetSocket(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)), 0);
    RecordingSink sink(socket_);
    for (int i = 0; i < 5; ++i)
        socket_.ReadFrames(sink);
    EXPECT_EQ(sink.closes, 0);
    EXPECT_EQ(CQorSocket::GetBlockCount(), 5);
    Write(Frame("<reset/>"));
    socket_.ReadFrames(sink);
    EXPECT_EQ(CQorSocket::GetBlockCount(), 0);
    // Counting starts from 0 again, so the sixth call closes. Had the 5 been kept, the first of
    // these calls would have done it.
    for (int i = 0; i < 6; ++i)
        socket_.ReadFrames(sink);
    EXPECT_EQ(sink.closes, 1);
}

TEST_F(Frames, SendWritesEverythingOrClosesAfterPartialSend) {
    // 4 MiB is more than a socket buffer normally holds, so Send has to go on after partial writes
    // while the other thread drains the pair.
    const std::vector<char> big(4 << 20, 'q');
    std::atomic<size_t> got{0};
    std::thread reader([&] {
        std::vector<char> buf(65536);
        ssize_t n;
        while ((n = read(peer_, buf.data(), buf.size())) > 0)
            got += size_t(n);
    });
    EXPECT_EQ(socket_.Send(big.data(), int(big.size())), 0);
    const int fd = socket_.GetSocket();
    // The descriptor is taken from socket_ before it is closed here, so no stale number stays
    // behind. The close gives the reader thread its end of stream, without which join would never
    // return.
    socket_.SetSocket(-1);
    close(fd);
    reader.join();
    EXPECT_EQ(got.load(), big.size());

    // The peer takes a little and goes away: the link is closed, not left mid-frame.
    TearDown();
    SetUp();
    std::thread quitter([&] {
        char buf[1000];
        EXPECT_GT(read(peer_, buf, sizeof(buf)), 0);
        close(peer_);
        peer_ = -1;
    });
    // Cleared so that the EPIPE checked below can only come from this Send.
    errno = 0;
    EXPECT_EQ(socket_.Send(big.data(), int(big.size())), -1);
    EXPECT_EQ(errno, EPIPE);
    // The thread writes peer_, so it must be finished before TearDown reads it.
    quitter.join();
    EXPECT_EQ(socket_.GetSocket(), -1);
}

TEST(QorFrameFormat, LengthFieldAndClearNotice) {
    unsigned char field[16];
    QorFrame::WriteLength(field, 124);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(field), 16), Field("124"));
    EXPECT_EQ(QorFrame::ParseLength(field, QorFrame::kMaxPayload), 124);

    const std::string text(100, 't');
    // Filled with 0xEE so that the 16 zero bytes at the end must have been written, not merely
    // left over.
    std::vector<unsigned char> out(200, 0xEE);
    // 16 bytes of length field, 8 of tag, 100 of text and 16 zero bytes make 140. The field counts
    // what follows it, 124. A buffer of 139 is one byte short and gives -1.
    ASSERT_EQ(QorFrame::BuildClearNotice(text.data(), 100, out.data(), int(out.size())), 140);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), 16), Field("124"));
    EXPECT_EQ(memcmp(out.data() + 16, QorFrame::kClearTag, 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()) + 24, 100), text);
    EXPECT_EQ(std::vector<unsigned char>(out.begin() + 124, out.begin() + 140),
              std::vector<unsigned char>(16, 0));
    EXPECT_EQ(QorFrame::BuildClearNotice(text.data(), 100, out.data(), 139), -1);
}

}  // namespace
