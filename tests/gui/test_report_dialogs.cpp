// Report-an-issue windows: consent choice, progress that pauses and resumes
// with the updates that came meanwhile, and the outcome window that answers at
// most once and is deleted however it is dismissed.
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "QorVqUIGlobals.h"
#include "gui_test_util.h"
#include "QorVqUIReportDialog.h"
#include "QorVqUIReportProgressDialog.h"
#include "QorVqUIReportStatusDialog.h"

namespace {

// Compared whole with QLabel::text(), which returns markup as it was set, so the bold tags are
// part of the expected value.
const char kPausedText[] = "<b>Diagnostic Tests have been PAUSED momentarily</b>";
const char kHint[] = "Please sign in to Corvane to Continue the test and report the issue.";

using qorguitest::childWithText;
using qorguitest::flushDeletes;

}  // namespace

class TestReportDialogs : public QObject {
    Q_OBJECT

    struct Progress {
        // All three are children of the dialog passed to parts(): they are borrowed, and dangle
        // once that dialog is gone.
        QProgressBar *bar;
        QLabel *status;
        QLabel *hint;
    };
    static Progress parts(QorVqUIReportProgressDialog &dlg) {
        Progress p{dlg.findChild<QProgressBar *>(), nullptr, childWithText<QLabel>(&dlg, kHint)};
        // The status label is recognised by its rich text format because its text changes during
        // the test; should several labels be rich, the last one found is taken.
        for (QLabel *l : dlg.findChildren<QLabel *>())
            if (l->textFormat() == Qt::RichText)
                p.status = l;
        return p;
    }
    // Reads the paused look out of the bar's own style sheet, so the colour must be spelled there
    // exactly as #767676.
    static bool grey(QProgressBar *bar) { return bar->styleSheet().contains("#767676"); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(qorguitest::prepareDialogSuite()); }

    void consentChoice() {
        QorVqUIReportDialog dlg;
        QSignalSpy cont(&dlg, &QorVqUIReportDialog::continueReport);
        QPushButton *button = childWithText<QPushButton>(&dlg, "Continue");
        QCheckBox *diag = dlg.findChild<QCheckBox *>();
        // Diagnostics are opt-in: the box starts unchecked, so the first click must report false.
        QVERIFY(!diag->isChecked());
        dlg.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        // The box is changed while the window is hidden, and the same window is then shown again,
        // so this also proves that hiding and showing do not reset the choice.
        diag->setChecked(true);
        dlg.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(cont.count(), 2);
        QCOMPARE(cont.at(0).at(0).toBool(), false);
        QCOMPARE(cont.at(1).at(0).toBool(), true);
        QVERIFY(diag->isChecked());  // kept for the next report
    }

