// Rig of the main-window suites: a FakeAgent on 4769 answering "get_config"
// and "retrieve-last-state" with texts the test picks, and a QorVqUI built and
// init()-ed against it (the set-up has run and "get_config" is on its way when
// start returns). Ready-made agent texts in the agent's own form cover the
// usual start-ups.
//
// waitHandshakeDone reads the window's handshake step through the suite's own
// QorVqUITestProbe, which must then define
//     static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
#pragma once

#include <time.h>
#include <unistd.h>

#include <memory>

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QtTest>

#include "FakeAgent.h"
#include "QorVqUI.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUISocket.h"
#include "gui_test_util.h"

class QorVqUITestProbe;

namespace mwtest {

// A "get_config" reply as the agent builds it.
inline QString Config(const QString &lastUrl, bool onDemand = true, int fipsStatus = 0) {
    return QStringLiteral(
               "<response><type>get_config</type><can-change-portal>yes</can-change-portal>"
               "<default-browser>no</default-browser><on-demand>") +
           (onDemand ? "yes" : "no") +
           QStringLiteral(
               "</on-demand><enable-signout>yes</enable-signout><qor-fips-initialization-status>") +
           QString::number(fipsStatus) +
           QStringLiteral(
               "</qor-fips-initialization-status><disable-allowed>yes</disable-allowed><last-url>") +
           lastUrl +
           QStringLiteral(
               "</last-url><rediscover-network>yes</rediscover-network><fed-mandate>no</fed-mandate>"
               "<ssl-only-selection>0</ssl-only-selection><use-ssl-tunnel>no</use-ssl-tunnel>"
               "<wkr-log>no</wkr-log></response>");
}

// A "status" reply with the agent's common tail (last-url, disable, on-demand,
// FIPS status); extra goes after the state and error.
inline QString Status(const QString &state, const QString &lastUrl, bool onDemand = true,
                      bool disabled = false, const QString &extra = QString()) {
    return QStringLiteral("<response><type>status</type><state>") + state +
           QStringLiteral("</state><error></error>") + extra + QStringLiteral("<last-url>") + lastUrl +
           QStringLiteral("</last-url><disable>") + (disabled ? "yes" : "no") +
           QStringLiteral("</disable><on-demand>") + (onDemand ? "yes" : "no") +
           QStringLiteral(
               "</on-demand><qor-fips-initialization-status>0</qor-fips-initialization-status></response>");
}

inline const QString kPortal = QStringLiteral("vpn.example.com");

// A host-information notice of one entry: a popup, or a balloon.
inline QString HipNotice(const QString &message, bool balloon = false) {
    return QStringLiteral(
               "<response><type>hip-notifications</type><hip-notifications><entry><name>av</name>"
               "<value>1</value><message>") +
           message + QStringLiteral("</message><balloon>") + (balloon ? "1" : "0") +
           QStringLiteral("</balloon></entry></hip-notifications></response>");
}

// An on-demand client with a last portal, not connected.
inline QString ConfigOnDemand() {
    return Config(kPortal);
}
inline QString LastStateNotConnected() {
    return Status(QStringLiteral("Disconnected"), kPortal);
}
// No portal used yet.
inline QString ConfigNoPortal() {
    return Config(QString());
}
inline QString LastStateNoPortal() {
    return Status(QStringLiteral("Disconnected"), QString());
}
// FIPS initialisation failed.
inline QString ConfigFipsFailed() {
    return Config(kPortal, true, 2);
}
// An always-on client the user switched off.
inline QString ConfigAlwaysOn() {
    return Config(kPortal, false);
}
inline QString LastStateDisabled() {
    return Status(QStringLiteral("disabled"), kPortal, false, true);
}

// A gateway list of one manual gateway, "gw-east".
inline QString ManualGatewayList() {
    return QStringLiteral(
        "<response><type>select_gateway</type><gateway-list><gateway><name>gw-east</name><manual>yes</manual>"
        "</gateway></gateway-list></response>");
}

struct MainWindowRig {
    FakeAgent agent;  // declared first: the window goes before its agent
    std::unique_ptr<QorVqUI> window;

    // Once per suite (initTestCase): resources, style sheets, a 1280x1024
    // screen, short reconnect pauses and the window's timer divisor; false
    // when run as root or the style sheets do not load.
    static bool prepareSuite(int timeDivisor = 1) {
        QorVqUISocket::setRetryPauseMsForTest(5);
        QorVqUI::setTimeDivisorForTest(timeDivisor);
        return qorguitest::prepareDialogSuite() && getuid() != 0;
    }

