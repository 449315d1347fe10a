// Sending one request: the frame, the enciphering, the masked log line and the
// write to the service socket.
#include "QorCommand.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <poll.h>
#include <sys/ioctl.h>

#include "CTranslate.h"
#include "QorBaseSocket.h"
#include "QorClient.h"
#include "QorSocket.h"
#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

// BuildFrame looks for this marker anywhere in the request text and, on a match, sends the request
// unenciphered.
const char kFipsFailedText[] = "qor-fips-initialization-failed";

}  // namespace

void qor_command_log_request(const char *text) {
    // Tested first so that no copy of the request is made when the line would not be logged.
    if (g_qor_log_level < QOR_LOG_DEBUG)
        return;
    // Requests with either marker are left out of the log altogether instead of being masked.
    if (strstr(text, "https_request") != nullptr || strstr(text, "authcookie=") != nullptr)
        return;
    // Masking overwrites its buffer, and the caller still needs the original text for the frame,
    // so it works on a copy.
    CQorARString masked(text);
    char *buffer = masked.GetBuffer(masked.GetLength());
    if (buffer == nullptr) {
        QOR_ERROR("CQorClient::Send - cannot allocate memory for debug string\n");
        return;
    }
    qor_mask_secrets_inplace(buffer);
    QOR_DEBUG("Command = %s\n", buffer);
}

QorPeerState qor_peer_state(int fd) {
    // A missing socket counts as Open, which lets SendRequest go on to its own send step and
    // report ENOTCONN there.
    if (fd < 0)
        return QorPeerState::Open;
    // A timeout of 0 makes this a look at the present state without waiting. POLLHUP and POLLERR
    // are reported by poll even though only POLLRDHUP is asked for.
    pollfd p = {fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLRDHUP) == 0 || (p.revents & (POLLHUP | POLLERR)) != 0)
        return QorPeerState::Open;  // open, or broken: the send itself finds out
    // FIONREAD gives the number of unread bytes. With 0 the link is drained and the sender may
    // close it; with 40 left, or if the ioctl fails, the result is ClosedWithData and the socket
    // is left to the reader.
    int pending = 0;
    if (ioctl(fd, FIONREAD, &pending) == 0 && pending == 0)
        return QorPeerState::ClosedDrained;
    return QorPeerState::ClosedWithData;
}

bool CQorCommand::EnsureSendBuffer(int textLen) {
    // Reuse keeps at least 4096 bytes beyond the text. A text of 100 creates a buffer of 4196,
    // which then serves texts up to 100, since 4196 - 4095 is 101; a text of 101 gets a new
    // buffer.
    if (m_pSendBuffer != nullptr && textLen < m_nSendBufferSize - 4095)
        return true;
    int size = textLen + 4096;
    // Allocated before the old buffer is released, so a failure leaves the old buffer and its size
    // valid for the next request.
    auto *buffer = new (std::nothrow) unsigned char[static_cast<size_t>(size)]();
    if (buffer == nullptr) {
        QOR_ERROR("CQorCommand::Send - cannot allocate a send buffer of %d bytes\n", size);
        return false;
    }
    if (m_pSendBuffer != nullptr) {
        // The old buffer has held earlier frames, so its full size is cleaned before the memory is
        // given back.
        qor_clean_password(m_pSendBuffer, static_cast<size_t>(m_nSendBufferSize));
        delete[] m_pSendBuffer;
    }
    m_pSendBuffer = buffer;
    m_nSendBufferSize = size;
    return true;
}

int CQorCommand::BuildFrame(const char *text, int textLen, CTranslate *cipher) {
    // Once the FIPS setup has failed, the notice that says so goes out in clear and the cipher is
    // not used. A negative size makes SendRequest drop the request.
    if (strstr(text, kFipsFailedText) != nullptr) {
        QOR_DUMP("not to encryp the hello message after fips init failure..\n");
        int size = QorFrame::BuildClearNotice(text, textLen, m_pSendBuffer, m_nSendBufferSize);
        if (size < 0)
            QOR_ERROR("CQorCommand::Send - clear notice does not fit the send buffer\n");
        return size;
    }
    int cipherLen = 0;
    // The text goes with its terminating NUL.
    if (cipher == nullptr || cipher->enc(text, textLen + 1, m_pSendBuffer + QorFrame::kLengthFieldSize,
                                         m_nSendBufferSize - QorFrame::kLengthFieldSize, &cipherLen) != 0) {
        QOR_ERROR("Failed to encrypt data\n");
        return -1;
    }
    // The length is known only after enciphering, so the space in front was kept free and is
    // filled now. It counts the ciphertext alone: with 112 bytes the field says 112 and the frame
    // returned is 112 plus the field size.
    QorFrame::WriteLength(m_pSendBuffer, cipherLen);
    return cipherLen + QorFrame::kLengthFieldSize;
}

