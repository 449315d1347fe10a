// The start-up conversation with the agent: "get_config" (on an early link
// sent before the Qt application was made), resent every few seconds until
// the agent answers, then "retrieve-last-state", whose first answer becomes
// the first display state.
#include <utility>

#include <unistd.h>

#include <QTimer>

#include "GeneralTab.h"
#include "ObjDB.h"
#include "QorVqUI.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdInit.h"
#include "QorVqUILinkAsks.h"
#include "QorVqUISettings.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusHandler.h"
#include "QorVqUIStatusMgr.h"
#include "qor_debug.h"

namespace {

// The agent sleeps a full 200 ms before an answer that follows its last one
// within 200 ms; the margin covers its clock read after its send.
constexpr int kAgentSpacingMs = 200;
constexpr int kSpacingMarginMs = 10;

QString FipsFailedText() {
    return QorVqUI::tr(
        "Corvane App has been disabled as it has failed to enter FIPS-CC mode. "
        "Please contact your IT Administrator.");
}

}  // namespace

void QorVqUI::adoptEarlyLink(int fd, qint64 sentAtMs) {
    if (m_nEarlyFd >= 0)
        ::close(m_nEarlyFd);
    m_nEarlyFd = fd;
    m_nConfigAskedAt = sentAtMs;
}

bool QorVqUI::takeEarlyLink() {
    if (m_nEarlyFd < 0 || !m_pSocket)
        return false;
    // Set first: the adoption's connectionEstablished runs the set-up.
    m_bConfigSentEarly = true;
    if (m_pSocket->adoptConnection(std::exchange(m_nEarlyFd, -1)))
        return true;
    m_bConfigSentEarly = false;
    return false;
}

void QorVqUI::startHandshake() {
    QOR_DEBUG("Vq Initial Handshake State: 1/5: Check for other UI instances\n");
    m_nFirstFrameAt = -1;
    if (std::exchange(m_bConfigSentEarly, false)) {
        QOR_DEBUG("Vq Initial Handshake State: 2/5: GET_CONFIG sent to VqA at start-up, %lld ms ago\n",
                  static_cast<long long>(QorVqUISocket::clockMs() - m_nConfigAskedAt));
    } else {
        sendGetConfig();
        m_nConfigAskedAt = QorVqUISocket::clockMs();
        QOR_DEBUG("Vq Initial Handshake State: 2/5: Send GET_CONFIG to VqA\n");
    }
    m_nHandshakeStep = HANDSHAKE_GET_CONFIG;
    if (!m_pHandshakeTimer) {
        m_pHandshakeTimer = new QTimer(this);
        m_pHandshakeTimer->setInterval(scaledMs(kHandshakeMs));
        connect(m_pHandshakeTimer, SIGNAL(timeout()), this, SLOT(onVqaLastStateTimeout()));
        m_pLastStateTimer = new QTimer(this);
        m_pLastStateTimer->setSingleShot(true);
        connect(m_pLastStateTimer, &QTimer::timeout, this, &QorVqUI::sendLastStateRequest);
    }
    m_nHandshakeRetries = 0;
    m_pHandshakeTimer->start();
    m_pLastStateTimer->stop();
}

void QorVqUI::sendGetConfig() {
    // A failed send is logged by the command; the timer sends again.
    (void)m_pCmdGeneral->sendCmd(GENERAL_GET_CONFIG, GeneralCmdArgs());
}

void QorVqUI::onVqaLastStateTimeout() {
    m_pHandshakeTimer->stop();
    if (++m_nHandshakeRetries > kHandshakeRetries) {
        // Given up: a later answer still moves the handshake on.
        m_nDisplayState = DISPLAY_PORTAL_ENTRY;
        refreshDisplay();
        show();
        return;
    }
    sendGetConfig();
    m_pHandshakeTimer->start();
}

void QorVqUI::onfirstGetConfigRcvd() {
    // A reply to a resent request, after the first moved the handshake on,
    // only refreshes the configuration: restarting the last-state step would
    // hand the next message, whatever its type, to the init command.
    const bool lastStateDue = m_pLastStateTimer->isActive();
    if (m_nHandshakeStep != HANDSHAKE_GET_CONFIG || lastStateDue) {
        QOR_DEBUG("QorVqUI: a later get_config reply: configuration updated\n");
        return;
    }
    const qint64 now = QorVqUISocket::clockMs();
    m_nConfigAnsweredAt = m_nFirstFrameAt >= 0 ? m_nFirstFrameAt : now;
    QOR_DEBUG("Vq Initial Handshake State: 3/5: Received GET_CONFIG from VqA (came %lld ms before)\n",
              static_cast<long long>(now - m_nConfigAnsweredAt));
    initialVqa();
}

// At the set-up's end, before the event loop first reads the link.
void QorVqUI::noteFirstFrameArrival() {
    if (m_pSocket && m_nHandshakeStep == HANDSHAKE_GET_CONFIG)
        m_nFirstFrameAt = m_pSocket->firstFrameArrival(m_nConfigAskedAt);
}

