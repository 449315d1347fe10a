// Password changes of CQorUserInformation: whether the service took a change,
// decided here alone. The service answers sign-in requests in the order it
// gets them, so each answer belongs to the oldest request in flight on the
// current link:
// - a change-password-result to the oldest change (older requests without a
//   change were answered by what the agent does not match);
// - a credential prompt of the portal refuses it, a gateway's prompt takes a
//   portal's change (the sign-in went on) and refuses a gateway's;
// - a signed-in status after none is the end of a sign-in: it takes a change
//   sent while the user was not signed in. Any other signed-in status shows
//   nothing of a change, since the old password explains it. Signed in is the
//   client status's word (connected, or on the internal network), not whether
//   a tunnel stands: a sign-in on the internal network ends with no tunnel,
//   and there every status would look like the first after none.
// A sign-in with the saved or a typed password sent after a change leaves
// nothing to match its status to: the changes before it are dropped. So is
// what went out on a link the service closed.
#include "QorUserInformation.h"

#include <cstring>

#include <openssl/crypto.h>

#include "QorScopedLock.h"
#include "qor_debug.h"

namespace {

// Changes queued or in flight at once; the desktop program sends one per prompt.
constexpr size_t kMaxChanges = 8;
// Sign-ins without a change kept in flight; the oldest goes first.
constexpr size_t kMaxSignIns = 8;

// Client statuses (see qor_compute_client_status) that show the user signed in
// (connected, or on the internal network) and signed out; the others
// (connecting, disconnecting, restoring, the portal not connected) leave the
// record as it was.
bool ShowsSignedIn(int32_t status) {
    return status == 3 || status == 5;
}

bool ShowsSignedOut(int32_t status) {
    return status == 0 || status == -1 || status == -3 || status == 9 || status == 12;
}

}  // namespace

QorSignInRequest &QorSignInRequest::operator=(QorSignInRequest &&other) noexcept {
    if (this != &other) {
        Wipe();
        pair.swap(other.pair);
        ticket = other.ticket;
        link = other.link;
        gateway = other.gateway;
        signedIn = other.signedIn;
    }
    return *this;
}

void QorSignInRequest::Wipe() {
    if (!pair.empty())
        OPENSSL_cleanse(pair.data(), pair.size());
    pair.clear();
}

uint32_t CQorUserInformation::QueueChange(const char *user, const char *newPassword, bool gateway,
                                          bool keep) {
    CQorScopedLock lock(&m_mutex);
    if (ChangesWaiting() >= kMaxChanges) {
        QOR_ERROR("CQorUserInformation::QueueChange - %zu password changes wait for the service already.\n",
                  kMaxChanges);
        return 0;
    }
    // The prompt this change answers came after every sign-in sent so far.
    while (!m_inFlight.empty() && m_inFlight.front().ticket == 0)
        m_inFlight.pop_front();
    QorSignInRequest change;
    change.ticket = ++m_nLastTicket == 0 ? ++m_nLastTicket : m_nLastTicket;
    change.gateway = gateway;
    if (keep && user && *user && newPassword && *newPassword && !qor_pair_find_separator(user)) {
        unsigned char *result = nullptr;
        uint32_t n = 0;
        EncodePair(user, newPassword, &result, &n);
        if (result) {
            change.pair.assign(result, result + n + 1);  // with the terminating NUL the reader wants
            OPENSSL_cleanse(result, static_cast<size_t>(n) + 1);
            delete[] result;
        }
    }
    m_queuedChanges.push_back(std::move(change));
    QOR_DEBUG("CQorUserInformation::QueueChange - a password change waits for the service.\n");
    return m_nLastTicket;
}

void CQorUserInformation::ForgetChange(uint32_t ticket) {
    CQorScopedLock lock(&m_mutex);
    for (auto it = m_queuedChanges.begin(); it != m_queuedChanges.end(); ++it) {
        if (it->ticket == ticket) {
            m_queuedChanges.erase(it);
            return;
        }
    }
}

void CQorUserInformation::DropChanges() {
    CQorScopedLock lock(&m_mutex);
    m_queuedChanges.clear();
    m_inFlight.clear();
}

void CQorUserInformation::DropUnanswerable() {
    const uint32_t link = m_nLink.load();
    bool changes = false;
    while (!m_inFlight.empty() && m_inFlight.front().link != link) {
        changes = changes || m_inFlight.front().ticket != 0;
        m_inFlight.pop_front();
    }
    if (changes)
        QOR_INFO(
            "CQorUserInformation - the service link went before a password change was answered: "
            "the saved password stays.\n");
}

