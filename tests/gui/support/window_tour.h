// The windows a person meets, built by name for the suites that look at each
// of them the same way (accessible names, colours, fonts), and the main
// window with the views those suites draw, through the suite's probe
// (defined here: a suite including this defines no other).
#pragma once

#include <memory>

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabWidget>
#include <QWidget>

#include "QorVqUIAbout.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIDisableReasonDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIHelpDialog.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPortalDialog.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUISettings.h"
#include "QorVqUITypes.h"
#include "ConnectionsTab.h"
#include "NotificationsTab.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUIStatusMgr.h"
#include "main_window_fixture.h"

// Draws the main window's views and builds the separate windows by name, so that one suite can run
// the same check over each entry of a name list. The probe works straight on the window's own
// members: a view is drawn by setting its state and calling the window's drawing methods, without
// a person's clicks. A suite first gets a started window from startMainWindow, then passes it to
// draw or signIn as often as it likes. The same window is drawn on again each time, so state set
// for one view can carry over to the next. makeWindow needs no main window and hands each new
// widget to its caller.
class QorVqUITestProbe {
public:
    // The accessors hand out the window's own members, not copies, apart from this plain value; a
    // pointer or reference taken from them must not outlive the window.
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QorVqUIStatusMgr &status(QorVqUI &w) { return *w.m_pStatusMgr; }
    static void showConnecting(QorVqUI &w) { w.showConnecting(false); }
    static QLabel *title(QorVqUI &w) { return w.m_pTitleLabel; }
    static QLabel *message(QorVqUI &w) { return w.m_pMessageLabel; }
    static QLabel *errorLine(QorVqUI &w) { return w.m_pErrorLabel; }
    static QLineEdit *userEdit(QorVqUI &w) { return w.m_pUserEdit; }
    static QLineEdit *passwordEdit(QorVqUI &w) { return w.m_pPasswordEdit; }
    static QorVqUIGatewayCombo *combo(QorVqUI &w) { return w.m_pGatewayCombo; }
    // The sign-in form, after a failed try (with its red line) when asked.
    static void signIn(QorVqUI &w, const QString &userLabel, const QString &pwLabel, bool failed = false) {
        // The flag has to be set before the form is drawn, since it makes the difference between a
        // first try and a failed one. It is cleared again afterwards, so a failed try does not
        // mark a form drawn later.
        w.m_bAuthFailed = failed;
        // With empty labels the fields go by the usual names, "Username" and "Password"; with
        // "Employee ID" and "PIN" they go by those instead.
        w.showSignInForm(SERVER_PORTAL, QString(), "portal.example.test", QString(), QString(), userLabel,
                         pwLabel);
        w.m_bAuthFailed = false;
    }
    // Draws one of tour::kMainViews.
    static void draw(QorVqUI &w, const QString &view) {
        // The names are compared exactly. One that matches no branch draws nothing new and leaves
        // the previous view up, so a name added to kMainViews needs its branch here.
        if (view == QLatin1String("portal entry")) {
            w.m_nDisplayState = DISPLAY_PORTAL_ENTRY;
            w.updateDisplay();
        } else if (view == QLatin1String("sign-in")) {
            // Drawn as a failed try, so that the red line is part of what the suites look at.
            signIn(w, QString(), QString(), true);
        } else if (view == QLatin1String("portal lookup")) {
            // The entry view comes first, then the text, then the lookup, the order in which a
            // person would get there.
            w.m_nDisplayState = DISPLAY_PORTAL_ENTRY;
            w.updateDisplay();
            w.m_pPortalEdit->setText(QStringLiteral("vpn.example.com"));
            w.onFindPortal();  // "Looking for portal..." while the agent answers
        } else if (view == QLatin1String("challenge")) {
            w.showChallengeForm("Enter the code sent to your phone");
        } else if (view == QLatin1String("connected")) {
            // Both members are set before updateDisplay, which draws from them. m_bOnDemand is not
            // put back here, so views drawn later on this window still find it true.
            w.m_bOnDemand = true;
            w.m_nDisplayState = DISPLAY_CONNECTED;
            w.updateDisplay();
        } else if (view == QLatin1String("failed")) {
            w.showFailed("The gateway did not answer");
        } else if (view == QLatin1String("service lost")) {
            (void)qorguitest::Apply(*w.m_pStatusMgr,
                                    "<response><type>status</type><state>Restoring VPN Connection</state>"
                                    "<error>The connection to the Corvane service was lost. Reconnecting..."
                                    "</error></response>");
            // Drawn after the response above went into the status manager, so the state and the
            // error text are already there.
            w.showRestoring(false);
        }
        // Runs after every view, so that a view which starts an animation holds still while a
        // suite looks at it.
        w.stopAnimation();
    }
};

