/*
 * Runs the support script as a child process and turns its output and its end into signals for the
 * progress dialog and a closing notice. A run goes from onCollectLogs through onReadyRead to
 * onFinishedCollectLogs and finishCollection; a script that is missing or cannot start reaches
 * finishCollection without the steps between. m_nGroup holds the process group to signal and
 * m_bCancelled tells a cancel from a failure; both are reset before a new start. A cancel sends
 * SIGTERM, and the kill timer follows with SIGKILL. The logging-level box shares no state with a
 * collection.
 */
#include "TroubleShootingTab.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <unistd.h>

#include "QorVqUICollectLogsDialog.h"
#include "QorVqUINamedBox.h"
#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIReportHeader.h"
#include "qor_debug.h"

namespace {

const char kInstallDir[] = "/opt/tamsk/corvane";
const char kScript[] = "vq_support.sh";
const char kShell[] = "/bin/sh";
// Serves both as the pause between SIGTERM and SIGKILL after a cancel and as the longest wait for
// the killed script in the destructor.
constexpr int kKillGraceMs = 1500;

// Replaces kInstallDir while it is not empty. It is read at each start, so a change affects the
// next collection, not a running one.
QString g_scriptDirForTest;

// A process that leads its own process group, so the whole script tree can
// be signalled at once.
class GroupProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    // Runs in the child between fork and exec: async-signal-safe calls only.
    void setupChildProcess() override { (void)::setpgid(0, 0); }
};

// The text is both searched for in the script's output and passed on as the progress message, so
// it must match the script's wording exactly, including the space that ends "Copying files... ".
// The value is the progress from 0 to 100.
struct Marker {
    const char *text;
    int value;
};

// Searched in this order; the first found wins.
const Marker kMarkers[] = {
    {"Start collecting...", 0}, {"Collecting network info...", 20},      {"Collecting machine info...", 40},
    {"Copying files... ", 60},  {"Generating final result file...", 80}, {"Collection Complete", 100},
};

}  // namespace

void TroubleShootingTab::setScriptDirForTest(const QString &dir) {
    g_scriptDirForTest = dir;
}

TroubleShootingTab::TroubleShootingTab(QWidget *parent) : QWidget(parent) {
    auto *explain = new QLabel(tr("If you're having trouble with Corvane, please contact your system "
                                  "administrator. They might need to see the Corvane logs in order to "
                                  "troubleshoot the problem."),
                               this);
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignTop);

    m_pCollectLogs = new QPushButton(tr("Collect Logs"), this);
    m_pCollectLogs->setStyleSheet(g_csSecondaryStyle);
    connect(m_pCollectLogs, &QPushButton::clicked, this, &TroubleShootingTab::onCollectLogs);

    QFrame *line = QorVqUIReportHeader::separator(this);

    m_pLevel = new QComboBox(this);
    m_pLevel->addItem(QStringLiteral("Debug"));
    m_pLevel->addItem(QStringLiteral("Dump"));
    m_pLevel->setStyleSheet(QStringLiteral("color: black; border-color: #464646; background-color: white;"));
    qorNameBox(m_pLevel, tr("Logging Level"));
    // Connected only after the items are in: adding the first one makes "Debug" current, which
    // would otherwise be reported as a choice of the user.
    connectLevel();

    auto *levelRow = new QHBoxLayout();
    levelRow->addWidget(new QLabel(tr("Logging Level: "), this), 0, Qt::AlignLeft);
    levelRow->addWidget(m_pLevel, 0, Qt::AlignLeft);
    levelRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(explain, 0, Qt::AlignTop);
    layout->addWidget(m_pCollectLogs, 0, Qt::AlignRight);
    layout->addWidget(line);
    layout->addLayout(levelRow);
    layout->addStretch(1);  // the window is as high as its tallest tab

    m_pDialog = new QorVqUICollectLogsDialog(this);
    connect(this, &TroubleShootingTab::updateProgress, m_pDialog,
            &QorVqUICollectLogsDialog::onUpdateProgress);
    connect(this, &TroubleShootingTab::collectComplete, m_pDialog,
            &QorVqUICollectLogsDialog::onCollectComplete);
    connect(m_pDialog, &QorVqUICollectLogsDialog::cancelCollectLogs, this,
            &TroubleShootingTab::onCancelCollectLogs);

    m_pKillTimer = new QTimer(this);
    m_pKillTimer->setSingleShot(true);
    m_pKillTimer->setInterval(kKillGraceMs);
    // This form of connect looks the slot up by name at run time, so renaming onKillGraceOver
    // without changing the string still compiles but loses the SIGKILL.
    connect(m_pKillTimer, SIGNAL(timeout()), this, SLOT(onKillGraceOver()));

    m_pProcess = new GroupProcess(this);
    // Only standard output is read; standard error is not kept.
    m_pProcess->setStandardErrorFile(QProcess::nullDevice());
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &TroubleShootingTab::onReadyRead);
    connect(m_pProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &TroubleShootingTab::onFinishedCollectLogs);
    connect(m_pProcess, &QProcess::errorOccurred, this, &TroubleShootingTab::onProcessError);
}

