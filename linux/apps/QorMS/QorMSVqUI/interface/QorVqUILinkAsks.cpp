#include "QorVqUILinkAsks.h"

#include <algorithm>

#include <QPointer>

#include "QorVqUISocket.h"
#include "qor_debug.h"

namespace {

const QString kObjectName = QStringLiteral("qorLinkAsks");
constexpr int kMaxTypesLogged = 4;
constexpr int kMaxTypeChars = 40;

constexpr const char *kStatedAnew = "the last state the agent answers states it anew";
constexpr const char *kTooMany = "more came before the last state than is kept";

// A message's type as the log may show it: a short name of letters, digits,
// '-' and '_', else a placeholder (outside text is not echoed).
QString LoggableType(const QString &type) {
    if (type.isEmpty() || type.size() > kMaxTypeChars)
        return QStringLiteral("(other)");
    for (QChar c : type)
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
            return QStringLiteral("(other)");
    return type;
}

bool IsOneOf(const QString &type, std::initializer_list<const char *> names) {
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return type == QLatin1String(n); });
}

// What the agent answers the last state with: its last step or status (the
// status in place of a notice), never anything else.
bool AnswersLastState(const QString &type) {
    return IsOneOf(type, {"status", "user_credential", "saml-pre-login", "challenge", "portal",
                          "lock-down-notification", "invalid_server_cert", "invalid-gateway",
                          "select_gateway", "change-password", "change-password-result"});
}

// What the answer states anew: the step or status it replays (or one newer),
// and the host-check messages the agent sends again after it.
bool StatedByLastState(const QString &type) {
    return AnswersLastState(type) || IsOneOf(type, {"hip", "hip-report", "hip-notifications"});
}

}  // namespace

QorVqUILinkAsks::QorVqUILinkAsks(QObject *owner, QorVqUISocket *socket) : QObject(owner), m_pSocket(socket) {
    setObjectName(kObjectName);
    if (socket)
        connect(socket, &QorVqUISocket::framesHandled, this, &QorVqUILinkAsks::flush);
    m_newerOfKind.fill(0);
}

QorVqUILinkAsks *QorVqUILinkAsks::of(QObject *owner) {
    return owner ? owner->findChild<QorVqUILinkAsks *>(kObjectName, Qt::FindDirectChildrenOnly) : nullptr;
}

QorVqUILinkAsks *QorVqUILinkAsks::make(QObject *owner, QorVqUISocket *socket) {
    QorVqUILinkAsks *asks = of(owner);
    return asks ? asks : new QorVqUILinkAsks(owner, socket);
}

// ---- the turn

bool QorVqUILinkAsks::hold(QObject *owner, QorVqUISocket *socket, Kind kind, std::function<void()> show,
                           int keep) {
    if (!owner || !socket || !socket->isDelivering())
        return false;
    QorVqUILinkAsks *c = make(owner, socket);
    const auto k = static_cast<size_t>(kind);
    auto &ofKind = c->m_byKind[k];
    // Handed on from the handshake, a window goes before the answer's, which
    // are newer: of its kind it is older than those.
    const size_t newer = c->m_inserting ? std::min(c->m_newerOfKind[k], ofKind.size()) : 0;
    const Order::iterator at =
        c->m_held.insert(c->m_inserting ? c->m_insertAt : c->m_held.end(), std::move(show));
    ofKind.insert(ofKind.end() - static_cast<std::ptrdiff_t>(newer), at);
    while (ofKind.size() > static_cast<size_t>(std::max(keep, 1))) {
        c->m_held.erase(ofKind.front());
        ofKind.pop_front();
    }
    return true;
}

void QorVqUILinkAsks::drop(QObject *owner, Kind kind) {
    QorVqUILinkAsks *c = of(owner);
    if (!c)
        return;
    auto &ofKind = c->m_byKind[static_cast<size_t>(kind)];
    for (const Order::iterator &it : ofKind)
        c->m_held.erase(it);
    ofKind.clear();
    c->m_newerOfKind[static_cast<size_t>(kind)] = 0;
}

void QorVqUILinkAsks::noteDropped(QObject *owner, QorVqUISocket *socket, const QString &type,
                                  const char *why) {
    if (!owner || !socket || !socket->isDelivering()) {
        QOR_WARN("QorVqUI: a message of the agent (%s) dropped: %s\n", qPrintable(LoggableType(type)), why);
        return;
    }
    make(owner, socket)->noteDrop(type, why);
}

