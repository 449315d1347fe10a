// responseToUI: selects the reply for a message type, builds it from the
// agent's data and sends it; the common tail, the delivery to the client's
// relay and the two short status replies. The builders live in
// QorVqIParserRepliesStatus.cpp and QorVqIParserRepliesOther.cpp.
//
// Locks: responseToUI holds the parser lock for its whole run. The
// configuration record is written by other threads under the client mutex, so
// the builders read it with the client mutex held; the mutex is released
// before anything is queued or sent (the relay sleeps between GUI replies).
// The statistics record is read through its own lock, the gateway list under
// the list's lock.
#include "QorVqIParserReplies.h"

#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorBaseStatsMgr.h"
#include "QorClientLinux.h"
#include "QorCommandLinux.h"
#include "QorConfigMgrLinux.h"
#include "QorFunctionString.h"
#include "QorReceiverLinux.h"
#include "QorUserInformation.h"
#include "qor_debug.h"
#include "qor_linux.h"
#include "qor_mask.h"

// Both comparisons ignore case, and the result is a changed copy only when all three conditions
// hold. With discoverReady true, "discovery complete" on "Internal" gives "internal"; the same
// state on any other network type, or with discoverReady false, comes back exactly as stored.
CString qor_reply_state(const CString &state, const CString &networkType, bool discoverReady) {
    if (discoverReady && state.CompareNoCase("Discovery complete") == 0 &&
        networkType.CompareNoCase("internal") == 0)
        return CString("internal");
    return state;
}

// A null string is turned into an empty one before masking. Send and store the original text; this
// copy is for log lines only.
CString qor_reply_log_copy(const CString &text) {
    return qor_mask_secrets(text.GetString() ? text.GetString() : "");
}

// Takes no lock of its own: the callers in this file hold the parser lock and have let go of the
// client mutex. The type is passed beside the text and need not match the type element inside it,
// as with the portal reply, which is relayed as "status".
void CQorVqIParser::DeliverReply(ReplyRoute route, const CString &type, const CString &text) {
    CQorClientLinux *client = GetLinuxClient();
    if (!client) {
        QOR_DEBUG("CQorVqIParser::DeliverReply - no client, reply %s dropped.\n", type.GetString());
        return;
    }
    switch (route) {
        case REPLY_GUI:
            client->SendToGUI(type, text);
            break;
        case REPLY_CLI:
            client->SendToCLI(type, text);
            break;
        case REPLY_RELAY:
            client->RelayToUI(type, text);
            break;
    }
}

