// The stand-in service's side of the agent link: one listening socket on
// 127.0.0.1 and at most one accepted agent at a time (a newer connection replaces
// the older one, as after an agent reconnect). Pump reads what is waiting, cuts
// frames, records every request (deciphered text, one per line, in order) and
// keeps them for WaitRequest. Send writes one frame, shaped by the fault armed
// for it (split, length field split, paired, trailing short length, bad length,
// garbage payload).
// Single-threaded: every call runs on the stand-in's main thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "CTranslate.h"

namespace service {

enum class Fault { kNone, kSplit, kSplitLength, kPair, kShortLength, kBadLength, kGarbagePayload };

class CServiceLink {
public:
    CServiceLink() = default;
    ~CServiceLink();
    CServiceLink(const CServiceLink &) = delete;
    CServiceLink &operator=(const CServiceLink &) = delete;

    [[nodiscard]] bool Listen(int port);
    [[nodiscard]] bool OpenRecord(const char *path);
    bool Connected() const { return m_conn >= 0; }

    // Accepts and reads for at most timeoutMs; returns after the first event.
    void Pump(int timeoutMs);
    // Waits until an agent is connected; false on time-out or stop.
    [[nodiscard]] bool WaitConnect(int timeoutMs);
    // Waits for a request of this type not yet taken; its text goes to out.
    [[nodiscard]] bool WaitRequest(const std::string &type, int timeoutMs, std::string *out);
    // Keeps reading for ms milliseconds.
    void Sleep(int ms);
    // Requests received but not yet handed out by NextRequest.
    [[nodiscard]] bool NextRequest(std::string &text);
    // NextRequest skips what WaitRequest already took.
    void SkipWaited() { m_nextCursor = m_waitCursor; }

    void Arm(Fault fault, int count = 0, const std::string &arg = std::string());
    [[nodiscard]] bool Send(const std::string &text);
    [[nodiscard]] bool SendClearNotice(const std::string &text);
    void Drop();
    // Closes the sending side and keeps reading (and recording) until the agent
    // closes its end or timeoutMs pass, then drops: nothing the agent sent
    // before it saw the close is lost.
    void DropGracefully(int timeoutMs);
    // Keeps reading until the agent closes this connection or timeoutMs pass;
    // true when it closed.
    [[nodiscard]] bool WaitAgentClose(int timeoutMs);
    // Records what has already arrived, then sends text and closes at once, the
    // close travelling in the same segment as the text: as a service that goes
    // away right after a message. A frame the agent writes after it is lost.
    void DropAbruptlyAfter(const std::string &text);

private:
    void Accept();
    void ReadConn();
    void Record(const std::string &text);
    [[nodiscard]] bool WriteAll(const std::string &bytes);

    CTranslate m_cipher;
    int m_listen = -1;
    int m_conn = -1;
    unsigned m_serial = 0;  // counts accepted connections
    FILE *m_record = nullptr;
    std::string m_inbuf;
    std::vector<std::string> m_requests;
    size_t m_waitCursor = 0;  // WaitRequest looks from here on
    size_t m_nextCursor = 0;  // NextRequest hands out from here on
    Fault m_fault = Fault::kNone;
    int m_faultCount = 0;
    std::string m_faultArg;
    std::string m_held;  // first frame of an armed pair
};

// Set by the signal handler; every wait returns soon after it is set.
bool StopRequested();
void RequestStop();

// The text of the root's direct child tag, or empty (XML through ObjDB).
std::string MessageValue(const std::string &xml, const char *tag);
// Secrets in the agent's requests read "#" and the value; "#" alone is none.
bool HasSecret(const std::string &request, const char *tag);
bool SecretIs(const std::string &request, const char *tag, const std::string &value);
// The request's user, empty for the agent's placeholder of no user.
std::string UserOf(const std::string &request);

}  // namespace service
