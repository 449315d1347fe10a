// The sign-in, certificate, confirmation and disable prompts, driven through
// their real widgets: every way of leaving a prompt answers as the prompt
// promises (at most once, with the field values) and ends with the prompt
// deleted (or, for the long-lived certificate list, hidden); the password
// change rules; secret fields emptied before the prompt goes while the copy a
// receiver kept stays intact. With QOR_SCREENS_DIR set (under a real display)
// it also saves a picture of each prompt there.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIDisableReasonDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIReadablePalette.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPortalDialog.h"
#include "QorVqUIReportStatusDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUISafeTextBounds.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUITypes.h"
#include "QorVqUIUserSessionExtensionDialog.h"
#include "gui_test_util.h"
#include "sentence_check.h"

namespace {

// Compares the whole text, so a mnemonic mark or trailing dots must be given too. The result is
// null when no button matches, which is how a prompt with no Cancel button gets a null cancel.
QPushButton *buttonByText(QWidget *w, const QString &text) {
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// One prompt under test: the window, a spy on its answer, its buttons, the
// widget that holds the focus while the user types, and how to read an answer.
struct Prompt {
    // Most prompts delete themselves when left. The guarded pointer then turns null, and the tests
    // read that as "deleted".
    QPointer<QDialog> dialog;
    // The spy keeps copies of the arguments, so the answers can be read after the dialog is gone.
    // It cannot be copied, hence the pointer, and a Prompt can only be moved.
    std::unique_ptr<QSignalSpy> spy;
    // This and the two pointers below belong to the dialog and do not turn null with it, so use
    // them only while dialog is set.
    QPushButton *accept = nullptr;
    QPushButton *cancel = nullptr;
    // Null for prompts that have only buttons; keyTarget() then looks for another widget to send
    // keys to.
    QWidget *entry = nullptr;
    // Turns the arguments of one answer into the text that the "values" column holds.
    std::function<QString(const QList<QVariant> &)> render;
};

// An answer of true, "alice", "old-pw" and "new-pw" becomes "true|alice|old-pw|new-pw". No
// arguments, or a single empty one, give an empty string.
QString joinArgs(const QList<QVariant> &args) {
    QStringList parts;
    for (const QVariant &v : args)
        parts << v.toString();
    return parts.join('|');
}

// The dialog's type is taken from the signal, so a dialog that does not match its signal fails to
// compile.
template <typename Signal>
void watch(Prompt &p, typename QtPrivate::FunctionPointer<Signal>::Object *dlg, Signal signal) {
    p.dialog = dlg;
    p.spy = std::make_unique<QSignalSpy>(dlg, signal);
    // Only the default: a prompt whose signal does not carry the answer replaces it after calling
    // watch(), not before.
    p.render = joinArgs;
}

// Sends key events, as typing would, so the field's own key handling and limits apply, which
// setText() would partly go round.
void type(QWidget *edit, const QString &text) {
    if (!text.isEmpty())
        QTest::keyClicks(edit, text);
}

// Builds, shows and fills the named prompt. A "-empty" (or "-none",
// "-unpicked") variant leaves its field empty.
Prompt makePrompt(const QString &name) {
    // The dialog is made on the heap because most prompts delete themselves when left. The caller
    // deletes one that is still there at the end of its test.
    Prompt p;
    const bool empty = name.endsWith("-empty") || name.endsWith("-none") || name.endsWith("-unpicked");
    // The part before the first dash picks the prompt: "certlist-unpicked" builds the certlist
    // prompt with nothing clicked.
    const QString base = name.section('-', 0, 0);
    if (base == "portal") {
        // The portal name is given to the constructor instead of typed, so the empty variant has
        // to pass an empty string here.
        auto *d = new QorVqUIPortalDialog(empty ? QString() : QString("vpn.example.com"), QString());
        watch(p, d, &QorVqUIPortalDialog::portalEntryResult);
        p.accept = buttonByText(d, "OK");
        p.entry = d->findChild<QLineEdit *>();
    } else if (base == "gateway") {
        auto *d =
            new QorVqUIGatewaySelectDialog(empty ? QList<QString>() : QList<QString>{"gw-east", "gw-west"});
        watch(p, d, &QorVqUIGatewaySelectDialog::gatewaySelectResult);
        p.accept = buttonByText(d, "Select");
        p.entry = d->findChild<QComboBox *>();
    } else if (base == "challenge") {
        auto *d = new QorVqUIChallengeDialog("Enter the code from your token", 1);
        watch(p, d, &QorVqUIChallengeDialog::challengeResult);
        p.accept = buttonByText(d, "OK");
        p.entry = d->findChild<QLineEdit *>();
    } else if (base == "password") {
        auto *d = new QorVqUIChangePasswordDialog(SERVER_PORTAL, "alice", "portal.example.com", QString());
        watch(p, d, &QorVqUIChangePasswordDialog::changePasswordResult);
        p.accept = buttonByText(d, "Submit");
        // The first secret field takes the current password. value(0) gives null when there is
        // none, where an index would assert.
        p.entry = d->findChildren<QorVqUISecretEdit *>().value(0);
    } else if (base == "certpasscode") {
        auto *d = new QorVqUICertPasscodeDialog("Enter the passcode of certificate certB");
        watch(p, d, &QorVqUICertPasscodeDialog::certPasscodeResult);
        p.accept = buttonByText(d, "Continue");
        p.entry = d->findChild<QLineEdit *>();
    } else if (base == "confirm") {
        // The refusing button is called "No" here, so it is set now and the search for "Cancel"
        // below is skipped.
        auto *d = new QorVqUIConfirmDialog("Clear the saved credentials?");
        watch(p, d, &QorVqUIConfirmDialog::confirmResult);
        p.accept = buttonByText(d, "Yes");
        p.cancel = buttonByText(d, "No");
    } else if (base == "blocked") {
        // The false takes away the choice to go on: Continue is there but disabled, and a click on
        // it must do nothing.
        auto *d = new QorVqUIConfirmDialog("The server certificate is invalid.", false);
        watch(p, d, &QorVqUIConfirmDialog::confirmResult);
        p.accept = buttonByText(d, "Continue");
    } else if (base == "reason") {
        auto *d = new QorVqUIDisableReasonDialog();
        watch(p, d, &QorVqUIDisableReasonDialog::disableReasonResult);
        p.accept = buttonByText(d, "OK");
        p.entry = d->findChild<QLineEdit *>();
    } else if (base == "ticket") {
        auto *d = new QorVqUIDisableTicketDialog("portal.example.com", "REQ-7", QString());
        watch(p, d, &QorVqUIDisableTicketDialog::disableTicket);
        p.accept = buttonByText(d, "OK");
        p.entry = d->findChild<QLineEdit *>();
    } else if (base == "certlist") {
        auto *d = new QorVqUICertSelectDialog();
        d->setCertList({"certA", "certB"});
        watch(p, d, &QorVqUICertSelectDialog::certSelectResult);
        // The signal does not carry the chosen name, so it is read from the dialog. The lambda
        // holds a plain pointer, so render must be called before the dialog is deleted.
        p.render = [d](const QList<QVariant> &) { return d->getSelectedCert(); };
        p.accept = buttonByText(d, "Continue");
        p.entry = d->findChild<QListWidget *>();
    } else if (base == "extension") {
        auto *d = new QorVqUIUserSessionExtensionDialog();
        d->setSessionExtension(true, "Your session ends in 5 minutes");
        watch(p, d, &QorVqUIUserSessionExtensionDialog::sessionExtension);
        p.accept = buttonByText(d, "Extend User Session");
    } else if (base == "captive") {
        auto *d = new QorVqUICaptivePortalNotification();
        d->setNotification("Sign in to the network");
        watch(p, d, &QorVqUICaptivePortalNotification::captivePortalResult);
        p.accept = buttonByText(d, "OK");
    } else if (base == "report") {
        auto *d = new QorVqUIReportStatusDialog(1, "The report was not sent");
        watch(p, d, &QorVqUIReportStatusDialog::retryReport);
        p.accept = buttonByText(d, "Retry");
    } else if (base == "mfa") {
        auto *d =
            new QorVqUIAuthenticateDialog("A resource asks for a second factor", "https://mfa.example/x");
        p.dialog = d;
        // This prompt answers by opening its link, not by a signal. The spy watches an unrelated
        // signal only so that spy is never null.
        p.spy = std::make_unique<QSignalSpy>(d, &QObject::objectNameChanged);  // opens are counted instead
        p.accept = buttonByText(d, "Authenticate...");
    }
    // From here on the dialog is used without a check, so the name has to begin with one of the
    // prompts above. Cancel stays null where the prompt has no such button.
    if (!p.cancel)
        p.cancel = buttonByText(p.dialog, "Cancel");
    p.dialog->show();
    p.dialog->activateWindow();
    // Focus and key tests depend on an active window. A window that does not become active only
    // gives a warning, which explains a failure that follows.
    if (!QTest::qWaitForWindowActive(p.dialog))
        qWarning("prompt %s not active", qPrintable(name));
    // Set by hand so that keys start from the same field however the dialog orders its focus.
    if (p.entry)
        p.entry->setFocus();
    // Returns after the focus is set: for "certlist-unpicked" the focus alone makes the first row,
    // certA, the choice.
    if (empty)
        return p;
    if (base == "password") {
        // Relies on the fields being found in the order current, new, confirm. The last two get
        // the same text so that Submit is accepted.
        const QList<QorVqUISecretEdit *> edits = p.dialog->findChildren<QorVqUISecretEdit *>();
        type(edits.value(0), "old-pw");
        type(edits.value(1), "new-pw");
        type(edits.value(2), "new-pw");
        p.entry->setFocus();
    } else if (base == "challenge" || base == "certpasscode" || base == "ticket") {
        // These texts come back in the "values" and "typed" columns, so a change here needs the
        // same change there.
        type(p.entry, base == "challenge" ? "123456" : base == "ticket" ? "T-42" : "pin-1");
    } else if (base == "reason") {
        type(p.entry, "maintenance");
    } else if (base == "certlist") {
        auto *list = static_cast<QListWidget *>(p.entry);
        // Clicks the second row, certB, so that the answer differs from certA, which the list
        // would choose by itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    }
    return p;
}

// Picks the entry field, else the widget with the focus, else the window. The dialog must still
// exist when this is called.
QWidget *keyTarget(const Prompt &p) {
    if (p.entry)
        return p.entry;
    return p.dialog->focusWidget() ? p.dialog->focusWidget() : p.dialog.data();
}

// Does one way out and leaves deferred deletions pending; the caller runs them. An unknown action
// does nothing.
void act(Prompt &p, const QString &action) {
    if (action == "accept" || action == "accept,close") {
        QTest::mouseClick(p.accept, Qt::LeftButton);
        // After the answer the dialog may still exist, waiting for its deletion, and can be closed
        // in that state. This second step shows that the close adds no second answer. The check
        // covers a dialog already gone.
        if (action == "accept,close" && p.dialog)
            p.dialog->close();
    } else if (action == "cancel") {
        QTest::mouseClick(p.cancel, Qt::LeftButton);
    } else if (action == "return" || action == "return,return") {
        QTest::keyClick(keyTarget(p), Qt::Key_Return);
        // A quick second Return on a prompt that has answered but is not yet deleted must not
        // answer again.
        if (action == "return,return" && p.dialog)
            QTest::keyClick(keyTarget(p), Qt::Key_Return);
    } else if (action == "return on cancel") {
        p.cancel->setFocus();
        QTest::keyClick(p.cancel, Qt::Key_Return);
    } else if (action == "return to window on cancel") {
        // The window gets the key although Cancel has the focus, so the prompt must go by the
        // focus and not take Return as its accept button.
        p.cancel->setFocus();
        QTest::keyClick(p.dialog, Qt::Key_Return);
    } else if (action == "escape") {
        QTest::keyClick(keyTarget(p), Qt::Key_Escape);
    } else if (action == "close") {
        p.dialog->close();
    }
}

}  // namespace

class TestPrompts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qorguitest::useDesktopFont();
        qorInitResources();
        // Without the style sheets the comparisons in buttonStyles() would mean nothing, so a
        // failed load ends the run here.
        QVERIFY(qorLoadStyleSheets());
    }

