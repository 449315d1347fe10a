/*
 * Displays the progress of a report and switches between a running and a paused look.
 * onUpdateProgress first stores the latest message and value, then redraws according to m_bPaused,
 * which setPaused changes. Both then bring the window up if it is hidden. resetProgress returns
 * everything shown to the start and hides the window.
 */
#include "QorVqUIReportProgressDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIReportHeader.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"

namespace {

const char kRunningChunk[] = "QProgressBar::chunk { background-color: #1f7b52; border-radius: 6px; }";
const char kPausedChunk[] = "QProgressBar::chunk { background-color: #767676; border-radius: 6px; }";
const char kPausedText[] = "<b>Diagnostic Tests have been PAUSED momentarily</b>";

}  // namespace

QorVqUIReportProgressDialog::QorVqUIReportProgressDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle("Corvane");
    setMinimumSize(550, 200);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Has to follow setMinimumSize, since the position is centred for that size, here 550 by 200.
    // It is computed once and reused for each showing.
    m_position = QorVqUIReportHeader::position(this);

    m_pHeading = QorVqUIReportHeader::heading(this);
    m_pSeparator = QorVqUIReportHeader::separator(this);

    m_pBar = new QProgressBar(this);
    m_pBar->setRange(0, 100);
    m_pBar->setFixedHeight(12);
    m_pBar->setTextVisible(false);
    m_pBar->setStyleSheet(kRunningChunk);

    m_pStatus = new QorVqUITextLabel(this);
    m_pStatus->setTextFormat(Qt::RichText);
    m_pHint = new QLabel("Please sign in to Corvane to Continue the test and report the issue.", this);

    m_pCancel = new QPushButton(tr("Cancel"), this);
    m_pCancel->setStyleSheet(g_csSecondaryStyle);
    m_pButtonRow = new QHBoxLayout();
    m_pButtonRow->addStretch();
    m_pButtonRow->addWidget(m_pCancel, 0, Qt::AlignRight);

    m_pLayout = new QVBoxLayout(this);
    m_pLayout->addWidget(m_pHeading);
    m_pLayout->addWidget(m_pSeparator);
    m_pLayout->addSpacing(25);
    m_pLayout->addWidget(m_pBar);
    m_pLayout->addWidget(m_pStatus, 0, Qt::AlignHCenter);
    m_pLayout->addWidget(m_pHint, 0, Qt::AlignHCenter);
    m_pLayout->addStretch();
    m_pLayout->addLayout(m_pButtonRow);
    setContentsMargins(16, 8, 16, 8);
    m_pHint->hide();

    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUIReportProgressDialog::onCancel);
}

void QorVqUIReportProgressDialog::showRunning() {
    m_pBar->setStyleSheet(kRunningChunk);
    // Values outside the bar's range are clamped, because QProgressBar ignores a setValue beyond
    // its range: 130 shows as 100 and -5 as 0.
    m_pBar->setValue(qBound(0, m_nSavedValue, 100));
    QorVqUISafeText::setText(m_pStatus, m_csSavedMessage);
    m_pHint->hide();
}

// Leaves the bar's value alone, so it freezes where it was. If the bar stands at 40 and an update
// of 60 arrives while paused, it stays grey at 40, and showRunning moves it to 60 on resume.
void QorVqUIReportProgressDialog::showPaused() {
    m_pBar->setStyleSheet(kPausedChunk);
    m_pStatus->setText(kPausedText);
    m_pHint->show();
}

void QorVqUIReportProgressDialog::onUpdateProgress(int progressStatus, const QString &progressMsg,
                                                   int value) {
    m_nProgressStatus = progressStatus;
    m_csSavedMessage = progressMsg;
    m_nSavedValue = value;
    if (m_bPaused)
        showPaused();
    else
        showRunning();
    showAtPosition();
}

void QorVqUIReportProgressDialog::setPaused(bool paused) {
    m_bPaused = paused;
    if (paused)
        showPaused();
    else
        showRunning();
    showAtPosition();
}

// Clears the saved message and value as well as the widgets; otherwise the next showRunning from
// setPaused would bring back the old report's progress.
void QorVqUIReportProgressDialog::resetProgress() {
    m_bPaused = false;
    m_csSavedMessage = "";
    m_nSavedValue = 0;
    m_pBar->setStyleSheet(kRunningChunk);
    m_pBar->setValue(0);
    m_pStatus->clear();
    m_pHint->hide();
    hide();
}

// A window already on screen is left alone, so frequent updates neither move it back after the
// user dragged it nor take the focus again.
void QorVqUIReportProgressDialog::showAtPosition() {
    if (isVisible())
        return;
    qorPlaceAt(this, m_position);
    show();
    raise();
    activateWindow();
}

// Only hides the window: the saved progress and the paused flag stay until resetProgress, and a
// later update shows it again.
void QorVqUIReportProgressDialog::onCancel() {
    emit cancelReport();
    hide();
}
