// The status, details and statistics replies and the gateway lists. Called
// by responseToUI with the parser lock and the client mutex held; the gateway
// list's lock is taken only while its records are read. Every name, address
// and time put into a list is XML-escaped once; the list itself goes into
// the reply as built XML.
#include "QorVqIParserReplies.h"

#include <cstring>

#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorClientLinux.h"
#include "QorFunctionString.h"
#include "QorManualGateways.h"
#include "QorReceiverLinux.h"
#include "QorRegKey.h"
#include "QorUserInformation.h"

namespace {

// Record fields are fixed-size arrays that may be filled to the last byte without a terminator, so
// the scan stops at the field size. "paris" in a 64-byte field gives 5 characters; a field with no
// terminator gives all 64.
CString FieldText(const char *field, size_t size) {
    return CString(field, static_cast<int>(strnlen(field, size)));
}

// The result is ready for XML that is built by hand. Comparisons need the plain text from
// FieldText instead, because an escaped "&" no longer equals the one in the settings.
CString Escaped(const char *field, size_t size) {
    return qor_xml_escape_all(FieldText(field, size));
}

// Holds plain, unescaped text, as it is compared with record fields and not written out. A member
// stays empty when its setting cannot be read.
struct PreferredGateway {
    CString name;
    CString address;
};

// Read before the list's lock is taken: the settings file has its own lock.
PreferredGateway ReadPreferredGateway() {
    PreferredGateway preferred;
    char value[512];
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorMSAgent", false);
    // GetValue returns 0 on success. Both reads share one buffer, so the name must be copied into
    // its CString before the second read overwrites it.
    if (key.GetValue("PreferredGateway", value, sizeof(value)) == 0)
        preferred.name = value;
    if (key.GetValue("PreferredGatewayAddress", value, sizeof(value)) == 0)
        preferred.address = value;
    return preferred;
}

// Name and address must both match, ignoring case. Two gateways with the same description but
// different addresses are therefore told apart, and at most the one with the saved address is
// marked.
bool IsPreferred(const QorGatewayRecord *r, const PreferredGateway &preferred) {
    return FieldText(r->description, sizeof(r->description)).CompareNoCase(preferred.name) == 0 &&
           FieldText(r->gateway, sizeof(r->gateway)).CompareNoCase(preferred.address) == 0;
}

// Neither the tag nor the value is escaped here. Callers pass literal tags and values that are
// already escaped or cannot need it, such as yes/no and a formatted number.
void AppendTagged(CString &out, const char *tag, const CString &escaped) {
    out += "<";
    out += tag;
    out += ">";
    out += escaped;
    out += "</";
    out += tag;
    out += ">";
}

// Wraps the entries and adds them raw; a second escape at this point would turn the entry tags
// into text. A list with no records still yields an empty gateway-list element.
void AppendList(CQorFunctionString &reply, const CString &entries) {
    CString element("<gateway-list>");
    element += entries;
    element += "</gateway-list>";
    reply.AppendRawXml(element);
}

}  // namespace

// Walks the list to the first record with a tunnel and copies its plain text out while the lock is
// held. Both results are emptied first, so two empty strings mean there is no list or no record
// with a tunnel.
void CQorVqIParser::getConnectedGatewayName(CString &address, CString &name) {
    address.Empty();
    name.Empty();
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    if (!list)
        return;
    list->Lock();
    for (const QorGatewayRecord *r = list->m_pGateways; r; r = r->next) {
        if (r->tunnel) {
            address = FieldText(r->gateway, sizeof(r->gateway));
            name = FieldText(r->description, sizeof(r->description));
            break;
        }
    }
    list->Unlock();
}

