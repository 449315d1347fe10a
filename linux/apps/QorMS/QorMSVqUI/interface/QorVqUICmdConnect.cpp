/*
 * Writes the requests of a sign-in for the agent. The connect methods only set shared state (mode,
 * server, manual, credentials flag) and then use sendConnect(), where GenerateVqACommandString()
 * turns that state into one request. Building it uses up part of the state: the preferred gateway
 * and the password are gone afterwards. connectToPortal() starts from reset(), while the other
 * connects build on what earlier steps left. Requests that carry a secret are built in a buffer
 * reserved beforehand and overwritten once sent.
 */
#include "QorVqUICmdConnect.h"

#include <QByteArray>
#include <QMetaType>

#include "CString.h"
#include "QorVqUICommandNames.h"
#include "QorVqUISecretText.h"
#include "QorVqUIStatusMgr.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

// "<tag>" value "</tag>", appended in place so no copy of a secret is left
// behind in a temporary.
void Append(QString &out, const char *tag, const QString &value) {
    // Nothing is escaped here, so text from outside must go through escapeXml() before it is
    // passed in.
    const QLatin1String name(tag);
    out += QLatin1Char('<');
    out += name;
    out += QLatin1Char('>');
    out += value;
    out += QLatin1String("</");
    out += name;
    out += QLatin1Char('>');
}

// A copy in a buffer of its own, so qorWipeText() can overwrite it.
QString OwnCopy(const QString &text) {
    // Plain QString copies share one buffer. The constructor from pointer and length copies the
    // characters, so wiping the result does not depend on who else holds the text.
    return text.isEmpty() ? QString() : QString(text.constData(), text.size());
}

// The value of the first of two environment variables that is set (also
// when empty); false when neither is.
bool EnvEither(const char *upper, const char *lower, QString &value) {
    // The upper-case name wins even when it is empty: an empty HTTPS_PROXY hides a filled
    // https_proxy, and the result is true with an empty value.
    const char *name = qEnvironmentVariableIsSet(upper) ? upper : lower;
    if (!qEnvironmentVariableIsSet(name))
        return false;
    value = qEnvironmentVariable(name);
    return true;
}

}  // namespace

QorVqUICmdConnect::QorVqUICmdConnect(QObject *parent) : QorVqUICmdBase(parent) {
    // Queued signal connections need the type registered by name before they can carry it.
    qRegisterMetaType<ServerType>("ServerType");
    reset();
}

QorVqUICmdConnect::~QorVqUICmdConnect() {
    // reset() wipes the pre-login cookie but leaves both passwords, so they are wiped separately
    // below.
    reset();
    qorWipeText(m_csPassword);
    qorWipeText(m_csNewPassword);
}

QByteArray QorVqUICmdConnect::scrubbedUrl(const QString &url) {
    const CString scrubbed = qor_scrub_url(url.toUtf8().constData());
    return QByteArray(scrubbed.GetString() ? scrubbed.GetString() : "");
}

// Puts the sign-in state back to its start. The server, the one-shot gateway, the user and both
// passwords are left alone, so a caller that needs them fresh must set or wipe them itself.
void QorVqUICmdConnect::reset() {
    m_csRequestType = g_csConnectCmd;
    m_nMode = 0;
    m_csManual = QStringLiteral("no");
    m_bCertCheck = true;
    m_nCertError = 0;
    m_bCanContinue = true;
    m_bCredentials = false;
    m_nSamlAuthStatus = -1;
    m_bSamlSlo = false;
    qorWipeText(m_csPreloginCookie);
    m_csSamlUserName.clear();
    forgetStepGateways();
}

void QorVqUICmdConnect::setCmdInProgress(bool inProgress) {
    if (m_pStatusMgr)
        m_pStatusMgr->setCmdInProgress(inProgress);
}

// Takes the request by reference so that the caller's own buffer is overwritten, not a copy of it.
void QorVqUICmdConnect::sendAndWipe(QString &request) {
    (void)SendCommandToVqA(request);
    qorWipeText(request);
}

void QorVqUICmdConnect::sendConnect() {
    QString request = GenerateVqACommandString();
    sendAndWipe(request);
}

void QorVqUICmdConnect::connectToPortal(const QString &portal, const QString &gateway,
                                        const QString &manual) {
    // Has to come first: it sets the mode to 0 and manual to no, which would undo the assignments
    // below.
    reset();
    m_nMode = 1;
    m_csServer = portal;
    m_csGateway = gateway;
    m_csManual = manual;
    m_csUser.clear();
    qorWipeText(m_csPassword);
    m_bCredentials = false;
    setCmdInProgress(true);
    sendConnect();
}

