/*
 * Folds parsed agent replies into the model's fields and configuration, emitting signals along the
 * way. A general reply first updates the fields that may come with any type, then its type picks
 * one branch: status, gateway choice, notification or hip. Flags are read through tables pairing
 * an element name with a config member, split where another element sits between them in the
 * reply. An absent flag keeps its stored value, so the configuration builds up over many replies.
 * Signals leave midway through an update, so a directly connected slot can still read old values
 * of fields handled later.
 */
#include "QorVqUIStatusMgr.h"

#include <QTreeWidget>

#include "ObjDB.h"
#include "QorVqUIUtilsFunctions.h"
#include "qor_debug.h"
#include "qor_mask.h"

namespace {

const char *TrueFalse(bool v) {
    return v ? "true" : "false";
}

const char *OneZero(bool v) {
    return v ? "1" : "0";
}

// One Debug line "<prefix><value><tail>".
void LogValue(const char *prefix, const char *value, const char *tail) {
    // The format stays constant and the prefix is passed as an argument, so a percent sign in a
    // table text is printed as it is.
    QOR_DEBUG("%s%s%s", prefix, value, tail);
}

// Holds the non-recursive update lock; a call made from inside an update
// (a slot of one of its signals) finds it taken and is refused.
class UpdateGuard {
public:
    // tryLock returns at once when the same thread already holds the mutex, where lock would wait
    // forever on itself.
    explicit UpdateGuard(QMutex &lock) : m_lock(lock), m_held(lock.tryLock()) {}
    ~UpdateGuard() {
        // A refused guard must not unlock, or it would release the lock that the outer update
        // still relies on.
        if (m_held)
            m_lock.unlock();
    }
    // A copy would carry m_held along and unlock the mutex a second time.
    UpdateGuard(const UpdateGuard &) = delete;
    UpdateGuard &operator=(const UpdateGuard &) = delete;
    bool held() const { return m_held; }

private:
    QMutex &m_lock;
    bool m_held;
};

// The configuration flags of a "hip" reply, in reply order. Effects beyond
// storing are handled by the caller by element.
struct HipFlag {
    const char *element;
    // Pointer to the bool this element fills, so one reader serves every table and callers can
    // recognise a flag by comparing members instead of strings.
    bool QorVqUIStatusConfig::*member;
    bool onChange;  // log (and act) only when the value changes
    bool numeric;   // log 1/0 rather than true/false
    const char *prefix;
    const char *tail;
};

// The hip tables are cut where an element needs its own handling: refresh-config-interval follows
// this one, password-expiry-message follows the middle one and ssl-only-selection follows the
// tail.
const HipFlag kHipFlagsHead[] = {
    {"pre-logon-then-on-demand", &QorVqUIStatusConfig::preLogonThenOnDemand, false, false,
     "QorVqUIStatusMgr::updateStatus: pre-logon-then-on-demand received ", " \n"},
    {"refresh-config", &QorVqUIStatusConfig::refreshConfig, false, false,
     "QorVqUIStatusMgr::updateStatus: refresh-config received ", " \n"},
};

// handleHipReply walks this table itself, because a change of collect-hip-data or show-agent-icon
// must also be signalled.
const HipFlag kHipFlagsMiddle[] = {
    {"collect-hip-data", &QorVqUIStatusConfig::collectHipData, true, false,
     "QorVqUIStatusMgr::updateStatus: collect-hip-data received ", " \n"},
    // The agent writes "enable-do-not-display-this-welcome-page-again", so this
    // keeps its initial value; nothing in the GUI reads it.
    {"enable-do-not-display-welcome-page-again", &QorVqUIStatusConfig::enableDoNotDisplayWelcomePageAgain,
     false, false, "QorVqUIStatusMgr::updateStatus: enable-do-not-display-welcome-page-again received ",
     " \n"},
    {"can-change-portal", &QorVqUIStatusConfig::canChangePortal, false, false,
     "QorVqUIStatusMgr::updateStatus: can-change-portal received ", " \n"},
    {"show-agent-icon", &QorVqUIStatusConfig::showAgentIcon, true, false,
     "QorVqUIStatusMgr::updateStatus: show-agent-icon received ", " \n"},
};

// Walked by handleHipReply itself for the sake of resubmit-host-info, whose change is signalled.
const HipFlag kHipFlagsTail[] = {
    {"rediscover-network", &QorVqUIStatusConfig::rediscoverNetwork, true, false,
     "QorVqUIStatusMgr::updateStatus: rediscover-network received ", "\n"},
    {"resubmit-host-info", &QorVqUIStatusConfig::resubmitHostInfo, true, false,
     "QorVqUIStatusMgr::updateStatus: resubmit-host-info received ", " \n"},
    {"can-continue-if-portal-cert-invalid", &QorVqUIStatusConfig::canContinueIfPortalCertInvalid, true, false,
     "QorVqUIStatusMgr::updateStatus: can-continue-if-portal-cert-invalid received ", " \n"},
    {"show-system-tray-notifications", &QorVqUIStatusConfig::showSystemTrayNotifications, false, false,
     "QorVqUIStatusMgr::updateStatus: show-system-tray-notifications received ", " \n"},
    {"enable-signout", &QorVqUIStatusConfig::enableSignout, false, true,
     "QorVqUIStatusMgr::updateStatus: enable_signout received ", "\n"},
    {"disable-allowed", &QorVqUIStatusConfig::disableAllowed, false, false,
     "QorVqUIStatusMgr::updateStatus: disable-allowed received ", " \n"},
};

const HipFlag kHipFlagsLast[] = {
    {"default-browser", &QorVqUIStatusConfig::defaultBrowser, false, false,
     "QorVqUIStatusMgr::updateStatus: default-browser received ", "\n"},
    {"fed-mandate", &QorVqUIStatusConfig::fedMandate, false, true,
     "QorVqUIStatusMgr::updateStatus fed_mandate ", "\n"},
    {"wkr-log", &QorVqUIStatusConfig::wkrLog, false, true, "QorVqUIStatusMgr::updateStatus wkr_log ", "\n"},
};

// The "get_config" flags after ssl-only-selection, in reply order (on-demand
// and last-url sit between them and are read by updateConfig itself).
const HipFlag kConfigFlagsHead[] = {
    {"can-change-portal", &QorVqUIStatusConfig::canChangePortal, false, true,
     "QorVqUIStatusMgr::updateConfig can_change_portal ", "\n"},
    {"default-browser", &QorVqUIStatusConfig::defaultBrowser, false, true,
     "QorVqUIStatusMgr::updateConfig default_browser ", "\n"},
};

// Some elements also appear in the hip tables and fill the same members, so whichever reply came
// last decides the value.
const HipFlag kConfigFlagsTail[] = {
    {"enable-signout", &QorVqUIStatusConfig::enableSignout, false, false,
     "QorVqUIStatusMgr::updateConfig: enable_signout received ", "\n"},
    {"rediscover-network", &QorVqUIStatusConfig::rediscoverNetwork, false, false,
     "QorVqUIStatusMgr::updateConfig: rediscover_network received ", "\n"},
    {"fed-mandate", &QorVqUIStatusConfig::fedMandate, false, true,
     "QorVqUIStatusMgr::updateConfig fed_mandate ", "\n"},
    {"wkr-log", &QorVqUIStatusConfig::wkrLog, false, true, "QorVqUIStatusMgr::updateConfig wkr_log ", "\n"},
};

// Reads one flag when present; true when it was present and changed.
bool ReadFlag(const ObjDB &reply, const HipFlag &f, QorVqUIStatusConfig &config) {
    // Absent is not the same as "no": the member keeps what an earlier reply stored.
    if (!qorDocHas(reply, f.element))
        return false;
    const bool value = qorDocYes(reply, f.element);
    // Compared before the store below, which would otherwise make the two values equal every time.
    const bool changed = config.*f.member != value;
    config.*f.member = value;
    // With onChange set, a repeated value is stored silently; without it, each reply that carries
    // the element logs a line.
    if (changed || !f.onChange)
        LogValue(f.prefix, f.numeric ? OneZero(value) : TrueFalse(value), f.tail);
    // The result does not depend on onChange, so a caller can act on a change of any flag in its
    // table.
    return changed;
}

// N is deduced from the array, so a row added to a table is picked up without a count to maintain.
// The change results are dropped, so this suits tables whose flags need no signal.
template <size_t N>
void ReadFlags(const ObjDB &reply, const HipFlag (&flags)[N], QorVqUIStatusConfig &config) {
    for (const HipFlag &f : flags)
        (void)ReadFlag(reply, f, config);
}

}  // namespace

