// Routing of every agent message: during the handshake to the handshake (what
// comes before the last state is kept by the link's QorVqUILinkAsks and routed
// after it), then by its type to each command object, the status model and
// handler, and the window itself; afterwards the mandate page or the
// welcome-page request.
#include "ObjDB.h"
#include "QorVqUI.h"
#include "QorVqUIPlacement.h"
#include "QorVqUICmdCert.h"
#include "QorVqUICmdClear.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdDisable.h"
#include "QorVqUICmdDisconnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdInit.h"
#include "QorVqUICmdReportDiag.h"
#include "QorVqUICmdResubmitHip.h"
#include "QorVqUICmdSet.h"
#include "QorVqUICmdShow.h"
#include "QorVqUICmdWelcomePage.h"
#include "QorVqUIFedMandateDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUILinkAsks.h"
#include "QorVqUIUtilsFunctions.h"
#include "QorVqUIWelcome.h"
#include "qor_debug.h"

namespace {

QString TypeOf(const ObjDB &doc) {
    return qorDocText(doc, "type");
}

// A document with no "type" matches nothing. The comparison is exact and case-sensitive, so
// "Status" is not "status".
bool TypeIsOneOf(const ObjDB &doc, std::initializer_list<const char *> names) {
    if (!qorDocHas(doc, "type"))
        return false;
    const QString type = TypeOf(doc);
    for (const char *name : names)
        if (type == QLatin1String(name))
            return true;
    return false;
}

// Whether a route of onVqaDataRcvd takes a message of the document's type
// (the handshake keeps those before what none takes).
bool TakenByARoute(const ObjDB &doc) {
    // Keep this list in step with the routes of onVqaDataRcvd: a type routed there but absent here
    // is reported to the handshake's keeper as one nobody takes. "hip" is tested by its plain type
    // because isHipConfigMsg would set g_bHipMsgRcvd and turn down a changed portal configuration.
    return QorVqUI::isGeneralMsg(doc) || QorVqUI::isConnectMsg(doc) || QorVqUI::isStatusMsg(doc) ||
           TypeIsOneOf(doc, {"hip", "hip-notifications", "mfa-notification", "gateway-failed"}) ||
           QorVqUI::isDisconnectMsg(doc) || QorVqUI::isCertMsg(doc) || QorVqUI::isSamlLogoutMsg(doc) ||
           QorVqUI::isClearMsg(doc) || QorVqUI::isResubmitMsg(doc) || QorVqUI::isSetMsg(doc) ||
           QorVqUI::isWelcomePageMsg(doc) || QorVqUI::isReportMsg(doc) || QorVqUI::isDisableMsg(doc) ||
           QorVqUI::isShowMsg(doc);
}

}  // namespace

bool QorVqUI::isStartGuiMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"start-gui"});
}

bool QorVqUI::isGetConfigMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"get_config"});
}

bool QorVqUI::isGeneralMsg(const ObjDB &doc) {
    if (!qorDocHas(doc, "type"))
        return false;
    const QString type = TypeOf(doc);
    // The names come from generalCmdName, asked for each value from 0 to GENERAL_CMD_COUNT - 1, so
    // a new general command is recognised here once the enum and that function know it.
    for (int i = 0; i < GENERAL_CMD_COUNT; ++i)
        if (type == QorVqUICmdGeneral::generalCmdName(static_cast<GeneralCmdType>(i)))
            return true;
    return false;
}

bool QorVqUI::isConnectMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"user_credential", "saml-pre-login", "challenge", "portal",
                             "lock-down-notification", "invalid_server_cert", "invalid-gateway",
                             "select_gateway", "change-password", "change-password-result"});
}

// Looks through the raw text, not the type: a message of whatever type that contains "hip-report"
// also updates the report tree, besides going to its own route.
bool QorVqUI::isHipReportMsg(const QString &text) {
    return text.contains(QLatin1String("hip-report"));
}

