// What the agent asks on a link, in order, with its lifetime: of two prompts
// in one read the newer is in front with the focus; what comes during the
// handshake is shown after the last state (what that answer states anew is
// dropped, a sign-in step only by the answer of its window), its windows
// before the answer's and the step waiting in front; the list's bounds, by
// kind and for the handshake (never a step for others); the read in which the
// last state was asked never answers it; and a lost link takes what is held
// with it.
#include <QApplication>

#include "CTranslate.h"
#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUILinkAsks.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int displayState(QorVqUI &w) { return w.m_nDisplayState; }
    static QObject *link(QorVqUI &w) { return w.m_pLinkContext; }
    static QWidget *challenge(QorVqUI &w) { return w.m_pChallengeDialog; }
    static QWidget *changePassword(QorVqUI &w) { return w.m_pChangePasswordDialog; }
    static QWidget *gatewayList(QorVqUI &w) { return w.m_pGatewaySelectDialog; }
    static QWidget *certWarning(QorVqUI &w) { return w.m_pConfirmDialog; }
    static QWidget *mfa(QorVqUI &w) { return w.m_pMfaDialog; }
};
using Probe = QorVqUITestProbe;
using Asks = QorVqUILinkAsks;

namespace {

QString Reply(const QString &body) {
    return QStringLiteral("<response>") + body + QStringLiteral("</response>");
}

QString Challenge(const QString &message) {
    return Reply(QStringLiteral("<type>challenge</type><message>") + message + QStringLiteral("</message>"));
}

QString SignInForm() {
    return Reply(QStringLiteral("<type>user_credential</type><server>") + mwtest::kPortal +
                 QStringLiteral("</server><auth-message>Enter login credentials</auth-message>"
                                "<username-label>Username</username-label><password-label>Password"
                                "</password-label><user-name>bob</user-name>"));
}

QString PasswordChange() {
    return Reply(
        QStringLiteral("<type>change-password</type><user-name>bob</user-name><change-password-type>"
                       "portal</change-password-type>"));
}

QString GatewayList() {
    return Reply(
        QStringLiteral("<type>select_gateway</type><gateway-list><gateway><name>east</name></gateway>"
                       "<gateway><name>west</name></gateway></gateway-list>"));
}

QString CertWarning() {
    return Reply(QStringLiteral("<type>invalid_server_cert</type><server>") + mwtest::kPortal +
                 QStringLiteral("</server><can-continue>yes</can-continue>"));
}

QString DisablePasscode() {
    return Reply(QStringLiteral("<type>disable</type><disable-type>provide-passcode</disable-type>"));
}

QString MfaNotice(const QString &message) {
    return Reply(
        QStringLiteral("<type>mfa-notification</type><mfa-notification-msg>") + message +
        QStringLiteral("</mfa-notification-msg><mfa-auth-url>https://mfa.example.com/auth</mfa-auth-url>"));
}

QByteArray Frames(const QStringList &texts) {
    QByteArray out;
    for (const QString &t : texts)
        out += FakeAgent::frame(t.toUtf8());
    return out;
}

enum Window { kChallenge, kSignIn, kChangePassword, kGatewayList, kCertWarning };

QWidget *WindowOf(QorVqUI &w, int which) {
    switch (which) {
        case kChallenge:
            return Probe::challenge(w);
        case kSignIn:
            return Probe::displayState(w) == DISPLAY_SIGN_IN ? &w : nullptr;
        case kChangePassword:
            return Probe::changePassword(w);
        case kGatewayList:
            return Probe::gatewayList(w);
        case kCertWarning:
            return Probe::certWarning(w);
    }
    return nullptr;
}

}  // namespace

class TestLinkAsks : public QObject {
    Q_OBJECT
    std::unique_ptr<mwtest::MainWindowRig> m_rig;
    QorVqUI &w() { return *m_rig->window; }

    // Starts with no answers: the test pushes the handshake's.
    bool startBare() {
        m_rig.reset(new mwtest::MainWindowRig);
        return m_rig->start(QString(), {}) && m_rig->waitRequest("get_config");
    }

private Q_SLOTS:
    void initTestCase() {
        if (!mwtest::MainWindowRig::prepareSuite(10))
            QSKIP("needs the test user and the style sheets");
    }
    void cleanup() {
        m_rig.reset();
        qorguitest::flushDeletes();
    }

