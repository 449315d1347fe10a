// What one read of the agent brings, against the fake agent: the windows it
// asks for are shown when the read has been handled, in the order asked,
// whatever part of a frame is still to come, and only what will be shown is
// held; a from-cli start does not map the window a prompt of the same answer
// hides; steps before the last state, which states them anew, are dropped
// with a log line; and the socket with the link's list reads in time linear
// in the frames.
#include <QElapsedTimer>

#include "CTranslate.h"
#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUILinkAsks.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QorVqUIChallengeDialog *challenge(QorVqUI &w) { return w.m_pChallengeDialog; }
    static QorVqUIAuthenticateDialog *mfa(QorVqUI &w) { return w.m_pMfaDialog; }
    static QObject *link(QorVqUI &w) { return w.m_pLinkContext; }
    static constexpr int kMaxOpenPopups = QorVqUI::kMaxOpenPopups;
};
using Probe = QorVqUITestProbe;

namespace {

QString popupNotice(const QString &message) {
    return mwtest::HipNotice(message);
}

QString challenge(const QString &message) {
    return QStringLiteral("<response><type>challenge</type><message>") + message +
           QStringLiteral(
               "</message><gateway></gateway><portal-status>Connected</"
               "portal-status><last-url>vpn.example.com"
               "</last-url><disable>no</disable><on-demand>yes</on-demand><qor-fips-initialization-status>0"
               "</qor-fips-initialization-status></response>");
}

QString passcodePrompt() {
    return QStringLiteral(
        "<response><type>disable</type><disable-type>provide-passcode</disable-type></response>");
}

QString mfaNotice(const QString &message) {
    return QStringLiteral("<response><type>mfa-notification</type><mfa-notification-msg>") + message +
           QStringLiteral(
               "</mfa-notification-msg><mfa-auth-url>https://mfa.example.com/auth</mfa-auth-url></response>");
}

QByteArray frames(const QStringList &texts) {
    QByteArray out;
    for (const QString &t : texts)
        out += FakeAgent::frame(t.toUtf8());
    return out;
}

bool anyPopupShows(QorVqUI &w, const QString &text) {
    for (auto *d : mwtest::popupsOf(w))
        if (d->isVisible() && mwtest::showsText(d, text))
            return true;
    return false;
}

// Counts the window's Show events.
class ShowCounter : public QObject {
public:
    int shows = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Show)
            ++shows;
        return false;
    }
};

}  // namespace

class TestMainWindowReads : public QObject {
    Q_OBJECT
    std::unique_ptr<mwtest::MainWindowRig> m_rig;

    QorVqUI &w() { return *m_rig->window; }
    QorVqUISocket *socket() { return w().findChild<QorVqUISocket *>(); }

    // The GUI thread's time to take reads of size bytes (one read for 0) of
    // n small notices through the socket and a coalescer asked once a frame,
    // as the window asks; the best of two runs.
    static qint64 readCost(int n, int readSize) {
        QByteArray stream;
        for (int i = 0; i < n; ++i)
            stream += FakeAgent::frame(popupNotice(QStringLiteral("word%1").arg(i)).toUtf8());
        qint64 best = -1;
        for (int run = 0; run < 2; ++run) {
            QorVqUISocket sock;
            QObject link;
            int shown = 0;
            connect(&sock, &QorVqUISocket::dataReceived, &link, [&] {
                (void)QorVqUILinkAsks::hold(
                    &link, &sock, QorVqUILinkAsks::Kind::Popup, [&] { ++shown; }, 3);
            });
            const int step = readSize > 0 ? readSize : stream.size();
            const qint64 start = mwtest::threadCpuMs();
            for (int pos = 0; pos < stream.size(); pos += step)
                sock.handleReadForTest(stream.mid(pos, step));
            const qint64 cost = mwtest::threadCpuMs() - start;
            if (QorVqUILinkAsks::heldCount(&link) != 0 || shown < 3)
                return -1;
            best = best < 0 ? cost : std::min(best, cost);
        }
        return best;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(mwtest::MainWindowRig::prepareSuite(10)); }
    void cleanup() { m_rig.reset(); }