bool QorVqUI::isStatusMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"status"});
}

// Not a pure test: each "hip" message sets g_bHipMsgRcvd, even when the answer is false. A "hip"
// message with a non-empty "portal-config-changed" sets the flag but does not count as a
// host-profile configuration.
bool QorVqUI::isHipConfigMsg(const ObjDB &doc) {
    if (!TypeIsOneOf(doc, {"hip"}))
        return false;
    g_bHipMsgRcvd = true;
    return qorDocText(doc, "portal-config-changed").isEmpty();
}

bool QorVqUI::isHipNotificationsMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"hip-notifications"});
}

bool QorVqUI::isDisconnectMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"disconnect"});
}

bool QorVqUI::isCertMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"import-certificate", "client-cert-select"});
}

bool QorVqUI::isSamlLogoutMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"saml-logout"});
}

bool QorVqUI::isClearMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"clear", "confirm-required"});
}

bool QorVqUI::isResubmitMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"resubmit"});
}

bool QorVqUI::isSetMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"set"});
}

bool QorVqUI::isWelcomePageMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"welcome-page"});
}

bool QorVqUI::isReportMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"report-issue", "diagnostic-result"});
}

bool QorVqUI::isDisableMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"disable", "restored-from-disabled"});
}

bool QorVqUI::isShowMsg(const ObjDB &doc) {
    return TypeIsOneOf(doc, {"details", "statistics"});
}

