// The questions and prompts that take the connection down, by keys against
// the fake agent: Refresh Connection's question (No is its default under the
// warning image, and Yes shows the renewal until the agent's new state), and
// the passcode and override-ticket prompts of a disconnect (titled so, with a
// Cancel that sends nothing, and a line once the agent refused what was sent).
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "QorVqUIChallengeDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QString title(QorVqUI &w) { return w.m_pTitleLabel->text(); }
    static QorVqUIConfirmDialog *confirm(QorVqUI &w) { return w.m_pConfirmDialog; }
    static QorVqUIChallengeDialog *passcode(QorVqUI &w) { return w.m_pChallengeDialog; }
    static QorVqUIDisableTicketDialog *ticket(QorVqUI &w) { return w.m_pDisableTicketDialog; }
    static void refresh(QorVqUI &w) { w.m_pRefreshAct->trigger(); }
    static void disconnectFromMenu(QorVqUI &w) { w.onMenuDisable(); }
    static void gatewayChallenge(QorVqUI &w) { w.showChallengeDialog(QStringLiteral("Enter the code")); }
};
using P = QorVqUITestProbe;
using mwtest::MainWindowRig;

namespace {

const QString kRefused = QStringLiteral("The passcode was not accepted. Please try again.");
const QString kTicketRefused = QStringLiteral("The ticket was not accepted. Please try again.");

QString ConnectedStatus() {
    return mwtest::Status(
        QStringLiteral("Connected"), mwtest::kPortal, false, false,
        QStringLiteral("<gateway-list><gateway><name>gw-east</name><ip>192.0.2.2</ip><tunnel>yes</tunnel>"
                       "<auth>yes</auth><internal>no</internal></gateway></gateway-list>"));
}
// The agent's disable reply of a kind (its passcode demand reads the same
// whether none was sent yet or the one sent was wrong).
QString DisableReply(const char *kind, const QString &rest = QString()) {
    return QStringLiteral("<response><type>disable</type><disable-type>%1</disable-type>%2</response>")
        .arg(QLatin1String(kind), rest);
}
QString PasscodeDemand() {
    return DisableReply("provide-passcode",
                        QStringLiteral("<prompt>Please enter correct passcode for disconnecting</prompt>"));
}

bool Shows(QWidget *dialog) {
    if (!dialog)
        return false;
    QApplication::setActiveWindow(dialog);
    return QTest::qWaitForWindowActive(dialog);
}

bool ShowsText(QWidget *dialog, const QString &text) {
    for (QLabel *label : dialog->findChildren<QLabel *>())
        if (label->text() == text && label->isVisibleTo(dialog))
            return true;
    return false;
}

}  // namespace

class TestDisconnectPrompts : public QObject {
    Q_OBJECT
    std::unique_ptr<MainWindowRig> m_rig;
    QorVqUI &w() { return *m_rig->window; }
    int disables() const { return m_rig->count(QStringLiteral("disable")); }
    // Waits for the new prompt the agent's text opens in place of old.
    template <class Dialog>
    Dialog *promptAfter(const QString &text, Dialog *(*field)(QorVqUI &), const QObject *old) {
        if (!m_rig->push(text) ||
            !QTest::qWaitFor([&] { return field(w()) && static_cast<QObject *>(field(w())) != old; }, 5000))
            return nullptr;
        return Shows(field(w())) ? field(w()) : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(MainWindowRig::prepareSuite()); }
    void init() {
        m_rig.reset(new MainWindowRig);
        QVERIFY(m_rig->startDone<P>(mwtest::ConfigAlwaysOn(), {mwtest::Status(QStringLiteral("Disconnected"),
                                                                              mwtest::kPortal, false)}));
        QVERIFY(m_rig->push(ConnectedStatus()));
        QTRY_COMPARE(P::title(w()), QStringLiteral("Connected"));
        m_rig->agent.clearRequests();
    }
    void cleanup() {
        m_rig.reset();
        qorguitest::flushDeletes();
    }

    // Return at once on the question keeps the connection; Yes shows
    // "Connecting..." until the agent's state comes.
    void refreshAsksAsSignOutAsks() {
        P::refresh(w());
        QPointer<QorVqUIConfirmDialog> question = P::confirm(w());
        QVERIFY(Shows(question));
        auto *no = qorguitest::childWithText<QPushButton>(question, "No");
        QVERIFY(no->isDefault());
        QTRY_COMPARE(question->focusWidget(), static_cast<QWidget *>(no));
        const QImage warning = QPixmap(QStringLiteral(":/Images/vq-large-images/vq-warning-200.png"))
                                   .scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                   .toImage();
        bool drawn = false;
        for (QLabel *label : question->findChildren<QLabel *>())
            drawn = drawn || label->pixmap(Qt::ReturnByValue).toImage() == warning;
        QVERIFY2(drawn, "no warning image");
        QTest::keyClick(question->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!question);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count(QStringLiteral("rediscovery")) + m_rig->count(QStringLiteral("connect")), 0);
        QCOMPARE(P::title(w()), QStringLiteral("Connected"));