QorVqUIStatusMgr::QorVqUIStatusMgr(QObject *parent) : QObject(parent), m_pReportTree(new QTreeWidget()) {}

QorVqUIStatusMgr::~QorVqUIStatusMgr() {
    m_gateways.clear();
    // Null when the Host Profile tab, its later parent, went first.
    delete m_pReportTree.data();
}

void QorVqUIStatusMgr::updateStatus(const ObjDB &reply) {
    UpdateGuard guard(m_updateLock);
    // The refused reply is dropped, not queued, and the caller gets no result: the log line is the
    // sole trace of it.
    if (!guard.held()) {
        QOR_ERROR("QorVqUIStatusMgr::updateStatus: called during an update, reply ignored\n");
        return;
    }
    updateStatusLocked(reply);
}

void QorVqUIStatusMgr::updateConfig(const ObjDB &reply) {
    UpdateGuard guard(m_updateLock);
    if (!guard.held()) {
        QOR_ERROR("QorVqUIStatusMgr::updateConfig: called during an update, reply ignored\n");
        return;
    }
    updateConfigLocked(reply);
}

void QorVqUIStatusMgr::updateStatusLocked(const ObjDB &reply) {
    // Emitted before any field is touched, so a directly connected slot still sees the model as
    // the previous reply left it.
    const QString mustShow = qorDocText(reply, "error-must-show");
    if (!mustShow.isEmpty())
        emit quarantineNotification(mustShow);
    const QString portalStatus = qorDocText(reply, "portal-status");
    // An empty or missing portal-status keeps the last text that was not empty.
    if (!portalStatus.isEmpty())
        m_csPortalStatus = portalStatus;
    if (qorDocHas(reply, "on-demand"))
        m_bOnDemand = qorDocYes(reply, "on-demand");
    if (qorDocHas(reply, "disable")) {
        // "Yes" also forces the display state, but a later "no" clears just the flag and leaves
        // m_nState to the next status reply. In a reply of type status, mapState has the last
        // word: disable "yes" with state "Connected" ends as DISPLAY_CONNECTED.
        m_bDisabled = qorDocYes(reply, "disable");
        if (m_bDisabled)
            m_nState = DISPLAY_DISABLED;
    }
    if (qorDocHas(reply, "last-url")) {
        m_csLastUrl = qorDocText(reply, "last-url");
        // The level is tested first so that the conversion and masking are skipped when nothing
        // would be logged. m_csLastUrl itself keeps the unmasked text.
        if (g_qor_log_level >= QOR_LOG_DUMP) {
            const CString shown = qor_mask_url_credentials(m_csLastUrl.toUtf8().constData());
            // A null pointer must not reach %s, hence the empty string in its place.
            QOR_DUMP("QorVqUIStatusMgr::updateStatus: last-url %s\n",
                     shown.GetString() ? shown.GetString() : "");
        }
    }
    // Has to precede the status branch, since mapState judges "Discovery complete" by this flag.
    // Any text other than "internal" turns it off.
    if (qorDocHas(reply, "network-type"))
        m_bInternalNetwork = qorDocText(reply, "network-type") == QLatin1String("internal");
    // Read ahead of the type test, so a reply without a type can still deliver it.
    readFipsStatus(reply);

    if (!qorDocHas(reply, "type"))
        return;
    const QString type = qorDocText(reply, "type");
    if (type == QLatin1String("status")) {
        handleStatusReply(reply);
    } else if (type == QLatin1String("select_gateway")) {
        if (qorDocHas(reply, "gateway-list")) {
            // Passing false keeps m_bHasTunnel as the last status reply set it; the list offered
            // for a choice replaces the map alone. Login information and password expiry are not
            // looked at here either.
            rebuildGatewayMap(reply, false);
            emit updateGatewayInformation();
        }
    } else if (type == QLatin1String("mfa-notification")) {
        emit mfaNotification(qorDocText(reply, "mfa-notification-msg"), qorDocText(reply, "mfa-auth-url"));
    } else if (type == QLatin1String("gateway-failed")) {
        emit gatewayFailedNotification(qorDocText(reply, "GatewayName"), qorDocText(reply, "GatewayType"),
                                       qorDocText(reply, "GatewayError"), qorDocText(reply, "error"));
    } else if (type == QLatin1String("hip-notifications")) {
        updateHipNotifications(reply);
    } else if (type == QLatin1String("hip")) {
        handleHipReply(reply);
    }
}

