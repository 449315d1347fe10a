// The client's accessors and the default bodies of its virtual operations.
#include "QorClient.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "QorManualGateways.h"
#include "qor_debug.h"

// Supplies CQorClient with its accessors and with fallback behaviour for operations that a
// platform client may replace, as CQorClientLinux does with the password-expiry displays. Flags
// and counters are atomics, used without a lock, while the proxy address, bypass list and
// configuration URL are copied out under m_proxyMutex. The fallbacks leave their arguments
// untouched or write a debug line, so shared code can call them on a client that has no version of
// its own. Gateway questions are answered from the manual list, and a free function at the end
// reads a release file to recognise Ubuntu.
void CQorClient::EscapeProxySettings(CString &configUrl, CString &server, CString &bypass) {
    (void)configUrl, (void)server, (void)bypass;
}

void CQorClient::SetProxyServer(const char *server) {
    (void)server;
}

void CQorClient::RelayToUI(const CString &type, const CString &text) {
    (void)type, (void)text;
}

bool CQorClient::HasProxyServer() {
    return m_bHasProxy.load();
}

bool CQorClient::IsProxyAutoDetect() {
    return m_bProxyAutoDetect.load();
}

// Returns its own copy, made while m_proxyMutex is held, so a writer using the same mutex cannot
// change the text halfway through the read. The two getters below follow the same pattern.
CString CQorClient::GetProxyConfigUrl() {
    qor_mutex_lock(&m_proxyMutex);
    CString copy = m_csProxyConfigUrl;
    qor_mutex_unlock(&m_proxyMutex);
    return copy;
}

CString CQorClient::GetProxyBypass() {
    qor_mutex_lock(&m_proxyMutex);
    CString copy = m_csProxyBypass;
    qor_mutex_unlock(&m_proxyMutex);
    return copy;
}

CString CQorClient::GetProxyServer() {
    qor_mutex_lock(&m_proxyMutex);
    CString copy = m_csProxyServer;
    qor_mutex_unlock(&m_proxyMutex);
    return copy;
}

// Null for either argument is stored as an empty string, so passing two nulls clears the
// credentials. Both fields change under one hold of the mutex, which keeps user and password a
// matching pair for code that also locks it.
void CQorClient::SetProxyCredentials(const char *user, const char *password) {
    qor_mutex_lock(&m_proxyMutex);
    m_csProxyUser = user ? user : "";
    // The old password is wiped before the assignment, because assigning may release the old
    // buffer with its text still in memory.
    qor_wipe_cstring(m_csProxyPassword);
    m_csProxyPassword = password ? password : "";
    qor_mutex_unlock(&m_proxyMutex);
}

const CString &CQorClient::GetProxyUser() {
    return m_csProxyUser;
}

const CString &CQorClient::GetProxyPassword() {
    return m_csProxyPassword;
}

// Leaves both strings as the caller passed them. QorVqSPortal passes empty ones, finds the address
// still empty and therefore sets gateway choice 1 instead of 3.
void CQorClient::GetPreferredGateway(CString &address, CString &name) {
    (void)address, (void)name;
}

void CQorClient::MarkResponseReceived() {
    m_bResponseReceived.store(true);
}

void CQorClient::SetResponseReceived(bool received) {
    m_bResponseReceived.store(received);
}

CQorConfigMgrLinux *CQorClient::GetConfigMgr() {
    return m_pConfigMgr;
}

CQorNotifications *CQorClient::GetNotifications() {
    return m_pNotifications;
}

CQorBaseStatsMgr *CQorClient::GetStatsMgr() {
    return m_pStatsMgr;
}

CQorCommandLinux *CQorClient::GetCommand() {
    return m_pCommand;
}

CQorVqIParser *CQorClient::GetParser() {
    return m_pParser;
}

CQorClientAuth *CQorClient::GetClientAuth() {
    return m_pClientAuth;
}

CQorSocket *CQorClient::GetServiceSocket() {
    return m_pSocket;
}

// Stores the pointer and nothing more: the socket it replaces is neither closed nor freed here.
void CQorClient::SetServiceSocket(CQorSocket *socket) {
    m_pSocket = socket;
}

// The result points into this object, so it must not be deleted or used after the client is gone.
CTranslate *CQorClient::GetTranslate() {
    return &m_translate;
}

int32_t CQorClient::GetPendingValue() {
    return m_nPendingValue.load();
}

void CQorClient::SetPendingValue(int32_t value) {
    m_nPendingValue.store(value);
}

bool CQorClient::HasConnectedOnce() {
    return m_bHasConnectedOnce.load();
}

// Clears the request and the status counter together, as a new portal request or a configuration
// refresh needs. ResetStatusCounter clears the status one alone.
void CQorClient::ResetRequestCounters() {
    m_nRequestCounter.store(0);
    m_nStatusCounter.store(0);
}

void CQorClient::IncrementRequestCounter() {
    m_nRequestCounter.fetch_add(1);
}

int32_t CQorClient::GetRequestCounter() {
    return m_nRequestCounter.load();
}

void CQorClient::ResetStatusCounter() {
    m_nStatusCounter.store(0);
}

