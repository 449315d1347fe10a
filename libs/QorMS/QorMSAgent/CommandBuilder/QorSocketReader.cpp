// The service reader's frame handling: one read, cut into frames, each
// deciphered (or taken in clear for the FIPS status notice) and dispatched.
#include "QorSocket.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>
#include <poll.h>
#include <unistd.h>

#include "CTranslate.h"
#include "QorClient.h"
#include "QorClientLinux.h"
#include "QorVqIParser.h"
#include "qor_debug.h"

namespace {

// The service socket's owner: the client mutex, the parser and the client's
// close operation, which also restores the desktop proxy.
class CQorClientFrameSink : public CQorFrameSink {
public:
    // The sink borrows both pointers and lives on OnReceive's stack for a single call, so it owns
    // and frees nothing.
    CQorClientFrameSink(CQorClient *client, CQorVqIParser *parser) : m_pClient(client), m_pParser(parser) {}
    void Lock() override { m_pClient->Lock(); }
    void Unlock() override { m_pClient->Unlock(); }
    void Dispatch(char *text) override { m_pParser->handleServiceData(text); }
    void CloseLink() override {
        if (CQorClientLinux *lc = dynamic_cast<CQorClientLinux *>(m_pClient))
            lc->CloseSocket();
        else
            m_pClient->CloseSocket();
    }
    void MarkDisconnected() override { m_pClient->SetConnected(false); }

private:
    CQorClient *m_pClient;
    CQorVqIParser *m_pParser;
};

// OPENSSL_cleanse is used because a plain memset just before free may be optimised away. The size
// must be the one allocated, or part of the message text stays in the heap.
void FreeWiped(void *p, size_t n) {
    if (!p)
        return;
    OPENSSL_cleanse(p, n);
    free(p);
}

// A receive timeout set with SO_RCVTIMEO shows up as EAGAIN, and ReadRestOfFrame reports its own
// poll timeout the same way.
bool IsTimeout(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT;
}

}  // namespace

// Call this without the client mutex, as SelectProc does: it is taken here for the whole read and
// given up only around Dispatch. A nonzero errorCode reads nothing.
void CQorSocket::OnReceive(uint32_t errorCode) {
    CQorClient *client = GetClient();
    CQorVqIParser *parser = client ? client->GetParser() : nullptr;
    if (!client || !parser) {
        QOR_DEBUG("did not find the qor client or the parser, exit.\n");
        return;
    }
    CQorClientFrameSink sink(client, parser);
    client->Lock();
    if (errorCode == 0)
        ReadFrames(sink);
    client->Unlock();
}

// Timeouts are counted across calls, and ReadFrames resets the count when data arrives. With a
// limit of 5, the sixth EAGAIN in a row closes the link; ETIMEDOUT is counted but does not close
// it by itself. Other errors close it at once. The caller passes err in because logging may change
// errno.
void CQorSocket::HandleReadError(CQorFrameSink &sink, int err) {
    QOR_ERROR("CQorSocket::OnReceive: nRead: %d BlockCount: %d err_code: %d err_str: %s\n", -1, s_blockCount,
              err, strerror(err));
    if (IsTimeout(err)) {
        usleep(200 * 1000);
        ++s_blockCount;
        if (s_blockCount > kBlockLimit && err != ETIMEDOUT) {
            QOR_ERROR("CQorSocket::OnReceive: BlockCount is exceeded: %d. Closing socket.\n", s_blockCount);
            sink.CloseLink();
            s_blockCount = 0;
        }
        return;
    }
    s_blockCount = 0;
    QOR_ERROR("CQorSocket::OnReceive: Other error. Closing socket.\n");
    sink.CloseLink();
}