    // Prompt x way out -> answers given, the answer's values, and what is left
    // of the window once deferred deletions ran.
    void answersExactlyOnce_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answers");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("after");
        // Streams the values in the order of the columns above, and names the row after its prompt
        // and action, such as "portal: accept".
        auto row = [](const char *prompt, const char *action, int answers, const char *values,
                      const char *after) {
            QTest::addRow("%s: %s", prompt, action) << prompt << action << answers << values << after;
        };
        // The position in this list ties an action to its expected answer below, so both must keep
        // the same order and length.
        const char *everyWay[] = {"accept", "cancel", "return",       "return on cancel",
                                  "escape", "close",  "accept,close", "return,return"};
        struct Expect {
            int answers;
            const char *values;
        };
        // Answers the prompt gives for each of everyWay, in that order; all end deleted.
        const struct {
            const char *prompt;
            // Entry i belongs to everyWay[i]. In "reason", entry 1 is {0, ""}: Cancel closes the
            // prompt without an answer.
            Expect e[8];
        } alwaysAnswer[] = {
            {"portal",
             {{1, "true|vpn.example.com"},
              {1, "false|vpn.example.com"},
              {1, "true|vpn.example.com"},
              {1, "false|vpn.example.com"},
              {1, "false|vpn.example.com"},
              {1, "false|vpn.example.com"},
              {1, "true|vpn.example.com"},
              {1, "true|vpn.example.com"}}},
            {"gateway",
             {{1, "true|gw-east"},
              {1, "false|gw-east"},
              {1, "true|gw-east"},
              {1, "false|gw-east"},
              {1, "false|gw-east"},
              {1, "false|gw-east"},
              {1, "true|gw-east"},
              {1, "true|gw-east"}}},
            {"password",
             {{1, "true|alice|old-pw|new-pw"},
              {1, "false|alice|old-pw|new-pw"},
              {1, "true|alice|old-pw|new-pw"},
              {1, "false|alice|old-pw|new-pw"},
              {1, "false|alice|old-pw|new-pw"},
              {1, "false|alice|old-pw|new-pw"},
              {1, "true|alice|old-pw|new-pw"},
              {1, "true|alice|old-pw|new-pw"}}},
            {"certpasscode",
             {{1, "pin-1"}, {1, ""}, {1, "pin-1"}, {1, ""}, {1, ""}, {1, ""}, {1, "pin-1"}, {1, "pin-1"}}},
            {"confirm",
             {{1, "true"},
              {1, "false"},
              {1, "true"},
              {1, "false"},
              {0, ""},
              {0, ""},
              {1, "true"},
              {1, "true"}}},
            {"reason",
             {{1, "maintenance"},
              {0, ""},
              {1, "maintenance"},
              {0, ""},
              {0, ""},
              {0, ""},
              {1, "maintenance"},
              {1, "maintenance"}}},
            {"ticket",
             {{1, "T-42"}, {0, ""}, {1, "T-42"}, {0, ""}, {0, ""}, {0, ""}, {1, "T-42"}, {1, "T-42"}}},
        };
        // Seven prompts by eight ways give 56 rows. The prompts differ when refused: portal,
        // gateway and password answer false with their values, certpasscode answers with an empty
        // passcode, reason and ticket give nothing.
        for (const auto &p : alwaysAnswer)
            for (int i = 0; i < 8; ++i)
                row(p.prompt, everyWay[i], p.e[i].answers, p.e[i].values, "deleted");