void QorVqUIStatusMgr::readFipsStatus(const ObjDB &reply) {
    if (!qorDocHas(reply, "qor-fips-initialization-status"))
        return;
    const int fips = qorToInt(qorDocText(reply, "qor-fips-initialization-status"));
    // Unchanged values stop here, so a failure is announced once per transition: 2, 2 signals
    // once, while 2, 0, 2 signals twice.
    if (fips == m_nFipsInitStatus)
        return;
    // Stored before the signal, so a slot asking isFipsInitFailed gets the new answer.
    m_nFipsInitStatus = fips;
    if (fips == kFipsInitFailed)
        emit fipsInitStatusFailed();
}

// Translates the agent's state text by exact, case-sensitive match. Just one text depends on the
// other two arguments: "Discovery complete" while connecting on an external network gives
// DISPLAY_NOT_CONNECTED, but on an internal network, or when already connected, the current state
// stays.
int QorVqUIStatusMgr::mapState(const QString &state, int current, bool internal) {
    if (state == QLatin1String("Connected"))
        return DISPLAY_CONNECTED;
    if (state == QLatin1String("internal"))
        return DISPLAY_INTERNAL;
    if (state == QLatin1String("Discovery complete"))
        return internal || current == DISPLAY_CONNECTED ? current : DISPLAY_NOT_CONNECTED;
    if (state == QLatin1String("Connecting..."))
        return DISPLAY_CONNECTING;
    if (state == QLatin1String("Disconnecting..."))
        return DISPLAY_DISCONNECTING;
    if (state == QLatin1String("Restoring VPN Connection"))
        return DISPLAY_RESTORING;
    if (state == QLatin1String("disabled"))
        return DISPLAY_DISABLED;
    // "Disconnected", "OnDemand mode." and anything unknown.
    return DISPLAY_NOT_CONNECTED;
}