void CQorUserInformation::SignInSending(uint32_t ticket) {
    CQorScopedLock lock(&m_mutex);
    DropUnanswerable();
    QorSignInRequest request;
    for (auto it = m_queuedChanges.begin(); ticket != 0 && it != m_queuedChanges.end(); ++it) {
        if (it->ticket == ticket) {
            request = std::move(*it);
            m_queuedChanges.erase(it);
            break;
        }
    }
    // A change no longer waiting (the credential was cleared) goes as a plain sign-in.
    if (request.ticket == 0) {
        bool changes = false;
        for (const QorSignInRequest &r : m_inFlight)
            changes = changes || r.ticket != 0;
        if (changes) {
            m_inFlight.clear();
            QOR_INFO(
                "CQorUserInformation - a sign-in went out before a password change was answered: "
                "the saved password stays.\n");
        }
        if (m_inFlight.size() >= kMaxSignIns)
            m_inFlight.pop_front();
    }
    request.link = m_nLink.load();
    request.signedIn = m_bSignedIn;
    m_inFlight.push_back(std::move(request));
}

void CQorUserInformation::SignInNotSent(uint32_t ticket) {
    CQorScopedLock lock(&m_mutex);
    if (m_inFlight.empty())
        return;
    QorSignInRequest &last = m_inFlight.back();
    if (last.ticket != ticket)
        return;
    if (ticket != 0) {
        // Back among the waiting changes, in ticket order.
        auto it = m_queuedChanges.begin();
        while (it != m_queuedChanges.end() && it->ticket < ticket)
            ++it;
        m_queuedChanges.insert(it, std::move(last));
    }
    m_inFlight.pop_back();
}

void CQorUserInformation::SettleChange(QorSignInRequest &change, bool taken) {
    if (!taken) {
        QOR_DEBUG("CQorUserInformation - the password change was not taken.\n");
        return;
    }
    if (change.pair.empty()) {
        QOR_DEBUG("CQorUserInformation - a password change that is not the saved one was taken.\n");
        return;
    }
    char user[QOR_PAIR_SIZE] = {};
    char password[QOR_PAIR_SIZE] = {};
    const bool ok = ResolveCacheItemEx(user, password, change.pair.data(),
                                       static_cast<uint32_t>(change.pair.size() - 1)) == 0 &&
                    user[0] != '\0';
    change.Wipe();
    if (ok) {
        m_csUserName = user;
        SavePassword(password);
        QOR_INFO("CQorUserInformation - the changed password is kept.\n");
    }
    OPENSSL_cleanse(user, sizeof(user));
    OPENSSL_cleanse(password, sizeof(password));
}

void CQorUserInformation::SignInAnswered(QorSignInAnswer answer) {
    CQorScopedLock lock(&m_mutex);
    DropUnanswerable();
    if (answer == QorSignInAnswer::ChangeTaken || answer == QorSignInAnswer::ChangeRefused) {
        while (!m_inFlight.empty() && m_inFlight.front().ticket == 0)
            m_inFlight.pop_front();
        if (m_inFlight.empty()) {
            QOR_DEBUG("CQorUserInformation - a password change result with no change sent.\n");
            return;
        }
    }
    if (m_inFlight.empty())
        return;
    QorSignInRequest request = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    if (request.ticket == 0)
        return;
    const bool taken = answer == QorSignInAnswer::ChangeTaken ||
                       (answer == QorSignInAnswer::GatewayAsks && !request.gateway);
    SettleChange(request, taken);
}

void CQorUserInformation::StatusSeen(int32_t clientStatus) {
    CQorScopedLock lock(&m_mutex);
    DropUnanswerable();
    if (ShowsSignedIn(clientStatus) && !m_inFlight.empty()) {
        QorSignInRequest &oldest = m_inFlight.front();
        if (oldest.ticket == 0) {
            m_inFlight.pop_front();
        } else if (!oldest.signedIn && !m_bSignedIn) {
            QorSignInRequest change = std::move(oldest);
            m_inFlight.pop_front();
            SettleChange(change, true);
        }
    }
    if (ShowsSignedIn(clientStatus))
        m_bSignedIn = true;
    else if (ShowsSignedOut(clientStatus))
        m_bSignedIn = false;
}

size_t CQorUserInformation::ChangesWaiting() {
    CQorScopedLock lock(&m_mutex);
    size_t n = m_queuedChanges.size();
    for (const QorSignInRequest &r : m_inFlight)
        n += r.ticket != 0 ? 1 : 0;
    return n;
}