// After the handshake the routes are tried in turn and do not exclude each other, the general one
// apart. A "saml-logout" goes first to m_pCmdCert and then to m_pCmdClear, and handleStateChange
// runs last, once the handlers have had their chance to move the display state.
void QorVqUI::onVqaDataRcvd(QString data) {
    // Taken before any handler runs, as the handlers may change m_nDisplayState; handleStateChange
    // needs the old value to recognise a change.
    const int stateBefore = m_nDisplayState;
    ObjDB doc(m_pAllocator, nullptr);
    if (!doc.SetDoc(data.toUtf8().constData())) {
        QOR_ERROR("QorVqUI::onVqaDataRcvd: objdb.SetDoc failed \n");
        return;
    }
    if (!m_pStatusMgr)
        return;  // before the set-up nothing exists to take it
    // Tested ahead of the handshake switch, so a request to show the window is answered at every
    // handshake step.
    if (isStartGuiMsg(doc)) {
        onStartGuiFromCliRcvd();
        return;
    }
    // May be null, so each use below checks it. Without it the first message in
    // HANDSHAKE_LAST_STATE that is no "get_config" counts as the last state, and in the step
    // before such messages are dropped.
    QorVqUILinkAsks *asks = QorVqUILinkAsks::of(linkContext(nullptr));
    switch (m_nHandshakeStep) {
        case HANDSHAKE_GET_CONFIG:
        case HANDSHAKE_LAST_STATE:
            // A reply to a resent "get_config" is never the last state.
            if (isGetConfigMsg(doc)) {
                m_pCmdGeneral->HandleGeneralRespFromVqA(data);
                return;
            }
            if (m_nHandshakeStep == HANDSHAKE_LAST_STATE && (!asks || asks->canBeLastState(TypeOf(doc)))) {
                // The lambda holds doc, data and stateBefore by reference, so it must run before
                // this call returns and must not be stored.
                const auto take = [&] {
                    m_pCmdInit->HandleRespFromVqA(data);
                    handleStateChange(doc, stateBefore);
                };
                if (!asks) {
                    take();
                    return;
                }
                // A kept message re-enters this function from the top, with its own document and
                // its own stateBefore, so it is judged against the state left by the messages
                // before it.
                asks->takeLastState(TypeOf(doc), take, [this](const QString &kept) { onVqaDataRcvd(kept); });
                return;
            }
            if (asks)
                asks->keepUntilLastState(data, TypeOf(doc), TakenByARoute(doc));
            return;
        case HANDSHAKE_DONE:
            break;
        default:
            return;
    }

    // Stops the routes only: "start-gui" and the handshake's messages were dealt with above and
    // still get through.
    if (m_pStatusMgr->isFipsInitFailed())
        return;
    // The agent's own attempt before any portal is known prompts for none:
    // portal entry stays, as it does when that prompt is the last state.
    if (m_nDisplayState == DISPLAY_PORTAL_ENTRY && TypeIsOneOf(doc, {"user_credential"}) &&
        qorDocText(doc, "server").isEmpty()) {
        QOR_DEBUG("QorVqUI: a credential prompt naming no portal: portal entry stays\n");
        return;
    }
    // General replies return here and so skip handleStateChange; a state change they cause starts
    // no welcome request from this call.
    if (isGeneralMsg(doc)) {
        m_pCmdGeneral->HandleGeneralRespFromVqA(data);
        return;
    }
    if (isConnectMsg(doc)) {
        // A connect message proves that the service is back. The restoring view is redrawn before
        // the connect command handles the message, so that the redraw cannot follow, and replace,
        // what the command shows.
        if (!m_pStatusMgr->getRestoreMessage().isEmpty()) {
            m_pStatusMgr->serviceAnswered();
            if (m_nDisplayState == DISPLAY_RESTORING)
                refreshDisplay();
        }
        m_pCmdConnect->HandleRespFromVqA(data);
    }
    if (isHipReportMsg(data))
        m_pStatusMgr->updateHipReportTree(doc);
    // A "hip" message with a changed portal configuration does not reach the status handler, but
    // isHipConfigMsg has marked it as received, and handleStateChange may still ask for the
    // welcome page because of it.
    if (isStatusMsg(doc) || isHipConfigMsg(doc) || isHipNotificationsMsg(doc))
        m_pStatusHandler->HandleRespFromVqA(data);
    if (TypeIsOneOf(doc, {"mfa-notification"}))
        m_pStatusMgr->updateStatus(doc);  // mfaNotification
    if (TypeIsOneOf(doc, {"gateway-failed"}))
        m_pStatusMgr->updateStatus(doc);  // gatewayFailedNotification
    if (isDisconnectMsg(doc))
        m_pCmdDisconnect->HandleRespFromVqA(data);
    if (isCertMsg(doc) || isSamlLogoutMsg(doc))
        m_pCmdCert->HandleRespFromVqA(data);
    if (isClearMsg(doc) || isSamlLogoutMsg(doc))
        m_pCmdClear->HandleRespFromVqA(data);
    if (isResubmitMsg(doc))
        m_pCmdResubmit->HandleRespFromVqA(data);
    if (isSetMsg(doc))
        m_pCmdSet->HandleRespFromVqA(data);
    // Only a page that was asked for is handled: with WELCOME_NONE the message is passed over
    // here.
    if (isWelcomePageMsg(doc) && m_nPendingWelcome != WELCOME_NONE) {
        const bool fromMenu = m_nPendingWelcome == WELCOME_FROM_MENU;
        // After a later configuration only a page it newly names is shown.
        const bool anyPage = m_nPendingWelcome != WELCOME_AFTER_CONFIG;
        // Copied before the handler runs, since the check for a new page compares the location
        // before and after it. With WELCOME_AFTER_CONFIG, a location that stays the same shows
        // nothing.
        const QString knownPage = g_csWelcomeLocation;
        const bool display = m_pCmdWelcome->HandleWelcomeRespFromVqA(data);
        // Cleared whether or not the page is shown. handleStateChange asks again after a "hip"
        // message only while nothing is pending, so a value left here would block those later
        // requests.
        m_nPendingWelcome = WELCOME_NONE;
        const bool newPage = anyPage || g_csWelcomeLocation != knownPage;
        // The menu's request overrides a refusal, yet canDisplayWelcome is still called first;
        // swapping the operands would skip that call for menu requests.
        if (m_pWelcome && newPage && (m_pWelcome->canDisplayWelcome(display, fromMenu) || fromMenu)) {
            hide();
            showWelcomePage();
        }
    }
    if (isReportMsg(doc))
        m_pCmdReport->HandleRespFromVqA(data);
    if (isDisableMsg(doc))
        m_pCmdDisable->HandleRespFromVqA(data);
    // While the Connections tab is the current one, the show command gets every message that comes
    // this far, whatever its type; otherwise only "details" and "statistics".
    if ((m_pSettings && m_pSettings->getCurrentTabLabel() == QLatin1String("Connections")) || isShowMsg(doc))
        m_pCmdShow->HandleRespFromVqA(data);
    handleStateChange(doc, stateBefore);
}

