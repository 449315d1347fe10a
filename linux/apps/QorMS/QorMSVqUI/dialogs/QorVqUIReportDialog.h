// QorVqUIReportDialog: the consent window of "Report an Issue": it explains
// what is collected and asks whether to run the diagnostic tests too.
// Continue emits continueReport with that choice and hides the window. Created
// once; the check box keeps its state between reports.
#pragma once

#include <QDialog>

class QCheckBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class QorVqUIReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUIReportDialog(QWidget *parent = nullptr);

Q_SIGNALS:
    void continueReport(bool isIncludeDiag);

private Q_SLOTS:
    void onContinue();
    void onLinkActivated(const QString &link);

private:
    QLabel *m_pHeading;
    QFrame *m_pSeparator;
    QLabel *m_pConsent;
    QCheckBox *m_pIncludeDiag;
    QPushButton *m_pContinue;
    QHBoxLayout *m_pButtonRow;
    QVBoxLayout *m_pLayout;
};
