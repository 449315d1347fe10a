// QorVqUICmdGeneral: the command object of the agent's small configuration
// requests: the start-up "get_config", the periodic configuration refresh,
// the preferred gateway, the SSL-only switch, the mandate answer and the
// session extension. One table of eight names (fixed order, built before main
// runs) serves both the request builder and the reply reader, which turns the
// "get_config", "start-gui", "saml-response" and "allow-extend-session"
// messages into signals. Replies arrive only through HandleGeneralRespFromVqA;
// the base's HandleRespFromVqA does nothing here. GUI thread only; no state
// between calls.
#pragma once

#include <QObject>
#include <QString>

#include "QorVqUICmdBase.h"

// Index into the general table; fixed as int so a caller's out-of-table
// value is well defined (it builds the bare request).
enum GeneralCmdType : int {
    GENERAL_REFRESH_CONFIGURATION = 0,  // "refresh-configuration"
    GENERAL_SET_PREFERRED_GATEWAY = 1,  // "set-preferred-gateway"
    GENERAL_SET_CONFIG = 2,             // "set_config"
    GENERAL_GET_CONFIG = 3,             // "get_config"
    GENERAL_START_GUI = 4,              // "start-gui" (reply only)
    GENERAL_FED_MANDATE_ACCEPT = 5,     // "fed-mandate-accept"
    GENERAL_SAML_RESPONSE = 6,          // "saml-response" (reply only)
    GENERAL_ALLOW_EXTEND_SESSION = 7,   // "allow-extend-session" (own sender)
    GENERAL_CMD_COUNT = 8,
};

// The arguments of one general request; each index reads only its own field.
struct GeneralCmdArgs {
    QString name;             // set-preferred-gateway: empty removes it
    qint32 useSslTunnel = 0;  // set_config: nonzero is "yes"
    bool accept = false;      // fed-mandate-accept
};

class QorVqUICmdGeneral : public QorVqUICmdBase {
    Q_OBJECT
public:
    explicit QorVqUICmdGeneral(QObject *parent = nullptr);

    // The table's name of an index; empty outside the table.
    static QString generalCmdName(GeneralCmdType index);

    // Builds and sends one request: false when nothing was sent.
    bool sendCmd(GeneralCmdType index, GeneralCmdArgs args);
    // The request text of an index; "<request></request>" for the reply-only
    // indices and anything outside the table. Values are escaped once here.
    virtual QString buildGeneralRequest(GeneralCmdType index, GeneralCmdArgs args);

    void HandleRespFromVqA(const QString &reply) override;
    // Reads one agent message of a general type and emits its signal.
    void HandleGeneralRespFromVqA(const QString &message);

public Q_SLOTS:
    // Asks the agent to extend the user session ("allow-extend-session").
    void onRequestSessionExtension();

Q_SIGNALS:
    void preferredGwResp(bool res);  // never emitted; the main window connects it
    void firstGetConfigRcvd();       // after the status manager took the configuration
    void samlResponse();
    void startGuiFromCliRcvd();
    void sessionExtension(bool bAllowExtension, QString &notification);
};
