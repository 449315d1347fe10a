/*
 * Carries one service message from raw text to the receiver's action. handleServiceData parses the
 * text and reads its type, then Dispatch tries its own rows before those of DispatchSignIn and
 * DispatchNotices; the returned flag decides whether the receiver is asked for an announcement.
 * initInstance has to run first, because a message that finds no receiver is not parsed. The
 * receiver, the allocator and the current document pointer are shared under the recursive parser
 * lock. The bodies near the end are neutral defaults that give a subclass its places to hook in.
 */
#include "QorParser.h"

#include <cstring>
#include <new>

#include <string.h>

#include "ObjDB.h"
#include "QorBaseConfigMgr.h"
#include "QorBaseReceiver.h"
#include "QorClient.h"
#include "QorCommandLinux.h"
#include "qor_alloc.h"
#include "qor_debug.h"
#include "qor_mask.h"

// The receiver stays null here because createReceiver is virtual, and a virtual call from a
// constructor would not reach a subclass's version; initInstance makes it later.
CQorParser::CQorParser(CQorClient *client)
    : m_pClient(client),
      m_pReceiver(nullptr),
      m_pAllocator(qor_alloc_construct()),
      m_pCurrentServiceDoc(nullptr),
      m_nShowMode(0),
      m_bServiceDataReceived(false) {
    qor_mutex_init(&m_lock);
}

// No thread may still be inside a locked entry when this runs, since the lock itself is destroyed
// at the end.
CQorParser::~CQorParser() {
    qor_wipe_cstring(m_strWorkType);
    qor_wipe_cstring(m_strWorkValue);
    qor_wipe_cstring(m_strWorkError);
    delete m_pReceiver;
    m_pReceiver = nullptr;
    if (m_pAllocator)
        qor_alloc_destruct(m_pAllocator);
    m_pAllocator = nullptr;
    qor_mutex_destroy(&m_lock);
}

CQorBaseReceiver *CQorParser::createReceiver() {
    return new (std::nothrow) CQorBaseReceiver();
}

// Calling this again is harmless: an existing receiver is kept. The client's statistics and
// configuration managers have to exist before the first call, because the wiring is done only in
// the call that creates the receiver.
void CQorParser::initInstance() {
    Lock();
    if (!m_pReceiver) {
        m_pReceiver = createReceiver();
        CQorClient *client = GetClient();
        if (!m_pReceiver) {
            QOR_ERROR("CQorParser::handleServiceData - out of memory and cannot create receiver. \n");
        } else if (client && client->GetStatsMgr() && client->GetConfigMgr()) {
            m_pReceiver->SetClient(client);
            m_pReceiver->SetStatsMgr(client->GetStatsMgr());
            m_pReceiver->SetConfigMgr(client->GetConfigMgr());
            QOR_DEBUG("CQorParser::handleServiceData - new receiver created. \n");
        } else {
            QOR_ERROR("CQorParser::handleServiceData - no stats mgr or config mgr, or qorclient.\n");
        }
    }
    Unlock();
}

// Works on a private copy, so the raw text stays intact for the handlers. General masking comes
// first, then the cuts that only an https_request needs, then the removal of the passcode and
// uninstall password elements; nothing is logged before all three are done.
void CQorParser::LogMasked(const CString &type, const char *raw) {
    // Leaving here below debug level also avoids making another copy of a text that may hold
    // credentials.
    if (g_qor_log_level < QOR_LOG_DEBUG)
        return;
    CString copy(raw);
    (void)qor_mask_secrets_inplace(copy.GetBuffer(copy.GetLength()));
    // The buffer was edited in place, so -1 makes the string find its length again from the
    // terminator.
    copy.ReleaseBuffer(-1);
    if (type == "https_request") {
        maskPinSso(copy);
        cutPostData(copy);
    }
    static const char *const kRemoved[] = {"passcode-hash", "passcode", "uninstall-passwd",
                                           "uninstall-passwd-hash"};
    for (const char *name : kRemoved)
        removeSecretElement(copy, name);
    QOR_DEBUG("message type from the service = %s \n%s\n", type.GetString(), copy.GetString());
    qor_wipe_cstring(copy);
}

