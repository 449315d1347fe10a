// What the reply builders of CQorVqIParser share: the data a reply reads,
// gathered once per responseToUI call, and what the chosen builder asks the
// caller to do once the client mutex is released (send on its own, start the
// log collection, queue the force-portal request).
#pragma once

#include "CString.h"
#include "QorVqIParser.h"

class CQorClientLinux;
class CQorConfigMgrLinux;
class CQorBaseConfiguration;
class CQorBaseStats;
class CQorReceiverLinux;
class CQorUserInformation;

struct QorReplyContext {
    CQorClientLinux *client = nullptr;
    CQorConfigMgrLinux *configMgr = nullptr;
    CQorBaseConfiguration *config = nullptr;
    CQorBaseStats *stats = nullptr;
    CQorReceiverLinux *receiver = nullptr;
    CQorUserInformation *userInfo = nullptr;
    bool guiConnected = false;

    // Filled by a builder that returns false (the reply leaves on its own).
    mutable bool ownSend = false;
    mutable CQorVqIParser::ReplyRoute ownRoute = CQorVqIParser::REPLY_GUI;
    mutable CString ownType;
    mutable const char *ownLog = nullptr;
    // Sent in place of the built document when set (the host-information report).
    mutable bool ownHasText = false;
    mutable CString ownText;
    // Filled by the builders of "force-portal" and "collect-debug-log".
    mutable bool forcePortal = false;
    mutable bool collectLog = false;
};

// "yes" or "no".
inline const char *qor_reply_yes_no(bool flag) {
    return flag ? "yes" : "no";
}
// The stored state as the status and disconnect replies show it: "Discovery
// complete" on an internal network reads "internal" (when discoverReady).
CString qor_reply_state(const CString &state, const CString &networkType, bool discoverReady);
// A copy for the log with the secret elements masked.
CString qor_reply_log_copy(const CString &text);

class CQorFunctionString;

// Builders of the replies that read nothing of the parser (RepliesPrompts.cpp,
// RepliesHip.cpp); each adds its elements, "type" first. Called with the
// client mutex held.
void qor_reply_user_credential(const QorReplyContext &ctx, CQorFunctionString &reply);
void qor_reply_change_password_result(const QorReplyContext &ctx, CQorFunctionString &reply);
void qor_reply_portal(const QorReplyContext &ctx, CQorFunctionString &reply);
void qor_reply_invalid_gateway(const QorReplyContext &ctx, CQorFunctionString &reply);
void qor_reply_server_cert(const QorReplyContext &ctx, CQorFunctionString &reply);
void qor_reply_report(const QorReplyContext &ctx, CQorFunctionString &reply, bool diagnostic);
// The "hip" reply without the portal password-expiry notice, which goes in
// front of the given element: the caller adds it.
void qor_reply_hip_head(const QorReplyContext &ctx, CQorFunctionString &reply);
void qor_reply_hip_rest(const QorReplyContext &ctx, CQorFunctionString &reply);
