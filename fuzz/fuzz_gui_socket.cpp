// The GUI's frame cutting and deciphering: QorVqUISocket::takeFrames, the
// step of each read from the agent, fed with fuzz-chosen pieces of a stream.
//
// The input is a list of records that build the agent's byte stream:
//   0 raw        n (1 byte), n bytes as they are
//   1 frame      n (2 bytes, below 16 KiB), n bytes of reply text made into a
//                frame with QorFrame::Encode and the real CTranslate
//   2 cut        the bytes so far are one read
//   3 bad header 16 bytes from the input as a length field, no payload
//   4 big frame  k (1 byte), a text of (k % 32 + 1) * 2 KiB; k = 255 gives the
//                largest text whose frame is still within the limit
//   5 bad field  a frame whose length field is off by a signed byte; -128
//                gives a field one byte over the limit
//   6 clear      n (1 byte), n bytes as a clear notice frame
// Promises: takeFrames leaves no whole frame behind, an invalid header empties
// the buffer, a stream of whole frames within the limit hands over every text
// once and in order and leaves nothing buffered, and no secret element's value
// reaches the log in clear.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CTranslate.h"
#include "QorVqUISocket.h"
#include "fuzz_agent_support.h"
#include "fuzz_gui_support.h"
#include "qor_frame.h"

namespace {

constexpr int kMaxBigFrames = 3;
constexpr int kLimit = QorVqUISocket::kMaxFramePayload;

CTranslate &Cipher() {
    static CTranslate cipher;
    return cipher;
}

struct Stream {
    std::vector<std::string> reads;
    std::vector<QString> texts;     // what whole frames must deliver
    std::vector<std::string> sent;  // every text enciphered, for the secret check
    std::string clearBytes;         // every byte that was not enciphered
    bool clean = true;
};

// One frame of text (up to its first NUL, as the agent writes), the length
// field moved by delta.
void AddFrame(Stream &s, std::string &current, const std::string &text, int delta) {
    const std::string plain = text.substr(0, text.find('\0'));
    const int len = static_cast<int>(plain.size());
    const int room = QorFrame::EncodedSize(len);
    if (room < 0)
        return;
    std::string frame(static_cast<size_t>(room), '\0');
    const int n =
        QorFrame::Encode(Cipher(), plain.data(), len, reinterpret_cast<unsigned char *>(&frame[0]), room);
    if (n < 0)
        return;
    frame.resize(static_cast<size_t>(n));
    s.sent.push_back(plain);
    const int payload = n - QorFrame::kLengthFieldSize;
    if (delta != 0) {
        QorFrame::WriteLength(reinterpret_cast<unsigned char *>(&frame[0]), payload + delta);
        s.clean = false;
    }
    if (payload > kLimit)
        s.clean = false;
    else if (delta == 0)
        s.texts.push_back(QString::fromUtf8(plain.data(), len));
    current += frame;
}

Stream Build(qorfuzz::FuzzInput &in) {
    Stream s;
    std::string current;
    int big = 0;
    while (!in.empty()) {
        const uint8_t op = in.Byte();
        switch (op % 7) {
            case 0: {
                const std::string raw = in.Bytes(in.Byte());
                current += raw;
                s.clearBytes += raw;
                if (!raw.empty())
                    s.clean = false;
                break;
            }
            case 1:
                AddFrame(s, current, in.Bytes(in.Short() & 0x3fff), 0);
                break;
            case 2:
                s.reads.push_back(current);
                current.clear();
                break;
            case 3: {
                const std::string field = in.Bytes(QorFrame::kLengthFieldSize);
                current += field;
                s.clearBytes += field;
                s.clean = false;
                break;
            }
            case 4: {
                if (++big > kMaxBigFrames)
                    break;
                const uint8_t k = in.Byte();
                const int size = k == 255 ? kLimit - 64 : (k % 32 + 1) * 2048;
                const std::string seed = in.Bytes(in.Byte() % 32);
                std::string text =
                    qorfuzz::Repeat(seed.empty() ? "<response><type>status</type></response>" : seed,
                                    static_cast<size_t>(size));
                // The largest text that still fits the limit once enciphered.
                while (!text.empty() &&
                       QorFrame::EncodedSize(static_cast<int>(text.size())) - QorFrame::kLengthFieldSize >
                           kLimit)
                    text.resize(text.size() - 16);
                AddFrame(s, current, text, 0);
                break;
            }
            case 5: {
                const std::string text = in.Bytes(in.Byte());
                const int8_t delta = static_cast<int8_t>(in.Byte());
                if (delta == -128) {
                    std::string field(QorFrame::kLengthFieldSize, '\0');
                    QorFrame::WriteLength(reinterpret_cast<unsigned char *>(&field[0]), kLimit + 1);
                    current += field;
                    s.clean = false;
                } else {
                    AddFrame(s, current, text, delta);
                }
                break;
            }
            case 6: {
                const std::string text = in.Bytes(in.Byte());
                std::string frame(
                    static_cast<size_t>(QorFrame::ClearNoticeSize(static_cast<int>(text.size()))), '\0');
                const int n = QorFrame::BuildClearNotice(text.data(), static_cast<int>(text.size()),
                                                         reinterpret_cast<unsigned char *>(&frame[0]),
                                                         static_cast<int>(frame.size()));
                if (n > 0) {
                    current += frame.substr(0, static_cast<size_t>(n));
                    s.clearBytes += text;
                    s.clean = false;
                }
                break;
            }
        }
    }
    if (!current.empty())
        s.reads.push_back(current);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qorfuzz::FuzzInput in(data, size);
    const Stream stream = Build(in);

    std::vector<QString> delivered;
    QByteArray buffer;
    int expected = 0;
    bool dropped = false;
    fuzz::LogCapture log;
    for (const std::string &read : stream.reads) {
        buffer.append(read.data(), static_cast<int>(read.size()));
        const int n = QorVqUISocket::takeFrames(Cipher(), buffer, expected,
                                                [&](const QString &text) { delivered.push_back(text); });
        if (n < 0) {
            FUZZ_CHECK(buffer.isEmpty() && expected == 0);
            dropped = true;
            break;  // the connection is dropped: nothing more is read from it
        }
        // Nothing that could be taken was left behind.
        FUZZ_CHECK(expected == 0 ? buffer.size() < QorVqUISocket::kHeaderSize : buffer.size() < expected);
        FUZZ_CHECK(expected == 0 || (expected > QorVqUISocket::kHeaderSize &&
                                     expected <= QorVqUISocket::kHeaderSize + kLimit));
    }
    if (stream.clean) {
        FUZZ_CHECK(!dropped);
        FUZZ_CHECK(delivered == stream.texts);
        FUZZ_CHECK(buffer.isEmpty() && expected == 0);
    }

    // The texts are masked one by one: the marker may be logged only when one
    // of them, or a byte sent in clear, holds it outside a secret element.
    bool inClear = fuzz::MarkerInClear(stream.clearBytes);
    for (const std::string &text : stream.sent)
        inClear = inClear || fuzz::MarkerInClear(text);
    if (!inClear)
        fuzz::CheckLogHasNoSecret(log);
    return 0;
}