// Every path after the null check ends with the unlock and the wipe, which is why the failures
// below are nested branches and not early returns.
void CQorParser::handleServiceData(char *text) {
    QOR_DEBUG("Received data from Qor Service\n");
    if (!text)
        return;
    // Measured before anything else touches the text, so the wipe at the end covers the whole
    // message as it arrived.
    const size_t length = strlen(text);
    Lock();  // Service reader thread; the client mutex is not held here.
    CQorClient *client = GetClient();
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!client || !command || !client->GetConfigMgr() || !client->GetParser() || !m_pReceiver) {
        QOR_ERROR("handleServiceData - missing configuration, or client. will abort handleServiceData. \n");
    } else {
        // This is a second copy of the message, so it needs its own wipe once parsing and dispatch
        // are over.
        CString prepared = prepareServiceText(text);
        ObjDB doc(m_pAllocator, nullptr);
        if (!doc.SetDoc(prepared)) {
            // The text may hold credentials: only a masked copy reaches the log.
            QOR_ERROR("Failed to SetDoc. Message: %s\n", qor_mask_secrets(prepared).GetString());
        } else {
            // The pointer refers to a document on this stack frame. It is valid only while the
            // message is being handled and is cleared before the document goes out of scope.
            m_pCurrentServiceDoc = &doc;
            // The flag and the event come before the type is looked at, so even a message that is
            // dropped below counts as a sign of life from the service.
            m_bServiceDataReceived.store(true);
            client->SignalCommandEvent();
            const char *typeText = doc.GetValue("type");
            CString type(typeText ? typeText : "");
            if (!typeText) {
                // Only a missing type is dropped here. A type that is present but unknown goes
                // through Dispatch and is still announced.
                QOR_DEBUG("handleServiceData - message without type (%d bytes) dropped.\n",
                          static_cast<int>(length));
            } else if (command->IsStopping() && type != "stop") {
                // During shutdown "stop" is the one type let through, so that no other message
                // starts new work.
                QOR_DEBUG("handleServiceData - stopping, message %s dropped.\n", type.GetString());
            } else {
                // The row's handler runs before the announcement, so HandleResponse sees the state
                // the handler has left behind. The raw text is still whole at this point because
                // the wipe comes last.
                bool announce = Dispatch(&doc, type, text);
                LogMasked(type, text);
                if (announce)
                    m_pReceiver->HandleResponse(&doc, type);
            }
            m_pCurrentServiceDoc = nullptr;
        }
        qor_wipe_cstring(prepared);
    }
    Unlock();
    // The caller's buffer is cleared whether the message was handled, dropped or could not be
    // parsed. explicit_bzero is used because a plain memset before the buffer goes unused may be
    // optimised away.
    explicit_bzero(text, length);
}

// Rows of the message-type table, compared exactly, first match wins. Returns
// whether the parser then calls HandleResponse.
bool CQorParser::Dispatch(ObjDB *doc, const CString &type, const char *raw) {
    // The handled flag separates two meanings of false: "hip" gives handled true and announce
    // false, which ends the search, while for an unmatched type the returned value is ignored and
    // the search goes on.
    CQorBaseReceiver *r = m_pReceiver;
    if (type == "start") {
        r->HandleStart(doc);
        return true;
    }
    if (type == "stop") {
        r->HandleStop(doc);
        return true;
    }
    if (type == "status" || type == "allow-extend-session" || type == "manual-gateway") {
        // "manual-gateway" shares this row only for the report check below; it does not touch the
        // gateways, the status or the status counter.
        if (type != "manual-gateway") {
            r->ProcessGateways(doc);
            r->HandleStatus(doc);
            if (CQorClient *client = GetClient())
                client->ResetStatusCounter();
        }
        // The tag is searched without its closing bracket, so one that carries attributes is found
        // too. The raw text is used because ProcessHipReport takes the raw text.
        if (strstr(raw, "<hip-report"))
            r->ProcessHipReport(raw);
        return true;
    }
    bool handled = false;
    bool announce = DispatchSignIn(doc, type, &handled);
    if (handled)
        return announce;
    announce = DispatchNotices(doc, type, raw, &handled);
    if (handled)
        return announce;
    if (type == "client-cert-select")
        HandleClientCertSelect(doc);
    // Reached by "client-cert-select" and by types that no row knows; both are announced.
    return true;
}

// handled is set first and cleared only in the last branch, so a new row needs no line for it. A
// row that returns false suppresses the announcement, and one that falls through asks for it.
// "hip-ack" and "checkcert" call no handler and have the announcement as their only effect.
bool CQorParser::DispatchSignIn(ObjDB *doc, const CString &type, bool *handled) {
    CQorBaseReceiver *r = m_pReceiver;
    *handled = true;
    if (type == "portal") {
        r->HandlePortalMessage(doc);
    } else if (type == "user_credential") {
        r->HandleUserCredential(doc);
    } else if (type == "hip") {
        // The receiver asks for this reply itself; announcing it again would
        // send it to the GUI twice.
        r->HandleHip(doc);
        return false;
    } else if (type == "hip-ack") {
    } else if (type == "challenge") {
        r->HandleChallenge(doc);
        return false;
    } else if (type == "invalid-gateway-credential") {
        r->HandleGatewayAuthentication(doc);
    } else if (type == "manual-gateway-user-credential") {
        r->HandleManualGatewayUserCredential(doc);
    } else if (type == "disk_encryption") {
        QOR_ERROR("QOR_MSG_TYPE_DISK_ENCRYPTION is not supported in this version.\n");
        return false;
    } else if (type == "disk_encryption_fail") {
        QOR_ERROR("QOR_MSG_TYPE_DISK_ENCRYPTION_FAIL is not supported in this version.\n");
        return false;
    } else if (type == "checkcert") {
    } else if (type == "portal-certificate-verification") {
        r->HandlePortalCertError(doc);
        return false;
    } else if (type == "lock-down-notification") {
        r->HandleLockDownNotification(doc);
        return false;
    } else if (type == "mfa-notification") {
        r->HandleMFANotification(doc);  // Replies itself, as "hip" does.
        return false;
    } else if (type == "disconnect") {
        r->HandleDisconnect(doc);
    } else if (type == "import-certificate") {
        r->HandleImportCert(doc);
        return false;
    } else if (type == "hello") {
        r->HandleHello(doc);
        return false;
    } else if (type == "change-password-result") {
        (void)r->HandleChangePasswordResult(doc);
    } else {
        *handled = false;
    }
    return true;
}

