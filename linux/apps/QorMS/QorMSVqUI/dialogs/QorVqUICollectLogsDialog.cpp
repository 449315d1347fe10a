/*
 * Shows the progress of a log collection in a window that is hidden, not deleted, so one object
 * serves run after run. A run starts with restartCollection, takes progress through
 * onUpdateProgress and ends in onCollectComplete or onCancel. Cancel and Close are both children
 * of the dialog for its whole life, but one at a time sits in the button row, and swapInRow
 * exchanges them.
 */
#include "QorVqUICollectLogsDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"

namespace {

// Shared by the constructor and restartCollection, so a rerun opens with the same words as the
// first run.
const char kStartText[] = "Start collecting...";
// The widest the path asks to be: the window stays well inside a small screen.
constexpr int kMaxPathWidth = 560;

// The trailing slash matters: archivePath appends the file name directly, giving
// "/home/u/.Corvane/CorvaneLogs.tgz" for a home of "/home/u".
QString LogsFolder() {
    return QDir::homePath() + QStringLiteral("/.Corvane/");
}

}  // namespace

QorVqUILogsPathLabel::QorVqUILogsPathLabel(const QString &path, QWidget *parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(path);
    // Tooltips detect rich text by themselves, so the path is escaped first; a folder named "<b>"
    // then shows as typed.
    setToolTip(Qt::convertFromPlainText(path, Qt::WhiteSpaceNoWrap));
}

QString QorVqUILogsPathLabel::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

QSize QorVqUILogsPathLabel::sizeHint() const {
    const QSize full = QLabel::sizeHint();
    // Caps the width alone: a path wanting 900 pixels asks for 560, one wanting 300 still asks for
    // 300.
    return QSize(qMin(full.width(), kMaxPathWidth), full.height());
}

// QLabel's own minimum for unwrapped text is the full text width, which would stop the window from
// narrowing; the width of a shortened sample path is used instead.
QSize QorVqUILogsPathLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("/…/CorvaneLogs.tgz")),
                 QLabel::minimumSizeHint().height());
}

// Draws the shortened text in place of QLabel's own painting and leaves text() untouched, so the
// path is cut afresh for the current width and grows back when the window widens.
void QorVqUILogsPathLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

QorVqUICollectLogsDialog::QorVqUICollectLogsDialog(QWidget *parent) : QorVqUIDialog(parent) {
    setWindowTitle(QStringLiteral("Save Corvane Logs"));
    setMinimumSize(500, 175);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_pTitle->setText(tr("Collect Logs"));
    // The path in the message's place, with its font and alignment.
    auto *path = new QorVqUILogsPathLabel(archivePath(), this);
    path->setFont(m_pMessage->font());
    path->setAlignment(m_pMessage->alignment());
    // replaceWidget hands back the old layout item, which the caller must delete; the label itself
    // survives that and is deleted separately.
    delete m_pHeader->replaceWidget(m_pMessage, path);
    delete m_pMessage;
    // Keeps the base's pointer valid now that the label it named is gone.
    m_pMessage = path;

    m_pProgress = new QProgressBar(this);
    m_pProgress->setRange(0, 100);
    m_pProgress->setFixedHeight(12);
    m_pProgress->setTextVisible(false);

    m_pStatus = new QorVqUITextLabel(this);
    m_pStatus->setText(tr(kStartText));
    m_pCancel = new QPushButton(tr("Cancel"), this);
    m_pCancel->setStyleSheet(g_csSecondaryStyle);
    m_pClose = new QPushButton(tr("Close"), this);
    m_pClose->setStyleSheet(g_csSecondaryStyle);
    // Not in any layout yet: it waits as a hidden child until swapInRow puts it in Cancel's place.
    m_pClose->hide();
    m_pOpenFolder = new QPushButton(tr("Open Folder"), this);
    m_pOpenFolder->setStyleSheet(g_csPrimaryStyle);
    m_pOpenFolder->setEnabled(false);
    connect(m_pCancel, &QPushButton::clicked, this, &QorVqUICollectLogsDialog::onCancel);
    connect(m_pClose, &QPushButton::clicked, this, &QorVqUICollectLogsDialog::onClose);
    connect(m_pOpenFolder, &QPushButton::clicked, this, &QorVqUICollectLogsDialog::onOpenFolder);

    m_pButtonRow = new QHBoxLayout();
    m_pButtonRow->addWidget(m_pStatus, 0, Qt::AlignLeft);
    m_pButtonRow->addStretch();
    m_pButtonRow->addWidget(m_pCancel, 0, Qt::AlignRight);
    m_pButtonRow->addWidget(m_pOpenFolder, 0, Qt::AlignRight);
    m_pLayout->addWidget(m_pProgress);
    m_pLayout->addLayout(m_pButtonRow);
}

// Deleting the row first detaches it from the base's layout.
QorVqUICollectLogsDialog::~QorVqUICollectLogsDialog() {
    delete m_pButtonRow;
}

QString QorVqUICollectLogsDialog::archivePath() {
    return LogsFolder() + QStringLiteral("CorvaneLogs.tgz");
}

// Does nothing unless from is in the row and to is not, so callers need not know the present
// state: on a first run restartCollection finds Cancel already there and the row stays as it is.
// The widget taken out remains a child of the dialog, and the caller hides it.
void QorVqUICollectLogsDialog::swapInRow(QPushButton *from, QPushButton *to) {
    if (m_pButtonRow->indexOf(from) < 0 || m_pButtonRow->indexOf(to) >= 0)
        return;
    delete m_pButtonRow->replaceWidget(from, to);
}

void QorVqUICollectLogsDialog::restartCollection() {
    m_pProgress->setValue(0);
    m_pStatus->setText(tr(kStartText));
    swapInRow(m_pClose, m_pCancel);
    m_pClose->hide();
    m_pCancel->show();
    m_pCancel->setEnabled(true);
    m_pOpenFolder->setEnabled(false);
}

void QorVqUICollectLogsDialog::onUpdateProgress(const QString &progressMsg, int value) {
    // QProgressBar ignores a value outside 0 to 100, so the bar then stays where it was while the
    // message still changes.
    m_pProgress->setValue(value);
    QorVqUISafeText::setText(m_pStatus, progressMsg);
}

void QorVqUICollectLogsDialog::onCollectComplete(int exitStatus) {
    // The bar and status text keep their last values until restartCollection resets them.
    if (exitStatus != 0) {
        hide();
        return;
    }
    m_pStatus->setText(tr("Finished"));
    m_pOpenFolder->setEnabled(true);
    swapInRow(m_pCancel, m_pClose);
    m_pCancel->setEnabled(false);
    m_pCancel->hide();
    m_pClose->show();
}

// Applies in the finished state as well, so a receiver can get cancelCollectLogs after the
// collection has ended.
void QorVqUICollectLogsDialog::reject() {
    onCancel();
}

void QorVqUICollectLogsDialog::onCancel() {
    emit cancelCollectLogs();
    hide();
}

void QorVqUICollectLogsDialog::onClose() {
    hide();
}

// A modeless chooser that deletes itself; the file chosen is not used.
void QorVqUICollectLogsDialog::onOpenFolder() {
    auto *chooser =
        new QFileDialog(this, tr("Corvane Logs Directory"), LogsFolder(), tr("Zip Files (*.tgz *.zip)"));
    // show() returns at once and no pointer is kept, so closing the chooser is what frees it.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setFileMode(QFileDialog::ExistingFile);
    chooser->show();
    chooser->raise();
    chooser->activateWindow();
}
