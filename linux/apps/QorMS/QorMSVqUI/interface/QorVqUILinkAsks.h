// QorVqUILinkAsks: what the agent asks on one link, from the handshake on, in
// the order asked. One is made with each link, a child of the link's context:
// a lost link deletes it with all it holds, so a prompt dies with its link.
//
// The handshake. Until the last state's answer comes, what the agent sends
// besides the configuration answer is kept here: the agent sends what the
// service gives as it comes. What every answer states anew (the status, and
// the host-check messages the agent sends again after it) is dropped; a
// sign-in step is dropped only when the answer is the step of its window
// (the agent replays the step still waiting for its answer); the rest is
// handed on, in order, once the answer has been taken. The
// frames of the read in which the last state was asked came before the
// request went (the socket takes no more bytes into a read once it sent): none
// of them is its answer, and neither is a message of a type the agent never
// answers with.
//
// The turn. The socket hands over every whole frame of one read in one turn
// of the event loop and then emits framesHandled. Every window the agent asks
// for meanwhile (the prompts of each step, the notices) is held in one ordered
// list and shown at that signal, whatever part of a frame is still to come:
// the notices in the order asked, then the prompts that wait for an answer,
// so the last prompt asked (else notice) is in front with the focus. Of each
// kind only the last `keep` asked are held: a newer one drops the oldest at once, so
// what is held is bounded by what will be shown, not by what was sent, and a
// window replaced within the read is never built or laid out. Kinds that
// share a window are one kind. The windows of messages handed on from the
// handshake go before those of the answer: they were asked first. Outside a
// read, nothing is held. GUI thread only.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <list>

#include <QObject>
#include <QString>
#include <QStringList>

class QorVqUISocket;

class QorVqUILinkAsks : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Popup,
        Balloon,
        Mfa,
        Challenge,  // the challenge and the disable passcode: one window
        DisableReason,
        SignIn,  // the main window's sign-in form
        ChangePassword,
        GatewayList,
        CertWarning,
        CertList,
        SessionExtension,
        Count
    };

    // What one link of owner (its context) asks, following socket's reads.
    explicit QorVqUILinkAsks(QObject *owner, QorVqUISocket *socket);
    // The one of owner, or null.
    static QorVqUILinkAsks *of(QObject *owner);

    // ---- the turn
    // Whether windows of kind are prompts that wait for an answer: a read
    // shows them after its notices.
    [[nodiscard]] static bool isStep(Kind kind);
    // True when socket is handing over a read: show is held (the caller
    // returns); false when the caller shows at once.
    static bool hold(QObject *owner, QorVqUISocket *socket, Kind kind, std::function<void()> show,
                     int keep = 1);
    // Drops what is held of the kind: the caller shows one of it at once.
    static void drop(QObject *owner, Kind kind);
    // A message the window drops unread; the read's drops are logged in one
    // line, with why, when the read has been handled (at once outside one).
    static void noteDropped(QObject *owner, QorVqUISocket *socket, const QString &type, const char *why);
    // What owner's list holds for the turn (tests).
    static int heldCount(QObject *owner);

    // ---- the handshake
    // The last state was asked: the rest of a read under way cannot answer it.
    void noteLastStateAsked();
    // Whether a message of type, come now with the last state asked, is its answer.
    [[nodiscard]] bool canBeLastState(const QString &type) const;
    // Keeps a message that came before the last state's answer (routed: one
    // of a type the window takes), unless every answer states it anew (the
    // status, the host-check messages): then it is dropped (logged with the
    // read's drops).
    void keepUntilLastState(const QString &data, const QString &type, bool routed);
    // The last state's answer, of type answerType, is taken by take; then the
    // messages kept are handed to route, in order, their windows before the
    // answer's, but for a sign-in step of the answer's own window (stated by
    // it), which is dropped.
    void takeLastState(const QString &answerType, const std::function<void()> &take,
                       const std::function<void(const QString &)> &route);
    // How many messages are kept for after the last state (tests).
    [[nodiscard]] int keptCount() const { return static_cast<int>(m_kept.size()); }

    // The bounds on what the handshake keeps: the newest of each type, of
    // all, and their bytes. Over one the oldest of the least rank goes first
    // (what no route takes, then a notice); a sign-in step goes only for a
    // newer one of its window.
    static constexpr int kMaxKeptOfType = 3;
    static constexpr int kMaxKept = 32;
    static constexpr int kMaxKeptBytes = 4 << 20;

private:
    static QorVqUILinkAsks *make(QObject *owner, QorVqUISocket *socket);
    void flush();
    void logDropped();
    void noteDrop(const QString &type, const char *why);

    QorVqUISocket *m_pSocket = nullptr;
    struct Held {
        std::function<void()> show;  // shows the window (empty: a marker)
        bool step = false;           // a prompt that waits for an answer
    };
    using Order = std::list<Held>;
    // In the order asked.
    Order m_held;
    std::array<std::deque<Order::iterator>, static_cast<size_t>(Kind::Count)> m_byKind;  // oldest first
    // While the kept messages are handed on: their windows go before this.
    Order::iterator m_insertAt;
    bool m_inserting = false;
    std::array<size_t, static_cast<size_t>(Kind::Count)> m_newerOfKind;  // of the answer's, by kind
    // The messages dropped in this read: how many, the first few types, why.
    int m_dropped = 0;
    QStringList m_droppedTypes;
    const char *m_dropWhy = nullptr;
    bool m_askedInRead = false;

    enum class Rank { Other, Notice, Step };
    struct Kept {
        QString type;
        QString data;
        Rank rank;
    };
    std::list<Kept> m_kept;  // in the order they came
    qint64 m_keptBytes = 0;
};
