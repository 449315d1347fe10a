// Request dispatch by `type` (exact, case-sensitive, first match wins) and the
// extra maskers of the service-message log copy. Every handler runs on the
// thread that delivered the request, inside the parser lock taken by
// handleUIData.
#include "QorVqIParser.h"

#include <cstring>

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "qor_debug.h"

// Rows 1-11 of the request table.
bool CQorParser::DispatchRequest(ObjDB *request, const CString &type) {
    if (type == "connect")
        handleVqiConnect(request);
    else if (type == "disconnect")
        handleVqiDisconnect(request);
    else if (type == "disable")
        handleVqiDisable(request);
    else if (type == "rediscovery")
        handleVqiRediscovery(request);
    else if (type == "resubmit")
        handleVqiResubmit(request);
    else if (type == "set")
        handleVqiSet(request);
    else if (type == "show")
        handleVqiShow(request);
    else if (type == "clear")
        handleVqiClear(request);
    else if (type == "challenge")
        handleVqiChallenge(request);
    else if (type == "import-certificate")
        handleVqiImportCert(request);
    else if (type == "collect-log")
        ;  // Collected by the command-line tool itself: no log, no reply.
    else
        return false;
    return true;
}

// Rows 12-26 of the request table.
void CQorVqIParser::handleUIDataEx(ObjDB *request, const CString &type) {
    if (type == "saml-pre-login") {
        handleVqiSamlPrelogin(request);
    } else if (type == "disable") {
        handleVqiDisable(request);
    } else if (type == "change-password") {
        handleVqiChangePassword(request);
    } else if (type == "cancel") {
        handleVqiCancel(request);
    } else if (type == "retrieve-last") {
        handleVqiRetrieveLast(request);
    } else if (type == "retrieve-last-state") {
        handleVqiRetrieveLastState(request);
    } else if (type == "set-preferred-gateway") {
        handleVqiSetPreferredGateway(request);
    } else if (type == "cli-disconnect") {
        handleVqiCliDisconnect(request);
    } else if (type == "refresh-configuration") {
        handleRefreshConfiguration(request);
    } else if (type == "set_config") {
        handleSetSslOnlySelection(request);
    } else if (type == "get_config") {
        // Held before the handler runs, so it holds even when the handler fails.
        m_bHoldReplies.store(true);
        handleGetSslOnlySelection(request);
    } else if (type == "launch-ui") {
        handleLaunchUI(request);
    } else if (type == "fed-mandate-accept") {
        handleFedMandateAccept(request);
    } else if (type == "report-issue" || type == "start-diagnostic" || type == "cancel-diagnostic") {
        handleVqiReportDiag(request);
    } else if (type == "allow-extend-session") {
        handleVqiUserExtension(request);
    } else {
        QOR_DEBUG("CQorVqIParser::handleUIData - unknown message type from QorVqI.\n");
    }
}

namespace {

void Overwrite(CString &text, int from, int to) {
    char *buffer = text.GetBuffer(text.GetLength());
    for (int i = from; i < to; ++i)
        buffer[i] = '*';
    text.ReleaseBuffer(text.GetLength());
}

}  // namespace

// The value after the first ",PINSSO=" up to the next "," or the closing tag,
// whichever comes first; to the end of the text when neither follows.
void CQorParser::maskPinSso(CString &text) {
    static const char kKey[] = ",PINSSO=";
    const int key = text.Find(kKey);
    if (key < 0)
        return;
    const int start = key + static_cast<int>(sizeof(kKey) - 1);
    int end = text.GetLength();
    const int comma = text.Find(',', start);
    const int close = text.Find("</https-request>", start);
    if (comma >= 0 && comma < end)
        end = comma;
    if (close >= 0 && close < end)
        end = close;
    Overwrite(text, start, end);
}

// Removes ",POSTDATA..." up to (not including) the following ",PROXY_AUTO".
void CQorParser::cutPostData(CString &text) {
    const int start = text.Find(",POSTDATA");
    if (start < 0)
        return;
    const int end = text.Find(",PROXY_AUTO", start);
    if (end < 0)
        return;
    CString cut = text.Left(start);
    cut += text.Mid(end);
    qor_wipe_cstring(text);
    text = cut;
    qor_wipe_cstring(cut);
}

// Removes the first <name>...</name> (an opening tag may carry attributes);
// nothing when either tag is missing.
void CQorParser::removeSecretElement(CString &text, const char *name) {
    if (!name || !*name)
        return;
    CString open("<");
    open += name;
    CString close("</");
    close += name;
    close += ">";
    int start = -1;
    for (int from = 0;;) {
        const int at = text.Find(open.GetString(), from);
        if (at < 0)
            return;
        const int after = at + open.GetLength();
        const char next = after < text.GetLength() ? text.GetString()[after] : '\0';
        if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') {
            start = at;
            break;
        }
        from = after;
    }
    const int end = text.Find(close.GetString(), start);
    if (end < 0)
        return;
    CString cut = text.Left(start);
    cut += text.Mid(end + close.GetLength());
    qor_wipe_cstring(text);
    text = cut;
    qor_wipe_cstring(cut);
}
