// The agent link: the context object of each link, which every answer of the
// link's windows is connected with and which ends them with the link, and the
// link going down: the window leaves the views that wait for the agent and
// says so on the connected views (the tunnel is the service's and stays). The
// reconnection runs the handshake again, whose answer redraws the view.
// GUI thread only.
#include <algorithm>
#include <functional>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "QorVqUI.h"
#include "QorVqUICmdCert.h"
#include "QorVqUIFieldStyle.h"
#include "QorVqUIAnnouncer.h"
#include "QorVqUISafeText.h"
#include "QorVqUISocket.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUILinkAsks.h"
#include "qor_debug.h"

namespace {

QString AgentLostText() {
    return QorVqUI::tr("The connection to the Corvane agent was lost. Reconnecting...");
}

// The context of one agent link and the windows that answer on it.
class LinkContext : public QObject {
public:
    using QObject::QObject;

    void adopt(QWidget *window, std::function<void()> end) {
        m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                       [](const Window &w) { return w.window.isNull(); }),
                        m_windows.end());
        for (const Window &w : m_windows)
            if (w.window == window)
                return;
        m_windows.push_back({window, std::move(end)});
    }

    // Every answer is cut before any window is touched: hiding or deleting
    // one must not bring its answer anywhere.
    void end() {
        for (const Window &w : m_windows)
            if (w.window)
                QObject::disconnect(w.window, nullptr, this, nullptr);
        for (const Window &w : m_windows) {
            if (!w.window)
                continue;
            if (w.end) {
                w.end();
            } else {
                w.window->hide();
                w.window->deleteLater();
            }
        }
        m_windows.clear();
    }

private:
    struct Window {
        QPointer<QWidget> window;
        std::function<void()> end;
    };
    std::vector<Window> m_windows;
};

}  // namespace

QObject *QorVqUI::linkContext(QWidget *window, std::function<void()> end) {
    if (m_pLinkContext == nullptr)
        return this;
    if (window != nullptr)
        static_cast<LinkContext *>(m_pLinkContext)->adopt(window, std::move(end));
    return m_pLinkContext;
}

void QorVqUI::beginLink() {
    endLink();
    m_pLinkContext = new LinkContext(this);
    new QorVqUILinkAsks(m_pLinkContext, m_pSocket);  // what the agent asks on it
}

// A prompt belongs to the link that asked it: closed without an answer, as a
// newer prompt of its kind closes the open one, and so is every window of the
// link. A certificate step under way ends with its prompts: the agent that
// comes back starts its own sign-in.
void QorVqUI::endLink() {
    m_bConfirmPending = false;
    if (m_pCmdCert)
        m_pCmdCert->dropLostLinkStep();
    auto *link = static_cast<LinkContext *>(m_pLinkContext);
    m_pLinkContext = nullptr;
    if (link == nullptr)
        return;
    link->end();
    delete link;
}

void QorVqUI::onConnectionLost() {
    // The handshake under way (if any) ends; the reconnection starts it again.
    if (m_pHandshakeTimer)
        m_pHandshakeTimer->stop();
    m_nHandshakeRetries = 0;
    m_nHandshakeStep = HANDSHAKE_NONE;
    // The agent's sign-in went with it.
    if (m_pSignInTimer)
        m_pSignInTimer->stop();
    endLink();
    leaveBusyView(true);
    showAgentLostLine();
}

void QorVqUI::onSendRefused() {
    leaveBusyView(false);
    showAgentLostLine();
}

bool QorVqUI::agentLinkDown() const {
    return m_pSocket != nullptr && !m_pSocket->isConnected();
}

// Views that wait for the agent (and, when the link has just gone, the
// sign-in form whose sign-in went with it) give way to the not-connected view
// while no agent listens: its Connect stays at hand.
void QorVqUI::leaveBusyView(bool signInFormToo) {
    if (!agentLinkDown() || !m_pStatusMgr || !m_pTitleLabel)
        return;
    switch (m_nDisplayState) {
        case DISPLAY_SIGN_IN:
            if (!signInFormToo)
                return;
            wipeSecretEdits();
            break;
        case DISPLAY_CERT_SELECT:
        case DISPLAY_SAML_SIGN_IN:
        case DISPLAY_CONNECTING:
        case DISPLAY_DISCONNECTING:
        case DISPLAY_RESTORING:
            break;
        default:
            return;
    }
    stopAnimation();
    m_bAuthFailed = false;
    m_nDisplayState = DISPLAY_NOT_CONNECTED;
    showNotConnected(AgentLostText());
}

// The connected views stay while the agent is away (the service holds the
// tunnel), with the red line the other views show in place of their message.
// Only the agent can ask the service to disconnect: Disconnect, in the view
// and in the menu, waits for the link, and the redraw the handshake of the
// new link brings gives it back (the menu's at its next opening).
void QorVqUI::showAgentLostLine() {
    if (!agentLinkDown() || !m_pMessageLabel)
        return;
    if (m_nDisplayState != DISPLAY_CONNECTED && m_nDisplayState != DISPLAY_INTERNAL)
        return;
    QorVqUISafeText::setText(m_pMessageLabel, AgentLostText());
    m_pMessageLabel->setWordWrap(true);
    m_pMessageLabel->setStyleSheet(QLatin1String(kQorErrorOnFace));
    m_pMessageLabel->show();
    qorAnnounceLines({m_pMessageLabel}, m_pMessageLabel);
    if (m_pDisconnectButton)
        m_pDisconnectButton->setEnabled(false);
    if (m_pDisableAct)
        m_pDisableAct->setEnabled(false);
}
