// The status model: agent replies given to updateStatus and updateConfig,
// checked for the state, the flags, the configuration block and the signals
// they emit. A reply is applied twice in every table row to show that
// handling it again leaves the same model.
#include <QtTest>

#include "ObjDB.h"
#include "QorVqUIStatusMgr.h"
#include "gui_test_util.h"

using qorguitest::Apply;

namespace {

// Records every signal of the status model by name, in emission order.
class SignalLog : public QObject {
public:
    explicit SignalLog(QorVqUIStatusMgr *mgr) {
        const QMetaObject &mo = QorVqUIStatusMgr::staticMetaObject;
        // Starting at methodOffset() skips the methods inherited from QObject, so destroyed and
        // objectNameChanged never appear in a row's list. A signal added to the model is picked up
        // here without further work.
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
            const QMetaMethod m = mo.method(i);
            if (m.methodType() != QMetaMethod::Signal)
                continue;
            // The string constructor of QSignalSpy expects the form that the SIGNAL() macro
            // builds, which is the signature with "2" in front. A bare signature would not
            // connect.
            auto *spy = new QSignalSpy(mgr, QByteArray("2") + m.methodSignature());
            m_spies.append({QString::fromLatin1(m.name()), spy});
        }
    }
    // The spies have no parent, so they are freed here. The tests declare the log after the model,
    // so it goes first and the spies never outlive the object they watch.
    ~SignalLog() override {
        for (auto &s : m_spies)
            delete s.second;
    }
    // Names with their counts, in declaration order ("name" or "name x2").
    QStringList names() const {
        // The order is that of the signal declarations, not of the emits, so a row's list cannot
        // prove which signal came first. Signals that did not fire are left out.
        QStringList out;
        for (const auto &s : m_spies) {
            if (s.second->count() == 1)
                out << s.first;
            else if (s.second->count() > 1)
                out << QString("%1 x%2").arg(s.first).arg(s.second->count());
        }
        return out;
    }
    // The result is null for a name that is not one of the model's signals. Callers use it
    // unchecked, so the name must match exactly. The log keeps ownership of the spy.
    QSignalSpy *spy(const QString &name) const {
        for (const auto &s : m_spies)
            if (s.first == name)
                return s.second;
        return nullptr;
    }
    // Only the recorded emits are dropped. The spies stay connected, so counting goes on from zero
    // for the reply under test.
    void clear() {
        for (auto &s : m_spies)
            s.second->clear();
    }

private:
    // Owns the spies, in declaration order. Both names() and the lookup in spy() depend on a plain
    // walk over this list.
    QList<QPair<QString, QSignalSpy *>> m_spies;
};

// Puts the model into one line of text, so a row can check a few fields by substring and two
// snapshots can be compared whole. An expected text that spans several fields must keep this
// order; flags print as 1 or 0.
QString Snapshot(const QorVqUIStatusMgr &mgr) {
    // The three strings go in with one arg() call, so a percent sign in the user name cannot be
    // taken for the portal or url marker.
    QString s = QString("state=%1 tunnel=%2 od=%3 dis=%4 int=%5 fips=%6 user=[%7] portal=[%8] url=[%9]")
                    .arg(mgr.getState())
                    .arg(mgr.hasTunnel())
                    .arg(mgr.isOnDemand())
                    .arg(mgr.isDisabled())
                    .arg(mgr.isInternalNetwork())
                    .arg(mgr.getFipsInitStatus())
                    .arg(mgr.getUsername(), mgr.getPortalStatus(), mgr.getLastUrl());
    // Held in a local so that cbegin() and cend() belong to the same map. Gateways print by name,
    // so gw-a comes before gw-b even though the agent's list has gw-b first.
    const GatewayMap gws = mgr.getGatewayList();
    for (auto it = gws.cbegin(); it != gws.cend(); ++it)
        s += QString(" gw[%1]=%2/%3/%4")
                 .arg(it.key(), it.value().ip)
                 .arg(it.value().tunnel)
                 .arg(it.value().loginTime);
    const QorVqUIStatusConfig c = mgr.getConfig();
    // The flags are printed without separators: nine here and eight in the next block, so an
    // expected "cfg=" text has 17 digits. The sixth is showAgentIcon, the twelfth localSslEnabled
    // and the last wkrLog.
    s += QString(" cfg=%1%2%3%4%5%6%7%8%9")
             .arg(c.preLogonThenOnDemand)
             .arg(c.refreshConfig)
             .arg(c.collectHipData)
             .arg(c.enableDoNotDisplayWelcomePageAgain)
             .arg(c.canChangePortal)
             .arg(c.showAgentIcon)
             .arg(c.rediscoverNetwork)
             .arg(c.resubmitHostInfo)
             .arg(c.canContinueIfPortalCertInvalid);
    // This "int=" is the refresh interval, while the one near the start of the line is the
    // internal network flag. An expected text such as "int=0 ssl=0" can only match here, because
    // ssl follows directly.
    s += QString("%1%2%3%4%5%6%7%8 int=%9")
             .arg(c.showSystemTrayNotifications)
             .arg(c.enableSignout)
             .arg(c.localSslEnabled)
             .arg(c.disableAllowed)
             .arg(c.defaultBrowser)
             .arg(c.useDefaultBrowser)
             .arg(c.fedMandate)
             .arg(c.wkrLog)
             .arg(c.refreshConfigInterval);
    s += QString(" ssl=%1 pem=[%2]").arg(c.sslOnlySelection).arg(c.passwordExpiryMessage);
    return s;
}

