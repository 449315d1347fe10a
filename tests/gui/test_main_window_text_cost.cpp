// Agent text against the fake agent, by what it costs the GUI thread: the
// window's own lines with a long agent text, fifteen
// notices, balloons or challenges at the text bounds in one write of the agent, the
// multi-factor notice's status line on each hover of its button, and the
// preferred gateway list of names at the bounds.
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUISafeTextBounds.h"
#include "QorVqUISocket.h"
#include "QorVqUITextLabel.h"
#include "main_window_fixture.h"
#include "script_texts.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QorVqUIChallengeDialog *challenge(QorVqUI &w) { return w.m_pChallengeDialog; }
    static QString title(QorVqUI &w) { return w.m_pTitleLabel->text(); }
    static QLabel *message(QorVqUI &w) { return w.m_pMessageLabel; }
    static QLabel *error(QorVqUI &w) { return w.m_pErrorLabel; }
};
using Probe = QorVqUITestProbe;

namespace {

// A text at the bounds: as long as they let it be, each letter carrying as
// many marks as they let it have.
QString atTheBounds(int n) {
    const QString letter = QStringLiteral("a") + QString(QorVqUISafeTextBounds::kMaxMarks, QChar(0x0301));
    const QString head = QStringLiteral("notice %1 ").arg(n);
    return head + letter.repeated((QorVqUISafeTextBounds::kMaxChars - head.size()) / letter.size());
}

QString popupNotice(int n, bool balloon = false, const QString &message = QString()) {
    return mwtest::HipNotice(message.isNull() ? atTheBounds(n) : message, balloon);
}

QString challenge(int n) {
    return QStringLiteral("<response><type>challenge</type><message>") + atTheBounds(n) +
           QStringLiteral(
               "</message><gateway></gateway><portal-status>Connected</"
               "portal-status><last-url>vpn.example.com"
               "</last-url><disable>no</disable><on-demand>yes</on-demand><qor-fips-initialization-status>0"
               "</qor-fips-initialization-status></response>");
}

QString mfaNotice(int n) {
    return QStringLiteral("<response><type>mfa-notification</type><mfa-notification-msg>") + atTheBounds(n) +
           QStringLiteral(
               "</mfa-notification-msg><mfa-auth-url>https://mfa.example.com/auth</mfa-auth-url></response>");
}

// Whether a label of the widget's windows shows the text.
bool anyShows(const QList<QWidget *> &windows, const QString &text) {
    for (QWidget *window : windows)
        if (window->isVisible() && mwtest::showsText(window, text))
            return true;
    return false;
}

}  // namespace

class TestMainWindowTextCost : public QObject {
    Q_OBJECT
    std::unique_ptr<mwtest::MainWindowRig> m_rig;

    QorVqUI &w() { return *m_rig->window; }

    // The open windows of the kind.
    QList<QWidget *> windowsOf(const QString &kind) {
        QList<QWidget *> all;
        if (kind == "popup")
            for (auto *d : mwtest::popupsOf(w()))
                all << d;
        else if (kind == "challenge" && Probe::challenge(w()))
            all << Probe::challenge(w());
        else if (kind == "balloon")
            for (auto *d : w().findChildren<QorVqUIBalloonDialog *>())
                all << d;
        else
            for (auto *d : w().findChildren<QorVqUIAuthenticateDialog *>())
                all << d;
        return all;
    }

    // Processor time of the GUI thread from one write of the texts numbered
    // first to last until the last one shows; -1 when it never does.
    qint64 writeCost(const QString &kind, int first, int last) {
        QByteArray write;
        for (int n = first; n <= last; ++n) {
            const QString text = kind == "popup"       ? popupNotice(n)
                                 : kind == "balloon"   ? popupNotice(n, true)
                                 : kind == "challenge" ? challenge(n)
                                                       : mfaNotice(n);
            write += FakeAgent::frame(text.toUtf8());
        }
        QCoreApplication::processEvents();
        const qint64 cpuStart = mwtest::threadCpuMs();
        if (!m_rig->agent.pushRaw(write))
            return -1;
        const QString lastText = QStringLiteral("notice %1 ").arg(last);
        if (!QTest::qWaitFor([&] { return anyShows(windowsOf(kind), lastText); }, 60000)) {
            qWarning("the text numbered %d was not shown", last);
            return -1;
        }
        return mwtest::threadCpuMs() - cpuStart;
    }

