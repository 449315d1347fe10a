/*
 * Follows the replies and requests it is told of and works out what a newly linked GUI still has
 * to see. NoteReply sorts each reply by its type: a step is stored with the state and error of the
 * last status, and later statuses are judged against that snapshot. NoteRequest and WaitingStep
 * drop a step that was answered or whose link ended. TakeNotices settles earlier hand-overs before
 * it makes new ones. Stored texts are wiped before they are dropped.
 */
#include "QorVqIReplay.h"

#include <initializer_list>
#include <string>

#include "QorBaseConfigMgr.h"
#include "qor_debug.h"

namespace {

bool IsOneOf(const CString &type, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (type == name)
            return true;
    return false;
}

// The text of the first <name>...</name> of a reply, empty when it has none.
CString ElementOf(const CString &reply, const char *name) {
    // A null text is turned into an empty one, since a std::string must not be built from null.
    const std::string text = reply.GetString() ? reply.GetString() : "";
    const std::string open = std::string("<") + name + ">";
    const size_t at = text.find(open);
    if (at == std::string::npos)
        return CString();
    const size_t from = at + open.size();
    const size_t close = text.find(std::string("</") + name + ">", from);
    if (close == std::string::npos)
        return CString();
    return CString(text.substr(from, close - from).c_str());
}

// Ignores case, unlike IsOneOf, which compares reply types exactly.
bool IsState(const CString &state, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (state.CompareNoCase(name) == 0)
            return true;
    return false;
}

// The tunnel up, on an outside or an internal network.
bool IsUp(const CString &state) {
    return IsState(state, {"Connected", "internal", "Discovery complete"});
}

// Whether a status of state and error ends a step asked while the last
// status was of asked state and askedError (empty: none yet).
bool EndsSignIn(const CString &state, const CString &error, const CString &asked, const CString &askedError,
                CQorVqIReplay::From from) {
    if (from == CQorVqIReplay::From::kAgent)
        return false;
    // Only a changed error counts. If the step was asked under error "A", another status with "A"
    // falls through to the state tests, while "B" ends it.
    if (!error.IsEmpty() && error.Compare(askedError) != 0)
        return true;
    if (IsState(state, {"disabled"}))
        return true;
    // A step asked at "Connected" waits through further "Connected" statuses, but one asked at
    // "internal" ends when "Connected" comes.
    if (IsUp(state))
        return state.CompareNoCase(asked) != 0;
    if (IsState(state, {"Disconnected", "OnDemand mode."}))
        return from == CQorVqIReplay::From::kService || IsUp(asked);
    return false;
}

}  // namespace

CString CQorVqIReplay::TypeOf(const CString &reply) {
    return ElementOf(reply, "type");
}

bool CQorVqIReplay::IsStep(const CString &type) {
    return IsOneOf(
        type, {"user_credential", "change-password", "invalid-gateway", "invalid_server_cert", "challenge"});
}

bool CQorVqIReplay::IsNotice(const CString &type) {
    return IsOneOf(type,
                   {"mfa-notification", "gateway-failed", "client-cert-select", "allow-extend-session"});
}

CQorVqIReplay::~CQorVqIReplay() {
    ForgetStep();
    for (Kept &kept : m_notices)
        qor_wipe_cstring(kept.text);
}

void CQorVqIReplay::NoteReply(const CString &reply, bool guiLinked, From from) {
    const CString type = TypeOf(reply);
    if (IsStep(type)) {
        ForgetStep();
        m_step = reply;
        // Copied now because m_state and m_error move on with each status, the agent's own
        // included.
        m_stepState = m_state;
        m_stepError = m_error;
        m_stepLink = Read(m_links.serviceLinkEnds);
    } else if (type == "status") {
        const CString state = ElementOf(reply, "state");
        const CString error = ElementOf(reply, "error");
        if (!m_step.IsEmpty() && EndsSignIn(state, error, m_stepState, m_stepError, from)) {
            QOR_DEBUG("CQorVqIReplay: a %s status ends the sign-in of the waiting step.\n",
                      state.GetString());
            ForgetStep();
        }
        m_state = state;
        m_error = error;
    } else if (type == "disconnect") {
        ForgetStep();
    } else if (IsNotice(type)) {
        // Done before the link is tested, so a notice that reaches a GUI also clears an older kept
        // one. Appending afterwards keeps the list oldest first.
        DropNotice(type);
        if (!guiLinked)
            m_notices.push_back({type, reply});
    }
}

