// QorVqUICollectLogsDialog: the progress of a log collection. Two states of
// its button row: collecting (Cancel shown, Open Folder disabled) and
// finished (Close in Cancel's place, Open Folder enabled). Cancel, Escape and
// the window's close button emit cancelCollectLogs and hide the window; a
// failed collection hides it and leaves the row as it was. Created once by
// the Troubleshooting tab and reused. GUI thread only.
#pragma once

#include <QLabel>
#include <QString>

#include "QorVqUIDialog.h"

// The archive's path on one line: where the window is too narrow it is cut in
// the middle (the start and the file name stay); text() and the tooltip hold
// the whole path.
class QorVqUILogsPathLabel : public QLabel {
public:
    explicit QorVqUILogsPathLabel(const QString &path, QWidget *parent);
    // What the label shows at its present width.
    [[nodiscard]] QString shownText() const;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;

class QorVqUICollectLogsDialog : public QorVqUIDialog {
    Q_OBJECT
public:
    explicit QorVqUICollectLogsDialog(QWidget *parent = nullptr);
    ~QorVqUICollectLogsDialog() override;

    // Back to the collecting state at 0.
    void restartCollection();
    // Where the script leaves the archive: HOME + "/.Corvane/CorvaneLogs.tgz".
    [[nodiscard]] static QString archivePath();

public Q_SLOTS:
    void onUpdateProgress(const QString &progressMsg, int value);
    // 0: finished; any other value: the window is hidden.
    void onCollectComplete(int exitStatus);
    void reject() override;

Q_SIGNALS:
    void cancelCollectLogs();

private Q_SLOTS:
    void onCancel();
    void onClose();
    void onOpenFolder();

private:
    void swapInRow(QPushButton *from, QPushButton *to);

    QProgressBar *m_pProgress;
    QLabel *m_pStatus;
    QPushButton *m_pCancel;
    QPushButton *m_pClose;
    QPushButton *m_pOpenFolder;
    QHBoxLayout *m_pButtonRow;
};
