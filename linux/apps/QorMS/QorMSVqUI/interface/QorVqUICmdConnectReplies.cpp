// The connect command's reply reader: each sign-in reply of the agent
// updates the sign-in state and becomes one signal.
#include "QorVqUICmdConnect.h"

#include <cstdlib>

#include "CString.h"
#include "ObjDB.h"
#include "QorStringUtils.h"
#include "QorVqUISentence.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"

namespace {

// Both places marked %1 take the same server name in handleServerCert(). The text ends open so
// that the error details can be appended to it.
const char kCertWarning[] =
    "There is a problem with the security certificate, so the identity of %1 cannot be verified. Please "
    "contact the Help Desk for your organization to have the issue rectified. Warning: The communication "
    "with "
    "%1 may have been compromised. We recommend that you do not continue with this connection. Error "
    "details: ";

}  // namespace

// Routes one reply by its type. When readStatusReply() returns false, the sign-in state stays
// untouched and nothing is emitted; a type not named below is ignored in the same way.
void QorVqUICmdConnect::HandleRespFromVqA(const QString &reply) {
    ObjDB doc(m_pAllocator, nullptr);
    QString type;
    if (!readStatusReply(doc, reply, "QorVqUICmdConnect::HandleRespFromVqA", type))
        return;
    if (type == QLatin1String("user_credential")) {
        handleUserCredential(doc, false);
    } else if (type == QLatin1String("change-password")) {
        handleChangePassword(doc);
    } else if (type == QLatin1String("change-password-result")) {
        // Only success ends the sign-in here; with another status the in-progress flag stays as it
        // is and nothing is emitted.
        if (qorDocText(doc, "change-password-status") == QLatin1String("success")) {
            setCmdInProgress(false);
            emit connectResult(true, QString());
        }
    } else if (type == QLatin1String("invalid_server_cert")) {
        handleServerCert(doc);
    } else if (type == QLatin1String("invalid-gateway")) {
        handleUserCredential(doc, true);
    } else if (type == QLatin1String("challenge")) {
        m_csAuthMessage = qorDocText(doc, "message");
        // Stored before the signal, because a slot may cancel the sign-in at once and the cancel
        // is addressed to this gateway.
        m_csChallengeGateway = qorDocText(doc, "gateway");
        emit challenge(m_csAuthMessage);
    } else if (type == QLatin1String("select_gateway")) {
        handleSelectGateway(doc);
    } else if (type == QLatin1String("saml-pre-login")) {
        // Emitted first, so listeners hear that the SAML step has begun before HandleSamlModel()
        // acts on the reply.
        emit samlConnecting();
        HandleSamlModel(doc);
    } else if (type == QLatin1String("portal")) {
        handlePortal(doc);
    } else if (type == QLatin1String("lock-down-notification")) {
        handleLockDown(doc);
    }
}

// "user_credential" (portal prompt) and "invalid-gateway" (gateway prompt).
void QorVqUICmdConnect::handleUserCredential(const ObjDB &doc, bool gateway) {
    m_csAuthMessage = qorDocText(doc, "auth-message");
    m_csUserType = qorDocText(doc, "username-type");
    const bool cc = m_csUserType == QLatin1String("cc");
    // Overwrites the stored user even when the reply names none, so the prompt shows what the
    // agent sent and not an earlier entry.
    m_csUser = qorDocText(doc, cc ? "cc-username" : "user-name");
    if (gateway) {
        // A gateway prompt replaces server and manual with whatever the reply holds, so the
        // credentials that follow go to the gateway named here.
        m_nMode = 2;
        m_csServer = qorDocText(doc, "gateway");
        m_csManual = qorDocText(doc, "manual");
        if (!m_csUser.isEmpty() && m_pStatusMgr)
            m_pStatusMgr->setUsername(m_csUser);
    } else {
        m_nMode = 1;
        // A portal prompt is a fresh start: a gateway named by an earlier step must not become the
        // target of a later cancel.
        forgetStepGateways();
        const QString server = qorDocText(doc, "server");
        // A reply without a server keeps the one the connect was made with.
        if (!server.isEmpty())
            m_csServer = server;
        const QString gw = qorDocText(doc, "gateway");
        // Kept for the next portal connect, normally the one that carries the credentials, and
        // emptied when that request is built.
        if (!gw.isEmpty())
            m_csGateway = gw;
    }
    const QString userLabel = qorDocText(doc, "username-label");
    const QString pwLabel = qorDocText(doc, "password-label");
    const ServerType serverType = gateway ? SERVER_GATEWAY : SERVER_PORTAL;
    // The wording of the message decides, and only for the portal. A gateway prompt with the same
    // text goes out as collectCredential, with the text in its message argument.
    if (!gateway && m_csAuthMessage.contains(QLatin1String("Authentication Failed")))
        emit authenticationFailed(serverType, m_csUserType, m_csServer, m_csUser, m_csAuthMessage, userLabel,
                                  pwLabel);
    else
        emit collectCredential(serverType, m_csUserType, m_csServer, m_csUser, m_csAuthMessage, userLabel,
                               pwLabel);
}

