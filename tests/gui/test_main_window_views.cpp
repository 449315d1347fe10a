// The main window's views: texts, buttons, gateway row and geometry of every
// display state, the sign-in and challenge forms with their server line, the
// Enter key and the deactivation rule. One window, set up against the fake
// agent, serves the whole suite; each case draws its view directly.
//
// With QOR_GRAB_DIR set, grabViews saves a PNG of every view there.
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include "QorVqUIFieldStyle.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUIMenu.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUIStatusMgr.h"
#include "main_window_fixture.h"
#include "sentence_check.h"

// Pairs a static accessor, which reads and drives the window's private members, with a Qt Test
// suite that compares what the window then shows. A case sets the mode flags through the accessor,
// draws a view and reads it back as plain values: title, message, form names and geometry. The
// window outlives the cases, so init restores the screen, the flags and the on-demand mode before
// each row; text in the edits and the window's visibility are left to the cases. Cases about the
// Enter key also do a round trip and empty the agent's request list first, so that a request seen
// afterwards comes from the key.
class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    // Returned by reference, so a case can set the state as well as read it. Setting it draws
    // nothing: the next draw or refresh works from it.
    static int &state(QorVqUI &w) { return w.m_nDisplayState; }
    static bool &nvidia(QorVqUI &w) { return w.m_bNvidia; }
    static bool &onDemand(QorVqUI &w) { return w.m_bOnDemand; }
    static bool &authFailed(QorVqUI &w) { return w.m_bAuthFailed; }
    static bool &confirmPending(QorVqUI &w) { return w.m_bConfirmPending; }
    static QList<QString> gateways(QorVqUI &w) { return w.m_gatewayNames; }
    static QorVqUIStatusMgr &status(QorVqUI &w) { return *w.m_pStatusMgr; }
    static QorVqUIMenu &menu(QorVqUI &w) { return *w.m_pMenu; }
    static void stopAnimation(QorVqUI &w) { w.stopAnimation(); }

    // Draws a view by name: "state:N" (updateDisplay), "connecting",
    // "disconnecting", "saml", "restoring", "failed", "notConnected".
    static void draw(QorVqUI &w, const QString &view, int state, const QString &message) {
        // The state argument is written into the window only here, because updateDisplay picks its
        // view from it. The other branches ignore it and call their show function directly, so
        // views() can check which state that function left behind.
        if (view == QLatin1String("state")) {
            w.m_nDisplayState = state;
            w.updateDisplay();
        } else if (view == QLatin1String("connecting")) {
            w.showConnecting(false);
        } else if (view == QLatin1String("connectingDelayed")) {
            // The delayed view is drawn over a connecting view that has already moved on by a
            // frame, so the case covers the change from one to the other and not a fresh drawing.
            w.showConnecting(false);
            w.updateConnectIcon();  // one animation frame
            w.showConnecting(true);
        } else if (view == QLatin1String("disconnecting")) {
            w.showDisconnecting(false);
        } else if (view == QLatin1String("saml")) {
            w.showSamlSignIn(false);
        } else if (view == QLatin1String("restoring")) {
            w.showRestoring(false);
        } else if (view == QLatin1String("failed")) {
            w.showFailed(message);
        } else if (view == QLatin1String("notConnected")) {
            // The state is set by hand before this view. The same state 2 drawn by the "state"
            // branch goes through updateDisplay and gives another layout.
            w.m_nDisplayState = DISPLAY_NOT_CONNECTED;
            w.showNotConnected(message);
        }
        // Runs after each view, whether it animates or not, so no frame changes the window while a
        // case reads it. A name that matches no branch also ends here, with the former view still
        // drawn.
        w.stopAnimation();
    }
    static void signIn(QorVqUI &w, ServerType type, const QString &userType, const QString &server,
                       const QString &user, const QString &authMsg, const QString &userLabel,
                       const QString &pwLabel) {
        w.showSignInForm(type, userType, server, user, authMsg, userLabel, pwLabel);
    }
    static void challenge(QorVqUI &w, const QString &message) { w.showChallengeForm(message); }
    static void screenChanged(QorVqUI &w, const QRect &r) { w.onScreenGeometryChanged(r); }
    // Takes the state in and lets refreshDisplay replace it: after refresh(w, 5) the window's
    // state reads 2, after refresh(w, 6) it is still 6.
    static void refresh(QorVqUI &w, int state) {
        w.m_nDisplayState = state;
        w.refreshDisplay();
        w.stopAnimation();
    }

    // A hidden label reads as an empty string, whatever text it still holds from an earlier view.
    // An expected "" therefore means that the user sees no title, not that the label was cleared.
    static QString title(QorVqUI &w) {
        return shown(w, w.m_pTitleLabel) ? w.m_pTitleLabel->text() : QString();
    }
    static QString message(QorVqUI &w) {
        return shown(w, w.m_pMessageLabel) ? w.m_pMessageLabel->text() : QString();
    }
    // Read without the visibility test, because the style belongs to the label and carries over
    // from one view to the next.
    static QString messageStyle(QorVqUI &w) { return w.m_pMessageLabel->styleSheet(); }
    // The box, its label and the separator count as one row: true needs all three. A false says
    // only that at least one of them is hidden.
    static bool gatewayRow(QorVqUI &w) {
        return shown(w, w.m_pGatewayCombo) && shown(w, w.m_pGatewayLabel) && shown(w, w.m_pSeparator);
    }
    // The form widgets the view shows, by short name; a disabled one is
    // marked with "-".
    static QStringList form(QorVqUI &w) {
        // The order here is the order of the names in the result, and the cases compare whole
        // lists. It is not the order on the screen: the challenge form reads as cancel, token,
        // tokenSignIn. A widget moved in this list changes the expected lists too.
        const QList<QPair<const char *, QWidget *>> widgets = {{"portal", w.m_pPortalEdit},
                                                               {"looking", w.m_pLookingLabel},
                                                               {"still", w.m_pStillWorkingLabel},
                                                               {"find", w.m_pFindPortalButton},
                                                               {"connect", w.m_pConnectButton},
                                                               {"disconnect", w.m_pDisconnectButton},
                                                               {"enable", w.m_pEnableButton},
                                                               {"error", w.m_pErrorLabel},
                                                               {"server", w.m_pSignInLabel},
                                                               {"user", w.m_pUserEdit},
                                                               {"password", w.m_pPasswordEdit},
                                                               {"signIn", w.m_pSignInButton},
                                                               {"cancel", w.m_pCancelButton},
                                                               {"token", w.m_pTokenEdit},
                                                               {"tokenSignIn", w.m_pTokenSignInButton}};
        QStringList names;
        // Hidden widgets are left out, so a widget too many fails a case just as a missing one
        // does. With an empty portal edit the entry view gives "portal", "-find"; with text in it,
        // "portal", "find".
        for (const auto &p : widgets)
            if (shown(w, p.second))
                names << (p.second->isEnabled() ? QString() : QStringLiteral("-")) + p.first;
        return names;
    }
    static QLineEdit *portalEdit(QorVqUI &w) { return w.m_pPortalEdit; }
    static QLineEdit *userEdit(QorVqUI &w) { return w.m_pUserEdit; }
    static QLineEdit *passwordEdit(QorVqUI &w) { return w.m_pPasswordEdit; }
    static QLineEdit *tokenEdit(QorVqUI &w) { return w.m_pTokenEdit; }
    static QLabel *serverLabel(QorVqUI &w) { return w.m_pSignInLabel; }
    static bool imageShown(QorVqUI &w) { return shown(w, w.m_pImageLabel); }
    // The rectangle is relative to the button's parent, so moving the window on the screen does
    // not change it.
    static QRect cancelGeometry(QorVqUI &w) { return w.m_pCancelButton->geometry(); }