// Gathers the rest of a frame into payload (have of length bytes are there),
// reading into buffer. False when the peer ended, failed or stalled.
bool CQorSocket::ReadRestOfFrame(unsigned char *payload, int have, int length, char *buffer, int *lastRead) {
    // Counts failures in a row, since any data resets it. A silent peer is given up at the sixth:
    // six waits of 2 s and five pauses of 0.5 s, about 14.5 s.
    int failures = 0;
    while (have < length) {
        // The descriptor is fetched on each turn, so a link closed meanwhile reads as -1 and ends
        // the gathering.
        const int fd = GetSocket();
        if (fd < 0)
            return false;
        pollfd pfd = {fd, POLLIN, 0};
        int n;
        int err = 0;
        // Only a poll timeout is handled here; if poll itself fails, Receive is tried and reports
        // the actual error.
        if (poll(&pfd, 1, kPartialWaitMs) == 0) {
            n = -1;
            err = EAGAIN;
        } else {
            // Asks for no more than the frame still lacks: with 300 of 1000 bytes there, want is
            // at most 700. Reading more would swallow the start of the next frame, which nobody
            // would parse, and overrun payload.
            const int want = length - have < kReceiveBufferSize ? length - have : kReceiveBufferSize;
            n = Receive(buffer, want);
            err = errno;
        }
        *lastRead = n;
        if (n > 0) {
            memcpy(payload + have, buffer, static_cast<size_t>(n));
            have += n;
            failures = 0;
            continue;
        }
        if (n == 0) {
            QOR_ERROR("QorSocket::OnReceive - receiving error %d, error code=%d\n", n, 0);
            return false;
        }
        if (err != EAGAIN)
            QOR_ERROR("QorSocket::OnReceive - receiving error %d, error code=%d\n", n, err);
        if (!IsTimeout(err) || ++failures > kPartialFrameLimit)
            return false;
        usleep(500 * 1000);
    }
    return true;
}

void CQorSocket::HandleFrame(CQorFrameSink &sink, unsigned char *payload, int length, int gathered,
                             int lastRead) {
    // The output gets 1024 bytes more than the payload, which leaves room for the terminating NUL
    // when a clear text is copied.
    const size_t outSize = static_cast<size_t>(length) + 1024;
    char *out = static_cast<char *>(calloc(outSize, 1));
    if (!out) {
        QOR_ERROR("CQorSocket::OnReceive - no memory for a frame of %d bytes\n", length);
        return;
    }
    int textLen = 0;
    // The clear status notice skips the cipher: its tag is cut off and the rest is the text.
    // Everything else must decipher, and having no cipher counts as a failure.
    if (QorFrame::IsClearStatus(payload, length)) {
        QOR_DEBUG("Received: QOR_MSG_FIPS_INITIALIZATION_STATUS\n");
        textLen = length - QorFrame::kClearTagSize;
        memcpy(out, payload + QorFrame::kClearTagSize, static_cast<size_t>(textLen));
    } else if (!m_pCipher || m_pCipher->dec(payload, length, out, static_cast<int>(outSize), &textLen) != 0) {
        QOR_ERROR("CQorSocket::OnReceive - decrypting data failed. len=%d, nIn=%d, nDec=%d, nRecv=%d\n",
                  length, gathered, textLen, lastRead);
        Close();
        sink.MarkDisconnected();
        FreeWiped(out, outSize);
        return;
    }
    out[textLen] = '\0';
    // The lock is dropped so that the parser does not run under the client mutex. The text is
    // wiped right after the call, so Dispatch must not keep the pointer.
    sink.Unlock();
    sink.Dispatch(out);
    sink.Lock();
    FreeWiped(out, outSize);
}

