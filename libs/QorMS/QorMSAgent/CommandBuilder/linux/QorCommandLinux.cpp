/*
 * Adds what a Linux process knows about itself to the agent's requests and sends two requests of
 * its own. The identity and browser methods only add elements to a request that the caller made
 * and will send. The challenge and HIP methods build a whole request and queue it themselves.
 * Construction clears the inherited start and stop flags, so a new object counts as neither
 * started nor stopping.
 */
#include "QorCommandLinux.h"

#include <cstring>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QorBaseConfiguration.h"
#include "QorBaseReceiver.h"
#include "QorClient.h"
#include "QorFunctionString.h"
#include "qor_debug.h"

// The leading dot is kept: "a.b.c" gives ".b.c". A name without a dot and a null name both give an
// empty string.
CString qor_domain_of_host_name(const char *officialName) {
    if (officialName == nullptr)
        return CString();
    const char *dot = strchr(officialName, '.');
    return dot != nullptr ? CString(dot) : CString();
}

CQorCommandLinux::CQorCommandLinux() {
    m_bStarted.store(false);
    m_bStop.store(false);
    m_bStopping.store(false);
    m_bStopSent.store(false);
}

CQorCommandLinux::~CQorCommandLinux() = default;

int CQorCommandLinux::sendPortalInfoEx(const char *user, const char *password, bool withPreferredGateway) {
    // The builder escapes every value once; the texts are passed as stored.
    return CQorCommand::sendPortalInfoEx(user, password, withPreferredGateway);
}

CString CQorCommandLinux::GetHostDomain() {
    char host[254] = "";
    // A name cut to fit need not be terminated by gethostname, so the last byte is kept out of the
    // call and set to zero afterwards.
    if (gethostname(host, sizeof(host) - 1) != 0)
        return CString();
    host[sizeof(host) - 1] = '\0';
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    // Without this flag ai_canonname stays null and the domain would come out empty.
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
        QOR_DEBUG("CQorCommandLinux::AddUserIdentity - host name lookup failed\n");
        return CString();
    }
    // The name belongs to the address list, so the domain must be taken from it before the list is
    // freed.
    CString domain = qor_domain_of_host_name(found->ai_canonname);
    freeaddrinfo(found);
    return domain;
}

void CQorCommandLinux::AddUserIdentity(CQorFunctionString &request) {
    request.AddElementUInt("gid", static_cast<uint32_t>(getgid()));
    request.AddElementUInt("uid", static_cast<uint32_t>(getuid()));
    // The element is added even when the lookup yields an empty domain. The lookup runs anew for
    // each request and may wait on the resolver.
    request.AddElement("domain", GetHostDomain());
}

void CQorCommandLinux::insertBrowserType(CQorFunctionString &request) {
    // With no client, manager or record the request simply goes without this element.
    if (GetClient() == nullptr || GetConfigMgr() == nullptr)
        return;
    CQorBaseConfiguration *config = GetConfig();
    if (config == nullptr)
        return;
    if (config->m_bDefaultBrowser)
        request.AddElementUInt("default-browser", 4);
    else
        request.AddElement("default-browser", "-10");
}

bool CQorCommandLinux::SendChallengeMessage(const char *answer, const char *gateway) {
    // False means that nothing was queued.
    if (answer == nullptr || *answer == '\0')
        return false;
    CQorARString prefixed = qor_request_join("#", answer);
    CQorARString manual(qor_challenge_context().manual);
    CQorFunctionString request;
    request.InitRequest(0);
    request.AddElement("type", "challenge");
    request.AddElement("secure-id", prefixed);
    request.AddElement("gateway", gateway);
    request.AddElement("manual", manual);
    QueueRequest(request, true);
    return true;
}

bool CQorCommandLinux::SendHipRequest() {
    addCommand("<request><type>hip</type></request>", false);
    return true;
}