private:
    // isVisibleTo asks whether the widget would be seen if the window were shown. That lets most
    // cases check a view while the window stays hidden; isVisible would be false for all its
    // widgets then. A widget that does not exist counts as not shown.
    static bool shown(QorVqUI &w, QWidget *widget) { return widget && widget->isVisibleTo(&w); }
};

using Probe = QorVqUITestProbe;

namespace {

const QRect kFullHd(0, 0, 1920, 1080);

}  // namespace

// Qt Test runs the slots in the order they are declared and calls init before every row of a data
// table. A case can therefore meet what an earlier one left in the window, apart from what init
// resets.
class TestMainWindowViews : public QObject {
    Q_OBJECT

    std::unique_ptr<mwtest::MainWindowRig> m_rig;
    // Valid only between initTestCase and cleanupTestCase, while the rig exists. A skip in
    // initTestCase leaves m_rig null, but Qt Test then runs none of the cases.
    QorVqUI &w() { return *m_rig->window; }
    // The rig needs the accessor as a template argument to reach the private flag. A failed
    // QVERIFY returns from this helper only: the failure is recorded and the calling case runs on.
    void setOnDemand(bool onDemand) { QVERIFY(m_rig->setOnDemand<Probe>(onDemand)); }

private Q_SLOTS:
    void initTestCase() {
        if (!mwtest::MainWindowRig::prepareSuite())
            QSKIP("needs the test user and the style sheets");
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone<Probe>());
        // The last-state answer still travels to the status handler.
        QVERIFY(m_rig->roundTrip());
        // One manual gateway, so the views that show the gateway row can.
        QVERIFY(qorguitest::Apply(Probe::status(w()), mwtest::ManualGatewayList()));
        // The rows that expect a gateway row rest on this list, so a list that did not arrive
        // fails here and not as a string of odd view errors.
        QCOMPARE(Probe::gateways(w()), QList<QString>{QStringLiteral("gw-east")});
    }
    // Each flag would change a view that does not ask for it: nvidia moves the window to the
    // bottom placement, authFailed adds the error line to the sign-in form, and confirmPending
    // keeps the window open when it is deactivated.
    void init() {
        qorSetScreenRect(kFullHd);
        Probe::nvidia(w()) = false;
        Probe::authFailed(w()) = false;
        Probe::confirmPending(w()) = false;
        setOnDemand(true);
    }
    void cleanupTestCase() { m_rig.reset(); }

    // "state" is both what draw gets and what the window must hold afterwards. "message" is the
    // text handed in and "shownMessage" the text expected, since most views bring their own. A "-"
    // in "form" marks a disabled widget.
    void views_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shownMessage");
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<bool>("gatewayRow");
        QTest::addColumn<int>("height");

        const QString cert = QStringLiteral(
            "A valid client certificate is required for authentication. If the issue persists, contact your "
            "administrator.");
        const QString saml = QStringLiteral(
            "To continue, check your web browser / web view and sign in using your corporate single-sign on "
            "credentials");
        QTest::newRow("1 portal entry")
            << "state" << 1 << true << ""
            << "Welcome to Corvane"
            << "Please enter your portal address" << QStringList{"portal", "-find"} << false << 430;
        // Drawn by updateDisplay, state 2 has no gateway row and a height of 355. The last two
        // rows draw the same state through showNotConnected, which shows the row and takes 345 or
        // 400 pixels, depending on the message.
        QTest::newRow("2 not connected") << "state" << 2 << true << ""
                                         << "Not Connected"
                                         << "" << QStringList{"connect"} << false << 355;
        QTest::newRow("3 cert select") << "state" << 3 << true << ""
                                       << "Client Cert Select" << cert << QStringList{} << false << 355;
        QTest::newRow("7 connected on-demand")
            << "state" << 7 << true << ""
            << "Connected"
            << "Network connection secured" << QStringList{"disconnect"} << true << 420;
        // Always-on takes away the Disconnect button and the window shrinks from 420 to 350
        // pixels. The gateway row stays.
        QTest::newRow("7 connected always-on")
            << "state" << 7 << false << ""
            << "Connected"
            << "Network connection secured" << QStringList{} << true << 350;
        QTest::newRow("8 internal") << "state" << 8 << true << ""
                                    << "Connected - Internal"
                                    << "You are authenticated on the internal network" << QStringList{}
                                    << true << 360;
        // The title is the same as in state 2. Only the message and the Enable button tell the two
        // apart.
        QTest::newRow("10 disabled") << "state" << 10 << false << ""
                                     << "Not Connected"
                                     << "Corvane is disabled" << QStringList{"enable"} << false << 355;
        // Cancel ends an attempt never answered; the window keeps its size
        // when "Still working..." comes.
        QTest::newRow("6 connecting on-demand") << "connecting" << 6 << true << ""
                                                << "Connecting..."
                                                << "" << QStringList{"cancel"} << true << 421;
        QTest::newRow("6 connecting always-on") << "connecting" << 6 << false << ""
                                                << "Connecting..."
                                                << "" << QStringList{"cancel"} << true << 421;
        QTest::newRow("6 connecting, still working") << "connectingDelayed" << 6 << false << ""
                                                     << "Connecting..."
                                                     << "" << QStringList{"still", "cancel"} << true << 421;
        QTest::newRow("5 saml on-demand")
            << "saml" << 5 << true << ""
            << "Connecting..." << saml << QStringList{"disconnect"} << true << 415;
        // Without Disconnect, Cancel ends a sign-in in the browser.
        QTest::newRow("5 saml always-on") << "saml" << 5 << false << ""
                                          << "Connecting..." << saml << QStringList{"cancel"} << true << 461;
        // On-demand keeps the Disconnect button on view but disabled while the tunnel goes down;
        // always-on has no button here at all.
        QTest::newRow("9 disconnecting on-demand") << "disconnecting" << 9 << true << ""
                                                   << "Disconnecting..."
                                                   << "" << QStringList{"-disconnect"} << true << 380;
        QTest::newRow("9 disconnecting always-on") << "disconnecting" << 9 << false << ""
                                                   << "Disconnecting..."
                                                   << "" << QStringList{} << true << 340;
        QTest::newRow("11 restoring") << "restoring" << 11 << false << ""
                                      << "Connecting..."
                                      << "Restoring VPN connection..." << QStringList{} << false << 300;
        QTest::newRow("12 failed") << "failed" << 12 << true << "Gateway unreachable"
                                   << "Connection Failed"
                                   << "Gateway unreachable" << QStringList{"connect"} << true << 425;
        QTest::newRow("2 with message") << "notConnected" << 2 << true << "No network"
                                        << "Not Connected"
                                        << "No network" << QStringList{"connect"} << true << 400;
        QTest::newRow("2 without message") << "notConnected" << 2 << true << ""
                                           << "Not Connected"
                                           << "" << QStringList{"connect"} << true << 345;
    }
    void views() {
        QFETCH(QString, view);
        QFETCH(int, state);
        QFETCH(bool, onDemand);
        QFETCH(QString, message);
        // Set before the drawing, because the view chooses its buttons by this mode: state 7
        // offers Disconnect with it and nothing without it.
        setOnDemand(onDemand);
        // Text left by another case would enable the find button and break the "-find" that the
        // portal row expects.
        Probe::portalEdit(w())->clear();
        Probe::draw(w(), view, state, message);

        // For the views drawn by name this checks that the show function set the state itself, as
        // draw passes none on to it.
        QCOMPARE(Probe::state(w()), state);
        QTEST(Probe::title(w()), "title");
        QTEST(Probe::message(w()), "shownMessage");
        QTEST(Probe::form(w()), "form");
        QTEST(Probe::gatewayRow(w()), "gatewayRow");
        QTEST(w().height(), "height");
        QCOMPARE(w().width(), 300);
        // The window stands at the top, 150 pixels in from the right edge: 1920 - 300 - 150 =
        // 1470.
        QCOMPARE(w().pos(), QPoint(1470, 0));
        QVERIFY(Probe::imageShown(w()));
    }

    // "Still working..." comes in a place kept for it: Cancel stays where
    // the user may be about to click it.
    void connectingCancelStaysInPlace() {
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        Probe::draw(w(), QStringLiteral("connecting"), 6, QString());
        // Qt lays out a changed window through posted events. Delivering them here makes the
        // button's rectangle final before it is read; without this the comparison could be between
        // two stale rectangles.
        QCoreApplication::sendPostedEvents();
        const QRect before = Probe::cancelGeometry(w());
        Probe::draw(w(), QStringLiteral("connectingDelayed"), 6, QString());
        QCoreApplication::sendPostedEvents();
        QCOMPARE(Probe::cancelGeometry(w()), before);
        w().hide();
    }

    // A redraw keeps the states it can draw again and falls back to "not
    // connected" for the ones drawn from a prompt or a result.
    void refreshDisplay_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("drawn");
        QTest::addColumn<QString>("title");
        // States 5 and 12 have views of their own in the table above, while 0, 13 and -1 have
        // none. All six must end as state 2, so an unknown number does not leave the window
        // without a view.
        for (int s : {0, 4, 5, 12, 13, -1})
            QTest::addRow("%d", s) << s << 2 << "Not Connected";
        QTest::newRow("6") << 6 << 6 << "Connecting...";
        QTest::newRow("11") << 11 << 11 << "Connecting...";  // a restore is not a result
        QTest::newRow("9") << 9 << 9 << "Disconnecting...";
        QTest::newRow("7") << 7 << 7 << "Connected";
        QTest::newRow("10") << 10 << 10 << "Not Connected";
    }
    void refreshDisplay() {
        QFETCH(int, state);
        // Only the state and the title are compared. The title alone would not do, as state 10 is
        // also called "Not Connected" but has to stay 10.
        Probe::refresh(w(), state);
        QTEST(Probe::state(w()), "drawn");
        QTEST(Probe::title(w()), "title");
    }

    // The red failure text, except for the one hint the agent sends.
    void notConnectedMessageColour() {
        Probe::draw(w(), QStringLiteral("notConnected"), 2, QStringLiteral("No network"));
        QCOMPARE(Probe::messageStyle(w()), QLatin1String(kQorErrorOnFace));
        // The same state and the same function as before, with another text: the colour depends on
        // the message alone. The hint is matched by its wording, so a change to that sentence on
        // one side turns it red.
        Probe::draw(w(), QStringLiteral("notConnected"), 2,
                    QStringLiteral("Select a gateway that you want to manually connect."));
        QCOMPARE(Probe::messageStyle(w()), QStringLiteral("color: black"));
        // The next plain view goes back to black.
        Probe::draw(w(), QStringLiteral("failed"), 12, QStringLiteral("x"));
        Probe::draw(w(), QStringLiteral("state"), 7, QString());
        QCOMPARE(Probe::messageStyle(w()), QStringLiteral("color: black"));
    }

    // Portal entry: the find-portal button follows the edit when the portal
    // may change; the gateway row stays hidden without gateways in any view.
    void portalEntryButton() {
        Probe::portalEdit(w())->clear();
        Probe::draw(w(), QStringLiteral("state"), 1, QString());
        QCOMPARE(Probe::form(w()), (QStringList{"portal", "-find"}));
        // The text goes in before the redraw, so this checks that drawing the view reads the edit.
        // It does not tell whether typing alone enables the button.
        Probe::portalEdit(w())->setText(QStringLiteral("vpn.example.org"));
        Probe::draw(w(), QStringLiteral("state"), 1, QString());
        QCOMPARE(Probe::form(w()), (QStringList{"portal", "find"}));
        // The edit must stay open to changes as well; a read-only portal field would make the
        // enabled button pointless.
        QVERIFY(!Probe::portalEdit(w())->isReadOnly());
    }

    void placement() {
        // The bottom placement with the graphics probe's flag uses 375, not
        // the height; a taller view is kept on the screen.
        Probe::nvidia(w()) = true;
        // 1080 - 375 gives 705, but both views are taller than 375 and would run off the screen
        // there. With the heights from the views table the limit wins both times: 1080 - 430 = 650
        // for state 1 and 1080 - 420 = 660 for state 7.
        for (int state : {1, 7}) {
            Probe::draw(w(), QStringLiteral("state"), state, QString());
            QCOMPARE(w().pos(), QPoint(1470, qMin(705, 1080 - w().height())));
        }
        // A screen to the right of another.
        Probe::nvidia(w()) = false;
        // The left edge of the screen counts in the position: 1920 + 1920 - 300 - 150 = 3390. A
        // calculation from the width alone would put the window on the other screen, at 1470.
        qorSetScreenRect(QRect(1920, 0, 1920, 1080));
        Probe::draw(w(), QStringLiteral("state"), 7, QString());
        QCOMPARE(w().pos(), QPoint(3390, 0));
        // A geometry change moves the window (without the bottom placement)
        // and keeps its size.
        Probe::nvidia(w()) = true;
        const QSize size = w().size();
        // With the flag set, a drawing would use the bottom placement, yet this path must give y =
        // 0. The x follows the new width: 1280 - 300 - 150 = 830.
        Probe::screenChanged(w(), QRect(0, 0, 1280, 1024));
        QCOMPARE(w().pos(), QPoint(830, 0));
        QCOMPARE(w().size(), size);
        // The shared screen size must follow the change too, since later drawings place the window
        // by it. The next init sets the large screen again.
        QCOMPARE(g_nScreenWidth, 1280);
        QCOMPARE(g_nScreenHeight, 1024);
    }

    // "blanks" holds the places of the inserted blanks as counted in the finished line. "extra" is
    // the height the line adds to the sign-in form: signInForm expects 375 + 60 for a long line
    // and 375 + 25 for a short one.
    void serverLine_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<QList<int>>("blanks");
        QTest::addColumn<int>("extra");
        // The length test is on the whole line, prefix included ("Portal: " is 8).
        QTest::newRow("portal line of 41") << int(SERVER_PORTAL) << 33 << QList<int>{40} << 60;
        QTest::newRow("portal line of 40") << int(SERVER_PORTAL) << 32 << QList<int>{} << 25;
        // "Gateway: " takes 9, so 9 + 72 = 81 characters. The first 40 are followed by a blank at
        // 40, the next 39 fill 41 to 79, a blank comes at 80, and 2 characters are left over.
        QTest::newRow("gateway line of 81") << int(SERVER_GATEWAY) << 72 << QList<int>{40, 80} << 60;
        QTest::newRow("empty name") << int(SERVER_GATEWAY) << 0 << QList<int>{} << 25;
    }
    void serverLine() {
        QFETCH(int, type);
        QFETCH(int, nameLength);
        QFETCH(QList<int>, blanks);
        const QString name(nameLength, QLatin1Char('x'));
        const QString prefix =
            type == SERVER_PORTAL ? QStringLiteral("Portal: ") : QStringLiteral("Gateway: ");
        int extra = 0;
        const QString line = QorVqUI::serverLine(ServerType(type), name, &extra);
        QTEST(extra, "extra");
        QString expected = prefix + name;
        // The places must be in rising order: each insertion moves the rest of the line, and the
        // next index already counts the blank before it.
        for (int at : blanks)
            expected.insert(at, QLatin1Char(' '));
        // The name sits in its direction isolate, whose marks take no room.
        QCOMPARE(sentencetest::withoutIsolates(line), expected);
        // An empty name is not asked for marks, because there is nothing for them to enclose.
        if (nameLength > 0) {
            // U+2068 opens a direction isolate and U+2069 closes it. The prefix has to stay
            // outside, so that right-to-left text in the name cannot reorder the words "Portal:"
            // or "Gateway:".
            QVERIFY(line.startsWith(prefix + QChar(0x2068)));
            QVERIFY(line.endsWith(QChar(0x2069)));
        }
        // Counts the blanks once more on the raw line, marks included: the prefix has one, and the
        // line of 81 gets two, so 3 in all.
        QCOMPARE(line.count(QLatin1Char(' ')), prefix.count(QLatin1Char(' ')) + blanks.size());
    }

    // A name that would hide, head or reverse the line is shown as its text.
    void signInServerLineIsText_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("literal");
        for (const sentencetest::Hostile &h : sentencetest::hostileValues())
            QTest::newRow(h.name) << h.value << h.literal;
    }
    void signInServerLineIsText() {
        QFETCH(QString, value);
        QFETCH(QString, literal);
        Probe::signIn(w(), SERVER_PORTAL, QStringLiteral("cc"), value, QStringLiteral("alice"), QString(),
                      QString(), QString());
        // The expected text is built by the same function the form uses. The marks are taken out
        // first, so that mid(8) cuts exactly "Portal: " and leaves the name with its inserted
        // blanks.
        QString shown =
            sentencetest::withoutIsolates(QorVqUI::serverLine(SERVER_PORTAL, value, nullptr)).mid(8);
        // The helper answers with a description of what is wrong, so an empty string is the pass.
        const QString wrong = sentencetest::check(Probe::serverLabel(w()), {"Portal: ", ""}, shown);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        // The comparison above takes its text from serverLine itself and could not notice a fault
        // in it. This one holds the name against the literal from the table. Blanks are dropped on
        // both sides, because a long name has extra ones.
        QCOMPARE(shown.remove(QLatin1Char(' ')), QString(literal).remove(QLatin1Char(' ')));
    }

    // The server line holds the agent's name for the server: an image it
    // names is never loaded (this 300-pixel one would make the line that tall).
    void signInServerLineLoadsNothing() {
        // A short name, relative to the working folder: the line has a blank
        // put in at every 40th character.
        QTemporaryDir dir;
        const QString image = QStringLiteral("b.png");
        QImage big(300, 300, QImage::Format_RGB32);
        big.fill(Qt::red);
        // The picture must really exist. If it could not be saved, the label would have nothing to
        // load and the case would pass without proving anything.
        QVERIFY(big.save(dir.filePath(image)));
        const QString home = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        Probe::signIn(w(), SERVER_PORTAL, QStringLiteral("cc"),
                      QStringLiteral("<img src=\"%1\">portal").arg(image), QStringLiteral("alice"), QString(),
                      QString(), QString());
        QLabel *line = Probe::serverLabel(w());
        // Grabbing makes the label paint, and a label that took the text as rich text would load
        // the picture by then. The result is only noted: a check that failed here would return
        // with the working folder still changed.
        const bool painted = !line->grab().isNull();
        // From here on a failed check may return. The folder is also left before QTemporaryDir
        // removes it at the end of the case.
        QDir::setCurrent(home);
        QVERIFY(painted);
        QVERIFY2(!line->text().contains(QLatin1String("<img")), qPrintable(line->text()));
        QVERIFY(line->text().contains(QLatin1String("portal")));
        // The size hint would betray a loaded picture even if the text looked right, as the line
        // would then need at least 300 pixels.
        QVERIFY2(line->sizeHint().height() < 300, qPrintable(QString::number(line->sizeHint().height())));
    }

    void signInForm() {
        // Hidden first, so that the visibility check further down proves that the form itself
        // brought the window up.
        w().hide();
        // 72 characters behind "Gateway: " make a line of 81, the long case from the table above,
        // so the form has to grow by 60.
        const QString gateway(72, QLatin1Char('g'));
        Probe::signIn(w(), SERVER_GATEWAY, QStringLiteral("cc"), gateway, QStringLiteral("alice"),
                      QStringLiteral("Enter your credentials"), QString(), QString());
        QCOMPARE(Probe::state(w()), int(DISPLAY_SIGN_IN));
        QCOMPARE(Probe::menu(w()).state(), int(QorVqUIMenu::Disabled));
        QVERIFY(!Probe::imageShown(w()));
        QCOMPARE(Probe::title(w()), QStringLiteral("Sign In"));
        QCOMPARE(Probe::message(w()), QStringLiteral("Enter your credentials"));
        QCOMPARE(Probe::form(w()), (QStringList{"server", "user", "password", "signIn", "cancel"}));
        QCOMPARE(Probe::serverLabel(w())->text(), QorVqUI::serverLine(SERVER_GATEWAY, gateway, nullptr));
        QCOMPARE(Probe::userEdit(w())->text(), QStringLiteral("alice"));
        // This first pass gives a user type and a name, and the name is locked. The second pass
        // gives neither, and the field must be open again, although the same widget was read-only
        // a moment before.
        QVERIFY(Probe::userEdit(w())->isReadOnly());
        // The labels were passed as empty strings, so the form falls back to its own words.
        QCOMPARE(Probe::userEdit(w())->placeholderText(), QStringLiteral("Username"));
        QCOMPARE(Probe::passwordEdit(w())->placeholderText(), QStringLiteral("Password"));
        QCOMPARE(Probe::passwordEdit(w())->echoMode(), QLineEdit::Password);
        QVERIFY(!Probe::gatewayRow(w()));
        QCOMPARE(w().height(), 375 + 60);
        QVERIFY(w().isVisible());  // the one view that shows the window

        // Again after a failure: labels from the agent, the error line, an
        // editable user and no leftover password.
        Probe::passwordEdit(w())->setText(QStringLiteral("typed-secret"));
        Probe::authFailed(w()) = true;
        Probe::signIn(w(), SERVER_PORTAL, QString(), QStringLiteral("vpn.example.com"), QString(), QString(),
                      QStringLiteral("Email"), QStringLiteral("PIN"));
        QCOMPARE(Probe::form(w()), (QStringList{"error", "server", "user", "password", "signIn", "cancel"}));
        QCOMPARE(Probe::message(w()), QString());
        QVERIFY(!Probe::userEdit(w())->isReadOnly());
        QVERIFY(Probe::userEdit(w())->text().isEmpty());
        QVERIFY(Probe::passwordEdit(w())->text().isEmpty());
        QCOMPARE(Probe::userEdit(w())->placeholderText(), QStringLiteral("Email"));
        QCOMPARE(Probe::passwordEdit(w())->placeholderText(), QStringLiteral("PIN"));
        // "Portal: vpn.example.com" has 23 characters and fits on one line, so the form shrinks
        // back from the 435 pixels of the first pass. The error line adds no height.
        QCOMPARE(w().height(), 375 + 25);
        w().hide();
    }

    void challengeForm() {
        Probe::draw(w(), QStringLiteral("state"), 2, QString());
        // A token typed earlier must be gone when the form opens, as the check below confirms.
        Probe::tokenEdit(w())->setText(QStringLiteral("old-token"));
        Probe::challenge(w(), QStringLiteral("Enter the code from your token"));
        // The challenge is laid over the current view without a state of its own. Code that looks
        // at the state alone would take this form for "not connected"; the challenge rows of
        // enterKey depend on that difference.
        QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));  // unchanged
        QCOMPARE(Probe::title(w()), QStringLiteral("Sign In"));
        QCOMPARE(Probe::message(w()), QStringLiteral("Enter the code from your token"));
        QCOMPARE(Probe::form(w()), (QStringList{"cancel", "token", "tokenSignIn"}));
        QVERIFY(Probe::tokenEdit(w())->text().isEmpty());
        QCOMPARE(Probe::tokenEdit(w())->echoMode(), QLineEdit::Password);
        QVERIFY(!Probe::imageShown(w()));
        QVERIFY(!Probe::gatewayRow(w()));
        // Its field, buttons and gaps need more than the designed 275 pixels
        // at the usual font: the window grows to what they need.
        QVERIFY2(w().height() >= 275, qPrintable(QString::number(w().height())));
    }

    // Enter acts only where the view offers the action: a request goes out
    // or nothing does.
    void enterKey_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        // Tells whether a request must reach the agent. Rows that expect none are as important
        // here, as they cover the views without an action and the forms with an empty field.
        QTest::addColumn<bool>("sends");
        QTest::newRow("2 connect") << "state" << 2 << true << ""
                                   << "" << true;
        QTest::newRow("12 connect again") << "failed" << 12 << true << ""
                                          << "" << true;
        QTest::newRow("7 on-demand disconnect") << "state" << 7 << true << ""
                                                << "" << true;
        QTest::newRow("7 always-on: no button") << "state" << 7 << false << ""
                                                << "" << false;
        QTest::newRow("8 nothing") << "state" << 8 << true << ""
                                   << "" << false;
        QTest::newRow("10 enable") << "state" << 10 << false << ""
                                   << "" << true;
        QTest::newRow("1 empty portal") << "state" << 1 << true << ""
                                        << "" << false;
        // The sign-in needs both fields filled. The two rows after it leave out one each, and
        // Enter must then send nothing.
        QTest::newRow("4 sign in") << "signIn" << 4 << true << "alice"
                                   << "pw" << true;
        QTest::newRow("4 empty password") << "signIn" << 4 << true << "alice"
                                          << "" << false;
        QTest::newRow("4 empty user") << "signIn" << 4 << true << ""
                                      << "pw" << false;
        // Connecting opens with its Cancel focused: Return presses it.
        QTest::newRow("6 connecting") << "connecting" << 6 << true << ""
                                      << "" << true;
        // The challenge form keeps the state below it: Enter answers the
        // challenge (password column: the typed token), never connects.
        QTest::newRow("challenge over 2: token") << "challenge" << 2 << true << ""
                                                 << "123456" << true;
        QTest::newRow("challenge over 2: empty") << "challenge" << 2 << true << ""
                                                 << "" << false;
    }
    void enterKey() {
        QFETCH(QString, view);
        QFETCH(int, state);
        QFETCH(bool, onDemand);
        QFETCH(QString, user);
        QFETCH(QString, password);
        setOnDemand(onDemand);
        Probe::portalEdit(w())->clear();
        if (view == QLatin1String("signIn")) {
            Probe::signIn(w(), SERVER_PORTAL, QString(), mwtest::kPortal, user, QString(), QString(),
                          QString());
            // Filled in after the form is drawn, because drawing it empties the password. The
            // token below follows the same order.
            Probe::passwordEdit(w())->setText(password);
        } else if (view == QLatin1String("challenge")) {
            // The state is only set and not drawn: the challenge has to win over the connect
            // action that belongs to state 2.
            Probe::state(w()) = state;
            Probe::challenge(w(), QStringLiteral("Enter the code"));
            Probe::tokenEdit(w())->setText(password);
        } else {
            Probe::draw(w(), view, state, QString());
        }
        // Changing the mode and drawing may have sent requests of their own. The round trip lets
        // them arrive before the list is emptied; otherwise a late one could be taken for the work
        // of the key.
        QVERIFY(m_rig->roundTrip());
        m_rig->agent.clearRequests();
        // The key goes to the window and not to a field, so the window has to find out for itself
        // which action the view offers.
        QTest::keyClick(&w(), Qt::Key_Return);
        QFETCH(bool, sends);
        // A request that is expected can be waited for. One that must not come cannot, so the
        // other branch does a round trip, which gives a wrongly sent request time to show up in
        // the list.
        if (sends)
            QVERIFY(m_rig->agent.waitForRequests(1));
        else
            QVERIFY(m_rig->roundTrip());
        QCOMPARE(!m_rig->agent.requests().isEmpty(), sends);
        // It is not enough that something was sent: a connect request would satisfy the count as
        // well. With an empty token the list is empty and the loop checks nothing.
        if (view == QLatin1String("challenge")) {
            for (const QString &request : m_rig->agent.requests())
                QVERIFY2(request.contains(QLatin1String("challenge")), qPrintable(request));
        }
        // The key may have led the window to another view after draw had stopped the animation, so
        // it is stopped again before the next row.
        Probe::stopAnimation(w());
        w().hide();
    }

    // After a failed FIPS initialisation the failed view disables Connect,
    // and Enter does not go round it.
    void enterKeyFipsFailed() {
        QorVqUIStatusMgr &mgr = Probe::status(w());
        const QString fips = QStringLiteral(
            "<response><qor-fips-initialization-status>%1</qor-fips-initialization-status></response>");
        // The status goes through the same handler as an answer from the agent. It is kept there
        // and not in the view, so it must be in place before the failed view is drawn.
        QVERIFY(qorguitest::Apply(mgr, fips.arg(2)));
        Probe::draw(w(), QStringLiteral("failed"), 12, QStringLiteral("FIPS self-test failed"));
        // State 12 is otherwise titled "Connection Failed". The other title shows that the view
        // has taken the FIPS status into account, and the "-" below that Connect is still seen but
        // cannot be pressed.
        QCOMPARE(Probe::title(w()), QStringLiteral("FIPS Init Failed"));
        QCOMPARE(Probe::form(w()), QStringList{"-connect"});
        QVERIFY(m_rig->roundTrip());
        m_rig->agent.clearRequests();
        // Qt reports the keypad's Enter as a key of its own. The cases above press Return, so this
        // one covers the other key too.
        QTest::keyClick(&w(), Qt::Key_Enter);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->agent.requests(), QStringList());
        // The window and its status handler serve the later cases as well, and they need a Connect
        // button that works.
        QVERIFY(qorguitest::Apply(mgr, fips.arg(0)));
        w().hide();
    }

    // Tab goes round the view's widgets and never stops on the window
    // itself, which would show no focus; the stops are the view's own and the
    // menu, where it may be used (not in the sign-in form).
    void tabStops_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("onDemand");
        // The number of different widgets Tab must reach, the menu included where it can be used.
        // The sign-in form counts 4 without it: user, password, Sign In and Cancel.
        QTest::addColumn<int>("stops");
        QTest::newRow("1 portal entry") << "state" << 1 << true << 3;
        QTest::newRow("4 sign in") << "signIn" << 4 << true << 4;
        // Disconnect, the gateway box and the menu. Always-on, in the next row, loses the button
        // and keeps the other two.
        QTest::newRow("7 connected on-demand") << "state" << 7 << true << 3;
        // The stops left: the focus of the view before has not stayed behind.
        QTest::newRow("7 connected always-on") << "state" << 7 << false << 2;
        // Cancel and the menu: the greyed gateway box cannot act and is no stop.
        QTest::newRow("5 saml always-on") << "saml" << 5 << false << 2;
        QTest::newRow("6 connecting") << "connecting" << 6 << false << 2;
    }
    void tabStops() {
        QFETCH(QString, view);
        QFETCH(int, state);
        QFETCH(bool, onDemand);
        QFETCH(int, stops);
        setOnDemand(onDemand);
        // The failed FIPS view of an earlier case disabled the combo.
        w().findChild<QorVqUIGatewayCombo *>()->setEnabled(true);
        // With text in the portal edit the find button is enabled and can take the focus; the
        // portal row would otherwise count 2 stops and not 3.
        Probe::portalEdit(w())->setText(QStringLiteral("vpn.example.org"));
        if (view == QLatin1String("signIn"))
            Probe::signIn(w(), SERVER_PORTAL, QString(), mwtest::kPortal, QString(), QString(), QString(),
                          QString());
        else
            Probe::draw(w(), view, state, QString());
        w().show();
        // Only a widget in the active window holds the keyboard focus, so the window must be shown
        // and active before focusWidget can be relied on.
        QApplication::setActiveWindow(&w());
        QVERIFY(QTest::qWaitForWindowActive(&w()));
        // The window takes the keys while no widget has the focus.
        if (QApplication::focusWidget() == nullptr)
            QTest::keyClick(&w(), Qt::Key_Tab);
        QSet<QWidget *> seen;
        // Goes round at least twice, with presses to spare: 3 stops give 8 presses. A single lap
        // could miss a stop that appears only after the focus has wrapped round, and the set
        // counts each widget once however often it is met.
        for (int press = 0; press < 2 * (stops + 1); ++press) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus != nullptr && focus != &w(), qPrintable(QStringLiteral("press %1").arg(press)));
            QVERIFY(focus->isVisible() && focus->isEnabled());
            seen.insert(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // An exact count, so a widget that drops out of the round fails as well as one that should
        // not be in it.
        QCOMPARE(seen.size(), stops);
        // Return on the gateway box opens its list and never disconnects.
        if (state == DISPLAY_CONNECTED && onDemand) {
            QVERIFY(m_rig->roundTrip());
            m_rig->agent.clearRequests();
            auto *combo = w().findChild<QorVqUIGatewayCombo *>();
            combo->setFocus();
            QTest::keyClick(combo, Qt::Key_Return);
            // The list may need a moment to appear, so this waits for it. An open list proves that
            // the box used the key; the empty request list below proves that the window did not
            // use it too.
            QTRY_VERIFY_WITH_TIMEOUT(combo->view()->isVisible(), qorguitest::kWaitMs);
            QVERIFY(m_rig->roundTrip());
            QCOMPARE(m_rig->agent.requests(), QStringList());
            // The open list would otherwise stay above the window and take the input of the next
            // case.
            combo->hidePopup();
        }
        Probe::portalEdit(w())->clear();
        Probe::stopAnimation(w());
        w().hide();
    }

    void deactivation() {
        Probe::draw(w(), QStringLiteral("state"), 7, QString());
        w().show();
        // The event is made by hand and sent directly, so the outcome does not depend on whether
        // the desktop really moves the focus elsewhere.
        QEvent deactivate(QEvent::WindowDeactivate);
        // While a confirmation is pending, losing the activation must not hide the window: the
        // dialog that takes the focus would otherwise make the window behind it disappear.
        Probe::confirmPending(w()) = true;
        QApplication::sendEvent(&w(), &deactivate);
        QVERIFY(w().isVisible());
        Probe::confirmPending(w()) = false;
        // The same event with the flag cleared now hides the window, which shows that the flag
        // alone kept it open.
        QApplication::sendEvent(&w(), &deactivate);
        QVERIFY(!w().isVisible());
    }

    // Not a check: pictures of every view for a person to look at.
    void grabViews() {
        const QString dir = qEnvironmentVariable("QOR_GRAB_DIR");
        if (dir.isEmpty())
            QSKIP("QOR_GRAB_DIR not set");
        QDir().mkpath(dir);
        qorSetScreenRect(QRect(0, 0, 1920, 1080));
        // A failed check returns from this lambda only, so one picture that cannot be saved marks
        // the run as failed while the remaining views are still grabbed.
        auto save = [&](const QString &name) {
            w().show();
            QVERIFY(QTest::qWaitForWindowExposed(&w()));
            // Lets the waiting layout work finish, so the picture shows the view in its final
            // arrangement.
            QCoreApplication::sendPostedEvents();
            QVERIFY(w().grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        };
        const QList<QPair<QString, int>> views = {
            {"state", 1},         {"state", 2},      {"state", 3},      {"state", 7},
            {"state", 8},         {"state", 10},     {"connecting", 6}, {"saml", 5},
            {"disconnecting", 9}, {"restoring", 11}, {"failed", 12},    {"connectingDelayed", 6}};
        for (bool onDemand : {true, false}) {
            setOnDemand(onDemand);
            for (const auto &v : views) {
                // The text is passed for all views, but of those in this list only "failed" uses
                // it.
                Probe::draw(w(), v.first, v.second,
                            QStringLiteral("The gateway could not be reached. Try again."));
                // State, view and mode make up the name, as in "7-state-ondemand" and "7-state",
                // so the second pass does not overwrite the pictures of the first.
                save(QStringLiteral("%1-%2%3").arg(v.second).arg(v.first).arg(onDemand ? "-ondemand" : ""));
            }
        }
        Probe::draw(w(), QStringLiteral("notConnected"), 2,
                    QStringLiteral("Gateway gw-east is not reachable."));
        save(QStringLiteral("2-with-message"));
        // Adds the error line to the form, so that the picture shows it at its fullest. The portal
        // name helps too: with its prefix it has 43 characters, so a blank is put into it.
        Probe::authFailed(w()) = true;
        Probe::signIn(w(), SERVER_PORTAL, QString(), QStringLiteral("vpn-portal-eu-west.corp.example.com"),
                      QStringLiteral("alice"), QStringLiteral("Enter login credentials"), QString(),
                      QString());
        save(QStringLiteral("4-sign-in"));
        // Drawn straight over the sign-in form. The challenge keeps the state below it, here the
        // sign-in, which is why both pictures begin with 4.
        Probe::challenge(w(), QStringLiteral("Enter the one-time code"));
        save(QStringLiteral("4-challenge"));
        w().hide();
    }
};

// Builds a main function with a QApplication, which widgets need, and runs the slots. The class is
// declared in a source file and uses Q_OBJECT, so its generated code has to be included below.
QTEST_MAIN(TestMainWindowViews)
#include "test_main_window_views.moc"
