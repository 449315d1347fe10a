// CQorBaseSocket: one TCP link of the agent on the loopback interface, and
// QorFrame, the framing every link of the system uses: a 16-byte field with
// the payload length in ASCII decimal, NUL-padded, then the payload (CTranslate
// ciphertext, or the clear FIPS-failure notice). The base holds the link's
// cipher, the client back pointer and the descriptors; -1 means "no
// descriptor". Send writes a whole buffer or closes the link, so the stream
// never carries half a frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "qor_thread.h"

class CTranslate;
class CQorClient;

struct QorFrame {
    static constexpr int kLengthFieldSize = 16;
    static constexpr int kClearTagSize = 8;
    // The largest payload accepted from a peer. The service's largest
    // messages (portal agent configuration, host-information report) stay far
    // below it.
    static constexpr int kMaxPayload = 16 * 1024 * 1024;
    // Extra bytes of the clear notice: the tag and the 16 trailing zeros.
    static constexpr int kClearExtra = kClearTagSize + 16;

    static const unsigned char kClearTag[kClearTagSize];

    // Zeroes the field and prints length into it with "%d".
    static void WriteLength(unsigned char field[kLengthFieldSize], int length);
    // The decimal digits at the start of the field, followed only by NUL
    // bytes: the number when it is 1..limit, else -1.
    [[nodiscard]] static int ParseLength(const unsigned char field[kLengthFieldSize], int limit);
    // Size of the whole clear notice for a text of textLen bytes (textLen + 40).
    static int ClearNoticeSize(int textLen);
    // Writes the clear notice (length field, tag, text without NUL, 16 zero
    // bytes) into out: the frame size, or -1 when it does not fit capacity.
    [[nodiscard]] static int BuildClearNotice(const char *text, int textLen, unsigned char *out,
                                              int capacity);
    // True for a payload longer than the tag that begins with it and holds
    // "qor-fips-initialization-status" behind it: such a payload is clear.
    static bool IsClearStatus(const unsigned char *payload, int length);
};

class CQorBaseSocket {
public:
    explicit CQorBaseSocket(CTranslate *cipher);
    virtual ~CQorBaseSocket();
    CQorBaseSocket(const CQorBaseSocket &) = delete;
    CQorBaseSocket &operator=(const CQorBaseSocket &) = delete;

    virtual void Close();
    // One recv of at most size bytes: the count, 0 at end of stream, -1 on error.
    virtual int Receive(char *buffer, int size);
    virtual bool Connect(const char *host, int port);
    virtual void Stop();
    // Writes all count bytes: 0 when all went, -1 otherwise (errno kept).
    // When only part went out the link is closed and errno is EPIPE.
    virtual int Send(const void *bytes, int count);
    virtual bool Start();
    virtual int GetSocket();

    void SetClient(CQorClient *client) { m_pClient = client; }
    CQorClient *GetClient() const { return m_pClient; }
    CTranslate *GetCipher() const { return m_pCipher; }
    // Takes over a connected descriptor (an accepted link, or one end of a
    // socket pair); a descriptor held before is closed.
    void SetSocket(int fd);

    // Total time Send waits for a full send queue to drain, in milliseconds.
    static constexpr int kSendWaitMs = 30000;

protected:
    CTranslate *m_pCipher;
    CQorClient *m_pClient = nullptr;
    std::atomic<int> m_nListenFd{-1};
    std::atomic<int> m_nSocket{-1};
    qor_thread_t m_hThread = 0;
};