namespace tour {

// The main window's views: portal entry, the portal being looked for, the
// sign-in form, the challenge form, connected with its gateway row, a
// failure, and the connection being restored after the agent lost the service.
inline const QStringList kMainViews = {"portal entry", "portal lookup", "sign-in",     "challenge",
                                       "connected",    "failed",        "service lost"};

// The windows of their own; "settings:N" is Settings showing tab N.
inline const QStringList kWindows = {"settings:0",     "settings:1",     "settings:2",  "settings:3",
                                     "settings:4",     "preferred gw",   "cert select", "challenge",
                                     "cert passcode",  "portal",         "change pw",   "gateway select",
                                     "disable ticket", "disable reason", "help",        "about",
                                     "confirm",        "notification",   "balloon"};

// The main window against the fake agent, with one manual gateway for the
// gateway row, shown; null when it did not start.
inline std::unique_ptr<mwtest::MainWindowRig> startMainWindow() {
    const QString gateway = QStringLiteral(
        "<response><type>select_gateway</type><gateway-list><gateway><name>gw-east</name>"
        "<manual>yes</manual></gateway></gateway-list></response>");
    // Owned from the start, so each early return below also tears down a rig that only came up
    // halfway.
    std::unique_ptr<mwtest::MainWindowRig> rig(new mwtest::MainWindowRig);
    // The order matters: the tests stop at the first failure, so the window is only dereferenced
    // once startDone has succeeded. The gateway list goes straight into the status manager, not
    // through the fake agent.
    if (!rig->startDone<QorVqUITestProbe>() || !rig->roundTrip() ||
        !qorguitest::Apply(QorVqUITestProbe::status(*rig->window), gateway))
        return nullptr;
    // Showing only asks for the window; the wait makes sure it is on screen before a suite
    // measures or reads it.
    rig->window->show();
    if (!QTest::qWaitForWindowExposed(rig->window.get()))
        return nullptr;
    return rig;
}

// Builds one of kWindows with sample values, so that its lists and labels have content to check.
// The widget has no parent and belongs to the caller, who also shows it; an unknown name gives
// null.
inline std::unique_ptr<QWidget> makeWindow(const QString &name) {
    std::unique_ptr<QWidget> w;
    if (name.startsWith(QLatin1String("settings:"))) {
        // Kept under its own type while it is filled, because w only knows QWidget; w takes it
        // over at the end of the branch.
        auto *settings = new QorVqUISettings;
        // Set before the tab is updated, so that the update already finds the profile switched on.
        settings->setShowHostProfile(true);
        settings->updateHostProfileTab();
        // One row here and one in the notifications, so that neither table is checked empty.
        settings->getConnectionsTab()->addGateway("gw-east", "IPSec", "yes", "External");
        settings->getNotificationsTab()->addNotification(true, "Host check", "gw-east", "Update the scanner");
        // Skips the nine characters of "settings:", so "settings:3" leaves "3" and shows the tab
        // at index 3, the fourth. Text that is not a number gives 0, the first tab.
        settings->getTabWidget()->setCurrentIndex(name.mid(9).toInt());
        w.reset(settings);
    } else if (name == QLatin1String("preferred gw")) {
        auto *dialog = new QorVqUIPreferredGwDialog;
        dialog->update({"gw-east", "gw-west"}, QString());
        w.reset(dialog);
    } else if (name == QLatin1String("cert select")) {
        auto *dialog = new QorVqUICertSelectDialog;
        dialog->setCertList({"alice@example.test", "alice (backup)"});
        w.reset(dialog);
    } else if (name == QLatin1String("challenge")) {
        w.reset(new QorVqUIChallengeDialog("Enter the code sent to your phone", 1));
    } else if (name == QLatin1String("cert passcode")) {
        w.reset(new QorVqUICertPasscodeDialog("Passcode of alice.p12"));
    } else if (name == QLatin1String("portal")) {
        w.reset(new QorVqUIPortalDialog("portal.example.test", "Portal not found"));
    } else if (name == QLatin1String("change pw")) {
        // An error text is passed in as well, so that the dialog is looked at as it stands after a
        // refused try.
        w.reset(new QorVqUIChangePasswordDialog(SERVER_PORTAL, "alice", "portal.example.test",
                                                "Passwords do not match"));
    } else if (name == QLatin1String("gateway select")) {
        w.reset(new QorVqUIGatewaySelectDialog({"gw-east", "gw-west"}));
    } else if (name == QLatin1String("disable ticket")) {
        w.reset(new QorVqUIDisableTicketDialog("portal.example.test", "1234", "Ticket rejected"));
    } else if (name == QLatin1String("disable reason")) {
        w.reset(new QorVqUIDisableReasonDialog);
    } else if (name == QLatin1String("help")) {
        w.reset(new QorVqUIHelpDialog);
    } else if (name == QLatin1String("about")) {
        auto *about = new QorVqUIAbout;
        about->setFipsMode(2);
        w.reset(about);
    } else if (name == QLatin1String("confirm")) {
        w.reset(new QorVqUIConfirmDialog("Continue?", true));
    } else if (name == QLatin1String("balloon")) {
        // Unlike the other branches, the window comes from a static function; the pointer it
        // returns is owned by w from here on.
        w.reset(
            QorVqUIBalloonDialog::showBalloon("Host check", "gw-east", "Update the scanner", QPoint(0, 0)));
    } else if (name == QLatin1String("notification")) {
        w.reset(new QorVqUINotificationDialog("The gateway is in maintenance"));
    }
    // A widget with this attribute deletes itself when closed, and the unique_ptr would then
    // delete it a second time. Turning it off leaves the unique_ptr as the one owner, whichever
    // window was built.
    if (w)
        w->setAttribute(Qt::WA_DeleteOnClose, false);
    return w;
}

}  // namespace tour