void CQorVqIParser::finishReply(CQorFunctionString &reply, const CString &workingType) {
    // Reading and clearing the show mode is one atomic step, so one tail uses it up. With mode 3,
    // a "status" request is built as statistics, this sets the mode to 0, and the next "status" is
    // a plain one. Any reply with a tail clears it, whatever its type; replies that leave on their
    // own do not come here and keep it.
    const bool answersShow = m_nShowMode.exchange(0) != 0;
    CQorClientLinux *client = GetLinuxClient();
    CQorBaseStatsMgr *statsMgr = client ? client->GetStatsMgr() : nullptr;
    CQorBaseStats *stats = statsMgr ? statsMgr->GetStats() : nullptr;
    CQorConfigMgrLinux *mgr = client ? client->GetConfigMgr() : nullptr;
    CQorBaseConfiguration *config = mgr ? mgr->m_pConfig : nullptr;
    if (stats) {
        // The statistics lock spans both the read and the clear of the must-show text, so a new
        // text set under this lock cannot slip in between and be wiped unseen.
        stats->Lock();
        CString mustShow = stats->Get(QOR_STATS_ERROR_MUST_SHOW);
        if (!mustShow.IsEmpty()) {
            reply.AddElement("error-must-show", mustShow);
            // Shown once, even when the service repeats it.
            stats->Set(QOR_STATS_ERROR_MUST_SHOW, "");
        }
        // Unlike the must-show text, the portal status is not cleared, so it is repeated in each
        // tail for as long as it is set.
        CString portalStatus = stats->Get(QOR_STATS_PORTAL_STATUS);
        if (!portalStatus.IsEmpty())
            reply.AddElement("portal-status", portalStatus);
        stats->Unlock();
    }
    if (config && client) {
        // Taken only after the statistics lock is released. The builders read statistics while
        // holding the client mutex, so nesting the two the other way round here could deadlock.
        client->Lock();
        reply.AddElement("last-url", config->m_csPortal);
        reply.AddElement("disable", qor_reply_yes_no(config->m_bDisabled));
        reply.AddElement("on-demand", qor_reply_yes_no(config->m_bOnDemand));
        reply.AddElementUInt("qor-fips-initialization-status",
                             static_cast<uint32_t>(config->m_nFipsInitStatus));
        client->Unlock();
    }
    CString text = reply.GetDocument();
    // The origin is decided in order: no current service document means the agent itself; with
    // one, a pending show mode marks an answer to a show request, otherwise a plain service
    // message. Mode 2 without a service document therefore still counts as the agent's.
    m_replay.NoteReply(text, client && client->IsGuiConnected(),
                       !m_pCurrentServiceDoc ? CQorVqIReplay::From::kAgent
                       : answersShow         ? CQorVqIReplay::From::kServiceAnswer
                                             : CQorVqIReplay::From::kService);
    DeliverReply(REPLY_RELAY, workingType, text);
    // The stored copy is the full text as sent; only the log line below gets the masked one.
    m_strLastReply = text;
    QOR_DEBUG("===> response sent to UI/CLI = %s\n", qor_reply_log_copy(text).GetString());
}