void QorVqUIStatusMgr::handleStatusReply(const ObjDB &reply) {
    const QString state = qorDocText(reply, "state");
    // The user name is taken in these four states alone; a name sent with, say, "Connecting..." is
    // ignored.
    if (state == QLatin1String("Connected") || state == QLatin1String("OnDemand mode.") ||
        state == QLatin1String("Discovery complete") || state == QLatin1String("internal")) {
        // Decoded once by the reader: a name holding an entity keeps it.
        const QString user = qorDocText(reply, "user-name");
        // Without this test an empty name would go through setUsername and clear the account on
        // display.
        if (!user.isEmpty())
            setUsername(user);
    }
    // The old state goes in as an argument because "Discovery complete" may keep it. The account
    // signal has already left by now, so its slots still saw the old state.
    m_nState = mapState(state, m_nState, m_bInternalNetwork);
    // Any state other than restoring wipes the message, so it cannot outlive the restore it
    // belongs to.
    m_csRestoreMessage = m_nState == DISPLAY_RESTORING ? qorDocText(reply, "error") : QString();
    if (!qorDocHas(reply, "gateway-list"))
        return;
    // Must come first: the login information and the expiry check both read the new map. Passing
    // true also refreshes m_bHasTunnel, which a status reply without a gateway list leaves alone.
    rebuildGatewayMap(reply, true);
    updateLoginInfo();
    emit updateGatewayInformation();
    // The text it sends is passwordExpiryMessage, which arrives in hip replies, so a status reply
    // uses the message of the last hip reply that had one.
    checkPasswordExpiry();
}

