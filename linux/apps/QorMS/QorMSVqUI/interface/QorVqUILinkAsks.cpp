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
constexpr const char *kSuperseded = "a newer one of its window came before the last state";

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

// What the agent answers the last state with: the step waiting for its answer
// or its last reply that settles the view, else the status.
bool AnswersLastState(const QString &type) {
    return IsOneOf(type, {"status", "user_credential", "saml-pre-login", "challenge", "portal",
                          "lock-down-notification", "invalid_server_cert", "invalid-gateway",
                          "select_gateway", "change-password", "change-password-result"});
}

// What the answer always states anew: the status (a "portal" is one), and the
// host-check messages the agent sends again after it.
bool StatedAnew(const QString &type) {
    return IsOneOf(type, {"status", "portal", "hip", "hip-report", "hip-notifications"});
}

// The other answers are steps of the sign-in (and their results): each is kept
// until the answer, which states it only when it is one of its own window.
QString StepGroup(const QString &type) {
    if (type == QLatin1String("invalid-gateway"))
        return QStringLiteral("user_credential");  // the same sign-in form
    return type;
}

}  // namespace

// The windows of prompts that wait for an answer: shown after the notices of
// their read, so the last step asked is in front.
bool QorVqUILinkAsks::isStep(Kind kind) {
    using K = Kind;
    switch (kind) {
        case K::Challenge:
        case K::DisableReason:
        case K::SignIn:
        case K::ChangePassword:
        case K::GatewayList:
        case K::CertWarning:
            return true;
        default:
            return false;
    }
}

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
    const Order::iterator at = c->m_held.insert(c->m_inserting ? c->m_insertAt : c->m_held.end(),
                                                Held{std::move(show), isStep(kind)});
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
    return static_cast<int>(
        std::count_if(c->m_held.begin(), c->m_held.end(), [](const Held &h) { return bool(h.show); }));
}

// GUI thread, at the end of a read's hand-over: the notices in the order
// asked, then the prompts that wait for an answer, so the last of those is in
// front. A window shown may end the link, and this with it: what is left of
// the read then goes unshown.
void QorVqUILinkAsks::flush() {
    m_askedInRead = false;
    m_inserting = false;
    logDropped();
    Order held;
    held.swap(m_held);
    for (auto &ofKind : m_byKind)
        ofKind.clear();
    (void)std::stable_partition(held.begin(), held.end(), [](const Held &h) { return !h.step; });
    const QPointer<QorVqUILinkAsks> alive(this);
    for (const Held &h : held) {
        if (!alive)
            return;
        if (h.show)
            h.show();
    }
}

// ---- the handshake

void QorVqUILinkAsks::noteLastStateAsked() {
    m_askedInRead = m_pSocket && m_pSocket->isDelivering();
}

bool QorVqUILinkAsks::canBeLastState(const QString &type) const {
    return !m_askedInRead && AnswersLastState(type);
}

void QorVqUILinkAsks::keepUntilLastState(const QString &data, const QString &type, bool routed) {
    if (StatedAnew(type)) {
        noteDrop(type, kStatedAnew);
        return;
    }
    const Rank rank = AnswersLastState(type) ? Rank::Step : routed ? Rank::Notice : Rank::Other;
    const auto dropKept = [this](std::list<Kept>::iterator it, const char *why) {
        m_keptBytes -= it->data.size();
        noteDrop(it->type, why);
        return m_kept.erase(it);
    };
    if (rank == Rank::Step) {
        // One kept step per window: the newer asks again what the older did.
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->rank == Rank::Step && StepGroup(it->type) == StepGroup(type)) {
                (void)dropKept(it, kSuperseded);
                break;
            }
    } else {
        int ofType = 0;
        for (auto it = m_kept.end(); it != m_kept.begin();) {
            --it;
            if (it->type == type && ++ofType >= kMaxKeptOfType)
                it = dropKept(it, kTooMany);
        }
    }
    m_kept.push_back({type, data, rank});
    m_keptBytes += data.size();
    // Over a bound the oldest of the least rank goes first: what no route
    // takes, then notices; never a step, whose windows bound them.
    while (static_cast<int>(m_kept.size()) > kMaxKept || m_keptBytes > kMaxKeptBytes) {
        auto victim = m_kept.end();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->rank != Rank::Step && (victim == m_kept.end() || it->rank < victim->rank))
                victim = it;
        if (victim == m_kept.end())
            break;
        (void)dropKept(victim, kTooMany);
    }
}

void QorVqUILinkAsks::takeLastState(const QString &answerType, const std::function<void()> &take,
                                    const std::function<void(const QString &)> &route) {
    // The answer states the kept step of its own window (the agent replays
    // the step still waiting for its answer); the others are handed on.
    if (!StatedAnew(answerType))
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            if (it->rank == Rank::Step && StepGroup(it->type) == StepGroup(answerType)) {
                m_keptBytes -= it->data.size();
                noteDrop(it->type, kStatedAnew);
                it = m_kept.erase(it);
            } else {
                ++it;
            }
        }
    const QPointer<QorVqUILinkAsks> alive(this);
    // Where the answer's windows begin (an empty entry, never shown).
    (void)m_held.insert(m_held.end(), Held());
    std::array<size_t, static_cast<size_t>(Kind::Count)> before{};
    for (size_t k = 0; k < before.size(); ++k)
        before[k] = m_byKind[k].size();
    take();
    if (!alive)
        return;
    const auto marker = [this] {
        return std::find_if(m_held.begin(), m_held.end(), [](const Held &h) { return !h.show; });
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
