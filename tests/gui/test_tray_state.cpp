// The tray icon, its tooltip and the window say one state: every change that
// can follow Connected, or the restoring after the service was lost, is
// walked against the fake agent, and the window's title, the tooltip and the
// colour of the tray icon's picture (green shield, grey, red, the amber
// frames of the connecting animation) are read after it. The connected
// shield shows only while the agent's last status is connected.
#include <functional>

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include "QorVqUISocket.h"
#include "main_window_fixture.h"

// Drives the main window against a fake agent through lists of steps and compares the title, the
// tooltip and the icon's main colour with what the data row expects. Small builders turn agent
// replies, clicks and the loss of the agent into Step values, each an action plus the title that
// must follow it. A row gets a new rig, is first brought to Connected, then runs its steps in
// order, waiting for one title before the next step starts. The tooltip, the colour and the
// animation are judged only after the last step.
class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int state(QorVqUI &w) { return w.m_nDisplayState; }
    static QString title(QorVqUI &w) { return w.m_pTitleLabel->text(); }
    // Without a tray icon this is empty, so a row fails its comparison instead of crashing; icon()
    // then gives a null icon, which HueOf reports as "none".
    static QString tooltip(QorVqUI &w) { return w.m_pTrayIcon ? w.m_pTrayIcon->toolTip() : QString(); }
    static QIcon icon(QorVqUI &w) { return w.m_pTrayIcon ? w.m_pTrayIcon->icon() : QIcon(); }
    static bool animating(QorVqUI &w) { return w.m_pAnimationTimer && w.m_pAnimationTimer->isActive(); }
    static QPushButton *cancel(QorVqUI &w) { return w.m_pCancelButton; }
    static QPushButton *disconnect(QorVqUI &w) { return w.m_pDisconnectButton; }
    static QorVqUISocket *socket(QorVqUI &w) { return w.m_pSocket; }
};
using P = QorVqUITestProbe;
using mwtest::MainWindowRig;

namespace {

// The tray pictures' colours (resources/resgen.cpp).
struct Hue {
    const char *name;
    QRgb rgb;
};
// The closest two, red and amber, are 32 + 97 + 16 = 145 apart. HueOf accepts a distance below 40,
// so no pixel can count for two hues; a new colour must stay at least 80 from the others to keep
// that.
constexpr Hue kHues[] = {{"green", qRgb(0x1f, 0x7b, 0x52)},
                         {"grey", qRgb(0x8a, 0x94, 0x96)},
                         {"red", qRgb(0xc0, 0x39, 0x2b)},
                         {"amber", qRgb(0xe0, 0x9a, 0x1b)}};

// The colour most of the icon's pixels are near, or "none".
QString HueOf(const QIcon &icon) {
    const QImage image = icon.pixmap(QSize(64, 64)).toImage();
    int counts[4] = {};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Pixels with alpha below 200 are skipped, so blended edges and the clear background
            // do not count for a hue.
            const QRgb px = image.pixel(x, y);
            if (qAlpha(px) < 200)
                continue;
            for (int i = 0; i < 4; ++i)
                if (qAbs(qRed(px) - qRed(kHues[i].rgb)) + qAbs(qGreen(px) - qGreen(kHues[i].rgb)) +
                        qAbs(qBlue(px) - qBlue(kHues[i].rgb)) <
                    40)
                    ++counts[i];
        }
    // A hue needs more than 50 pixels to count at all, out of 4096 in a 64 by 64 picture. On a tie
    // the earlier entry of kHues wins, because only a larger count replaces it.
    int best = -1;
    for (int i = 0; i < 4; ++i)
        if (counts[i] > 50 && (best < 0 || counts[i] > counts[best]))
            best = i;
    return best < 0 ? QStringLiteral("none") : QString::fromLatin1(kHues[best].name);
}

// Goes into the XML unescaped, so its wording must stay free of markup characters such as & and <.
const QString kServiceLost =
    QStringLiteral("The connection to the Corvane service was lost. Reconnecting...");

