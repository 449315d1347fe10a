// Show and last-state requests: the fourteen show contents (answered at once
// from the agent's data, or deferred to the service's next status through the
// show mode), retrieve-last and retrieve-last-state replaying the cached
// replies, and launch-ui.
#include "QorVqIParser.h"

#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorFunctionString.h"
#include "QorManualGateways.h"
#include "QorRegKey.h"
#include "QorSocket.h"
#include "QorUserInformation.h"
#include "QorVqIParserReplies.h"
#include "qor_debug.h"
#include "qor_linux.h"

namespace {

// Replies carry flags as these lower-case words; showConfig, showSslOnly and cliStatusToGUI all go
// through here, so a change of wording reaches each of those answers.
const char *YesNo(bool flag) {
    return flag ? "yes" : "no";
}

// Walks from client to manager to configuration and gives null as soon as one is missing. A caller
// that gets a non-null result may therefore use its client without a further test. The
// configuration stays the manager's; callers only borrow it.
CQorBaseConfiguration *ConfigOf(CQorClient *client) {
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    return mgr ? mgr->m_pConfig : nullptr;
}

// Works on its own copy, so the cached reply stays unmarked and the marker tells how things stand
// at each replay. The fallback counts only when nothing is cached. With "<response></response>"
// and a second instance running, the result is
// "<response><second-instance>true</second-instance></response>".
CString WithMarker(const CString &cached, const char *fallback) {
    CString reply = cached.IsEmpty() ? CString(fallback) : cached;
    // The marker is put in by replacing the closing tag, so a text without "</response>" passes
    // through unchanged.
    if (CQorSocket::IsOtherInstanceRunning())
        reply.Replace("</response>", "<second-instance>true</second-instance></response>");
    return reply;
}

// Whether a cached reply settles the GUI's start-up view: nothing cached, a
// status, or a step of the sign-in road the GUI still has to answer. A
// one-time notice (an MFA notice, a gateway failure, a command's result)
// replayed as the answer would leave an always-on GUI showing
// "Connecting..." and show the notice again at every GUI start.
bool SettlesGuiStartup(const CString &cached) {
    if (cached.IsEmpty())
        return true;
    const std::string text = cached.GetString();
    const size_t open = text.find("<type>");
    // A missing opening tag is passed on as npos, so the one test below covers both a missing
    // opening and a missing closing tag.
    const size_t close = open == std::string::npos ? open : text.find("</type>", open);
    if (close == std::string::npos)
        return false;
    // The 6 is the length of "<type>". For "<type>portal</type>" open is 0 and close is 12, so the
    // text starts at 6 and runs 12 - 0 - 6 = 6 characters: "portal".
    const std::string type = text.substr(open + 6, close - open - 6);
    // Matched exactly, case included. answerLastState sends the types that IsStep names another
    // way before it asks here, so from there only status, saml-pre-login, portal,
    // lock-down-notification, select_gateway and change-password-result can match.
    static const char *const kSettling[] = {
        "status",         "user_credential",        "saml-pre-login",        "challenge",
        "portal",         "lock-down-notification", "invalid_server_cert",   "invalid-gateway",
        "select_gateway", "change-password",        "change-password-result"};
    for (const char *name : kSettling)
        if (type == name)
            return true;
    return false;
}

}  // namespace

