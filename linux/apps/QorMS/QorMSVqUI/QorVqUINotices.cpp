// The main window's notice slots: the agent's notifications (host-information
// notices, gateway failures, balloons, popups, quarantine, multi-factor,
// session extension, captive portal) and the issue report with its progress
// and status dialogs. The settings-window slots are in QorVqUISettingsSlots.cpp.
// GUI thread only.
#include <QPoint>

#include "NotificationsTab.h"
#include "QorVqUI.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUICmdReportDiag.h"
#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIQuarantineDialog.h"
#include "QorVqUIReportProgressDialog.h"
#include "QorVqUIReportStatusDialog.h"
#include "QorVqUISettings.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUILinkAsks.h"
#include "QorVqUIUserSessionExtensionDialog.h"
#include "qor_debug.h"

namespace {

void showRaised(QWidget *dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace

void QorVqUI::onHipNotification(QList<HipNotificationInfo> hipNotifList) {
    if (!m_pStatusMgr || m_pStatusMgr->isDisabled() || hipNotifList.isEmpty())
        return;
    for (const HipNotificationInfo &info : hipNotifList)
        if (m_pNotificationsTab)
            m_pNotificationsTab->addNotification(info.balloon, info.name, m_csGateway, info.message);
    const HipNotificationInfo &last = hipNotifList.last();
    if (last.balloon)
        onBalloonNotification(m_csGateway, last.message);
    else
        onPopupNotification(last.message);
}

void QorVqUI::onGatewayFailed(QString gwName, QString gwType, QString gwError, QString error) {
    if (gwType == QLatin1String("manual selected") || gwType == QLatin1String("preferred")) {
        if (m_pNotificationsTab)
            m_pNotificationsTab->addNotification(true, gwType, gwName, gwError);
        onBalloonNotification(gwName, gwError);
    } else if (gwType == QLatin1String("notification")) {
        if (m_pNotificationsTab)
            m_pNotificationsTab->addNotification(false, gwType, gwName, error);
        showFailed(error);
    }
}

// One balloon is open at a time: of one read only the last is made.
void QorVqUI::onBalloonNotification(QString gwName, QString message) {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::Balloon,
                              [this, gwName, message] { onBalloonNotification(gwName, message); }))
        return;
    const QRect home = qorHomeRect();
    const QPoint pos(home.left() + home.width() - 380, home.top() + 50);
    QorVqUIBalloonDialog *balloon =
        QorVqUIBalloonDialog::showBalloon(QStringLiteral("Corvane"), gwName, message, pos, this);
    if (!balloon)
        return;
    connect(balloon, &QorVqUIBalloonDialog::moreNotificationsRequested, this,
            [this](const QString &tabLabel) {
                if (!m_pSettings)
                    return;
                m_pSettings->showTab(tabLabel);
                showRaised(m_pSettings);
            });
}

// A flood of notices keeps only the newest few popups open: the oldest goes;
// of one read only the newest few are made.
void QorVqUI::onPopupNotification(QString message) {
    if (QorVqUILinkAsks::hold(
            linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::Popup,
            [this, message] { onPopupNotification(message); }, kMaxOpenPopups))
        return;
    openPopup(message, false);
}

// A request the agent refused: its notice shows the failure image.
void QorVqUI::showRefusal(const QString &message) {
    if (QorVqUILinkAsks::hold(
            linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::Popup,
            [this, message] { showRefusal(message); }, kMaxOpenPopups))
        return;
    openPopup(message, true);
}

void QorVqUI::openPopup(const QString &message, bool failed) {
    m_openPopups.removeAll(QPointer<QorVqUINotificationDialog>());
    while (m_openPopups.size() >= kMaxOpenPopups) {
        QorVqUINotificationDialog *oldest = m_openPopups.takeFirst();
        oldest->hide();
        delete oldest;
    }
    auto *dialog = new QorVqUINotificationDialog(message, this);
    (void)linkContext(dialog);
    m_openPopups.append(dialog);
    m_pNotificationDialog = dialog;
    dialog->hide();
    dialog->setMessage(message);
    if (failed)
        dialog->markFailed();
    presentNotice(dialog);
}

