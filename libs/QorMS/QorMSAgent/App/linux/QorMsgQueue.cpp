/*
 * Carries XML texts between the agent and the command-line tool over a System V message queue,
 * enciphered and in a fixed-size body. A send finds the queue, enciphers the text, frames it with
 * its length, checks the queue's ownership again and posts it; a receive takes a message, repeats
 * that check, then validates and deciphers the body. Creating and opening both pass an existing
 * queue through adoptQueue, which decides whether it may be used. The held id and the refusal flag
 * link these paths: a refusal drops the id, and sends and receives then fail until a queue is
 * created or adopted.
 */
#include "QorMsgQueue.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include "qor_debug.h"
#include "qor_mask.h"

// This is 8 bytes of type plus the 1008-byte body, which holds with an 8-byte long and no padding.
static_assert(sizeof(qor_msgq_message) == 1016, "type and body buffer take 1016 bytes");
// For 1001 bytes of text this gives (62 + 1) * 16 + 1 = 1009, exactly the buffer size. Raising the
// text limit needs a larger buffer.
static_assert(QOR_MSGQ_CIPHER_BUFFER >= (QOR_MSGQ_MAX_TEXT / 16 + 1) * 16 + 1,
              "room for the longest ciphertext");

struct QorMsgQueueOwner {
    unsigned long uid = 0;   // owner
    unsigned long cuid = 0;  // creator, who keeps the owner's rights
    unsigned mode = 0;       // permission bits
};

namespace {
constexpr int kMinBody = 8;  // shorter bodies cannot hold a length field and one cipher block

// Owner, creator and mode of queue id: IPC_STAT, or the system's queue list
// when this user may not read the queue. False (errno set) when neither works.
bool qor_msgq_owner(int id, QorMsgQueueOwner &owner) {
    struct msqid_ds ds;
    memset(&ds, 0, sizeof(ds));
    if (msgctl(id, IPC_STAT, &ds) == 0) {
        owner.uid = ds.msg_perm.uid;
        owner.cuid = ds.msg_perm.cuid;
        owner.mode = ds.msg_perm.mode & 0777;
        return true;
    }
    const int err = errno;
    // The list in /proc can be read without read permission on the queue itself, so the owner can
    // still be found and named in the refusal.
    FILE *list = fopen("/proc/sysvipc/msg", "re");
    bool found = false;
    if (list) {
        char line[512];
        // key msqid perms cbytes qnum lspid lrpid uid gid cuid ...
        while (!found && fgets(line, sizeof(line), list)) {
            int key = 0, msqid = 0;
            unsigned mode = 0;
            unsigned long uid = 0, cuid = 0;
            // Starred fields are skipped, so five stored values make a full match; the heading
            // line stores none and is passed over.
            if (sscanf(line, "%d %d %o %*u %*u %*d %*d %lu %*u %lu", &key, &msqid, &mode, &uid, &cuid) == 5 &&
                msqid == id) {
                owner.uid = uid;
                owner.cuid = cuid;
                owner.mode = mode & 0777;
                found = true;
            }
        }
        fclose(list);
    }
    // Callers read errno as the reason IPC_STAT failed; fopen, fgets or fclose may have changed it
    // since.
    errno = err;
    return found;
}

}  // namespace

void maskSecretTags(char *text, bool &found) {
    found = text != nullptr && qor_mask_secrets_inplace(text) > 0;
}

// The pointer form accepts null for callers that do not need the answer.
void maskSecretTags(char *text, bool *found) {
    bool any = false;
    maskSecretTags(text, any);
    if (found)
        *found = any;
}

CQorMsgQueue::CQorMsgQueue() = default;

// A System V queue outlives the process, so it has to be removed explicitly. m_created is also set
// when createQueue adopts an existing queue, which is then removed too; one taken through
// openQueue alone is left in place.
CQorMsgQueue::~CQorMsgQueue() {
    if (m_ownsTranslate)
        delete m_translate;
    m_translate = nullptr;
    if (m_created)
        deleteQueue();
}