// Uses the same walk as getConnectedGatewayName, so it picks the first record with a tunnel. The
// location is empty when there is none, or when that record has no location.
void CQorVqIParser::getConnectedGatewayLocation(CString &location) {
    location.Empty();
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    if (!list)
        return;
    list->Lock();
    for (const QorGatewayRecord *r = list->m_pGateways; r; r = r->next) {
        if (r->tunnel) {
            location = FieldText(r->location, sizeof(r->location));
            break;
        }
    }
    list->Unlock();
}

// Short form of the list, used when no GUI is connected. If the list object does not exist the
// reply gets no gateway-list element, which differs from the empty element written for a list
// without records.
void CQorVqIParser::appendGatewayList(CQorFunctionString &reply) {
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    if (!list)
        return;
    PreferredGateway preferred = ReadPreferredGateway();
    CString entries;
    list->Lock();
    for (const QorGatewayRecord *r = list->m_pGateways; r; r = r->next) {
        entries += "<gateway>";
        AppendTagged(entries, "name", Escaped(r->description, sizeof(r->description)));
        AppendTagged(entries, "ip", Escaped(r->gateway, sizeof(r->gateway)));
        // The manual and preferred elements appear just when they are true, while tunnel is
        // written as yes or no for each record. A reader must take a missing element as no.
        if (r->manual)
            entries += "<manual>yes</manual>";
        AppendTagged(entries, "tunnel", qor_reply_yes_no(r->tunnel));
        if (IsPreferred(r, preferred))
            entries += "<preferred>yes</preferred>";
        entries += "</gateway>";
    }
    list->Unlock();
    AppendList(reply, entries);
}

// Full form for the GUI. Unlike appendGatewayList it changes the parser, because it uses up the
// pending password-expiry notice.
void CQorVqIParser::appendGatewayListDetailed(CQorFunctionString &reply) {
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    if (!list)
        return;
    PreferredGateway preferred = ReadPreferredGateway();
    CString entries;
    list->Lock();
    for (const QorGatewayRecord *r = list->m_pGateways; r; r = r->next) {
        entries += "<gateway>";
        AppendTagged(entries, "name", Escaped(r->description, sizeof(r->description)));
        AppendTagged(entries, "ip", Escaped(r->gateway, sizeof(r->gateway)));
        AppendTagged(entries, "tunnel", qor_reply_yes_no(r->tunnel));
        CString priority;
        priority.Format("%d", r->priority);
        AppendTagged(entries, "priority", priority);
        AppendTagged(entries, "auth", qor_reply_yes_no(r->authenticated));
        // A networkType of 1 is reported as internal; other values give no.
        AppendTagged(entries, "internal", qor_reply_yes_no(r->networkType == 1));
        if (r->manual)
            entries += "<manual>yes</manual>";
        if (IsPreferred(r, preferred))
            entries += "<preferred>yes</preferred>";
        // Writing the notice also clears the member, so later detailed lists go without it until
        // it is set again. If the list has no records, the loop body does not run and the notice
        // waits for a later reply.
        if (!m_strGatewayPwdExpiryMsg.IsEmpty()) {
            // Only the first entry written carries the notice.
            AppendTagged(entries, "passwd-expire-days", qor_xml_escape_all(m_strGatewayPwdExpiryMsg));
            m_strGatewayPwdExpiryMsg.Empty();
        }
        if (r->tunnel) {
            AppendTagged(entries, "login-time", Escaped(r->loginTime, sizeof(r->loginTime)));
            AppendTagged(entries, "lifetime", Escaped(r->lifetime, sizeof(r->lifetime)));
        }
        entries += "</gateway>";
    }
    list->Unlock();
    AppendList(reply, entries);
}