// Picks one branch by the content field, ignoring case. A branch either fills the reply, which is
// relayed at the end under "show", or reports that nothing is to be sent from here.
void CQorParser::handleVqiShow(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseStatsMgr *stats = client ? client->GetStatsMgr() : nullptr;
    // The branches below use the manager, its configuration, the user information and the
    // statistics without testing them again, so a new branch that needs another object must add it
    // here. A request that fails this test is logged and gets no answer.
    if (!request || !mgr || !mgr->m_pConfig || !mgr->m_pUserInfo || !stats || !stats->GetStats() ||
        !client->GetCommand()) {
        QOR_ERROR("CQorParser::handleVqiShow - obj is empty.\n");
        return;
    }
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.SetRootElement("response");
    CString content = getRequestField(request, "content");
    // True while the reply is to be sent by this call. A helper returns false when the answer
    // comes later through the show mode, or when the data it needs is missing.
    bool now = true;
    if (content.CompareNoCase("status") == 0) {
        now = showStatus(reply);
    } else if (content.CompareNoCase("details") == 0) {
        now = showDetails(reply);
    } else if (content.CompareNoCase("statistics") == 0) {
        now = showStatistics(reply);
    } else if (content.CompareNoCase("version") == 0) {
        reply.AddElement("type", "version");
        reply.AddElement("version", "1.2.0.5917");
    } else if (content.CompareNoCase("error") == 0) {
        reply.AddElement("type", "errors");
        reply.AddElement("error", stats->GetStats()->Get(QOR_STATS_ERROR));
    } else if (content.CompareNoCase("manual-gateway") == 0) {
        now = showManualGateways(reply);
    } else if (content.CompareNoCase("notification") == 0) {
        now = VqiShowNotification(reply);
    } else if (content.CompareNoCase("welcome-page") == 0) {
        now = showWelcomePage(reply, request);
    } else if (content.CompareNoCase("help") == 0) {
        reply.AddElement("type", "help");
        reply.AddElement("location", g_csHelpPagePath);
    } else if (content.CompareNoCase("host-state") == 0) {
        // The report is asked for before its path goes into the reply, because the receiver may
        // open the file as soon as it has the path.
        mgr->WriteHipReport();
        reply.AddElement("type", "host-state");
        reply.AddElement("location", g_csHipReportPath);
    } else if (content.CompareNoCase("config") == 0) {
        now = showConfig(reply);
    } else if (content.CompareNoCase("ssl-only") == 0) {
        now = showSslOnly(reply);
    } else if (content.CompareNoCase("launch-ui") == 0) {
        reply.AddElement("type", "start-gui");
    }
    // For a deferred content the return here is what prevents a second, empty answer beside the
    // one the status brings.
    if (!now || reply.GetDocument().IsEmpty())
        return;
    QOR_DEBUG("CQorParser::handleVqiShow - %s\n", reply.GetString());
    client->RelayToUI("show", reply.GetDocument());
}

void CQorParser::askStatus() {
    CQorClient *client = GetClient();
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!command)
        return;
    // With a service link the request only goes out here, and the answer comes with the service's
    // status. Without one the answer is produced inside this call, so callers must have set up
    // everything the reply depends on beforehand.
    if (client->IsConnected()) {
        command->SendStatusMessage();
        return;
    }
    // A status request would wait for the service's return. A link that went
    // while a tunnel stood is told first (the monitor may not have seen it
    // yet), and that status is the answer.
    QOR_DEBUG("CQorParser::askStatus - no service link: the agent's own status answers.\n");
    // A true result means the loss was reported and that status has gone out, so the agent's own
    // status is sent only on false. The asker gets one status, not two.
    if (!client->ReportServiceLost())
        responseToUI("status");
}

// The deferred contents share this: disabled answers at once, else a status
// request goes out and the reply builder answers under the given mode.
static bool qor_show_deferred(CQorParser *parser, std::atomic<int> &mode, int value,
                              CQorFunctionString &reply) {
    CQorClient *client = parser->GetClient();
    // A null client gives a null configuration, so this test also guards the client call after it.
    CQorBaseConfiguration *config = ConfigOf(client);
    if (!config || !client->GetCommand())
        return false;
    // Tested before the mode is touched: a disabled agent answers from here and leaves no mode set
    // for a status that was never asked for.
    if (config->m_bDisabled) {
        reply.AddElement("type", "status");
        reply.AddElement("state", "disabled");
        return true;
    }
    // The mode has to be stored before the status is asked for. Without a service link askStatus
    // answers before it returns, and a mode stored afterwards would miss that reply.
    mode.store(value);
    parser->askStatus();
    // Tells handleVqiShow to drop its own reply object, since the answer goes out by the status
    // path.
    return false;
}

bool CQorParser::showStatus(CQorFunctionString &reply) {
    // The show modes are 1 for status, 2 for details, 3 for statistics and 4 for manual gateways.
    // They are the only thing that tells the reply builder which content was asked for, so they
    // must stay distinct and agree with it.
    return qor_show_deferred(this, m_nShowMode, 1, reply);
}