// Deletes a cipher made by cipher() but leaves a caller's earlier one alone. After a null
// argument, the next encode or decode makes a new one.
void CQorMsgQueue::SetTranslate(CTranslate *translate) {
    if (m_ownsTranslate)
        delete m_translate;
    m_translate = translate;
    m_ownsTranslate = false;
}

int CQorMsgQueue::createQueue() {
    // A queue removed between the two gets is looked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // IPC_EXCL separates a queue made here, which needs no checks, from an existing one, which
        // must go through adoptQueue.
        int id = msgget(key_t(QOR_MSGQ_KEY), IPC_CREAT | IPC_EXCL | 0600);
        if (id >= 0) {
            m_queueId = id;
            m_refused = false;
            m_created = true;
            QOR_DUMP("CQorMsgQueue::create: Message queue created.\n");
            return id;
        }
        if (errno != EEXIST)
            break;
        // Flags of 0 ask for no access rights, so a queue of another user is found as well and can
        // be refused with its owner named.
        id = msgget(key_t(QOR_MSGQ_KEY), 0);
        if (id >= 0) {
            if (adoptQueue(id) < 0)
                return -1;
            m_created = true;
            QOR_DUMP("CQorMsgQueue::create: Message queue created.\n");
            return id;
        }
        // ENOENT means the queue vanished after the first msgget reported it, so another attempt
        // may create it; other errors end the loop.
        if (errno != ENOENT)
            break;
    }
    QOR_DUMP("CQorMsgQueue::create - failed to create message queue. error = %d\n", errno);
    return -1;
}

// m_created is not set here, so the destructor does not remove a queue that was merely opened.
int CQorMsgQueue::openQueue() {
    const int id = msgget(key_t(QOR_MSGQ_KEY), 0);
    if (id < 0) {
        QOR_DUMP("CQorMsgQueue::create - failed to open message queue. error = %d\n", errno);
        return -1;
    }
    if (adoptQueue(id) < 0)
        return -1;
    QOR_DUMP("CQorMsgQueue::openQueue: Message queue opened.\n");
    return id;
}

// Logs why the queue is not used: it cannot be checked (no owner; errno set),
// another owner or creator, or (when mode is true) a mode other than 0600. The
// command-line link is off from here.
void CQorMsgQueue::refuse(const QorMsgQueueOwner *owner, bool mode) {
    m_queueId = -1;
    // Found again by a later createQueue (the reader looks every few seconds):
    // logged only when the refusal begins.
    if (m_refused.exchange(true))
        return;
    const unsigned long self = geteuid();
    if (!owner)
        QOR_ERROR(
            "CQorMsgQueue::create - the queue with key %d cannot be checked (error %d): the command-line "
            "link is off.\n",
            QOR_MSGQ_KEY, errno);
    else if (mode)
        QOR_ERROR(
            "CQorMsgQueue::create - the queue with key %d has mode %04o, not 0600: the command-line link "
            "is off.\n",
            QOR_MSGQ_KEY, owner->mode);
    else
        QOR_ERROR(
            "CQorMsgQueue::create - the queue with key %d belongs to uid %lu (made by uid %lu, mode %04o), "
            "not to uid %lu: the command-line link is off.\n",
            QOR_MSGQ_KEY, owner->uid, owner->cuid, owner->mode, self);
}

int CQorMsgQueue::emptyQueue(int id) {
    qor_msgq_message msg;
    int count = 0;
    // Type 0 takes messages of whatever type. MSG_NOERROR cuts an oversized one instead of failing
    // on it, and IPC_NOWAIT ends the loop once the queue is empty.
    while (msgrcv(id, &msg, sizeof(msg.body), 0, IPC_NOWAIT | MSG_NOERROR) >= 0)
        ++count;
    OPENSSL_cleanse(&msg, sizeof(msg));
    return count;
}