QString ConnectedStatus() {
    return mwtest::Status(
        QStringLiteral("Connected"), mwtest::kPortal, true, false,
        QStringLiteral("<gateway-list><gateway><name>gw-east</name><ip>192.0.2.2</ip><tunnel>yes</tunnel>"
                       "<auth>yes</auth><internal>no</internal></gateway></gateway-list>"));
}
// The error is put in by replacing the empty error element; if the status text did not hold
// exactly that element, the reply would silently go out without the message.
QString Restoring() {
    QString status = mwtest::Status(QStringLiteral("Restoring VPN Connection"), mwtest::kPortal);
    return status.replace(QStringLiteral("<error></error>"),
                          QStringLiteral("<error>") + kServiceLost + QStringLiteral("</error>"));
}
// With an error text the same state is expected as "Connection Failed" in red; without one, as
// "Not Connected" in grey.
QString Disconnected(const QString &error = QString()) {
    QString status = mwtest::Status(QStringLiteral("Disconnected"), mwtest::kPortal);
    return status.replace(QStringLiteral("<error></error>"),
                          QStringLiteral("<error>") + error + QStringLiteral("</error>"));
}
// The agent's own sign-in with the saved password, refused by the service.
QString WrongPassword() {
    return QStringLiteral("<response><type>user_credential</type><server>") + mwtest::kPortal +
           QStringLiteral(
               "</server><auth-message>Authentication Failed: wrong password</auth-message>"
               "<user-name>alice</user-name><username-type>regular</username-type></response>");
}
// Depends on the exact message in WrongPassword(): change it there alone and this would still send
// the refusal.
QString SignInPrompt() {
    QString prompt = WrongPassword();
    return prompt.replace(QStringLiteral("Authentication Failed: wrong password"),
                          QStringLiteral("Enter login credentials"));
}
// Like the sign-in replies it carries no connection state, so the expected tooltip and colour
// depend on the status pushed before it.
QString Challenge() {
    return QStringLiteral(
        "<response><type>challenge</type><message>Enter the passcode from your token</message></response>");
}

// One step of a walk: pushes or acts, then waits until the title says it.
struct Step {
    std::function<bool(MainWindowRig &)> act;
    QString title;
};

// The text is captured by value because the step runs long after the row's temporaries are gone.
Step Push(const QString &text, const QString &title) {
    return {[text](MainWindowRig &rig) { return rig.push(text); }, title};
}
// Reports success whatever the action did; a click without effect shows only as a title that never
// comes.
Step Act(const std::function<void(QorVqUI &)> &act, const QString &title) {
    return {[act](MainWindowRig &rig) {
                act(*rig.window);
                return true;
            },
            title};
}
// The spy is set before the agent closes, and wait() then runs the event loop in which the window
// learns of the loss. It gives false after 5 seconds, which fails the step.
Step LoseAgent(const QString &title) {
    return {[](MainWindowRig &rig) {
                QSignalSpy lost(P::socket(*rig.window), &QorVqUISocket::connectionLost);
                rig.agent.close();
                return lost.wait(5000);
            },
            title};
}

// Built during static initialisation, before the application object exists, so it may hold only
// strings and a function. It must stay below kServiceLost, which Restoring() reads.
const Step kServiceLostStep = Push(Restoring(), QStringLiteral("Connecting..."));

}  // namespace