    // Listens with these answers (an empty config or list: no answer),
    // builds and init()s the window and waits until the agent holds the
    // connection: false when the port cannot be had or nothing connected.
    bool start(const QString &config, const QStringList &lastState, bool fromCli = false) {
        if (!config.isEmpty())
            agent.setReplies(QStringLiteral("get_config"), {config});
        agent.setReplies(QStringLiteral("retrieve-last-state"), lastState);
        if (!agent.isListening() && !agent.listen())
            return false;
        window.reset(new QorVqUI);
        window->setFromCli(fromCli);
        window->init();
        // The agent takes the connection on its event loop: push needs it.
        return QTest::qWaitFor([&] { return agent.hasClient(); }, 5000);
    }
    // The usual start: an on-demand client with a last portal, not connected,
    // and the handshake done. On a busy machine the handshake may have sent a
    // request again before its first answer came; the agent answers each, so
    // two round trips let the late answers land before the test acts (a late
    // configuration would undo what the test set).
    template <class P = QorVqUITestProbe>
    bool startDone(const QString &config = ConfigOnDemand(),
                   const QStringList &lastState = {LastStateNotConnected()}) {
        return start(config, lastState) && waitHandshakeDone<P>() && roundTrip() && roundTrip();
    }

    // The status model's on-demand flag, and the window's copy that the busy
    // views read; the suite's probe must then define
    //     static bool &onDemand(QorVqUI &w) { return w.m_bOnDemand; }
    //     static QorVqUIStatusMgr &status(QorVqUI &w) { return *w.m_pStatusMgr; }
    template <class P = QorVqUITestProbe>
    bool setOnDemand(bool onDemand) {
        P::onDemand(*window) = onDemand;
        return qorguitest::Apply(
            P::status(*window),
            QStringLiteral("<response><on-demand>%1</on-demand></response>").arg(onDemand ? "yes" : "no"));
    }

    // Sends text to the window as one frame.
    bool push(const QString &text) { return agent.push(text); }
    // Requests of this type received so far.
    int count(const QString &type) const { return agent.requestTypes().count(type); }
    // The texts of those requests, in arrival order.
    QStringList requestsOf(const QString &type) const {
        QStringList out;
        for (const QString &r : agent.requests())
            if (FakeAgent::typeOf(r) == type)
                out << r;
        return out;
    }
    // Waits until at least n requests of this type have arrived.
    bool waitRequest(const QString &type, int n = 1, int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return count(type) >= n; }, timeoutMs);
    }
    // A mark frame pushed behind everything before it has been handled, the
    // work the handling posted has run, and a mark request sent behind
    // whatever the window sent meanwhile has arrived: what was coming has come.
    bool roundTrip() {
        auto *sock = window->findChild<QorVqUISocket *>();
        if (!sock || !qorguitest::PushMark(*sock, agent))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return qorguitest::SendMark(*sock, agent);
    }

    template <class P = QorVqUITestProbe>
    bool waitHandshakeDone(int timeoutMs = 5000) {
        return QTest::qWaitFor([&] { return P::handshakeStep(*window) == QorVqUI::HANDSHAKE_DONE; },
                               timeoutMs);
    }
};

// Whether a label of the widget shows the text.
inline bool showsText(QWidget *widget, const QString &text) {
    for (QLabel *label : widget->findChildren<QLabel *>())
        if (label->text().contains(text))
            return true;
    return false;
}

// The window's open popup notices.
inline QList<QorVqUINotificationDialog *> popupsOf(QorVqUI &w) {
    return w.findChildren<QorVqUINotificationDialog *>();
}

// This thread's processor time: what a layout costs, however busy the machine.
inline qint64 threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What laying out agent text shown bounded may cost.
constexpr qint64 kLayoutLimitMs = QOR_TEST_SANITIZED ? 4000 : 1000;

// A letter and 32,000 combining accents: one cluster whose layout, unbounded,
// holds the event loop for seconds.
inline QString combiningName(QChar letter) {
    return QString(letter) + QString(32000, QChar(0x0301));
}

// The rows of the tab's table, or -1 without one.
inline int tableRows(QWidget *tab) {
    auto *table = tab->findChild<QTableWidget *>();
    return table ? table->rowCount() : -1;
}

}  // namespace mwtest
