// Disable, clear and sign-out requests: the user override judged by the
// portal's override method (disabled, allowed, comment, passcode plain or
// SHA-256), the command line's cli-disconnect, the on-demand disconnect and the
// clear that removes saved credentials, with their three replies. Passcodes are
// wiped after the check and never logged.
#include "QorVqIParser.h"

#include <cstring>
#include <ctime>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorBaseReceiver.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorDisableUserBased.h"
#include "QorFunctionString.h"
#include "QorUserInformation.h"
#include "QorVqIParserReplies.h"
#include "qor_debug.h"

namespace {

// A null buffer becomes an empty string, so the result can go to a %s or a plain char pointer
// parameter. The pointer still belongs to the string passed in: with a temporary it lasts until
// the end of the full expression, so use it in the same statement and don't store it.
const char *Text(const CString &s) {
    return s.GetString() ? s.GetString() : "";
}

// "disabled", or the stored state as the status reply shows it.
CString CurrentState(CQorClient *client, CQorBaseReceiver *receiver) {
    CQorConfigMgrLinux *mgr = client->GetConfigMgr();
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    // The disabled flag outranks the stored state, so the stats are not read while it is set. With
    // the flag clear and no stats object the result is an empty string.
    if (config && config->m_bDisabled)
        return CString("disabled");
    CQorBaseStatsMgr *statsMgr = client->GetStatsMgr();
    CQorBaseStats *stats = statsMgr ? statsMgr->GetStats() : nullptr;
    if (!stats)
        return CString();
    // The lock covers just the read of the state. The value is held in a local string, so the
    // mapping to the reply text runs after the lock is released.
    stats->Lock();
    const CString state = stats->Get(QOR_STATS_STATE);
    stats->Unlock();
    return qor_reply_state(state, receiver ? receiver->GetNetworkType() : CString(),
                           config && config->m_bDiscoverReady);
}

}  // namespace

void CQorParser::handleVqiDisconnect(ObjDB *) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!mgr || !mgr->m_pConfig || !command) {
        QOR_ERROR("CQorParser::handleVqiDisconnect - obj is empty.\n");
        return;
    }
    // On-demand mode passes the request on and sends no reply from here. In always-on mode nothing
    // is sent to the service and the caller gets the refusal with the current state.
    if (mgr->m_pConfig->m_bOnDemand)
        command->SendDisconnectMessage(false);
    else
        respondDisconnectToUI(false);
}

void CQorParser::respondDisconnectToUI(bool flag) {
    CQorClient *client = GetClient();
    if (!client)
        return;
    if (flag) {
        client->RelayToUI("disconnect", "<response><state>disconnected</state></response>");
        return;
    }
    // The refused disconnect leaves the connection as it is: the reply says
    // the state a status reply would say now.
    CString text;
    // The state is escaped because it is placed into the XML by hand here, not through the
    // document builder. The temporaries from CurrentState and the escaping live until the whole
    // Format call ends, which keeps the pointer given to %s valid.
    text.Format(
        "<response><type>disconnect</type><state>%s</state><error>It is always-on mode. Try disable "
        "instead.</error></response>",
        Text(qor_xml_escape_all(Text(CurrentState(client, GetReceiver())))));
    client->RelayToUI("disconnect", text);
}

void CQorVqIParser::handleVqiDisable(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    // Without these objects the request ends with a log line and no reply, so the caller must not
    // count on getting one.
    if (!request || !config || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiDisable - obj is empty.\n");
        return;
    }
    using Kind = CQorBaseConfiguration::OverrideKind;
    const Kind kind = config->UserOverrideKind();
    const char *refusal = config->UserOverrideRefusal();
    // The order of this chain decides which refusal the user sees. State, refusal text, mode and
    // count are tested before the override method, so a passcode is not even read when one of them
    // already rules the disable out. Code -1 has no case of its own in respondDisableToUI and
    // becomes "disable-fail" with the text as its error.
    if (config->m_bDisabled) {
        respondDisableToUI(-1, "Already disconnected.");
    } else if (refusal) {
        respondDisableToUI(-1, refusal);
    } else if (config->m_bOnDemand) {
        respondDisableToUI(-1, "On-demand mode, cannot be disabled. please use \"disconnect\" instead.");
    } else if (config->m_nMaxAgentUserOverrides != 0 &&
               config->m_nUserOverrides >= config->m_nMaxAgentUserOverrides) {
        // A maximum of 0 means no limit. With a maximum of 2, a count of 1 still passes and a
        // count of 2 is refused.
        respondDisableToUI(-1, "Maximum disconnecting count reached. Cannot disconnect it anymore.");
    } else if (kind == Kind::kAllowed) {
        command->SendDisableMessage("disconnect allowed.");
        respondDisableToUI(0, "");
    } else if (kind == Kind::kComment) {
        // The builder escapes the reason; it goes in raw so it is escaped once.
        const char *reason = request->GetValue("reason");
        // A null pointer and an empty string both count as no reason. Code 1 asks for one and
        // leaves the disabled state and the count untouched, so the user can send the request
        // again.
        if (!reason || !*reason) {
            respondDisableToUI(1, "Please enter reason for disconnecting");
        } else {
            command->SendDisableMessage(reason);
            respondDisableToUI(0, "");
        }
    } else if (kind == Kind::kPasscode) {
        CString passcode = getRequestField(request, "passcode");
        // The verdict is taken before the wipe because the text is gone afterwards. Both outcomes
        // pass through the wipe, and it is done before a message or reply goes out.
        bool accepted = checkPassCode(passcode);
        mgr->WipeString(passcode, 0);
        qor_wipe_cstring(passcode);
        if (accepted) {
            command->SendDisableMessage("disconnect with passcode.");
            respondDisableToUI(0, "");
        } else {
            respondDisableToUI(2, "Please enter correct passcode for disconnecting");
        }
    } else {
        // The GUI is not offered a disable for such a method (disable-allowed "no").
        QOR_DEBUG("CQorVqIParser::handleVqiDisable - override method not handled, no reply.\n");
    }
    // Reached from each branch above, refusals included; just the guard at the top returns before
    // it.
    mgr->SaveDisabledState();
}

