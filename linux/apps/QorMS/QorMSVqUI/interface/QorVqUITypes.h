// Value types the GUI's agent link shares with the main window and the
// settings tabs: the display states, the server kinds of the sign-in prompts,
// one gateway of the gateway map, the status model's configuration block and
// one host-information notification. Plain values, copied freely.
#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>

// The connection views of the main window; the status model holds one of
// 0, 2, 6, 7, 8, 9 or 10.
enum DisplayState {
    DISPLAY_NONE = 0,
    DISPLAY_PORTAL_ENTRY = 1,
    DISPLAY_NOT_CONNECTED = 2,
    DISPLAY_CERT_SELECT = 3,
    DISPLAY_SIGN_IN = 4,
    DISPLAY_SAML_SIGN_IN = 5,
    DISPLAY_CONNECTING = 6,
    DISPLAY_CONNECTED = 7,
    DISPLAY_INTERNAL = 8,
    DISPLAY_DISCONNECTING = 9,
    DISPLAY_DISABLED = 10,
    DISPLAY_RESTORING = 11,
    DISPLAY_FAILED = 12,
};

// Who asks for credentials or a password change.
enum ServerType {
    SERVER_PORTAL = 1,
    SERVER_GATEWAY = 2,
};

// One gateway of a reply's "gateway-list". The times are read only for a
// gateway with a tunnel and stay 0 otherwise.
struct GatewayInfo {
    QString name;
    QString ip;
    QString passwdExpireDays;  // as sent; empty when absent
    bool manual = false;
    bool tunnel = false;
    bool auth = false;
    bool internal = false;
    bool preferred = false;
    qint64 lifetime = 0;   // remaining login lifetime, seconds
    qint64 loginTime = 0;  // seconds since 1970

    bool operator==(const GatewayInfo &o) const {
        return name == o.name && ip == o.ip && passwdExpireDays == o.passwdExpireDays && manual == o.manual &&
               tunnel == o.tunnel && auth == o.auth && internal == o.internal && preferred == o.preferred &&
               lifetime == o.lifetime && loginTime == o.loginTime;
    }
};

// Gateways by name (by address when the name is empty), in key order.
using GatewayMap = QMap<QString, GatewayInfo>;

// The portal-driven settings of the status model, copied out whole.
struct QorVqUIStatusConfig {
    bool preLogonThenOnDemand = false;
    bool refreshConfig = false;
    int refreshConfigInterval = 0;  // hours
    bool collectHipData = true;
    bool enableDoNotDisplayWelcomePageAgain = true;
    bool canChangePortal = true;
    bool showAgentIcon = true;
    QString passwordExpiryMessage;
    bool rediscoverNetwork = true;
    bool resubmitHostInfo = false;
    bool canContinueIfPortalCertInvalid = true;
    bool showSystemTrayNotifications = true;
    bool enableSignout = true;
    int sslOnlySelection = 0;
    bool localSslEnabled = false;
    bool disableAllowed = false;
    bool defaultBrowser = false;
    bool useDefaultBrowser = false;
    bool fedMandate = false;
    bool wkrLog = false;
};

// One host-information notification of a "hip-notifications" reply.
struct HipNotificationInfo {
    QString name;
    QString message;
    int number = 0;
    bool balloon = false;
};

Q_DECLARE_METATYPE(GatewayInfo)
Q_DECLARE_METATYPE(HipNotificationInfo)
Q_DECLARE_METATYPE(QList<HipNotificationInfo>)