// The order matters: ownership first, then the mode, then emptying, and the id is published last.
// Narrowing before emptying keeps other users from adding messages behind the drain, and other
// threads do not get a newly adopted id before it is done.
int CQorMsgQueue::adoptQueue(int id) {
    const unsigned long self = geteuid();
    QorMsgQueueOwner owner;
    if (!qor_msgq_owner(id, owner)) {
        refuse(nullptr, false);
        return -1;
    }
    if (owner.uid != self || owner.cuid != self) {
        refuse(&owner, false);
        return -1;
    }
    if (owner.mode != 0600) {
        // Only the owner or creator may change the mode: both are this user.
        struct msqid_ds ds;
        memset(&ds, 0, sizeof(ds));
        // IPC_SET also writes the owner, group and byte limit from ds, so the record is read first
        // and just its mode changed.
        if (msgctl(id, IPC_STAT, &ds) != 0 || (ds.msg_perm.mode = 0600, msgctl(id, IPC_SET, &ds) != 0)) {
            if (!m_refused.exchange(true))
                QOR_ERROR(
                    "CQorMsgQueue::create - the queue with key %d has mode %04o and cannot be set to 0600 "
                    "(error %d): the command-line link is off.\n",
                    QOR_MSGQ_KEY, owner.mode, errno);
            return -1;
        }
        QOR_INFO("CQorMsgQueue::create - mode %04o of the queue with key %d set to 0600.\n", owner.mode,
                 QOR_MSGQ_KEY);
        // Others could send while the mode let them; now no one else can.
        if ((owner.mode & 0077) != 0) {
            const int dropped = emptyQueue(id);
            QOR_INFO(
                "CQorMsgQueue::create - the queue with key %d was open to others: %d message(s) left in it "
                "dropped unread.\n",
                QOR_MSGQ_KEY, dropped);
        }
    }
    m_queueId = id;
    m_refused = false;
    return id;
}

// The id stays in use only while owner, creator and mode are still this
// user's and 0600: the owner can hand the queue on (IPC_SET) while the agent
// runs, and the creator keeps its rights to it. A removed queue is not a
// refusal: the send or receive on it fails and is handled as before.
CQorMsgQueue::Check CQorMsgQueue::checkQueue(int id) {
    QorMsgQueueOwner owner;
    if (!qor_msgq_owner(id, owner)) {
        // These errno values come from IPC_STAT and mean that the id no longer exists;
        // qor_msgq_owner preserves them across its fallback.
        if (errno == EINVAL || errno == EIDRM)
            return Check::Gone;
        refuse(nullptr, false);
        return Check::Refused;
    }
    const unsigned long self = geteuid();
    if (owner.uid != self || owner.cuid != self || owner.mode != 0600) {
        // With owner and creator both matching, the mode is the one thing left that can differ,
        // which selects the log text.
        refuse(&owner, owner.uid == self && owner.cuid == self);
        return Check::Refused;
    }
    return Check::Own;
}

bool CQorMsgQueue::haveQueue() {
    return m_queueId >= 0 || (!m_refused && createQueue() >= 0);
}

// Goes through createQueue to look the key up again instead of relying on the held id. A missing
// queue is thus made and removed at once, and a refused one gives -1, so msgctl is not reached for
// another user's queue.
int CQorMsgQueue::deleteQueue() {
    const int id = createQueue();
    if (id < 0 || msgctl(id, IPC_RMID, nullptr) != 0) {
        QOR_DUMP("CQorMsgQueue::deleteQueue - failed to delete queue %d\n", id);
        return -1;
    }
    m_queueId = -1;  // the id is dead now; the next use creates the queue again
    QOR_DUMP("CQorMsgQueue::deleteQueue - message queue deleted.\n");
    return 0;
}

// The result of the removal is ignored: if it failed, createQueue finds the old queue again and
// puts it through the usual checks. Messages still waiting are lost when the removal succeeds.
int CQorMsgQueue::recreateQueue() {
    deleteQueue();
    return createQueue();
}

// Does nothing without a held id: it neither looks for a queue nor creates one. As in emptyQueue,
// the two flags keep it from blocking or stopping at an oversized message.
void CQorMsgQueue::clearMQ(long type) {
    const int id = m_queueId;
    if (id < 0)
        return;
    qor_msgq_message msg;
    int dropped = 0;
    while (msgrcv(id, &msg, QOR_MSGQ_BODY_SIZE, type, IPC_NOWAIT | MSG_NOERROR) >= 0)
        ++dropped;
    OPENSSL_cleanse(&msg, sizeof(msg));
    if (dropped > 0)
        QOR_DUMP("%d obsolete to VqI messages have been cleaned up.\n", dropped);
}