void CQorVqIParser::buildStatusReply(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseConfiguration *config = ctx.config;
    // State and network are read once, so the reported state and the later choice of whether to
    // send a list rest on the same values.
    const CString state = ctx.stats->Get(QOR_STATS_STATE);
    const CString network = ctx.receiver->GetNetworkType();
    const bool internal = network.CompareNoCase("internal") == 0;
    reply.AddElement("type", "status");
    // The disabled flag overrides whatever the statistics say; otherwise qor_reply_state derives
    // the text from state, network and the discover flag.
    reply.AddElement("state", config->m_bDisabled
                                  ? CString("disabled")
                                  : qor_reply_state(state, network, config->m_bDiscoverReady));
    reply.AddElement("error", ctx.stats->Get(QOR_STATS_ERROR));
    const bool connected = state.CompareNoCase("Connected") == 0;
    if (connected) {
        CString location;
        getConnectedGatewayLocation(location);
        reply.AddElement("location", location);
    }
    // A reply in another state ends here with type, state and error. The state names must match in
    // full, apart from case, including the final dot of "OnDemand mode.". An internal network gets
    // the rest in whatever state it is.
    if (!(connected || state.CompareNoCase("Discovery complete") == 0 ||
          state.CompareNoCase("OnDemand mode.") == 0 || state.CompareNoCase("Disconnected") == 0 || internal))
        return;
    if (config->GetSaveCredentialPolicy() != 0 && ctx.userInfo)
        reply.AddElement("user-name", ctx.userInfo->GetUserName());
    // Just the GUI branch spends the password-expiry notice, so a status request made without a
    // GUI leaves it for the next detailed list.
    if (ctx.guiConnected) {
        reply.AddElement("network-type", network);
        appendGatewayListDetailed(reply);
    } else {
        appendGatewayList(reply);
    }
}

void CQorVqIParser::buildDetailsReply(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseStats *stats = ctx.stats;
    // The statistics lock is held across all the reads below, so the addresses, protocol and
    // uptime are taken in one hold.
    stats->Lock();
    reply.AddElement("type", "details");
    reply.AddElement("ipv4", stats->Get(QOR_STATS_LOCAL_IP));
    reply.AddElement("ipv6", stats->Get(QOR_STATS_LOCAL_IPV6));
    // The IPv6 server address is preferred, and the IPv4 one is used when it is empty.
    CString server = stats->Get(QOR_STATS_SERVER_IPV6);
    if (server.IsEmpty())
        server = stats->Get(QOR_STATS_SERVER_IP);
    reply.AddElement("gwip", server);
    reply.AddElement("protocol", stats->Get(QOR_STATS_PROTOCOL));
    reply.AddElement("uptime", stats->Get(QOR_STATS_UPTIME));
    stats->Unlock();
    // The gateway lookups take the list's lock, so they run after the statistics lock is released
    // and the two are not nested here.
    CString location;
    getConnectedGatewayLocation(location);
    reply.AddElement("location", location);
    CString address;
    CString name;
    getConnectedGatewayName(address, name);
    // The element gwname carries the gateway's address and gwdescr its description. Each is left
    // out when empty, while location above is written even if empty.
    if (!address.IsEmpty())
        reply.AddElement("gwname", address);
    if (!name.IsEmpty())
        reply.AddElement("gwdescr", name);
}

void CQorVqIParser::buildStatisticsReply(const QorReplyContext &ctx, CQorFunctionString &reply) {
    CQorBaseStats *stats = ctx.stats;
    // One hold covers all six counters, so incoming and outgoing figures are read together.
    stats->Lock();
    reply.AddElement("type", "statistics");
    reply.AddElement("byte-in", stats->Get(QOR_STATS_BYTE_RECEIVED));
    reply.AddElement("byte-out", stats->Get(QOR_STATS_BYTE_SENT));
    reply.AddElement("packet-in", stats->Get(QOR_STATS_PACKET_RECEIVED));
    reply.AddElement("packet-out", stats->Get(QOR_STATS_PACKET_SENT));
    reply.AddElement("packet-in-error", stats->Get(QOR_STATS_INCORRECT_PACKET_RECEIVED));
    reply.AddElement("packet-out-error", stats->Get(QOR_STATS_INCORRECT_PACKET_SENT));
    stats->Unlock();
}