void QorVqUI::onQuarantineNotification(QString message) {
    if (!m_pQuarantineDialog) {
        QOR_ERROR("QorVqUI::onQuarantineNotification: no quarantine dialog\n");
        return;
    }
    m_pQuarantineDialog->hide();
    m_pQuarantineDialog->setMessage(message);
    qorPlaceTopRight(m_pQuarantineDialog);
    showRaised(m_pQuarantineDialog);
}

// A newer notice takes the place of the open one; of one read only the last is made.
void QorVqUI::onMFANotification(QString mfaNotifMsg, QString mfaAuthUrl) {
    if (QorVqUILinkAsks::hold(
            linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::Mfa,
            [this, mfaNotifMsg, mfaAuthUrl] { onMFANotification(mfaNotifMsg, mfaAuthUrl); }))
        return;
    if (m_pMfaDialog) {
        m_pMfaDialog->hide();
        delete m_pMfaDialog.data();
    }
    auto *dialog = new QorVqUIAuthenticateDialog(mfaNotifMsg, mfaAuthUrl, this);
    (void)linkContext(dialog);
    m_pMfaDialog = dialog;
    // A prompt waiting for its answer stays in front, with the focus.
    if (waitingPrompts().isEmpty())
        presentDialog(dialog, true);
    else
        presentNotice(dialog);
}

void QorVqUI::onSessionExtension(bool bAllowExtension, QString &notification) {
    if (QorVqUILinkAsks::hold(linkContext(nullptr), m_pSocket, QorVqUILinkAsks::Kind::SessionExtension,
                              [this, bAllowExtension, notification]() mutable {
                                  onSessionExtension(bAllowExtension, notification);
                              }))
        return;
    if (m_nDisplayState != DISPLAY_CONNECTED && m_nDisplayState != DISPLAY_INTERNAL) {
        QOR_DUMP(
            "QorVqUI::onSessionExtension: Do not display User Session Extension when Vq is not in "
            "Connected state");
        return;
    }
    if (!m_pSessionExtensionDialog) {
        m_pSessionExtensionDialog = new QorVqUIUserSessionExtensionDialog(this);
        answerOnLink(m_pSessionExtensionDialog.data(), &QorVqUIUserSessionExtensionDialog::sessionExtension,
                     &QorVqUI::onExtendSession);
        answerOnLink(m_pSessionExtensionDialog.data(),
                     &QorVqUIUserSessionExtensionDialog::showExtensionStateChanged,
                     &QorVqUI::onShowExtensionStateChanged);
    }
    m_pSessionExtensionDialog->setSessionExtension(bAllowExtension, notification);
    qorCentreInDesktop(m_pSessionExtensionDialog);
    showRaised(m_pSessionExtensionDialog);
}

void QorVqUI::onExtendSession() {
    if (m_pCmdGeneral)
        m_pCmdGeneral->onRequestSessionExtension();
}

void QorVqUI::onShowExtensionStateChanged(int state) {
    m_bSessionExtension = state != 0;
}

void QorVqUI::onShowCaptivePortal(QString notification) {
    if (!m_pCaptivePortal) {
        m_pCaptivePortal = new QorVqUICaptivePortalNotification(this);
        answerOnLink(m_pCaptivePortal.data(), &QorVqUICaptivePortalNotification::captivePortalResult,
                     &QorVqUI::onCaptivePortalResult);
    }
    m_pCaptivePortal->setNotification(notification,
                                      m_pCmdConnect ? m_pCmdConnect->captivePortalUrl() : QString());
    presentNotice(m_pCaptivePortal);
}

void QorVqUI::onCaptivePortalResult() {
    if (m_pCmdConnect)
        m_pCmdConnect->openCaptivePortal();
}

