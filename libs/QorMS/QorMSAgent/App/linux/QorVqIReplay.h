// CQorVqIReplay: what the GUI link gives a GUI that links beside the last
// state: the sign-in step still waiting for its answer, and the notices no GUI
// was sent since the last one left.
//
// The reply builder notes every reply it sends, with whether it reports a
// message of the service. A sign-in step (credential, password-change,
// gateway-credential and certificate prompts, a challenge) waits until a
// request answers or abandons it, a newer step takes its place, or its
// sign-in ends: a status of the service that carries a new error, says the
// tunnel is down or the client disabled, or says the tunnel is up when it was
// not up so when the step was asked (a challenge asked while connected waits
// through the connected statuses after it); the service's disconnect; the end
// of the service link that asked it (a new service session follows only that
// end). An answer of the service to a status request tells how things stand,
// not how the sign-in ended: its tunnel-down state ends only a step asked
// while the tunnel was up. A status the agent builds itself repeats what the
// service last said and ends nothing. The last-state answer replays the
// waiting step.
//
// A notice (second factor, gateway failure, certificate list, session
// extension) sent while no GUI is linked is kept, the newest of each kind,
// and handed over after the next last-state answer. A handed notice stays
// kept, marked as handed to that GUI connection, until the connection has
// lived kSettleMs after the hand-over; one that closes sooner (a program
// ended by its next instance, say) leaves it to the next connection. No
// connection is handed a notice twice; a notice sent to a GUI drops the kept
// one of its kind.
//
// Not locked: used inside the parser lock only; the watched links are read
// through their own locks.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "CString.h"

class CQorVqIReplay {
public:
    // How long a GUI connection must stay after a notice was handed to it.
    static constexpr uint64_t kSettleMs = 3000;

    // Where a reply comes from.
    enum class From {
        kAgent,          // the agent's own (an answer from its data, a request's result)
        kService,        // a message the service sent of itself
        kServiceAnswer,  // the service's answer to the agent's status request
    };

    // What the replay reads of the links; every function may be empty.
    struct Links {
        // How often the service link has ended so far.
        std::function<uint64_t()> serviceLinkEnds;
        // The open GUI connection's number, 0 when none is open.
        std::function<uint64_t()> guiConnection;
        // When GUI connection conn closed (monotonic ms), 0 while it is open
        // or when it closed too long ago to be known.
        std::function<uint64_t(uint64_t conn)> guiClosedAtMs;
        std::function<uint64_t()> nowMs;
    };

    // The text of a reply's first "type" element, empty when it has none.
    static CString TypeOf(const CString &reply);
    static bool IsStep(const CString &type);
    static bool IsNotice(const CString &type);

    CQorVqIReplay() = default;
    ~CQorVqIReplay();
    CQorVqIReplay(const CQorVqIReplay &) = delete;
    CQorVqIReplay &operator=(const CQorVqIReplay &) = delete;

    void Watch(Links links) { m_links = std::move(links); }

    // A reply about to go out; guiLinked tells whether a GUI is linked to take it.
    void NoteReply(const CString &reply, bool guiLinked, From from = From::kAgent);
    // A request of the GUI or the command line of the given type.
    void NoteRequest(const CString &type);
    // The step waiting for its answer, empty when none waits.
    const CString &WaitingStep();
    // The kept notices the open GUI connection was not handed yet, oldest
    // first; they stay kept, marked as handed to it.
    std::vector<CString> TakeNotices();
    // Notices kept, handed ones that may go again included.
    size_t KeptNotices() const { return m_notices.size(); }

private:
    struct Kept {
        CString type;
        CString text;
        uint64_t handedTo = 0;  // GUI connection, 0 while handed to none
        uint64_t handedAtMs = 0;
    };
    void ForgetStep();
    void DropNotice(const CString &type);
    // Drops the handed notices whose connection stayed, unmarks those whose
    // connection closed too soon.
    void SettleNotices(uint64_t open, uint64_t now);
    uint64_t Read(const std::function<uint64_t()> &fn) const { return fn ? fn() : 0; }

    Links m_links;
    CString m_step;
    CString m_stepState;          // of the last status when the step was asked
    CString m_stepError;          // of the same status
    uint64_t m_stepLink = 0;      // service link ends when it was asked
    CString m_state;              // of the last status
    CString m_error;              // of the last status
    std::vector<Kept> m_notices;  // oldest first, one of each kind
};