// May return null when the allocation fails, so callers test the result. The ownership flag is set
// just for a cipher made here, which is what lets the destructor delete it.
CTranslate *CQorMsgQueue::cipher() {
    if (!m_translate) {
        m_translate = new (std::nothrow) CTranslate;
        m_ownsTranslate = m_translate != nullptr;
    }
    return m_translate;
}

int CQorMsgQueue::msgSend(const CString &text, long type) {
    const int len = text.GetLength();
    if (len <= 0) {
        QOR_DUMP("msgSend - nothing to send.\n");
        return -1;
    }
    // A first limit that keeps the ciphertext within its buffer. Texts of 992 to 1001 bytes pass
    // here but encipher to 1008 bytes, so the limit of 997 below refuses them with the same -2.
    if (len > QOR_MSGQ_MAX_TEXT) {
        QOR_DUMP("msgSend - string exceeds maximum size, len = %d MAX = %d\n", len, QOR_MSGQ_MAX_TEXT);
        return -2;
    }
    if (!haveQueue()) {
        QOR_DUMP("CQorMsgQueue::msgSend - message queue is not valid.\n");
        return -1;
    }

    qor_msgq_message msg;
    // The whole 1001-byte body is sent, so the zeros keep leftover stack bytes out of the part
    // behind the ciphertext.
    memset(&msg, 0, sizeof(msg));
    msg.mtype = type;
    unsigned char cipherText[QOR_MSGQ_CIPHER_BUFFER] = {};
    int cipherLen = 0;
    encode(text, cipherText, sizeof(cipherText), &cipherLen);
    if (cipherLen <= 0) {
        QOR_DUMP("msgSend - translation failed or nothing to send.\n");
        return -1;
    }
    if (cipherLen > QOR_MSGQ_MAX_CIPHER) {
        QOR_DUMP("msgSend - encoded string exceeds maximum size,declen = %d enclen = %d MAX = %d\n", len,
                 cipherLen, QOR_MSGQ_MAX_CIPHER);
        return -2;
    }
    char field[QOR_MSGQ_LENGTH_FIELD + 1];
    // A text of 991 bytes gives 992 bytes of ciphertext, so the field holds "992" and a NUL. The
    // limit of 997 keeps the number within three digits.
    snprintf(field, sizeof(field), "%d", cipherLen);
    memcpy(msg.body, field, strlen(field));  // the rest of the field stays NUL
    memcpy(msg.body + QOR_MSGQ_LENGTH_FIELD, cipherText, size_t(cipherLen));

    // Read once into a local so that the check and the send use the same id; another thread may
    // have refused the queue since haveQueue. A result of Gone is let through, and msgsnd then
    // reports the error.
    const int id = m_queueId;
    if (id < 0 || checkQueue(id) == Check::Refused) {
        OPENSSL_cleanse(&msg, sizeof(msg));
        QOR_DUMP("CQorMsgQueue::msgSend - message queue is not valid.\n");
        return -1;
    }
    // IPC_NOWAIT makes a full queue fail with EAGAIN instead of blocking the sender.
    const int rc = msgsnd(id, &msg, QOR_MSGQ_BODY_SIZE, IPC_NOWAIT);
    OPENSSL_cleanse(&msg, sizeof(msg));
    if (rc != 0)
        QOR_DUMP("msgSend - send failed, errno = %d\n", errno);
    QOR_DUMP("msgSend - after send the message. totalsz = %d, encrypted=%d\n", int(sizeof(msg)), cipherLen);
    return rc;
}

