// Sending one request: frame forms, send-buffer growth, the masked log line and
// a real send over a socket pair (never the fixed service port).
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CTranslate.h"
#include "QorBaseSocket.h"
#include "QorSocket.h"
#include "test_request_fixture.h"

namespace {

using CommandSend = RequestFixture;

// Checks how one request becomes a frame, what is logged about it, and what happens to the link
// when it is sent. A frame is a 16-byte length field in decimal text followed by the payload,
// which is either cipher text or a tagged clear notice. The frame tests build into a
// Recording<CQorCommand> and inspect its buffer. The socket tests put a CQorSocket on fds_[0] into
// the fixture's client and act as the service on fds_[1], so the client must hold that socket and
// be marked connected before a send.
std::string FieldText(const unsigned char *field) {
    // strnlen stops at 16, the width of the length field, so a field filled to the end without a
    // NUL is not read beyond it.
    return std::string(reinterpret_cast<const char *>(field),
                       strnlen(reinterpret_cast<const char *>(field), 16));
}

TEST_F(CommandSend, SendBufferGrowsOnlyForLargeTexts) {
    Recording<CQorCommand> small;
    EXPECT_EQ(small.GetSendBufferSize(), 102400);
    // 98000 plus 4096 is 102096 and still fits the initial 102400, so the size stays. 120000 plus
    // 4096 gives the 124096 expected below.
    ASSERT_TRUE(small.EnsureSendBuffer(98000));
    EXPECT_EQ(small.GetSendBufferSize(), 102400);
    ASSERT_TRUE(small.EnsureSendBuffer(120000));
    EXPECT_EQ(small.GetSendBufferSize(), 124096);
    // Never shrunk.
    ASSERT_TRUE(small.EnsureSendBuffer(10));
    EXPECT_EQ(small.GetSendBufferSize(), 124096);
}

TEST_F(CommandSend, ClearNoticeForTheFipsFailureText) {
    std::string text = "<request><type>hello</type><status>qor-fips-initialization-failed</status>";
    // The text is 74 characters long; padding it to 100 makes the offsets below easy to follow.
    text.resize(100, 'x');
    Recording<CQorCommand> c;
    CTranslate cipher;
    // 16 bytes of length field, 8 of tag, 100 of text and 16 of trailer make 140. The length field
    // leaves itself out, hence "124".
    ASSERT_EQ(c.BuildFrame(text.c_str(), static_cast<int>(text.size()), &cipher), 140);
    const unsigned char *frame = c.Buffer();
    EXPECT_EQ(FieldText(frame), "124");
    EXPECT_EQ(memcmp(frame + 16, QorFrame::kClearTag, 8), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(frame + 24), 100), text);
    // The trailer fills bytes 124 to 139 and is all zero in a clear notice.
    EXPECT_EQ(std::vector<unsigned char>(frame + 124, frame + 140), std::vector<unsigned char>(16, 0));
}

TEST_F(CommandSend, EncipheredFrameCarriesTheTextAndItsNul) {
    const char *text = "<request><type>status</type></request>";
    int len = static_cast<int>(strlen(text));
    CTranslate cipher;
    Recording<CQorCommand> c;
    int size = c.BuildFrame(text, len, &cipher);
    // The text has 38 characters, so 39 bytes are enciphered. The NUL has to be counted here, or
    // the receiver could not treat the deciphered bytes as a C string.
    ASSERT_EQ(size - 16, CTranslate::CipherLength(len + 1));
    EXPECT_EQ(FieldText(c.Buffer()), std::to_string(size - 16));
    std::vector<char> plain(static_cast<size_t>(size));
    int plainLen = 0;
    ASSERT_EQ(cipher.dec(c.Buffer() + 16, size - 16, plain.data(), size, &plainLen), 0);
    EXPECT_EQ(plainLen, len + 1);
    EXPECT_STREQ(plain.data(), text);
}

TEST(CommandLog, SecretsAreMaskedAndWebRequestsSkipped) {
    // The level is shared by the whole process, so it is put back at the end. Only EXPECT checks
    // stand in between, so a failed check still reaches the restore.
    int level = g_qor_log_level.load();
    g_qor_log_level = QOR_LOG_DEBUG;
    struct Case {
        const char *text;
        const char *mustHave;
        const char *mustNotHave;
    } cases[] = {
        {"<request><proxypasswd>pp1</proxypasswd></request>", "<proxypasswd>***</proxypasswd>", "pp1"},
        {"<request><pwd>pc9</pwd></request>", "<pwd>***</pwd>", "pc9"},
        {"<request><passwd>#s3cret</passwd><user>bob</user></request>", "<user>bob</user>", "s3cret"},
        {"<request><prelogin-cookie>ck7</prelogin-cookie><token>tk8</token></request>",
         "<prelogin-cookie>***</prelogin-cookie>", "tk8"},
        {"<request><uninstall-passwd>up5</uninstall-passwd></request>", "<uninstall-passwd>***", "up5"},
    };
    // Both directions are needed: the first check shows the line was logged at all, the second
    // that the secret is not in it. In the "bob" case the first check also shows that a
    // neighbouring element survives unmasked.
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        qor_command_log_request(c.text);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.mustHave), std::string::npos) << out;
        EXPECT_EQ(out.find(c.mustNotHave), std::string::npos) << out;
    }
    // These texts must produce no output at all, not even a masked line, although the first one
    // contains a passwd element.
    for (const char *skipped : {"<request><x>https_request</x><passwd>a</passwd></request>",
                                "<request><c>authcookie=abc</c></request>"}) {
        testing::internal::CaptureStderr();
        qor_command_log_request(skipped);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    g_qor_log_level = level;
}