// Retry and Drop both come back as false; a caller that has to tell them apart needs SendRequest.
bool CQorCommand::Send(const char *text, bool expectsReply) {
    return SendRequest(text, expectsReply) == QorSendResult::Sent;
}

// Runs on the command sender thread with the queue mutex released; holds the
// client mutex from the buffer check to the end.
QorSendResult CQorCommand::SendRequest(const char *text, bool expectsReply) {
    CQorClient *client = GetClient();
    if (client == nullptr || client->GetServiceSocket() == nullptr) {
        QOR_DEBUG("Socket not created, ...\n");
        return QorSendResult::Retry;
    }
    if (!client->IsConnected()) {
        QOR_DUMP("CQorCommand::Send - not connected, and reintialized connection to service.\n");
        if (!client->InitConnection()) {
            QOR_DUMP("CQorCommand::Send - InitConnection failed again. return without sent.\n");
            return QorSendResult::Retry;
        }
    }
    // Null counts as length 0 and is dropped like an empty text, since trying again could not
    // change the outcome.
    size_t rawLen = text != nullptr ? strlen(text) : 0;
    // Larger than any frame the service accepts: it can never go out.
    if (rawLen == 0 || rawLen > static_cast<size_t>(QorFrame::kMaxPayload - 64)) {
        QOR_ERROR("CQorCommand::Send - a request of %zu bytes cannot be framed.\n", rawLen);
        return QorSendResult::Drop;
    }
    CQorARString copy(text);
    // A shorter copy means its allocation failed. The request itself is sound, so the answer is
    // Retry and not Drop.
    if (copy.GetLength() != static_cast<int>(rawLen)) {
        QOR_DEBUG("CQorCommand::Send - no enough memory to allocate command.\n");
        return QorSendResult::Retry;
    }
    int textLen = copy.GetLength();

    // Every return from here on has to unlock the client first.
    client->Lock();
    // A service that closed its end throws away what is written now, though
    // the write succeeds. The request waits for the next link; what the service
    // sent before it closed is left to the reader, which closes the link after it.
    CQorSocket *peer = client->GetServiceSocket();
    const QorPeerState state = qor_peer_state(peer != nullptr ? peer->GetSocket() : -1);
    if (state != QorPeerState::Open) {
        QOR_DEBUG("CQorCommand::Send - the service closed the link; the request waits for the next one.\n");
        client->Unlock();
        copy.Wipe();
        if (state == QorPeerState::ClosedDrained)
            client->CloseSocket();
        return QorSendResult::Retry;
    }
    if (!EnsureSendBuffer(textLen)) {
        client->Unlock();
        return QorSendResult::Retry;
    }
    // Cleared before the write, so that a quick answer is not wiped out by a later reset. The
    // failure exits below set it back to true, as no reply will come for a request that was not
    // sent.
    client->SetResponseReceived(false);
    QOR_DEBUG("Send command to Qor Service\n");
    qor_command_log_request(copy);

    int frameLen = BuildFrame(copy, textLen, client->GetTranslate());
    // Wiped as soon as the frame is built and before the result is tested, so the plain text is
    // gone on success and failure alike. Logging has to come before this.
    copy.Wipe();
    if (frameLen < 0) {
        client->SetResponseReceived(true);
        client->Unlock();
        return QorSendResult::Drop;
    }

    CQorSocket *socket = client->GetServiceSocket();
    int rc = socket != nullptr ? socket->Send(m_pSendBuffer, frameLen) : -1;
    // Saved at once, because the cleaning and logging calls that follow could change errno.
    int err = socket != nullptr ? errno : ENOTCONN;
    // Cleaned before rc is tested, so both outcomes are covered. A retry builds its frame anew
    // from the request text.
    qor_clean_password(m_pSendBuffer, static_cast<size_t>(frameLen));
    if (rc != 0) {
        QOR_ERROR("Send failed with error: %u\n", static_cast<unsigned>(err));
        // EAGAIN means the socket cannot take data at the moment, so the link is kept. Any other
        // error closes it, and the next attempt goes through InitConnection if the client is no
        // longer connected.
        if (err != EAGAIN)
            client->CloseSocket();
        client->SetResponseReceived(true);
        client->Unlock();
        return QorSendResult::Retry;
    }
    if (expectsReply)
        client->SetResponseReceived(true);
    QOR_DEBUG("QorClient sent successful with %d bytes\n", frameLen);
    client->Unlock();
    return QorSendResult::Sent;
}