void CQorMsgQueue::encode(const CString &text, unsigned char *out, int outCapacity, int *outLen) {
    const int len = text.GetLength();
    // The copy costs an allocation and a masking pass, so it is made just when the dump level is
    // on.
    if (g_qor_log_level >= QOR_LOG_DUMP) {
        char *copy = new (std::nothrow) char[size_t(len) + 1];
        if (!copy) {
            QOR_DUMP("CQorMsgQueue::msgSend - cannot allocate memory for debug string\n");
        } else {
            memcpy(copy, text.GetString(), size_t(len) + 1);
            bool found = false;
            maskSecretTags(copy, found);
            // Only the masked copy is ever logged.
            if (found)
                QOR_DUMP("Command Queue= %s\n", copy);
            else
                QOR_DUMP("Command = %s\n", copy);
            OPENSSL_cleanse(copy, size_t(len) + 1);
            delete[] copy;
        }
    }
    if (!m_translate)
        QOR_DUMP("CQorMsgQueue::encode - translate is NULL. craete it.\n");
    CTranslate *t = cipher();
    QOR_DUMP("msgSend - about encode the send buffer.\n");
    if (!t || t->enc(text.GetString(), len, out, outCapacity, outLen) != 0) {
        QOR_DUMP("msgSend - encoding failed.\n");
        *outLen = 0;
    }
}

int CQorMsgQueue::decode(const unsigned char *data, int length, CString &out) {
    if (!data || length < 0) {
        QOR_DUMP("decode - source string is empty.\n");
        out.Empty();
        return -1;
    }
    // The buffer has 1025 bytes more than the ciphertext, 2017 for a length of 992, and starts
    // zeroed, so bytes the cipher leaves unwritten read as NUL.
    const size_t size = size_t(length) + 1025;
    unsigned char *plain = new (std::nothrow) unsigned char[size]();
    if (!plain) {
        out.Empty();
        return -1;
    }
    if (!m_translate)
        QOR_DUMP("CQorMsgQueue::decode - translate is NULL. create it.\n");
    CTranslate *t = cipher();
    int plainLen = 0;
    int rc = 0;
    if (!t || t->dec(data, length, plain, int(size), &plainLen) != 0) {
        QOR_DUMP("CQorMsgQueue::decode - decrypting data failed. len=%d\n", length);
        out.Empty();
        rc = -1;
    } else {
        // The assignment stops at the first NUL, so plainLen is not needed and a text with an
        // inner NUL would be cut there.
        out = reinterpret_cast<const char *>(plain);
    }
    OPENSSL_cleanse(plain, size);
    delete[] plain;
    return rc;
}

int CQorMsgQueue::msgReceive(CString &out, long type) {
    bool dropped = false;
    return receive(out, type, true, dropped);
}

int CQorMsgQueue::msgReceive(CString &out, long type, bool &dropped) {
    return receive(out, type, true, dropped);
}

int CQorMsgQueue::msgReceiveNoWait(CString &out, long type) {
    bool dropped = false;
    return receive(out, type, false, dropped);
}