    // One read of an older and a newer prompt: the newer is shown last, in
    // front with the focus, whatever kinds they are; the older stays behind.
    void newerPromptInFront_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<int>("older");
        QTest::addColumn<int>("newer");
        QTest::newRow("challenge, sign-in form")
            << QStringList{Challenge("code 1"), SignInForm()} << int(kChallenge) << int(kSignIn);
        QTest::newRow("challenge, password change")
            << QStringList{Challenge("code 2"), PasswordChange()} << int(kChallenge) << int(kChangePassword);
        QTest::newRow("challenge, gateway list")
            << QStringList{Challenge("code 3"), GatewayList()} << int(kChallenge) << int(kGatewayList);
        QTest::newRow("challenge, certificate warning")
            << QStringList{Challenge("code 4"), CertWarning()} << int(kChallenge) << int(kCertWarning);
        QTest::newRow("disable passcode, password change")
            << QStringList{DisablePasscode(), PasswordChange()} << int(kChallenge) << int(kChangePassword);
        QTest::newRow("password change, challenge")
            << QStringList{PasswordChange(), Challenge("code 5")} << int(kChangePassword) << int(kChallenge);
        QTest::newRow("certificate warning, challenge")
            << QStringList{CertWarning(), Challenge("code 6")} << int(kCertWarning) << int(kChallenge);
    }
    void newerPromptInFront() {
        QFETCH(QStringList, texts);
        QFETCH(int, older);
        QFETCH(int, newer);
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        QVERIFY(m_rig->agent.pushRaw(Frames(texts)));
        QVERIFY(m_rig->roundTrip());
        QVERIFY2(WindowOf(w(), older), "the older prompt was never made");
        QWidget *front = WindowOf(w(), newer);
        QVERIFY2(front && front->isVisible(), "the newer prompt is not shown");
        QTRY_COMPARE(QApplication::activeWindow(), front);
    }

    // A notice that comes before the last state's answer is shown after it,
    // wherever it comes: with the configuration's answer, between the two
    // answers, or in the answer's own write. What the answer states anew (a
    // status, a step) is dropped.
    void noticeBeforeTheLastStateShown_data() {
        QTest::addColumn<int>("where");
        QTest::newRow("with the configuration") << 0;
        QTest::newRow("between the answers") << 1;
        QTest::newRow("before the answer, in its write") << 2;
    }
    void noticeBeforeTheLastStateShown() {
        QFETCH(int, where);
        QVERIFY(startBare());
        const QString notice = MfaNotice(QStringLiteral("Approve the sign-in on your phone"));
        const QString stale = mwtest::Status(QStringLiteral("Connecting"), mwtest::kPortal);
        QVERIFY(m_rig->agent.pushRaw(Frames(where == 0 ? QStringList{mwtest::ConfigOnDemand(), stale, notice}
                                                       : QStringList{mwtest::ConfigOnDemand()})));
        QVERIFY2(m_rig->waitRequest("retrieve-last-state"), "the last state was never asked");
        if (where == 1) {
            // (A status there would be as good as the answer: the newest.)
            QVERIFY(m_rig->agent.pushRaw(Frames({notice})));
            QVERIFY(m_rig->roundTrip());
            QCOMPARE(Probe::handshakeStep(w()), int(QorVqUI::HANDSHAKE_LAST_STATE));
        }
        QVERIFY(m_rig->agent.pushRaw(Frames(where == 2 ? QStringList{notice, mwtest::LastStateNotConnected()}
                                                       : QStringList{mwtest::LastStateNotConnected()})));
        QVERIFY(m_rig->waitHandshakeDone());
        QVERIFY(m_rig->roundTrip());
        QVERIFY2(Probe::mfa(w()) && Probe::mfa(w())->isVisible(), "the notice was lost to the handshake");
        QVERIFY(mwtest::showsText(Probe::mfa(w()), QStringLiteral("Approve the sign-in on your phone")));
        QCOMPARE(Probe::displayState(w()), int(DISPLAY_NOT_CONNECTED));
        QCOMPARE(Asks::of(Probe::link(w()))->keptCount(), 0);
    }

    // The answer replays a challenge; a notice kept from before it is shown
    // too, behind it: the step the agent waits on is the one in front.
    void answerStepInFrontOfWhatCameBefore() {
        QVERIFY(startBare());
        QVERIFY(m_rig->agent.pushRaw(Frames({mwtest::ConfigOnDemand(), MfaNotice("approve")})));
        QVERIFY(m_rig->waitRequest("retrieve-last-state"));
        QVERIFY(m_rig->agent.pushRaw(Frames({Challenge("the code, please")})));
        QVERIFY(m_rig->waitHandshakeDone());
        QVERIFY(m_rig->roundTrip());
        QVERIFY(Probe::mfa(w()) && Probe::mfa(w())->isVisible());
        QWidget *challenge = Probe::challenge(w());
        QVERIFY(challenge && challenge->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), challenge);
    }

    // The read in which the last state is asked came before the request went:
    // no frame of it is taken as the answer, a status there is dropped (the
    // answer states it anew), a step and a notice kept; the next read answers.
    void readThatAskedNeverAnswers() {
        QorVqUISocket sock;
        QObject link;
        auto *asks = new Asks(&link, &sock);
        QStringList verdicts;
        connect(&sock, &QorVqUISocket::dataReceived, &link, [&](const QString &text) {
            const QString type = FakeAgent::typeOf(text);
            if (text.contains(QLatin1String("get_config"))) {
                asks->noteLastStateAsked();
                verdicts << "asked";
            } else if (asks->canBeLastState(type)) {
                verdicts << "answer " + type;
            } else {
                asks->keepUntilLastState(text, type, true);
                verdicts << "not " + type;
            }
        });
        const QString config = Reply("<type>get_config</type>");
        sock.handleReadForTest(Frames(
            {config, mwtest::Status("Connected", mwtest::kPortal), MfaNotice("approve"), Challenge("c")}));
        QCOMPARE(verdicts, (QStringList{"asked", "not status", "not mfa-notification", "not challenge"}));
        QCOMPARE(asks->keptCount(), 2);  // the notice and the step; the status is stated anew
        verdicts.clear();
        sock.handleReadForTest(Frames({MfaNotice("again"), mwtest::LastStateNotConnected()}));
        QCOMPARE(verdicts, (QStringList{"not mfa-notification", "answer status"}));
        QCOMPARE(asks->keptCount(), 3);
    }

    // What the handshake keeps is bounded: the newest few of a type, the
    // newest of all, handed on in the order they came. Over the bound what no
    // route takes goes before a notice, and a sign-in step goes only for a
    // newer one of its window, or when the answer is one of its window.
    void handshakeKeepsTheNewestWithinItsBounds_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stepHandedOn");
        QTest::newRow("a status answers") << "status" << true;
        QTest::newRow("a sign-in form answers") << "user_credential" << true;
        QTest::newRow("the challenge answers") << "challenge" << false;
    }
    void handshakeKeepsTheNewestWithinItsBounds() {
        QFETCH(QString, answer);
        QFETCH(bool, stepHandedOn);
        QorVqUISocket sock;
        QObject link;
        auto *asks = new Asks(&link, &sock);
        asks->keepUntilLastState(Challenge("old"), "challenge", true);
        asks->keepUntilLastState(Challenge("new"), "challenge", true);
        for (int i = 0; i < 50; ++i)
            asks->keepUntilLastState(MfaNotice(QString::number(i)), "mfa-notification", true);
        QCOMPARE(asks->keptCount(), 1 + Asks::kMaxKeptOfType);
        for (int i = 0; i < 100; ++i)
            asks->keepUntilLastState(QStringLiteral("t%1").arg(i), QStringLiteral("type%1").arg(i), false);
        QCOMPARE(asks->keptCount(), Asks::kMaxKept);
        QStringList routed;
        bool taken = false;
        asks->takeLastState(
            answer, [&] { taken = true; }, [&](const QString &m) { routed << m; });
        QVERIFY(taken);
        QStringList expected;
        if (stepHandedOn)
            expected << Challenge("new");
        for (int i = 50 - Asks::kMaxKeptOfType; i < 50; ++i)
            expected << MfaNotice(QString::number(i));
        for (int i = 100 - (Asks::kMaxKept - 1 - Asks::kMaxKeptOfType); i < 100; ++i)
            expected << QStringLiteral("t%1").arg(i);
        QCOMPARE(routed, expected);
        QCOMPARE(asks->keptCount(), 0);
    }

    // A sign-in step followed by a notice in the read of the configuration,
    // answered by a status (an agent that answers a notice last sent so):
    // the step is not lost to the handshake, and it is in front of the
    // notice that came after it.
    void stepBeforeANoticeOutlivesAStatusAnswer_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("window");
        QTest::newRow("challenge") << Challenge("Enter the code from your token") << int(kChallenge);
        QTest::newRow("password change") << PasswordChange() << int(kChangePassword);
        QTest::newRow("gateway list") << GatewayList() << int(kGatewayList);
        QTest::newRow("certificate warning") << CertWarning() << int(kCertWarning);
    }
    void stepBeforeANoticeOutlivesAStatusAnswer() {
        QFETCH(QString, step);
        QFETCH(int, window);
        QVERIFY(startBare());
        QVERIFY(m_rig->agent.pushRaw(Frames({mwtest::ConfigOnDemand(), step, MfaNotice("approve")})));
        QVERIFY2(m_rig->waitRequest("retrieve-last-state"), "the last state was never asked");
        QVERIFY(m_rig->agent.pushRaw(Frames({mwtest::LastStateNotConnected()})));
        QVERIFY(m_rig->waitHandshakeDone());
        QVERIFY(m_rig->roundTrip());
        QWidget *prompt = WindowOf(w(), window);
        QVERIFY2(prompt && prompt->isVisible(), "the step was lost to the handshake");
        QVERIFY2(Probe::mfa(w()) && Probe::mfa(w())->isVisible(), "the notice was lost to the handshake");
        QTRY_COMPARE(QApplication::activeWindow(), prompt);
    }

    // Of each kind one read holds only the last `keep` asked: fifty popups
    // hold three, fifty challenges one, and those are what is shown, in order.
    void eachKindHoldsOnlyItsLast() {
        QorVqUISocket sock;
        QObject link;
        (void)new Asks(&link, &sock);
        QStringList shown;
        int mostHeld = 0;
        int asked = 0;
        connect(&sock, &QorVqUISocket::dataReceived, &link, [&](const QString &text) {
            const int i = asked++;
            const bool popup = text.contains(QLatin1String("popup"));
            QVERIFY(Asks::hold(
                &link, &sock, popup ? Asks::Kind::Popup : Asks::Kind::Challenge,
                [&shown, i, popup] {
                    shown << QStringLiteral("%1 %2").arg(popup ? "popup" : "challenge").arg(i);
                },
                popup ? 3 : 1));
            mostHeld = std::max(mostHeld, Asks::heldCount(&link));
        });
        QStringList texts;
        for (int i = 0; i < 100; ++i)
            texts << (i % 2 ? QStringLiteral("<response><type>challenge</type></response>")
                            : QStringLiteral("<response><type>popup</type></response>"));
        sock.handleReadForTest(Frames(texts));
        QCOMPARE(asked, 100);
        QCOMPARE(mostHeld, 4);
        QCOMPARE(shown, (QStringList{"popup 94", "popup 96", "popup 98", "challenge 99"}));
        QCOMPARE(Asks::heldCount(&link), 0);
    }

    // The link lost in the handshake takes what it kept: the next link's
    // handshake shows none of it.
    void lostLinkTakesWhatWasKept() {
        QVERIFY(startBare());
        QVERIFY(m_rig->agent.pushRaw(Frames({mwtest::ConfigOnDemand(), MfaNotice("of the old link")})));
        QVERIFY(m_rig->waitRequest("retrieve-last-state"));
        QTRY_COMPARE(Asks::of(Probe::link(w())) ? Asks::of(Probe::link(w()))->keptCount() : -1, 1);
        m_rig->agent.setReplies(QStringLiteral("get_config"), {mwtest::ConfigOnDemand()});
        m_rig->agent.setReplies(QStringLiteral("retrieve-last-state"), {mwtest::LastStateNotConnected()});
        m_rig->agent.dropClient();
        QVERIFY2(QTest::qWaitFor([&] { return m_rig->agent.connectionCount() >= 2; }, qorguitest::kWaitMs),
                 "the link never came back");
        QVERIFY(m_rig->waitHandshakeDone());
        QVERIFY(m_rig->roundTrip());
        QVERIFY(Probe::mfa(w()) == nullptr);
    }
};

QTEST_MAIN(TestLinkAsks)
#include "test_link_asks.moc"