void QorVqUI::initialVqa() {
    if (m_pStatusMgr->isFipsInitFailed()) {
        m_pHandshakeTimer->stop();
        m_nHandshakeRetries = 0;
        QOR_DEBUG("Vq Initial Handshake State: Aborted: FIPS Initialization Status Failed\n");
        makeDeferredWindows();
        onFipsInitStatusFailed();
        return;
    }
    // The agent spaces its answers to the GUI: asked within 200 ms of its
    // configuration answer, it reads the request late (its reply thread
    // holds the parser while it waits) and answers a full 200 ms after that.
    // So the request waits out the spacing (counted from when the answer came
    // in, as the kernel stamped it while it waited unread, or else from when
    // it was read: it left before either), and meanwhile come the windows left for
    // later and what the first view would wait for: the widgets polished,
    // the native window made (hidden) and, for an always-on client with a
    // portal (its first view is the connecting one), the animation decoded.
    const auto spacingLeft = [this] {
        return scaledMs(kAgentSpacingMs + kSpacingMarginMs) -
               (QorVqUISocket::clockMs() - m_nConfigAnsweredAt);
    };
    if (spacingLeft() <= 0)
        sendLastStateRequest();
    makeDeferredWindows();
    if (!testAttribute(Qt::WA_WState_Created)) {
        ensurePolished();
        (void)winId();
        if (!m_pStatusMgr->isOnDemand() && !m_pStatusMgr->getLastUrl().isEmpty())
            loadAnimationFrames();
    }
    if (m_nHandshakeStep != HANDSHAKE_GET_CONFIG)
        return;
    if (spacingLeft() <= 0) {
        sendLastStateRequest();
        return;
    }
    m_pLastStateTimer->start(static_cast<int>(spacingLeft()));
}

void QorVqUI::sendLastStateRequest() {
    if (m_nHandshakeStep != HANDSHAKE_GET_CONFIG)
        return;  // the link was lost meanwhile
    m_pCmdInit->vqInitialize();
    m_nHandshakeStep = HANDSHAKE_LAST_STATE;
    if (QorVqUILinkAsks *asks = QorVqUILinkAsks::of(linkContext(nullptr)))
        asks->noteLastStateAsked();
    QOR_DEBUG("Vq Initial Handshake State: 4/5: Send retrieve-last-state to VqA\n");
}

void QorVqUI::onInitialVqAResponse(bool isConnect, QString response) {
    m_pHandshakeTimer->stop();
    m_nHandshakeRetries = 0;
    m_bOnDemand = m_pStatusMgr->isOnDemand();
    m_csLastUrl = m_pStatusMgr->getLastUrl();
    m_csPortal = m_csLastUrl;
    if (m_pGeneralTab)
        m_pGeneralTab->setPortal(m_csPortal);
    m_nHandshakeStep = HANDSHAKE_DONE;
    QOR_DEBUG("Vq Initial Handshake State: 5/5: Complete\n");

    if (m_csPortal.isEmpty()) {
        // No view follows from the answer, but the model takes it (its disabled
        // flag above all, which starts set), so the notices after it are shown.
        ObjDB doc(m_pAllocator, nullptr);
        if (doc.SetDoc(response.toUtf8().constData()))
            m_pStatusMgr->updateStatus(doc);
        m_nDisplayState = DISPLAY_PORTAL_ENTRY;
        refreshDisplay();
        show();
        return;
    }
    m_nDisplayState = m_pStatusMgr->getState();
    if (m_nDisplayState == DISPLAY_DISABLED) {
        refreshDisplay();
        return;
    }
    // The view of the last state until the answer draws its own: a from-cli
    // show waits for the one the answer leaves.
    if (m_bOnDemand)
        refreshDisplay();
    else
        showConnecting(false);
    if (isConnect)
        m_pCmdConnect->HandleRespFromVqA(response);
    else
        m_pStatusHandler->HandleRespFromVqA(response);
}

void QorVqUI::onFipsInitStatusFailed() {
    showFailed(FipsFailedText());
    if (m_pSettings)
        m_pSettings->setFipsInitFailed(true);
}

// Asked to show before the handshake drew a first view, the window waits for
// that view (viewDrawn); with a view drawn it shows at once.
void QorVqUI::onStartGuiFromCliRcvd() {
    m_bFromCli = true;
    if (m_nDisplayState != DISPLAY_NONE)
        showForCli();
}

// Queued, so that the window maps once, with the last view the message being
// handled draws (the connecting view of an always-on client gives way to the
// connected one within the same answer), at that view's size and place, and
// its first Expose finds the view laid out and paints it at once.
void QorVqUI::viewDrawn() {
    if (!m_bFromCli || m_bCliShowQueued || m_nDisplayState == DISPLAY_NONE)
        return;
    m_bCliShowQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bCliShowQueued = false;
            if (m_bFromCli)
                showForCli();
        },
        Qt::QueuedConnection);
}

void QorVqUI::showForCli() {
    m_bFromCli = false;
    if (m_pStatusMgr && m_pStatusMgr->isFipsInitFailed())
        showFailed(FipsFailedText());
    else
        markPreferredGateway();
    raise();
    activateWindow();
    show();
}

void QorVqUI::setVisible(bool visible) {
    if (!visible && m_bCliShowQueued)
        m_bFromCli = false;
    QMainWindow::setVisible(visible);
}
