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

bool IsState(const CString &state, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (state.CompareNoCase(name) == 0)
            return true;
    return false;
}

// Whether a status of state, after one of state before (empty: none yet),
// ends the sign-in under way: a change to the tunnel up (on an outside or an
// internal network) or the client disabled, or from a known state to the
// tunnel down. A status that repeats its state ends nothing: a challenge
// asked while connected waits through the connected statuses after it.
bool EndsSignIn(const CString &state, const CString &before) {
    if (state.CompareNoCase(before) == 0)
        return false;
    if (IsState(state, {"Connected", "internal", "Discovery complete", "disabled"}))
        return true;
    return !before.IsEmpty() && IsState(state, {"Disconnected", "OnDemand mode."});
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
    (void)TakeNotices();
}

void CQorVqIReplay::NoteReply(const CString &reply, bool guiLinked) {
    const CString type = TypeOf(reply);
    if (IsStep(type)) {
        ForgetStep();
        m_step = reply;
    } else if (type == "status") {
        const CString state = ElementOf(reply, "state");
        if (EndsSignIn(state, m_state))
            ForgetStep();
        m_state = state;
    } else if (type == "disconnect") {
        ForgetStep();
    } else if (IsNotice(type)) {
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

std::vector<CString> CQorVqIReplay::TakeNotices() {
    std::vector<CString> texts;
    for (Kept &kept : m_notices) {
        texts.push_back(kept.text);
        qor_wipe_cstring(kept.text);
    }
    m_notices.clear();
    return texts;
}

void CQorVqIReplay::ForgetStep() {
    qor_wipe_cstring(m_step);
    m_step.Empty();
}

void CQorVqIReplay::DropNotice(const CString &type) {
    for (auto it = m_notices.begin(); it != m_notices.end(); ++it) {
        if (it->type == type) {
            qor_wipe_cstring(it->text);
            m_notices.erase(it);
            return;
        }
    }
}