        // Return that reaches the window itself while Cancel has focus.
        const char *onCancel = "return to window on cancel";
        // A Return taken as accept would show up as "true|vpn.example.com"; the expected false
        // proves that Cancel was meant.
        row("portal", onCancel, 1, "false|vpn.example.com", "deleted");
        row("gateway", onCancel, 1, "false|gw-east", "deleted");
        row("password", onCancel, 1, "false|alice|old-pw|new-pw", "deleted");
        row("certpasscode", onCancel, 1, "", "deleted");
        row("reason", onCancel, 0, "", "deleted");
        // With no reason typed this prompt neither answers nor closes, unlike the filled one in
        // the row above.
        row("reason-empty", onCancel, 0, "", "open");
        row("ticket", onCancel, 0, "", "deleted");
        row("certlist", onCancel, 1, "", "hidden");

        // No Cancel button.
        row("challenge", "accept", 1, "123456", "deleted");
        // Rows with a cancel action cannot be added for this prompt, because act() would use the
        // null cancel pointer.
        row("challenge", "return", 1, "123456", "deleted");
        row("challenge", "escape", 0, "", "deleted");
        row("challenge", "close", 0, "", "deleted");
        row("challenge", "accept,close", 1, "123456", "deleted");
        row("challenge", "return,return", 1, "123456", "deleted");

        // Continue disabled: only Cancel answers; it is the only button that takes focus.
        row("blocked", "accept", 0, "", "open");
        // The prompt has no entry field, so the key goes to the widget with the focus, which is
        // Cancel, and answers false.
        row("blocked", "return", 1, "false", "deleted");
        row("blocked", "cancel", 1, "false", "deleted");
        row("blocked", "return on cancel", 1, "false", "deleted");
        row("blocked", "escape", 0, "", "deleted");

        // The long-lived list only hides; its answer is read with getSelectedCert.
        row("certlist", "accept", 1, "certB", "hidden");
        row("certlist", "cancel", 1, "", "hidden");
        // The click on certB in makePrompt() made the choice; Return only confirms it.
        row("certlist", "return", 1, "certB", "hidden");  // Return in the list answers
        row("certlist", "return on cancel", 1, "", "hidden");
        // Escape hides the list without the signal, whereas Cancel sends it with an empty choice.
        row("certlist", "escape", 0, "", "hidden");
        row("certlist", "close", 0, "", "hidden");
        row("certlist", "accept,close", 1, "certB", "hidden");