bool CQorVqIParser::checkPassCode(const CString &passcode) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    if (!config)
        return false;
    // One try per status message: a granted override closes the gate until
    // the service reports again.
    if (!config->m_bStatusReceived) {
        QOR_DEBUG("CQorVqIParser::checkPassCode - no status since the last override, refused.\n");
        return false;
    }
    // An empty entry is refused before either comparison, so it cannot match an unset value.
    if (passcode.IsEmpty())
        return false;
    // A configured hash takes precedence: when it is set its result is final and the plain
    // passcode is not tried as a fallback. With neither configured, the answer is a refusal.
    if (!config->m_csPasscodeHash.IsEmpty())
        return checkHash(passcode);
    // The plain comparison is exact and case-sensitive, unlike the hex comparison of the hash.
    if (!config->m_csPasscode.IsEmpty())
        return config->m_csPasscode.Compare(passcode) == 0;
    return false;
}

bool CQorVqIParser::checkHash(const CString &passcode) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    if (!config)
        return false;
    // MatchesPasscodeHash hashes with SHA-256 and compares the hex ignoring case.
    bool equal = CQorDisableUserBased::MatchesPasscodeHash(Text(passcode), Text(config->m_csPasscodeHash));
    if (equal)
        QOR_DEBUG("CQorVqIParser::checkHash - passcode accepted.\n");
    return equal;
}

// More than a reply: code 0 also records the disable in the configuration, so call it with 0 just
// when the disable has been granted. The code picks the disable type and the elements that carry
// the text. Code 2 with a text gives "provide-passcode" and a prompt, -1 gives "disable-fail" and
// an error, and 0 drops the text.
void CQorVqIParser::respondDisableToUI(int code, const CString &text) {
    CQorClient *client = GetClient();
    if (!client)
        return;
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.AddElement("type", "disable");
    const char *kind = nullptr;
    bool withPrompt = false, withError = false, withTicket = false;
    switch (code) {
        case 0:
            kind = "disable-success";
            break;
        case 1:
            kind = "provide-reason";
            withPrompt = true;
            break;
        case 2:
            kind = "provide-passcode";
            withPrompt = true;
            break;
        case 3:
            kind = "provide-ticket";
            withPrompt = true;
            withTicket = true;
            break;
        case 4:
            kind = "ticket-validate";
            // The one case with both flags set, so the same text is sent as prompt and as error.
            withPrompt = withError = withTicket = true;
            break;
        default:
            kind = "disable-fail";
            withError = true;
            break;
    }
    reply.AddElement("disable-type", kind);
    if (withPrompt && !text.IsEmpty())
        reply.AddElement("prompt", text);
    if (withError && !text.IsEmpty())
        reply.AddElement("error", text);
    CQorClientLinux *linuxClient = GetLinuxClient();
    CQorDisableUserBased *ticket = linuxClient ? linuxClient->GetOverrideTicket() : nullptr;
    // The ticket details are added for codes 3 and 4 when a ticket object exists. An empty portal
    // or a request number of 0 counts as not set and its element is left out.
    if (withTicket && ticket) {
        const CString &portal = ticket->GetPortal();
        if (!portal.IsEmpty())
            reply.AddElement("portal", portal);
        if (ticket->GetRequestNumber() != 0)
            reply.AddElementUInt("disable-request-num", static_cast<uint32_t>(ticket->GetRequestNumber()));
    }
    if (code == 0) {
        CQorConfigMgrLinux *mgr = client->GetConfigMgr();
        CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
        if (config) {
            // The sender already counted this override once; the count rises by two.
            config->m_nOtherDisableStarted = static_cast<int64_t>(time(nullptr));
            config->m_nUserOverrides += 1;
            // From here on a further disable request stops at "Already disconnected." and
            // CurrentState reports "disabled". The fields are set before SaveCacheSettings is
            // called, so the save sees the new values.
            config->m_bDisabled = true;
            config->m_bDisabledState = true;
            config->SaveCacheSettings();
        }
    }
    CString out = reply.GetDocument();
    // Matching on the end of the tag name catches both <request> and </request> in one call, which
    // turns the built request into a response.
    out.Replace("request>", "response>");
    client->RelayToUI("disable", out);
}

