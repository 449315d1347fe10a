// The connect command's web sign-in: where a SAML sign-in runs (embedded web
// window or default browser), the result of an embedded sign-in sent back to
// the agent, and the captive-portal login window.
#include "QorVqUICmdConnect.h"

#include <QByteArray>

#include "CString.h"
#include "ObjDB.h"
#include "QorVqUICommandNames.h"
#include "QorVqUISecretText.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

bool IsOneOf(const QString &value, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (value.compare(QLatin1String(w), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The decimal value of a status element; -1 when it is missing.
int StatusValue(const ObjDB &doc, const char *tag) {
    return qorDocHas(doc, tag) ? qorToInt(qorDocText(doc, tag)) : -1;
}

}  // namespace

void QorVqUICmdConnect::HandleSamlModel(const ObjDB &reply) {
    m_csSamlAuthMethod = qorDocText(reply, "saml-auth-method");
    m_nSamlAuthStatus = StatusValue(reply, "saml-auth-status");

    const QString wanted = qorDocText(reply, "saml-default-browser");
    const bool browserWanted = !wanted.isEmpty() && !IsOneOf(wanted, {"no", "false", "0"});

    const QString use = qorDocText(reply, "use-default-browser");
    bool browserAllowed = false;
    if (use.isEmpty()) {
        browserAllowed = m_pStatusMgr && m_pStatusMgr->getUseDefaultBrowser();
    } else if (IsOneOf(use, {"yes", "true", "1"})) {
        browserAllowed = true;
    } else if (!IsOneOf(use, {"no", "false", "0"})) {
        QOR_WARN("use-default-browser: unknown value in XML\n");
    }

    const QString user = qorDocText(reply, "user-name");
    if (!user.isEmpty()) {
        m_csSamlUserName = user;  // decoded once by the XML reader
        if (m_pStatusMgr)
            m_pStatusMgr->setUsername(m_csSamlUserName);
    }
    if (IsOneOf(qorDocText(reply, "cas-auth"), {"yes", "true", "1"}) && m_pStatusMgr)
        m_pStatusMgr->setDefaultBrowser(true);

    // "no" when the sign-in is for a gateway, which the message then names.
    forgetStepGateways();
    if (qorDocText(reply, "saml-prelogin-portal").compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        m_csSamlGateway = qorDocText(reply, "gateway");

    const QByteArray request = qorDocText(reply, "saml-request").toUtf8();
    if (DecodeBase64String(CString(request.constData()), m_csSamlRequest) < 0) {
        QOR_ERROR("Unable to decode SAML request\n");
        cancelSamlSignIn();
        return;
    }
    const bool defaultBrowser = m_pStatusMgr && m_pStatusMgr->isDefaultBrowser();
    if (browserWanted && (browserAllowed || defaultBrowser)) {
        emit openDefaultBrowser(m_csSamlAuthMethod, m_csSamlRequest);
        return;
    }
    m_nWebViewType = kWebViewSaml;
    m_bCaptivePortalOpen = false;
    emit showWebDialog(kWebViewSaml, m_csSamlAuthMethod, m_csSamlRequest);
}

void QorVqUICmdConnect::onSamlResponse(const QString &samlRespHtml) {
    QString result;
    if (!getSamlResponseXml(samlRespHtml, result))
        return;
    QString text = QStringLiteral("<request>") + getUidElement() +
                   QStringLiteral("<type>saml-pre-login</type>") + result.trimmed() +
                   QStringLiteral("</request>");
    qorWipeText(result);
    ObjDB doc(m_pAllocator, nullptr);
    QByteArray utf8 = text.toUtf8();
    qorWipeText(text);
    const bool parsed = doc.SetDoc(utf8.constData());
    if (!parsed && g_qor_log_level >= QOR_LOG_ERROR) {
        const CString masked = qor_mask_secrets(utf8.constData());
        QOR_ERROR("QorVqUICmdConnect::onSamlResponse: Failed to SetDoc: %s\n",
                  masked.GetString() ? masked.GetString() : "");
    }
    utf8.fill('\0');
    if (!parsed)
        return;
    emit samlResponse();

    m_nSamlAuthStatus = StatusValue(doc, "saml-auth-status");
    qorWipeText(m_csPreloginCookie);
    m_csPreloginCookie = qorDocText(doc, "prelogin-cookie");
    m_csSamlUserName = qorDocText(doc, "saml-username");
    if (m_pStatusMgr)
        m_pStatusMgr->setUsername(m_csSamlUserName);
    const QString slo = qorDocText(doc, "saml-slo");
    m_bSamlSlo = slo != QLatin1String("no");
    QOR_DEBUG(
        "\nSAML Response:\nQOR_SAML_AUTH_STATUS = %d\nQOR_SAML_SESSION_ID  = %s\nQOR_SAML_USERNAME    = "
        "%s\nQOR_SAML_SLO         = %s\n",
        m_nSamlAuthStatus, QByteArray(m_csPreloginCookie.size(), '*').constData(),
        m_csSamlUserName.toUtf8().constData(), slo.toUtf8().constData());

    QString request = buildSamlPreLoginRequest();
    sendAndWipe(request);
}

QString QorVqUICmdConnect::buildSamlPreLoginRequest() const {
    QString request;
    request.reserve(256 + (m_csPreloginCookie.size() + m_csSamlUserName.size()) * 6);
    request += QLatin1String("<request>");
    request += getUidElement();
    request += QLatin1String("<type>saml-pre-login</type><saml-auth-status>");
    request += QString::number(m_nSamlAuthStatus);
    request += QLatin1String("</saml-auth-status><prelogin-cookie>");
    QString cookie = escapeXml(m_csPreloginCookie);
    request += cookie;
    qorWipeText(cookie);
    request += QLatin1String("</prelogin-cookie><saml-username>");
    request += escapeXml(m_csSamlUserName);
    request += QLatin1String("</saml-username><saml-slo>");
    request += m_bSamlSlo ? QLatin1String("yes") : QLatin1String("no");
    request += QLatin1String("</saml-slo></request>");
    return request;
}

QString QorVqUICmdConnect::captivePortalUrl() const {
    if (!m_csCpRedirectedUrl.isEmpty())
        return m_csCpRedirectedUrl;
    return m_csCpLoginUrl.isEmpty() ? g_csCaptivePortalUrl : m_csCpLoginUrl;
}

void QorVqUICmdConnect::openCaptivePortal() {
    const QString url = captivePortalUrl();
    m_nWebViewType = kWebViewCaptivePortal;
    m_bCaptivePortalOpen = true;
    emit showWebDialog(kWebViewCaptivePortal, QStringLiteral("REDIRECT"), url);
}

void QorVqUICmdConnect::onCloseWebDialog() {
    // Closing the window passes through its close event and back here.
    if (m_bClosingWebView)
        return;
    m_bClosingWebView = true;
    QOR_DEBUG("QorVqUICmdConnect::onCloseWebDialog: wvType = %d\n", m_nWebViewType);
    if (m_nWebViewType == kWebViewCaptivePortal) {
        QOR_DEBUG("QorVqUICmdConnect::onCloseWebDialog: Captive Portal: Refresh Connection\n");
        const bool wasOpen = m_bCaptivePortalOpen;
        m_bCaptivePortalOpen = false;
        emit closeWebView();
        // Only the close of an open captive-portal window retries: every
        // later Connected status also lands here.
        if (wasOpen)
            sendRediscovery();
    } else if (m_nWebViewType != kWebViewSaml || !(m_pStatusMgr && m_pStatusMgr->isDefaultBrowser())) {
        emit closeWebView();
    }
    m_bClosingWebView = false;
}

void QorVqUICmdConnect::onSamlSignInFailed() {
    QOR_WARN("QorVqUICmdConnect: the SAML sign-in cannot complete; cancelling it\n");
    cancelSamlSignIn();
}

// A gateway a SAML or challenge step named is cancelled there, as is this
// window's own gateway connect; any other sign-in under way (this window's
// portal connect, the agent's own start or reconnect at its portal) is
// cancelled at the portal, whose request the agent stops. The agent answers
// with the state it reaches.
QString QorVqUICmdConnect::signInCancelRequest() const {
    const QString gateway = QStringLiteral("gateway-credential");
    if (!m_csSamlGateway.isEmpty())
        return buildCancelRequest(gateway, m_csSamlGateway);
    if (m_nMode == 2)
        return buildCancelRequest(gateway);
    if (!m_csChallengeGateway.isEmpty())
        return buildCancelRequest(gateway, m_csChallengeGateway);
    return buildCancelRequest(QStringLiteral("portal-credential"), m_nMode == 1 ? m_csServer : QString());
}

bool QorVqUICmdConnect::cancelSamlSignIn() {
    if (SendCommandToVqA(signInCancelRequest()) <= 0) {
        QOR_WARN("QorVqUICmdConnect: the cancel did not reach the agent; the sign-in goes on\n");
        return false;
    }
    forgetStepGateways();
    setCmdInProgress(false);
    emit signInCancelled();
    return true;
}

void QorVqUICmdConnect::forgetStepGateways() {
    m_csSamlGateway.clear();
    m_csChallengeGateway.clear();
}
