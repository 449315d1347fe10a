// The other requests to the service: status, connect, disconnect, debug level,
// switch-off, disable, hello, set_config, manual gateway, diagnostics and logs,
// HIP, DEM and session requests.
#include "QorCommand.h"

#include <cstdio>
#include <ctime>

#include <unistd.h>

#include "QorBaseConfigMgr.h"
#include "QorBaseConfiguration.h"
#include "QorClient.h"
#include "QorFunctionString.h"
#include "qor_debug.h"

namespace {

// A request of one type element and nothing else.
CQorARString TypeOnly(const char *type) {
    // The builder is local to this call, so its text is handed back as a CQorARString that the
    // caller can pass straight to addCommand.
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", type);
    return CQorARString(request.GetString());
}

}  // namespace

bool CQorCommand::SendStatusMessage() {
    CQorFunctionString request;
    // The send methods that use a builder share one order: InitRequest, then the elements, then
    // QueueRequest. QueueRequest clears the builder once the text is queued, so an element added
    // after it would miss the request.
    request.InitRequest(0);
    request.BuildStatusRequest();
    QueueRequest(request, false);
    // True means the request was queued; the write to the service socket happens later, on the
    // sender thread.
    return true;
}

bool CQorCommand::SendConnectMessage() {
    CQorFunctionString request;
    request.InitRequest(0);
    request.BuildConnectRequest();
    QueueRequest(request, true);
    return true;
}

bool CQorCommand::SendDisconnectMessage(bool signOut) {
    CQorFunctionString request;
    request.InitRequest(0);
    request.BuildDisconnectRequest();
    // A plain disconnect leaves the element out instead of sending "false". It has to be added
    // before QueueRequest takes the text.
    if (signOut)
        request.AddElement("signout", "true");
    QueueRequest(request, true);
    return true;
}

bool CQorCommand::SendDebugLevelMessage(int level) {
    // The fixed text is 65 characters and a 32-bit int needs at most 11, as in -2147483648, so 77
    // bytes with the NUL fit. A longer template must be checked against this size, because
    // snprintf would cut off the closing tags without any error here.
    char text[128];
    snprintf(text, sizeof(text), "<request><type>setdebug</type><debuglevel>%d</debuglevel></request>",
             level);
    addCommand(text, true);
    return true;
}

bool CQorCommand::SendSwitchOffMessage(const char *user, const char *pid) {
    CQorFunctionString request;
    request.InitRequest(0);
    request.BuildSwitchOffRequest(user, pid);
    QueueRequest(request, false);
    return true;
}

bool CQorCommand::SendDisableMessage(const char *reason) {
    CQorFunctionString request;
    request.InitRequest(0);
    // The owner is set before BuildDisableRequest so that the builder already has this command
    // while it puts the request together.
    request.SetOwner(this);
    request.BuildDisableRequest(reason);
    QueueRequest(request, true);

    // The local state changes as soon as the request is queued, without waiting for an answer from
    // the service. Without a configuration the request still goes out and only this bookkeeping is
    // skipped.
    CQorBaseConfiguration *config = GetConfig();
    if (config != nullptr) {
        // The next passcode try waits for a fresh status message.
        config->m_bStatusReceived = false;
        config->m_bDisabled = true;
        config->m_bDisabledState = true;
        // Whole seconds since the epoch, widened to 64 bits whatever the size of time_t.
        config->m_nOtherDisableStarted = static_cast<int64_t>(time(nullptr));
        // Counts calls, not changes of state: a second disable while already disabled adds one
        // more.
        config->m_nUserOverrides += 1;
    }
    CQorClient *client = GetClient();
    if (client != nullptr)
        client->MarkResponseReceived();
    return true;
}

bool CQorCommand::SendGatewayCredentialCancelMessage() {
    char text[128];
    snprintf(text, sizeof(text), "<request><type>%s</type></request>", "gateway-credential-cancel");
    addCommand(text, true);
    return true;
}

bool CQorCommand::sayHello() {
    CQorFunctionString request;
    request.InitRequest(0);
    request.BuildHelloRequest();
    QueueRequest(request, true);
    QOR_DEBUG("sayHello - hello request queued.\n");
    return true;
}

bool CQorCommand::SendSetConfigMessage(const char *fields) {
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "set_config");
    // The fields go in as ready-made XML elements, not as plain values like those given to
    // AddElement, so the caller has to supply well-formed and already escaped text.
    request.AppendRawXml(fields);
    AddUserIdentity(request);
    insertBrowserType(request);
    QueueRequest(request, true);
    return true;
}

