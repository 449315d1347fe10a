// qor-cli: the command-line tool's stand-in. Builds one request from its
// arguments, sends it to the agent as a type-1 message on the System V queue
// with key 1001 (body: 4-byte ASCII length, NUL-filled, then the CTranslate
// ciphertext; 1001 bytes in all), then waits for the reply: one type-20
// message, or pieces 21, 22..., 23 put together in order. The reply goes to
// stdout; exit 0 on a reply, 2 on time-out, 1 on a usage or queue error.
//
//   qor-cli [options] connect --portal P [--user U]
//   qor-cli [options] show <content>        (status, details, ...)
//   qor-cli [options] disconnect | <type>   (a request with type and uid only)
//   qor-cli [options] raw '<request>...</request>'
// Options: --timeout MS (default 10000), --uid N (put N in <uid>, default
// getuid()), --as UID:GID (drop to that user first, when run as root),
// --no-wait (send only), --any-queue (skip the queue owner check, for tests of
// the agent's own sender check).
//
// It uses only a queue owned and made by its own uid with mode 0600: on any
// other queue (whose owner could read a connect's password or answer in the
// agent's place) it says so and exits 1 without sending.
//
// --repeat N sends N requests made from the raw text instead (the --alt text
// for every --every K-th), each "{seq}" replaced by the request's number i,
// with at most --window W (default 1) waiting for a reply at a time and at
// most four messages of any kind on the queue (the agent drops a reply that
// finds the queue full, so the requests must leave it room). A reply
// is one holding "soak <type> <i>" (the stand-in service's notice); every
// other reply is taken off the queue and counted. Only "reply <type> <i>"
// lines are printed. It ends when all came or --timeout MS pass without one;
// exit 2 when one is missing or came twice.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include "CTranslate.h"
#include "SoakTally.h"
#include "qor_util.h"

