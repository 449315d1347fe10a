// CQorMsgQueue: the agent's endpoint of the System V message queue (key 1001)
// shared with the command-line tool. One XML text travels per message, as
// CTranslate ciphertext of the text without its NUL:
//   type (8 bytes) | L as ASCII decimal, NUL-filled (4) | ciphertext (L) | zeros
// The body after the type is always 1001 bytes, so L <= 997 and the longest text
// is 991 bytes. Types: 1 requests to the agent; 20 a whole reply, 21/22/23 the
// first, middle and last pieces of a longer one.
//
// Only a queue of the agent's own user is used: it is created with mode 0600
// (IPC_EXCL), and a queue that already holds the key is taken only when its
// owner and creator are this user, a wider mode being narrowed to 0600 first
// and the messages then in it (anyone may have sent them) dropped unread.
// A queue of anyone else is never read or written: the refusal is logged at
// level 2 when it begins (not again while later creates find the key taken)
// and holds until createQueue is called again. Owner, creator and mode
// are looked at again before each send and after each receive (the owner may
// hand the queue to another uid while the agent runs): a change is refused
// the same way, and a message just received from such a queue is dropped. The object has no lock;
// the queue id and the refusal are atomic so a receiving thread and sending
// threads may share it. The cipher is attached (or created on first use,
// unguarded) before threads share the object. A narrowed mode is logged at
// level 4; every other line is at level 6.
#pragma once

#include <atomic>

#include <sys/types.h>

#include "CString.h"
#include "CTranslate.h"

struct QorMsgQueueOwner;

constexpr int QOR_MSGQ_KEY = 1001;
constexpr int QOR_MSGQ_BODY_SIZE = 1001;      // bytes after the type, always sent whole
constexpr int QOR_MSGQ_LENGTH_FIELD = 4;      // ASCII decimal L, NUL-filled
constexpr int QOR_MSGQ_MAX_TEXT = 1001;       // longer texts are refused at once
constexpr int QOR_MSGQ_MAX_CIPHER = 997;      // body minus the length field
constexpr int QOR_MSGQ_CIPHER_BUFFER = 1009;  // ciphertext of the longest accepted text and its NUL

// One queue message as it lies in memory: type and a body buffer of 1008 bytes.
struct qor_msgq_message {
    long mtype;
    char body[1008];
};

class CQorMsgQueue {
public:
    CQorMsgQueue();
    virtual ~CQorMsgQueue();
    CQorMsgQueue(const CQorMsgQueue &) = delete;
    CQorMsgQueue &operator=(const CQorMsgQueue &) = delete;

    // Attaches a cipher the caller keeps (not deleted by the queue).
    void SetTranslate(CTranslate *translate);
    int GetQueueId() const { return m_queueId; }
    // True while the key is held by a queue of another user: sends and receives
    // then fail at once, without looking again.
    bool IsRefused() const { return m_refused; }

    // The id of this user's queue (made when missing), or -1: failed or refused.
    int createQueue();
    // As createQueue without making a missing queue.
    int openQueue();
    int deleteQueue();
    int recreateQueue();
    void clearMQ(long type);

    // 0 (send result), -1 nothing to send / no queue / send failed, -2 too long.
    int msgSend(const CString &text, long type);
    // Waits for one message of type; returns L with out set to the text, or -1
    // with out empty when nothing usable arrived.
    int msgReceive(CString &out, long type);
    // As msgReceive; dropped tells a message taken off the queue but unusable
    // (logged) from a failed or impossible msgrcv.
    int msgReceive(CString &out, long type, bool &dropped);
    // As msgReceive without waiting; returns the body bytes received, or -1.
    int msgReceiveNoWait(CString &out, long type);

    // The text's bytes (no NUL) enciphered into out; *outLen 0 on failure.
    void encode(const CString &text, unsigned char *out, int outCapacity, int *outLen);
    // L ciphertext bytes deciphered into out: 0, or -1 with out emptied.
    [[nodiscard]] int decode(const unsigned char *data, int length, CString &out);
    // The part of a receive after msgrcv: msg as received (the buffer zeroed
    // first) with n body bytes, checked for size, type and length field and
    // deciphered. Returns what msgReceive (wait) or msgReceiveNoWait returns;
    // out is empty whenever the result is -1. Reads no byte past the n received.
    int decodeBody(const qor_msgq_message &msg, ssize_t n, long type, bool wait, CString &out);

private:
    int receive(CString &out, long type, bool wait, bool &dropped);
    // The queue to use: the one held, else createQueue unless refused.
    bool haveQueue();
    // Takes an existing queue id when it is this user's, else refuses it. A
    // queue that was open to others is narrowed and emptied before any read.
    int adoptQueue(int id);
    // Removes every message without reading it; returns how many there were.
    static int emptyQueue(int id);
    enum class Check { Own, Gone, Refused };
    // Owner, creator and mode of the id in use, looked at again.
    Check checkQueue(int id);
    // Logs the refusal (null owner: not checkable; else owner, or mode when mode
    // is true) and drops the id.
    void refuse(const QorMsgQueueOwner *owner, bool mode);
    CTranslate *cipher();

    std::atomic<int> m_queueId{-1};
    std::atomic<bool> m_refused{false};
    CTranslate *m_translate = nullptr;
    bool m_ownsTranslate = false;
    bool m_created = false;
};

// Masks, in place, the contents of every secret element of a writable text with
// '*' (the text keeps its length) and sets found when any secret opening tag was
// there. A null text is left alone (found false). Used on copies made for logging.
void maskSecretTags(char *text, bool &found);
void maskSecretTags(char *text, bool *found);
