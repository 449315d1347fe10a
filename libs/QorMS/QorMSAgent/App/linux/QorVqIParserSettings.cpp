// Settings and housekeeping requests: log level, host-information resubmit,
// configuration refresh, preferred gateway, the SSL-only choice and the GUI's
// configuration snapshot, the mandate answer, session extension, and the
// report and diagnostics requests, with their replies.
#include "QorVqIParser.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorFunctionString.h"
#include "QorManualGateways.h"
#include "QorRegKey.h"
#include "QorUserInformation.h"
#include "qor_debug.h"

namespace {

// Turns a null string into "", because a null passed to a %s format is undefined. The pointer
// belongs to the argument, so a result taken from a temporary is valid just until the end of the
// calling expression.
const char *Text(const CString &s) {
    return s.GetString() ? s.GetString() : "";
}

const char *YesNo(bool flag) {
    return flag ? "yes" : "no";
}

// Settings for a portal sit in a subsection: portal "alpha" gives Settings\alpha, and an empty
// portal gives plain Settings.
CString SectionFor(const CString &portal) {
    CString section("Settings");
    if (!portal.IsEmpty()) {
        section += "\\";
        section += portal;
    }
    return section;
}

}  // namespace

// Applies a log level in three places: this process at once, the settings, and the service through
// a command. An unknown name changes none of them and is answered with an error.
void CQorParser::handleVqiSet(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !command) {
        QOR_ERROR("CQorParser::handleVqiSet - obj is empty.\n");
        return;
    }
    static const char *const names[] = {"error", "warning", "info", "debug", "dump"};
    CString level = getRequestField(request, "level");
    // 0 means no name matched. The numbers start at 2, so error is 2, warning 3, info 4, debug 5
    // and dump 6. The order of the names array therefore fixes the stored values, and inserting a
    // name would shift those after it.
    int chosen = 0;
    for (int i = 0; i < 5; i++)
        if (level.CompareNoCase(names[i]) == 0)
            chosen = i + 2;
    if (chosen == 0) {
        respondSetToUI("DebugLevel is off bound.\n");
        return;
    }
    g_qor_log_level = chosen;
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorMSAgent", false);
    key.SetValueInt("DebugLevel", chosen);
    // The chosen level is a single digit, so the text is 66 characters long and fits the buffer.
    char text[128];
    snprintf(text, sizeof(text), "<request><type>setdebug</type><debuglevel>%d</debuglevel></request>",
             chosen);
    command->addCommand(text, false);
    respondSetToUI("");
}

// An empty error string means success. Otherwise the state is failed and the text is added as the
// error.
void CQorParser::respondSetToUI(const CString &error) {
    CQorClient *client = GetClient();
    if (!client)
        return;
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.SetRootElement("response");
    reply.AddElement("type", "set");
    if (error.IsEmpty()) {
        reply.AddElement("state", "success");
    } else {
        reply.AddElement("state", "failed");
        reply.AddElement("error", error);
    }
    client->RelayToUI("set", reply.GetDocument());
}

// With create set, the name is made once from the process number and returned whether or not the
// file exists; process 4321 gives _hc_4321. Without it, the name is returned just if it was made
// earlier and the file is there, else the result is empty. The name has no directory, so it is
// relative to the working directory.
CString CQorParser::getHipFilePath(bool create) {
    static CString s_path;
    if (create && s_path.IsEmpty()) {
        char name[64];
        snprintf(name, sizeof(name), "_hc_%d", static_cast<int>(getpid()));
        s_path = name;
    }
    struct stat st;
    // With create set, the stat call is skipped, so a caller about to write the file gets its name
    // before it exists.
    if (!s_path.IsEmpty() && (create || stat(s_path, &st) == 0))
        return s_path;
    return CString();
}

// Asks the service to send the host information again, provided the configuration permits it. The
// reply reports that the command was queued, not that the service has finished.
void CQorParser::handleVqiResubmit(ObjDB *request) {
    CQorClient *client = GetClient();
    if (!request || !client) {
        QOR_ERROR("CQorParser::handleVqiResubmit - obj is empty.\n");
        return;
    }
    CQorConfigMgrLinux *mgr = client->GetConfigMgr();
    CQorCommandLinux *command = client->GetCommand();
    bool ok = false;
    if (mgr && mgr->m_pConfig && mgr->m_pConfig->m_bResubmitHostInfo && command) {
        // The path is empty when no file has been written yet, and the request then carries an
        // empty path element. It is escaped because it goes into XML built with Format.
        CQorARString path = qor_request_escape(getHipFilePath(false));
        CString text;
        text.Format("<request><type>hip</type><path>%s</path></request>", Text(path));
        command->addCommand(text, false);
        ok = true;
    }
    respondResubmitToUI(ok);
}

// Both answers are fixed text with nothing inserted, so no escaping is needed. The failure text
// names the administrator's setting as the cause.
void CQorParser::respondResubmitToUI(bool success) {
    CQorClient *client = GetClient();
    if (!client)
        return;
    if (success)
        client->RelayToUI("resubmit", "<response><type>resubmit</type><state>success</state></response>");
    else
        client->RelayToUI("resubmit",
                          "<response><type>resubmit</type><state>failed</state><error>This command has "
                          "been disabled by the administrator. Please contact your IT "
                          "administrator.</error></response>");
}

