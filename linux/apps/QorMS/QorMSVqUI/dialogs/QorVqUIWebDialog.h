// QorVqUIWebDialog: the embedded web sign-in, for a portal's SAML page (kind 2)
// and a captive portal's login page (kind 3). The dialog itself is never shown:
// it owns and wires a top-level web view, its page and one network access
// manager that lives as long as the page (QtWebKit does not allow replacing it
// under a page that has used it). Every open gives that manager a new, empty
// cookie jar, the proxy read again from the environment and an empty
// connection cache, so nothing of one sign-in reaches the next.
//
// A SAML page that has loaded with all four result markers in its first HTML
// comment is handed back once per open through samlResponse, and the view
// hides. TLS errors are never ignored. A page whose script console reports
// errors is reloaded at most kMaxReloads times per open. A close by the user of
// a captive-portal window gives one closeWebDialog; a SAML sign-in that ends
// without its result, closed by the user (close button or Escape) or refused
// at its open, gives one signInAbandoned; a close through closeView gives
// neither (the caller already knows). URLs are logged scrubbed.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QList>
#include <QNetworkProxy>
#include <QSslError>
#include <QString>
#include <QUrl>

class CookieJar;
class QNetworkAccessManager;
class QNetworkReply;
class QorVqUIWebPage;
class QorVqUIWebView;

class QorVqUIWebDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxReloads = 3;
    static constexpr int kCaptivePortalKind = 3;

    // The view's title for a kind of page (the program's name and what it is).
    static QString windowTitleFor(int wvType);

    explicit QorVqUIWebDialog(QWidget *parent = nullptr);
    ~QorVqUIWebDialog() override;

    void setupWebView(int wvType, const QString &method, const QString &data);
    void openWebView();
    void closeView();
    // Ends the open sign-in without a word: the page stops and the view
    // closes, and neither samlResponse nor signInAbandoned follows it (the
    // agent that asked is gone).
    void retireView();
    void hideView();
    bool isWebViewVisible() const;
    void clearCookies();

    int wvType() const { return m_nWvType; }
    // The window the user sees.
    QorVqUIWebView *webView() const { return m_pView; }

    // The proxy the environment names (HTTPS_PROXY, https_proxy, HTTP_PROXY,
    // http_proxy, the first non-empty one).
    static QNetworkProxy proxyFromEnv();

Q_SIGNALS:
    void closeWebDialog();
    void samlResponse(QString response);
    // A SAML sign-in of this window can no longer produce its result.
    void signInAbandoned();

public Q_SLOTS:
    void onCloseWebView();
    void onReloadPage();

private Q_SLOTS:
    void onLinkClicked(const QUrl &url);
    void onUrlChanged(const QUrl &url);
    void onLoadFinished(bool ok);
    void onFinished(QNetworkReply *reply);
    void onSslErrors(QNetworkReply *reply, const QList<QSslError> &errors);

private:
    void setProxyFromEnv();
    void resetNetworkManager();
    void readEngineUserAgent();
    void abandonSignIn();

    QString m_csMethod;
    QString m_csFormPage;
    QUrl m_targetUrl;
    QorVqUIWebView *m_pView = nullptr;
    QorVqUIWebPage *m_pPage = nullptr;
    QNetworkAccessManager *m_pManager = nullptr;
    CookieJar *m_pCookieJar = nullptr;  // owned by m_pManager
    QNetworkProxy m_proxy;
    int m_nWvType = 0;
    unsigned m_nOpens = 0;            // openWebView calls
    int m_nReloads = 0;               // console-error reloads since the last open
    bool m_bResultSent = false;       // samlResponse or signInAbandoned emitted since the last open
    bool m_bEngineAgentRead = false;  // readEngineUserAgent ran
    bool m_bClosingByCall = false;    // inside closeView
    bool m_bInCloseSignal = false;    // inside the closeWebDialog emission
};
