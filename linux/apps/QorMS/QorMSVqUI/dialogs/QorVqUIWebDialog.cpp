#include "QorVqUIWebDialog.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "CookieJar.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIUtilsFunctions.h"
#include "QorVqUIWebNetwork.h"
#include "QorVqUIWebPage.h"
#include "QorVqUIWebView.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 750;

const char *const kResultMarkers[] = {"saml-auth-status", "prelogin-cookie", "saml-username", "saml-slo"};

QString ScrubbedUrl(const QUrl &url) {
    return QString::fromUtf8(
        qor_scrub_url(url.toString(QUrl::FullyEncoded).toUtf8().constData()).GetString());
}

QString EnvValue(const char *upper, const char *lower) {
    QString value = qEnvironmentVariable(upper);
    return value.isEmpty() ? qEnvironmentVariable(lower) : value;
}

}  // namespace

QString QorVqUIWebDialog::windowTitleFor(int wvType) {
    return wvType == kCaptivePortalKind ? tr("Corvane: Captive Portal Login") : tr("Corvane: Sign In");
}

QorVqUIWebDialog::QorVqUIWebDialog(QWidget *parent) : QDialog(parent) {
    m_pView = new QorVqUIWebView();
    m_pView->setWindowTitle(windowTitleFor(0));
    m_pPage = new QorVqUIWebPage();
    m_pView->setPage(m_pPage);

    m_pManager = new QorVqUIWebNetwork();
    m_pPage->setNetworkAccessManager(m_pManager);
    QorVqUIWebNetwork::guardScripts(m_pPage);
    setProxyFromEnv();
    m_pPage->settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
    m_pCookieJar = new CookieJar();
    m_pManager->setCookieJar(m_pCookieJar);
    clearCookies();
    m_nWvType = 0;

    connect(m_pView, &QWebView::urlChanged, this, &QorVqUIWebDialog::onUrlChanged);
    connect(m_pView, &QWebView::linkClicked, this, &QorVqUIWebDialog::onLinkClicked);
    connect(m_pView, &QWebView::loadFinished, this, &QorVqUIWebDialog::onLoadFinished);
    connect(m_pView, &QorVqUIWebView::closeWebView, this, &QorVqUIWebDialog::onCloseWebView);
    // Deferred: the console message arrives while the page's script runs, and
    // reloading from inside it would tear the script's frame down under it. A
    // reload asked for by the page of an earlier open is dropped.
    connect(m_pPage, &QorVqUIWebPage::reloadPage, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this, open = m_nOpens] {
                if (open == m_nOpens)
                    onReloadPage();
            },
            Qt::QueuedConnection);
    });
    connect(m_pManager, &QNetworkAccessManager::finished, this, &QorVqUIWebDialog::onFinished);
    connect(m_pManager, &QNetworkAccessManager::sslErrors, this, &QorVqUIWebDialog::onSslErrors);
}

QorVqUIWebDialog::~QorVqUIWebDialog() {
    // The page aborts its loads through the manager as it goes, so the manager
    // (and its cookie jar) goes last.
    delete m_pView;
    delete m_pPage;
    delete m_pManager;
}

QNetworkProxy QorVqUIWebDialog::proxyFromEnv() {
    QNetworkProxy proxy;
    const QString https = EnvValue("HTTPS_PROXY", "https_proxy");
    QString text = https.isEmpty() ? EnvValue("HTTP_PROXY", "http_proxy") : https;
    if (text.isEmpty()) {
        proxy.setType(QNetworkProxy::NoProxy);
        return proxy;
    }
    proxy.setType(QNetworkProxy::HttpProxy);
    text.remove(QStringLiteral("http://"));
    text.remove(QLatin1Char('/'));
    QString hostPort = text;
    if (text.contains(QLatin1Char('@'))) {
        const QStringList parts = text.split(QLatin1Char('@'));
        if (parts.size() != 2)
            return proxy;
        const QStringList user = parts[0].split(QLatin1Char(':'));
        const QStringList host = parts[1].split(QLatin1Char(':'));
        if (user.size() != 2 || host.size() != 2)
            return proxy;
        proxy.setUser(user[0]);
        proxy.setPassword(user[1]);
        hostPort = parts[1];
    }
    const QStringList host = hostPort.split(QLatin1Char(':'));
    if (host.size() != 2)
        return proxy;
    proxy.setHostName(host[0]);
    proxy.setPort(static_cast<quint16>(host[1].toUInt()));
    return proxy;
}

void QorVqUIWebDialog::setProxyFromEnv() {
    m_proxy = proxyFromEnv();
    QNetworkProxy::setApplicationProxy(m_proxy);
    m_pManager->setProxy(m_proxy);
}

void QorVqUIWebDialog::resetNetworkManager() {
    // setCookieJar deletes the old jar, which the manager owns.
    m_pCookieJar = new CookieJar();
    m_pManager->setCookieJar(m_pCookieJar);
    setProxyFromEnv();
    m_pManager->clearAccessCache();
    QWebSettings::clearMemoryCaches();
}

void QorVqUIWebDialog::setupWebView(int wvType, const QString &method, const QString &data) {
    m_nWvType = wvType;
    m_pView->setWindowTitle(windowTitleFor(wvType));
    m_csMethod = method;
    if (method == QLatin1String("REDIRECT"))
        m_targetUrl = QUrl(data, QUrl::TolerantMode);
    else if (method == QLatin1String("POST"))
        m_csFormPage = data;
}