namespace {

constexpr key_t kQueueKey = 1001;
constexpr int kBody = 1001;
constexpr int kLengthField = 4;

struct Message {
    long mtype;
    char body[kBody];
};

std::string Escape(const std::string &text) {
    std::vector<char> out(text.size() * 6 + 1);
    if (!qor_xml_escape(text.c_str(), out.data(), out.size()))
        return std::string();
    return out.data();
}

int Usage() {
    fprintf(stderr,
            "usage: qor-cli [--timeout MS] [--uid N] [--as UID:GID] [--no-wait] [--any-queue] "
            "connect --portal P [--user U] | show CONTENT | raw XML | TYPE\n");
    return 1;
}

bool SendRequest(int qid, const std::string &text) {
    CTranslate cipher;
    Message m;
    memset(&m, 0, sizeof(m));
    m.mtype = 1;
    int len = 0;
    if (CTranslate::CipherLength(static_cast<int>(text.size())) + 1 > kBody - kLengthField ||
        cipher.enc(text.data(), static_cast<int>(text.size()), m.body + kLengthField, kBody - kLengthField,
                   &len) != 0) {
        fprintf(stderr, "qor-cli: request too long for one queue message (%zu bytes)\n", text.size());
        return false;
    }
    char digits[8];
    snprintf(digits, sizeof(digits), "%d", len);
    memcpy(m.body, digits, strlen(digits));
    if (msgsnd(qid, &m, kBody, IPC_NOWAIT) != 0) {
        const int err = errno;
        if (err != EAGAIN)  // a full queue: the caller may try again
            fprintf(stderr, "qor-cli: msgsnd: %s\n", strerror(err));
        errno = err;
        return false;
    }
    return true;
}

// One waiting message of the type, deciphered; false when none is there.
bool TakePiece(int qid, long type, std::string &out) {
    Message m;
    memset(&m, 0, sizeof(m));
    if (msgrcv(qid, &m, kBody, type, IPC_NOWAIT) < 0)
        return false;
    char digits[kLengthField + 1] = {0};
    memcpy(digits, m.body, kLengthField);
    const int len = atoi(digits);
    out.clear();
    if (len <= 0 || len > kBody - kLengthField)
        return true;
    CTranslate cipher;
    std::vector<char> plain(static_cast<size_t>(len) + 1);
    int plainLen = 0;
    if (cipher.dec(m.body + kLengthField, len, plain.data(), len + 1, &plainLen) == 0)
        out.assign(plain.data(), static_cast<size_t>(plainLen));
    else
        fprintf(stderr, "qor-cli: a reply piece of type %ld did not decipher\n", type);
    return true;
}

// Types 20..23 in order; prints "[type N]" lines on stderr for each piece.
int WaitReply(int qid, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string reply, piece;
    bool inPieces = false;
    while (std::chrono::steady_clock::now() < end) {
        if (!inPieces && TakePiece(qid, 20, piece)) {
            fprintf(stderr, "[type 20 %zu]\n", piece.size());
            printf("%s\n", piece.c_str());
            return 0;
        }
        if (!inPieces && TakePiece(qid, 21, piece)) {
            fprintf(stderr, "[type 21 %zu]\n", piece.size());
            reply = piece;
            inPieces = true;
            continue;
        }
        if (inPieces && TakePiece(qid, 22, piece)) {
            fprintf(stderr, "[type 22 %zu]\n", piece.size());
            reply += piece;
            continue;
        }
        if (inPieces && TakePiece(qid, 23, piece)) {
            fprintf(stderr, "[type 23 %zu]\n", piece.size());
            reply += piece;
            printf("%s\n", reply.c_str());
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fprintf(stderr, "qor-cli: no reply within %d ms\n", timeoutMs);
    return 2;
}

// One whole reply off the queue when there is one (pieces put together).
bool TakeReply(int qid, bool &inPieces, std::string &partial, std::string &reply) {
    std::string piece;
    if (!inPieces && TakePiece(qid, 20, piece)) {
        reply = piece;
        return true;
    }
    if (!inPieces && TakePiece(qid, 21, piece)) {
        partial = piece;
        inPieces = true;
    }
    while (inPieces && TakePiece(qid, 22, piece))
        partial += piece;
    if (inPieces && TakePiece(qid, 23, piece)) {
        reply = partial + piece;
        inPieces = false;
        return true;
    }
    return false;
}

// True when the queue is owned and was made by this uid and has mode 0600;
// otherwise why says whose it is.
bool QueueIsOwn(int qid, std::string &why) {
    struct msqid_ds ds;
    memset(&ds, 0, sizeof(ds));
    if (msgctl(qid, IPC_STAT, &ds) != 0) {
        why = std::string("it cannot be checked (") + strerror(errno) + "): it belongs to another user";
        return false;
    }
    const uid_t self = geteuid();
    const unsigned mode = ds.msg_perm.mode & 0777;
    if (ds.msg_perm.uid == self && ds.msg_perm.cuid == self && mode == 0600)
        return true;
    char text[160];
    snprintf(text, sizeof(text),
             "it is owned by uid %u, made by uid %u, mode %04o (wanted uid %u, mode 0600)",
             static_cast<unsigned>(ds.msg_perm.uid), static_cast<unsigned>(ds.msg_perm.cuid), mode,
             static_cast<unsigned>(self));
    why = text;
    return false;
}

struct Repeat {
    int count = 0;
    int window = 1;
    int every = 0;
    std::string alt;
};

// Messages on the queue, requests and replies alike; large when unknown.
unsigned long QueuedMessages(int qid) {
    struct msqid_ds ds;
    memset(&ds, 0, sizeof(ds));
    return msgctl(qid, IPC_STAT, &ds) == 0 ? ds.msg_qnum : ~0ul;
}

int RunRepeat(int qid, const std::string &text, const Repeat &r, int timeoutMs) {
    constexpr unsigned long kQueueRoom = 4;
    soak::Tally tally("qor-cli", r.count);
    int next = 1;
    bool inPieces = false;
    std::string partial;
    auto last = std::chrono::steady_clock::now();
    while (tally.replies < r.count) {
        bool busy = false;
        if (next <= r.count && next - 1 - tally.replies < r.window && QueuedMessages(qid) < kQueueRoom) {
            const bool alt = r.every > 0 && !r.alt.empty() && next % r.every == 0;
            if (SendRequest(qid, soak::WithSeq(alt ? r.alt : text, next))) {
                ++next;
                busy = true;
            } else if (errno != EAGAIN) {
                return 1;
            }
        }
        std::string reply;
        while (TakeReply(qid, inPieces, partial, reply)) {
            busy = true;
            if (tally.Take(reply, next, stdout))
                last = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() - last > std::chrono::milliseconds(timeoutMs))
            break;
        if (!busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fprintf(stderr, "qor-cli: sent %d, replies %d, duplicates %d, other replies %d\n", next - 1,
            tally.replies, tally.duplicates, tally.others);
    return tally.replies == r.count && tally.duplicates == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char **argv) {
    int timeoutMs = 10000;
    long uid = -1;
    bool wait = true;
    bool anyQueue = false;
    Repeat repeat;
    std::string portal, user;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasNext = i + 1 < argc;
        if (a == "--timeout" && hasNext)
            timeoutMs = atoi(argv[++i]);
        else if (a == "--uid" && hasNext)
            uid = atol(argv[++i]);
        else if (a == "--portal" && hasNext)
            portal = argv[++i];
        else if (a == "--user" && hasNext)
            user = argv[++i];
        else if (a == "--no-wait")
            wait = false;
        else if (a == "--any-queue")
            anyQueue = true;
        else if (a == "--repeat" && hasNext)
            repeat.count = atoi(argv[++i]);
        else if (a == "--window" && hasNext)
            repeat.window = atoi(argv[++i]);
        else if (a == "--every" && hasNext)
            repeat.every = atoi(argv[++i]);
        else if (a == "--alt" && hasNext)
            repeat.alt = argv[++i];
        else if (a == "--as" && hasNext) {
            unsigned u = 0, g = 0;
            if (sscanf(argv[++i], "%u:%u", &u, &g) != 2 || setgroups(0, nullptr) != 0 || setgid(g) != 0 ||
                setuid(u) != 0) {
                fprintf(stderr, "qor-cli: cannot become %s\n", argv[i]);
                return 1;
            }
        } else
            words.push_back(a);
    }
    if (words.empty())
        return Usage();
    if (uid < 0)
        uid = static_cast<long>(getuid());
    const std::string uidElement = "<uid>" + std::to_string(uid) + "</uid>";
    std::string request;
    if (words[0] == "raw" && words.size() == 2) {
        request = words[1];
    } else if (words[0] == "connect") {
        if (portal.empty())
            return Usage();
        request = "<request><type>connect</type>" + uidElement + "<portal>" + Escape(portal) + "</portal>";
        if (!user.empty())
            request += "<user>" + Escape(user) + "</user>";
        request += "</request>";
    } else if (words[0] == "show" && words.size() == 2) {
        request = "<request><type>show</type>" + uidElement + "<content>" + Escape(words[1]) +
                  "</content></request>";
    } else if (words.size() == 1) {
        request = "<request><type>" + Escape(words[0]) + "</type>" + uidElement + "</request>";
    } else {
        return Usage();
    }
    const int qid = msgget(kQueueKey, 0);
    if (qid < 0) {
        fprintf(stderr, "qor-cli: the agent's queue is not there: %s\n", strerror(errno));
        return 1;
    }
    std::string why;
    if (!anyQueue && !QueueIsOwn(qid, why)) {
        fprintf(stderr, "qor-cli: refusing the queue with key %d: %s; nothing sent\n",
                static_cast<int>(kQueueKey), why.c_str());
        return 1;
    }
    // Leftovers of an earlier run would be taken for this reply.
    std::string stale;
    for (long t = 20; t <= 23; ++t)
        while (TakePiece(qid, t, stale)) {
        }
    if (repeat.count > 0) {
        if (words[0] != "raw" || repeat.window < 1)
            return Usage();
        return RunRepeat(qid, request, repeat, timeoutMs);
    }
    if (!SendRequest(qid, request))
        return 1;
    return wait ? WaitReply(qid, timeoutMs) : 0;
}