bool CQorVqIParser::showDetails(CQorFunctionString &reply) {
    return qor_show_deferred(this, m_nShowMode, 2, reply);
}

bool CQorVqIParser::showStatistics(CQorFunctionString &reply) {
    return qor_show_deferred(this, m_nShowMode, 3, reply);
}

bool CQorVqIParser::showManualGateways(CQorFunctionString &reply) {
    return qor_show_deferred(this, m_nShowMode, 4, reply);
}

bool CQorParser::VqiShowNotification(CQorFunctionString &reply) {
    reply.AddElement("type", "notification");
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    list->Lock();
    bool any = false;
    // Stops at the first gateway with at least one notification; a gateway without a response, or
    // with a count of 0, does not count.
    for (QorGatewayRecord *r = list->m_pGateways; r && !any; r = r->next)
        any = r->hipResponse != nullptr && r->hipResponse->count > 0;
    // Released before the page is written, because writeNotificationsPage takes the same lock
    // itself. The list may change in between, so the page is built from a second walk and not from
    // what was found here.
    list->Unlock();
    // Without notifications the answer has the type but no location, and no page is written.
    if (!any) {
        QOR_DEBUG("CQorParser::VqiShowNotification - no notification found.\n");
        return true;
    }
    CString path(g_qor_log_dir);
    path += "/VqNotifications.html";
    (void)writeNotificationsPage(path);
    reply.AddElement("location", path);
    return true;
}

bool CQorParser::writeNotificationsPage(CString &path) {
    CString page("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<notifications>\n");
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    list->Lock();
    for (QorGatewayRecord *r = list->m_pGateways; r; r = r->next) {
        if (!r->hipResponse)
            continue;
        // The entries pointer is part of the loop condition, so a response with a count but no
        // array adds nothing.
        for (int32_t i = 0; i < r->hipResponse->count && r->hipResponse->entries; i++) {
            const QorHipNotificationEntry &e = r->hipResponse->entries[i];
            CString line;
            line.Format("<notification><name>%s</name><message>%s</message></notification>\n", e.name,
                        e.message);
            page += line;
        }
    }
    // The page is complete in memory by now, so the file is written without holding up other users
    // of the gateway list.
    list->Unlock();
    page += "</notifications>";
    if (!qor_write_private_file(path, page, static_cast<size_t>(page.GetLength()))) {
        QOR_ERROR("CQorParser::writeNotificationsPage - cannot write the notifications page.\n");
        return false;
    }
    return true;
}

// One content serves as both query and setting. Without a display-welcome value it reports the
// page paths and the two flags; with one it stores the choice and adds nothing to the reply.
bool CQorParser::showWelcomePage(CQorFunctionString &reply, ObjDB *request) {
    CQorBaseConfiguration *config = ConfigOf(GetClient());
    if (!config)
        return false;
    CString display = getRequestField(request, "display-welcome");
    if (display.IsEmpty()) {
        reply.AddElement("type", "welcome-page");
        reply.AddElement("location", g_csWelcomePagePath);
        reply.AddElementUInt("allow-hide-welcome", config->m_bEnableHideWelcomePage ? 1 : 0);
        reply.AddElementUInt("display-welcome", config->m_bDisplayWelcome ? 1 : 0);
        reply.AddElement("location-help", g_csHelpPagePath);
        return true;
    }
    // Only "1" turns the page on; other values, such as "0" or "true", turn it off. The flag in
    // memory and the stored DisplayWelcome value are changed together so that they agree.
    config->m_bDisplayWelcome = display.CompareNoCase("1") == 0;
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "Settings", false);
    key.SetValueInt("DisplayWelcome", config->m_bDisplayWelcome ? 1 : 0);
    return true;
}