// Runs after the handlers, with the state from before them. A move between DISPLAY_CONNECTED and
// DISPLAY_INTERNAL counts as a change too, so it forgets the step gateways and, with no mandate in
// force, asks for the welcome page again.
void QorVqUI::handleStateChange(const ObjDB &doc, int stateBefore) {
    // Connected ends the sign-in: a later one, the agent's own reconnect
    // included, is cancelled only at a gateway it names itself.
    if (m_nDisplayState != stateBefore &&
        (m_nDisplayState == DISPLAY_CONNECTED || m_nDisplayState == DISPLAY_INTERNAL))
        m_pCmdConnect->forgetStepGateways();
    const bool fedMandate = m_pStatusMgr->isFedMandate();
    // isHipConfigMsg stands first so that its flag is set with or without a mandate. The mandate
    // page comes up only on such a message, but while the mandate lasts no message leads to a
    // welcome request.
    if (isHipConfigMsg(doc) && fedMandate) {
        showFedMandatePage();
        return;
    }
    if (fedMandate)
        return;
    // From here the session is connected. Going from DISPLAY_CONNECTING to DISPLAY_CONNECTED
    // leaves WELCOME_AFTER_CONNECT pending; a "hip" message that follows before the answer does
    // not replace it. A request that could not be sent leaves WELCOME_NONE, so the next "hip"
    // message tries again.
    if (m_nDisplayState != DISPLAY_CONNECTED && m_nDisplayState != DISPLAY_INTERNAL)
        return;
    // The pages are asked for at the change to Connected, and again when a
    // later configuration may name pages (or menu items) that answer had not.
    if (m_nDisplayState != stateBefore)
        m_nPendingWelcome = m_pCmdWelcome->sendCmd() ? WELCOME_AFTER_CONNECT : WELCOME_NONE;
    else if (TypeIsOneOf(doc, {"hip"}) && m_nPendingWelcome == WELCOME_NONE)
        m_nPendingWelcome = m_pCmdWelcome->sendCmd() ? WELCOME_AFTER_CONFIG : WELCOME_NONE;
}

void QorVqUI::showWelcomePage() {
    if (!m_pWelcome)
        return;
    qorCentreInDesktop(m_pWelcome);
    m_pWelcome->show();
    m_pWelcome->raise();
    m_pWelcome->activateWindow();
}

void QorVqUI::showFedMandatePage() {
    // The dialog is made at first use and then kept. Its answers are wired inside this block,
    // because wiring them at each showing would deliver one click several times.
    if (!m_pFedMandateDialog) {
        m_pFedMandateDialog = new QorVqUIFedMandateDialog(this);
        answerOnLink(m_pFedMandateDialog.data(), &QorVqUIFedMandateDialog::fedMandateAccepted,
                     &QorVqUI::onfedMandateAccepted);
        answerOnLink(m_pFedMandateDialog.data(), &QorVqUIFedMandateDialog::fedMandateDeclined,
                     &QorVqUI::onfedMandateDeclined);
    }
    qorCentreInDesktop(m_pFedMandateDialog);
    m_pFedMandateDialog->show();
    m_pFedMandateDialog->raise();
    m_pFedMandateDialog->activateWindow();
    m_pFedMandateDialog->setDisplay();
}