void QorVqUIStatusMgr::handleHipReply(const ObjDB &reply) {
    ReadFlags(reply, kHipFlagsHead, m_config);
    if (qorDocHas(reply, "refresh-config-interval")) {
        m_config.refreshConfigInterval = qorToInt(qorDocText(reply, "refresh-config-interval"));
        QOR_DEBUG("QorVqUIStatusMgr::updateStatus refresh-config-interval received %d \n",
                  m_config.refreshConfigInterval);
    }
    for (const HipFlag &f : kHipFlagsMiddle) {
        // False covers both absent and unchanged, so the signals below go out on a real change and
        // not on each reply.
        if (!ReadFlag(reply, f, m_config))
            continue;
        if (f.member == &QorVqUIStatusConfig::collectHipData)
            emit hostProfileVisibilityChanged(m_config.collectHipData);
        else if (f.member == &QorVqUIStatusConfig::showAgentIcon)
            emit showAgentIcon(m_config.showAgentIcon);
    }
    // Tested by presence and not by content, so an empty element clears the stored message.
    if (qorDocHas(reply, "password-expiry-message"))
        m_config.passwordExpiryMessage = qorDocText(reply, "password-expiry-message");
    for (const HipFlag &f : kHipFlagsTail) {
        // ReadFlag has to stay on the left of the &&; with the operands swapped, the other flags
        // of this table would never be read.
        if (ReadFlag(reply, f, m_config) && f.member == &QorVqUIStatusConfig::resubmitHostInfo)
            emit resubmitEnabledChanged(m_config.resubmitHostInfo);
    }
    if (qorDocHas(reply, "ssl-only-selection")) {
        m_config.sslOnlySelection = qorToInt(qorDocText(reply, "ssl-only-selection"));
        QOR_DEBUG("QorVqUIStatusMgr::updateStatus: ssl_only_selection received %d\n",
                  m_config.sslOnlySelection);
        // Looked at only inside a reply that has ssl-only-selection; on its own the element is
        // ignored.
        if (qorDocHas(reply, "local-ssl-enabled")) {
            // Here "1" means on, while updateConfigLocked fills the same member from
            // use-ssl-tunnel through qorDocYes.
            m_config.localSslEnabled = qorDocText(reply, "local-ssl-enabled") == QLatin1String("1");
            QOR_DEBUG("QorVqUIStatusMgr::updateStatus: local-ssl-enabled received %s\n",
                      TrueFalse(m_config.localSslEnabled));
        }
        // Sent whenever ssl-only-selection is present, changed or not, and after both values are
        // stored so that they travel as a pair.
        emit sslOnlySelectionChanged(m_config.sslOnlySelection, m_config.localSslEnabled);
    }
    ReadFlags(reply, kHipFlagsLast, m_config);
}

// Takes the configuration reply in its own element order. Flag changes found here raise no signal
// of their own, even for members that handleHipReply does announce; the SSL selection and a FIPS
// failure are what can be signalled.
void QorVqUIStatusMgr::updateConfigLocked(const ObjDB &reply) {
    if (qorDocHas(reply, "ssl-only-selection")) {
        m_config.sslOnlySelection = qorToInt(qorDocText(reply, "ssl-only-selection"));
        QOR_DEBUG("QorVqUIStatusMgr::updateConfig: ssl_only_selection received %d\n",
                  m_config.sslOnlySelection);
        if (qorDocHas(reply, "use-ssl-tunnel")) {
            m_config.localSslEnabled = qorDocYes(reply, "use-ssl-tunnel");
            QOR_DEBUG("QorVqUIStatusMgr::updateConfig: local-ssl-enabled received %s\n",
                      TrueFalse(m_config.localSslEnabled));
        }
        emit sslOnlySelectionChanged(m_config.sslOnlySelection, m_config.localSslEnabled);
    }
    ReadFlags(reply, kConfigFlagsHead, m_config);
    if (qorDocHas(reply, "on-demand"))
        m_bOnDemand = qorDocYes(reply, "on-demand");
    if (qorDocHas(reply, "disable-allowed")) {
        m_config.disableAllowed = qorDocYes(reply, "disable-allowed");
        QOR_DEBUG("QorVqUIStatusMgr::updateConfig: disable-allowed %s\n", TrueFalse(m_config.disableAllowed));
    }
    if (qorDocHas(reply, "last-url")) {
        m_csLastUrl = qorDocText(reply, "last-url");
        // This reply logs its address from the debug level on, whereas updateStatusLocked waits
        // for the dump level.
        if (g_qor_log_level >= QOR_LOG_DEBUG) {
            const CString shown = qor_mask_url_credentials(m_csLastUrl.toUtf8().constData());
            QOR_DEBUG("QorVqUIStatusMgr::updateConfig: last-url %s\n",
                      shown.GetString() ? shown.GetString() : "");
        }
    }
    ReadFlags(reply, kConfigFlagsTail, m_config);
    readFipsStatus(reply);
}

// Runs both as a public call and from inside a status update, so it must not take the update lock.
// The same name given again is announced again.
void QorVqUIStatusMgr::setUsername(const QString &name) {
    m_csUsername = name;
    if (!name.isEmpty()) {
        // Sign-out goes along as it stands now; a later change of that flag reaches the slots with
        // the next name.
        emit accountChanged(name, m_config.enableSignout);
        return;
    }
    QOR_DEBUG("QorVqUIStatusMgr::setUsername empty username \n");
    m_csUsername.clear();
    emit accountCleared();
}

// Same outcome as setUsername with an empty name, minus the log line; it signals even when no name
// was set.
void QorVqUIStatusMgr::clearUsername() {
    m_csUsername.clear();
    emit accountCleared();
}