void QorVqUICmdConnect::handleChangePassword(const ObjDB &doc) {
    // Any type other than portal counts as a gateway, whose name then replaces the server. For the
    // portal the current server is kept.
    if (qorDocText(doc, "change-password-type") == QLatin1String("portal")) {
        m_nMode = 1;
    } else {
        m_nMode = 2;
        m_csServer = qorDocText(doc, "gateway");
    }
    // m_nMode is 1 or 2 here and the cast hands that number on unchanged, so the mode numbers and
    // the values of ServerType must stay in step.
    emit changePassword(static_cast<ServerType>(m_nMode), qorDocText(doc, "user-name"), m_csServer,
                        qorDocText(doc, "change-password-err-msg"));
}

void QorVqUICmdConnect::handleServerCert(const ObjDB &doc) {
    const QString server = qorDocText(doc, "server");
    if (!server.isEmpty())
        m_csServer = server;
    // Text that is not a number gives 0, and the warning then goes out without details.
    if (qorDocHas(doc, "error"))
        m_nCertError = static_cast<int>(strtol(qorDocText(doc, "error").toUtf8().constData(), nullptr, 10));
    // The agent's own answer comes first, and only the exact word yes allows going on. Without an
    // answer the status manager's configuration decides, and without a manager the default
    // configuration does.
    const QString canContinue = qorDocText(doc, "can-continue");
    if (!canContinue.isEmpty())
        m_bCanContinue = canContinue == QLatin1String("yes");
    else
        m_bCanContinue = m_pStatusMgr ? m_pStatusMgr->getConfig().canContinueIfPortalCertInvalid
                                      : QorVqUIStatusConfig().canContinueIfPortalCertInvalid;
    QString message = QString::fromLatin1(kCertWarning);
    if (m_nCertError > 0) {
        const CString details = GetServerCertErrorMessage(static_cast<uint32_t>(m_nCertError), false);
        message += QString::fromUtf8(details.GetString() ? details.GetString() : "");
    }
    message += QLatin1String("\nDo you want to continue?");
    emit serverCertConfirm(QorVqUISentence::fill(message, {m_csServer}), m_bCanContinue);
}

void QorVqUICmdConnect::handleSelectGateway(const ObjDB &doc) {
    const QString error = qorDocText(doc, "error");
    // An error ends the attempt, so the progress flag is lowered before the failure is reported
    // and no list is offered.
    if (!error.isEmpty()) {
        setCmdInProgress(false);
        emit connectResult(false, error);
        return;
    }
    // The status manager has just rebuilt its map from this reply.
    const QList<QString> names = m_pStatusMgr ? m_pStatusMgr->getGatewayList().keys() : QList<QString>();
    // Emitted even when the list is empty, as it is without a status manager.
    emit selectGateway(names);
}

void QorVqUICmdConnect::handlePortal(const ObjDB &doc) {
    // This reply ends the sign-in with or without an error. The flag and the step gateways are
    // cleared before the signals, since a slot may start a new connect at once and clearing
    // afterwards would undo its state.
    setCmdInProgress(false);
    forgetStepGateways();
    const QString error = qorDocText(doc, "error");
    if (!error.isEmpty())
        emit connectResult(false, error);
    else
        emit portalEntry(qorDocText(doc, "server"));
}

void QorVqUICmdConnect::handleLockDown(const ObjDB &doc) {
    QOR_DEBUG("CP_DEBUG: QorVqUICmdConnect: Recv QOR_MSG_TYPE_LOCK_DOWN_NOTIFICATION\n");
    // All three are emptied first, so a notification that lacks a message or an address does not
    // show or open one from an earlier notification.
    m_csCpNotification.clear();
    m_csCpLoginUrl.clear();
    m_csCpRedirectedUrl.clear();
    const QString message = qorDocText(doc, "captive-portal-detection-msg");
    if (!message.isEmpty()) {
        // Decoded once by the XML reader; a second decode would change a
        // message that holds an entity literally.
        m_csCpNotification = message;
        QOR_DEBUG("CP_DEBUG: QOR_MSG_TYPE_LOCK_DOWN_NOTIFICATION:\nnotification = %s\n",
                  m_csCpNotification.toUtf8().constData());
    }
    const QString login = qorDocText(doc, "captive-portal-login-url");
    if (!login.isEmpty()) {
        m_csCpLoginUrl = login;
        QOR_DEBUG("CP_DEBUG: QOR_MSG_TYPE_LOCK_DOWN_NOTIFICATION:\nLogin URL = %s\n",
                  scrubbedUrl(login).constData());
    }
    const QString redirected = qorDocText(doc, "captive-portal-redirected-url");
    if (!redirected.isEmpty()) {
        m_csCpRedirectedUrl = redirected;
        QOR_DEBUG("CP_DEBUG: QOR_MSG_TYPE_LOCK_DOWN_NOTIFICATION:\nRedirected URL = %s\n",
                  scrubbedUrl(redirected).constData());
    }
    // With a message the user is only notified, and the login page is not opened from here. The
    // addresses stay stored for a later openCaptivePortal().
    if (!m_csCpNotification.isEmpty()) {
        QOR_DEBUG("CP_DEBUG: QOR_MSG_TYPE_LOCK_DOWN_NOTIFICATION: emit Notification\n");
        emit captivePortalNotification(m_csCpNotification);
        return;
    }
    // The probe is tested before it is called, because calling an empty std::function throws. If
    // the window is already shown, a repeated notification leaves it alone.
    if (!(m_webViewVisible && m_webViewVisible())) {
        QOR_DEBUG("CP_DEBUG: QOR_MSG_TYPE_LOCK_DOWN_NOTIFICATION: Notification EMPTY WebView NOT visible\n");
        openCaptivePortal();
    }
}