void CQorVqIParser::handleVqiCliDisconnect(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    if (!mgr || !mgr->m_pConfig) {
        QOR_ERROR("CQorVqIParser::handleVqiCliDisconnect - obj is empty.\n");
        return;
    }
    // Each mode has one handler that would refuse: always-on refuses a disconnect, on-demand
    // refuses a disable. This picks the other one, so the reply arrives under that handler's name,
    // not under one of its own.
    if (mgr->m_pConfig->m_bOnDemand)
        handleVqiDisconnect(request);
    else
        handleVqiDisable(request);
}

void CQorVqIParser::handleVqiClear(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    CQorUserInformation *info = mgr ? mgr->m_pUserInfo : nullptr;
    CQorBaseStatsMgr *statsMgr = client ? client->GetStatsMgr() : nullptr;
    CQorBaseStats *stats = statsMgr ? statsMgr->GetStats() : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !config || !info || !stats || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiClear - obj is empty.\n");
        return;
    }
    // Read once before anything is removed, so the confirmation prompt and the later choice to
    // disconnect follow the same value within this request.
    const bool connected = stats->TunnelStands();
    CString kind = info->GetUserNameType();
    if (!config->m_bEnableSignout) {
        respondClearToUI(4, "");
        return;
    }
    // Both spellings of the Kerberos type are in use.
    if (kind.CompareNoCase("kerbose") == 0 || kind.CompareNoCase("kerborse") == 0 ||
        kind.CompareNoCase("sso") == 0 || kind.CompareNoCase("cc") == 0) {
        respondClearToUI(3, "");
        return;
    }
    // Clearing takes two requests. The first, without "confirmed", gets prompt 1 when connected or
    // 2 when not, and changes nothing. The second carries "yes" in any case and goes on. Nothing
    // is remembered in between, so a first request that already says "yes" clears at once.
    if (getRequestField(request, "confirmed").CompareNoCase("yes") != 0) {
        respondClearToUI(connected ? 1 : 2, "");
        return;
    }
    mgr->RemoveAuthCookies();
    info->clear();
    info->clearRegistry();
    info->clearBackup();
    if (connected) {
        if (config->m_bOnDemand) {
            command->SendDisconnectMessage(false);
        } else {
            CString user = info->GetUserName();
            CString saved;
            info->GetSavedPassword(saved);
            // The always-on counterpart of the disconnect. The local copy of the password is wiped
            // right after this call, so it must not be used below.
            command->sendPortalInfoEx(Text(user), Text(saved), true);
            mgr->WipeString(saved, 0);
            qor_wipe_cstring(saved);
        }
    }
    respondClearToUI(0, "");
}

// The text parameter is unnamed because the wording is fixed per code. Code 4, sent when sign-out
// is off, has no case of its own and shares the default with unknown codes.
void CQorParser::respondClearToUI(int code, const CString &) {
    CQorClient *client = GetClient();
    if (!client)
        return;
    const char *type = "clear", *state = "", *prompt = "", *error = "";
    switch (code) {
        case 0:
            state = "success";
            break;
        case 1:
            type = "confirm-required";
            prompt =
                "This action will disconnect Corvane and clear the saved credentials from Corvane. Do you "
                "want "
                "to continue?";
            break;
        case 2:
            type = "confirm-required";
            prompt = "This action will clear the saved credentials from Corvane.Do you want to continue?";
            break;
        case 3:
            state = "failed";
            error = "Cannot delete";
            break;
        default:
            state = "signout disabled";
            error = "Signout is not enabled";
            break;
    }
    CQorFunctionString reply;
    reply.InitRequest(0);
    // All four elements are passed to the builder for each code, with empty strings where a code
    // has nothing to say, whereas the disable reply skips empty ones.
    reply.AddElement("type", type);
    reply.AddElement("state", state);
    reply.AddElement("prompt", prompt);
    reply.AddElement("error", error);
    CString out = reply.GetDocument();
    out.Replace("request>", "response>");
    client->RelayToUI("clear", out);
}