bool CQorCommand::SendManualGatewayMessage(const char *gateway, const char *address) {
    // A missing client is allowed here: the profile type is then sent as 0 and the saved fragment
    // stays empty.
    CQorClient *client = GetClient();
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "manual-gateway");
    request.AddElement("gateway", gateway);
    request.AddElement("manual-select-gateway-ip", address);
    request.AddElementUInt("user-profile-type",
                           static_cast<uint32_t>(client != nullptr ? client->GetUserProfileType() : 0));
    // GetHolderFragment uses the client without a check of its own, so the test below has to stay
    // in front of that call.
    CQorARString saved;
    if (client != nullptr)
        saved = GetHolderFragment();
    request.AppendRawXml(saved);
    QueueRequest(request, false);
    return true;
}

bool CQorCommand::SendReportIssueMessage(bool diagnostic, bool withDebugLog, const char *comment) {
    CQorFunctionString request;
    request.InitRequest(0);
    // The flag picks between two request types that share the comment element. With diagnostic
    // false the type is "report-issue" and withDebugLog has no effect, because the debug log
    // element belongs to "start-diagnostic".
    request.AddElement("type", diagnostic ? "start-diagnostic" : "report-issue");
    request.AddElement("user-comment", comment);
    if (diagnostic)
        request.AddElement("diag-debug-log", withDebugLog ? "yes" : "no");
    QueueRequest(request, false);
    return true;
}

bool CQorCommand::SendCancelDiagnosticMessage() {
    // TypeOnly returns finished request text, so it goes to addCommand directly and not through
    // QueueRequest, which expects a builder.
    addCommand(TypeOnly("cancel-diagnostic"), false);
    return true;
}

bool CQorCommand::SendCollectDebugLogMessage(const char *path) {
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "collect-debug-log");
    request.AddElement("debug-log-path", path);
    QueueRequest(request, false);
    return true;
}

bool CQorCommand::SendCollectDataStatisticsMessage() {
    addCommand(TypeOnly("collect-data-statistics"), false);
    return true;
}

bool CQorCommand::SendTroubleshootingLogMessage(const char *error, const char *details) {
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "troubleshooting-log");
    request.AddElement("error", error);
    request.AddElement("error-details", details);
    QueueRequest(request, false);
    return true;
}

// Turns the disable type into the reason text and leaves the queueing and the state change to
// SendDisableMessage. Type 0 returns false with nothing queued and no state touched. Type 3 with
// the comment "A17" gives "Disable with ticket. A17", while type 9 falls to the default and sends
// "A17" alone.
bool CQorCommand::SendDisable(int disableType, const char *comment) {
    QOR_DEBUG("CQorCommand::SendDisable - disable type = %d\n", disableType);
    // A null comment becomes an empty one, so types 1 to 3 send their prefix alone and the default
    // case sends an empty reason.
    const char *text = comment != nullptr ? comment : "";
    CQorARString reason;
    switch (disableType) {
        case 0:
            return false;
        case 1:
            reason = qor_request_join("Disable with comment. ", text);
            break;
        case 2:
            reason = qor_request_join("Disable with passcode. ", text);
            break;
        case 3:
            reason = qor_request_join("Disable with ticket. ", text);
            break;
        case 4:
            // The comment is not used for this type; the reason is fixed.
            reason = "Disable allowed.";
            break;
        default:
            reason = text;
            break;
    }
    // SendDisableMessage returns true on every path, so its result carries nothing to pass on.
    SendDisableMessage(reason);
    return true;
}

bool CQorCommand::SendHipMessage() {
    addCommand("<request><type>hip</type></request>", false);
    return true;
}

bool CQorCommand::SendDemMessage(bool enable) {
    // Both directions are separate request types instead of one type with a flag: true sends
    // "dem-enable", false sends "dem-disable".
    addCommand(TypeOnly(enable ? "dem-enable" : "dem-disable"), false);
    return true;
}

bool CQorCommand::SendRemoveSsoCacheMessage() {
    addCommand("<request><type>remove_sso_cache</type></request>", false);
    return true;
}

bool CQorCommand::SendAllowExtendSessionMessage() {
    addCommand("<request><type>allow-extend-session</type></request>", false);
    return true;
}

bool CQorCommand::SendWebview2PidMessage(bool flag) {
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "webview2-pid");
    // This flag travels as the number 1 or 0, unlike the "yes" and "no" used in the diagnostic
    // request.
    request.AddElementUInt("add", flag ? 1u : 0u);
    QueueRequest(request, true);
    return true;
}
