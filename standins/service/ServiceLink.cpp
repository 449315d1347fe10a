/*
 * Serves one agent at a time over a loopback TCP socket, turning incoming bytes into recorded
 * requests and outgoing texts into frames that can be deliberately misshapen. Listen has to
 * succeed before any wait, since every wait runs Pump, which polls the listening socket together
 * with the current connection. Bytes pass from ReadConn through the inbound buffer and TakeFrame
 * to Record, and the recorded list is then read through two separate cursors. Arm leaves a fault
 * that the next Send uses up. Drop ends a connection and discards its partial input, while
 * recorded requests outlive it.
 */
#include "ServiceLink.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ObjDB.h"
#include "ServiceFrames.h"

namespace service {

namespace {

// This type can be written from a signal handler; the wait loops read it between pumps.
volatile sig_atomic_t g_stop = 0;

long long NowMs() {
    using namespace std::chrono;
    // The steady clock keeps deadlines right when the wall clock is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool StopRequested() {
    return g_stop != 0;
}
void RequestStop() {
    g_stop = 1;
}

std::string MessageValue(const std::string &xml, const char *tag) {
    ObjDB doc;
    if (!doc.SetDoc(xml.c_str()))
        return std::string();
    // The value is copied into a string before doc goes out of scope. Unparsable XML, a missing
    // tag and an empty element all come back as an empty string, so callers cannot tell them
    // apart.
    const char *v = doc.GetValue(tag);
    return v ? std::string(v) : std::string();
}

bool HasSecret(const std::string &request, const char *tag) {
    std::string pw = MessageValue(request, tag);
    return pw.size() > 1 && pw[0] == '#';
}

bool SecretIs(const std::string &request, const char *tag, const std::string &value) {
    // A missing tag yields an empty string, which lacks the "#" and so matches no value, not even
    // an empty one.
    return MessageValue(request, tag) == "#" + value;
}

std::string UserOf(const std::string &request) {
    std::string user = MessageValue(request, "user");
    return user == "___empty_username___" ? std::string() : user;
}

CServiceLink::~CServiceLink() {
    Drop();
    if (m_listen >= 0)
        close(m_listen);
    if (m_record)
        fclose(m_record);
}

bool CServiceLink::Listen(int port) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    int one = 1;
    // Lets a restarted service bind the port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listen, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 || listen(m_listen, 4) != 0) {
        fprintf(stderr, "qor-service: cannot listen on 127.0.0.1:%d: %s\n", port, strerror(errno));
        return false;
    }
    fprintf(stderr, "qor-service: listening on 127.0.0.1:%d\n", port);
    return true;
}