// The engine's own user agent, as a page's script sees it. Read at the first
// open, not at start: the first script run starts the script engine and the
// media back end, a tenth of a second and 5 MiB the program needs only once a
// sign-in page opens.
void QorVqUIWebDialog::readEngineUserAgent() {
    if (m_bEngineAgentRead)
        return;
    m_bEngineAgentRead = true;
    QWebPage initial;
    m_pPage->setDefaultUserAgent(
        initial.mainFrame()->evaluateJavaScript(QStringLiteral("navigator.userAgent")).toString());
}

void QorVqUIWebDialog::openWebView() {
    readEngineUserAgent();
    resetNetworkManager();
    ++m_nOpens;
    m_nReloads = 0;
    m_bResultSent = false;
    const bool redirect = m_csMethod == QLatin1String("REDIRECT");
    if (!redirect && m_csMethod != QLatin1String("POST")) {
        abandonSignIn();
        return;
    }
    if (redirect) {
        // The address comes from the portal: only a web page may open here,
        // never a local file or another scheme's handler.
        if (!m_targetUrl.isValid() ||
            !QorVqUILinkPolicy::isAllowed(m_targetUrl, QorVqUILinkPolicy::Kind::Web)) {
            QOR_ERROR("QorVqUIWebDialog::openWebView: refused a sign-in address of scheme \"%s\"\n",
                      m_targetUrl.scheme().left(16).toLatin1().constData());
            abandonSignIn();
            return;
        }
        if (g_qor_log_level >= QOR_LOG_DEBUG)
            QOR_DEBUG("QorVqUIWebDialog::openWebView: %s\n", ScrubbedUrl(m_targetUrl).toUtf8().constData());
    }
    // Shown before the load: a form page may finish, and hide the view with
    // its result, inside setHtml.
    qorCentreInAvailable(m_pView, QSize(kViewWidth, kViewHeight));
    m_pView->show();
    if (redirect)
        m_pPage->mainFrame()->load(m_targetUrl);
    else
        m_pPage->mainFrame()->setHtml(m_csFormPage, QUrl());
}

void QorVqUIWebDialog::closeView() {
    if (m_bClosingByCall)
        return;
    m_bClosingByCall = true;
    m_pView->close();
    m_bClosingByCall = false;
}

void QorVqUIWebDialog::retireView() {
    m_bResultSent = true;
    m_pView->stop();
    closeView();
}

void QorVqUIWebDialog::hideView() {
    m_pView->hide();
}

bool QorVqUIWebDialog::isWebViewVisible() const {
    return m_pView && m_pView->isVisible();
}

void QorVqUIWebDialog::clearCookies() {
    QWebSettings::clearMemoryCaches();
    m_pCookieJar->deleteAllCookies();
}

void QorVqUIWebDialog::onCloseWebView() {
    if (m_bClosingByCall || m_bInCloseSignal)
        return;
    if (m_nWvType == 2) {
        // Closed by the user before the sign-in's result: nothing else would
        // end the sign-in the agent waits for.
        abandonSignIn();
        return;
    }
    if (m_nWvType != 3)
        return;
    m_bInCloseSignal = true;
    emit closeWebDialog();
    m_bInCloseSignal = false;
}

// Once per open of a SAML sign-in, and only while it has not given its result.
void QorVqUIWebDialog::abandonSignIn() {
    if (m_nWvType != 2 || m_bResultSent)
        return;
    m_bResultSent = true;
    QOR_DEBUG("QorVqUIWebDialog: the SAML sign-in ended without its result\n");
    emit signInAbandoned();
}

void QorVqUIWebDialog::onReloadPage() {
    if (m_nReloads >= kMaxReloads) {
        QOR_DUMP("QorVqUIWebDialog::onReloadPage: no more reloads for this page\n");
        return;
    }
    ++m_nReloads;
    QOR_DUMP("QorVqUIWebDialog::onReloadPage: reload\n");
    m_pView->reload();
}

void QorVqUIWebDialog::onLinkClicked(const QUrl &url) {
    m_pView->load(url);
}

void QorVqUIWebDialog::onUrlChanged(const QUrl &) {}

void QorVqUIWebDialog::onLoadFinished(bool ok) {
    if (!ok || m_nWvType != 2 || m_bResultSent)
        return;
    const QString html = m_pPage->mainFrame()->toHtml();
    QString result;
    if (!getSamlResponseXml(html, result))
        return;
    for (const char *marker : kResultMarkers)
        if (!result.contains(QLatin1String(marker)))
            return;
    m_bResultSent = true;
    emit samlResponse(html);
    hideView();
}

void QorVqUIWebDialog::onFinished(QNetworkReply *reply) {
    if (reply->error() == QNetworkReply::NoError)
        return;
    const QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    qDebug().noquote() << "QorVqUIWebDialog::onFinished:"
                       << "\n    Failed URL:" << ScrubbedUrl(reply->request().url())
                       << "\n    NetworkError:" << errors.valueToKey(reply->error()) << "\n    http status ="
                       << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()
                       << "\n    httpStatusMsg ="
                       << reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().left(80);
}

void QorVqUIWebDialog::onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors) {
    // Never ignored: the request fails and onFinished reports it.
    qDebug().noquote() << "handleSslErrors for " << ScrubbedUrl(reply->request().url());
    for (const QSslError &error : errors)
        qDebug().noquote() << "SSL error: " << error.errorString();
}
