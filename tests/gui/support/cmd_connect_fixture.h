// Shared rig of the connect command's tests: the fake agent, a connected GUI
// socket, a status manager and the command under test, with its sign-in
// members opened for reading. The proxy variables are cleared on set-up.
#pragma once

#include <unistd.h>

#include <QtTest>

#include "QorVqUICmdConnect.h"
#include "gui_test_util.h"

class ConnectUnderTest : public QorVqUICmdConnect {
public:
    int mode() const { return m_nMode; }
    const QString &server() const { return m_csServer; }
    const QString &user() const { return m_csUser; }
    const QString &password() const { return m_csPassword; }
    const QString &newPassword() const { return m_csNewPassword; }
    const QString &preloginCookie() const { return m_csPreloginCookie; }
    int samlAuthStatus() const { return m_nSamlAuthStatus; }
};

struct ConnectRig : qorguitest::Link {
    ConnectUnderTest cmd;

    static void clearProxyEnv() {
        for (const char *v : {"HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy"})
            qunsetenv(v);
    }
    bool start() {
        clearProxyEnv();
        if (!listen())
            return false;
        wire(cmd);
        return true;
    }
    // The requests once n have arrived and a mark sent behind them came
    // with none more before it.
    QStringList sent(int n) {
        if (n > 0 && !agent.waitForRequests(n, qorguitest::kWaitMs))
            return agent.requests();
        if (!qorguitest::SendMark(socket, agent))
            return agent.requests() << QStringLiteral("<mark lost>");
        return agent.requests();
    }
};

// The user id alone, as the connect tests splice it into their texts.
inline QString Uid() {
    return QString::number(getuid());
}

// A connect request of the current user around body.
inline QString ConnectReq(const QString &body, bool certCheck = true) {
    return QStringLiteral("<request><type>connect</type><uid>") + Uid() + QStringLiteral("</uid>") + body +
           QStringLiteral("<portal-certificate-verification>") + (certCheck ? "yes" : "no") +
           QStringLiteral("</portal-certificate-verification></request>");
}

inline QString CancelReq(const QString &reason, const QString &server) {
    return QStringLiteral("<request><uid>") + Uid() + QStringLiteral("</uid><type>cancel</type><reason>") +
           reason + QStringLiteral("</reason><server>") + server + QStringLiteral("</server></request>");
}