// A collection still running when the tab goes is ended with its group.
TroubleShootingTab::~TroubleShootingTab() {
    if (m_pProcess->state() == QProcess::NotRunning)
        return;
    // waitForFinished can emit finished, and its slot would then open a notice on a tab that is
    // being destroyed.
    m_pProcess->disconnect(this);
    signalGroup(SIGKILL);
    // Lets the killed script be collected before the QProcess is deleted as a child of this
    // widget; the limit keeps the GUI from hanging.
    m_pProcess->waitForFinished(kKillGraceMs);
}

void TroubleShootingTab::connectLevel() {
    // The handle is kept so that handleLogLevelResult can cut just this connection.
    m_levelConnection =
        connect(m_pLevel, &QComboBox::currentTextChanged, this, &TroubleShootingTab::logLevelChanged);
}

void TroubleShootingTab::onCollectLogs() {
    // The slot is public, so the disabled button alone does not rule out a second call during a
    // run.
    if (m_pProcess->state() != QProcess::NotRunning) {
        QOR_WARN("TroubleShootingTab::onCollectLogs: a collection is already running\n");
        return;
    }
    m_pCollectLogs->setEnabled(false);
    m_pDialog->restartCollection();
    m_pDialog->show();
    m_pDialog->raise();
    m_pDialog->activateWindow();

    // What is left of a cancelled collection goes before the next one starts.
    if (m_pKillTimer->isActive()) {
        // The cancelled script may be gone while processes it started live on in its group, so the
        // old m_nGroup is still needed here. The timer stops first, or it would later fire at the
        // new collection's group.
        m_pKillTimer->stop();
        signalGroup(SIGKILL);
    }
    m_bCancelled = false;
    // Cleared before the start, so that after a failed start signalGroup has nothing to signal.
    m_nGroup = 0;
    const QString dir = g_scriptDirForTest.isEmpty() ? QString::fromLatin1(kInstallDir) : g_scriptDirForTest;
    const QString script = dir + QLatin1Char('/') + QLatin1String(kScript);
    // Checked beforehand because the shell would start even without the script, and the notice
    // could then give only an exit code.
    if (!QFileInfo(script).isFile()) {
        QOR_ERROR("TroubleShootingTab: the log collection script %s is missing\n",
                  script.toUtf8().constData());
        finishCollection(false, tr("The support script %1 is not on this machine.").arg(script));
        return;
    }
    m_pProcess->setWorkingDirectory(dir);
    // The script is named without its folder, so it depends on the working directory set just
    // before.
    m_pProcess->start(QString::fromLatin1(kShell), {QString::fromLatin1(kScript)}, QIODevice::ReadWrite);
    // A script that reads its input gets end of file instead of waiting for an answer.
    m_pProcess->closeWriteChannel();
    // Returns, without a time limit, once the shell is executing or has failed to start. On
    // success setupChildProcess has already run, so the process id is also the group's number. A
    // failure is reported by onProcessError.
    if (m_pProcess->waitForStarted(-1))
        m_nGroup = m_pProcess->processId();
}

void TroubleShootingTab::onReadyRead() {
    QByteArray bytes = m_pProcess->readAllStandardOutput();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    const QString text = QString::fromUtf8(bytes);
    // Each call reports at most one step; output without a marker leaves the progress as it was.
    for (const Marker &m : kMarkers) {
        const QString marker = QString::fromLatin1(m.text);
        if (text.contains(marker)) {
            emit updateProgress(marker, m.value);
            return;
        }
    }
}