// There is no reset() here, so a certificate check switched off earlier in the sign-in stays off
// for the gateway too.
void QorVqUICmdConnect::connectToGateway(const QString &gateway, const QString &manual) {
    m_nMode = 2;
    m_csServer = gateway;
    m_csManual = manual;
    m_bCredentials = false;
    setCmdInProgress(true);
    sendConnect();
}

void QorVqUICmdConnect::reconnectWithoutCertCheck() {
    // Stays off until the next reset(), so the later connect requests of this sign-in also say no.
    // Mode and server are kept, which repeats the connect to the same place.
    m_bCertCheck = false;
    m_bCredentials = false;
    sendConnect();
}

void QorVqUICmdConnect::connectToSelectedGateway(const QString &gateway) {
    // An empty choice ends the attempt on this side: the progress flag is lowered and a failure
    // reported, but no request goes out.
    if (gateway.isEmpty()) {
        setCmdInProgress(false);
        m_csResultMsg = QStringLiteral("Gateway Selection Invalid");
        emit connectResult(false, m_csResultMsg);
        return;
    }
    m_csServer = gateway;
    m_nMode = 2;
    m_csManual = QStringLiteral("no");
    m_bCredentials = false;
    sendConnect();
}

void QorVqUICmdConnect::sendRediscovery() {
    setCmdInProgress(true);
    QString request = QStringLiteral("<request>");
    Append(request, "type", g_csRediscoveryCmd);
    request += getUidElement();
    request += QLatin1String("</request>");
    (void)SendCommandToVqA(request);
}

// Answers a credential prompt. Accepting repeats the connect request, now with user and password,
// for the mode and server the prompt left behind. Declining sends a cancel whose reason follows
// the mode: 1 gives portal-credential and 2 gives gateway-credential, while with 0 nothing is sent
// and only the failure is reported.
void QorVqUICmdConnect::sendCredentials(bool ok, const QString &user, const QString &password) {
    if (ok) {
        m_csUser = user;
        // Wiped before the assignment, which would otherwise let go of the old buffer with the old
        // password still in it.
        qorWipeText(m_csPassword);
        m_csPassword = OwnCopy(password);
        m_bCredentials = true;
        sendConnect();
        return;
    }
    if (m_nMode == 1) {
        (void)SendCommandToVqA(buildCancelRequest(QStringLiteral("portal-credential")));
        m_csResultMsg = QStringLiteral("Portal Credentials Cancelled");
    } else if (m_nMode == 2) {
        (void)SendCommandToVqA(buildCancelRequest(QStringLiteral("gateway-credential")));
        m_csResultMsg = QStringLiteral("Gateway Credentials Cancelled");
    } else {
        m_csResultMsg = QStringLiteral("Server Type is not known");
    }
    setCmdInProgress(false);
    emit connectResult(false, m_csResultMsg);
}

void QorVqUICmdConnect::sendChallengeResponse(bool ok, const QString &token) {
    if (!ok) {
        (void)SendCommandToVqA(buildCancelRequest(QStringLiteral("gateway-challenge")));
        setCmdInProgress(false);
        m_csResultMsg = QStringLiteral("Gateway Challenge Cancelled");
        emit connectResult(false, m_csResultMsg);
        return;
    }
    QString answer = escapeXml(token);
    QString request;
    // Room is reserved up front because a growing string moves to a new block and frees the old
    // one with the answer still readable in it.
    request.reserve(160 + answer.size());
    request += QLatin1String("<request>");
    request += getUidElement();
    Append(request, "type", QStringLiteral("challenge"));
    Append(request, "secure-id", answer);
    request += QLatin1String("</request>");
    qorWipeText(answer);
    sendAndWipe(request);
}

void QorVqUICmdConnect::sendChangePassword(bool ok, const QString &user, const QString &password,
                                           const QString &newPassword) {
    if (!ok) {
        if (m_nMode == 1)
            (void)SendCommandToVqA(buildCancelRequest(QStringLiteral("portal-credential")));
        else if (m_nMode == 2)
            (void)SendCommandToVqA(buildCancelRequest(QStringLiteral("gateway-credential")));
        return;
    }
    m_csUser = user;
    qorWipeText(m_csPassword);
    qorWipeText(m_csNewPassword);
    m_csPassword = OwnCopy(password);
    m_csNewPassword = OwnCopy(newPassword);
    QString pw = escapeXml(m_csPassword);
    QString npw = escapeXml(m_csNewPassword);
    QString request;
    // pw and npw are already escaped and count as they are; the user name is not, so six
    // characters are allowed for each of its own.
    request.reserve(256 + m_csUser.size() * 6 + pw.size() + npw.size());
    request += QLatin1String("<request>");
    Append(request, "type", QStringLiteral("change-password"));
    Append(request, "user", escapeXml(m_csUser));
    Append(request, "password", pw);
    Append(request, "new-password", npw);
    request += getUidElement();
    request += QLatin1String("</request>");
    // Everything that held the passwords for building is wiped before sending, which leaves the
    // request as the last copy kept by this object.
    qorWipeText(pw);
    qorWipeText(npw);
    qorWipeText(m_csPassword);
    qorWipeText(m_csNewPassword);
    sendAndWipe(request);
}