    // The agent's frame that shows text in the window's line of that kind.
    static QString lineFrame(const QString &kind, const QString &text) {
        QString frame;
        if (kind == "failed" || kind == "restoring") {
            frame = mwtest::Status(kind == "failed" ? QStringLiteral("Disconnected")
                                                    : QStringLiteral("Restoring VPN Connection"),
                                   mwtest::kPortal);
            return frame.replace(QStringLiteral("<error></error>"),
                                 QStringLiteral("<error>") + text + QStringLiteral("</error>"));
        }
        if (kind == "challenge")
            return QStringLiteral("<response><type>challenge</type><message>") + text +
                   QStringLiteral("</message></response>");
        return QStringLiteral("<response><type>user_credential</type><server>") + mwtest::kPortal +
               QStringLiteral("</server><auth-message>") +
               (kind == "refused"  ? QStringLiteral("Authentication Failed: ") + text
                : kind == "signin" ? text
                                   : QString()) +
               QStringLiteral(
                   "</auth-message><user-name>alice</user-name><username-type>regular"
                   "</username-type></response>");
    }

private Q_SLOTS:
    // The agent's long line in the main window (a failure's reason, the
    // service lost while restoring, the sign-in prompt's message and its
    // refusal, a passcode's message, is laid out a few
    // times to show, paint and fit the window, and a repaint or a new height
    // of the window lays nothing out again; all of it is shown.
    void windowLineLaidOutFewTimes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        const QString emoji = qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 8000);
        QTest::newRow("failure") << "failed" << emoji;
        QTest::newRow("restoring") << "restoring" << emoji;
        QTest::newRow("sign-in message") << "signin" << emoji;
        QTest::newRow("refused password") << "refused" << emoji;
        QTest::newRow("passcode") << "challenge" << emoji;
    }
    void windowLineLaidOutFewTimes() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        w().show();
        QVERIFY(m_rig->push(mwtest::Status(
            QStringLiteral("Connected"), mwtest::kPortal, true, false,
            QStringLiteral("<gateway-list><gateway><name>gw-east</name><ip>192.0.2.2</ip><tunnel>yes</tunnel>"
                           "<auth>yes</auth><internal>no</internal></gateway></gateway-list>"))));
        QTRY_COMPARE(Probe::title(w()), QStringLiteral("Connected"));
        QVERIFY(m_rig->roundTrip());
        QLabel *line = kind == "refused" ? Probe::error(w()) : Probe::message(w());
        QVERIFY(m_rig->push(lineFrame(kind, text)));
        QTRY_VERIFY(line->isVisible() && line->text().contains(text.left(40)));
        QVERIFY(m_rig->roundTrip());
        QVERIFY(!w().grab().isNull());
        auto *label = qobject_cast<QorVqUITextLabel *>(line);
        QVERIFY2(label && label->laysOutItself(), "the line is laid out by a stock label");
        QVERIFY(label->text().contains(text.right(40)));
        QVERIFY2(label->layoutsDone() <= 3,
                 qPrintable(QStringLiteral("%1 layouts to show and paint").arg(label->layoutsDone())));
        const int shown = label->layoutsDone();
        QVERIFY(!w().grab().isNull());
        w().setFixedHeight(w().height() - 40);
        QVERIFY(!w().grab().isNull());
        QCOMPARE(label->layoutsDone(), shown);
    }

    void initTestCase() { QVERIFY(mwtest::MainWindowRig::prepareSuite(10)); }
    void init() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
    }
    void cleanup() { m_rig.reset(); }

    // Fifteen texts in one write of the agent: the last one shows, and the
    // write costs about what a write of one such text costs, not fifteen times it.
    void fifteenTextsInOneWrite_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("popup notices") << "popup";
        QTest::newRow("balloons replacing each other") << "balloon";
        QTest::newRow("challenges replacing each other") << "challenge";
        QTest::newRow("multi-factor notices replacing each other") << "mfa";
    }
    void fifteenTextsInOneWrite() {
        QFETCH(QString, kind);
        const qint64 one = writeCost(kind, 1, 1);
        QVERIFY(one >= 0);
        const qint64 fifteen = writeCost(kind, 2, 16);
        QVERIFY(fifteen >= 0);
        const qint64 limit = one * 3 + 100;  // the last popups of a write: two in full, one cut
        qInfo("%lld ms for fifteen, %lld for one", fifteen, one);
        QVERIFY2(fifteen <= limit,
                 qPrintable(QStringLiteral("%1 ms of processor for fifteen, %2 for one (at most %3)")
                                .arg(fifteen)
                                .arg(one)
                                .arg(limit)));
    }

    // A real challenge after three notices at the size bound in one write is
    // shown whole: notices never take a prompt's share of the turn.
    void challengeBehindNoticesKeptWhole() {
        const QString words = QStringLiteral("Enter the code we sent to your phone. ");
        const QString message = QStringLiteral("notice 9 ") + words.repeated(2004 / words.size());
        QByteArray write;
        for (int n = 1; n <= 3; ++n)
            write += FakeAgent::frame(popupNotice(n).toUtf8());
        write += FakeAgent::frame(challenge(9).replace(atTheBounds(9), message).toUtf8());
        QCoreApplication::processEvents();
        QVERIFY(m_rig->agent.pushRaw(write));
        QVERIFY2(
            QTest::qWaitFor([&] { return anyShows(windowsOf(QStringLiteral("challenge")), words); }, 60000),
            "the challenge never showed");
        QVERIFY2(anyShows(windowsOf(QStringLiteral("challenge")), message),
                 "the challenge was cut to make room for the notices");
    }

    // Three popups in one write of a text whose layout is costly in the
    // fonts at hand (a run of Thai sara am in bold) show within about what
    // three popups at the size bound cost, not tens of seconds.
    void costlyScriptPopupsInOneWrite() {
        QByteArray write;
        for (int n = 1; n <= 3; ++n)
            write +=
                FakeAgent::frame(popupNotice(n, false,
                                             QStringLiteral("&lt;b&gt;notice %1 \u0E01").arg(n) +
                                                 QString(32000, QChar(0x0E33)) + QStringLiteral("&lt;/b&gt;"))
                                     .toUtf8());
        QCoreApplication::processEvents();
        const qint64 cpuStart = mwtest::threadCpuMs();
        QVERIFY(m_rig->agent.pushRaw(write));
        QVERIFY2(
            QTest::qWaitFor([&] { return anyShows(windowsOf(QStringLiteral("popup")), "notice 3 "); }, 60000),
            "the third popup never showed");
        const qint64 cpu = mwtest::threadCpuMs() - cpuStart;
        qInfo("%lld ms of processor", cpu);
        QVERIFY2(cpu < 2 * mwtest::kLayoutLimitMs, qPrintable(QStringLiteral("%1 ms of processor").arg(cpu)));
    }

    // A challenge held for the end of its write never shows when the same
    // write loses the link (a bad frame after it).
    void heldPromptOfALostLinkNeverShows() {
        QByteArray badHeader("abc");
        badHeader.append(QorVqUISocket::kHeaderSize - badHeader.size(), '\0');
        const int connections = m_rig->agent.connectionCount();
        QVERIFY(m_rig->agent.pushRaw(FakeAgent::frame(challenge(1).toUtf8()) + badHeader));
        QTRY_VERIFY2(m_rig->agent.connectionCount() > connections,
                     "the window never dropped the link and came back");
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY(Probe::challenge(w()) == nullptr);
        QVERIFY(!anyShows(windowsOf(QStringLiteral("challenge")), QStringLiteral("notice 1 ")));
    }

    // The status line shows the sign-in URL bounded, and a hover costs no
    // more than the line it shows.
    void mfaStatusLineBounded() {
        const QString url = QStringLiteral("https://mfa.example.com/") + QString(32000, QChar(0x0301));
        QPointer<QorVqUIAuthenticateDialog> dlg = new QorVqUIAuthenticateDialog("needs MFA", url);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QPushButton *button = dlg->findChild<QPushButton *>();
        QLabel *status = nullptr;
        for (QLabel *l : dlg->findChildren<QLabel *>())
            if (l->maximumHeight() == 20)
                status = l;
        QVERIFY(button && status);
        const qint64 cpuStart = mwtest::threadCpuMs();
        for (int i = 0; i < 5; ++i) {
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(button, &enter);
            QVERIFY(!dlg->grab().isNull());
            QVERIFY(status->text().startsWith(QLatin1String("https://mfa.example.com/")));
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
        }
        const qint64 cpu = mwtest::threadCpuMs() - cpuStart;
        QVERIFY2(cpu < mwtest::kLayoutLimitMs / 4, qPrintable(QStringLiteral("%1 ms of processor").arg(cpu)));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        QVERIFY(status->text().size() <= QorVqUIAuthenticateDialog::kMaxStatusChars);
        delete dlg;
    }

    // Names at the bounds show bounded and go back to the agent as sent.
    void preferredGatewayNamesBounded() {
        QorVqUIPreferredGwDialog dialog;
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names << QStringLiteral("gw%1 ").arg(i) + mwtest::combiningName('g');
        const qint64 cpuStart = mwtest::threadCpuMs();
        dialog.update(names, QString());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(!dialog.grab().isNull());
        const qint64 cpu = mwtest::threadCpuMs() - cpuStart;
        QVERIFY2(cpu < mwtest::kLayoutLimitMs, qPrintable(QStringLiteral("%1 ms of processor").arg(cpu)));
        QSignalSpy set(&dialog, &QorVqUIPreferredGwDialog::setPreferredGw);
        auto *list = dialog.findChild<QListView *>();
        QVERIFY(list);
        const QModelIndex third = list->model()->index(2, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(third).center());
        QTest::mouseClick(dialog.findChildren<QPushButton *>().first(), Qt::LeftButton);
        QCOMPARE(set.size(), 1);
        QCOMPARE(set.first().first().toString(), names[2]);
    }
};

QTEST_MAIN(TestMainWindowTextCost)
#include "test_main_window_text_cost.moc"
