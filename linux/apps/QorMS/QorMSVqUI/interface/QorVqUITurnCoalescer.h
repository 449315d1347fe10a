// QorVqUITurnCoalescer: the windows the agent's messages ask for (popups,
// balloons, multi-factor notices, challenges, the disable prompts) are shown
// once the read that brought them has been handled, in the order asked. The
// socket hands over every whole frame of one read in one turn of the event
// loop and then emits framesHandled; what a frame asks to show meanwhile is
// held here and shown at that signal, whatever part of a frame is still to
// come. Of each kind only the last `keep` asked are held: a newer one drops
// the oldest at once, so what is held is bounded by what will be shown, not
// by what was sent, and a window replaced within the read is never built or
// laid out. Kinds that share a window are one kind, so the last one asked is
// the one left. The coalescer is made with the link, a child of its context:
// a lost link deletes it with what it holds. Outside a read, nothing is held.
// GUI thread only.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <list>

#include <QObject>
#include <QStringList>

class QorVqUISocket;

class QorVqUITurnCoalescer : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Popup,
        Balloon,
        Mfa,
        Challenge,  // the challenge and the disable passcode: one window
        DisableReason,
        Count
    };

    // The coalescer of owner (the link's context) following socket's reads.
    explicit QorVqUITurnCoalescer(QObject *owner, QorVqUISocket *socket);

    // True when socket is handing over a read: show is held (the caller
    // returns); false when the caller shows at once.
    static bool hold(QObject *owner, QorVqUISocket *socket, Kind kind, std::function<void()> show,
                     int keep = 1);
    // Drops what is held of the kind: the caller shows one of it at once.
    static void drop(QObject *owner, Kind kind);
    // A message the window drops unread; the read's drops are logged in one
    // line, with why, when the read has been handled (at once outside one).
    static void noteDropped(QObject *owner, QorVqUISocket *socket, const QString &type, const char *why);
    // The window asked the agent for something while this read is handed
    // over: no frame of the read answers it (the socket takes no more bytes
    // into a read once it sent). Forgotten when the read has been handled.
    static void noteAskedInRead(QObject *owner, QorVqUISocket *socket);
    [[nodiscard]] static bool askedInRead(QObject *owner);
    // What owner's coalescer holds (tests).
    static int heldCount(QObject *owner);

private:
    static QorVqUITurnCoalescer *of(QObject *owner);
    static QorVqUITurnCoalescer *make(QObject *owner, QorVqUISocket *socket);
    void flush();
    void logDropped();

    using Order = std::list<std::function<void()>>;  // what shows each held window
    Order m_held;                                    // in the order asked
    std::array<std::deque<Order::iterator>, static_cast<size_t>(Kind::Count)> m_byKind;  // oldest first
    // The messages dropped in this read: how many, the first few types, why.
    int m_dropped = 0;
    QStringList m_droppedTypes;
    const char *m_dropWhy = nullptr;
    bool m_askedInRead = false;
};