// Works on this side only: no request goes to the agent, and the web cookies are left to whoever
// receives the signal.
void QorVqUICmdConnect::clearCredentials() {
    m_csUser.clear();
    qorWipeText(m_csPassword);
    if (m_pStatusMgr)
        m_pStatusMgr->clearUsername();
    emit clearWebCookies();
}

QString QorVqUICmdConnect::buildCancelRequest(const QString &reason) const {
    return buildCancelRequest(reason, m_csServer);
}

QString QorVqUICmdConnect::buildCancelRequest(const QString &reason, const QString &server) const {
    QString request = QStringLiteral("<request>");
    request += getUidElement();
    Append(request, "type", QStringLiteral("cancel"));
    Append(request, "reason", reason);
    Append(request, "server", escapeXml(server));
    request += QLatin1String("</request>");
    return request;
}

// Calling this twice gives two different requests: in portal mode the second lacks the preferred
// gateway, and with credentials it lacks the password. Call it once per send.
QString QorVqUICmdConnect::GenerateVqACommandString() {
    QString pw = m_bCredentials ? escapeXml(m_csPassword) : QString();
    QString request;
    // Six is the length of the longest predefined XML entities, such as the one for a double
    // quote. With an escaped password of 8, a server of 20, no gateway and a user of 10 characters
    // this reserves 512 + 8 + 30 * 6 = 700.
    request.reserve(512 + pw.size() + (m_csServer.size() + m_csGateway.size() + m_csUser.size()) * 6);
    request += QLatin1String("<request>");
    Append(request, "type", m_csRequestType);
    request += getUidElement();
    if (m_nMode == 1) {
        Append(request, "portal", escapeXml(m_csServer));
        const bool browser = m_pStatusMgr && m_pStatusMgr->isDefaultBrowser();
        Append(request, "default-browser", browser ? QStringLiteral("1") : QStringLiteral("0"));
        if (!m_csGateway.isEmpty()) {
            Append(request, "gateway", escapeXml(m_csGateway));
            m_csGateway.clear();
        }
        if (!m_csManual.isEmpty())
            Append(request, "manual", escapeXml(m_csManual));
    } else if (m_nMode == 2) {
        // In gateway mode the target is m_csServer; m_csGateway is neither sent nor emptied.
        Append(request, "gateway", escapeXml(m_csServer));
        Append(request, "manual", escapeXml(m_csManual));
    }
    if (m_bCredentials) {
        if (!m_csUser.isEmpty())
            Append(request, "user", escapeXml(m_csUser));
        if (!pw.isEmpty())
            Append(request, "password", pw);
        qorWipeText(pw);
        // m_bCredentials stays raised after this, so a connect that should carry no credentials
        // has to lower it first, as the connect methods above do.
        qorWipeText(m_csPassword);
    }
    Append(request, "portal-certificate-verification",
           m_bCertCheck ? QStringLiteral("yes") : QStringLiteral("no"));
    request += proxyElements();
    request += QLatin1String("</request>");
    return request;
}

QString QorVqUICmdConnect::proxyElements() const {
    QString out;
    QString proxy;
    if (EnvEither("HTTPS_PROXY", "https_proxy", proxy)) {
        // A proxy value can hold a user name and password, so the log gets the scrubbed form while
        // the request gets the real one.
        QOR_DEBUG("Found Proxy %s\n", scrubbedUrl(proxy).constData());
        // The scheme is swapped for the prefix https=. For http, host and port 8080 the separator
        // is found at 4, so the first 7 characters are replaced and the result is https=host:8080.
        // A value without a scheme gets no prefix.
        const int scheme = proxy.indexOf(QLatin1String("://"));
        if (scheme >= 0)
            proxy.replace(0, scheme + 3, QStringLiteral("https="));
        // Cuts a trailing slash. This must follow the scheme's replacement: with its two slashes
        // still there, a value without a trailing slash would be cut inside the scheme.
        const int slash = proxy.lastIndexOf(QLatin1Char('/'));
        if (slash >= 0)
            proxy.truncate(slash);
        Append(out, "proxy", escapeXml(proxy));
    }
    QString bypass;
    if (EnvEither("NO_PROXY", "no_proxy", bypass)) {
        QOR_DEBUG("Proxy Bypass List %s\n", bypass.toUtf8().constData());
        Append(out, "proxy-bypass", escapeXml(bypass));
    }
    return out;
}