// A service socket on one end of a socket pair; the test reads the other end.
class SocketPairSend : public RequestFixture {
protected:
    // The base fixture goes first because client is used right after it. SetConnected(true)
    // matters: without it a send would take the reconnect path instead of writing to the pair.
    void SetUp() override {
        RequestFixture::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        socket_ = new CQorSocket(client.GetTranslate());
        socket_->SetSocket(fds_[0]);
        client.SetServiceSocket(socket_);
        client.SetConnected(true);
        sender_.SetClient(&client);
        sender_.SetConfigMgr(&mgr);
    }
    // The client lets go of the socket before it is deleted, so it never holds a dangling pointer.
    // A value of -1 in fds_[1] means the test has already closed that end.
    void TearDown() override {
        client.SetServiceSocket(nullptr);
        delete socket_;
        if (fds_[1] >= 0)
            close(fds_[1]);
        RequestFixture::TearDown();
    }
    // One frame from the peer end, deciphered.
    std::string ReadFrame() {
        // MSG_WAITALL waits for the full count, so a frame arriving in pieces is still read whole.
        // Each failure returns its own marker text, which then shows up in the caller's EXPECT_EQ
        // message.
        unsigned char field[16];
        if (recv(fds_[1], field, 16, MSG_WAITALL) != 16)
            return "<no frame>";
        // The length is checked against kMaxPayload before it sizes the payload vector.
        int len = QorFrame::ParseLength(field, QorFrame::kMaxPayload);
        if (len <= 0)
            return "<bad length>";
        std::vector<unsigned char> payload(static_cast<size_t>(len));
        if (recv(fds_[1], payload.data(), payload.size(), MSG_WAITALL) != len)
            return "<short payload>";
        std::vector<char> plain(static_cast<size_t>(len) + 1);
        int plainLen = 0;
        // A separate CTranslate deciphers, so the frame has to be readable without the object that
        // produced it.
        CTranslate cipher;
        if (cipher.dec(payload.data(), len, plain.data(), len + 1, &plainLen) != 0)
            return "<decipher failed>";
        EXPECT_EQ(plain[static_cast<size_t>(plainLen) - 1], '\0');  // the NUL goes along
        return std::string(plain.data());
    }

    int fds_[2] = {-1, -1};
    CQorSocket *socket_ = nullptr;
    CQorCommand sender_;
};

TEST_F(SocketPairSend, SendsOneEncipheredFrame) {
    const char *text = "<request><type>portal</type><passwd>#a&amp;b</passwd></request>";
    EXPECT_EQ(sender_.SendRequest(text, true), QorSendResult::Sent);
    EXPECT_EQ(ReadFrame(), text);
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(SocketPairSend, BrokenLinkClosesAndIsRetried) {
    close(fds_[1]);
    fds_[1] = -1;
    EXPECT_EQ(sender_.SendRequest("<request><type>status</type></request>", true), QorSendResult::Retry);
    EXPECT_FALSE(client.IsConnected());
    // Not connected: the next try reconnects first and gives up when that fails.
    EXPECT_EQ(sender_.SendRequest("<request><type>status</type></request>", true), QorSendResult::Retry);
    // The count covers both sends, so the reconnect was tried just once.
    EXPECT_EQ(client.initCalls, 1);
}

// A service that closed its end would throw the frame away: nothing is
// written, the request is retried, and the link stays while the service's
// last message waits for the reader.
TEST_F(SocketPairSend, ClosedServiceGetsNothingAndTheRequestWaits) {
    ASSERT_EQ(send(fds_[1], "last", 4, 0), 4);
    // SHUT_WR ends only the service's sending side. fds_[1] can still receive, which lets the test
    // see whether a frame was written.
    ASSERT_EQ(shutdown(fds_[1], SHUT_WR), 0);
    EXPECT_EQ(sender_.SendRequest("<request><type>status</type></request>", true), QorSendResult::Retry);
    char byte = 0;
    // -1 means nothing is queued and the link is still up; 0 would mean the sender had closed it.
    EXPECT_EQ(recv(fds_[1], &byte, 1, MSG_DONTWAIT), -1) << "a frame went to the closed service";
    EXPECT_TRUE(client.IsConnected()) << "the link closed before its last message was read";
    // Once that message is read, the sender closes the link itself.
    char last[4];
    // The test plays the reader here and drains the 4 bytes, leaving only the end of the stream on
    // fds_[0].
    ASSERT_EQ(recv(fds_[0], last, sizeof(last), 0), 4);
    EXPECT_EQ(sender_.SendRequest("<request><type>status</type></request>", true), QorSendResult::Retry);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(recv(fds_[1], &byte, 1, MSG_DONTWAIT), 0) << "not the end of the link, or a frame before it";
    // An invalid descriptor is reported as Open, not as a closed peer.
    EXPECT_EQ(qor_peer_state(-1), QorPeerState::Open);
}

TEST_F(SocketPairSend, OversizedRequestIsDropped) {
    // The text alone fills kMaxPayload, so the NUL sent with it already exceeds the limit. The
    // result is Drop because a retry would not make it fit.
    std::string huge(static_cast<size_t>(QorFrame::kMaxPayload), 'x');
    EXPECT_EQ(sender_.SendRequest(huge.c_str(), true), QorSendResult::Drop);
    // An empty text is refused too, and neither refusal may cost the link.
    EXPECT_FALSE(sender_.Send("", true));
    EXPECT_TRUE(client.IsConnected());
}

}  // namespace