// Shared body of the three public receives. A failed msgrcv may repair the queue but is not
// retried here: the call returns -1 and the next one uses the new queue.
int CQorMsgQueue::receive(CString &out, long type, bool wait, bool &dropped) {
    dropped = false;
    if (!haveQueue()) {
        if (wait)
            QOR_DUMP("CQorMsgQueue::msgReceive - message queue is not valid.\n");
        else
            QOR_DUMP("CQorMsgQueue::msgReceiveNoWait - message queue is not valid.\n");
        out.Empty();
        return -1;
    }
    if (wait)
        QOR_DUMP("CQorMsgQueue::msgReceive: Message queue to pick up the message now\n");
    else
        QOR_DUMP("CQorMsgQueue::msgReceiveNoWait: Message queue to pick up the message now.\n");

    qor_msgq_message msg;
    memset(&msg, 0, sizeof(msg));
    // One byte more than a body may hold: a message that fills it was too long.
    // MSG_NOERROR takes such a message off the queue instead of leaving it to block every later receive.
    const int id = m_queueId;
    if (id < 0) {  // refused by a send meanwhile
        out.Empty();
        return -1;
    }
    const ssize_t n = msgrcv(id, &msg, QOR_MSGQ_BODY_SIZE + 1, type, MSG_NOERROR | (wait ? 0 : IPC_NOWAIT));
    // Saved at once, because the logging and queue calls below can overwrite errno.
    const int err = errno;
    if (n >= 0 && checkQueue(id) != Check::Own) {
        // Taken from a queue that may no longer be this user's alone: not used.
        OPENSSL_cleanse(&msg, sizeof(msg));
        out.Empty();
        return -1;
    }
    if (n < 0) {
        if (!wait && err == ENOMSG) {
            // nothing waiting
        } else if (err == EINTR) {
            QOR_DUMP("CQorMsgQueue::%s: wait interrupted, errno=%d\n",
                     wait ? "msgReceive" : "msgReceiveNoWait", err);
        } else if (err == EIDRM) {
            if (wait)
                QOR_DUMP(
                    "CQorMsgQueue::msgReceivemessage: Queue removed, errno = %d. recreate the message "
                    "queue.\n",
                    err);
            else
                QOR_DUMP(
                    "CQorMsgQueue::msgReceiveNoWait: Message queue removed, errno = %d. recreate the message "
                    "queue.\n",
                    err);
            createQueue();
        } else {
            // Other errors, such as EINVAL for an id already gone at the call, replace the queue
            // completely, dropping what is still in it.
            recreateQueue();
            if (wait)
                QOR_DUMP("CQorMsgQueue::msgReceive: Message queue receive error. errno=%d\n", err);
            else
                QOR_DUMP("CQorMsgQueue::msgReceiveNoWait: Message queue receive error. errno=%d\n", err);
        }
        out.Empty();
        return -1;
    }
    const int result = decodeBody(msg, n, type, wait, out);
    // Set just when a message did arrive and decodeBody rejected it; the early returns above leave
    // it false.
    dropped = result < 0;
    OPENSSL_cleanse(&msg, sizeof(msg));
    return result;
}

// The size checks come first because the later steps rely on them: at least 8 bytes means the
// length field can be copied and n minus 4 stays positive.
int CQorMsgQueue::decodeBody(const qor_msgq_message &msg, ssize_t n, long type, bool wait, CString &out) {
    int result = -1;
    if (n > QOR_MSGQ_BODY_SIZE) {
        if (wait)
            QOR_DUMP("CQorMsgQueue::msgReceive: VqI message size is too big\n");
        else
            QOR_DUMP("CQorMsgQueue::msgReceiveNoWait: VqI message size is too big.\n");
        QOR_DUMP("CQorMsgQueue::receive: message of more than %d bytes dropped\n", QOR_MSGQ_BODY_SIZE);
    } else if (n < kMinBody) {
        QOR_DUMP("CQorMsgQueue::receive: message of %d bytes dropped\n", int(n));
    } else {
        if (wait)
            QOR_DUMP("CQorMsgQueue::msgReceive: Received message length = %d\n", int(n));
        else
            QOR_DUMP("CQorMsgQueue::msgReceiveNoWait - received message length = %d\n", int(n));
        if (msg.mtype != type) {
            // Only when asking for type 0 or a negative type: handed back undeciphered.
            out.Empty();
            // The result is positive although out is empty, so a caller using such a type cannot
            // take it as proof of a text.
            return int(n);
        }
        char field[QOR_MSGQ_LENGTH_FIELD + 1] = {};
        memcpy(field, msg.body, QOR_MSGQ_LENGTH_FIELD);
        // The copy has a fifth byte that stays NUL, so strtol stops inside it even when four
        // digits fill the field. A field without digits gives 0.
        const long length = strtol(field, nullptr, 10);
        // With 1001 bytes received the limit is 997: "992" is accepted and "998" refused, which
        // keeps decode within the bytes that arrived.
        if (length < 0 || length > n - QOR_MSGQ_LENGTH_FIELD) {
            QOR_DUMP("CQorMsgQueue::receive: length field %ld does not fit %d received bytes\n", length,
                     int(n));
        } else if (decode(reinterpret_cast<const unsigned char *>(msg.body + QOR_MSGQ_LENGTH_FIELD),
                          int(length), out) == 0) {
            QOR_DUMP("CQorMsgQueue::msgReceived: size = %d", int(length));
            // For a full body carrying 992 bytes of ciphertext, the waiting form returns 992 and
            // the other 1001.
            result = wait ? int(length) : int(n);
        }
    }
    if (result < 0)
        out.Empty();
    return result;
}