    void progressPausedAndResumed() {
        QorVqUIReportProgressDialog dlg;
        const Progress p = parts(dlg);
        QVERIFY(p.bar && p.status && p.hint);
        QVERIFY(!dlg.isVisible());

        dlg.onUpdateProgress(1, "Collecting logs", 20);
        QVERIFY(dlg.isVisible());
        // The centre of a 1280 by 1024 screen for a window of 550 by 200: x is 365 and y is 412.
        QCOMPARE(dlg.pos(), QPoint((1280 - 550) / 2, (1024 - 200) / 2));
        QCOMPARE(p.bar->value(), 20);
        QCOMPARE(p.status->text(), QString("Collecting logs"));
        QVERIFY(!grey(p.bar));
        // isHidden() asks about the label itself, whereas isVisible() would also be false for a
        // label inside a hidden window.
        QVERIFY(p.hint->isHidden());

        dlg.setPaused(true);
        QVERIFY(dlg.isPaused());
        QVERIFY(grey(p.bar));
        QCOMPARE(p.status->text(), QString(kPausedText));
        QVERIFY(!p.hint->isHidden());

        // Updates while paused are remembered but not shown.
        dlg.onUpdateProgress(1, "Running tests", 60);
        QVERIFY(dlg.isPaused());
        QVERIFY(grey(p.bar));
        QCOMPARE(p.status->text(), QString(kPausedText));
        // The bar keeps the 20 it had when the pause began, although 60 has come in.
        QCOMPARE(p.bar->value(), 20);

        // Resuming needs no new update: the last one received during the pause, 60 and its text,
        // is applied at once.
        dlg.setPaused(false);
        QVERIFY(!grey(p.bar));
        QCOMPARE(p.bar->value(), 60);
        QCOMPARE(p.status->text(), QString("Running tests"));
        QVERIFY(p.hint->isHidden());

        // Shown again while visible: not moved back.
        dlg.move(5, 5);
        dlg.onUpdateProgress(1, "Uploading", 90);
        QCOMPARE(dlg.pos(), QPoint(5, 5));

        dlg.resetProgress();
        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.isPaused());
        QCOMPARE(p.bar->value(), 0);
        QVERIFY(p.status->text().isEmpty());
        // Resuming restores a remembered update, so a reset has to forget it too; otherwise the
        // last text, Uploading, would come back into the cleared label.
        dlg.setPaused(false);
        QVERIFY(p.status->text().isEmpty());
    }

    void progressCancel() {
        QorVqUIReportProgressDialog dlg;
        QSignalSpy cancel(&dlg, &QorVqUIReportProgressDialog::cancelReport);
        dlg.onUpdateProgress(1, "Collecting logs", 10);
        QTest::mouseClick(childWithText<QPushButton>(&dlg, "Cancel"), Qt::LeftButton);
        QCOMPARE(cancel.count(), 1);
        QVERIFY(!dlg.isVisible());
        // The dialog outlives a cancel and can be used again: an update brings it back, and
        // showing it must not emit cancelReport a second time.
        dlg.onUpdateProgress(1, "Collecting logs", 15);
        QVERIFY(dlg.isVisible());
        QCOMPARE(cancel.count(), 1);
    }

    // A row gives the two constructor arguments, a text that some label must contain, the way the
    // window is dismissed, and how often each signal must fire. Only the Cancel and Retry buttons
    // answer; Escape, Close and closing the window leave both counts at 0.
    void statusOutcome_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("action");  // button text, "escape" or "close"
        QTest::addColumn<int>("cancels");
        QTest::addColumn<int>("retries");
        QTest::newRow("success, Close") << 0 << "ignored"
                                        << "Report Successfully Sent!"
                                        << "Close" << 0 << 0;
        QTest::newRow("success, Escape") << 0 << ""
                                         << "Report Successfully Sent!"
                                         << "escape" << 0 << 0;
        QTest::newRow("failure, Retry") << -1 << "Upload failed"
                                        << "Upload failed"
                                        << "Retry" << 0 << 1;
        // Searching for >x< accepts whatever tags end up around the x, while a message escaped for
        // display would have no bare angle brackets and fail.
        QTest::newRow("failure, Cancel") << -1 << "<b>x</b>"
                                         << ">x<"  // the markup shown as rich text
                                         << "Cancel" << 1 << 0;
        QTest::newRow("failure without message, Escape") << -1 << ""
                                                         << "An error was encountered. Please retry."
                                                         << "escape" << 0 << 0;
        QTest::newRow("failure, close button") << -1 << "e"
                                               << "e"
                                               << "close" << 0 << 0;
    }
    void statusOutcome() {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QFETCH(QString, action);
        QFETCH(int, cancels);
        QFETCH(int, retries);
        // The dialog deletes itself, so it is held by a QPointer, which turns null at that moment,
        // while the spies keep their records and can be read afterwards.
        QPointer<QorVqUIReportStatusDialog> dlg = new QorVqUIReportStatusDialog(status, message);
        QSignalSpy cancel(dlg.data(), &QorVqUIReportStatusDialog::cancelReport);
        QSignalSpy retry(dlg.data(), &QorVqUIReportStatusDialog::retryReport);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->pos(), QPoint((1280 - 550) / 2, (1024 - 200) / 2));
        QLabel *msg = nullptr;
        for (QLabel *l : dlg->findChildren<QLabel *>())
            if (l->text().contains(shown))
                msg = l;
        QVERIFY(msg);
        const QStringList expectedButtons =
            status == 0 ? QStringList{"Close"} : QStringList{"Cancel", "Retry"};
        QStringList buttons;
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            buttons << b->text();
        QCOMPARE(buttons, expectedButtons);
        // The date and time are shown after a success only.
        bool timeShown = false;
        // The time label is recognised by being parseable as a date in Qt's default text format,
        // so the test need not know the moment shown.
        for (QLabel *l : dlg->findChildren<QLabel *>())
            timeShown = timeShown || (l->isVisible() && QDateTime::fromString(l->text()).isValid());
        QCOMPARE(timeShown, status == 0);

        if (action == "escape") {
            QTest::keyClick(dlg, Qt::Key_Escape);
        } else if (action == "close") {
            dlg->close();
        } else {
            // b stays valid for the second click only because the dialog defers its deletion;
            // deleting it inside the click handler would leave b dangling. Two clicks on Retry
            // must still count as one retryReport.
            QPushButton *b = childWithText<QPushButton>(dlg, action);
            QTest::mouseClick(b, Qt::LeftButton);
            QTest::mouseClick(b, Qt::LeftButton);  // a second click before the deletion runs
        }
        flushDeletes();
        QVERIFY(dlg.isNull());
        QCOMPARE(cancel.count(), cancels);
        QCOMPARE(retry.count(), retries);
    }

    void statusImagesLoad() {
        for (int status : {0, -1}) {
            // The message is 24 characters repeated 20 times, 480 in all, to make a failure window
            // compete for height with its image.
            QPointer<QorVqUIReportStatusDialog> dlg =
                new QorVqUIReportStatusDialog(status, QString("A long failure message. ").repeated(20));
            QLabel *image = nullptr;
            for (QLabel *l : dlg->findChildren<QLabel *>())
                if (!l->pixmap(Qt::ReturnByValue).isNull())
                    image = l;
            QVERIFY(image);
            // Not squeezed by the window's minimum size.
            QVERIFY(image->height() >= image->pixmap(Qt::ReturnByValue).height());
            delete dlg;
        }
    }
};

QTEST_MAIN(TestReportDialogs)
#include "test_report_dialogs.moc"