int32_t CQorClient::GetStatusCounter() {
    return m_nStatusCounter.load();
}

void CQorClient::IncrementStatusCounter() {
    m_nStatusCounter.fetch_add(1);
}

CString CQorClient::GetSamlAttributes() {
    return CString();
}

void CQorClient::SetSmallFlag(uint8_t value) {
    m_nSmallFlag.store(value);
}

uint8_t CQorClient::GetSmallFlag() {
    return m_nSmallFlag.load();
}

void CQorClient::SetUpgradeFlag(bool upgrade) {
    m_bUpgrade.store(upgrade);
}

bool CQorClient::GetUpgradeFlag() {
    return m_bUpgrade.load();
}

int32_t CQorClient::GetUserProfileType() {
    return m_nUserProfileType;
}

void CQorClient::HandleProxyUpdate(ObjDB *message) {
    (void)message;
}

// The flag feeds qor_compute_client_status, where a failed portal sign-in gives status 11 while it
// is set and may give -3 once it is cleared.
void CQorClient::SetAuthFailed(bool failed) {
    m_bAuthFailed.store(failed);
}

// This and the handlers below just log, so a client without the matching interface can receive the
// event without any change of state.
void CQorClient::NotifyUserBioMetricRequired() {
    QOR_DEBUG("NotifyUserBioMetricRequired: Not implemented.\n");
}

void CQorClient::HandleBiometricSignin() {
    QOR_DEBUG("HandleBiometricSignin: Not implemented.\n");
}

void CQorClient::HandleInvalidGateway() {
    QOR_DEBUG("HandleInvalidGateway: Not implemented.\n");
}

void CQorClient::HandlePasswordChange() {
    QOR_DEBUG("HandlePasswordChange: Not implemented.\n");
}

void CQorClient::HandleChallenge() {
    QOR_DEBUG("HandleChallenge: Not implemented.\n");
}

void CQorClient::HandleDisplayWelcomePage() {
    QOR_DEBUG("HandleDisplayWelcomePage: Not implemented.\n");
}

void CQorClient::HandleUserAcknowledge() {
    QOR_DEBUG("HandleUserAcknowledge: Not implemented.\n");
}

void CQorClient::HandleVqInstallFailed() {
    QOR_DEBUG("HandleVqInstallFailed: Not implemented.\n");
}

// CheckPasswordExpiry clears the day count and starts the one-day wait after this call, even when
// the body in use shows nothing, so an override has to deliver the notice itself.
void CQorClient::DisplayPortalPasswordExpireDay(int32_t days, const CString &message) {
    (void)days, (void)message;
    QOR_DEBUG("Not implemented.\n");
}

void CQorClient::DisplayGatewayPasswordExpireDay(int32_t days, const CString &message) {
    (void)days, (void)message;
    QOR_DEBUG("Not implemented.\n");
}

CString CQorClient::CopyText(const CString &text) {
    return CString(text);
}

// A null or empty name returns 0 before the list is asked.
int CQorClient::GetGatewayKind(const char *gateway) {
    // The credential handler is never made in the agent; a gateway of the
    // manual list counts as manual-only (4).
    if (!gateway || !*gateway)
        return 0;
    return CQorManualGateways::GetInstance()->LookupGateway(gateway) ? 4 : 0;
}

// Answers with the client's general network type; no separate value is kept here for the last
// credential request.
CString CQorClient::GetLastGatewayNetworkType() {
    return GetNetworkType();
}

// Returns false for a null path, a file that cannot be opened, a missing key or an overlong value.
// The first line containing the key decides, and later ones are not looked at.
bool IsRunningUbuntu(const char *path) {
    FILE *file = path ? fopen(path, "r") : nullptr;
    if (!file)
        return false;
    std::string text;
    char chunk[1024];
    size_t n;
    // Reading stops once 65536 bytes are held, which bounds memory if the path names something
    // huge. The limit is tested before each append, so the text can pass it by less than one
    // chunk.
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0 && text.size() < 65536)
        text.append(chunk, n);
    fclose(file);

    static const char kKey[] = "DISTRIB_DESCRIPTION=";
    size_t start = 0;
    // Using <= lets the last line be handled without a closing newline: end becomes text.size(),
    // and start then moves one past it and ends the loop. Empty text makes one harmless pass.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        size_t at = line.find(kKey);
        if (at != std::string::npos) {
            // The array size includes the terminating zero, so 21 - 1 skips the 20 characters of
            // the key. DISTRIB_DESCRIPTION="Ubuntu 22.04" leaves the quoted part, and the next
            // steps strip the quotes.
            std::string value = line.substr(at + sizeof(kKey) - 1);
            if (!value.empty() && value.front() == '"')
                value.erase(0, 1);
            if (!value.empty() && value.back() == '"')
                value.pop_back();
            if (value.size() > 63)
                return false;
            QOR_INFO("Current OS is %s.\n", value.c_str());
            // Lower-casing makes the search ignore case. The cast to unsigned char is needed
            // because tolower is undefined for negative values, which bytes above 127 can give.
            for (char &c : value)
                c = (char)tolower((unsigned char)c);
            return value.find("ubuntu") != std::string::npos;
        }
        start = end + 1;
    }
    return false;
}