// Lets addColumn and QFETCH carry the step lists; the macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestTrayState : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(MainWindowRig::prepareSuite()); }
    // Runs after each row, when the rig local to the test function is already destroyed.
    void cleanup() { qorguitest::flushDeletes(); }

    // From Connected, each walk ends in a view whose title, tooltip and
    // icon say the same state; only Connected's views keep the shield.
    void iconFollowsTheState_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("hue");
        const QString connecting = QStringLiteral("Connecting...");
        const QString signIn = QStringLiteral("Sign In");
        const QString notConnected = QStringLiteral("Not Connected");
        const QString connected = QStringLiteral("Connected");
        QTest::newRow("service lost") << QList<Step>{kServiceLostStep} << connecting << "amber";
        // The form alone does not decide the icon: the last status was restoring, so grey is due
        // here, while the same form over a standing tunnel keeps green.
        QTest::newRow("service back, saved password refused")
            << QList<Step>{kServiceLostStep, Push(WrongPassword(), signIn)} << notConnected << "grey";
        QTest::newRow("service back, passcode asked")
            << QList<Step>{kServiceLostStep, Push(Challenge(), signIn)} << notConnected << "grey";
        // The agent's last status is still restoring: the form gives way to
        // that view until the agent answers the cancel.
        QTest::newRow("refused password cancelled by Escape")
            << QList<Step>{kServiceLostStep, Push(WrongPassword(), signIn),
                           Act([](QorVqUI &w) { QTest::keyClick(&w, Qt::Key_Escape); }, connecting),
                           Push(Disconnected(), notConnected)}
            << notConnected << "grey";
        QTest::newRow("service back, connected again")
            << QList<Step>{kServiceLostStep, Push(ConnectedStatus(), connected)} << connected << "green";
        QTest::newRow("sign-in prompt while the tunnel stands")
            << QList<Step>{Push(SignInPrompt(), signIn)} << connected << "green";
        QTest::newRow("passcode asked while the tunnel stands")
            << QList<Step>{Push(Challenge(), signIn)} << connected << "green";
        QTest::newRow("passcode cancelled while the tunnel stands")
            << QList<Step>{Push(Challenge(), signIn),
                           Act([](QorVqUI &w) { QTest::mouseClick(P::cancel(w), Qt::LeftButton); },
                               connected)}
            << connected << "green";
        QTest::newRow("failure") << QList<Step>{Push(
                                        Disconnected(QStringLiteral("Gateway gw-east timed out")),
                                        QStringLiteral("Connection Failed"))}
                                 << "Connection Failed"
                                 << "red";
        QTest::newRow("disconnect asked")
            << QList<Step>{Act([](QorVqUI &w) { QTest::mouseClick(P::disconnect(w), Qt::LeftButton); },
                               QStringLiteral("Disconnecting..."))}
            << "Disconnecting..."
            << "amber";
        // The clear reply alone must leave Connected in place; only the Disconnected status after
        // it turns the icon grey.
        QTest::newRow("signed out: the agent's Disconnected")
            << QList<Step>{Push(QStringLiteral(
                                    "<response><type>clear</type><state>success</state></response>"),
                                connected),
                           Push(Disconnected(), notConnected)}
            << notConnected << "grey";
        // Losing the agent keeps the view when its last status was Connected. The next two rows
        // lose it after a restoring status and expect grey.
        QTest::newRow("agent lost while connected")
            << QList<Step>{LoseAgent(connected)} << connected << "green";
        QTest::newRow("agent lost while restoring")
            << QList<Step>{kServiceLostStep, LoseAgent(notConnected)} << notConnected << "grey";
        QTest::newRow("agent lost at the refused password")
            << QList<Step>{kServiceLostStep, Push(WrongPassword(), signIn), LoseAgent(notConnected)}
            << notConnected << "grey";
    }
    void iconFollowsTheState() {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, tip);
        QFETCH(QString, hue);
        MainWindowRig rig;
        QVERIFY(rig.startDone<P>(mwtest::Config(mwtest::kPortal), {Disconnected()}));
        QorVqUI &w = *rig.window;
        w.show();
        QVERIFY(rig.push(ConnectedStatus()));
        QTRY_COMPARE(P::title(w), QStringLiteral("Connected"));
        // Proves the shield was there before the walk, so a grey, red or amber result is a real
        // change.
        QCOMPARE(HueOf(P::icon(w)), QStringLiteral("green"));
        for (const Step &step : steps) {
            QVERIFY(step.act(rig));
            QTRY_COMPARE(P::title(w), step.title);
            // A title can match before the reply is handled, as with the clear reply, which
            // expects the Connected already shown; the exchange with the agent comes before the
            // next step for that reason. After LoseAgent nobody listens, so it is left out.
            QVERIFY(rig.agent.isListening() ? rig.roundTrip() : true);
        }
        // Collected before the checks so that a failure in either one prints all three values.
        const QString seen = QStringLiteral("\"%1\", tooltip \"%2\", icon %3")
                                 .arg(P::title(w), P::tooltip(w), HueOf(P::icon(w)));
        QVERIFY2(P::tooltip(w) == tip, qPrintable(seen));
        QVERIFY2(HueOf(P::icon(w)) == hue, qPrintable(seen));
        // Only a wait animates: no later frame changes a static icon.
        QCOMPARE(P::animating(w), hue == QLatin1String("amber"));
    }
};

QTEST_MAIN(TestTrayState)
#include "test_tray_state.moc"