bool CServiceLink::OpenRecord(const char *path) {
    // The record holds deciphered requests, secrets included: owner-only.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Once fdopen succeeds the stream owns fd and fclose closes both; when it fails, fd still has
    // to be closed here.
    if (fd < 0 || !(m_record = fdopen(fd, "w"))) {
        fprintf(stderr, "qor-service: cannot open record %s: %s\n", path, strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    return true;
}

void CServiceLink::Accept() {
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // The old connection goes only after accept4 succeeded, so a failed accept leaves it working.
    // It must go before m_conn is overwritten, or its descriptor would leak.
    Drop();
    // Without TCP_NODELAY the kernel could hold back small writes and merge them, which would undo
    // the split faults.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    m_conn = fd;
    ++m_serial;
    fprintf(stderr, "qor-service: agent connected\n");
}

// Calling this without a connection does nothing, so callers need not check first. Half-read input
// and a held pair frame belong to the old byte stream and would corrupt the next one. An armed
// fault stays armed for the next connection.
void CServiceLink::Drop() {
    if (m_conn < 0)
        return;
    close(m_conn);
    m_conn = -1;
    m_inbuf.clear();
    m_held.clear();
    fprintf(stderr, "qor-service: connection closed\n");
}

void CServiceLink::DropGracefully(int timeoutMs) {
    if (m_conn < 0)
        return;
    // Only the sending direction is closed: the agent sees the end of the stream, while recv here
    // still delivers what it sends.
    shutdown(m_conn, SHUT_WR);
    // One Pump can lose this connection and accept another, so Connected() alone would not show
    // the change. The serial does, and it keeps the final Drop from closing the newcomer.
    const unsigned serial = m_serial;
    long long end = NowMs() + timeoutMs;
    // Ends when the agent closed (ReadConn drops) or reconnected (Accept drops).
    while (Connected() && m_serial == serial && !StopRequested() && NowMs() < end)
        Pump(static_cast<int>(std::min<long long>(100, end - NowMs())));
    if (m_serial == serial)
        Drop();
}

bool CServiceLink::WaitAgentClose(int timeoutMs) {
    const unsigned serial = m_serial;
    long long end = NowMs() + timeoutMs;
    while (Connected() && m_serial == serial && !StopRequested() && NowMs() < end)
        Pump(static_cast<int>(std::min<long long>(100, end - NowMs())));
    return !Connected() || m_serial != serial;
}

void CServiceLink::DropAbruptlyAfter(const std::string &text) {
    // Input is drained first because closing a socket with unread data makes Linux send a reset,
    // which can destroy text still on its way. The zero poll timeout takes only what has arrived,
    // and the limit of 64 reads stops a busy agent from holding the loop.
    for (int reads = 0; Connected() && reads < 64; ++reads) {
        pollfd p = {m_conn, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            break;
        ReadConn();
    }
    if (!Connected())
        return;
    // Corked, the frame waits for the close and goes out with the FIN.
    int one = 1;
    setsockopt(m_conn, IPPROTO_TCP, TCP_CORK, &one, sizeof(one));
    (void)Send(text);
    Drop();
}

void CServiceLink::Record(const std::string &text) {
    // Requests are only appended and never erased, so the indexes kept in both cursors stay valid.
    m_requests.push_back(text);
    fprintf(stderr, "qor-service: request %s\n", MessageValue(text, "type").c_str());
    if (!m_record)
        return;
    // Line breaks inside a request are written as two-character escapes so that each request stays
    // on one line of the record.
    for (char c : text) {
        if (c == '\n')
            fputs("\\n", m_record);
        else if (c == '\r')
            fputs("\\r", m_record);
        else
            fputc(c, m_record);
    }
    fputc('\n', m_record);
    // Flushed per request, so the file can be followed while the service is running.
    fflush(m_record);
}

void CServiceLink::ReadConn() {
    char chunk[65536];
    ssize_t n = recv(m_conn, chunk, sizeof(chunk), 0);
    // Zero means the agent closed its end. An interrupted or empty read is no loss of the
    // connection, and the caller's loop comes back to it.
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        Drop();
        return;
    }
    m_inbuf.append(chunk, static_cast<size_t>(n));
    // One read may hold several frames or only part of one. Frames are taken until TakeFrame needs
    // more, and the remainder waits in m_inbuf for the next read.
    for (;;) {
        std::string text;
        std::string why;
        FrameResult r = TakeFrame(m_cipher, m_inbuf, text, why);
        if (r == FrameResult::kNeedMore)
            return;
        if (r == FrameResult::kBad) {
            fprintf(stderr, "qor-service: bad frame from agent (%s); closing\n", why.c_str());
            Drop();
            return;
        }
        Record(text);
    }
}

void CServiceLink::Pump(int timeoutMs) {
    pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_conn, POLLIN, 0}};
    int n = poll(fds, m_conn >= 0 ? 2 : 1, timeoutMs);
    if (n <= 0)
        return;
    // The agent is read before a newcomer is accepted, because Accept drops the old connection
    // along with its unread data. Hang-up and error also lead to ReadConn, whose recv then fails
    // or returns zero and drops the link; ignored, they would make every poll return at once.
    if (m_conn >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        ReadConn();
    if (fds[0].revents & POLLIN)
        Accept();
}

bool CServiceLink::WaitConnect(int timeoutMs) {
    long long end = NowMs() + timeoutMs;
    while (!Connected() && !StopRequested() && NowMs() < end)
        Pump(static_cast<int>(std::min<long long>(200, end - NowMs())));
    return Connected();
}

bool CServiceLink::WaitRequest(const std::string &type, int timeoutMs, std::string *out) {
    long long end = NowMs() + timeoutMs;
    for (;;) {
        for (size_t i = m_waitCursor; i < m_requests.size(); ++i) {
            if (MessageValue(m_requests[i], "type") == type) {
                // The cursor moves past the match and everything before it. With requests A, B, C,
                // waiting for C sets it to 3, so A and B can no longer be waited for. A wait that
                // times out leaves it unchanged.
                m_waitCursor = i + 1;
                if (out)
                    *out = m_requests[i];
                return true;
            }
        }
        if (StopRequested() || NowMs() >= end)
            return false;
        Pump(static_cast<int>(std::min<long long>(200, end - NowMs())));
    }
}

void CServiceLink::Sleep(int ms) {
    long long end = NowMs() + ms;
    while (!StopRequested() && NowMs() < end)
        Pump(static_cast<int>(std::min<long long>(200, end - NowMs())));
}

bool CServiceLink::NextRequest(std::string &text) {
    // This cursor is independent of WaitRequest, so a request taken there is handed out here again
    // unless SkipWaited is called.
    if (m_nextCursor >= m_requests.size())
        return false;
    text = m_requests[m_nextCursor++];
    return true;
}

void CServiceLink::Arm(Fault fault, int count, const std::string &arg) {
    m_fault = fault;
    m_faultCount = count;
    m_faultArg = arg;
}

bool CServiceLink::WriteAll(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the process. A send may take only part of the bytes, hence the loop.
        ssize_t n = send(m_conn, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fprintf(stderr, "qor-service: send failed: %s\n", strerror(errno));
            Drop();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool CServiceLink::Send(const std::string &text) {
    if (!Connected() && !WaitConnect(15000))
        return false;
    std::string frame;
    if (!BuildFrame(m_cipher, text, frame))
        return false;
    // The fault is cleared before it is acted on, so it shapes one frame. If connecting or
    // BuildFrame failed above, it is still armed.
    Fault fault = m_fault;
    m_fault = Fault::kNone;
    switch (fault) {
        case Fault::kNone:
            break;
        case Fault::kPair:
            m_held = frame;  // goes out together with the next frame
            return true;
        case Fault::kShortLength:
            frame += LengthField(64).substr(0, 10);  // a length field cut after 10 bytes
            break;
        case Fault::kBadLength: {
            std::string field = m_faultArg.empty() ? std::string("abc") : m_faultArg;
            // Padding or cutting to the exact field width leaves the payload at its usual offset;
            // "abc" is followed by zero bytes.
            field.resize(kLengthField, '\0');
            frame.replace(0, kLengthField, field);
            break;
        }
        case Fault::kGarbagePayload:
            // 40 bytes: not a whole number of cipher blocks, so it never deciphers.
            frame = LengthField(40) + std::string(40, '\xA5');
            break;
        case Fault::kSplitLength:
            // A whole frame, its length field cut after 10 bytes by a pause.
            if (!WriteAll(frame.substr(0, 10)))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return WriteAll(frame.substr(10));
        case Fault::kSplit: {
            // The first write carries the whole length field, the payload is cut in n.
            size_t parts = static_cast<size_t>(m_faultCount > 1 ? m_faultCount : 2);
            size_t payload = frame.size() - kLengthField;
            // Rounded up so that n steps cover the payload. With 96 payload bytes and n = 5 the
            // step is 20, and the writes end at payload offsets 20, 40, 60, 80 and 96; std::min
            // trims the last.
            size_t step = (payload + parts - 1) / parts;
            size_t pos = 0;
            for (size_t i = 0; i < parts && pos < frame.size(); ++i) {
                size_t end = kLengthField + std::min(payload, step * (i + 1));
                if (!WriteAll(frame.substr(pos, end - pos)))
                    return false;
                pos = end;
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            return true;
        }
    }
    // The frame held by kPair goes in front, so both leave in the order they were sent and through
    // one WriteAll.
    if (!m_held.empty()) {
        frame = m_held + frame;
        m_held.clear();
    }
    return WriteAll(frame);
}

bool CServiceLink::SendClearNotice(const std::string &text) {
    if (!Connected() && !WaitConnect(15000))
        return false;
    // Bypasses the cipher, the armed fault and the held frame, which all wait for the next Send.
    return WriteAll(BuildClearNotice(text));
}

}  // namespace service