        P::refresh(w());
        question = P::confirm(w());
        QVERIFY(Shows(question));
        QTest::mouseClick(qorguitest::childWithText<QPushButton>(question, "Yes"), Qt::LeftButton);
        QVERIFY(m_rig->waitRequest(QStringLiteral("rediscovery")) ||
                m_rig->waitRequest(QStringLiteral("connect")));
        QCOMPARE(P::title(w()), QStringLiteral("Connecting..."));
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(P::title(w()), QStringLiteral("Connecting..."));  // until the agent says more
        QVERIFY(m_rig->push(ConnectedStatus()));
        QTRY_COMPARE(P::title(w()), QStringLiteral("Connected"));
    }

    // The passcode prompt names the disconnect, keeps the agent's question in
    // its own words, and its Cancel (Tab, Return) sends nothing; a passcode
    // the agent refuses brings it back with the line that says so.
    void passcodePrompt() {
        P::disconnectFromMenu(w());
        QVERIFY(m_rig->waitRequest(QStringLiteral("disable")));
        QPointer<QorVqUIChallengeDialog> prompt = promptAfter(PasscodeDemand(), &P::passcode, nullptr);
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("Disconnect Corvane"));
        QVERIFY(ShowsText(prompt, QStringLiteral("Disconnect Corvane")));
        QVERIFY(ShowsText(prompt, QStringLiteral("Please enter a passcode")));
        QVERIFY2(!ShowsText(prompt, kRefused), "a first demand said the passcode was refused");
        QTest::keyClick(prompt->focusWidget(), Qt::Key_Tab);
        QCOMPARE(prompt->focusWidget(), qorguitest::childWithText<QPushButton>(prompt, "Cancel"));
        QTest::keyClick(prompt->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!prompt);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(disables(), 1);

        P::disconnectFromMenu(w());
        QVERIFY(m_rig->waitRequest(QStringLiteral("disable"), 2));
        prompt = promptAfter(PasscodeDemand(), &P::passcode, nullptr);
        QVERIFY(prompt);
        QVERIFY2(!ShowsText(prompt, kRefused),
                 "a demand after a bare disconnect said the passcode was refused");
        QTest::keyClicks(prompt->focusWidget(), QStringLiteral("4711"));
        QTest::keyClick(prompt->focusWidget(), Qt::Key_Return);
        QVERIFY(m_rig->waitRequest(QStringLiteral("disable"), 3));
        QVERIFY(m_rig->agent.requests().last().contains(QStringLiteral("<passcode>4711</passcode>")));
        QPointer<QorVqUIChallengeDialog> again = promptAfter(PasscodeDemand(), &P::passcode, prompt.data());
        QVERIFY(again);
        QVERIFY2(ShowsText(again, kRefused), "the refused passcode was not said");
        QVERIFY(ShowsText(again, QStringLiteral("Please enter a passcode")));
        QTest::keyClick(again->focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!again);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(disables(), 3);

        // A sign-in challenge stays as it was: its own title, no Cancel.
        P::gatewayChallenge(w());
        QVERIFY(Shows(P::passcode(w())));
        QCOMPARE(P::passcode(w())->windowTitle(), QStringLiteral("Corvane Challenge"));
        QVERIFY(!qorguitest::childWithText<QPushButton>(P::passcode(w()), "Cancel"));
    }

    // The override ticket: Cancel sends nothing; a refused ticket (its own
    // kind, with the agent's words) is said.
    void ticketPrompt() {
        const QString demand = QStringLiteral("<portal>") + mwtest::kPortal +
                               QStringLiteral("</portal><disable-request-num>42</disable-request-num>");
        QPointer<QorVqUIDisableTicketDialog> prompt =
            promptAfter(DisableReply("provide-ticket", demand), &P::ticket, nullptr);
        QVERIFY(prompt);
        QVERIFY(prompt->windowTitle().startsWith(QStringLiteral("Disconnect Corvane")));
        QVERIFY(!ShowsText(prompt, kTicketRefused));
        QTest::mouseClick(qorguitest::childWithText<QPushButton>(prompt, "Cancel"), Qt::LeftButton);
        QTRY_VERIFY(!prompt);
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(disables(), 0);

        prompt = promptAfter(DisableReply("provide-ticket", demand), &P::ticket, nullptr);
        QVERIFY(prompt);
        QTest::keyClicks(prompt->focusWidget(), QStringLiteral("T-1"));
        QTest::keyClick(prompt->focusWidget(), Qt::Key_Return);
        QVERIFY(m_rig->waitRequest(QStringLiteral("disable")));
        QPointer<QorVqUIDisableTicketDialog> again = promptAfter(
            DisableReply("ticket-validate", demand + QStringLiteral("<error>Unknown ticket</error>")),
            &P::ticket, prompt.data());
        QVERIFY(again);
        QVERIFY2(ShowsText(again, kTicketRefused), "the refused ticket was not said");
        QVERIFY(ShowsText(again, QStringLiteral("Unknown ticket")));
    }
};

QTEST_MAIN(TestDisconnectPrompts)
#include "test_disconnect_prompts.moc"