// The request is checked for presence and its fields are not read. No answer is sent to the GUI
// from here.
void CQorVqIParser::handleRefreshConfiguration(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !command) {
        QOR_ERROR("CQorVqIParser::handleRefreshConfiguration - obj is empty.\n");
        return;
    }
    command->addCommand("<request><type>refresh-configuration</type></request>", false);
}

// An empty name clears the preference, a known name stores it, and an unknown name is answered
// with an error and the current list. A name is matched against gateways the user added manually,
// by description or address and ignoring case.
void CQorVqIParser::handleVqiSetPreferredGateway(ObjDB *request) {
    CQorClient *client = GetClient();
    if (!request || !client || !client->GetCommand()) {
        QOR_ERROR("CQorVqIParser::handleVqiSetPreferredGateway - obj is empty.\n");
        return;
    }
    CString name = getRequestField(request, "name");
    CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorMSAgent", false);
    // Clearing writes empty strings to both settings, so no old address is left beside an empty
    // name.
    if (name.IsEmpty()) {
        key.SetValueString("PreferredGateway", "");
        key.SetValueString("PreferredGatewayAddress", "");
        client->QorVqSSetPreferredGateway("", "");
        respondSetPreferredGatewayToUI();
        return;
    }
    CQorManualGateways *list = CQorManualGateways::GetInstance();
    CString foundName, foundAddress;
    bool found = false;
    list->Lock();
    // The loop ends at the first match, so with duplicate names the earlier record wins. Name and
    // address are copied while the lock is held, because the record belongs to the list.
    for (QorGatewayRecord *r = list->m_pGateways; r && !found; r = r->next) {
        if (r->manual && (strcasecmp(r->description, name) == 0 || strcasecmp(r->gateway, name) == 0)) {
            found = true;
            foundName = r->description;
            foundAddress = r->gateway;
        }
    }
    // Must be released before the error branch, since appendGatewayList takes this lock itself.
    list->Unlock();
    if (!found) {
        CQorFunctionString reply;
        reply.InitRequest(0);
        reply.SetRootElement("response");
        reply.AddElement("type", "select_gateway");
        reply.AddElement("error", "Gateway not found!");
        appendGatewayList(reply);
        client->RelayToUI("select_gateway", reply.GetDocument());
        return;
    }
    // The record's own spelling and address are stored, not the text the user typed. IsPreferred
    // compares both, so they have to be written as a pair.
    key.SetValueString("PreferredGateway", Text(foundName));
    key.SetValueString("PreferredGatewayAddress", Text(foundAddress));
    respondSetPreferredGatewayToUI();
}

void CQorVqIParser::respondSetPreferredGatewayToUI() {
    CQorClient *client = GetClient();
    if (!client)
        return;
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.AddElement("type", "set-preferred-gateway");
    CString out = reply.GetDocument();
    // No root element is set here, so the document is built with the request root and renamed
    // afterwards. The pattern leaves out the opening bracket and slash, so one call changes both
    // the opening and closing tags. The type value does not contain the pattern.
    out.Replace("request>", "response>");
    client->RelayToUI("set-preferred-gateway", out);
}

// Stores the user's choice between SSL and the default tunnel, which is permitted just while the
// portal's selection value is 2. Any other value leaves configuration and settings alone and gives
// a failed reply.
void CQorVqIParser::handleSetSslOnlySelection(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    if (!request || !config || !mgr->m_pUserInfo || !client->GetCommand()) {
        QOR_ERROR("CQorVqIParser::handleSetSslOnlySelection - obj is empty.\n");
        return;
    }
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.SetRootElement("response");
    reply.AddElement("type", "set_config");
    if (config->m_nSslOnlySelection == 2) {
        // Anything but yes, including a missing field, turns the SSL tunnel off.
        config->m_bLocalSslEnabled = getRequestField(request, "use-ssl-tunnel").CompareNoCase("yes") == 0;
        // Saved under the current portal's section, so the choice for one portal does not carry
        // over to another. The value 2 is written along with it, so a later read still finds the
        // choice open to the user.
        CQorRegKey key(kQorRegCompany, kQorRegProduct, SectionFor(config->m_csPortal), false);
        key.SetValueInt("ssl-only-selection", 2);
        key.SetValueInt("LocalSSLEnabled", config->m_bLocalSslEnabled ? 1 : 0);
        client->QorVqSSetConnectwithSSL(YesNo(config->m_bLocalSslEnabled));
        reply.AddElement("state", "success");
    } else {
        reply.AddElement("state", "failed");
        reply.AddElement("error", "Not allowed from portal.");
    }
    client->RelayToUI("set_config", reply.GetDocument());
}

