// Shared pieces of the GUI suites: the request texts as the agent receives
// them, a link of the fake agent, the GUI socket and the status model that a
// command under test is wired to, status texts applied to a status model,
// and the dialog helpers (a child widget by its text, posted deletions run).
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QRect>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QWidget>
#include <QtTest>

#include "FakeAgent.h"
#include "ObjDB.h"
#include "QorVqUICmdBase.h"
#include "QorVqUIFontScale.h"
#include "QorVqUIGlobals.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusMgr.h"
#include "qor_test_sanitizer.h"

namespace qorguitest {

// Sends what the process writes to standard error (where log lines go before
// the log thread runs) to a file while it lives.
class StderrCapture {
public:
    StderrCapture() {
        m_file.open();
        fflush(stderr);
        m_saved = dup(2);
        dup2(m_file.handle(), 2);
    }
    ~StderrCapture() { restore(); }
    void restore() {
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    QString text() {
        fflush(stderr);
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
    QString path() const { return m_file.fileName(); }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

inline QString Uid() {
    return QStringLiteral("<uid>") + QString::number(getuid()) + QStringLiteral("</uid>");
}

// "<request><type>TYPE</type><uid>..</uid>EXTRA</request>"
inline QString Req(const QString &type, const QString &extra = QString()) {
    return QStringLiteral("<request><type>") + type + QStringLiteral("</type>") + Uid() + extra +
           QStringLiteral("</request>");
}

// Deadline of the waits for what the code under test does next: loose
// enough for a sanitizer build on a loaded machine.
constexpr int kWaitMs = QOR_TEST_SANITIZED ? 20000 : 10000;

// A request type and a frame type that nothing handles.
inline const QString kMarkType = QStringLiteral("qor-test-mark");

// Sends a mark request through sock and waits until the agent has it, then
// forgets it: what went out on sock before it has then arrived.
inline bool SendMark(QorVqUISocket &sock, FakeAgent &agent) {
    QSignalSpy got(&agent, &FakeAgent::requestReceived);
    if (sock.sendCommand(Req(kMarkType)) <= 0)
        return false;
    const bool ok = QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &args : got)
                if (FakeAgent::typeOf(args.at(0).toString()) == kMarkType)
                    return true;
            return false;
        },
        kWaitMs);
    agent.dropRequestsOf(kMarkType);
    return ok;
}

// Pushes a mark frame and waits until sock has delivered it: the frames
// pushed before it have then been handled by sock's receivers.
inline bool PushMark(QorVqUISocket &sock, FakeAgent &agent) {
    const QString mark =
        QStringLiteral("<response><type>") + kMarkType + QStringLiteral("</type></response>");
    QSignalSpy delivered(&sock, &QorVqUISocket::dataReceived);
    if (!agent.push(mark))
        return false;
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant> &args : delivered)
                if (args.at(0).toString() == mark)
                    return true;
            return false;
        },
        kWaitMs);
}

// One agent, socket and status model per test function.
struct Link {
    FakeAgent agent;
    QorVqUISocket socket;
    QorVqUIStatusMgr status;

    // Once per suite: short reconnect pauses; false when run as root (the
    // suites run as the test user).
    static bool prepareSuite() {
        QorVqUISocket::setRetryPauseMsForTest(5);
        return getuid() != 0;
    }
    // Listens and links the socket, as the program's start-up does (a send
    // never connects): false when the port cannot be had or nothing linked.
    bool listen() {
        if (!agent.listen() || !socket.connectToVqa())
            return false;
        return QTest::qWaitFor([&] { return agent.hasClient(); }, 5000);
    }
    void wire(QorVqUICmdBase &cmd) { cmd.setSocketAndStatusMgr(&socket, &status); }
    // The requests the agent has received once n have arrived.
    QStringList received(int n) {
        if (!agent.waitForRequests(n))
            return agent.requests() << QStringLiteral("<timed out>");
        return agent.requests();
    }
};

// Parses text and hands it to the status model as a status (or, with
// config, a configuration) message: false when it does not parse.
inline bool Apply(QorVqUIStatusMgr &mgr, const QString &text, bool config = false) {
    ObjDB doc;
    if (!doc.SetDoc(text.toUtf8().constData()))
        return false;
    if (config)
        mgr.updateConfig(doc);
    else
        mgr.updateStatus(doc);
    return true;
}

// The desktop's usual font size, which the windows' sizes are drawn for
// (the offscreen platform's own is larger).
inline void useDesktopFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(kQorDesignPoints);
    QApplication::setFont(font);
}

// Once per dialog suite: the usual font, resources, style sheets and a
// 1280x1024 screen; false when the style sheets do not load.
inline bool prepareDialogSuite() {
    useDesktopFont();
    qorInitResources();
    if (!qorLoadStyleSheets())
        return false;
    qorSetScreenRect(QRect(0, 0, 1280, 1024));
    return true;
}

template <class T>
T *childWithText(QWidget *parent, const QString &text) {
    for (T *w : parent->findChildren<T *>())
        if (w->text() == text)
            return w;
    return nullptr;
}

inline void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace qorguitest
