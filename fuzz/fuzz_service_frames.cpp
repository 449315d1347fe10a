// The service frame reader (CQorSocket::ReadFrames) over a socket pair.
//
// The input is a list of records that build the byte stream the service
// sends and cut it into writes:
//   0 raw        n (1 byte), n bytes as they are
//   1 frame      n (2 bytes, below 8 KiB), n bytes of text enciphered with the
//                real CTranslate behind their length field (bit 3 of the
//                record byte: with the text's NUL, as the service writes it)
//   2 cut        the bytes so far go out in one write
//   3 notice     n (1 byte), n bytes sent as the clear FIPS status notice
//   4 big frame  k (1 byte), a text of (k % 48 + 1) * 4 KiB, enciphered
//                (three per input at most)
//   5 bad field  a frame whose length field is off by a signed byte
// The peer end gets the next write only once the reader has taken every byte
// of the previous one, and is shut after the last, so the reader never waits
// for data. When the stream holds only whole frames, wherever its reads end,
// every text must arrive once, in order, and the link must close only at the
// end of the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CTranslate.h"
#include "QorSocket.h"
#include "fuzz_agent_support.h"

namespace {

// Big frames per input: more only slow the run down.
constexpr int kMaxBigFrames = 3;

struct Stream {
    std::string bytes;
    std::vector<size_t> cuts;          // ends of the writes (the last is bytes.size())
    std::vector<size_t> frameStarts;   // offsets of the length fields of whole frames
    std::vector<size_t> frameLengths;  // their payload lengths
    std::vector<std::string> texts;    // what each frame must deliver
    bool wholeFrames = true;           // no raw bytes, no wrong length field
};

CTranslate &Cipher() {
    static CTranslate cipher;
    return cipher;
}

std::string UpToNul(const std::string &text) {
    return text.substr(0, text.find('\0'));
}

void AddFrame(Stream &s, const std::string &payload, const std::string &text) {
    s.frameStarts.push_back(s.bytes.size());
    s.frameLengths.push_back(payload.size());
    s.texts.push_back(UpToNul(text));
    s.bytes += qorfuzz::LengthField(payload.size()) + payload;
}

bool Encipher(const std::string &plain, std::string &out) {
    return qorfuzz::Encipher(Cipher(), plain, out);
}

Stream Build(qorfuzz::FuzzInput &in) {
    Stream s;
    int bigFrames = 0;
    while (!in.empty() && s.bytes.size() < (3u << 19)) {
        const uint8_t op = in.Byte();
        switch (op % 6) {
            case 0:
                s.bytes += in.Bytes(in.Byte());
                s.wholeFrames = false;
                break;
            case 1: {
                std::string text = in.Bytes(in.Short() & 0x1fff);
                if (op & 8)
                    text.push_back('\0');
                std::string payload;
                if (Encipher(text, payload))
                    AddFrame(s, payload, text);
                break;
            }
            case 2:
                if (s.cuts.empty() || s.cuts.back() != s.bytes.size())
                    s.cuts.push_back(s.bytes.size());
                break;
            case 3: {
                const std::string text = in.Bytes(in.Byte());
                std::vector<unsigned char> frame(
                    static_cast<size_t>(QorFrame::ClearNoticeSize(int(text.size()))));
                if (QorFrame::BuildClearNotice(text.data(), int(text.size()), frame.data(),
                                               int(frame.size())) < 0)
                    abort();
                const std::string payload(reinterpret_cast<char *>(frame.data()) + 16, frame.size() - 16);
                if (QorFrame::IsClearStatus(reinterpret_cast<const unsigned char *>(payload.data()),
                                            int(payload.size())))
                    AddFrame(s, payload, text);
                else {
                    s.bytes += std::string(reinterpret_cast<char *>(frame.data()), frame.size());
                    s.wholeFrames = false;
                }
                break;
            }
            case 4: {
                if (++bigFrames > kMaxBigFrames)
                    break;
                const size_t size = (in.Byte() % 48 + 1) * 4096u;
                const std::string text = qorfuzz::Repeat(in.Bytes(in.Byte() % 16), size);
                std::string payload;
                if (Encipher(text, payload))
                    AddFrame(s, payload, text);
                break;
            }
            case 5: {
                const std::string text = in.Bytes(in.Byte());
                const int delta = static_cast<int8_t>(in.Byte());
                std::string payload;
                if (!Encipher(text, payload))
                    break;
                const long claimed = static_cast<long>(payload.size()) + delta;
                s.bytes += qorfuzz::LengthField(claimed > 0 ? size_t(claimed) : 0) + payload;
                s.wholeFrames = s.wholeFrames && delta == 0;
                if (delta == 0) {
                    s.frameStarts.push_back(s.bytes.size() - payload.size() - 16);
                    s.frameLengths.push_back(payload.size());
                    s.texts.push_back(UpToNul(text));
                }
                break;
            }
        }
    }
    if (s.cuts.empty() || s.cuts.back() != s.bytes.size())
        s.cuts.push_back(s.bytes.size());
    return s;
}

class Peer {
public:
    Peer(int fd, const Stream &s) : fd_(fd), s_(s) {
        // Room for the whole stream, so each write goes in at once.
        const int room = 8 << 20;
        if (setsockopt(fd_, SOL_SOCKET, SO_SNDBUFFORCE, &room, sizeof(room)) != 0)
            (void)setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &room, sizeof(room));
    }
    // Writes the next piece once the reader's end is empty; shuts the end
    // after the last. A piece that does not fit goes on at the next call.
    void TopUp(int readerFd) {
        if (done_)
            return;
        int waiting = 0;
        if (readerFd >= 0 && ioctl(readerFd, FIONREAD, &waiting) == 0 && waiting > 0)
            return;
        if (sent_ == end_) {
            while (next_ < s_.cuts.size() && s_.cuts[next_] == sent_)
                ++next_;  // nothing to write
            if (next_ >= s_.cuts.size()) {
                shutdown(fd_, SHUT_WR);
                done_ = true;
                return;
            }
            end_ = s_.cuts[next_++];
        }
        const ssize_t n = send(fd_, s_.bytes.data() + sent_, end_ - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0)
            abort();
        sent_ += size_t(n);
    }
    bool AllWritten() const { return done_; }

private:
    int fd_;
    const Stream &s_;
    size_t next_ = 0;  // next cut to write up to
    size_t sent_ = 0;  // stream bytes written so far
    size_t end_ = 0;   // end of the piece being written
    bool done_ = false;
};