// The report dialog's Continue.
void QorVqUI::onContinueReport(bool isIncludeDiag) {
    if (!m_pCmdReport)
        return;
    // A report left paused or cancelled before must not show through this one.
    if (m_pReportProgressDialog)
        m_pReportProgressDialog->resetProgress();
    // Running before the send: a send that fails ends the report at once.
    m_nReportState = REPORT_RUNNING;
    if (isIncludeDiag)
        m_pCmdReport->sendStartDiagnostic();
    else
        m_pCmdReport->sendReportIssue();
    const QString portalStatus = m_pStatusMgr ? m_pStatusMgr->getPortalStatus() : QString();
    if (portalStatus != QLatin1String("Connected") &&
        portalStatus != QLatin1String("Using cached portal config") && m_pCmdConnect)
        m_pCmdConnect->connectToPortal(m_csPortal, m_csGateway, m_csManual);
}

// A report that ends while the progress dialog waits for a sign-in keeps it
// paused: resumeReportAfterSignIn shows the outcome once that sign-in ends,
// so no status dialog covers the sign-in form.
void QorVqUI::onReportComplete(int status, QString message) {
    if (m_nReportState != REPORT_RUNNING) {
        QOR_WARN("QorVqUI::onReportComplete: a report result (status %d) answers no report: dropped\n",
                 status);
        return;
    }
    m_nReportState = status != 0 ? REPORT_FAILED : REPORT_SENT;
    if (m_pReportProgressDialog) {
        if (m_pReportProgressDialog->isPaused()) {
            QOR_DEBUG("QorVqUI::onReportComplete: status %d kept until the sign-in ends\n", status);
            return;
        }
        m_pReportProgressDialog->resetProgress();
    }
    if (status != 0)
        showReportStatus(-1, message);
    else
        showReportStatus(0, QString());
}

// A step of the report asked for; one that answers no report is dropped.
void QorVqUI::onReportProgress(int progressStatus, QString &progressMsg, int progressVal) {
    if (m_nReportState != REPORT_RUNNING) {
        QOR_WARN("QorVqUI::onReportProgress: a report step answers no report: dropped\n");
        return;
    }
    if (m_pReportProgressDialog)
        m_pReportProgressDialog->onUpdateProgress(progressStatus, progressMsg, progressVal);
}

void QorVqUI::showReportStatus(int status, const QString &message) {
    // One status window: the outcome shown before gives way, unanswered.
    retirePrompt(m_pReportStatusDialog);
    // The dialog places and shows itself, and is deleted however it ends.
    auto *dialog = new QorVqUIReportStatusDialog(status, message, this);
    m_pReportStatusDialog = dialog;
    if (m_nReportState == REPORT_FAILED) {
        connect(dialog, &QorVqUIReportStatusDialog::cancelReport, this, &QorVqUI::onCancelReport);
        connect(dialog, &QorVqUIReportStatusDialog::retryReport, this, &QorVqUI::onRetryReport);
    }
}

void QorVqUI::onCancelReport() {
    if (m_pCmdReport)
        m_pCmdReport->sendCancelDiagnostic();
    m_nReportState = REPORT_IDLE;
}

void QorVqUI::onRetryReport() {
    m_nReportState = REPORT_IDLE;
    onMenuReport();
}

// Before a credential prompt: the progress dialog waits for the sign-in.
void QorVqUI::pauseReportForSignIn() {
    if (m_nReportState == REPORT_RUNNING && m_pReportProgressDialog && !m_pReportProgressDialog->isPaused())
        m_pReportProgressDialog->setPaused(true);
}

// The sign-in a paused report waits for has ended (connected, cancelled or
// failed): go on with, or conclude, the report.
void QorVqUI::resumeReportAfterSignIn() {
    if (!m_pReportProgressDialog || !m_pReportProgressDialog->isPaused())
        return;
    switch (m_nReportState) {
        case REPORT_RUNNING:
            m_pReportProgressDialog->setPaused(false);
            break;
        case REPORT_SENT:
            m_pReportProgressDialog->resetProgress();
            showReportStatus(0, QString());
            break;
        case REPORT_FAILED: {
            const QString message = m_pCmdReport ? m_pCmdReport->getProgressMessage() : QString();
            m_pReportProgressDialog->resetProgress();
            showReportStatus(-1, message);
            break;
        }
        default:
            break;
    }
}
