// QorVqUICmdConnect: the command object of connecting to a portal or gateway
// and every sign-in step that follows. The senders (QorVqUICmdConnect.cpp)
// write the connect, rediscovery, challenge, change-password and cancel
// requests; HandleRespFromVqA (QorVqUICmdConnectReplies.cpp) turns the
// agent's sign-in replies into signals; the web sign-in model
// (QorVqUICmdConnectSaml.cpp) picks the embedded web window or the default
// browser for SAML sign-in, answers the agent with the sign-in result and
// opens the captive-portal login.
//
// The web window and the browser launcher belong to the main window: this
// object asks for them only through the web signals below and learns whether
// the window is shown through the probe given to setWebViewVisibleProbe. It
// remembers the kind of window it last asked for (2 SAML, 3 captive portal).
// A SAML sign-in that can no longer complete (its window closed by the user,
// the page refused, the browser not started) is cancelled with the agent as a
// credential prompt's Cancel is, for the gateway the sign-in was for or else
// the server of the current mode, and signInCancelled tells the main window.
// A sign-in this object did not start (the agent's own) is cancelled at the
// portal unless a step of it named its gateway.
//
// Every value put into a request is escaped once here. The password, the new
// password and the challenge answer are overwritten once the request that
// carries them is built. GUI thread only.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include "QorVqUICmdBase.h"
#include "QorVqUITypes.h"

class ObjDB;

class QorVqUICmdConnect : public QorVqUICmdBase {
    Q_OBJECT
public:
    // Kinds of the embedded web window.
    static constexpr int kWebViewNone = 0;
    static constexpr int kWebViewSaml = 2;
    static constexpr int kWebViewCaptivePortal = 3;

    explicit QorVqUICmdConnect(QObject *parent = nullptr);
    ~QorVqUICmdConnect() override;

    void reset();

    // Senders.
    void connectToPortal(const QString &portal, const QString &gateway, const QString &manual);
    void connectToGateway(const QString &gateway, const QString &manual);
    void reconnectWithoutCertCheck();
    void connectToSelectedGateway(const QString &gateway);
    void sendRediscovery();
    void sendCredentials(bool ok, const QString &user, const QString &password);
    void sendChallengeResponse(bool ok, const QString &token);
    void sendChangePassword(bool ok, const QString &user, const QString &password,
                            const QString &newPassword);
    void clearCredentials();
    QString getPortal() const { return m_csServer; }

    // The connect request of the current sign-in; empties the one-shot
    // gateway and overwrites the password it carried.
    QString GenerateVqACommandString() override;
    void HandleRespFromVqA(const QString &reply) override;

    // Web sign-in.
    void HandleSamlModel(const ObjDB &reply);
    QString buildSamlPreLoginRequest() const;
    // The address openCaptivePortal opens.
    QString captivePortalUrl() const;
    void openCaptivePortal();
    // Whether the web window is shown now; without a probe it counts as hidden.
    void setWebViewVisibleProbe(std::function<bool()> probe) { m_webViewVisible = std::move(probe); }
    int webViewType() const { return m_nWebViewType; }
    // Ends the sign-in under way with the cancel the agent acts on: for the
    // gateway a SAML or challenge step named or this window's gateway
    // connect, else at the portal; then the in-progress flag is lowered and
    // signInCancelled emitted. False (a log line, nothing emitted) when the
    // request did not reach the agent.
    bool cancelSamlSignIn();
    // A new sign-in or its end: no step of it has named a gateway yet.
    void forgetStepGateways();

Q_SIGNALS:
    void collectCredential(ServerType serverType, QString userType, QString server, QString username,
                           QString authMsg, QString userLabel, QString pwLabel);
    void authenticationFailed(ServerType serverType, QString userType, QString server, QString username,
                              QString authMsg, QString userLabel, QString pwLabel);
    void changePassword(ServerType serverType, QString username, QString gateway, QString errMsg);
    void serverCertConfirm(QString confirmMessage, bool canContinue);
    void challenge(QString message);
    void selectGateway(QList<QString> gwList);
    void portalEntry(QString portal);
    void samlConnecting();
    void samlResponse();
    void connectResult(bool result, QString content);
    void captivePortalNotification(QString notification);
    // A sign-in was given up on this side (cancelSamlSignIn).
    void signInCancelled();

    // Web signals, connected by the main window to the web window and the
    // browser launcher: setupWebView(wvType, method, data) then openWebView;
    // closeView; clearCookies; the launcher's start(method, request).
    void showWebDialog(int wvType, QString method, QString data);
    void closeWebView();
    void clearWebCookies();
    void openDefaultBrowser(QString method, QString request);

public Q_SLOTS:
    // The web window's closeWebDialog, the status handler's closeWebDialog
    // and the end of the sign-in timer.
    void onCloseWebDialog();
    // The web window's samlResponse: the final page of a SAML sign-in.
    void onSamlResponse(const QString &samlRespHtml);
    // The web window's signInAbandoned, and the browser launcher's failure.
    void onSamlSignInFailed();

protected:
    // A URL as a log line may show it: no user information, query or fragment.
    static QByteArray scrubbedUrl(const QString &url);
    QString buildCancelRequest(const QString &reason) const;
    QString buildCancelRequest(const QString &reason, const QString &server) const;
    QString proxyElements() const;
    void setCmdInProgress(bool inProgress);
    void sendConnect();
    void sendAndWipe(QString &request);

    // Reply branches (QorVqUICmdConnectReplies.cpp).
    void handleUserCredential(const ObjDB &doc, bool gateway);
    void handleChangePassword(const ObjDB &doc);
    void handleServerCert(const ObjDB &doc);
    void handleSelectGateway(const ObjDB &doc);
    void handlePortal(const ObjDB &doc);
    void handleLockDown(const ObjDB &doc);
    // The cancel request cancelSamlSignIn sends.
    QString signInCancelRequest() const;

    int m_nMode = 0;  // 1 portal, 2 gateway
    QString m_csServer;
    QString m_csGateway;  // named once in the next portal connect
    QString m_csManual;
    QString m_csUserType;
    QString m_csUser;
    QString m_csPassword;
    QString m_csNewPassword;
    bool m_bCredentials = false;
    QString m_csAuthMessage;
    bool m_bCertCheck = true;
    int m_nCertError = 0;
    bool m_bCanContinue = true;
    int m_nSamlAuthStatus = -1;
    bool m_bSamlSlo = false;
    QString m_csPreloginCookie;
    QString m_csSamlUserName;
    QString m_csSamlRequest;
    QString m_csSamlAuthMethod;
    QString m_csSamlGateway;       // the gateway of a SAML sign-in for a gateway; empty for the portal
    QString m_csChallengeGateway;  // the gateway whose challenge came last
    QString m_csCpNotification;
    QString m_csCpLoginUrl;
    QString m_csCpRedirectedUrl;

    int m_nWebViewType = kWebViewNone;
    bool m_bCaptivePortalOpen = false;  // a captive-portal window was asked for and not closed since
    bool m_bClosingWebView = false;     // inside onCloseWebDialog
    std::function<bool()> m_webViewVisible;
};