void TroubleShootingTab::signalGroup(int sig) {
    // Zero means no group is known. kill with 0 would signal the GUI's own process group.
    if (m_nGroup <= 0)
        return;
    // A negative number addresses a whole group: with m_nGroup 4321, kill(-4321, sig) reaches the
    // script and what it started there. ESRCH only means that the group is already gone.
    if (::kill(static_cast<pid_t>(-m_nGroup), sig) != 0 && errno != ESRCH)
        QOR_ERROR("TroubleShootingTab: signal %d to the collection failed: %s\n", sig, strerror(errno));
}

void TroubleShootingTab::onCancelCollectLogs() {
    if (m_pProcess->state() == QProcess::NotRunning)
        return;
    QOR_INFO("TroubleShootingTab::onCancelCollectLogs: ending the log collection\n");
    // Set before the signal, so that onFinishedCollectLogs sees a cancel and not a failure.
    m_bCancelled = true;
    signalGroup(SIGTERM);
    // Runs its full time even if the script ends at once, since other members of the group may
    // ignore SIGTERM.
    m_pKillTimer->start();
}

// Whatever of the group outlived SIGTERM.
void TroubleShootingTab::onKillGraceOver() {
    signalGroup(SIGKILL);
}

void TroubleShootingTab::onFinishedCollectLogs(int exitCode, QProcess::ExitStatus exitStatus) {
    // A cancelled run counts as not saved even if the script still ended with exit code 0.
    const bool saved = !m_bCancelled && exitStatus == QProcess::NormalExit && exitCode == 0;
    QOR_INFO("TroubleShootingTab::onFinishedCollectLogs: exit status %d, exit code %d, cancelled %d\n",
             static_cast<int>(exitStatus), exitCode, m_bCancelled ? 1 : 0);
    // After a cancel the number stays, because onKillGraceOver or the next onCollectLogs still has
    // to reach the rest of the group.
    if (!m_bCancelled)
        m_nGroup = 0;
    QString reason;
    // A cancel was the user's own doing, so its notice carries the outcome without a reason.
    if (!saved && !m_bCancelled)
        reason = exitStatus == QProcess::NormalExit
                     ? tr("The support script ended with exit code %1.").arg(exitCode)
                     : tr("The support script ended abnormally.");
    finishCollection(saved, reason);
}

void TroubleShootingTab::onProcessError(QProcess::ProcessError error) {
    // After FailedToStart QProcess emits no finished signal, so the run has to be closed here. A
    // crash is followed by finished, and handling it here too would bring up two notices.
    if (error != QProcess::FailedToStart)
        return;
    QOR_ERROR("TroubleShootingTab: the log collection script could not be started: %s\n",
              m_pProcess->errorString().toUtf8().constData());
    m_nGroup = 0;
    finishCollection(false,
                     tr("The support script could not be started: %1.").arg(m_pProcess->errorString()));
}

// A failure's notice names its reason, when there is one, below the outcome.
void TroubleShootingTab::finishCollection(bool saved, const QString &reason) {
    m_pCollectLogs->setEnabled(true);
    QString message = saved ? tr("Corvane Logs saved successfully") : tr("Unable to save Corvane logs");
    if (!reason.isEmpty())
        message += QLatin1Char('\n') + reason;
    // The progress dialog learns the outcome (0 saved, 1 not) before the notice is raised, so the
    // notice comes up last.
    emit collectComplete(saved ? 0 : 1);
    auto *notice = new QorVqUINotificationDialog(message, this);
    if (!saved)
        notice->markFailed();
    notice->adjustSize();
    qorCentreOnScreen(notice);
    notice->show();
    notice->raise();
    notice->activateWindow();
}

// A refusal puts the box back to the other level: if it shows "Dump", the level before was
// "Debug". This relies on the box having exactly two entries.
void TroubleShootingTab::handleLogLevelResult(bool status) {
    if (status)
        return;
    // Setting the box back would otherwise emit logLevelChanged and be taken for a new choice.
    disconnect(m_levelConnection);
    m_pLevel->setCurrentText(m_pLevel->currentText() == QLatin1String("Debug") ? QStringLiteral("Dump")
                                                                               : QStringLiteral("Debug"));
    connectLevel();
}
