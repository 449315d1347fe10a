// The settings window and its tabs: tabs found by label, window sizes by tab,
// the General tab's rules, the Connections tab's table, details, statistics
// and lifetime countdown, the Host Profile tab with a real report tree from
// the status model (destroyed in either order), and the Notifications list.
// With QOR_SCREENS_DIR set (under a real display) the window is shown on each
// tab with sample data and saved as PNGs there.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "ConnectionsTab.h"
#include "GeneralTab.h"
#include "HostProfileTab.h"
#include "NotificationsTab.h"
#include "ObjDB.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPlacement.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtilsFunctions.h"
#include "TroubleShootingTab.h"
#include "gui_test_util.h"

using qorguitest::Apply;
using qorguitest::childWithText;

namespace {

// The order is the tab order, and other checks lean on it: index 2 is taken as Host Profile and
// index 3 as Troubleshooting. Moving a label here means changing those indexes too.
const QStringList kLabels{"General", "Connections", "Host Profile", "Troubleshooting", "Notifications"};

// A file that cannot be opened gives a null QString, which isEmpty() reports just like an empty
// file, so one check by the caller covers both cases.
QString DataFile(const char *name) {
    QFile f(QStringLiteral(QOR_SOURCE_DIR "/tests/gui/data/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The document lives on the stack and is gone when this returns. False means that the text was
// refused by SetDoc and that the model was not touched.
bool ApplyReport(QorVqUIStatusMgr &mgr, const QString &text) {
    ObjDB doc;
    if (!doc.SetDoc(text.toUtf8().constData()))
        return false;
    mgr.updateHipReportTree(doc);
    return true;
}

// Lists the tabs now in the widget, from left to right. A disabled tab is still listed, a removed
// one is not, so this tells removal apart from disabling.
QStringList TabLabels(const QTabWidget *tabs) {
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

// Finds the label by its object name at any depth below the parent. When there is none, the result
// names the missing label, so a comparison fails with a readable message instead of crashing on a
// null pointer.
QString Text(QWidget *parent, const char *name) {
    auto *label = parent->findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
}

// One gateway with its tunnel up. The login time is long past, yet the tests expect the whole 7200
// seconds to be shown at first, so the countdown starts from the lifetime as given and not from
// the clock.
const char kTunnelStatus[] =
    "<response><type>status</type><state>Connected</state><disable>no</disable><user-name>alice</user-name>"
    "<gateway-list><gateway><name>gw-b</name><ip>192.0.2.2</ip><tunnel>yes</tunnel><auth>yes</auth>"
    "<internal>no</internal><login-time>1700000000</login-time><lifetime>7200</lifetime></gateway>"
    "</gateway-list></response>";

// Selection 2 is the value that makes the SSL check box visible on the General tab, and "yes" is
// what ticks it.
const char kSslConfig[] =
    "<response><type>get_config</type><ssl-only-selection>2</ssl-only-selection>"
    "<use-ssl-tunnel>yes</use-ssl-tunnel></response>";

}  // namespace

// Each test builds its own tab or window, so no widget state passes from one test to the next.
// What they share is process-wide, such as the screen rectangle, which has to be put back by the
// test that changes it.
class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the tests and runs none of them if it fails.
    void initTestCase() { QVERIFY(qorguitest::prepareDialogSuite()); }

    // A label has to match exactly: "Advanced" and the lower-case "connections" both end on
    // General. The expected size is 700 x 600 in every row, whichever tab is picked.
    void showTabSelectsAndSizes_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QSize>("size");
        QTest::newRow("General") << "General"
                                 << "General" << QSize(700, 600);
        QTest::newRow("Connections") << "Connections"
                                     << "Connections" << QSize(700, 600);
        QTest::newRow("Host Profile") << "Host Profile"
                                      << "Host Profile" << QSize(700, 600);
        QTest::newRow("Troubleshooting") << "Troubleshooting"
                                         << "Troubleshooting" << QSize(700, 600);
        QTest::newRow("Notifications") << "Notifications"
                                       << "Notifications" << QSize(700, 600);
        QTest::newRow("unknown label") << "Advanced"
                                       << "General" << QSize(700, 600);
        QTest::newRow("case differs") << "connections"
                                      << "General" << QSize(700, 600);
    }
    void showTabSelectsAndSizes() {
        QFETCH(QString, label);
        QFETCH(QString, current);
        QFETCH(QSize, size);
        QorVqUISettings settings;
        QCOMPARE(TabLabels(settings.getTabWidget()), kLabels);
        QCOMPARE(settings.windowTitle(), QString("Settings"));
        // Start elsewhere so that every row changes the tab.
        settings.getTabWidget()->setCurrentIndex(3);
        // The spy is created after the move to index 3, so it counts only the change that showTab
        // makes.
        QSignalSpy changed(&settings, &QorVqUISettings::tabChanged);
        settings.showTab(label);
        QVERIFY(settings.isVisible());
        QCOMPARE(settings.getCurrentTabLabel(), current);
        QCOMPARE(settings.size(), size);
        // The expected place is worked out from the window's actual size, so the check covers
        // centring on its own and does not depend on the size column.
        QCOMPARE(settings.pos(), qorCentredPos(settings.width(), settings.height()));
        // The Troubleshooting row already starts on that tab, so it has no change to count. For an
        // unknown label the move is from index 3 to General, which gives one signal carrying
        // "General".
        if (current != "Troubleshooting") {
            QCOMPARE(changed.count(), 1);
            QCOMPARE(changed.first().first().toString(), current);
        }
    }

    // Every tab, visited in turn as a person clicks through them, keeps the
    // window and its OK and Cancel inside the screen (the offscreen screen is
    // 600 pixels high: Host Profile's 700 x 600 fills it).
    void everyTabStaysOnTheScreen() {
        QScreen *screen = QGuiApplication::primaryScreen();
        // The screen rectangle is kept in globals that later tests also read. A failed check
        // returns from the function at once, so the old values are put back by a destructor, which
        // runs on that path too. It must be built before the rectangle is replaced.
        struct Restore {
            QRect rect{g_nScreenX, g_nScreenY, g_nScreenWidth, g_nScreenHeight};
            ~Restore() { qorSetScreenRect(rect); }
        } restore;
        // Gives the placement code the same screen that the checks below measure against.
        // Otherwise the window could be placed by one rectangle and judged by another.
        qorSetScreenRect(screen->geometry());
        const QRect available = screen->availableGeometry();
        QorVqUISettings settings;
        settings.showTab("General");
        // The window has to be on the screen before its tabs are clicked and its frame is
        // measured.
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QTabWidget *tabs = settings.getTabWidget();
        QDialogButtonBox *box = settings.findChild<QDialogButtonBox *>();
        QVERIFY(box);
        QPushButton *ok = box->button(QDialogButtonBox::Ok);
        QPushButton *cancel = box->button(QDialogButtonBox::Cancel);
        QVERIFY(ok && cancel);
        // Starting from General, this goes through the tabs in order, then enters Host Profile a
        // second time from its other side and ends on General. The order matters because each step
        // starts from the place and size that the previous tab left.
        for (int index : {1, 2, 3, 4, 2, 0}) {
            // Taken before the click, so that the last check in the loop can tell whether the
            // switch moved the window.
            const QPoint before = settings.pos();
            // A mouse event at the middle of the tab takes the same path as a user's click, which
            // setCurrentIndex would bypass. The rectangle is in the tab bar's own coordinates, so
            // the event is sent to the bar and not to the tab widget.
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
            QCOMPARE(tabs->currentIndex(), index);
            const QString where = QStringLiteral("tab %1 at %2,%3 %4x%5")
                                      .arg(tabs->tabText(index))
                                      .arg(settings.x())
                                      .arg(settings.y())
                                      .arg(settings.width())
                                      .arg(settings.height());
            // The frame geometry includes the title bar and borders where the platform draws them,
            // so a window whose contents fit but whose frame sticks out fails here.
            QVERIFY2(available.contains(settings.frameGeometry()), qPrintable(where));
            for (QPushButton *button : {ok, cancel}) {
                // Measured once, before the retries below, so a failure message can show an
                // earlier place than the one last tested.
                const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());  // for the message
                // The new page's layout may still be pending after the click, so the button's
                // place is measured afresh on each retry until it fits or the time runs out.
                QTRY_VERIFY2(button->isVisible() &&
                                 available.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())),
                             qPrintable(where + QStringLiteral(", %1 at %2,%3 %4x%5")
                                                    .arg(button->text())
                                                    .arg(global.x())
                                                    .arg(global.y())
                                                    .arg(global.width())
                                                    .arg(global.height())));
            }
            // A tab that fits where the window is leaves it there.
            if (available.contains(QRect(before, settings.frameGeometry().size())))
                QCOMPARE(settings.pos(), before);
        }
    }

    // The flag is set first and updateHostProfileTab is called after it. The test looks at the
    // tabs only after that second step.
    void hostProfileTabRemovedAndBack() {
        QorVqUISettings settings;
        QTabWidget *tabs = settings.getTabWidget();
        settings.showTab("Notifications");
        settings.setShowHostProfile(false);
        settings.updateHostProfileTab();
        // The tab after the removed one moves down an index, so from here until the tab returns,
        // index 2 is Troubleshooting.
        QCOMPARE(TabLabels(tabs),
                 (QStringList{"General", "Connections", "Troubleshooting", "Notifications"}));
        // A removed Host Profile tab leaves the current one.
        settings.showTab("Host Profile");
        // This differs from a label the window does not know, which falls back to General: asking
        // for the removed tab changes nothing.
        QCOMPARE(settings.getCurrentTabLabel(), QString("Notifications"));
        // A repeated update with the flag unchanged must not take away another tab.
        settings.updateHostProfileTab();
        QCOMPARE(tabs->count(), 4);

        // The failure is set while the tab is out of the widget, so the disabled state has to be
        // applied when the tab is put back. Disabling only the tabs present at the time of the
        // failure would leave this one enabled.
        settings.setFipsInitFailed(true);
        settings.setShowHostProfile(true);
        settings.updateHostProfileTab();
        QCOMPARE(TabLabels(tabs), kLabels);
        // The same page object comes back at its old index, between Connections and
        // Troubleshooting, and is not appended at the end.
        QCOMPARE(tabs->widget(2), static_cast<QWidget *>(settings.getHostProfileTab()));
        QVERIFY(!tabs->isTabEnabled(2));
        // A second update with the tab already present must not insert it twice.
        settings.updateHostProfileTab();
        QCOMPARE(tabs->count(), 5);
    }

    // Troubleshooting stays usable after the failure while the other tabs are disabled. Clearing
    // the flag must enable all of them again, so the state can be reversed on the same window.
    void fipsFailureLeavesTroubleshooting() {
        QorVqUISettings settings;
        QTabWidget *tabs = settings.getTabWidget();
        settings.setFipsInitFailed(true);
        for (int i = 0; i < tabs->count(); ++i)
            QCOMPARE(tabs->isTabEnabled(i), tabs->tabText(i) == "Troubleshooting");
        settings.setFipsInitFailed(false);
        for (int i = 0; i < tabs->count(); ++i)
            QVERIFY(tabs->isTabEnabled(i));
    }

    void okAndCancelCloseTheWindow() {
        QorVqUISettings settings;
        QSignalSpy accepted(&settings, &QDialog::accepted);
        QSignalSpy rejected(&settings, &QDialog::rejected);
        // Whether the standard button's text carries a mnemonic depends on the platform and style,
        // so both spellings are tried.
        auto *ok = childWithText<QPushButton>(&settings, "&OK");
        if (!ok)
            ok = childWithText<QPushButton>(&settings, "OK");
        QVERIFY(ok);
        QVERIFY(ok->icon().isNull());
        settings.showTab("General");
        ok->click();
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!settings.isVisible());
        // Shows the same window again after it was accepted: closing it hides it and does not
        // destroy it.
        settings.showTab("General");
        // Rejects through the dialog's own slot, so this covers the window's handling of a cancel
        // but not the Cancel button's connection.
        settings.reject();
        QCOMPARE(rejected.count(), 1);
    }

    // Sign Out is visible only when there is a user and sign-out is allowed. The row with an empty
    // user and permission granted shows that permission alone is not enough.
    void generalAccount_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("enableSignOut");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("signOutVisible");
        QTest::newRow("user, sign-out allowed") << "alice" << true << "alice" << true;
        QTest::newRow("user, sign-out not allowed") << "alice" << false << "alice" << false;
        QTest::newRow("empty user") << "" << true << "" << false;
        QTest::newRow("markup shown as text") << "<b>bob</b>" << true << "<b>bob</b>" << true;
    }
    void generalAccount() {
        QFETCH(QString, user);
        QFETCH(bool, enableSignOut);
        QFETCH(QString, shown);
        QFETCH(bool, signOutVisible);
        GeneralTab tab;
        auto *signOut = childWithText<QPushButton>(&tab, "Sign Out");
        QVERIFY(signOut);
        // The tab itself is never shown here, so isVisible() would be false for every child.
        // isHidden() reports whether the button was explicitly hidden, which is what the rule
        // sets.
        QVERIFY(signOut->isHidden());
        // The hidden button keeps its space, so the layout around it does not jump when it appears
        // or goes.
        QVERIFY(signOut->sizePolicy().retainSizeWhenHidden());
        // Puts an account with a visible button in place first, so a row passes only if the second
        // call really replaces both the name and the button's state. Without it the empty-user row
        // would pass on a fresh tab.
        tab.setAccount("previous", true);
        tab.setAccount(user, enableSignOut);
        QCOMPARE(tab.getAccount(), shown);
        QCOMPARE(!signOut->isHidden(), signOutVisible);
        auto *label = tab.findChild<QLabel *>("accountValue");
        // With the text format left on automatic, a QLabel could render "<b>bob</b>" as bold text.
        // Plain text keeps the tags readable.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QSignalSpy signOutSpy(&tab, &GeneralTab::signOut);
        // QAbstractButton::click() needs an enabled button but not a visible one, so the signal is
        // expected even in the rows where the button is hidden.
        signOut->click();
        QCOMPARE(signOutSpy.count(), 1);
        tab.clearAccount();
        QCOMPARE(tab.getAccount(), QString());
        QVERIFY(signOut->isHidden());
    }

    // startChecked is the state before the call under test, and clicks lists the values that
    // sslCheckClicked must carry, in order. Hiding unticks the box without a signal. With
    // selection 2 a signal comes only when the tick really changes. The value 7 is stored, but the
    // box, its visibility and the signal are left alone.
    void generalSslOnly_data() {
        QTest::addColumn<bool>("startChecked");
        QTest::addColumn<int>("selection");
        QTest::addColumn<bool>("localSsl");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QVariantList>("clicks");
        QTest::newRow("0 hides") << true << 0 << true << false << false << QVariantList{};
        QTest::newRow("1 hides") << true << 1 << true << false << false << QVariantList{};
        QTest::newRow("2 on, from unchecked") << false << 2 << true << true << true << QVariantList{true};
        QTest::newRow("2 off, from checked") << true << 2 << false << true << false << QVariantList{false};
        QTest::newRow("2 on, already checked") << true << 2 << true << true << true << QVariantList{};
        QTest::newRow("unknown value only stored") << true << 7 << false << true << true << QVariantList{};
    }
    void generalSslOnly() {
        QFETCH(bool, startChecked);
        QFETCH(int, selection);
        QFETCH(bool, localSsl);
        QFETCH(bool, visible);
        QFETCH(bool, checked);
        QFETCH(QVariantList, clicks);
        GeneralTab tab;
        auto *box = childWithText<QCheckBox>(&tab, "Connect with SSL Only");
        auto *caption = childWithText<QLabel>(&tab, "VPN:");
        QVERIFY(box && caption);
        QVERIFY(box->isHidden() && caption->isHidden());
        // Selection 2 is used for the starting state because it takes over the given tick. The spy
        // comes after this line, so signals from the set-up are not counted.
        tab.setSslOnlySelection(2, startChecked);
        QSignalSpy spy(&tab, &GeneralTab::sslCheckClicked);
        // For "2 off, from checked" the box starts ticked, this call passes false, the box is
        // unticked, and one signal with false is recorded. For "2 on, already checked" nothing
        // changes and the list stays empty.
        tab.setSslOnlySelection(selection, localSsl);
        QCOMPARE(tab.getSslOnlySelection(), selection);
        QCOMPARE(!box->isHidden(), visible);
        QCOMPARE(!caption->isHidden(), visible);
        QCOMPARE(box->isChecked(), checked);
        QVariantList got;
        for (const QList<QVariant> &args : spy)
            got << args.first();
        QCOMPARE(got, clicks);
        // The stored local choice is compared only in rows that expect a signal. The others, such
        // as the hiding ones, say nothing about it.
        if (!clicks.isEmpty())
            QCOMPARE(tab.isLocalSslEnabled(), clicks.last().toBool());
    }

    void generalPortal() {
        GeneralTab tab;
        auto *edit = tab.findChild<QLineEdit *>();
        QCOMPARE(edit->maxLength(), 255);
        // With no portal entered yet, the request to lock the field has no effect. Otherwise the
        // user would face an empty field that cannot be filled in.
        tab.setPortalEditable(false);
        QVERIFY(edit->isEnabled() && !edit->isReadOnly());
        tab.setPortal("  portal.example  com \t ");
        // Blanks at both ends go and the two blanks inside become one, but the one that remains is
        // kept: the value is tidied and not checked as a host name.
        QCOMPARE(tab.getPortal(), QString("portal.example com"));
        // The same call as before now takes effect because the field holds a portal. It is both
        // disabled and read-only, and unlocking has to undo both.
        tab.setPortalEditable(false);
        QVERIFY(!edit->isEnabled() && edit->isReadOnly());
        tab.setPortalEditable(true);
        QVERIFY(edit->isEnabled() && !edit->isReadOnly());
    }

    // The status model reaches the tabs only once the window is attached.
    void statusMgrDrivesTabs() {
        QorVqUIStatusMgr mgr;
        QorVqUISettings settings;
        // These replies come before the window is attached, so the tabs must still show their
        // defaults: no account, "N/A" and selection 0.
        QVERIFY(Apply(mgr, kTunnelStatus));
        QVERIFY(Apply(mgr, kSslConfig, true));
        QCOMPARE(settings.getGeneralTab()->getAccount(), QString());
        QCOMPARE(Text(settings.getConnectionsTab(), "lifetimeValue"), QString("N/A"));
        QCOMPARE(settings.getGeneralTab()->getSslOnlySelection(), 0);

        // Both replies are applied again after this, so the values checked next do not depend on
        // whether attaching passes on what the model already holds.
        settings.attachStatusMgr(&mgr);
        QVERIFY(Apply(mgr, kTunnelStatus));
        QVERIFY(Apply(mgr, kSslConfig, true));
        QCOMPARE(settings.getGeneralTab()->getAccount(), QString("alice"));
        QCOMPARE(Text(settings.getConnectionsTab(), "lifetimeValue"), formatTimeRemaining(7200));
        QCOMPARE(settings.getGeneralTab()->getSslOnlySelection(), 2);
        QVERIFY(childWithText<QCheckBox>(settings.getGeneralTab(), "Connect with SSL Only")->isChecked());
        // Clearing the name in the model must reach the attached tab by itself, with no further
        // reply.
        mgr.clearUsername();
        QCOMPARE(settings.getGeneralTab()->getAccount(), QString());

        // Here the reply alone removes the tab and the next one restores it. The test does not
        // call updateHostProfileTab, so the attached window has to do so itself.
        QVERIFY(Apply(mgr, "<response><type>hip</type><collect-hip-data>no</collect-hip-data></response>"));
        QVERIFY(!TabLabels(settings.getTabWidget()).contains("Host Profile"));
        QVERIFY(Apply(mgr, "<response><type>hip</type><collect-hip-data>yes</collect-hip-data></response>"));
        QCOMPARE(TabLabels(settings.getTabWidget()), kLabels);
    }

    void connectionsGatewayTable() {
        ConnectionsTab tab;
        auto *table = tab.findChild<QTableWidget *>();
        QCOMPARE(table->columnCount(), 4);
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QString("Authenticated"));
        tab.addGateway("gw-a", "yes", "yes", "External");
        tab.addGateway("gw-b", "no", "no", "<i>Internal</i>");
        // A name may occur more than once: this adds a third row and does not update the first.
        tab.addGateway("gw-a", "no", "yes", "External");
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(1, 3)->text(), QString("<i>Internal</i>"));
        // Removal compares case, so "GW-A" matches nothing and the three rows stay.
        tab.removeGateway("GW-A");
        QCOMPARE(table->rowCount(), 3);
        // One call removes every row of that name. They are rows 0 and 2, so a loop that removes
        // while counting upwards must allow for the shift. The row left is gw-b, now at index 0.
        tab.removeGateway("gw-a");
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(0, 0)->text(), QString("gw-b"));
        QCOMPARE(table->item(1, 1)->text(), QString("no"));
        tab.removeGateway("missing");
        QCOMPARE(table->rowCount(), 2);
        tab.setConnectedGateway("gw-b");
        QCOMPARE(tab.getConnectedGateway(), QString("gw-b"));
        tab.clearGateways();
        QCOMPARE(table->rowCount(), 0);
    }

    // The first line takes the IPv4 address if there is one and otherwise the IPv6 address, so a
    // lone IPv6 address moves up and leaves the second line empty.
    void connectionsDetails_data() {
        QTest::addColumn<QString>("ipv4");
        QTest::addColumn<QString>("ipv6");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("both") << "10.0.0.2"
                              << "fd00::2"
                              << "10.0.0.2"
                              << "fd00::2";
        QTest::newRow("ipv4 only") << "10.0.0.2"
                                   << ""
                                   << "10.0.0.2"
                                   << "";
        QTest::newRow("ipv6 only") << ""
                                   << "fd00::2"
                                   << "fd00::2"
                                   << "";
        QTest::newRow("neither") << ""
                                 << ""
                                 << ""
                                 << "";
    }
    void connectionsDetails() {
        QFETCH(QString, ipv4);
        QFETCH(QString, ipv6);
        QFETCH(QString, first);
        QFETCH(QString, second);
        ConnectionsTab tab;
        // Fills the labels first, so the rows with empty addresses prove that old text is cleared
        // and not merely left unset.
        tab.onShowDetails("old4", "old6", "x", "x", "x", "x");
        tab.onShowDetails(ipv4, ipv6, "192.0.2.9", "<b>Paris</b>", "IPSec", "01:02:03");
        QCOMPARE(Text(&tab, "ip1Value"), first);
        QCOMPARE(Text(&tab, "ip2Value"), second);
        QCOMPARE(Text(&tab, "gatewayIpValue"), QString("192.0.2.9"));
        QCOMPARE(Text(&tab, "gatewayLocationValue"), QString("<b>Paris</b>"));
        QCOMPARE(tab.findChild<QLabel *>("gatewayLocationValue")->textFormat(), Qt::PlainText);
        QCOMPARE(Text(&tab, "protocolValue"), QString("IPSec"));
        QCOMPARE(Text(&tab, "uptimeValue"), QString("01:02:03"));
    }

    // The service's uptime, a count of seconds, is shown with its units.
    void connectionsUptimeUnits_data() {
        QTest::addColumn<QString>("uptime");
        QTest::addColumn<QString>("shown");
        QTest::newRow("seconds") << "5"
                                 << "5 s";
        QTest::newRow("minutes") << "125"
                                 << "2 min 5 s";
        QTest::newRow("hours") << "3725"
                               << "1 h 2 min";
        QTest::newRow("days") << "180000"
                              << "2 d 2 h";
        QTest::newRow("a clock's form") << "01:02:03"
                                        << "01:02:03";
        QTest::newRow("none") << ""
                              << "";
    }
    void connectionsUptimeUnits() {
        QFETCH(QString, uptime);
        QFETCH(QString, shown);
        ConnectionsTab tab;
        tab.onShowDetails("10.0.0.2", "", "192.0.2.9", "Paris", "IPSec", uptime);
        QCOMPARE(Text(&tab, "uptimeValue"), shown);
    }

    void connectionsStatistics() {
        ConnectionsTab tab;
        tab.onShowStatistics("1", "2", "3", "4", "5", "6");
        // The names stand in the order of the arguments above, and each argument has its own
        // value, so two swapped counters would show up.
        const char *const names[] = {"bytesInValue",    "bytesOutValue",     "packetsInValue",
                                     "packetsOutValue", "packetsInErrValue", "packetsOutErrValue"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(Text(&tab, names[i]), QString::number(i + 1));
    }

    void connectionsLoginInfo() {
        ConnectionsTab tab;
        auto *timer = tab.findChild<QTimer *>();
        QVERIFY(timer && !timer->isActive());
        // A disconnected call on a fresh tab gives "N/A" in both labels and is not an error.
        tab.setLoginInfo(false, 0, 0);
        QCOMPARE(Text(&tab, "loginTimeValue"), QString("N/A"));
        QCOMPARE(Text(&tab, "lifetimeValue"), QString("N/A"));

        tab.setLoginInfo(true, 1700000000, 7200);
        // Built with the system's locale and time zone, as the label is expected to be, so the
        // test does not depend on the machine's settings.
        const QString shownAt = QLocale::system().toString(
            QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime(), QLocale::ShortFormat);
        QCOMPARE(Text(&tab, "loginTimeValue"), shownAt);
        QCOMPARE(Text(&tab, "lifetimeValue"), formatTimeRemaining(7200));
        QVERIFY(timer->isActive());
        // In milliseconds, one minute, which matches the 60 seconds that each update takes off the
        // lifetime.
        QCOMPARE(timer->interval(), 60000);
        // The first connected call stays until a disconnected one.
        tab.setLoginInfo(true, 1800000000, 60);
        QCOMPARE(Text(&tab, "loginTimeValue"), shownAt);
        QCOMPARE(tab.getRemainingLifetime(), qint64(7200));

        // The disconnect stops the timer and also forgets the stored login, which is why the next
        // connected call is accepted with its 60 seconds.
        tab.setLoginInfo(false, 0, 0);
        QCOMPARE(Text(&tab, "loginTimeValue"), QString("N/A"));
        QCOMPARE(Text(&tab, "lifetimeValue"), QString("N/A"));
        QVERIFY(!timer->isActive());
        tab.setLoginInfo(true, 1800000000, 60);
        QCOMPARE(tab.getRemainingLifetime(), qint64(60));
    }

    // Each tick takes off 60 seconds and stops at zero, so 150 goes to 90, 30 and 0 and never to
    // -30. The last value in each list is the one at which the timer must stop. A lifetime of zero
    // still starts the timer and needs one tick to stop it.
    void connectionsLifetimeCountdown_data() {
        QTest::addColumn<qint64>("lifetime");
        QTest::addColumn<QList<qint64>>("after");
        QTest::newRow("multiple of 60") << qint64(120) << QList<qint64>{60, 0};
        QTest::newRow("not a multiple of 60") << qint64(150) << QList<qint64>{90, 30, 0};
        QTest::newRow("under a minute") << qint64(45) << QList<qint64>{0};
        QTest::newRow("zero") << qint64(0) << QList<qint64>{0};
    }
    void connectionsLifetimeCountdown() {
        QFETCH(qint64, lifetime);
        QFETCH(QList<qint64>, after);
        ConnectionsTab tab;
        auto *timer = tab.findChild<QTimer *>();
        tab.setLoginInfo(true, 1700000000, lifetime);
        // The value is unsigned for the formatter, so a negative remainder would turn into a huge
        // time. The clamp at zero prevents that.
        QCOMPARE(Text(&tab, "lifetimeValue"), formatTimeRemaining(quint64(lifetime)));
        for (int i = 0; i < after.size(); ++i) {
            QVERIFY(timer->isActive());
            // Calls the slot by name, so the test need not wait a minute per tick. invokeMethod
            // returns false if no such slot exists, so a renamed one fails here.
            QVERIFY(QMetaObject::invokeMethod(&tab, "updateLifeTime"));
            QCOMPARE(tab.getRemainingLifetime(), after[i]);
            QCOMPARE(Text(&tab, "lifetimeValue"), formatTimeRemaining(quint64(after[i])));
        }
        QVERIFY(!timer->isActive());
    }

    void hostProfileButtons() {
        HostProfileTab tab;
        auto *resubmit = childWithText<QPushButton>(&tab, "Resubmit Host Profile");
        auto *collapse = childWithText<QPushButton>(&tab, "Collapse All");
        auto *expand = childWithText<QPushButton>(&tab, "Expand All");
        QVERIFY(resubmit && collapse && expand);
        QVERIFY(!resubmit->isEnabled() && !collapse->isEnabled() && !expand->isEnabled());
        // Until a report arrives the tab shows a tree of its own with two top-level rows. Tree and
        // buttons are independent: the buttons are disabled even though this tree has content.
        QTreeWidget *placeholder = tab.getTree();
        QCOMPARE(placeholder->topLevelItemCount(), 2);
        QCOMPARE(placeholder->topLevelItem(1)->text(0), QString("categories"));

        tab.setResubmitEnabled(true);
        QVERIFY(resubmit->isEnabled());
        QCOMPARE(resubmit->styleSheet(), g_csSecondaryStyle);
        QSignalSpy spy(&tab, &HostProfileTab::resubmitHip);
        // The click itself disables the button, so a second request cannot be sent from it before
        // the result of the first arrives.
        resubmit->click();
        QCOMPARE(spy.count(), 1);
        QVERIFY(!resubmit->isEnabled());
        // A refused request enables the button again, so the user can retry while permission still
        // stands.
        tab.onResubmitHipResult(false, "refused");
        QVERIFY(resubmit->isEnabled());
        tab.setResubmitEnabled(false);
        QVERIFY(!resubmit->isEnabled());
        QCOMPARE(resubmit->styleSheet(), QString("color: black; background-color: #c0c0c0;"));
        // Permission withdrawn while a resubmit is on its way: the result
        // leaves the button disabled, as its grey style says.
        tab.setResubmitEnabled(true);
        resubmit->click();
        // The tab has to remember the permission apart from the request in progress. If the result
        // simply enabled the button, it would become clickable again here while styled as
        // disabled.
        tab.setResubmitEnabled(false);
        tab.onResubmitHipResult(true, "sent");
        QVERIFY(!resubmit->isEnabled());
        QCOMPARE(resubmit->styleSheet(), QString("color: black; background-color: #c0c0c0;"));
        // A null tree is a valid argument and leaves Collapse All disabled.
        tab.setHostProfileTree(nullptr);
        QVERIFY(!collapse->isEnabled());
    }

    // A real report through the status model; then model and window are
    // destroyed in either order (ASan reports a double delete).
    void hostProfileTreeFromStatusMgr_data() {
        QTest::addColumn<bool>("modelFirst");
        QTest::newRow("window first") << false;
        QTest::newRow("model first") << true;
    }
    void hostProfileTreeFromStatusMgr() {
        QFETCH(bool, modelFirst);
        const QString report = DataFile("hip_report_products.xml");
        QVERIFY(!report.isEmpty());
        // Both objects are on the heap and without a parent, so the test can choose which is
        // destroyed first.
        auto *mgr = new QorVqUIStatusMgr();
        auto *settings = new QorVqUISettings();
        settings->attachStatusMgr(mgr);
        HostProfileTab *tab = settings->getHostProfileTab();
        // A QPointer turns null when its object is destroyed, so it can tell later whether the
        // placeholder was deleted or only hidden.
        QPointer<QTreeWidget> placeholder = tab->getTree();

        QVERIFY(ApplyReport(*mgr, report));
        QTreeWidget *tree = mgr->getHipReportTree();
        QVERIFY(tree);
        QCOMPARE(tab->getTree(), tree);
        // The tree is now a child of the tab, so Qt deletes it with the window, while the model
        // keeps its own pointer to it. The destruction checks at the end exist because of these
        // two holders.
        QCOMPARE(tree->parentWidget(), static_cast<QWidget *>(tab));
        // The placeholder must be gone as soon as the report is applied. No events are processed
        // in between, so a deleteLater() would not satisfy this.
        QVERIFY(placeholder.isNull());
        QVERIFY(childWithText<QPushButton>(tab, "Expand All")->isEnabled());
        QVERIFY(tree->topLevelItemCount() > 0);
        childWithText<QPushButton>(tab, "Expand All")->click();
        // The last top-level item stands for the rest, so this also catches an expansion that
        // reaches only the first rows.
        QVERIFY(tree->topLevelItem(tree->topLevelItemCount() - 1)->isExpanded());
        childWithText<QPushButton>(tab, "Collapse All")->click();
        QVERIFY(!tree->topLevelItem(tree->topLevelItemCount() - 1)->isExpanded());

        // A second report rebuilds the same tree in place.
        QVERIFY(ApplyReport(*mgr, report));
        // The pointer stays the same, so the tab and the model need not exchange a new tree at
        // each report.
        QCOMPARE(tab->getTree(), tree);
        // It survives the tab's removal and return.
        settings->setShowHostProfile(false);
        settings->updateHostProfileTab();
        settings->setShowHostProfile(true);
        settings->updateHostProfileTab();
        QCOMPARE(tab->getTree(), tree);

        if (modelFirst) {
            // The model destroys the tree although the window is its parent. Qt then takes it out
            // of the parent's children, and the tab's own pointer has to become null as well, or
            // deleting the window next would work with a dead tree.
            delete mgr;
            QVERIFY(tab->getTree() == nullptr);
            delete settings;
        } else {
            // In this order the window deletes the tree as its child, and the model must notice,
            // or its next report would write into freed memory.
            delete settings;
            QVERIFY(mgr->getHipReportTree() == nullptr);
            // The next report builds a fresh tree that nothing shows.
            QVERIFY(ApplyReport(*mgr, report));
            QVERIFY(mgr->getHipReportTree());
            delete mgr;
        }
    }

    // A click brings a balloon back only if the notice was added as a balloon and has a message.
    // Of the three rows added here, only row 0 meets both conditions.
    void notifications() {
        NotificationsTab tab;
        auto *table = tab.findChild<QTableWidget *>();
        QSignalSpy spy(&tab, &NotificationsTab::balloonNotification);
        tab.addNotification(true, "Gateway failed", "gw-a", "Could not reach gw-a");
        tab.addNotification(false, "HIP notice", "", "Install the patch");
        tab.addNotification(true, "Empty balloon", "gw-b", "");
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(0, 0)->text(), QString("Gateway failed"));
        // The arrival time is the current time, so only its form is checked: no leading zero in
        // month, day or hour, a 12-hour clock and two digits for the minutes.
        const QRegularExpression pattern(
            "^([1-9]|1[0-2])/([1-9]|[12][0-9]|3[01])/[0-9]{4}, "
            "([1-9]|1[0-2]):[0-5][0-9](am|pm)$");
        QVERIFY2(pattern.match(table->item(0, 1)->text()).hasMatch(), qPrintable(table->item(0, 1)->text()));
        // Row 1 was not a balloon, row 2 has an empty message, and row 7 does not exist, so an
        // index beyond the table must be ignored.
        for (int row : {1, 2, 7})
            QMetaObject::invokeMethod(&tab, "onCellClicked", Q_ARG(int, row), Q_ARG(int, 0));
        QCOMPARE(spy.count(), 0);
        QMetaObject::invokeMethod(&tab, "onCellClicked", Q_ARG(int, 0), Q_ARG(int, 1));
        QCOMPARE(spy.count(), 1);
        // The signal carries the gateway and the message but not the title shown in the row.
        QCOMPARE(spy.first(), (QList<QVariant>{"gw-a", "Could not reach gw-a"}));
    }

    // A flood of notices keeps the newest rows, each cut to its cap; a click
    // still brings back the balloon of the row clicked.
    void notificationsBounded() {
        NotificationsTab tab;
        auto *table = tab.findChild<QTableWidget *>();
        QSignalSpy spy(&tab, &NotificationsTab::balloonNotification);
        const int rows = NotificationsTab::kMaxRows;
        // Fifty more than the table holds, numbered from 0, so notices 0 to 49 fall out. Row 0 is
        // then notice 50 and the last row is notice kMaxRows + 49.
        for (int i = 0; i < rows + 50; ++i)
            tab.addNotification(true, QString("notice %1").arg(i), "gw", QString("message %1").arg(i));
        QCOMPARE(table->rowCount(), rows);
        QCOMPARE(table->item(0, 0)->text(), QString("notice 50"));
        QCOMPARE(table->item(rows - 1, 0)->text(), QString("notice %1").arg(rows + 49));
        // The balloon data has to move along with the rows. If it stayed indexed by arrival,
        // clicking row 0 would bring back "message 0".
        QMetaObject::invokeMethod(&tab, "onCellClicked", Q_ARG(int, 0), Q_ARG(int, 0));
        QCOMPARE(spy.last(), (QList<QVariant>{"gw", "message 50"}));

        // About a million characters. The table is already full, so this notice also pushes out
        // the oldest one, and the row count stays the same.
        const QString big(1 << 20, QLatin1Char('x'));
        tab.addNotification(true, big, "gw", big);
        QCOMPARE(table->rowCount(), rows);
        QCOMPARE(table->item(rows - 1, 0)->text().size(), NotificationsTab::kMaxChars);
        QMetaObject::invokeMethod(&tab, "onCellClicked", Q_ARG(int, rows - 1), Q_ARG(int, 0));
        // The message is cut as well as the visible title, so the kept balloon data is bounded
        // too. The size equals the cap exactly, so any mark for the cut would have to fit within
        // it.
        QCOMPARE(spy.last().at(1).toString().size(), NotificationsTab::kMaxChars);
    }

    // Hour 0 is written as 12am and hour 12 as 12pm, the two cases that a plain remainder by 12
    // gets wrong. The minute is padded and the hour is not: 9:07am.
    void arrivalFormat_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("text");
        QTest::newRow("morning") << QDateTime(QDate(2024, 3, 5), QTime(9, 7)) << "3/5/2024, 9:07am";
        QTest::newRow("afternoon") << QDateTime(QDate(2024, 11, 25), QTime(13, 30)) << "11/25/2024, 1:30pm";
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0)) << "1/1/2025, 12:00am";
        QTest::newRow("noon") << QDateTime(QDate(2025, 1, 1), QTime(12, 5)) << "1/1/2025, 12:05pm";
    }
    void arrivalFormat() {
        QFETCH(QDateTime, when);
        QFETCH(QString, text);
        QCOMPARE(NotificationsTab::formatArrival(when), text);
    }

    // Under a real display: the window on each tab with sample data.
    void screenshots() {
        // Without the variable the test is skipped and not failed, so an ordinary run writes no
        // files.
        const QString dir = qEnvironmentVariable("QOR_SCREENS_DIR");
        if (dir.isEmpty())
            QSKIP("QOR_SCREENS_DIR not set");
        QVERIFY(QDir().mkpath(dir));
        // Declared before the window and therefore destroyed after it, the "window first" order of
        // the tree test above.
        QorVqUIStatusMgr mgr;
        QorVqUISettings settings;
        settings.attachStatusMgr(&mgr);
        QVERIFY(Apply(mgr, kTunnelStatus));
        QVERIFY(Apply(mgr, QString::fromLatin1(kSslConfig), true));
        // Replaces the name "alice" from the status reply. The account is then also set directly
        // on the tab, which makes Sign Out visible in the picture.
        mgr.setUsername("alice@example.com");
        QVERIFY(ApplyReport(mgr, DataFile("hip_report_products.xml")));
        GeneralTab *general = settings.getGeneralTab();
        general->setAccount("alice@example.com", true);
        general->setPortal("vpn.example.com");
        ConnectionsTab *conn = settings.getConnectionsTab();
        conn->addGateway("gw-b", "yes", "yes", "External");
        conn->addGateway("gw-a", "no", "no", "Internal");
        conn->onShowDetails("10.20.30.40", "fd00::1234", "192.0.2.2", "Frankfurt", "IPSec", "02:14:09");
        conn->onShowStatistics("1048576", "524288", "1520", "980", "0", "2");
        settings.getHostProfileTab()->setResubmitEnabled(true);
        NotificationsTab *notes = settings.getNotificationsTab();
        notes->addNotification(true, "Gateway gw-a unreachable", "gw-a", "Could not reach gw-a");
        notes->addNotification(false, "Host profile: install pending patches", "", "Patch now");
        for (const QString &label : kLabels) {
            settings.showTab(label);
            if (label == "Host Profile")
                settings.getHostProfileTab()->getTree()->expandAll();
            QVERIFY(QTest::qWaitForWindowExposed(&settings));
            // The page just shown may not be laid out yet, and grab() would then catch it with its
            // old geometry.
            QCoreApplication::sendPostedEvents();  // the tab's pending layout
            const QPixmap shot = settings.grab();
            QString file = label;
            // Blanks are replaced and the name is lowered, so "Host Profile" is saved as
            // settings_host_profile.png.
            file.replace(' ', '_');
            QVERIFY(shot.save(dir + "/settings_" + file.toLower() + ".png"));
        }
        TroubleShootingTab *trouble = settings.getTroubleShootingTab();
        auto *dialog = trouble->findChild<QDialog *>();
        QVERIFY(dialog);
        // The tab's own signals are emitted from here, so the dialog shows its progress without
        // any logs being collected.
        emit trouble->updateProgress("Collecting machine info...", 40);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QCoreApplication::sendPostedEvents();
        QVERIFY(dialog->grab().save(dir + "/collect_logs.png"));
        emit trouble->collectComplete(0);
        // Lets events still queued after the completion signal reach the dialog, so the second
        // picture shows its finished state and not the 40 percent one.
        QCoreApplication::sendPostedEvents();
        QVERIFY(dialog->grab().save(dir + "/collect_logs_finished.png"));
    }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots of the
// class.
QTEST_MAIN(TestSettings)
#include "test_settings.moc"
