// The desktop program's real main window against the real agent
// (gui_e2e_sandbox.h), started when the case says: the agent's log is awaited
// for what the service sent first, and every window the main window shows is
// counted by its class. The including suite defines QorVqUITestProbe with
// handshakeStep and socket.
#pragma once

#include <memory>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QSignalSpy>
#include <QtTest>

#include "QorVqUI.h"
#include "QorVqUISocket.h"
#include "gui_e2e_sandbox.h"
#include "gui_test_util.h"

namespace gui_e2e {

// Counts the shows of top-level windows by class name (install on qApp).
class ShowCounter : public QObject {
public:
    int of(const char *className) const { return m_shows.value(QString::fromLatin1(className)); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget *>(object)->isWindow())
            ++m_shows[QString::fromLatin1(object->metaObject()->className())];
        return false;
    }

private:
    QHash<QString, int> m_shows;
};

// Waits (20 ms at a time) until the agent's log holds text.
inline bool WaitForAgentLog(const Sandbox &box, const std::string &text, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (box.AgentLog().find(text) == std::string::npos) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The main window, linked to the agent (init() waits for it), once its
// handshake is done; null when it never ends.
template <class P>
std::unique_ptr<QorVqUI> StartWindow() {
    std::unique_ptr<QorVqUI> window(new QorVqUI);
    window->init();
    if (!QTest::qWaitFor([&] { return P::handshakeStep(*window) == QorVqUI::HANDSHAKE_DONE; }, 20000))
        return nullptr;
    return window;
}

// A round trip on the window's link: the answer to a version request has
// come, so what the agent sent before it has been handled.
template <class P>
bool RoundTrip(QorVqUI &window) {
    QorVqUISocket *socket = P::socket(window);
    if (!socket)
        return false;
    bool answered = false;
    const QMetaObject::Connection c =
        QObject::connect(socket, &QorVqUISocket::dataReceived, socket, [&](const QString &text) {
            answered = answered || text.contains(QLatin1String("<type>version</type>"));
        });
    const bool sent =
        socket->sendCommand(QStringLiteral("<request><type>show</type><content>version</content>"
                                           "<uid>%1</uid></request>")
                                .arg(getuid())) > 0;
    const bool done = sent && QTest::qWaitFor([&] { return answered; }, 15000);
    QObject::disconnect(c);
    QCoreApplication::sendPostedEvents();
    return done;
}

}  // namespace gui_e2e