void CQorVqIParser::responseToUI(const CString &type) {
    Lock();
    // Counts calls, not replies sent: it rises even when a missing object below ends the run
    // without a reply.
    m_nReplies.fetch_add(1);
    QorReplyContext ctx;
    ctx.client = GetLinuxClient();
    CQorBaseStatsMgr *statsMgr = ctx.client ? ctx.client->GetStatsMgr() : nullptr;
    ctx.configMgr = ctx.client ? ctx.client->GetConfigMgr() : nullptr;
    ctx.config = ctx.configMgr ? ctx.configMgr->m_pConfig : nullptr;
    ctx.receiver = GetLinuxReceiver();
    ctx.stats = statsMgr ? statsMgr->GetStats() : nullptr;
    // These checks are what lets the builders use client, configMgr, config, receiver and stats
    // without testing them. The user information is not checked here and may be null, so each user
    // of it has to test it.
    if (!ctx.client || !statsMgr) {
        QOR_DEBUG("CQorVqIParser::responseToUI - qorclient, or stats are empty.\n");
    } else if (!ctx.configMgr || !ctx.config) {
        QOR_DEBUG("CQorVqIParser::responseToUI - qorclient, or configuration are empty.\n");
    } else if (!ctx.receiver) {
        QOR_DEBUG("CqorVqIParser::responseToUI - receiver is empty.\n");
    } else if (!ctx.stats) {
        QOR_DEBUG("CqorVqIParser::responseToUI - pStats is empty.\n");
    } else {
        ctx.userInfo = ctx.configMgr->m_pUserInfo;
        ctx.guiConnected = ctx.client->IsGuiConnected();
        CString working = type;
        if (type == "status") {
            // The mode is only read here and stays set until finishReply clears it. Mode 4 turns
            // "status" into "gateways"; 0, 1 or any value outside 2 to 4 leaves it as "status".
            // Types other than "status" are never remapped.
            switch (m_nShowMode.load()) {
                case 2:
                    working = "details";
                    break;
                case 3:
                    working = "statistics";
                    break;
                case 4:
                    working = "gateways";
                    break;
                default:
                    break;
            }
        }
        CQorFunctionString reply;
        reply.SetRootElement("response");
        // Set after the remapping, so a status asked for in mode 2 is relayed as "details".
        // buildOtherReply may replace it.
        CString relayType = working;
        bool tail = true;
        ctx.client->Lock();
        if (working == "status")
            buildStatusReply(ctx, reply);
        else if (working == "details")
            buildDetailsReply(ctx, reply);
        else if (working == "statistics")
            buildStatisticsReply(ctx, reply);
        else if (working == "gateways") {
            reply.AddElement("type", "gateways");
            appendGatewayList(reply);
        } else
            tail = buildOtherReply(ctx, working, reply, relayType);
        ctx.client->Unlock();

        // Runs before the tail is sent, so the request is handed over first. Without user
        // information both user and password stay empty, and the request is still made.
        if (ctx.forcePortal) {
            // The portal request reads the parser's SAML fragment: queued
            // with the client mutex released.
            CString password;
            CString user;
            if (ctx.userInfo) {
                (void)ctx.userInfo->GetSavedPassword(password);
                user = ctx.userInfo->GetUserName();
            }
            if (CQorCommandLinux *command = ctx.client->GetCommand())
                (void)command->sendPortalInfoEx(user, password, false);
            // Done on every path through this block, also when there was no command object to take
            // the password, so that the local copy does not linger.
            ctx.configMgr->WipeString(password, 0);
            qor_wipe_cstring(password);
        }
        if (ctx.collectLog) {
            CString path(g_qor_log_dir);
            path += "/CorvaneLogs.tgz";
            (void)ctx.client->collectDebugLog(path);
        }
        // There are three outcomes: a reply with the common tail, a reply sent on its own route
        // without it, or nothing at all. The last happens when a builder returns false and leaves
        // ownSend unset, as "collect-debug-log" does, or "hip" while replies are held.
        if (tail) {
            finishReply(reply, relayType);
        } else if (ctx.ownSend) {
            CString text = ctx.ownHasText ? ctx.ownText : CString(reply.GetDocument());
            DeliverReply(ctx.ownRoute, ctx.ownType, text);
            // ownLog is used as the format string, so it must hold exactly one %s for the masked
            // text.
            if (ctx.ownLog)
                QOR_DEBUG(ctx.ownLog, qor_reply_log_copy(text).GetString());
        }
    }
    Unlock();
}

// Bypasses finishReply: no tail is added, and the show mode, the replay record and m_strLastReply
// stay as they were. An empty error leaves the error element out.
void CQorVqIParser::respondConnect(const CString &state, const CString &error) {
    Lock();
    CQorFunctionString reply;
    reply.SetRootElement("response");
    reply.AddElement("type", "status");
    reply.AddElement("state", state);
    if (!error.IsEmpty())
        reply.AddElement("error", error);
    CString text = reply.GetDocument();
    DeliverReply(REPLY_RELAY, CString("status"), text);
    QOR_DEBUG("respondConnect ===> response sent to VqI = %s\n", qor_reply_log_copy(text).GetString());
    Unlock();
}

void CQorParser::respondRediscoveryToUI(const CString &error) {
    if (error.IsEmpty()) {
        QOR_DEBUG("responseRediscvoeryToUI - error is empty. return.\n");
        return;
    }
    // The method belongs to the base class, but delivery is in the derived one, hence the cast. It
    // comes before Lock, so the early returns have nothing to unlock.
    CQorVqIParser *self = dynamic_cast<CQorVqIParser *>(this);
    if (!self)
        return;
    Lock();
    CQorFunctionString reply;
    reply.SetRootElement("response");
    reply.AddElement("type", "status");
    reply.AddElement("state", "disconnected");
    reply.AddElement("error", error);
    CString text = reply.GetDocument();
    self->DeliverReply(CQorVqIParser::REPLY_RELAY, CString("status"), text);
    QOR_DEBUG("===> response sent to VqI = %s\n", qor_reply_log_copy(text).GetString());
    Unlock();
}