void QorVqUILinkAsks::noteDrop(const QString &type, const char *why) {
    const QString shown = LoggableType(type);
    if (!m_pSocket || !m_pSocket->isDelivering()) {
        QOR_WARN("QorVqUI: a message of the agent (%s) dropped: %s\n", qPrintable(shown), why);
        return;
    }
    if (m_dropWhy && qstrcmp(m_dropWhy, why) != 0)
        logDropped();
    m_dropWhy = why;
    ++m_dropped;
    if (m_droppedTypes.size() < kMaxTypesLogged && !m_droppedTypes.contains(shown))
        m_droppedTypes << shown;
}

void QorVqUILinkAsks::logDropped() {
    if (m_dropped > 0)
        QOR_WARN("QorVqUI: %d message(s) of the agent (%s%s) dropped: %s\n", m_dropped,
                 qPrintable(m_droppedTypes.join(QStringLiteral(", "))),
                 m_droppedTypes.size() >= kMaxTypesLogged ? ", ..." : "", m_dropWhy);
    m_dropped = 0;
    m_droppedTypes.clear();
    m_dropWhy = nullptr;
}

int QorVqUILinkAsks::heldCount(QObject *owner) {
    QorVqUILinkAsks *c = of(owner);
    if (!c)
        return 0;
    return static_cast<int>(std::count_if(c->m_held.begin(), c->m_held.end(),
                                          [](const std::function<void()> &show) { return bool(show); }));
}

// GUI thread, at the end of a read's hand-over. A window shown may end the
// link, and this with it: what is left of the read then goes unshown.
void QorVqUILinkAsks::flush() {
    m_askedInRead = false;
    m_inserting = false;
    logDropped();
    Order held;
    held.swap(m_held);
    for (auto &ofKind : m_byKind)
        ofKind.clear();
    const QPointer<QorVqUILinkAsks> alive(this);
    for (const std::function<void()> &show : held) {
        if (!alive)
            return;
        if (show)
            show();
    }
}

// ---- the handshake

void QorVqUILinkAsks::noteLastStateAsked() {
    m_askedInRead = m_pSocket && m_pSocket->isDelivering();
}

bool QorVqUILinkAsks::canBeLastState(const QString &type) const {
    return !m_askedInRead && AnswersLastState(type);
}

void QorVqUILinkAsks::keepUntilLastState(const QString &data, const QString &type) {
    if (StatedByLastState(type)) {
        noteDrop(type, kStatedAnew);
        return;
    }
    const auto dropKept = [this](std::list<Kept>::iterator it) {
        m_keptBytes -= it->data.size();
        noteDrop(it->type, kTooMany);
        return m_kept.erase(it);
    };
    int ofType = 0;
    for (auto it = m_kept.end(); it != m_kept.begin();) {
        --it;
        if (it->type == type && ++ofType >= kMaxKeptOfType)
            it = dropKept(it);
    }
    m_kept.push_back({type, data});
    m_keptBytes += data.size();
    while (!m_kept.empty() && (static_cast<int>(m_kept.size()) > kMaxKept || m_keptBytes > kMaxKeptBytes))
        (void)dropKept(m_kept.begin());
}

void QorVqUILinkAsks::takeLastState(const std::function<void()> &take,
                                    const std::function<void(const QString &)> &route) {
    const QPointer<QorVqUILinkAsks> alive(this);
    // Where the answer's windows begin (an empty entry, never shown).
    (void)m_held.insert(m_held.end(), std::function<void()>());
    std::array<size_t, static_cast<size_t>(Kind::Count)> before{};
    for (size_t k = 0; k < before.size(); ++k)
        before[k] = m_byKind[k].size();
    take();
    if (!alive)
        return;
    const auto marker = [this] {
        return std::find_if(m_held.begin(), m_held.end(), [](const std::function<void()> &s) { return !s; });
    };
    // A flush meanwhile (a window that ran the event loop) took the marker:
    // what is handed on then goes after what was shown.
    m_insertAt = marker();
    m_inserting = m_insertAt != m_held.end();
    for (size_t k = 0; k < before.size(); ++k)
        m_newerOfKind[k] = m_byKind[k].size() > before[k] ? m_byKind[k].size() - before[k] : 0;
    std::list<Kept> kept;
    kept.swap(m_kept);
    m_keptBytes = 0;
    for (const Kept &k : kept) {
        route(k.data);
        if (!alive)
            return;
    }
    m_inserting = false;
    m_newerOfKind.fill(0);
    const Order::iterator left = marker();
    if (left != m_held.end())
        m_held.erase(left);
}
