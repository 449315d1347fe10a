// QorVqUIWriteBatch: notices and prompts asked for by one write of the agent
// are shown when the write has been handled. The socket hands over every
// frame of one read in one turn of the event loop; what a frame asks to show
// in that turn is held here, and when the turn ends only the last `keep` of
// each kind are shown, in the order asked. So a notice or prompt that the
// same write replaces is never built or laid out. The batch is a child of its
// owner, the link's context: a lost link deletes it with what it holds. A
// write the link carries in several reads ends with the read that leaves no
// part of a frame behind. Outside a write, nothing is held. GUI thread only.
#pragma once

#include <functional>

#include <QObject>
#include <QPair>
#include <QVector>

class QorVqUISocket;

class QorVqUIWriteBatch : public QObject {
    Q_OBJECT
public:
    // True when socket is handing over a write: show is held (the caller
    // returns); false when the caller shows at once.
    static bool hold(QObject *owner, QorVqUISocket *socket, const char *kind, std::function<void()> show,
                     int keep = 1);

private:
    explicit QorVqUIWriteBatch(QObject *owner, QorVqUISocket *socket);
    void post();
    void flush();

    struct Held {
        const char *kind;
        int keep;
        std::function<void()> show;
    };
    QVector<Held> m_held;
    QorVqUISocket *m_pSocket;
    QMetaObject::Connection m_nextFrame;  // while the write goes on
    bool m_flushPosted = false;
};
