// QorVqUICmdClear: signs the user out by asking the agent to clear the saved
// credentials. The agent asks for a confirmation first; the main window shows
// it and, when the user accepts, calls sendClear again, which then carries
// "confirmed". A declined confirmation must be undone with setConfirmed(false)
// so the next sign-out asks again. Only state "success" reports success; any
// other answer reports a failure with the agent's error. It also answers the
// agent's "saml-logout": the decoded logout page is loaded into a hidden web
// view (made on first use) or, when the portal wants the default browser,
// handed on with defaultBrowserLogout, and the answer goes back to the agent.
// GUI thread only.
#pragma once

#include <QString>

#include "CString.h"
#include "QorVqUICmdBase.h"

class ObjDB;
class QWebView;

class QorVqUICmdClear : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdClear(QObject *parent = nullptr);
    ~QorVqUICmdClear() override;

    QString GenerateVqACommandString() override;
    void sendClear();
    // The agent's confirmation is pending (true) or was declined (false).
    void setConfirmed(bool confirmed) { m_bConfirmed = confirmed; }
    bool isConfirmed() const { return m_bConfirmed; }
    bool result() const { return m_bResult; }

    void HandleRespFromVqA(const QString &reply) override;
    void HandleSamlLogout(const ObjDB &doc);
    QString buildSamlLogoutRequest() const;
    // The hidden logout view; null until a logout page was loaded.
    QWebView *hiddenWebView() const { return m_pWebView; }

Q_SIGNALS:
    void clearCredentialsConfirm(QString prompt);
    void clearCredentialsResult(bool status, QString content);
    // The default-browser launcher's logout (method, decoded page).
    void defaultBrowserLogout(QString method, QString page);

private:
    void handleClear(const ObjDB &doc);
    void confirm(const ObjDB &doc);

    bool m_bResult = false;
    bool m_bConfirmed = false;
    QString m_csPrompt;
    qint32 m_nSamlLogoutStatus = 0;
    QString m_csSamlLogoutMethod;
    CString m_csSamlLogout;  // base64 as received
    QString m_csLogoutPage;
    QWebView *m_pWebView = nullptr;  // owned, no parent, never shown
};
