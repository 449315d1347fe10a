// QorVqUIReportProgressDialog: the progress of a running issue report as the
// report command relays it. Two display states: running (green bar, the last
// message) and paused while the user has to sign in again (grey bar, the
// paused text and a sign-in hint). Updates while paused are remembered and
// shown on resume. Each update shows the window when it is hidden, at its fixed
// position; Cancel emits cancelReport and hides it. Created once.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

class QorVqUIReportProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIReportProgressDialog(QWidget *parent = nullptr);

    void setPaused(bool paused);
    [[nodiscard]] bool isPaused() const { return m_bPaused; }
    void resetProgress();
    void showAtPosition();

Q_SIGNALS:
    void cancelReport();

public Q_SLOTS:
    void onUpdateProgress(int progressStatus, const QString &progressMsg, int value);

private Q_SLOTS:
    void onCancel();

private:
    void showRunning();
    void showPaused();

    QPoint m_position;
    int m_nProgressStatus = 0;
    bool m_bPaused = false;
    QLabel *m_pHeading;
    QFrame *m_pSeparator;
    QProgressBar *m_pBar;
    QLabel *m_pStatus;
    QLabel *m_pHint;
    QPushButton *m_pCancel;
    QString m_csSavedMessage;
    int m_nSavedValue = 0;
    QHBoxLayout *m_pButtonRow;
    QVBoxLayout *m_pLayout;
};
