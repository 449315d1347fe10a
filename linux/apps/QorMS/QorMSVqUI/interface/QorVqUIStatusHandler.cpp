/*
 * Turns each agent reply into at most a few signals for the view. A reply is parsed, given to the
 * status manager whatever its type, and, when it is a status reply, sorted by its state text. The
 * branches share two pieces of state: the manager's command-in-progress flag, and
 * m_bRestorePending, which lets a later Connected through.
 */
#include "QorVqUIStatusHandler.h"

#include "ObjDB.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_alloc.h"
#include "qor_debug.h"

namespace {

// Matches the whole text exactly: a hint worded differently by one character is treated as an
// ordinary error.
bool IsHint(const QString &error) {
    return error == QLatin1String("Select a gateway that you want to manually connect.") ||
           error == QLatin1String(
                        "The network connection is unreachable or the gateway is unresponsive. "
                        "Check the network connection and reconnect.");
}

const char kClientCertRequired[] =
    "A valid client certificate is required for authentication. If the issue persists, contact your "
    "administrator.";

}  // namespace

QorVqUIStatusHandler::QorVqUIStatusHandler(QObject *parent)
    : QObject(parent), m_pAllocator(qor_alloc_construct()) {}

QorVqUIStatusHandler::~QorVqUIStatusHandler() {
    qor_alloc_destruct(m_pAllocator);
}

// A null is ignored and the earlier manager stays. The destructor does not delete the manager, so
// it must outlive its use here.
void QorVqUIStatusHandler::setStatusMgr(QorVqUIStatusMgr *statusMgr) {
    if (statusMgr)
        m_pStatusMgr = statusMgr;
}

void QorVqUIStatusHandler::HandleRespFromVqA(const QString &text) {
    if (!m_pStatusMgr || !m_pAllocator) {
        QOR_ERROR("QorVqUIStatusHandler::HandleRespFromVqA: no status manager, reply dropped\n");
        return;
    }
    ObjDB reply(m_pAllocator, nullptr);
    if (!qorParseReply(reply, text, "HandleRespFromVqA"))
        return;
    // Comes before handleState, whose branches query the manager and so must see it after this
    // reply.
    m_pStatusMgr->updateStatus(reply);
    if (qorDocText(reply, "type") != QLatin1String("status"))
        return;
    handleState(qorDocText(reply, "state"), qorDocText(reply, "error"), qorDocText(reply, "network-type"));
}

void QorVqUIStatusHandler::handleState(const QString &state, const QString &error,
                                       const QString &networkType) {
    if (state == QLatin1String("Connected")) {
        handleConnected();
    } else if (state == QLatin1String("internal")) {
        m_pStatusMgr->setCmdInProgress(false);
        emit connectedStatus(true, QStringLiteral("internal"));
    } else if (state == QLatin1String("Discovery complete")) {
        // Returns with the command flag untouched, unlike discovery on other networks.
        if (networkType == QLatin1String("internal"))
            return;
        m_pStatusMgr->setCmdInProgress(false);
        emit discoveryReady(error);
    } else if (state == QLatin1String("OnDemand mode.")) {
        m_pStatusMgr->setCmdInProgress(false);
        if (IsHint(error))
            emit discoveryReady(error);
        else
            emit disconnectedStatus(error);
    } else if (state == QLatin1String("Disconnected") || state == QLatin1String("disconnected")) {
        // The agent's rediscovery refusal spells the state in lower case.
        handleDisconnected(error);
    } else if (state == QLatin1String("Restoring VPN Connection")) {
        // With an error it is the agent's word that it lost the service: in
        // either mode the connection is no longer known to be secured. No
        // request is outstanding then, so whatever the service says when it
        // is back moves the view.
        if (!error.isEmpty()) {
            m_bRestorePending = true;
            emit tunnelRetry();
            return;
        }
        if (m_pStatusMgr->isOnDemand())
            return;
        // Marks the restore as a command, so a following Disconnected with an empty error is
        // dropped in handleDisconnected.
        m_pStatusMgr->setCmdInProgress(true);
        m_bRestorePending = true;
        emit tunnelRetry();
    } else if (state == QLatin1String("disabled")) {
        if (!m_pStatusMgr->isDisabled())
            return;
        m_pStatusMgr->setCmdInProgress(false);
        emit disableStatus(true, QString());
    }
}

void QorVqUIStatusHandler::handleConnected() {
    // With no tunnel and no restore pending, Connected leaves the command flag set and only closes
    // the web dialog.
    if (m_pStatusMgr->hasTunnel() || m_bRestorePending) {
        m_pStatusMgr->setCmdInProgress(false);
        emit connectedStatus(true, QString());
        m_bRestorePending = false;
    }
    emit closeWebDialog();
}

void QorVqUIStatusHandler::handleDisconnected(const QString &error) {
    // Tested first, so a hint leaves the command flag as it was, whereas the OnDemand branch
    // clears it.
    if (IsHint(error)) {
        emit discoveryReady(error);
        return;
    }
    if (error == QLatin1String(kClientCertRequired))
        return;
    // An empty error while a request is outstanding: that request's own reply decides.
    if (error.isEmpty() && m_pStatusMgr->isCmdInProgress())
        return;
    // An empty error gets here only when no command is in progress; a non-empty one, hints and the
    // certificate text aside, ends a running command too. m_bRestorePending stays set, so a later
    // Connected is still announced.
    m_pStatusMgr->setCmdInProgress(false);
    emit disconnectedStatus(error);
}
