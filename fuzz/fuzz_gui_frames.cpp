// The GUI frame reader of CQorVqISocket: TakeBytes, the framing step of each
// read from the GUI connection, fed with fuzz-chosen pieces of a stream.
//
// The input is a list of records that build the GUI's byte stream:
//   0 raw        n (1 byte), n bytes as they are
//   1 frame      n (2 bytes, below 16 KiB), n bytes of request text enciphered
//                with the real CTranslate behind their length field (bit 3 of
//                the record byte: with the text's NUL; the GUI writes none)
//   2 cut        the bytes so far are one read
//   3 wait       the bytes so far are one read, then the partial-frame
//                time-out passes
//   4 big frame  k (1 byte), a text of (k % 64 + 1) * 2 KiB, enciphered; for
//                k = 255 one whose payload is exactly the 1 MiB limit
//                (three per input at most)
//   5 bad field  a frame whose length field is off by a signed byte; -128
//                gives a length field one byte over the limit, no payload
// The texts go to a parser that records them (the real request handlers
// pause between replies and start programs: other targets cover them). When
// the stream holds only whole frames within the limit and no time-out falls
// inside a frame, every text must arrive once, in order, the GUI must stay
// connected and nothing may stay buffered.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "CTranslate.h"
#include "QorVqISocket.h"
#include "fuzz_agent_support.h"
#include "qor_linux.h"

namespace {

// Big frames per input: more only slow the run down.
constexpr int kMaxBigFrames = 3;

class RecordingParser : public CQorVqIParser {
public:
    using CQorVqIParser::CQorVqIParser;
    void handleUIData(const char *text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

struct Step {
    std::string bytes;  // one read
    bool wait = false;  // then the time-out passes
};

struct Stream {
    std::vector<Step> steps;
    std::vector<std::string> texts;
    bool clean = true;
};

CTranslate &Cipher() {
    static CTranslate cipher;
    return cipher;
}

bool Encipher(const std::string &plain, std::string &out) {
    return qorfuzz::Encipher(Cipher(), plain, out);
}

Stream Build(qorfuzz::FuzzInput &in) {
    Stream s;
    int bigFrames = 0;
    std::string current;
    bool atBoundary = true;  // the bytes so far end with a whole frame
    auto frame = [&](const std::string &text, int delta) {
        std::string payload;
        if (!Encipher(text, payload))
            return;
        const long claimed = static_cast<long>(payload.size()) + delta;
        current += qorfuzz::LengthField(claimed > 0 ? size_t(claimed) : 0) + payload;
        if (delta != 0 || payload.size() > size_t(CQorVqISocket::kMaxFramePayload))
            s.clean = false;
        else
            s.texts.push_back(text.substr(0, text.find('\0')));
        atBoundary = true;
    };
    size_t total = 0;
    while (!in.empty() && total + current.size() < (3u << 19)) {
        const uint8_t op = in.Byte();
        switch (op % 6) {
            case 0: {
                const std::string raw = in.Bytes(in.Byte());
                current += raw;
                s.clean = false;
                atBoundary = atBoundary && raw.empty();
                break;
            }
            case 1: {
                std::string text = in.Bytes(in.Short() & 0x3fff);
                if (op & 8)
                    text.push_back('\0');
                frame(text, 0);
                break;
            }
            case 2:
            case 3:
                if (op % 6 == 3 && !atBoundary)
                    s.clean = false;
                total += current.size();
                s.steps.push_back({current, op % 6 == 3});
                current.clear();
                break;
            case 4: {
                if (++bigFrames > kMaxBigFrames)
                    break;
                // Up to 128 KiB; 255 gives the largest text whose frame is still
                // accepted (a payload of exactly the limit).
                const uint8_t k = in.Byte();
                const size_t size =
                    k == 255 ? size_t(CQorVqISocket::kMaxFramePayload) - 16 : (k % 64 + 1) * 2048u;
                const std::string seed = in.Bytes(in.Byte() % 16);
                frame(qorfuzz::Repeat(seed.empty() ? "<request><type>status</type></request>" : seed, size),
                      0);
                break;
            }
            case 5: {
                const std::string text = in.Bytes(in.Byte());
                const uint8_t delta = in.Byte();
                if (delta == 0x80) {
                    // One byte over the limit: refused from the length field alone.
                    current += qorfuzz::LengthField(size_t(CQorVqISocket::kMaxFramePayload) + 1);
                    s.clean = false;
                    atBoundary = false;
                } else {
                    frame(text, static_cast<int8_t>(delta));
                }
                break;
            }
        }
    }
    if (!current.empty())
        s.steps.push_back({current, false});
    return s;
}

struct Setup {
    qorfuzz::FuzzHome home;
    qorfuzz::FuzzClient *client = new qorfuzz::FuzzClient();
    RecordingParser *parser = new RecordingParser(client);
    Setup() { client->Wire(parser); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Setup setup;  // kept for the whole run: the client's own threads never start here
    qorfuzz::FuzzInput in(data, size);
    const Stream stream = Build(in);

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        abort();
    auto *socket = new CQorVqISocket(&Cipher());
    socket->SetClient(setup.client);
    socket->SetSocket(fds[0]);
    setup.client->SetVqiSocket(socket);
    setup.client->SetGuiConnected(true);
    setup.parser->texts.clear();

    for (const Step &step : stream.steps) {
        if (socket->GetSocket() < 0)
            break;  // the GUI was dropped: the interface thread reads no more
        socket->TakeBytes(reinterpret_cast<const unsigned char *>(step.bytes.data()), step.bytes.size());
        if (step.wait && socket->GetSocket() >= 0)
            socket->CheckPendingFrame(qor_get_monotonic_ms() + CQorVqISocket::kPartialFrameMs + 1);
    }
    const bool dropped = socket->GetSocket() < 0;
    if (dropped != !setup.client->IsGuiConnected()) {
        fprintf(stderr, "GUI dropped %d but the connected flag says %d\n", dropped ? 1 : 0,
                setup.client->IsGuiConnected() ? 1 : 0);
        abort();
    }
    if (dropped && socket->GetPendingSize() != 0) {
        fprintf(stderr, "a dropped GUI left %zu bytes buffered\n", socket->GetPendingSize());
        abort();
    }
    if (stream.clean && (setup.parser->texts != stream.texts || dropped || socket->GetPendingSize() != 0)) {
        fprintf(stderr, "whole frames: %zu texts sent, %zu delivered, dropped %d, %zu bytes left\n",
                stream.texts.size(), setup.parser->texts.size(), dropped ? 1 : 0, socket->GetPendingSize());
        abort();
    }
    setup.client->SetVqiSocket(nullptr);
    setup.client->SetGuiConnected(false);
    delete socket;
    close(fds[1]);
    setup.parser->texts.clear();
    return 0;
}