bool CQorParser::showConfig(CQorFunctionString &reply) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    if (!mgr || !mgr->m_pConfig || !mgr->m_pUserInfo)
        return false;
    reply.AddElement("type", "config");
    reply.AddElement("portal", mgr->m_pUserInfo->GetPortal());
    reply.AddElement("username", mgr->m_pUserInfo->GetUserName());
    reply.AddElement("on-demand", YesNo(mgr->m_pConfig->m_bOnDemand));
    reply.AddElement("disabled", YesNo(mgr->m_pConfig->m_bDisabled));
    // Taken from the configuration, while the portal element above comes from the user
    // information, so the two can differ.
    reply.AddElement("last-url", mgr->m_pConfig->m_csPortal);
    return true;
}

bool CQorParser::showSslOnly(CQorFunctionString &reply) {
    CQorBaseConfiguration *config = ConfigOf(GetClient());
    if (!config)
        return false;
    CString result(YesNo(config->m_bLocalSslEnabled));
    // Any selection but 2 marks the setting as fixed. The note is joined without a space: an
    // enabled setting with selection 1 reads "yes(Not allowed to change)".
    if (config->m_nSslOnlySelection != 2)
        result += "(Not allowed to change)";
    reply.AddElement("type", "ssl-only");
    reply.AddElement("result", result);
    return true;
}

// Adds the figures only for a standing tunnel. On false the reply is untouched, so the caller can
// still fill it another way.
bool CQorParser::appendConnectedDetails(CQorFunctionString &reply) {
    CQorClient *client = GetClient();
    CQorBaseStatsMgr *statsMgr = client ? client->GetStatsMgr() : nullptr;
    CQorBaseStats *stats = statsMgr ? statsMgr->GetStats() : nullptr;
    if (!stats)
        return false;
    // Either text is enough: the tunnel counts as down only when neither the status nor the state
    // says connected, in whatever case.
    if (stats->Get(QOR_STATS_STATUS).CompareNoCase("Connected") != 0 &&
        stats->Get(QOR_STATS_STATE).CompareNoCase("connected") != 0)
        return false;
    // Elements come out in the order of this table, each with the statistics text as it stands, so
    // a further figure needs only a row here.
    const struct {
        const char *name;
        QorStatsText which;
    } rows[] = {{"ipv4", QOR_STATS_LOCAL_IP},
                {"ipv6", QOR_STATS_LOCAL_IPV6},
                {"gwip", QOR_STATS_SERVER_IP},
                {"protocol", QOR_STATS_PROTOCOL},
                {"uptime", QOR_STATS_UPTIME},
                {"byte-in", QOR_STATS_BYTE_RECEIVED},
                {"byte-out", QOR_STATS_BYTE_SENT},
                {"packet-in", QOR_STATS_PACKET_RECEIVED},
                {"packet-out", QOR_STATS_PACKET_SENT},
                {"pacekt-in-error", QOR_STATS_INCORRECT_PACKET_RECEIVED},
                {"pacekt-out-error", QOR_STATS_INCORRECT_PACKET_SENT}};
    for (const auto &row : rows)
        reply.AddElement(row.name, stats->Get(row.which));
    return true;
}

void CQorVqIParser::handleVqiRetrieveLast(ObjDB *) {
    CQorClient *client = GetClient();
    CQorBaseConfiguration *config = ConfigOf(client);
    if (!config) {
        QOR_DEBUG("CQorVqIParser::handleVqiRetrieveLast - obj is empty.\n");
        return;
    }
    // A disabled agent answers with a status made now, since the cached reply may date from before
    // it was disabled.
    if (config->m_bDisabled) {
        responseToUI("status");
        return;
    }
    client->RelayToUI("retrieve-last", WithMarker(m_strLastReply, "<response></response>"));
}