void CQorVqIReplay::NoteRequest(const CString &type) {
    // Every request that answers a step or leaves the sign-in.
    if (IsOneOf(type, {"connect", "challenge", "change-password", "cancel", "disconnect", "cli-disconnect",
                       "disable", "clear", "rediscovery", "saml-pre-login"}) &&
        !m_step.IsEmpty()) {
        QOR_DEBUG("CQorVqIReplay: a %s request answers the waiting step.\n", type.GetString());
        ForgetStep();
    }
}

const CString &CQorVqIReplay::WaitingStep() {
    // Compares counts, not times: a step asked at count 4 is dropped once the count reads 5.
    // Without a watch function both reads give 0 and the step stays.
    if (!m_step.IsEmpty() && Read(m_links.serviceLinkEnds) != m_stepLink) {
        QOR_DEBUG("CQorVqIReplay: the service link that asked the waiting step ended.\n");
        ForgetStep();
    }
    return m_step;
}

std::vector<CString> CQorVqIReplay::TakeNotices() {
    const uint64_t open = Read(m_links.guiConnection);
    const uint64_t now = Read(m_links.nowMs);
    // Must come first: it unmarks notices whose GUI closed too soon, so this same call can hand
    // them out again.
    SettleNotices(open, now);
    std::vector<CString> texts;
    if (open == 0)
        return texts;
    for (Kept &kept : m_notices) {
        if (kept.handedTo != 0)
            continue;
        kept.handedTo = open;
        kept.handedAtMs = now;
        texts.push_back(kept.text);
    }
    return texts;
}

void CQorVqIReplay::SettleNotices(uint64_t open, uint64_t now) {
    for (auto it = m_notices.begin(); it != m_notices.end();) {
        bool stayed = false;
        // With no GUI open, a notice handed to none also matches here, as both are 0; the test for
        // open keeps it.
        if (it->handedTo == open) {
            stayed = open != 0 && now - it->handedAtMs >= kSettleMs;
        } else if (it->handedTo != 0) {
            const uint64_t closed = m_links.guiClosedAtMs ? m_links.guiClosedAtMs(it->handedTo) : 0;
            // Handed at 10000 and closed at 11500 makes 1500 ms, under 3000, so the notice is
            // offered again; closed at 13000 it is dropped. A close time of 0 counts as stayed,
            // because this connection is no longer the open one.
            stayed = closed == 0 || closed - it->handedAtMs >= kSettleMs;
            if (!stayed) {
                QOR_DEBUG(
                    "CQorVqIReplay: a %s notice is kept again: its GUI closed %llu ms after taking it.\n",
                    it->type.GetString(), static_cast<unsigned long long>(closed - it->handedAtMs));
                it->handedTo = 0;
                it->handedAtMs = 0;
            }
        }
        if (stayed) {
            qor_wipe_cstring(it->text);
            it = m_notices.erase(it);
        } else {
            ++it;
        }
    }
}

void CQorVqIReplay::ForgetStep() {
    qor_wipe_cstring(m_step);
    // Emptiness is what marks that no step waits, so the text is emptied as well as wiped.
    m_step.Empty();
}

void CQorVqIReplay::DropNotice(const CString &type) {
    for (auto it = m_notices.begin(); it != m_notices.end(); ++it) {
        if (it->type == type) {
            qor_wipe_cstring(it->text);
            m_notices.erase(it);
            // One notice of each kind is kept, so the search ends here; the erase has also made
            // the iterator invalid.
            return;
        }
    }
}