// The extra text is inserted as it stands, so it can carry whole elements and any special
// characters in it must already be escaped.
QString Status(const QString &state, const QString &extra = QString()) {
    return QString("<response><type>status</type><state>%1</state>%2</response>").arg(state, extra);
}

// The gateway with the tunnel comes first here but sorts second by name. Login data must therefore
// follow the tunnel flag and not the position: gw-b gives 1700000000 and 7200, while gw-a has
// neither value.
const char kTunnelList[] =
    "<gateway-list><gateway><name>gw-b</name><ip>192.0.2.2</ip><tunnel>yes</tunnel><auth>yes</auth>"
    "<internal>no</internal><login-time>1700000000</login-time><lifetime>7200</lifetime></gateway>"
    "<gateway><name>gw-a</name><ip>192.0.2.1</ip><tunnel>no</tunnel><auth>no</auth><internal>no</internal>"
    "</gateway></gateway-list>";

// A "hip" reply in the agent's element order and names.
QString Hip(const QString &collect, const QString &icon, const QString &resubmit, const QString &ssl,
            const QString &local, const QString &extra = QString()) {
    // The first three values are yes or no and the two ssl values are numbers. extra lands right
    // after show-agent-icon, not at the end. Elements with fixed values here mostly differ from
    // the initial configuration, so reading them shows in the flags.
    return QString(
               "<response><type>hip</type><pre-logon-then-on-demand>yes</pre-logon-then-on-demand>"
               "<refresh-config>yes</refresh-config><refresh-config-interval>24</refresh-config-interval>"
               "<collect-hip-data>%1</collect-hip-data>"
               "<enable-do-not-display-this-welcome-page-again>no</"
               "enable-do-not-display-this-welcome-page-again>"
               "<can-change-portal>no</can-change-portal><show-agent-icon>%2</show-agent-icon>%6"
               "<rediscover-network>no</rediscover-network><resubmit-host-info>%3</resubmit-host-info>"
               "<can-continue-if-portal-cert-invalid>no</can-continue-if-portal-cert-invalid>"
               "<show-system-tray-notifications>no</show-system-tray-notifications>"
               "<ssl-only-selection>%4</ssl-only-selection><local-ssl-enabled>%5</local-ssl-enabled>"
               "<enable-signout>no</enable-signout><disable-allowed>yes</disable-allowed>"
               "<default-browser>yes</default-browser><fed-mandate>no</fed-mandate><wkr-log>yes</wkr-log>"
               "</response>")
        .arg(collect, icon, resubmit, ssl, local, extra);
}

}  // namespace