// The answer itself: the step still waiting for its answer; else the last
// reply when it settles the start-up view and is no step (a step that no
// longer waits is not asked again); else a fresh status.
void CQorVqIParser::answerLastState(CQorClientLinux *client) {
    // WaitingStep may first drop a step whose service link has ended, so it is asked before the
    // last reply is looked at. The result refers to the text inside m_replay; WithMarker makes the
    // copy that is sent.
    const CString &step = m_replay.WaitingStep();
    if (!step.IsEmpty()) {
        const CString reply = WithMarker(step, "");
        QOR_DEBUG("CQorVqIParser::handleVqiRetrieveLastState - the step waiting for its answer: %s\n",
                  qor_reply_log_copy(reply).GetString());
        client->SendToGUI("retrieve-last-state", reply);
    } else if (CQorVqIReplay::IsStep(CQorVqIReplay::TypeOf(m_strLastReply))) {
        QOR_DEBUG(
            "CQorVqIParser::handleVqiRetrieveLastState - the last step was answered or its sign-in ended; "
            "answering with the status\n");
        responseToUI("status");
    } else if (SettlesGuiStartup(m_strLastReply)) {
        CString reply =
            WithMarker(m_strLastReply, "<response><type>status</type><state>unknown</state></response>");
        QOR_DEBUG("CQorVqIParser::handleVqiRetrieveLastState - %s\n", reply.GetString());
        client->SendToGUI("retrieve-last-state", reply);
    } else {
        QOR_DEBUG(
            "CQorVqIParser::handleVqiRetrieveLastState - last reply is a notice; answering with the "
            "status\n");
        responseToUI("status");
    }
}

// Sends in a fixed order: the answer, then the cached HIP texts, then the kept notices. The GUI so
// has its start-up view before the extras arrive.
void CQorVqIParser::handleVqiRetrieveLastState(ObjDB *) {
    CQorClientLinux *client = GetLinuxClient();
    CQorBaseConfiguration *config = ConfigOf(client);
    if (!config) {
        QOR_DEBUG("CQorVqIParser::handleVqiRetrieveLastState - obj is empty.\n");
        return;
    }
    if (config->m_bDisabled) {
        responseToUI("status");
    } else {
        answerLastState(client);
        // These are sent as cached, without the second-instance marker, and under the same command
        // name as the answer.
        for (const CString *cached : {&m_strLastHipReport, &m_strLastHipNotifications, &m_strLastHip}) {
            if (cached->IsEmpty())
                continue;
            QOR_DEBUG("CQorVqIParser::handleVqiRetrieveLastState - %s\n", cached->GetString());
            client->SendToGUI("retrieve-last-state", *cached);
        }
        // Cleared only after the cached texts have gone out, so that the replay comes first.
        m_bHoldReplies.store(false);
    }
    // After the answer, once: the notices no GUI was sent since the last one left.
    if (!client->IsGuiConnected())
        return;
    for (CString &notice : m_replay.TakeNotices()) {
        QOR_DEBUG("CQorVqIParser::handleVqiRetrieveLastState - a notice sent while no GUI was linked: %s\n",
                  qor_reply_log_copy(notice).GetString());
        client->SendToGUI(CQorVqIReplay::TypeOf(notice), notice);
        // TakeNotices returned copies, so this wipes only the sent one. The kept text stays in
        // m_replay until the GUI connection has lasted long enough.
        qor_wipe_cstring(notice);
    }
}

void CQorVqIParser::handleLaunchUI(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    if (!request || !mgr || !mgr->m_pConfig || !mgr->m_pUserInfo) {
        QOR_ERROR("CQorVqIParser::handleLaunchUI - obj is empty.\n");
        return;
    }
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.AddElement("type", "start-gui");
    // Same type as the show content launch-ui, but relayed under the command name "start-gui"
    // instead of "show".
    client->RelayToUI("start-gui", reply.GetDocument());
}

void CQorVqIParser::cliStatusToGUI(bool suspended) {
    CQorClientLinux *client = GetLinuxClient();
    CQorBaseStatsMgr *stats = client ? client->GetStatsMgr() : nullptr;
    if (!client || !stats || !stats->GetStats() || !ConfigOf(client) || !m_pReceiver) {
        QOR_ERROR("CQorVqIParser::cliStatusToGUI - obj is empty.\n");
        return;
    }
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.SetRootElement("response");
    reply.AddElement("type", "status");
    reply.AddElement("ui-suspended", YesNo(suspended));
    // Goes by SendToGUI, not RelayToUI as the show answers do, because this tells the GUI about
    // the command line's action.
    client->SendToGUI("status", reply.GetDocument());
}
