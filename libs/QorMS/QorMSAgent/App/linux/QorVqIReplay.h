// CQorVqIReplay: what the GUI link gives a GUI that links beside the last
// state: the sign-in step still waiting for its answer, and the notices no GUI
// was sent since the last one left.
//
// The reply builder notes every reply it sends. A sign-in step (credential,
// password-change, gateway-credential and certificate prompts, a challenge)
// waits until a request answers or abandons it, a newer step takes its place,
// or its sign-in ends (a status changes to the tunnel up or down again or the
// client disabled, the service's disconnect); the last-state answer replays it. A notice (second factor,
// gateway failure, certificate list, session extension) sent while no GUI is
// linked is kept, the newest of each kind, and handed over once, after the
// next last-state answer; one a GUI was sent drops the kept one of its kind.
// A notice posted to a GUI that then goes before sending it is lost, as any
// reply waiting for it is.
//
// Not locked: used inside the parser lock only.
#pragma once

#include <vector>

#include "CString.h"

class CQorVqIReplay {
public:
    // The text of a reply's first "type" element, empty when it has none.
    static CString TypeOf(const CString &reply);
    static bool IsStep(const CString &type);
    static bool IsNotice(const CString &type);

    CQorVqIReplay() = default;
    ~CQorVqIReplay();
    CQorVqIReplay(const CQorVqIReplay &) = delete;
    CQorVqIReplay &operator=(const CQorVqIReplay &) = delete;

    // A reply about to go out; guiLinked tells whether a GUI is linked to take it.
    void NoteReply(const CString &reply, bool guiLinked);
    // A request of the GUI or the command line of the given type.
    void NoteRequest(const CString &type);
    // The step waiting for its answer, empty when none waits.
    const CString &WaitingStep() const { return m_step; }
    // The notices kept, oldest first; none are kept afterwards.
    std::vector<CString> TakeNotices();
    size_t KeptNotices() const { return m_notices.size(); }

private:
    struct Kept {
        CString type;
        CString text;
    };
    void ForgetStep();
    void DropNotice(const CString &type);

    CString m_step;
    CString m_state;              // of the last status
    std::vector<Kept> m_notices;  // oldest first, one of each kind
};
