// TroubleShootingTab: the settings window's "Troubleshooting" tab. Collect
// Logs runs the support script "vq_support.sh" under "/bin/sh" in the
// installation folder, shows its progress in QorVqUICollectLogsDialog and
// reports the outcome in a notice: saved only when the script ended normally
// with exit code 0; a failure's notice says why (a missing script, its
// exit). The script runs in its own process group, so Cancel ends it together
// with everything it started. The logging-level box only reports
// the user's choice; the main window sends it and calls handleLogLevelResult
// when the agent refuses it. GUI thread only; the script's output and end
// arrive as Qt signals.
#pragma once

#include <QMetaObject>
#include <QProcess>
#include <QString>
#include <QWidget>

class QComboBox;
class QPushButton;
class QTimer;
class QorVqUICollectLogsDialog;

class TroubleShootingTab : public QWidget {
    Q_OBJECT
public:
    explicit TroubleShootingTab(QWidget *parent = nullptr);
    ~TroubleShootingTab() override;

    void handleLogLevelResult(bool status);
    [[nodiscard]] QorVqUICollectLogsDialog *getCollectLogsDialog() const { return m_pDialog; }

    // Test seam: the folder the script is run in (empty restores the
    // installation folder); QorVqUI's main takes it from QOR_SUPPORT_DIR.
    static void setScriptDirForTest(const QString &dir);

public Q_SLOTS:
    void onCollectLogs();
    void onReadyRead();
    void onCancelCollectLogs();
    void onFinishedCollectLogs(int exitCode, QProcess::ExitStatus exitStatus);

Q_SIGNALS:
    void updateProgress(const QString &progressMsg, int value);
    void collectComplete(int exitStatus);
    void logLevelChanged(QString text);

private Q_SLOTS:
    void onProcessError(QProcess::ProcessError error);
    void onKillGraceOver();

private:
    void connectLevel();
    void finishCollection(bool saved, const QString &reason = QString());
    void signalGroup(int sig);

    QPushButton *m_pCollectLogs;
    QProcess *m_pProcess;
    QComboBox *m_pLevel;
    QorVqUICollectLogsDialog *m_pDialog;
    QMetaObject::Connection m_levelConnection;
    QTimer *m_pKillTimer;
    qint64 m_nGroup = 0;
    bool m_bCancelled = false;
};