// Each test slot builds its own model, so the initial values are the base from which every
// expected flag and signal is worked out.
class TestStatusMgr : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the other tests. QSignalSpy can only store arguments whose types
    // are registered, so this has to happen before the first SignalLog is built.
    void initTestCase() {
        qRegisterMetaType<QList<HipNotificationInfo>>();
        qRegisterMetaType<QTreeWidget *>();
    }

    void initialValues() {
        QorVqUIStatusMgr mgr;
        QCOMPARE(mgr.getState(), int(DISPLAY_NONE));
        // Both flags start as true. That is why rows whose replies mention neither still expect
        // "od=1 dis=1".
        QVERIFY(mgr.isOnDemand() && mgr.isDisabled());
        QVERIFY(!mgr.hasTunnel() && !mgr.isInternalNetwork() && !mgr.isCmdInProgress());
        const QorVqUIStatusConfig c = mgr.getConfig();
        // Signals for the icon, host profile and resubmit settings fire on a change from these
        // values, so a different default would alter the signal lists of the hip rows too.
        QVERIFY(c.collectHipData && c.canChangePortal && c.showAgentIcon && c.rediscoverNetwork &&
                c.canContinueIfPortalCertInvalid && c.showSystemTrayNotifications && c.enableSignout &&
                c.enableDoNotDisplayWelcomePageAgain);
        QVERIFY(!c.preLogonThenOnDemand && !c.resubmitHostInfo && !c.localSslEnabled && !c.disableAllowed);
        QVERIFY(mgr.getHipReportTree() != nullptr);
    }

    // before prepares the model, and its signals are cleared away. signalNames is what a single
    // handling of the reply emits. expect is a substring, so fields it leaves out are not checked
    // by that row.
    void replies_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("reply");
        // Fields of the snapshot that must appear; the flags after "cfg=" follow
        // the configuration block's order, up to wkr-log.
        QTest::addColumn<QString>("expect");
        QTest::addColumn<QStringList>("signalNames");

        // The agent's status push with its common tail.
        const QString tail =
            "<last-url>portal.example.com</last-url><disable>no</disable><on-demand>no</on-demand>"
            "<qor-fips-initialization-status>1</qor-fips-initialization-status>";
        QTest::newRow("connected with tunnel")
            << QStringList{}
            << Status("Connected",
                      "<error></error><location>x</location><user-name>alice</user-name>"
                      "<network-type>external</network-type>" +
                          QString(kTunnelList) + "<portal-status>Connected</portal-status>" + tail)
            << "state=7 tunnel=1 od=0 dis=0 int=0 fips=1 user=[alice] portal=[Connected] "
               "url=[portal.example.com]"
            << QStringList{"updateGatewayInformation", "accountChanged", "loginInfoChanged"};
        // No state element and no status type are needed: the disable element alone sets the flag
        // and moves the state to 10.
        QTest::newRow("disable yes on any type")
            << QStringList{} << "<response><type>details</type><disable>yes</disable></response>"
            << "state=10 tunnel=0 od=1 dis=1" << QStringList{};
        // The state text is applied after the disable element, so 10 is replaced by 7. The
        // disabled flag stays on, which means that state and flag can differ.
        QTest::newRow("Connected after disable yes")
            << QStringList{} << Status("Connected", "<disable>yes</disable>") << "state=7 tunnel=0 od=1 dis=1"
            << QStringList{};
        // A text the model does not know falls back to 2, the value Disconnected gives, rather
        // than keeping the earlier 7. In a status reply an absent state element does the same.
        QTest::newRow("unknown state")
            << QStringList{Status("Connected")} << Status("Warming up") << "state=2" << QStringList{};
        QTest::newRow("no state") << QStringList{Status("Connected")}
                                  << "<response><type>status</type></response>"
                                  << "state=2" << QStringList{};
        QTest::newRow("lower-case disconnected")
            << QStringList{Status("Connected")} << Status("disconnected", "<error>e</error>") << "state=2"
            << QStringList{};
        QTest::newRow("states") << QStringList{} << Status("Connecting...") << "state=6" << QStringList{};
        QTest::newRow("disconnecting")
            << QStringList{} << Status("Disconnecting...") << "state=9" << QStringList{};
        // The state text "internal" sets state 8 but leaves the internal network flag at 0; the
        // network-type element is what turns that flag on.
        QTest::newRow("internal") << QStringList{} << Status("internal", "<user-name>bob</user-name>")
                                  << "state=8 tunnel=0 od=1 dis=1 int=0 fips=0 user=[bob]"
                                  << QStringList{"accountChanged"};
        QTest::newRow("disabled text") << QStringList{} << Status("disabled") << "state=10" << QStringList{};
        // Without the internal network the same two replies end in state 2, as in the row
        // "discovery after disconnecting". Here the flag set by this very reply keeps 9.
        QTest::newRow("discovery on internal network keeps state")
            << QStringList{Status("Disconnecting...")}
            << Status("Discovery complete", "<network-type>internal</network-type>")
            << "state=9 tunnel=0 od=1 dis=1 int=1" << QStringList{};
        // Connected is kept even when the network is not internal, so a finished discovery does
        // not take down an established connection's state.
        QTest::newRow("discovery keeps connected")
            << QStringList{Status("Connected")} << Status("Discovery complete") << "state=7" << QStringList{};
        QTest::newRow("discovery after disconnecting")
            << QStringList{Status("Disconnecting...")} << Status("Discovery complete") << "state=2"
            << QStringList{};
        // The flag came from a reply of another type and is not in the last one. The model
        // remembers it, so the state stays 9.
        QTest::newRow("earlier internal network still counts")
            << QStringList{"<response><type>details</type><network-type>internal</network-type></response>",
                           Status("Disconnecting...")}
            << Status("Discovery complete") << "state=9" << QStringList{};
        // The XML reader turns "&amp;lt;" into "&lt;". A second decoding would give "<", so the
        // expected text catches it.
        QTest::newRow("user name decoded once")
            << QStringList{} << Status("Connected", "<user-name>a&amp;lt;b &amp; c</user-name>")
            << "user=[a&lt;b & c]" << QStringList{"accountChanged"};
        // The name in a Disconnected reply is not taken over: alice stays, bob is ignored and
        // accountChanged is not sent.
        QTest::newRow("disconnected keeps user name")
            << QStringList{Status("Connected", "<user-name>alice</user-name>")}
            << Status("Disconnected", "<user-name>bob</user-name>")
            << "state=2 tunnel=0 od=1 dis=1 int=0 fips=0 user=[alice]" << QStringList{};
        QTest::newRow("empty user name keeps user")
            << QStringList{Status("Connected", "<user-name>alice</user-name>")}
            << Status("OnDemand mode.", "<user-name></user-name>") << "user=[alice]" << QStringList{};
        QTest::newRow("error-must-show")
            << QStringList{} << "<response><error-must-show>Quarantined</error-must-show></response>"
            << "state=0" << QStringList{"quarantineNotification"};
        // An empty element does not count as a value: no notification goes out and the earlier
        // portal status is not overwritten.
        QTest::newRow("empty error-must-show and portal-status")
            << QStringList{"<response><portal-status>Connected</portal-status></response>"}
            << "<response><error-must-show></error-must-show><portal-status></portal-status></response>"
            << "portal=[Connected]" << QStringList{};
        // The failure signal marks the change to 2, not the value itself. The first reply sent it
        // before the log was cleared, so repeating the 2 adds nothing.
        QTest::newRow("fips 2 twice")
            << QStringList{"<response><qor-fips-initialization-status>2</qor-fips-initialization-status></response>"}
            << "<response><qor-fips-initialization-status>2</qor-fips-initialization-status></response>" << "fips=2"
            << QStringList{};
        QTest::newRow("fips 2 once") << QStringList{}
                                     << "<response><type>status</type><qor-fips-initialization-status>2"
                                        "</qor-fips-initialization-status></response>"
                                     << "fips=2" << QStringList{"fipsInitStatusFailed"};
        // The list is replaced, since gw-c follows url directly where gw-a would otherwise stand.
        // The tunnel flag stays 1 despite the "no" in the new list, and neither login nor password
        // expiry signals are sent.
        QTest::newRow("select_gateway leaves tunnel and login")
            << QStringList{Status("Connected", kTunnelList)}
            << "<response><type>select_gateway</type><gateway-list><gateway><name>gw-c</name>"
               "<passwd-expire-days>3</passwd-expire-days><tunnel>no</tunnel></gateway></gateway-list></"
               "response>"
            << "state=7 tunnel=1 od=1 dis=1 int=0 fips=0 user=[] portal=[] url=[] gw[gw-c]=/0/0"
            << QStringList{"updateGatewayInformation"};
        QTest::newRow("select_gateway without list") << QStringList{Status("Connected", kTunnelList)}
                                                     << "<response><type>select_gateway</type></response>"
                                                     << "tunnel=1" << QStringList{};
        // An absent list means no news: gateways and tunnel flag stay and no signal goes out.
        // Compare the next row, where the list is present but empty.
        QTest::newRow("status without list keeps gateways")
            << QStringList{Status("Connected", kTunnelList)} << Status("Connected")
            << "state=7 tunnel=1 od=1 dis=1 int=0 fips=0 user=[] portal=[] url=[] gw[gw-a]=192.0.2.1/0/0 "
               "gw[gw-b]=192.0.2.2/1/1700000000"
            << QStringList{};
        // An empty list element is a real list with no entries. It clears the gateways, which is
        // why "cfg" follows url at once, and also drops the tunnel flag and sends the login
        // signal.
        QTest::newRow("empty list clears tunnel")
            << QStringList{Status("Connected", kTunnelList)} << Status("Disconnected", "<gateway-list/>")
            << "state=2 tunnel=0 od=1 dis=1 int=0 fips=0 user=[] portal=[] url=[] cfg"
            << QStringList{"updateGatewayInformation", "loginInfoChanged"};
        // Two passwords are about to expire but the notification is expected once, since a second
        // emit would read "passwordExpireNotification x2".
        QTest::newRow("password expiry")
            << QStringList{}
            << Status("Connected",
                      "<gateway-list><gateway><name>z</name><passwd-expire-days>1</passwd-expire-days>"
                      "</gateway><gateway><name>m</name><passwd-expire-days>2</passwd-expire-days>"
                      "</gateway></gateway-list>")
            << "tunnel=0"
            << QStringList{"passwordExpireNotification", "updateGatewayInformation", "loginInfoChanged"};
        QTest::newRow("mfa")
            << QStringList{}
            << "<response><type>mfa-notification</type><mfa-notification-msg>Approve</mfa-notification-msg>"
               "</response>"
            << "state=0" << QStringList{"mfaNotification"};
        QTest::newRow("gateway-failed") << QStringList{} << "<response><type>gateway-failed</type></response>"
                                        << "state=0" << QStringList{"gatewayFailedNotification"};
        // The signal is sent only when there is at least one entry, so receivers are not called
        // with an empty list by this reply.
        QTest::newRow("hip-notifications without entries")
            << QStringList{} << "<response><type>hip-notifications</type><hip-notifications/></response>"
            << "state=0" << QStringList{};
        // The icon, host profile and resubmit values equal the initial ones, so their signals stay
        // quiet. sslOnlySelectionChanged is sent although the value was already 0: it follows the
        // presence of the element, not a change.
        QTest::newRow("hip first with defaults")
            << QStringList{} << Hip("yes", "yes", "no", "0", "0") << "cfg=11110100000011001 int=24 ssl=0"
            << QStringList{"sslOnlySelectionChanged"};
        // Three settings differ from their initial values, and each brings its own signal. In the
        // flags the third digit drops to 0, the sixth drops to 0 and the eighth rises to 1.
        QTest::newRow("hip changes") << QStringList{}
                                     << Hip("no", "no", "yes", "2", "1",
                                            "<password-expiry-message>Soon</password-expiry-message>")
                                     << "cfg=11010001000111001 int=24 ssl=2 pem=[Soon]"
                                     << QStringList{"showAgentIcon", "hostProfileVisibilityChanged",
                                                    "resubmitEnabledChanged", "sslOnlySelectionChanged"};
        // Here the element takes a number, so "yes" counts as off and the twelfth digit goes from
        // 1 back to 0. The selection stays 2, yet its signal is sent again.
        QTest::newRow("local-ssl-enabled yes is false")
            << QStringList{Hip("yes", "yes", "no", "2", "1")} << Hip("yes", "yes", "no", "2", "yes")
            << "cfg=11110100000011001 int=24 ssl=2" << QStringList{"sslOnlySelectionChanged"};
        // local-ssl-enabled is read only together with ssl-only-selection. The 17 digits are
        // therefore the complete set of initial flags, and no signal is sent.
        QTest::newRow("local-ssl-enabled without ssl-only-selection ignored")
            << QStringList{}
            << "<response><type>hip</type><local-ssl-enabled>1</local-ssl-enabled></response>"
            << "cfg=00111110111000000" << QStringList{};
        // "12h" gives 0 and not 12, because a number with trailing text is rejected as a whole.
        // The empty selection also reads as 0 but still sends its signal.
        QTest::newRow("hip with bad numbers")
            << QStringList{}
            << "<response><type>hip</type><refresh-config-interval>12h</refresh-config-interval>"
               "<ssl-only-selection></ssl-only-selection></response>"
            << "int=0 ssl=0" << QStringList{"sslOnlySelectionChanged"};
        // A state element counts only in a status reply, so this one cannot turn 7 into 2.
        QTest::newRow("non-status type leaves state")
            << QStringList{Status("Connected")}
            << "<response><type>hip</type><state>Disconnected</state></response>"
            << "state=7" << QStringList{};
    }
    void replies() {
        QFETCH(QStringList, before);
        QFETCH(QString, reply);
        QFETCH(QString, expect);
        QFETCH(QStringList, signalNames);
        QorVqUIStatusMgr mgr;
        // Created before the earlier replies are applied and emptied after them, so the counts
        // cover the tested reply alone.
        SignalLog log(&mgr);
        for (const QString &b : before)
            QVERIFY2(Apply(mgr, b), qPrintable(b));
        log.clear();
        QVERIFY2(Apply(mgr, reply), qPrintable(reply));
        const QString first = Snapshot(mgr);
        QVERIFY2(first.contains(expect), qPrintable(first));
        // This has to come before the second Apply, which may send signals again. For the repeat
        // only the model is compared, not its signals.
        QCOMPARE(log.names(), signalNames);
        // Handled again: the same model.
        QVERIFY(Apply(mgr, reply));
        QCOMPARE(Snapshot(mgr), first);
    }

    // One model runs through all the steps, so later results depend on earlier replies.
    // takeFirst() removes the record it returns, which lets the next step on the same signal find
    // its own.
    void signalArguments() {
        QorVqUIStatusMgr mgr;
        SignalLog log(&mgr);
        QVERIFY(Apply(mgr, Status("Connected", kTunnelList)));
        QCOMPARE(log.spy("loginInfoChanged")->takeFirst(),
                 (QVariantList{true, Q_INT64_C(1700000000), Q_INT64_C(7200)}));

        // Of two tunnels the name that sorts first gives the login information;
        // of two expiring passwords the first name is named, once per reply.
        QVERIFY(Apply(mgr, Status("Connected",
                                  "<gateway-list><gateway><name>b</name><tunnel>yes</tunnel>"
                                  "<login-time>2</login-time><passwd-expire-days>9</passwd-expire-days>"
                                  "</gateway><gateway><name>a</name><tunnel>yes</tunnel><login-time>1"
                                  "</login-time><passwd-expire-days>8</passwd-expire-days></gateway>"
                                  "</gateway-list>")));
        // Gateway a wins with login time 1 although b is listed first. The lifetime is 0 because
        // neither gateway has that element.
        QCOMPARE(log.spy("loginInfoChanged")->takeFirst(), (QVariantList{true, Q_INT64_C(1), Q_INT64_C(0)}));
        // The second argument is the password expiry message from the configuration. No hip reply
        // has set it yet, so it is empty here and "Change it" after the next one.
        QCOMPARE(log.spy("passwordExpireNotification")->takeFirst(), (QVariantList{"a", ""}));
        QVERIFY(Apply(mgr, Hip("yes", "yes", "no", "0", "0",
                               "<password-expiry-message>Change it</password-expiry-message>")));
        QVERIFY(Apply(mgr, Status("Connected",
                                  "<gateway-list><gateway><name>b</name><passwd-expire-days>9"
                                  "</passwd-expire-days></gateway></gateway-list>")));
        QCOMPARE(log.spy("passwordExpireNotification")->takeFirst(), (QVariantList{"b", "Change it"}));
        // The last list has no tunnel, so the signal reports false with both times at zero instead
        // of repeating the earlier login data.
        QCOMPARE(log.spy("loginInfoChanged")->takeFirst(), (QVariantList{false, Q_INT64_C(0), Q_INT64_C(0)}));

        QVERIFY(Apply(mgr,
                      "<response><type>gateway-failed</type><GatewayName>gw1</GatewayName><GatewayType>ext"
                      "</GatewayType><GatewayError>refused</GatewayError></response>"));
        QCOMPARE(log.spy("gatewayFailedNotification")->takeFirst(),
                 (QVariantList{"gw1", "ext", "refused", ""}));
        QVERIFY(
            Apply(mgr,
                  "<response><type>mfa-notification</type><mfa-notification-msg>Approve &amp; go"
                  "</mfa-notification-msg><mfa-auth-url>https://mfa.example/x</mfa-auth-url></response>"));
        QCOMPARE(log.spy("mfaNotification")->takeFirst(),
                 (QVariantList{"Approve & go", "https://mfa.example/x"}));
        QVERIFY(Apply(mgr, "<response><error-must-show>Host quarantined</error-must-show></response>"));
        QCOMPARE(log.spy("quarantineNotification")->takeFirst(), (QVariantList{"Host quarantined"}));
        QVERIFY(Apply(mgr, Hip("yes", "no", "no", "3", "0")));
        QCOMPARE(log.spy("showAgentIcon")->takeFirst(), (QVariantList{false}));
        // Two hip replies have sent this signal by now and the first record was never taken, so
        // the last one is needed: 3 from the latest reply, with local ssl off.
        QCOMPARE(log.spy("sslOnlySelectionChanged")->takeLast(), (QVariantList{3, false}));
        // None of the replies above carries a user-name element, so the account signal must not
        // have fired at all.
        QCOMPARE(log.spy("accountChanged")->count(), 0);
    }

    void hipNotifications() {
        QorVqUIStatusMgr mgr;
        SignalLog log(&mgr);
        // As the agent builds it: name, value, message (escaped once), balloon.
        QVERIFY(
            Apply(mgr,
                  "<response><type>hip-notifications</type><hip-notifications>"
                  "<entry><name>av</name><value>3</value><message>Update &lt;now&gt; &amp;amp; more</message>"
                  "<balloon>1</balloon></entry>"
                  "<entry><name>fw</name><value>x</value><message></message><balloon>2</balloon></entry>"
                  "<entry></entry>"
                  "</hip-notifications></response>"));
        QSignalSpy *spy = log.spy("hipNotifications");
        // All entries of a reply travel in one signal, so a receiver sees the complete set at
        // once.
        QCOMPARE(spy->count(), 1);
        const auto list = spy->takeFirst().at(0).value<QList<HipNotificationInfo>>();
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].name, QString("av"));
        QCOMPARE(list[0].number, 3);
        QCOMPARE(list[0].message, QString("Update <now> &amp; more"));  // one decode only
        QVERIFY(list[0].balloon);
        QCOMPARE(list[1].name, QString("fw"));
        // The value "x" is not a number and becomes 0 without the entry being dropped.
        QCOMPARE(list[1].number, 0);
        // Only a balloon value of 1 turns the flag on; the 2 given here leaves it off.
        QVERIFY(list[1].message.isEmpty() && !list[1].balloon);
        // An entry without any elements is kept with empty and zero values, so the list has as
        // many items as the reply has entries.
        QVERIFY(list[2].name.isEmpty() && list[2].number == 0 && !list[2].balloon);
    }

    // The portal's settings as the service sends them, and the agent's hip reply
    // names: the agent writes "this" into the welcome-page element, which is not
    // the element the member reads, so the member keeps its initial value.
    void agentHipNames() {
        QorVqUIStatusMgr mgr;
        QVERIFY(Apply(mgr, Hip("yes", "yes", "no", "0", "0")));
        QVERIFY(mgr.getConfig().enableDoNotDisplayWelcomePageAgain);
        // The element name without "this" is the one that is read, so the same "no" now reaches
        // the member.
        QVERIFY(Apply(mgr,
                      "<response><type>hip</type><enable-do-not-display-welcome-page-again>no"
                      "</enable-do-not-display-welcome-page-again></response>"));
        QVERIFY(!mgr.getConfig().enableDoNotDisplayWelcomePageAgain);
        // These values come from the first reply. The second does not mention them, which shows
        // that a hip reply leaves settings it does not carry as they were.
        QVERIFY(mgr.getConfig().wkrLog && mgr.isWkrLog() && !mgr.isFedMandate());
        QVERIFY(!mgr.isSignoutEnabled() && !mgr.canChangePortal() && mgr.isDefaultBrowser());
    }

    // The first reply puts known values in the fields that the configuration reply must leave
    // alone. The second then carries conflicting disable and state elements, so a wrong overwrite
    // would show.
    void updateConfig() {
        QorVqUIStatusMgr mgr;
        SignalLog log(&mgr);
        QVERIFY(Apply(mgr, Status("Connected",
                                  "<disable>no</disable><user-name>u</user-name>" + QString(kTunnelList))));
        log.clear();
        QVERIFY(Apply(
            mgr,
            "<response><type>get_config</type><ssl-only-selection>2</ssl-only-selection>"
            "<use-ssl-tunnel>yes</use-ssl-tunnel><can-change-portal>no</can-change-portal>"
            "<default-browser>yes</default-browser><on-demand>no</on-demand><disable-allowed>yes"
            "</disable-allowed><last-url>p.example</last-url><enable-signout>no</enable-signout>"
            "<rediscover-network>no</rediscover-network><fed-mandate>yes</fed-mandate><wkr-log>yes</wkr-log>"
            "<disable>yes</disable><state>Disconnected</state>"
            "<qor-fips-initialization-status>2</qor-fips-initialization-status></response>",
            true));
        const QorVqUIStatusConfig c = mgr.getConfig();
        QCOMPARE(c.sslOnlySelection, 2);
        // localSslEnabled comes from use-ssl-tunnel here and is given as "yes", whereas the hip
        // reply uses local-ssl-enabled with a number. The two forms are not interchangeable.
        QVERIFY(c.localSslEnabled && !c.canChangePortal && c.defaultBrowser && c.disableAllowed &&
                !c.enableSignout && !c.rediscoverNetwork && c.fedMandate && c.wkrLog);
        QVERIFY(!mgr.isOnDemand());
        QCOMPARE(mgr.getLastUrl(), QString("p.example"));
        // The initialization status is read from this reply as well, and its change to 2 sends the
        // same failure signal as a status reply would.
        QCOMPARE(mgr.getFipsInitStatus(), 2);
        // Not its business: disabled, state, user and gateways.
        QVERIFY(!mgr.isDisabled());
        QCOMPARE(mgr.getState(), int(DISPLAY_CONNECTED));
        QCOMPARE(mgr.getUsername(), QString("u"));
        QCOMPARE(mgr.getGatewayList().size(), 2);
        QCOMPARE(log.names(), (QStringList{"fipsInitStatusFailed", "sslOnlySelectionChanged"}));
        // use-ssl-tunnel without ssl-only-selection is not read.
        QVERIFY(Apply(mgr, "<response><use-ssl-tunnel>no</use-ssl-tunnel></response>", true));
        // The earlier "yes" is still in force, because the "no" came without the selection element
        // that must go with it.
        QVERIFY(mgr.getConfig().localSslEnabled);
    }

    void setters() {
        QorVqUIStatusMgr mgr;
        SignalLog log(&mgr);
        mgr.setUsername("carol");
        QCOMPARE(log.spy("accountChanged")->takeFirst(), (QVariantList{"carol", true}));
        // An empty name counts as clearing: it sends accountCleared, the first of the two counted
        // below. The second comes from clearUsername().
        mgr.setUsername(QString());
        QVERIFY(mgr.getUsername().isEmpty());
        mgr.setUsername("dave");
        mgr.clearUsername();
        QVERIFY(mgr.getUsername().isEmpty());
        QCOMPARE(log.spy("accountCleared")->count(), 2);
        mgr.setCmdInProgress(true);
        QVERIFY(mgr.isCmdInProgress());
        mgr.setLocalSslEnabled(true);
        mgr.setDefaultBrowser(true);
        mgr.setUseDefaultBrowser(true);
        QVERIFY(mgr.getConfig().localSslEnabled && mgr.isDefaultBrowser() && mgr.getUseDefaultBrowser());
        QVERIFY(Apply(mgr, Status("Connected", kTunnelList)));
        // Only the stored gateways go. Code that needs to know about the tunnel after this call
        // cannot infer it from the empty list.
        mgr.clearGatewayList();
        QVERIFY(mgr.getGatewayList().isEmpty());
        QVERIFY(mgr.hasTunnel());  // the flag is the last status list's
    }

    // A slot that calls the model again while it is updating is refused rather
    // than hanging on the non-recursive lock.
    void nestedUpdateRefused() {
        QorVqUIStatusMgr mgr;
        int nested = 0;
        // The slot runs inside the emit, while the outer update still holds the lock. Its two
        // calls are expected to be refused, so their results are not checked here.
        connect(&mgr, &QorVqUIStatusMgr::quarantineNotification, this, [&mgr, &nested](const QString &) {
            ++nested;
            Apply(mgr, Status("Connecting..."));
            Apply(mgr, "<response><ssl-only-selection>4</ssl-only-selection></response>", true);
        });
        QVERIFY(Apply(mgr, Status("Connected", "<error-must-show>q</error-must-show>")));
        // A nested reply that carried error-must-show would call the slot again; these two do not,
        // so exactly one call is expected.
        QCOMPARE(nested, 1);
        QCOMPARE(mgr.getState(), int(DISPLAY_CONNECTED));
        // The outer reply never touches this setting, so a 4 here could only come from the nested
        // call having been carried out.
        QCOMPARE(mgr.getConfig().sslOnlySelection, 0);
        // The lock was released: the next update runs.
        QVERIFY(Apply(mgr, Status("Disconnecting...")));
        QCOMPARE(mgr.getState(), int(DISPLAY_DISCONNECTING));
    }
};

// QTEST_MAIN creates the application object before the first test runs, and Qt widgets cannot be
// constructed without one.
QTEST_MAIN(TestStatusMgr)
#include "test_status_mgr.moc"
