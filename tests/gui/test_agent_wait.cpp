// The start without an agent: after a few seconds the tray icon says the
// program waits for its agent (its click opens a window with that line), and
// the start goes on as usual once one answers, with the same icon, the view's
// own tooltip and the main window in place of the line's.
#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>

#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static QSystemTrayIcon *tray(QorVqUI &w) { return w.m_pTrayIcon; }
    static constexpr int kShownAfterMs = QorVqUI::kAgentWaitShownMs;
};
using Probe = QorVqUITestProbe;

namespace {

// Should the icon never come, a bare listener on the agent's port after
// giveUpMs ends the blocking start, so that the test fails rather than hangs.
class Fallback {
public:
    explicit Fallback(int giveUpMs)
        : m_thread([this, giveUpMs] {
              for (int waited = 0; waited < giveUpMs && !m_done.load(); waited += 10)
                  usleep(10000);
              if (m_done.load())
                  return;
              const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
              const int one = 1;
              setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
              sockaddr_in a{};
              a.sin_family = AF_INET;
              a.sin_port = htons(4769);
              a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
              if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 && listen(fd, 4) == 0)
                  while (!m_done.load())
                      usleep(10000);
              close(fd);
          }) {}
    ~Fallback() {
        m_done.store(true);
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

}  // namespace

class TestAgentWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (!mwtest::MainWindowRig::prepareSuite(10))
            QSKIP("needs the test user and the style sheets");
    }

    void trayIconSaysItWaitsThenTheStartGoesOn() {
        mwtest::MainWindowRig rig;
        rig.agent.setReplies(QStringLiteral("get_config"), {mwtest::ConfigOnDemand()});
        rig.agent.setReplies(QStringLiteral("retrieve-last-state"), {mwtest::LastStateNotConnected()});
        rig.window.reset(new QorVqUI);
        // Runs only when the waiting start lets the event loop run: the agent
        // comes once the icon says it is waited for.
        // The icon's click while it waits opens a window with its line.
        QString tip;
        QString lineShown;
        QSystemTrayIcon *waitingIcon = nullptr;
        QTimer poll;
        poll.setInterval(5);
        connect(&poll, &QTimer::timeout, [&] {
            QSystemTrayIcon *icon = Probe::tray(*rig.window);
            if (!waitingIcon) {
                if (!icon || icon->toolTip().isEmpty())
                    return;
                waitingIcon = icon;
                tip = icon->toolTip();
                emit icon->activated(QSystemTrayIcon::Trigger);
                return;
            }
            if (!lineShown.isEmpty())
                return;
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *label = qobject_cast<QLabel *>(top); label && label->isVisible())
                    lineShown = label->text();
            if (!lineShown.isEmpty())
                QVERIFY(rig.agent.listen());
        });
        poll.start();
        QElapsedTimer started;
        started.start();
        {
            Fallback fallback(qorguitest::kWaitMs);
            rig.window->init();
        }
        const qint64 waited = started.elapsed();
        poll.stop();
        QVERIFY2(waitingIcon, "the start ended without showing the tray icon");
        QCOMPARE(tip, QStringLiteral("Waiting for the Corvane agent"));
        QCOMPARE(lineShown, tip);
        QVERIFY2(waited >= QorVqUI::scaledMs(Probe::kShownAfterMs), qPrintable(QString::number(waited)));
        QVERIFY(rig.waitHandshakeDone());
        QCOMPARE(Probe::tray(*rig.window), waitingIcon);
        QVERIFY(Probe::tray(*rig.window)->toolTip() != tip);
        // The window opened gives way to the main window at its first view.
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->isVisible(), qorguitest::kWaitMs);
        // From now on the icon's click shows and hides the main window only.
        emit Probe::tray(*rig.window)->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.window->isVisible(), qorguitest::kWaitMs);
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<QLabel *>(top) || !top->isVisible(),
                     "the waiting window stayed or came back");
    }
};

QTEST_MAIN(TestAgentWait)
#include "test_agent_wait.moc"
