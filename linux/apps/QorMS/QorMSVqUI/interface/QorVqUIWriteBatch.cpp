/*
 * Queues show requests on a batch found or made under the owner, then runs the survivors from one
 * queued flush. hold() appends and post() schedules, while flush() puts itself off for as long as
 * the socket is in the middle of a frame.
 */
#include "QorVqUIWriteBatch.h"

#include <cstring>

#include "QorVqUISocket.h"

QorVqUIWriteBatch::QorVqUIWriteBatch(QObject *owner, QorVqUISocket *socket)
    : QObject(owner), m_pSocket(socket) {
    setObjectName(QStringLiteral("qorWriteBatch"));
}

void QorVqUIWriteBatch::post() {
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    QMetaObject::invokeMethod(this, &QorVqUIWriteBatch::flush, Qt::QueuedConnection);
}

bool QorVqUIWriteBatch::hold(QObject *owner, QorVqUISocket *socket, const char *kind,
                             std::function<void()> show, int keep) {
    if (!owner || !socket || !socket->isDelivering())
        return false;
    auto *batch =
        owner->findChild<QorVqUIWriteBatch *>(QStringLiteral("qorWriteBatch"), Qt::FindDirectChildrenOnly);
    if (!batch)
        batch = new QorVqUIWriteBatch(owner, socket);
    batch->m_held.append({kind, keep, std::move(show)});
    batch->post();
    return true;
}

void QorVqUIWriteBatch::flush() {
    m_flushPosted = false;
    if (m_pSocket->isMidFrame()) {
        // Shown once the frame that is coming has been handed over.
        if (!m_nextFrame)
            m_nextFrame = connect(m_pSocket, &QorVqUISocket::dataReceived, this, [this] {
                // Disconnecting makes the connection test false again, so a later flush can wait
                // anew.
                disconnect(m_nextFrame);
                post();
            });
        return;
    }
    // Taken out first: a show() that calls hold() appends to the emptied list and waits for its
    // own flush.
    const QVector<Held> held = std::move(m_held);
    m_held.clear();
    for (int i = 0; i < held.size(); ++i) {
        int later = 0;
        // With keep 1 and three of a kind, later is 2, 1, 0: only the third is shown.
        for (int j = i + 1; j < held.size(); ++j)
            if (std::strcmp(held[j].kind, held[i].kind) == 0)
                ++later;
        if (later < held[i].keep)
            held[i].show();
    }
}
