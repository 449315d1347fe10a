// QorVqUIReportStatusDialog: the outcome of an issue report. After a success
// (status 0) it shows the time and a Close button; after a failure the
// message (plain text) with Cancel and Retry. It answers at most once: Retry
// emits retryReport, Cancel emits cancelReport; Escape and the close button
// only dismiss it, since the report has already ended. Created per outcome,
// it shows itself and is deleted however it is dismissed.
#pragma once

#include <QPoint>
#include <QString>

#include "QorVqUIPrompt.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class QorVqUIReportStatusDialog : public QorVqUIPrompt {
    Q_OBJECT
public:
    QorVqUIReportStatusDialog(int status, const QString &message, QWidget *parent = nullptr);

    void showAtPosition();

Q_SIGNALS:
    void cancelReport();
    void retryReport();

private Q_SLOTS:
    void onClose();
    void onCancel();
    void onRetry();

private:
    void finish();

    QPoint m_position;
    int m_nStatus;
    QString m_csMessage;
    QLabel *m_pHeading;
    QFrame *m_pSeparator;
    QLabel *m_pImage;
    QLabel *m_pTime;
    QLabel *m_pMessage;
    QPushButton *m_pClose = nullptr;
    QPushButton *m_pCancel = nullptr;
    QPushButton *m_pRetry = nullptr;
    QHBoxLayout *m_pButtonRow;
    QVBoxLayout *m_pLayout;
};
