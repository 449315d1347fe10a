/*
 * Asks for consent before an issue report is collected and passes the user's choice on in one
 * signal. The constructor builds the whole window, with the check box as its only state. Continue
 * reads that box, emits continueReport and then closes the window. A link in the consent text goes
 * to the link policy instead of being opened by the label.
 */
#include "QorVqUIReportDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIReportHeader.h"

QorVqUIReportDialog::QorVqUIReportDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle("Corvane");
    setMinimumSize(550, 240);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_pHeading = QorVqUIReportHeader::heading(this);
    m_pSeparator = QorVqUIReportHeader::separator(this);

    m_pConsent = new QLabel(this);
    m_pConsent->setWordWrap(true);
    m_pConsent->setTextFormat(Qt::RichText);
    m_pConsent->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                        Qt::LinksAccessibleByKeyboard);
    // QLabel emits linkActivated only while it does not open links itself, so onLinkActivated
    // depends on this staying false.
    m_pConsent->setOpenExternalLinks(false);
    m_pConsent->setText(
        tr("Click Continue to enable Corvane to collect, report, and submit diagnostic logs and/or "
           "troubleshooting logs to your Vardexpool instance for troubleshooting, diagnostic, and "
           "debugging purposes.<br><br>"
           "Select \"Run Diagnostic Tests and Include Diagnostic Logs\" to enable Corvane to run "
           "diagnostic tests to identify any connection issues and to generate a report. These "
           "diagnostic tests might take a few minutes. If you do not select \"Run Diagnostic Tests "
           "and Include Diagnostic Logs\", only troubleshooting logs are collected and submitted to "
           "Vardexpool.<br><br>"
           "For more information, please refer to the <a "
           "href=\"https://www.tamsk.com/privacy/corvane-privacy-datasheet.pdf\">privacy "
           "datasheet</a>."));
    connect(m_pConsent, &QLabel::linkActivated, this, &QorVqUIReportDialog::onLinkActivated);

    m_pIncludeDiag = new QCheckBox("Run Diagnostics and Include Diagnostic Logs", this);
    // The diagnostic tests are opt-in: pressing Continue on an untouched window emits
    // continueReport(false).
    m_pIncludeDiag->setChecked(false);

    m_pContinue = new QPushButton(tr("Continue"), this);
    m_pContinue->setStyleSheet(g_csSecondaryStyle);
    m_pButtonRow = new QHBoxLayout();
    m_pButtonRow->addStretch();
    m_pButtonRow->addWidget(m_pContinue, 0, Qt::AlignRight);

    m_pLayout = new QVBoxLayout(this);
    m_pLayout->addWidget(m_pHeading);
    m_pLayout->addWidget(m_pSeparator);
    m_pLayout->addSpacing(5);
    m_pLayout->addWidget(m_pConsent);
    m_pLayout->addStretch();
    m_pLayout->addWidget(m_pIncludeDiag);
    m_pLayout->addStretch();
    m_pLayout->addLayout(m_pButtonRow);
    // These are the widget's own margins, added outside those of the layout.
    setContentsMargins(16, 8, 16, 8);

    connect(m_pContinue, &QPushButton::clicked, this, &QorVqUIReportDialog::onContinue);
}

// The signal goes out before close(), so a directly connected receiver runs while the window is
// still showing. The box is not reset here, so a choice of true is offered again the next time the
// window is shown.
void QorVqUIReportDialog::onContinue() {
    emit continueReport(m_pIncludeDiag->isChecked());
    close();
}

void QorVqUIReportDialog::onLinkActivated(const QString &link) {
    QorVqUILinkPolicy::open(QUrl(link, QUrl::TolerantMode), QorVqUILinkPolicy::Kind::Web);
}
