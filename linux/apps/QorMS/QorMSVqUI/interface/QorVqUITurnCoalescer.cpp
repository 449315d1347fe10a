/*
 * Queues callables while a socket delivers a read and runs them when framesHandled arrives. The
 * static entry points find or create one instance per owner, so callers keep no pointer to it. A
 * list fixes the order of showing and each kind's deque holds iterators into that list, so the two
 * must change together. The tally of dropped messages and the asked flag gather during the read,
 * and flush resets them before it runs the first callable.
 */
#include "QorVqUITurnCoalescer.h"

#include <algorithm>

#include <QPointer>

#include "QorVqUISocket.h"
#include "qor_debug.h"

namespace {

const QString kObjectName = QStringLiteral("qorTurnCoalescer");
constexpr int kMaxTypesLogged = 4;
constexpr int kMaxTypeChars = 40;

// A message's type as the log may show it: a short name of letters, digits,
// '-' and '_', else a placeholder (outside text is not echoed).
QString LoggableType(const QString &type) {
    if (type.isEmpty() || type.size() > kMaxTypeChars)
        return QStringLiteral("(other)");
    // The ASCII test comes first because isLetterOrNumber accepts letters of other scripts too.
    for (QChar c : type)
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return QStringLiteral("(other)");
    return type;
}

}  // namespace

QorVqUITurnCoalescer::QorVqUITurnCoalescer(QObject *owner, QorVqUISocket *socket) : QObject(owner) {
    setObjectName(kObjectName);
    if (socket)
        connect(socket, &QorVqUISocket::framesHandled, this, &QorVqUITurnCoalescer::flush);
}

QorVqUITurnCoalescer *QorVqUITurnCoalescer::of(QObject *owner) {
    return owner ? owner->findChild<QorVqUITurnCoalescer *>(kObjectName, Qt::FindDirectChildrenOnly)
                 : nullptr;
}

QorVqUITurnCoalescer *QorVqUITurnCoalescer::make(QObject *owner, QorVqUISocket *socket) {
    QorVqUITurnCoalescer *coalescer = of(owner);
    return coalescer ? coalescer : new QorVqUITurnCoalescer(owner, socket);
}

bool QorVqUITurnCoalescer::hold(QObject *owner, QorVqUISocket *socket, Kind kind, std::function<void()> show,
                                int keep) {
    if (!owner || !socket || !socket->isDelivering())
        return false;
    QorVqUITurnCoalescer *c = make(owner, socket);
    auto &ofKind = c->m_byKind[static_cast<size_t>(kind)];
    // Room is made before the insert, and a keep of 0 or less counts as 1. With keep 2 and A, B
    // held, C finds size 2, erases A and leaves B, C. Erasing one list node leaves the iterators
    // to the others valid.
    while (!ofKind.empty() && static_cast<int>(ofKind.size()) >= std::max(keep, 1)) {
        c->m_held.erase(ofKind.front());
        ofKind.pop_front();
    }
    ofKind.push_back(c->m_held.insert(c->m_held.end(), std::move(show)));
    return true;
}

void QorVqUITurnCoalescer::drop(QObject *owner, Kind kind) {
    QorVqUITurnCoalescer *c = of(owner);
    if (!c)
        return;
    auto &ofKind = c->m_byKind[static_cast<size_t>(kind)];
    for (const Order::iterator &it : ofKind)
        c->m_held.erase(it);
    // These iterators point at erased nodes now; a later hold or drop would erase them again.
    ofKind.clear();
}

void QorVqUITurnCoalescer::noteDropped(QObject *owner, QorVqUISocket *socket, const QString &type,
                                       const char *why) {
    const QString shown = LoggableType(type);
    if (!owner || !socket || !socket->isDelivering()) {
        QOR_WARN("QorVqUI: a message of the agent (%s) dropped: %s\n", qPrintable(shown), why);
        return;
    }
    QorVqUITurnCoalescer *c = make(owner, socket);
    // One log line carries one reason, so a change of reason writes out the tally so far and
    // starts a new one. Only the pointer is kept: why must stay valid until the tally is logged,
    // as a string literal does.
    if (c->m_dropWhy && qstrcmp(c->m_dropWhy, why) != 0)
        c->logDropped();
    c->m_dropWhy = why;
    ++c->m_dropped;
    if (c->m_droppedTypes.size() < kMaxTypesLogged && !c->m_droppedTypes.contains(shown))
        c->m_droppedTypes << shown;
}

void QorVqUITurnCoalescer::logDropped() {
    if (m_dropped > 0)
        QOR_WARN("QorVqUI: %d message(s) of the agent (%s%s) dropped: %s\n", m_dropped,
                 qPrintable(m_droppedTypes.join(QStringLiteral(", "))),
                 m_droppedTypes.size() >= kMaxTypesLogged ? ", ..." : "", m_dropWhy);
    m_dropped = 0;
    m_droppedTypes.clear();
    m_dropWhy = nullptr;
}

void QorVqUITurnCoalescer::noteAskedInRead(QObject *owner, QorVqUISocket *socket) {
    if (owner && socket && socket->isDelivering())
        make(owner, socket)->m_askedInRead = true;
}

bool QorVqUITurnCoalescer::askedInRead(QObject *owner) {
    QorVqUITurnCoalescer *c = of(owner);
    return c && c->m_askedInRead;
}

int QorVqUITurnCoalescer::heldCount(QObject *owner) {
    QorVqUITurnCoalescer *c = of(owner);
    return c ? static_cast<int>(c->m_held.size()) : 0;
}

// GUI thread, at the end of a read's hand-over. A window shown may end the
// link, and this with it: what is left of the read then goes unshown.
void QorVqUITurnCoalescer::flush() {
    m_askedInRead = false;
    logDropped();
    // The callables move to a local list because one of them may delete this object or hold
    // something new; the loop then reads no freed member and walks a list nobody else changes.
    Order held;
    held.swap(m_held);
    for (auto &ofKind : m_byKind)
        ofKind.clear();
    const QPointer<QorVqUITurnCoalescer> alive(this);
    for (const std::function<void()> &show : held) {
        if (!alive)
            return;
        show();
    }
}
