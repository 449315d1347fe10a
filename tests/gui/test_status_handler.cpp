// The status handler: a status reply's state text, error and the status
// model's flags decide which view signal goes to the main window. Every
// reply passes through the status model first, so flags carried by the reply
// itself count.
#include <QtTest>

#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"

namespace {

// The match is on the whole text and its letter case: the row that lower-cases this string gets
// disconnectedStatus where the exact text gets discoveryReady. Any change to the wording has to be
// made in step with the handler.
const char kSelectGateway[] = "Select a gateway that you want to manually connect.";
const char kUnreachable[] =
    "The network connection is unreachable or the gateway is unresponsive. Check the network connection and "
    "reconnect.";
const char kClientCert[] =
    "A valid client certificate is required for authentication. If the issue persists, contact your "
    "administrator.";

// Both strings go in unescaped, so extra can hold whole elements and a caller must escape any text
// itself. The two-string arg() fills both places in one pass, so a percent sign in state is not
// taken for a marker.
QString Status(const QString &state, const QString &extra = QString()) {
    return QString("<response><type>status</type><state>%1</state>%2</response>").arg(state, extra);
}

QString Error(const QString &error) {
    return QString("<error>%1</error>").arg(error);
}

// These two lists differ only in the tunnel value, so the rows that use them isolate what the
// tunnel flag does to a Connected reply.
const char kTunnel[] = "<gateway-list><gateway><name>gw</name><tunnel>yes</tunnel></gateway></gateway-list>";
const char kNoTunnel[] = "<gateway-list><gateway><name>gw</name><tunnel>no</tunnel></gateway></gateway-list>";

// Emitted signals as "name(arg, ...)", in order.
class Recorder : public QObject {
public:
    // All objects live in one thread, so each lambda runs during the emit and events is complete
    // when HandleRespFromVqA returns. Passing this as context ends the connections with the
    // recorder.
    explicit Recorder(QorVqUIStatusHandler *h) {
        using H = QorVqUIStatusHandler;
        connect(h, &H::connectedStatus, this,
                [this](bool r, const QString &m) { add("connectedStatus", r, m); });
        connect(h, &H::closeWebDialog, this, [this] { events << "closeWebDialog"; });
        connect(h, &H::disconnectedStatus, this,
                [this](const QString &m) { events << "disconnectedStatus(" + m + ")"; });
        connect(h, &H::disableStatus, this, [this](bool r, const QString &m) { add("disableStatus", r, m); });
        connect(h, &H::discoveryReady, this,
                [this](const QString &m) { events << "discoveryReady(" + m + ")"; });
        connect(h, &H::exitUI, this, [this](bool r, const QString &m) { add("exitUI", r, m); });
        connect(h, &H::tunnelRetry, this, [this] { events << "tunnelRetry"; });
    }
    QStringList events;

private:
    // An empty message leaves the comma and space in place, so the expected text is
    // "connectedStatus(true, )" and not "connectedStatus(true)".
    void add(const char *name, bool r, const QString &m) {
        events << QString("%1(%2, %3)").arg(name, r ? "true" : "false", m);
    }
};

}  // namespace