    // Three notices, a challenge and the first bytes of the next frame in one
    // write: all four show while the frame stays open.
    void shownWhileAFrameStaysOpen() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        QByteArray write = frames({popupNotice("notice 1"), popupNotice("notice 2"), popupNotice("notice 3"),
                                   challenge("challenge 4")});
        write += FakeAgent::frame(popupNotice("notice 5").toUtf8()).left(20);
        QVERIFY(m_rig->agent.pushRaw(write));
        QTRY_VERIFY2(Probe::challenge(w()) && Probe::challenge(w())->isVisible(),
                     "the challenge never showed");
        QVERIFY(mwtest::showsText(Probe::challenge(w()), "challenge 4"));
        for (const char *n : {"notice 1", "notice 2", "notice 3"})
            QVERIFY2(anyPopupShows(w(), n), n);
    }

    // Each of 400 writes ends 20 bytes into the next frame: each write's
    // notice shows with its read, and what is held stays within what is shown.
    void heldStaysBoundedWhileFramesStayOpen() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        constexpr int kWrites = 400;
        constexpr int kCut = 20;
        QorVqUISocket *sock = socket();
        QVERIFY(sock);
        int delivered = 0;
        int mostHeld = 0;
        // After the window's own handler: what the frame left held.
        connect(sock, &QorVqUISocket::dataReceived, this, [&] {
            ++delivered;
            mostHeld = std::max(mostHeld, QorVqUILinkAsks::heldCount(Probe::link(w())));
        });
        const QString pad(4000, QLatin1Char('x'));
        QByteArray open = FakeAgent::frame(popupNotice("notice 0 " + pad).toUtf8());
        QVERIFY(m_rig->agent.pushRaw(open.left(kCut)));
        for (int i = 1; i <= kWrites; ++i) {
            const QByteArray next =
                FakeAgent::frame(popupNotice(QStringLiteral("notice %1 ").arg(i) + pad).toUtf8());
            QVERIFY(m_rig->agent.pushRaw(open.mid(kCut) + next.left(kCut)));
            open = next;
            QVERIFY2(QTest::qWaitFor([&] { return delivered >= i; }, qorguitest::kWaitMs),
                     qPrintable(QStringLiteral("frame %1 never came").arg(i)));
            QCOMPARE(QorVqUILinkAsks::heldCount(Probe::link(w())), 0);
        }
        QVERIFY2(mostHeld <= Probe::kMaxOpenPopups, qPrintable(QString::number(mostHeld)));
        QVERIFY(mwtest::popupsOf(w()).size() <= Probe::kMaxOpenPopups);
        QTRY_VERIFY2(anyPopupShows(w(), QStringLiteral("notice %1 ").arg(kWrites - 1)),
                     "the last whole notice never showed while the next frame stayed open");
    }

    // The challenge and the disable passcode share a window: of the two in
    // one write, the one asked last is the one left, and its answer goes to
    // the request it belongs to.
    void lastAskedIsTheOneLeft_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("answerType");
        QTest::newRow("challenge, then passcode")
            << QStringList{challenge("challenge 1"), passcodePrompt()} << "Please enter a passcode"
            << "disable";
        QTest::newRow("passcode, then challenge")
            << QStringList{passcodePrompt(), challenge("challenge 2")} << "challenge 2"
            << "challenge";
    }
    void lastAskedIsTheOneLeft() {
        QFETCH(QStringList, texts);
        QFETCH(QString, shown);
        QFETCH(QString, answerType);
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        QVERIFY(m_rig->agent.pushRaw(frames(texts)));
        QVERIFY(m_rig->roundTrip());
        QPointer<QorVqUIChallengeDialog> dialog = Probe::challenge(w());
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY2(mwtest::showsText(dialog, shown), qPrintable(shown));
        int open = 0;
        for (auto *d : w().findChildren<QorVqUIChallengeDialog *>())
            open += d->isVisible() ? 1 : 0;
        QCOMPARE(open, 1);
        m_rig->agent.clearRequests();
        emit dialog->challengeResult(QStringLiteral("123456"));
        QVERIFY(m_rig->waitRequest(answerType));
        QVERIFY(m_rig->requestsOf(answerType).first().contains("123456"));
    }

    // The last state and a prompt that hides the window in one answer at a
    // from-cli start: the window is never shown.
    void noFlashAtFromCliStart_data() {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("challenge") << challenge("challenge at start");
        QTest::newRow("multi-factor notice") << mfaNotice("approve at start");
    }
    void noFlashAtFromCliStart() {
        QFETCH(QString, prompt);
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->start(mwtest::ConfigOnDemand(), {}, true));
        QVERIFY2(m_rig->waitRequest("retrieve-last-state"), "the last state was never asked");
        ShowCounter counter;
        w().installEventFilter(&counter);
        QVERIFY(m_rig->agent.pushRaw(frames({mwtest::LastStateNotConnected(), prompt})));
        QVERIFY(m_rig->waitHandshakeDone());
        QVERIFY(m_rig->roundTrip());
        QWidget *shown = Probe::challenge(w());
        if (!shown)
            shown = Probe::mfa(w());
        QVERIFY2(shown && shown->isVisible(), "the prompt never showed");
        QCOMPARE(counter.shows, 0);
        QVERIFY(!w().isVisible());
        w().removeEventFilter(&counter);
    }

    // Seventeen challenges in the configuration's answer, before a last state
    // that is a status: only the newest is made (each asks again what the one
    // before did), and one log line says what was dropped and why.
    void promptsBeforeTheLastStateDropped() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->start(QString(), {mwtest::LastStateNotConnected()}));
        QVERIFY2(m_rig->waitRequest("get_config"), "the configuration was never asked");
        QStringList answer{mwtest::ConfigOnDemand()};
        for (int i = 0; i < 17; ++i)
            answer << challenge(QStringLiteral("early %1").arg(i));
        qorguitest::StderrCapture log;
        QVERIFY(m_rig->agent.pushRaw(frames(answer)));
        QVERIFY(m_rig->waitHandshakeDone());
        QVERIFY(m_rig->roundTrip());
        QVERIFY(Probe::challenge(w()) && Probe::challenge(w())->isVisible());
        QVERIFY(mwtest::showsText(Probe::challenge(w()), QStringLiteral("early 16")));
        QCOMPARE(w().findChildren<QorVqUIChallengeDialog *>().size(), 1);
        // The log thread writes its buffer out within a second or so.
        QString text;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         text = log.text();
                         return text.contains(QStringLiteral("a newer one of its window"));
                     },
                     qorguitest::kWaitMs),
                 "no log line about the dropped messages");
        log.restore();
        QVERIFY2(text.count(QStringLiteral("dropped")) == 1, qPrintable(text));
        QVERIFY2(
            text.contains(QStringLiteral("16 message(s) of the agent (challenge) dropped: a newer one of "
                                         "its window came before the last state")),
            qPrintable(text));
    }

    // Twice the frames cost about twice the time, whether one read brings
    // them all or reads of 64 KiB do: neither the reading nor the coalescing
    // goes over what came before for each frame.
    void readingIsLinear_data() {
        QTest::addColumn<int>("readSize");
        QTest::newRow("one read") << 0;
        QTest::newRow("reads of 64 KiB") << 64 * 1024;
    }
    void readingIsLinear() {
        QFETCH(int, readSize);
        const qint64 once = readCost(100000, readSize);
        const qint64 twice = readCost(200000, readSize);
        qInfo("100,000 frames: %lld ms, 200,000: %lld ms", once, twice);
        QVERIFY(once >= 0 && twice >= 0);
        QVERIFY2(twice <= 3 * once + 50, qPrintable(QStringLiteral("%1 ms against %2").arg(twice).arg(once)));
    }
};

QTEST_MAIN(TestMainWindowReads)
#include "test_main_window_reads.moc"