// Follows the same handled and return convention as DispatchSignIn. Some rows go to virtual
// operations of the parser itself instead of the receiver, so their effect depends on the
// subclass; the two SAML rows also pass the raw text.
bool CQorParser::DispatchNotices(ObjDB *doc, const CString &type, const char *raw, bool *handled) {
    CQorBaseReceiver *r = m_pReceiver;
    *handled = true;
    if (type == "checkupdate") {
        r->HandleCheckUpdate(doc);
    } else if (type == "switch-on-rename-grace-period") {
        r->HandleUserSwitchGracePeriod(doc);
    } else if (type == "qor-fips-initialization-status") {
        r->HandleFipsInformation(doc);
    } else if (type == "gateway-failed") {
        r->HandleGatewayConnectionFail(doc);
    } else if (type == "https_request") {
        HandleHttpsRequest(doc);
    } else if (type == "saml-pre-login") {
        HandleSamlModel(doc, raw);
        return false;
    } else if (type == "saml-logout") {
        HandleSamlLogout(doc, raw);
        return false;
    } else if (type == "webview-enforcer-exception-set") {
        HandleWebviewEnforcerException(doc);
    } else if (type == "flt-extension" || type == "sp-extension") {
        HandleExtension(doc);
    } else if (type == "report-issue") {
        r->HandleReportResult(doc);
    } else if (type == "diagnostic-result") {
        r->HandleDiagnosticResult(doc);
    } else if (type == "dem-install-completed" || type == "dem-upgrade" || type == "dem-uninstall" ||
               type == "dem-enable" || type == "dem-disable" || type == "dem-admin-disable") {
        // The six types share one handler, so the type is passed along to tell them apart.
        r->HandleDemMessage(doc, type);
    } else if (type == "force-portal") {
        r->HandleForcePortal(doc);
    } else if (type == "impersonate-fail-over-act") {
        r->HandleImpersonateFailoverAct(doc);
    } else if (type == "proxy-update") {
        if (CQorClient *client = GetClient())
            client->HandleProxyUpdate(doc);
        return false;
    } else {
        *handled = false;
    }
    return true;
}

// Base bodies of the operations CQorVqIParser replaces; never run on their own.
void CQorParser::responseToUI(const CString &) {}

void CQorParser::HandleSamlModel(ObjDB *, const char *) {}

void CQorParser::HandleSamlLogout(ObjDB *, const char *) {}

void CQorParser::HandleClientCertSelect(ObjDB *) {}

CString CQorParser::getRequestField(ObjDB *, const char *) {
    return CString();
}

// The default refuses the source of every request, so a subclass has to replace this before it can
// accept any.
bool CQorParser::CheckUIDataSource(ObjDB *) {
    return false;
}

void CQorParser::handleVqiConnect(ObjDB *) {}
void CQorParser::handleVqiDisable(ObjDB *) {}
void CQorParser::handleVqiRediscovery(ObjDB *) {}
void CQorParser::handleVqiClear(ObjDB *) {}
void CQorParser::handleVqiImportCert(ObjDB *) {}

void CQorParser::handleUIDataEx(ObjDB *, const CString &) {
    QOR_DEBUG("CQorParser::handleUIData - unknown message type from QorVqI.\n");
}

bool CQorParser::respondConnectGtwToUI(const CString &) {
    return false;
}

void CQorParser::respondDisableToUI(int, const CString &) {}
void CQorParser::appendGatewayList(CQorFunctionString &) {}

// False, here and in the two builders below, means that no finished reply has been built.
bool CQorParser::showDetails(CQorFunctionString &) {
    return false;
}

bool CQorParser::showStatistics(CQorFunctionString &) {
    return false;
}

bool CQorParser::showManualGateways(CQorFunctionString &) {
    return false;
}