        // Empty fields.
        row("portal-empty", "accept", 1, "true|", "deleted");
        // With no gateway to choose, even the accept button answers false, with an empty name
        // behind the bar.
        row("gateway-none", "accept", 1, "false|", "deleted");
        row("gateway-none", "return", 1, "false|", "deleted");
        row("challenge-empty", "accept", 0, "", "open");
        row("challenge-empty", "return", 0, "", "open");
        row("certpasscode-empty", "accept", 0, "", "open");
        // Return on an empty field answers with an empty passcode and closes, as Cancel does,
        // while the click on Continue in the row above leaves the prompt open.
        row("certpasscode-empty", "return", 1, "", "deleted");
        row("reason-empty", "accept", 0, "", "open");
        row("reason-empty", "return", 0, "", "open");
        row("reason-empty", "return on cancel", 0, "", "open");
        row("ticket-empty", "accept", 0, "", "open");
        row("ticket-empty", "return", 0, "", "open");
        // The list's row at its first focus is the choice, selected as drawn.
        row("certlist-unpicked", "accept", 1, "certA", "hidden");
    }
    void answersExactlyOnce() {
        QFETCH(QString, prompt);
        QFETCH(QString, action);
        QFETCH(int, answers);
        QFETCH(QString, values);
        QFETCH(QString, after);

        Prompt p = makePrompt(prompt);
        QVERIFY(p.dialog);
        act(p, action);
        // deleteLater() takes effect only when its event is handled, and no event loop is running
        // here, so the deletions are run by hand before the state is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QCOMPARE(p.spy->count(), answers);
        // first() asserts on an empty spy, so the values are compared only when an answer is
        // expected.
        if (answers > 0)
            QCOMPARE(p.render(p.spy->first()), values);
        // Read before the delete below, which would turn the pointer null and make every prompt
        // look deleted.
        const QString state = !p.dialog ? "deleted" : p.dialog->isVisible() ? "open" : "hidden";
        // Removes a prompt that is still open or hidden, so it cannot take the focus in the next
        // row. Deleting null does nothing. The state is compared afterwards, because a failed
        // comparison returns at once.
        delete p.dialog.data();
        QCOMPARE(state, after);
    }

    // The challenge prompt left without an answer says so once, for the
    // sign-in that waits on it; an answered one adds nothing when it closes.
    void challengeLeftUnanswered_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("action");
        // How often cancelled is emitted over the whole life of the prompt, the second close
        // included.
        QTest::addColumn<int>("cancelled");
        QTest::newRow("escape") << "challenge"
                                << "escape" << 1;
        QTest::newRow("close") << "challenge"
                               << "close" << 1;
        QTest::newRow("escape, empty") << "challenge-empty"
                                       << "escape" << 1;
        QTest::newRow("answered, closed") << "challenge"
                                          << "accept,close" << 0;
        QTest::newRow("return, return") << "challenge"
                                        << "return,return" << 0;
    }
    void challengeLeftUnanswered() {
        QFETCH(QString, prompt);
        QFETCH(QString, action);
        QFETCH(int, cancelled);
        Prompt p = makePrompt(prompt);
        // The plain cast holds because every row of this table names a challenge prompt.
        QSignalSpy spy(static_cast<QorVqUIChallengeDialog *>(p.dialog.data()),
                       &QorVqUIChallengeDialog::cancelled);
        act(p, action);
        // Closes a second time when the dialog still waits for its deletion: a prompt left by
        // Escape must not report cancelled twice, and an answered one must not report it at all.
        if (p.dialog)
            p.dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(spy.count(), cancelled);
        QVERIFY(!p.dialog);
    }

    // Every prompt answers once, in its one flag: the closing that follows
    // its answer adds no cancelled, and a close without an answer gives
    // cancelled once, or the prompt's own answer for a close where it has one.
    void oneAnswerThenNothing_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("cancelled");
        const struct {
            const char *prompt;
            // For prompts such as portal and password a close counts as an answer, so they have 1
            // here and 0 for cancelled. The ticket prompt has 0 in both: its close gives neither
            // signal.
            int closeAnswers;  // what a close without an answer gives
            int closeCancelled;
        } prompts[] = {{"portal", 1, 0},       {"gateway", 1, 0},   {"challenge", 0, 1}, {"password", 1, 0},
                       {"certpasscode", 1, 0}, {"confirm", 0, 1},   {"reason", 0, 1},    {"ticket", 0, 0},
                       {"certlist", 0, 1},     {"extension", 0, 1}, {"captive", 1, 0},   {"report", 0, 1},
                       {"mfa", 0, 1}};
        // Two rows for each of the 13 prompts, 26 in all. The first leaves by the accept button,
        // the second by closing, and both are followed by one more close.
        for (const auto &p : prompts) {
            QTest::addRow("%s: answer, close", p.prompt) << p.prompt << "accept,close" << 1 << 0;
            QTest::addRow("%s: close, close", p.prompt)
                << p.prompt << "close,close" << p.closeAnswers << p.closeCancelled;
        }
    }
    void oneAnswerThenNothing() {
        QFETCH(QString, prompt);
        QFETCH(QString, action);
        int opened = 0;
        // Counts the links opened and returns true for each, since the count is at least 1 after
        // the increment. The mfa prompt is judged by this count.
        QorVqUILinkPolicy::setOpener([&opened](const QUrl &) { return ++opened > 0; });
        Prompt p = makePrompt(prompt);
        QVERIFY(p.dialog);
        auto *asking = qobject_cast<QorVqUIPrompt *>(p.dialog.data());
        // The cast gives null for a dialog that is not built on the common prompt class, whose
        // cancelled signal is watched next.
        QVERIFY(asking);
        QSignalSpy cancelled(asking, &QorVqUIPrompt::cancelled);
        // Only the first half of the action is done here; the close below is the second half for
        // both kinds of row.
        if (action == "accept,close")
            act(p, "accept");
        else
            act(p, "close");
        if (p.dialog)
            p.dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The opener refers to the local counter, so it is replaced before the comparisons, which
        // return from the test when they fail.
        QorVqUILinkPolicy::setOpener({});
        // The value must be an int like the column's, or the comparison fails on the types alone.
        QTEST(prompt == "mfa" ? opened : int(p.spy->count()), "answers");
        QTEST(int(cancelled.count()), "cancelled");
        // The certificate list only hides, so it is still there and has to be deleted here.
        delete p.dialog.data();
    }

    void changePasswordRules_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("error");
        // Left empty for an accepted change, where the dialog and its fields are gone before they
        // could be read.
        QTest::addColumn<QStringList>("left");  // current, new, confirm after a refusal
        const QString fill = "Please fill in all fields.";
        const QString mismatch = "Passwords do not match. Please re-enter.";
        QTest::newRow("valid") << "alice"
                               << "old"
                               << "new"
                               << "new" << true << "" << QStringList();
        // The prompt does not compare the new password with the current one; equal passwords are
        // answered like others.
        QTest::newRow("new equals current") << "alice"
                                            << "same"
                                            << "same"
                                            << "same" << true << "" << QStringList();
        // The user name is given to the constructor, not typed. When it is empty the change is
        // refused although all three fields are filled.
        QTest::newRow("no user name") << ""
                                      << "old"
                                      << "new"
                                      << "new" << false << fill << QStringList{"old", "new", "new"};
        QTest::newRow("no current") << "alice"
                                    << ""
                                    << "new"
                                    << "new" << false << fill << QStringList{"", "new", "new"};
        QTest::newRow("no new") << "alice"
                                << "old"
                                << ""
                                << "new" << false << fill << QStringList{"old", "", "new"};
        QTest::newRow("no confirm") << "alice"
                                    << "old"
                                    << "new"
                                    << "" << false << fill << QStringList{"old", "new", ""};
        // Only the two fields that disagree are emptied; "old" stays, so the user need not type
        // the current password again.
        QTest::newRow("mismatch") << "alice"
                                  << "old"
                                  << "new1"
                                  << "new2" << false << mismatch << QStringList{"old", "", ""};
        // "Secret" and "secret" count as different, so the comparison must keep to the case of the
        // letters.
        QTest::newRow("case differs") << "alice"
                                      << "old"
                                      << "Secret"
                                      << "secret" << false << mismatch << QStringList{"old", "", ""};
    }
    void changePasswordRules() {
        QFETCH(QString, user);
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(bool, answered);
        QFETCH(QString, error);
        QFETCH(QStringList, left);

        // The dialog deletes itself after an accepted change; the guarded pointer shows that by
        // turning null.
        QPointer<QorVqUIChangePasswordDialog> d =
            new QorVqUIChangePasswordDialog(SERVER_GATEWAY, user, "gw-east", "Your password has expired");
        QSignalSpy spy(d.data(), &QorVqUIChangePasswordDialog::changePasswordResult);
        const QList<QorVqUISecretEdit *> edits = d->findChildren<QorVqUISecretEdit *>();
        // The three indexes below depend on this count, and on the order current, new, confirm.
        QCOMPARE(edits.size(), 3);
        type(edits[0], current);
        type(edits[1], fresh);
        type(edits[2], confirm);
        // The label is found by the text given to the constructor and kept, because a refusal puts
        // its own message into the same label.
        QLabel *errorLabel = nullptr;
        for (QLabel *l : d->findChildren<QLabel *>())
            if (l->text() == "Your password has expired")
                errorLabel = l;
        QVERIFY(errorLabel);
        QCOMPARE(errorLabel->styleSheet(), qorErrorStyle(errorLabel));

        QTest::mouseClick(buttonByText(d, "Submit"), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (answered) {
            QCOMPARE(spy.count(), 1);
            // The confirmation is not part of the answer: the valid row gives true, "alice", "old"
            // and "new".
            QCOMPARE(spy.first(), (QList<QVariant>{true, user, current, fresh}));
            QVERIFY(!d);
            return;
        }
        QCOMPARE(spy.count(), 0);
        // A refusal leaves the prompt open for another try, so the fields can still be read.
        QVERIFY(d);
        QCOMPARE(errorLabel->text(), error);
        QCOMPARE((QStringList{edits[0]->text(), edits[1]->text(), edits[2]->text()}), left);
        delete d.data();
    }

    // Secret fields are empty before their prompt is destroyed, on every way
    // out, while the answer a receiver kept is still the typed text.
    void secretsClearedOnDestruction_data() {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("typed");
        // Three endings for four prompts give 12 rows: an answer, a way out by key, and a deletion
        // from outside with neither.
        for (const char *end : {"accept", "escape", "delete"}) {
            QTest::addRow("challenge: %s", end) << "challenge" << end << "123456";
            QTest::addRow("password: %s", end) << "password" << end << "old-pw";
            QTest::addRow("certpasscode: %s", end) << "certpasscode" << end << "pin-1";
            QTest::addRow("ticket: %s", end) << "ticket" << end << "T-42";
        }
    }
    void secretsClearedOnDestruction() {
        QFETCH(QString, prompt);
        QFETCH(QString, end);
        QFETCH(QString, typed);

        Prompt p = makePrompt(prompt);
        QString kept;
        const QList<QorVqUISecretEdit *> edits = p.dialog->findChildren<QorVqUISecretEdit *>();
        QVERIFY(!edits.isEmpty());
        // Made after the typing, so whatever they record comes from the ending. They keep copies
        // of the texts and can be read when the fields are gone.
        std::vector<std::unique_ptr<QSignalSpy>> changes;
        for (QorVqUISecretEdit *e : edits) {
            // A field that is already empty would emit no textChanged when emptied, and the check
            // at the end would fail for the wrong reason.
            QVERIFY(!e->text().isEmpty());
            changes.push_back(std::make_unique<QSignalSpy>(e, &QLineEdit::textChanged));
        }
        // A receiver that holds on to the answer, as the command objects do.
        if (prompt == "challenge")
            connect(static_cast<QorVqUIChallengeDialog *>(p.dialog.data()),
                    &QorVqUIChallengeDialog::challengeResult, [&kept](const QString &t) { kept = t; });
        else if (prompt == "password")
            connect(static_cast<QorVqUIChangePasswordDialog *>(p.dialog.data()),
                    &QorVqUIChangePasswordDialog::changePasswordResult,
                    [&kept](bool, const QString &, const QString &t, const QString &) { kept = t; });
        else if (prompt == "certpasscode")
            connect(static_cast<QorVqUICertPasscodeDialog *>(p.dialog.data()),
                    &QorVqUICertPasscodeDialog::certPasscodeResult, [&kept](const QString &t) { kept = t; });
        else
            connect(static_cast<QorVqUIDisableTicketDialog *>(p.dialog.data()),
                    &QorVqUIDisableTicketDialog::disableTicket, [&kept](const QString &t) { kept = t; });

        // Deletes the dialog directly, so the fields must also be emptied when no accept, Escape
        // or close came first.
        if (end == "delete")
            delete p.dialog.data();
        else
            act(p, end);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!p.dialog);
        // The last text each field reported must be the empty one; an earlier change does not
        // count if text came back after it.
        for (const auto &spy : changes) {
            QVERIFY(!spy->isEmpty());
            QCOMPARE(spy->last().value(0).toString(), QString());
        }
        // QString shares its characters between copies, so overwriting them in the field could
        // reach the receiver's copy too. Only accept is compared, as the other endings need not
        // give the typed text.
        if (end == "accept")
            QCOMPARE(kept, typed);
    }

    void buttonStyles() {
        // accept and cancel button style per prompt: p = primary, s = secondary;
        // the certificate warning draws Cancel, its default, as the main button
        const struct {
            const char *prompt;
            // One letter for each button, accept first. The length is checked as well, so "p" for
            // challenge also says that it has no Cancel button.
            const char *styles;
        } cases[] = {{"portal", "ps"},   {"gateway", "ps"},      {"challenge", "p"}, {"password", "ps"},
                     {"certlist", "ss"}, {"certpasscode", "pp"}, {"confirm", "ps"},  {"blocked", "sp"},
                     {"reason", "ps"},   {"ticket", "ps"}};
        for (const auto &c : cases) {
            Prompt p = makePrompt(c.prompt);
            // The accept button is always there; Cancel is added only if the prompt has one, to
            // match the letters.
            QList<QPushButton *> buttons{p.accept};
            if (p.cancel)
                buttons << p.cancel;
            QCOMPARE(buttons.size(), int(strlen(c.styles)));
            for (int i = 0; i < buttons.size(); ++i)
                QVERIFY2(
                    buttons[i]->styleSheet() == (c.styles[i] == 'p' ? g_csPrimaryStyle : g_csSecondaryStyle),
                    c.prompt);
            // The prompt was never answered, so it would not delete itself.
            delete p.dialog.data();
        }
    }

    void portalFields() {
        const QString longPortal(300, 'p');
        QorVqUIPortalDialog plain(longPortal, QString());
        // A name of 300 letters given to the constructor is cut to 255, as the field limits its
        // length.
        QCOMPARE(plain.findChild<QLineEdit *>()->text(), QString(255, 'p'));
        plain.show();
        // With no error, no label has a style of its own, and a label that is hidden must also be
        // empty.
        for (QLabel *l : plain.findChildren<QLabel *>())
            QVERIFY(l->styleSheet().isEmpty() && (l->isVisible() || l->text().isEmpty()));

        QorVqUIPortalDialog failed("vpn.example.com", "The portal address is not valid.");
        failed.show();
        QLabel *error = nullptr;
        for (QLabel *l : failed.findChildren<QLabel *>())
            if (l->text() == "The portal address is not valid.")
                error = l;
        // The error must wrap, so that a long message does not widen the window.
        QVERIFY(error && error->isVisible() && error->wordWrap());
        QCOMPARE(error->styleSheet(), qorErrorStyle(error));
    }

    void ticketClearText() {
        QorVqUIDisableTicketDialog d("portal.example.com", "REQ-7", QString());
        auto *edit = d.findChild<QLineEdit *>();
        auto *box = d.findChild<QCheckBox *>();
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QVERIFY(!box->isChecked());
        // The box switches the display both ways; ticking it must not be final.
        box->setChecked(true);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);
        box->setChecked(false);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        for (QLabel *l : d.findChildren<QLabel *>())
            QVERIFY(l->styleSheet().isEmpty());

        QorVqUIDisableTicketDialog rejected("portal.example.com", "REQ-7", "Ticket rejected");
        // Adds one for each label that has both the error style and the message, so a second copy
        // of the error would fail too.
        int red = 0;
        for (QLabel *l : rejected.findChildren<QLabel *>())
            red += l->styleSheet() == qorErrorStyle(l) && l->text() == "Ticket rejected";
        QCOMPARE(red, 1);
    }

    // The list keeps its choice across showings until Cancel clears it, and
    // shows duplicate names as they come.
    void certListChoiceSurvives() {
        // May live on the stack, because this dialog hides when answered and does not delete
        // itself.
        QorVqUICertSelectDialog d;
        QSignalSpy spy(&d, &QorVqUICertSelectDialog::certSelectResult);
        d.setCertList({"dup", "other", "dup"});
        d.show();
        auto *list = d.findChild<QListWidget *>();
        QCOMPARE(list->count(), 3);
        // Clicks the third row, the second "dup". The answer is the name alone, so the two equal
        // rows cannot be told apart by it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
        QTest::mouseClick(buttonByText(&d, "Continue"), Qt::LeftButton);
        QCOMPARE(d.getSelectedCert(), QString("dup"));

        // The new list does not hold "dup" and no row is clicked, yet Continue answers and the
        // earlier choice stays.
        d.setCertList({"next"});
        d.show();
        QTest::mouseClick(buttonByText(&d, "Continue"), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(d.getSelectedCert(), QString("dup"));

        d.show();
        QTest::mouseClick(buttonByText(&d, "Cancel"), Qt::LeftButton);
        // The count goes on from before: two answers by Continue and a third by Cancel, which
        // sends the signal and clears the choice.
        QCOMPARE(spy.count(), 3);
        QVERIFY(d.getSelectedCert().isEmpty());
        QVERIFY(!d.isVisible());
    }

    // By keys alone: the list's row at the first focus, then Down, is the
    // choice, selected as drawn, and Continue answers it by Return or Space;
    // Return in the list answers as well.
    void certListByKeys_data() {
        // Counted from the first row, a: 0 gives a, 1 gives b and 2 gives c.
        QTest::addColumn<int>("downs");
        QTest::addColumn<QString>("answerKey");  // on Continue, or "list"
        QTest::addColumn<QString>("expected");
        QTest::newRow("Down, Return on Continue") << 1 << "return"
                                                  << "b";
        QTest::newRow("Down, Space on Continue") << 1 << "space"
                                                 << "b";
        QTest::newRow("first row, Return on Continue") << 0 << "return"
                                                       << "a";
        QTest::newRow("Down twice, Return in the list") << 2 << "list"
                                                        << "c";
    }
    void certListByKeys() {
        QFETCH(int, downs);
        QFETCH(QString, answerKey);
        QFETCH(QString, expected);
        QorVqUICertSelectDialog d;
        QSignalSpy spy(&d, &QorVqUICertSelectDialog::certSelectResult);
        d.setCertList({"a", "b", "c"});
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto *list = d.findChild<QListWidget *>();
        QPushButton *ok = buttonByText(&d, "Continue");
        // Tab round the window until the list holds the focus, as a person would.
        for (int i = 0; i < 4 && QApplication::focusWidget() != list; ++i)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &d, Qt::Key_Tab);
        // The loop above gives up after four Tabs, so a list that cannot be reached fails here
        // instead of looping for ever.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list));
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        // Moving by keys must also select the row, and drop the one before, so that what is drawn
        // and what is answered agree.
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->text(), expected);
        if (answerKey == "list") {
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            // One Tab has to lead from the list straight to Continue, which also shows that the
            // button is enabled by now.
            QTest::keyClick(list, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ok));
            QTest::keyClick(ok, answerKey == "space" ? Qt::Key_Space : Qt::Key_Return);
        }
        QCOMPARE(spy.count(), 1);
        QCOMPARE(d.getSelectedCert(), expected);
        QVERIFY(!d.isVisible());
    }

    // A name of many combining accents is shown bounded and answered whole.
    void longClustersShownBoundedAnsweredWhole() {
        const uint accent = 0x301;
        // The name is "gw" and 5000 accents, 5002 characters, but only two clusters: g, and w with
        // all the accents.
        const QString name = QStringLiteral("gw") + QString::fromUcs4(&accent, 1).repeated(5000);
        const QString shownName = QorVqUISafeText::plain(name).text();
        // The bound is for one cluster; the 1 is for the g before it.
        QVERIFY(shownName.size() <= QorVqUISafeTextBounds::kMaxClusterLength + 1);

        // A prompt on the stack must not have deferred deletions run while it lives, so none are
        // run in this test.
        QorVqUIGatewaySelectDialog gateways({name});
        QSignalSpy chosen(&gateways, &QorVqUIGatewaySelectDialog::gatewaySelectResult);
        gateways.show();
        QCOMPARE(gateways.findChild<QComboBox *>()->itemText(0), shownName);
        QTest::mouseClick(buttonByText(&gateways, "Select"), Qt::LeftButton);
        QCOMPARE(chosen.count(), 1);
        // Argument 0 is the accept flag and argument 1 the name. It must be the full 5002
        // characters, not the shortened text the box shows.
        QCOMPARE(chosen.at(0).at(1).toString(), name);

        QorVqUICertSelectDialog certs;
        certs.setCertList({name});
        certs.show();
        auto *list = certs.findChild<QListWidget *>();
        QCOMPARE(list->item(0)->text(), shownName);
        // The row is found by its place, not its text, since the text shown is no longer the name.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(buttonByText(&certs, "Continue"), Qt::LeftButton);
        QCOMPARE(certs.getSelectedCert(), name);
    }

    void passwordServerLine() {
        QorVqUIChangePasswordDialog portal(SERVER_PORTAL, "alice", "portal.example.com", QString());
        QorVqUIChangePasswordDialog gateway(SERVER_GATEWAY, "alice", "gw-east", QString());
        auto texts = [](QWidget *w) {
            QStringList t;
            for (QLabel *l : w->findChildren<QLabel *>())
                t << l->text();
            return t;
        };
        // The label depends on the server type, and the name stands between isolate characters so
        // that its direction cannot reorder the words around it.
        QVERIFY(texts(&portal).contains(QString::fromUtf8("Portal: \u2068portal.example.com\u2069 ")));
        QVERIFY(texts(&gateway).contains(QString::fromUtf8("Gateway: \u2068gw-east\u2069 ")));
    }

    // The agent's text in a prompt goes through the safe-text filter: an
    // image it names is never loaded (this 300-pixel one would make the label
    // that tall), and its markup still shows; a name (and the warning that
    // holds one) shows as its text.
    void agentTextLoadsNothing_data() {
        QTest::addColumn<QString>("prompt");
        // True when the whole text, tags included, must be shown as characters; false when the
        // tags must work as markup.
        QTest::addColumn<bool>("asText");
        for (const char *prompt : {"challenge", "cert passcode", "confirm", "password error", "ticket error",
                                   "ticket request", "portal error"})
            QTest::newRow(prompt) << prompt << false;
        for (const char *prompt : {"confirm continue", "password server", "ticket portal"})
            QTest::newRow(prompt) << prompt << true;
    }
    void agentTextLoadsNothing() {
        QFETCH(QString, prompt);
        QFETCH(bool, asText);
        QTemporaryDir dir;
        const QString image = dir.filePath("big.png");
        QImage big(300, 300, QImage::Format_RGB32);
        big.fill(Qt::red);
        // The image has to exist: with no file to load, the height check below would pass whether
        // or not the text was filtered.
        QVERIFY(big.save(image));
        // Holds one tag that may stay and one that must not take effect, so both can be told apart
        // in the label.
        const QString text = QStringLiteral("<b>Marker</b><img src=\"%1\">").arg(image);
        std::unique_ptr<QWidget> w;
        if (prompt == "challenge")
            w.reset(new QorVqUIChallengeDialog(text, 0));
        else if (prompt == "cert passcode")
            w.reset(new QorVqUICertPasscodeDialog(text));
        else if (prompt == "confirm")
            w.reset(new QorVqUIConfirmDialog(text));
        else if (prompt == "confirm continue")
            w.reset(new QorVqUIConfirmDialog(text, true));
        else if (prompt == "password server")
            w.reset(new QorVqUIChangePasswordDialog(SERVER_GATEWAY, "alice", text, QString()));
        else if (prompt == "password error")
            w.reset(new QorVqUIChangePasswordDialog(SERVER_PORTAL, "alice", "portal.example.com", text));
        else if (prompt == "ticket error")
            w.reset(new QorVqUIDisableTicketDialog("portal.example.com", "42", text));
        else if (prompt == "ticket portal")
            w.reset(new QorVqUIDisableTicketDialog(text, "42", QString()));
        else if (prompt == "ticket request")
            w.reset(new QorVqUIDisableTicketDialog("portal.example.com", text, QString()));
        else
            w.reset(new QorVqUIPortalDialog(QString(), text));
        w->show();
        // Drawing the window makes the label lay out its text, and by then an image it names would
        // have been loaded.
        QVERIFY(!w->grab().isNull());
        QLabel *shown = nullptr;
        for (QLabel *label : w->findChildren<QLabel *>())
            if (label->text().contains("Marker"))
                shown = label;
        // Every prompt has to show the word in some label; otherwise the checks below would have
        // nothing to look at.
        QVERIFY(shown);
        if (asText) {
            // The label's own text may be escaped, so it is laid out first and compared as the
            // user would read it, image path included.
            QTextDocument doc;
            sentencetest::layOut(shown, doc);
            QVERIFY2(doc.toPlainText().contains(text), qPrintable(shown->text()));
        } else {
            QVERIFY2(!shown->text().contains(image), qPrintable(shown->text()));
            // An escaped bracket would mean that the tags were shown as characters instead of
            // working as markup.
            QVERIFY2(!shown->text().contains("&lt;"), qPrintable(shown->text()));
        }
        QVERIFY2(shown->sizeHint().height() < 300, qPrintable(QString::number(shown->sizeHint().height())));
    }

    // The challenge message wraps inside the 400-pixel window, which grows
    // only as far as the message needs.
    void challengeMessageWraps_data() {
        QTest::addColumn<QString>("message");
        // Whether the message needs a window higher than 200 pixels.
        QTest::addColumn<bool>("taller");
        QTest::newRow("one line's worth") << "Enter the passcode from your token" << false;
        QTest::newRow("a paragraph")
            << QString("Wrong passcode. Enter the passcode from your token, then press OK. ").repeated(4)
            << true;
    }
    void challengeMessageWraps() {
        QFETCH(QString, message);
        QorVqUIChallengeDialog dlg(message, 1);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QLabel *label = qorguitest::childWithText<QLabel>(&dlg, message);
        QVERIFY(label);
        QCOMPARE(dlg.width(), 400);
        // The short message must stay within 200 pixels and the repeated one must exceed them, so
        // the window grows only when it has to.
        QTEST(dlg.height() > 200, "taller");
        QVERIFY2(label->geometry().right() < dlg.width(),
                 qPrintable(QString::number(label->geometry().right())));
        // The label needs no more height at its real width than it has, so no wrapped line is cut
        // off.
        QVERIFY(label->heightForWidth(label->width()) <= label->height());
        QVERIFY(label->geometry().bottom() < dlg.height());
    }

    void confirmGrowsWithMessage() {
        QorVqUIConfirmDialog shortOne("Refresh the connection?");
        QorVqUIConfirmDialog longOne(QString("The server certificate could not be verified. ").repeated(12),
                                     true);
        shortOne.show();
        longOne.show();
        QVERIFY(QTest::qWaitForWindowExposed(&longOne));
        // The long message has 552 characters. It may widen the window to less than double and
        // must take the rest of its room in height.
        QVERIFY(longOne.width() < 2 * shortOne.width());
        QVERIFY(longOne.height() > shortOne.height());
    }

    // Not a check: pictures of every prompt for a person to look at.
    void screenshots() {
        const QString dir = qEnvironmentVariable("QOR_SCREENS_DIR");
        // Skips before any dialog is built, so a normal run shows none of these windows.
        if (dir.isEmpty())
            QSKIP("QOR_SCREENS_DIR not set");
        QVERIFY(QDir().mkpath(dir));
        // The first part of each pair becomes the file name, so two equal names would overwrite
        // each other's picture.
        const QList<QPair<QString, QDialog *>> shots = {
            {"portal", new QorVqUIPortalDialog("vpn.example.com", "")},
            {"portal-error",
             new QorVqUIPortalDialog("vpn.example.com",
                                     "Could not reach the portal vpn.example.com. Check the address and your "
                                     "network connection, then try again.")},
            {"gateway", new QorVqUIGatewaySelectDialog({"gw-east.example.com", "gw-west.example.com"})},
            {"challenge", new QorVqUIChallengeDialog("Enter the code from your token", 1)},
            {"challenge-long", new QorVqUIChallengeDialog(
                                   "Wrong passcode. Enter the passcode from your token, then press OK. The "
                                   "code changes every 30 seconds.",
                                   1)},
            {"password", new QorVqUIChangePasswordDialog(SERVER_PORTAL, "alice", "portal.example.com",
                                                         "Your password has expired.")},
            {"certlist", new QorVqUICertSelectDialog()},
            {"certpasscode",
             new QorVqUICertPasscodeDialog("Please enter the passcode for the client certificate "
                                           "alice@example.com")},
            {"confirm", new QorVqUIConfirmDialog("Do you want to clear the saved credentials?")},
            {"confirm-blocked",
             new QorVqUIConfirmDialog("The server certificate of gw-east.example.com is not trusted. The "
                                      "connection cannot continue.",
                                      false)},
            {"reason", new QorVqUIDisableReasonDialog()},
            {"ticket",
             new QorVqUIDisableTicketDialog("portal.example.com", "4711-2", "The ticket was not accepted.")},
        };
        for (const auto &shot : shots) {
            // The list's constructor takes no names, so they are set here; for the other dialogs
            // the cast gives null.
            if (auto *list = qobject_cast<QorVqUICertSelectDialog *>(shot.second))
                list->setCertList({"alice@example.com (Corporate CA)", "alice (Device CA)"});
            shot.second->show();
            QVERIFY(QTest::qWaitForWindowExposed(shot.second));
            // Fills the fields that take input, so the pictures show them in use; a disabled field
            // keeps its text.
            for (QLineEdit *e : shot.second->findChildren<QLineEdit *>())
                if (e->isEnabled())
                    QTest::keyClicks(e, "secret");
            QCoreApplication::sendPostedEvents();  // pending layout and repaints
            QVERIFY(shot.second->grab().save(dir + "/" + shot.first + ".png"));
            // No dialog is answered here, so each is deleted by hand before the next one is shown.
            delete shot.second;
        }
    }
};

QTEST_MAIN(TestPrompts)
#include "test_prompts.moc"