class FedSocket : public CQorSocket {
public:
    FedSocket() : CQorSocket(&Cipher()) {}
    int Receive(char *buffer, int size) override {
        const int n = CQorSocket::Receive(buffer, size);
        if (peer)
            peer->TopUp(GetSocket());
        return n;
    }
    Peer *peer = nullptr;
};

class CheckingSink : public CQorFrameSink {
public:
    explicit CheckingSink(FedSocket &socket) : socket_(socket) {}
    void Lock() override { ++depth; }
    void Unlock() override { --depth; }
    void Dispatch(char *text) override {
        if (depth != 0) {
            fprintf(stderr, "frame dispatched with the lock held\n");
            abort();
        }
        texts.emplace_back(text);
    }
    void CloseLink() override {
        ++closes;
        closedAtEnd = socket_.peer != nullptr && socket_.peer->AllWritten();
        socket_.Close();
    }
    void MarkDisconnected() override { ++disconnects; }

    int depth = 1;
    int closes = 0;
    int disconnects = 0;
    bool closedAtEnd = false;
    std::vector<std::string> texts;

private:
    FedSocket &socket_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static qorfuzz::FuzzHome home;
    qorfuzz::FuzzInput in(data, size);
    const Stream stream = Build(in);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        abort();
    CQorSocket::ResetReaderState();
    FedSocket socket;
    socket.SetSocket(fds[0]);
    Peer peer(fds[1], stream);
    socket.peer = &peer;
    peer.TopUp(-1);
    CheckingSink sink(socket);
    // Each pass takes at least one byte or ends the link.
    for (size_t pass = 0; socket.GetSocket() >= 0 && pass <= stream.bytes.size() + 2; ++pass)
        socket.ReadFrames(sink);
    if (socket.GetSocket() >= 0) {
        fprintf(stderr, "the reader left the link open after the end of the stream\n");
        abort();
    }
    if (sink.depth != 1) {
        fprintf(stderr, "lock depth %d after the reads\n", sink.depth);
        abort();
    }
    if (stream.wholeFrames) {
        if (sink.texts != stream.texts || sink.closes != 1 || !sink.closedAtEnd || sink.disconnects != 0) {
            fprintf(stderr,
                    "whole frames: %zu texts sent, %zu delivered, %d closes (at end %d), %d disconnects\n",
                    stream.texts.size(), sink.texts.size(), sink.closes, sink.closedAtEnd ? 1 : 0,
                    sink.disconnects);
            abort();
        }
    }
    socket.peer = nullptr;
    close(fds[1]);
    return 0;
}