// One call does one Receive, then walks the buffer frame by frame. Only the last frame can be
// incomplete, and ReadRestOfFrame fetches what it lacks. A cut length field is not waited for but
// kept in m_fieldTail.
void CQorSocket::ReadFrames(CQorFrameSink &sink) {
    if (GetSocket() < 0)
        return;
    char *buffer = static_cast<char *>(calloc(kReceiveBufferSize, 1));
    if (!buffer) {
        QOR_ERROR("CQorSocket::OnReceive - no memory for the receive buffer\n");
        return;
    }
    // A length field the last read ended in goes in front of this read.
    const unsigned linkId = m_nLinkId.load();
    int carried = 0;
    if (m_nFieldTail > 0 && m_nTailLinkId == linkId) {
        carried = m_nFieldTail;
        memcpy(buffer, m_fieldTail, static_cast<size_t>(carried));
    }
    // The tail is wiped whether it was used or belonged to an old link; the error path below puts
    // it back if needed.
    OPENSSL_cleanse(m_fieldTail, sizeof(m_fieldTail));
    m_nFieldTail = 0;
    const int nRead = Receive(buffer + carried, kReceiveBufferSize - carried);
    if (nRead < 0) {
        const int err = errno;
        // Without putting the carried bytes back, a mere timeout would lose them and the next read
        // would start in the middle of a length field.
        if (carried > 0) {
            memcpy(m_fieldTail, buffer, static_cast<size_t>(carried));
            m_nFieldTail = carried;
            m_nTailLinkId = linkId;
        }
        HandleReadError(sink, err);
        FreeWiped(buffer, kReceiveBufferSize);
        return;
    }
    // A read of 0 means the peer has ended the connection, so it closes at once without counting
    // as a timeout.
    if (nRead == 0) {
        QOR_ERROR("CQorSocket::OnReceive: nRead = %d. Closing socket.\n", nRead);
        sink.CloseLink();
        FreeWiped(buffer, kReceiveBufferSize);
        return;
    }
    s_blockCount = 0;

    int pos = 0;
    // Parsing starts at the carried bytes: 1 carried and 100 read make 101 to walk from position
    // 0.
    int remaining = nRead + carried;
    for (;;) {
        if (remaining < QorFrame::kLengthFieldSize) {
            // The stream is cut inside a length field: the rest comes with the next read.
            QOR_DEBUG("CQorSocket::OnReceive - %d bytes of a length field kept for the next read\n",
                      remaining);
            // At least one byte is left here, because a read that ends exactly on a frame leaves
            // the loop at the bottom. The tail is tagged with the link id taken before the read,
            // so if the link was replaced during a Dispatch, the new one ignores it.
            memcpy(m_fieldTail, buffer + pos, static_cast<size_t>(remaining));
            m_nFieldTail = remaining;
            m_nTailLinkId = linkId;
            break;
        }
        const unsigned char *field = reinterpret_cast<unsigned char *>(buffer + pos);
        const int length = QorFrame::ParseLength(field, QorFrame::kMaxPayload);
        // After a bad length the start of the next frame is unknown, so the stream cannot be
        // picked up again.
        if (length < 0) {
            QOR_ERROR("CQorSocket::OnReceive - bad frame length field. Closing socket.\n");
            sink.CloseLink();
            break;
        }
        // The extra byte keeps the allocation above zero for an empty frame and leaves a zero
        // after the payload.
        const size_t payloadSize = static_cast<size_t>(length) + 1;
        unsigned char *payload = static_cast<unsigned char *>(calloc(payloadSize, 1));
        if (!payload) {
            QOR_ERROR("CQorSocket::OnReceive - no memory for a frame of %d bytes. Closing socket.\n", length);
            sink.CloseLink();
            break;
        }
        const int available = remaining - QorFrame::kLengthFieldSize;
        int gathered = 0;
        int lastRead = 0;
        if (length <= available) {
            memcpy(payload, buffer + pos + QorFrame::kLengthFieldSize, static_cast<size_t>(length));
        } else {
            // Everything left in buffer must be copied out first, because ReadRestOfFrame reads
            // into the same buffer from its start.
            memcpy(payload, buffer + pos + QorFrame::kLengthFieldSize, static_cast<size_t>(available));
            if (!ReadRestOfFrame(payload, available, length, buffer, &lastRead)) {
                QOR_ERROR("CQorSocket::OnReceive - frame of %d bytes not completed. Closing socket.\n",
                          length);
                FreeWiped(payload, payloadSize);
                sink.CloseLink();
                break;
            }
            gathered = length - available;
        }
        HandleFrame(sink, payload, length, gathered, lastRead);
        FreeWiped(payload, payloadSize);
        // A frame completed by ReadRestOfFrame is longer than what remained, so it ends the loop
        // here and the overwritten buffer is not parsed again. Two whole frames taking 40 and 60
        // bytes with their fields go on once, with 60 left at position 40, and then stop.
        if (length + QorFrame::kLengthFieldSize >= remaining)
            break;
        remaining -= length + QorFrame::kLengthFieldSize;
        pos += length + QorFrame::kLengthFieldSize;
    }
    FreeWiped(buffer, kReceiveBufferSize);
}