// Qt Test runs the private slots as tests and takes the rows for states() from states_data(). Each
// test builds its own model and handler, so no flag carries over from one row to the next.
class TestStatusHandler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The replies in before set up the model and the handler, and their signals are not recorded.
    // inProgress is set after them, so it is the value the tested reply meets whatever the earlier
    // replies did.
    void states_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("inProgress");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("inProgressAfter");
        QTest::addColumn<bool>("restoreAfter");

        // A fresh model is on-demand, so rows about always-on behaviour must send this first. It
        // has no type, which shows that the model reads the flag from untyped replies too.
        const QString offDemand = "<response><on-demand>no</on-demand></response>";
        QTest::newRow("Connected with a tunnel in this reply")
            << QStringList{} << true << Status("Connected", kTunnel)
            << QStringList{"connectedStatus(true, )", "closeWebDialog"} << false << false;
        // Without a tunnel only the web dialog closes, and the request stays in progress because
        // the connection is not yet reported as complete.
        QTest::newRow("Connected without tunnel") << QStringList{} << true << Status("Connected", kNoTunnel)
                                                  << QStringList{"closeWebDialog"} << true << false;
        // The last reply has no gateway list, so the tunnel flag is off. The pending restore alone
        // brings connectedStatus, and that report also ends the restore.
        QTest::newRow("Connected after a restore")
            << QStringList{offDemand, Status("Restoring VPN Connection")} << true << Status("Connected")
            << QStringList{"connectedStatus(true, )", "closeWebDialog"} << false << false;
        // A Disconnected reply with an error does not end a pending restore. If it did, the
        // Connected reply here would give closeWebDialog only, as in the row without a tunnel.
        QTest::newRow("restore ended Disconnected still pending")
            << QStringList{offDemand, Status("Restoring VPN Connection"),
                           Status("Disconnected", Error("lost"))}
            << false << Status("Connected") << QStringList{"connectedStatus(true, )", "closeWebDialog"}
            << false << false;
        QTest::newRow("internal") << QStringList{} << true << Status("internal")
                                  << QStringList{"connectedStatus(true, internal)"} << false << false;
        QTest::newRow("Discovery complete internal")
            << QStringList{} << true << Status("Discovery complete", "<network-type>internal</network-type>")
            << QStringList{} << true << false;
        QTest::newRow("Discovery complete")
            << QStringList{} << true << Status("Discovery complete", Error(kSelectGateway))
            << QStringList{QString("discoveryReady(%1)").arg(kSelectGateway)} << false << false;
        // An internal network type from an earlier reply does not hold back discoveryReady; in the
        // row for internal discovery it comes in the same reply and does.
        QTest::newRow("Discovery complete earlier internal")
            << QStringList{"<response><network-type>internal</network-type></response>"} << true
            << Status("Discovery complete") << QStringList{"discoveryReady()"} << false << false;
        QTest::newRow("OnDemand hint")
            << QStringList{} << true << Status("OnDemand mode.", Error(kUnreachable))
            << QStringList{QString("discoveryReady(%1)").arg(kUnreachable)} << false << false;
        QTest::newRow("OnDemand without error") << QStringList{} << true << Status("OnDemand mode.")
                                                << QStringList{"disconnectedStatus()"} << false << false;
        QTest::newRow("OnDemand other error")
            << QStringList{} << false << Status("OnDemand mode.", Error("Bye"))
            << QStringList{"disconnectedStatus(Bye)"} << false << false;
        // The same hint under "OnDemand mode." would clear the in-progress flag; under
        // Disconnected the flag stays set.
        QTest::newRow("Disconnected hint keeps in-progress")
            << QStringList{} << true << Status("Disconnected", Error(kSelectGateway))
            << QStringList{QString("discoveryReady(%1)").arg(kSelectGateway)} << true << false;
        // The certificate text produces no signal and leaves the request running, unlike other
        // error texts, which are shown and end it.
        QTest::newRow("Disconnected client certificate")
            << QStringList{} << true << Status("Disconnected", Error(kClientCert)) << QStringList{} << true
            << false;
        QTest::newRow("Disconnected other error")
            << QStringList{} << true << Status("Disconnected", Error("Gateway gw &amp; co refused"))
            << QStringList{"disconnectedStatus(Gateway gw & co refused)"} << false << false;
        // With an empty error the in-progress flag decides: idle gives disconnectedStatus with an
        // empty text, while during a request, as in the next row, the reply is passed over.
        QTest::newRow("Disconnected empty error idle")
            << QStringList{} << false << Status("Disconnected", Error(""))
            << QStringList{"disconnectedStatus()"} << false << false;
        QTest::newRow("Disconnected empty error during a request")
            << QStringList{} << true << Status("Disconnected") << QStringList{} << true << false;
        QTest::newRow("hint texts are case-sensitive")
            << QStringList{} << true << Status("Disconnected", Error(QString(kSelectGateway).toLower()))
            << QStringList{"disconnectedStatus(" + QString(kSelectGateway).toLower() + ")"} << false << false;
        QTest::newRow("Restoring") << QStringList{offDemand} << false << Status("Restoring VPN Connection")
                                   << QStringList{"tunnelRetry"} << true << true;
        // Nothing was sent before, so the model still has its initial on-demand flag. In that mode
        // a plain restore neither retries nor becomes pending.
        QTest::newRow("Restoring on-demand") << QStringList{} << false << Status("Restoring VPN Connection")
                                             << QStringList{} << false << false;
        QTest::newRow("Restoring off-demand in this reply")
            << QStringList{} << false << Status("Restoring VPN Connection", "<on-demand>no</on-demand>")
            << QStringList{"tunnelRetry"} << true << true;
        // The agent that lost the service says so in the error: in either
        // mode, with no request marked outstanding.
        const QString lost = Error("The connection to the Corvane service was lost. Reconnecting...");
        QTest::newRow("service lost on-demand")
            << QStringList{} << false << Status("Restoring VPN Connection", lost)
            << QStringList{"tunnelRetry"} << false << true;
        QTest::newRow("service lost always-on")
            << QStringList{offDemand} << false << Status("Restoring VPN Connection", lost)
            << QStringList{"tunnelRetry"} << false << true;
        // The empty error is reported because no request is in progress, and the restore stays
        // pending so that a later Connected reply can still complete it.
        QTest::newRow("service back Disconnected")
            << QStringList{Status("Restoring VPN Connection", lost)} << false << Status("Disconnected")
            << QStringList{"disconnectedStatus()"} << false << true;
        QTest::newRow("disabled") << QStringList{} << true << Status("disabled", "<disable>yes</disable>")
                                  << QStringList{"disableStatus(true, )"} << false << false;
        // The state text alone is not enough: the model's disabled flag, turned off by this same
        // reply, must agree before disableStatus is sent.
        QTest::newRow("disabled but not disabled")
            << QStringList{} << true << Status("disabled", "<disable>no</disable>") << QStringList{} << true
            << false;
        QTest::newRow("unknown state")
            << QStringList{} << true << Status("Paused") << QStringList{} << true << false;
        // The agent's rediscovery refusal writes the state in lower case: the
        // refusal is shown and the request no longer counts as in progress.
        QTest::newRow("agent lower-case disconnected")
            << QStringList{} << true << Status("disconnected", Error("No network"))
            << QStringList{"disconnectedStatus(No network)"} << false << false;
        // The state inside would close the web dialog in a status reply, so the empty list shows
        // that the type is checked before the state.
        QTest::newRow("hip reply") << QStringList{} << true
                                   << "<response><type>hip</type><state>Connected</state></response>"
                                   << QStringList{} << true << false;
        QTest::newRow("hip-notifications")
            << QStringList{} << true
            << "<response><type>hip-notifications</type><hip-notifications><entry><name>a</name></entry>"
               "</hip-notifications><state>Disconnected</state></response>"
            << QStringList{} << true << false;
        // A status reply with the same state while idle gives disconnectedStatus(), so the silence
        // here comes from the absent type.
        QTest::newRow("no type") << QStringList{} << false
                                 << "<response><state>Disconnected</state></response>" << QStringList{}
                                 << false << false;
        QTest::newRow("not XML") << QStringList{} << false << "Disconnected <<" << QStringList{} << false
                                 << false;
        // The row "Disconnected empty error idle" gets a signal for this state, so it is the added
        // closing html tag that makes the handler drop the reply.
        QTest::newRow("html") << QStringList{} << false << Status("Disconnected", "</html>") << QStringList{}
                              << false << false;
    }
    void states() {
        QFETCH(QStringList, before);
        QFETCH(bool, inProgress);
        QFETCH(QString, reply);
        QFETCH(QStringList, events);
        QFETCH(bool, inProgressAfter);
        QFETCH(bool, restoreAfter);
        // The model is declared before the handler and so is destroyed after it, which keeps the
        // handler's pointer to it valid throughout.
        QorVqUIStatusMgr mgr;
        QorVqUIStatusHandler handler;
        handler.setStatusMgr(&mgr);
        handler.setStatusMgr(nullptr);  // ignored
        for (const QString &b : before)
            handler.HandleRespFromVqA(b);
        // This must follow the loop, because a restore reply can turn the flag on and other
        // replies can turn it off.
        mgr.setCmdInProgress(inProgress);
        // Created only now, so signals from the before replies do not reach the comparison, which
        // checks order and number as well as content.
        Recorder rec(&handler);
        handler.HandleRespFromVqA(reply);
        QCOMPARE(rec.events, events);
        QCOMPARE(mgr.isCmdInProgress(), inProgressAfter);
        QCOMPARE(handler.isRestorePending(), restoreAfter);
    }

    // Replies that bring no view signal must still update the model. The first two have non-status
    // types and take effect there; the last is refused before the model sees it.
    void modelSeesEveryReply() {
        QorVqUIStatusMgr mgr;
        QorVqUIStatusHandler handler;
        handler.setStatusMgr(&mgr);
        QSignalSpy notices(&mgr, &QorVqUIStatusMgr::hipNotifications);
        handler.HandleRespFromVqA(
            "<response><type>hip-notifications</type><hip-notifications><entry><name>a</name>"
            "<message>m</message></entry></hip-notifications></response>");
        QCOMPARE(notices.count(), 1);
        handler.HandleRespFromVqA(
            "<response><type>hip</type><show-agent-icon>no</show-agent-icon></response>");
        QVERIFY(!mgr.getConfig().showAgentIcon);
        // Without the html tag this reply would set the connected state and the tunnel flag. Both
        // keep their initial values, so nothing was applied even in part.
        handler.HandleRespFromVqA(Status("Connected", kTunnel) + "</html>");
        QCOMPARE(mgr.getState(), int(DISPLAY_NONE));
        QVERIFY(!mgr.hasTunnel());
    }

    // The same reply gives two signals when a model is set. Without one the handler must return
    // quietly, since the flags it decides by live in the model.
    void withoutStatusMgr() {
        QorVqUIStatusHandler handler;
        Recorder rec(&handler);
        handler.HandleRespFromVqA(Status("Connected", kTunnel));
        QVERIFY(rec.events.isEmpty());
    }
};

// The test class has Q_OBJECT and is defined in a .cpp file, so its moc output must be included
// below; without that the program does not link.
QTEST_MAIN(TestStatusHandler)
#include "test_status_handler.moc"