// Besides answering, this reloads three configuration values from the settings. The reload comes
// first so that the reply shows the stored values and not older ones in memory.
void CQorVqIParser::handleGetSslOnlySelection(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    if (!request || !config || !mgr->m_pUserInfo) {
        QOR_ERROR("CQorVqIParser::handleGetSslOnlySelection - obj is empty.\n");
        return;
    }
    {
        CQorRegKey key(kQorRegCompany, kQorRegProduct, qor_portal_section(), false);
        // A missing value reads as 0, and handleSetSslOnlySelection then refuses changes until the
        // selection is 2 again.
        config->m_nSslOnlySelection = key.GetValueInt("ssl-only-selection", 0);
        config->m_bLocalSslEnabled = key.GetValueInt("LocalSSLEnabled", 0) != 0;
    }
    {
        // This flag is kept in the agent's own section, so it is shared by all portals. The
        // separate blocks end the life of the portal key before this one is opened.
        CQorRegKey key(kQorRegCompany, kQorRegProduct, "QorMSAgent", false);
        config->m_bWkrLog = key.GetValueInt("WKRLog", 0) != 0;
    }
    CQorFunctionString reply;
    reply.InitRequest(0);
    reply.SetRootElement("response");
    reply.AddElement("type", "get_config");
    reply.AddElement("can-change-portal", YesNo(config->m_bCanChangePortal));
    reply.AddElement("default-browser", YesNo(config->m_bDefaultBrowser));
    reply.AddElement("on-demand", YesNo(config->m_bOnDemand));
    reply.AddElement("enable-signout", YesNo(config->m_bEnableSignout));
    reply.AddElementUInt("qor-fips-initialization-status", static_cast<uint32_t>(config->m_nFipsInitStatus));
    reply.AddElement("disable-allowed", YesNo(config->UserOverrideOffered()));
    reply.AddElement("last-url", config->m_csPortal);
    reply.AddElement("rediscover-network", YesNo(config->m_bRediscoverNetwork));
    // The record keeps no fed-mandate flag of its own yet.
    reply.AddElement("fed-mandate", "no");
    reply.AddElementUInt("ssl-only-selection", static_cast<uint32_t>(config->m_nSslOnlySelection));
    reply.AddElement("use-ssl-tunnel", YesNo(config->m_bLocalSslEnabled));
    reply.AddElement("wkr-log", YesNo(config->m_bWkrLog));
    client->RelayToUI("get_config", reply.GetDocument());
}

// Passes the user's answer on to the service without judging it: the accept text is forwarded as
// received, escaped once, and a missing field becomes an empty element.
void CQorVqIParser::handleFedMandateAccept(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !mgr || !mgr->m_pConfig || !mgr->m_pUserInfo || !command) {
        QOR_ERROR("CQorVqIParser::handleFedMandateAccept - obj is empty.\n");
        return;
    }
    CQorARString accept = qor_request_escape(getRequestField(request, "accept"));
    CString text;
    text.Format("<request><type>%s</type><accept>%s</accept></request>", "fed-mandate-accept", Text(accept));
    command->addCommand(text, true);
}

// The request only has to be present; its fields are not read, and the client is asked to extend
// the session.
void CQorVqIParser::handleVqiUserExtension(ObjDB *request) {
    CQorClient *client = GetClient();
    if (!request || !client) {
        QOR_ERROR("CQorVqIParser::handleVqiUserExtension - obj is empty.\n");
        return;
    }
    client->SendAllowExtendSession();
}

// Turns a report or diagnostics request into a command for the service. The results are not
// awaited here.
void CQorVqIParser::handleVqiReportDiag(ObjDB *request) {
    CQorClient *client = GetClient();
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    CQorCommandLinux *command = client ? client->GetCommand() : nullptr;
    if (!request || !config || !mgr->m_pUserInfo || !command) {
        QOR_ERROR("CQorVqIParser::handleVqiReportDiag - obj is empty.\n");
        return;
    }
    CString type = getRequestField(request, "type");
    // While disabled, nothing is sent to the service. Status and error text are stored before
    // responseToUI is called, so they are already in the configuration when the answer is made.
    if (config->m_bDisabled) {
        config->m_nReportStatus = -1;
        config->m_csReportError = "Error: Unable to run Report when Vq is disabled.";
        // A diagnostic start is answered under the type diagnostic-result, while the other types
        // are answered under their own name.
        responseToUI(type.CompareNoCase("start-diagnostic") == 0 ? CString("diagnostic-result") : type);
        return;
    }
    // The user comment is sent as an empty element, and a diagnostic start also asks for debug
    // logging. A type that matches none of the three names sends no command and no answer.
    if (type.CompareNoCase("report-issue") == 0)
        command->addCommand("<request><type>report-issue</type><user-comment></user-comment></request>",
                            true);
    else if (type.CompareNoCase("start-diagnostic") == 0)
        command->addCommand(
            "<request><type>start-diagnostic</type><user-comment></user-comment><diag-debug-log>yes"
            "</diag-debug-log></request>",
            true);
    else if (type.CompareNoCase("cancel-diagnostic") == 0)
        command->addCommand("<request><type>cancel-diagnostic</type></request>", true);
}
