// Log collection from the Troubleshooting tab with recording scripts of our
// own in a temporary folder: the outcome notice (and a failure's reason) for
// each way the script can end, progress markers, Cancel ending the script's
// whole process group, the dialog's two row states, the refused logging-level
// change, and the stand-in support script of standins/support end to end.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include "QorVqUICollectLogsDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "TroubleShootingTab.h"
#include "gui_test_util.h"

using qorguitest::childWithText;

namespace {

// The collection tests write a small shell script into a temporary folder, name that folder to
// TroubleShootingTab through a static setter, build a tab and start a collection. They then let
// the event loop run until collectComplete arrives, and only after that read the notice, the
// dialog and the files the script left behind. The folder setting outlives a tab, so it is given
// before the tab is built and emptied after the last test. Signal spies are attached before the
// start, so that an early signal is counted too. The helpers turn a notice, its logo or a process
// into a plain value that QCOMPARE can print.
const char kSaved[] = "Corvane Logs saved successfully";
const char kFailed[] = "Unable to save Corvane logs";

// False when the file can't be opened or the write is short. The QFile closes on return, which
// flushes it, so the script is complete on disk before a collection starts. No execute permission
// is set: the tab hands the script to a shell.
bool WriteScript(const QString &dir, const QByteArray &body) {
    QFile f(dir + "/vq_support.sh");
    return f.open(QIODevice::WriteOnly) && f.write(body) == body.size();
}

// A missing file and an empty one both give an empty string. Trimming drops the newline that echo
// adds, so callers compare with the bare text.
QString ReadFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The text of the one outcome notice under the tab (the outcome, then a
// failure's reason on the next line), or a description.
QString NoticeText(QWidget *tab) {
    // The search takes in nested children, and a count other than one is returned as text such as
    // "<0 notices>", which then shows up in the failed comparison.
    const auto notices = tab->findChildren<QorVqUINotificationDialog *>();
    if (notices.size() != 1)
        return QStringLiteral("<%1 notices>").arg(notices.size());
    // Only the start of a label is matched, because a failure's reason follows on the next line;
    // the whole text is returned so that the caller checks the reason as well.
    for (QLabel *label : notices.first()->findChildren<QLabel *>())
        for (const char *text : {kSaved, kFailed})
            if (label->text().startsWith(QLatin1String(text)))
                return label->text();
    return QStringLiteral("<other notice>");
}

// The logo of the one outcome notice, compared with the two it may show.
const char kConnectedLogo[] = "connected";
// These two words are only results for the comparison; the picture behind this one is named
// "connection-failed".
const char kFailedLogo[] = "failed";
QString NoticeLogo(QWidget *tab) {
    const auto notices = tab->findChildren<QorVqUINotificationDialog *>();
    if (notices.size() != 1)
        return QStringLiteral("<%1 notices>").arg(notices.size());
    // The comparison is exact to the pixel, so the picture has to be scaled here to the same size
    // and with the same fast method as the one in the notice; a smooth scaling would give other
    // pixels and match neither logo.
    const auto image = [](const char *name) {
        return QPixmap(QStringLiteral(":/Images/vq-large-images/vq-%1-200.png").arg(name))
            .scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation)
            .toImage();
    };
    for (QLabel *label : notices.first()->findChildren<QLabel *>()) {
        // A label that shows text has a null pixmap and is passed over.
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        if (pixmap.isNull())
            continue;
        if (pixmap.toImage() == image("connected"))
            return kConnectedLogo;
        if (pixmap.toImage() == image("connection-failed"))
            return kFailedLogo;
    }
    return QStringLiteral("<no logo>");
}

// Alive and not a zombie waiting to be reaped.
bool ProcessRuns(qint64 pid) {
    const QString stat = ReadFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The entry under /proc disappears once a process has been reaped, so an empty read means it
    // is gone.
    if (stat.isEmpty())
        return false;
    // The command name stands in parentheses and may itself hold blanks or a closing one, so the
    // last ')' is the fixed point. In "1234 (sleep) S 1" it is at index 11 and the state letter at
    // 13, which is close + 2.
    const int close = stat.lastIndexOf(')');
    return close > 0 && stat.mid(close + 2, 1) != "Z";
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a _data partner
// once for each row. A test that needs a tab builds its own, so a notice from one row is not
// counted in the next.
class TestLogCollection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(qorguitest::prepareDialogSuite()); }
    void cleanupTestCase() { TroubleShootingTab::setScriptDirForTest(QString()); }

    // notice: the outcome and, for a failure, its reason (%1: the script's path).
    void outcome_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QString>("notice");
        const QString failed = QString::fromLatin1(kFailed) + '\n';
        // The %1 stays open here because the temporary folder exists only once outcome() runs.
        const QString missing = failed + "The support script %1 is not on this machine.";
        // This row and the next print the same completion line and differ only in the exit code,
        // so the code decides the outcome, not the output.
        QTest::newRow("exit 0") << QByteArray("echo 'Collection Complete'\nexit 0\n") << true << kSaved;
        QTest::newRow("exit 3") << QByteArray("echo 'Collection Complete'\nexit 3\n") << true
                                << failed + "The support script ended with exit code 3.";
        // The shell kills itself, so there is no exit code to report and the reason is worded
        // differently.
        QTest::newRow("killed by a signal")
            << QByteArray("kill -9 $$\n") << true << failed + "The support script ended abnormally.";
        // An empty script means that no file is written. This row has the folder without the
        // script, the next not even the folder, and both expect the same reason.
        QTest::newRow("missing script") << QByteArray() << true << missing;
        QTest::newRow("missing folder") << QByteArray() << false << missing;
    }
    void outcome() {
        QFETCH(QByteArray, script);
        QFETCH(bool, folderExists);
        QFETCH(QString, notice);
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        const QString dir = folderExists ? tmp.path() : tmp.path() + "/absent";
        if (!script.isEmpty())
            QVERIFY(WriteScript(dir, script));
        TroubleShootingTab::setScriptDirForTest(dir);
        // Only the two rows with a missing script have a place to fill; QString::arg warns when
        // there is none.
        if (notice.contains("%1"))
            notice = notice.arg(dir + "/vq_support.sh");

        TroubleShootingTab tab;
        auto *button = childWithText<QPushButton>(&tab, "Collect Logs");
        QVERIFY(button);
        QSignalSpy complete(&tab, &TroubleShootingTab::collectComplete);
        button->click();
        // The script runs as a separate process, so this spins the event loop until its end has
        // been handled.
        QTRY_COMPARE(complete.count(), 1);
        QVERIFY(button->isEnabled());
        QCOMPARE(NoticeText(&tab), notice);
        const bool saved = notice == QLatin1String(kSaved);
        // The signal carries 0 or 1, not the script's own code: the "exit 3" row expects 1 here,
        // and the 3 appears only in the notice.
        QCOMPARE(complete.first().first().toInt(), saved ? 0 : 1);
        QCOMPARE(NoticeLogo(&tab), QString(saved ? kConnectedLogo : kFailedLogo));
        QorVqUICollectLogsDialog *dialog = tab.getCollectLogsDialog();
        // After a success the dialog stays up to offer the folder; after a failure it is hidden
        // and the notice alone tells the result.
        QCOMPARE(dialog->isVisible(), saved);
        QCOMPARE(childWithText<QPushButton>(dialog, "Open Folder")->isEnabled(), saved);
    }

    // The script sees the shell, its own name as only argument, the folder as
    // working directory and a closed standard input (cat would wait for ever).
    void scriptInvocation() {
        QTemporaryDir tmp;
        // The file names are relative, so the files turn up in the temporary folder only if that
        // is the working directory.
        QVERIFY(WriteScript(tmp.path(),
                            "echo \"$0 $#\" > args.txt\npwd > cwd.txt\ncat > stdin.txt\n"
                            "echo done > finished.txt\n"));
        TroubleShootingTab::setScriptDirForTest(tmp.path());
        TroubleShootingTab tab;
        QSignalSpy complete(&tab, &TroubleShootingTab::collectComplete);
        tab.onCollectLogs();
        QTRY_COMPARE(complete.count(), 1);
        QCOMPARE(ReadFile(tmp.path() + "/args.txt"), QString("vq_support.sh 0"));
        // The shell may print the path with symbolic links resolved, so the expected path is
        // resolved too.
        QCOMPARE(ReadFile(tmp.path() + "/cwd.txt"), QDir(tmp.path()).canonicalPath());
        // This file is written after cat, so its presence proves that cat met the end of its input
        // and returned.
        QCOMPARE(ReadFile(tmp.path() + "/finished.txt"), QString("done"));
        QCOMPARE(NoticeText(&tab), QString(kSaved));
    }

    void progressMarkers_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QVariantList>("progress");
        QTest::newRow("one marker") << QByteArray("Collecting network info...") << QVariantList{20};
        // The copying text comes first in the output, yet the only value expected is 40, for the
        // machine marker: the order of the table decides, and one read gives one value.
        QTest::newRow("earliest in table wins")
            << QByteArray("Copying files... then Collecting machine info...") << QVariantList{40};
        QTest::newRow("marker needs its trailing blank") << QByteArray("Copying files...") << QVariantList{};
        QTest::newRow("case-sensitive") << QByteArray("collection complete") << QVariantList{};
        // The doubled backslash leaves \000 for the shell's printf, which turns it into the NUL
        // byte. A real NUL in this literal would end the QByteArray early.
        QTest::newRow("text after NUL ignored") << QByteArray("x\\000Collection Complete") << QVariantList{};
    }
    void progressMarkers() {
        QFETCH(QByteArray, output);
        QFETCH(QVariantList, progress);
        QTemporaryDir tmp;
        // The output is used as printf's format inside single quotes, so a row must not hold a
        // quote or a percent sign. No newline is added, so the markers are found in an unfinished
        // line.
        QVERIFY(WriteScript(tmp.path(), "printf '" + output + "'\n"));
        TroubleShootingTab::setScriptDirForTest(tmp.path());
        TroubleShootingTab tab;
        QSignalSpy spy(&tab, &TroubleShootingTab::updateProgress);
        QSignalSpy complete(&tab, &TroubleShootingTab::collectComplete);
        tab.onCollectLogs();
        // The script's end is awaited first, so that the rows expecting no progress are not passed
        // merely by looking too soon.
        QTRY_COMPARE(complete.count(), 1);
        QVariantList values;
        // The percentage is the signal's second argument.
        for (const QList<QVariant> &args : spy)
            values << args.at(1);
        QCOMPARE(values, progress);
        if (!spy.isEmpty()) {
            auto *bar = tab.getCollectLogsDialog()->findChild<QProgressBar *>();
            QCOMPARE(bar->value(), progress.last().toInt());
        }
    }

    // Cancel ends the script and the child it started; a child that ignores
    // SIGTERM is killed after the grace period.
    void cancelEndsTheGroup_data() {
        QTest::addColumn<QByteArray>("script");
        // The child's pid is written before the marker is printed, so the marker tells the test
        // that the file can be read. If only the sleep were ended, wait would return and the
        // script would go on to its last line.
        QTest::newRow("child ends on SIGTERM") << QByteArray(
            "sleep 300 &\necho $! > child.pid\necho 'Collecting network info...'\n"
            "wait\necho 'Collection Complete'\n");
        // The inner shell ignores SIGTERM, and its sleep inherits that. The $$ is in single
        // quotes, so it is the inner shell's pid. The outer script holds its marker back until the
        // pid file has content.
        QTest::newRow("child ignores SIGTERM") << QByteArray(
            "sh -c 'trap \"\" TERM; echo $$ > child.pid; sleep 300 & wait' &\n"
            "while [ ! -s child.pid ]; do sleep 0.05; done\n"
            "echo 'Collecting network info...'\nwait\n");
    }
    void cancelEndsTheGroup() {
        QFETCH(QByteArray, script);
        QTemporaryDir tmp;
        QVERIFY(WriteScript(tmp.path(), script));
        TroubleShootingTab::setScriptDirForTest(tmp.path());
        TroubleShootingTab tab;
        QSignalSpy progress(&tab, &TroubleShootingTab::updateProgress);
        QSignalSpy complete(&tab, &TroubleShootingTab::collectComplete);
        tab.onCollectLogs();
        QTRY_COMPARE(progress.count(), 1);
        const qint64 child = ReadFile(tmp.path() + "/child.pid").toLongLong();
        // A missing or unreadable number converts to 0, which would make the final check pass
        // without watching a real process.
        QVERIFY(child > 0);
        // Seen alive here, the child can only be found gone later because it ended in between.
        QVERIFY(ProcessRuns(child));

        QorVqUICollectLogsDialog *dialog = tab.getCollectLogsDialog();
        QVERIFY(dialog->isVisible());
        QSignalSpy cancel(dialog, &QorVqUICollectLogsDialog::cancelCollectLogs);
        childWithText<QPushButton>(dialog, "Cancel")->click();
        // The click is handled at once, so the signal and the hidden dialog are checked without
        // waiting, while the end of the script is awaited below.
        QCOMPARE(cancel.count(), 1);
        QVERIFY(!dialog->isVisible());
        QTRY_COMPARE(complete.count(), 1);
        QCOMPARE(complete.first().first().toInt(), 1);
        // A cancelled collection counts as a failure, but the notice carries no reason line.
        QCOMPARE(NoticeText(&tab), QString(kFailed));
        QVERIFY(childWithText<QPushButton>(&tab, "Collect Logs")->isEnabled());
        // The end of the collection is not taken as the end of the child: one that ignores SIGTERM
        // may live on through the grace period, so its state is polled for up to 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!ProcessRuns(child), 5000);
    }

    void dialogRowStates() {
        QTemporaryDir tmp;
        QVERIFY(WriteScript(tmp.path(), "echo 'Generating final result file...'\nexit 0\n"));
        TroubleShootingTab::setScriptDirForTest(tmp.path());
        TroubleShootingTab tab;
        QorVqUICollectLogsDialog *dialog = tab.getCollectLogsDialog();
        QCOMPARE(dialog->windowTitle(), QString("Save Corvane Logs"));
        QVERIFY(childWithText<QLabel>(dialog, QDir::homePath() + "/.Corvane/CorvaneLogs.tgz"));
        auto *cancel = childWithText<QPushButton>(dialog, "Cancel");
        auto *close = childWithText<QPushButton>(dialog, "Close");
        auto *open = childWithText<QPushButton>(dialog, "Open Folder");
        auto *bar = dialog->findChild<QProgressBar *>();
        QVERIFY(cancel && close && open && bar);
        QSignalSpy complete(&tab, &TroubleShootingTab::collectComplete);
        // The second round starts from the finished state of the first, which shows that a new
        // start resets the same dialog. The spy keeps its count, so round 2 waits for 2.
        for (int round = 1; round <= 2; ++round) {
            tab.onCollectLogs();
            // These checks come right after the start, before the event loop has run, so no output
            // of the script can have moved the bar yet. isHidden() asks for the button's own
            // state, whether or not the dialog is on screen.
            QVERIFY(!cancel->isHidden() && cancel->isEnabled());
            QVERIFY(close->isHidden());
            QVERIFY(!open->isEnabled());
            QCOMPARE(bar->value(), 0);
            QVERIFY(childWithText<QLabel>(dialog, "Start collecting..."));
            QTRY_COMPARE(complete.count(), round);
            // The script prints only the marker worth 80, and a successful end does not push the
            // bar on to 100.
            QCOMPARE(bar->value(), 80);
            QVERIFY(childWithText<QLabel>(dialog, "Finished"));
            QVERIFY(cancel->isHidden() && !cancel->isEnabled());
            QVERIFY(!close->isHidden() && open->isEnabled());
        }
        close->click();
        QVERIFY(!dialog->isVisible());
        // Escape on the dialog acts as Cancel.
        dialog->show();
        QSignalSpy cancelSpy(dialog, &QorVqUICollectLogsDialog::cancelCollectLogs);
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(cancelSpy.count(), 1);
        QVERIFY(!dialog->isVisible());
    }

    // A long home on a small screen: the window stays inside the screen and
    // the path is cut in its middle, the start and the file name shown; the
    // whole path is the label's text and tooltip.
    void longPathFits() {
        const QByteArray home = qgetenv("HOME");
        // The repeated part is 21 characters, so the home is 5 + 8 * 21 + 4 = 177 characters long.
        // It is never created; only its name matters.
        const QString longHome = "/tmp/" + QString("deeply-nested-folder/").repeated(8) + "home";
        qputenv("HOME", longHome.toUtf8());
        const QString path = QorVqUICollectLogsDialog::archivePath();
        QorVqUICollectLogsDialog dialog;
        // The real home is put back before the first check, because a failed check leaves the
        // function at once. The path and the dialog were made while the long one was set.
        qputenv("HOME", home);
        qorSetScreenRect(QRect(0, 0, 1280, 800));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(path, longHome + "/.Corvane/CorvaneLogs.tgz");
        // The label is found by the whole path, which holds only because the shortening leaves its
        // text untouched.
        QLabel *label = childWithText<QLabel>(&dialog, path);
        QVERIFY(label);
        QVERIFY2(dialog.width() <= 800, qPrintable(QString::number(dialog.width())));
        // right() is the last column the label covers, so it has to be less than the width.
        QVERIFY2(label->geometry().right() < dialog.width(),
                 qPrintable(QString::number(label->geometry().right())));
        QVERIFY(label->toolTip().contains(path));
        // The shortened text is available only from the label's own class, not from QLabel.
        auto *shown = dynamic_cast<QorVqUILogsPathLabel *>(label);
        QVERIFY(shown);
        const QString text = shown->shownText();
        // U+2026 is the ellipsis that stands for the part cut out of the middle.
        QVERIFY2(
            text.startsWith("/tmp/") && text.endsWith("/CorvaneLogs.tgz") && text.contains(QChar(0x2026)),
            qPrintable(text));
        // Measured in the label's own font, the shortened text must fit inside the margins, or its
        // end would still be clipped.
        QVERIFY(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width());
        // A picture for a person to look at.
        const QString dir = qEnvironmentVariable("QOR_SCREENS_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            QVERIFY(dialog.grab().save(dir + "/collect-logs-long-path.png"));
        qorSetScreenRect(QRect(0, 0, 1280, 1024));
    }

    // The stand-in support script through the real collection: each of its
    // markers moves the bar, the archive in the home holds the agent's and
    // the GUI's logs; with no log it fails, saying how it ended. A read holds
    // one marker only when the script writes each line after the tab has
    // reported the one before (a loaded machine hands the tab several lines in
    // one read, of which it reports the first marker only): the script runs
    // behind a pipe that passes one line at a time, once the line before it
    // has been reported.
    void standInScript_data() {
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QList<int>>("steps");
        const QList<int> all{0, 20, 40, 60, 80, 100};
        // The names are in sorted order because they are compared with the sorted listing of the
        // archive.
        QTest::newRow("both logs") << QStringList{"QorVqA.log", "QorVqUI.log"} << all;
        QTest::newRow("the agent's log only") << QStringList{"QorVqA.log"} << all;
        // Without a log the script stops after 60, so 80 and 100 are never reported.
        QTest::newRow("no log") << QStringList{} << QList<int>{0, 20, 40, 60};
    }
    void standInScript() {
        QFETCH(QStringList, logs);
        QFETCH(QList<int>, steps);
        QTemporaryDir home;
        QTemporaryDir scripts;
        QVERIFY(home.isValid() && scripts.isValid());
        const QByteArray savedHome = qgetenv("HOME");
        // Set before the tab is built and the script started, since both work with the home folder
        // and the script's process inherits the environment.
        qputenv("HOME", home.path().toLocal8Bit());
        const QString logDir = home.path() + "/.Corvane";
        QVERIFY(QDir().mkpath(logDir));
        for (const QString &name : logs) {
            QFile f(logDir + '/' + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("log line of " + name.toUtf8() + '\n');
        }
        // Line n (from 0) goes out once reported/n exists (at most 20 s).
        const QString reported = scripts.path() + "/reported";
        QVERIFY(QDir().mkpath(reported));
        const QString pacer =
            QStringLiteral(
                "n=0\n"
                "{ sh '%1'; echo \"exit $?\"; } |\n"
                "while IFS= read -r line; do\n"
                "  case \"$line\" in \"exit \"*) exit \"${line#exit }\" ;; esac\n"
                "  i=0\n"
                "  while [ $n -gt 0 ] && [ ! -e '%2/'$n ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i + 1)); "
                "done\n"
                "  printf '%s\\n' \"$line\"\n"
                "  n=$((n + 1))\n"
                "done\n")
                .arg(QStringLiteral(QOR_SOURCE_DIR "/standins/support/vq_support.sh"), reported);
        QVERIFY(WriteScript(scripts.path(), pacer.toUtf8()));
        TroubleShootingTab::setScriptDirForTest(scripts.path());
        TroubleShootingTab tab;
        QSignalSpy progress(&tab, &TroubleShootingTab::updateProgress);
        QSignalSpy complete(&tab, &TroubleShootingTab::collectComplete);
        connect(&tab, &TroubleShootingTab::updateProgress, this, [&] {
            QFile(reported + '/' + QString::number(progress.count())).open(QIODevice::WriteOnly);
        });
        tab.onCollectLogs();
        // The usual wait is too short for a script that is held back line by line.
        QTRY_COMPARE_WITH_TIMEOUT(complete.count(), 1, 60000);
        // Put back before the comparisons, so that a failed one does not leave later tests with
        // the temporary home.
        qputenv("HOME", savedHome);
        QList<int> values;
        for (const QList<QVariant> &args : progress)
            values << args.at(1).toInt();
        QCOMPARE(values, steps);
        const QString archive = logDir + "/CorvaneLogs.tgz";
        if (logs.isEmpty()) {
            // The code 1 is the script's own, passed on by the pacing loop.
            QCOMPARE(NoticeText(&tab), QString(kFailed) + "\nThe support script ended with exit code 1.");
            QVERIFY(!QFile::exists(archive));
            return;
        }
        QCOMPARE(NoticeText(&tab), QString(kSaved));
        QProcess tar;
        tar.start("tar", {"-tzf", archive});
        QVERIFY(tar.waitForFinished(10000));
        QCOMPARE(tar.exitCode(), 0);
        // The listing ends with a newline, which would otherwise add an empty name.
        QStringList listed = QString::fromUtf8(tar.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        listed.sort();
        QCOMPARE(listed, logs);
        // The logs are for their owner only: mode 0600 passes, while 0640 fails on the group's
        // read bit.
        QCOMPARE(QFile::permissions(archive) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    void refusedLogLevelGoesBack() {
        TroubleShootingTab tab;
        auto *combo = tab.findChild<QComboBox *>();
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), QString("Debug"));
        QSignalSpy spy(&tab, &TroubleShootingTab::logLevelChanged);
        combo->setCurrentText("Dump");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst().first().toString(), QString("Dump"));
        tab.handleLogLevelResult(true);
        QCOMPARE(combo->currentText(), QString("Dump"));
        // A refusal returns to the level shown before the last choice, here Debug, even though
        // Dump had been accepted just before.
        tab.handleLogLevelResult(false);
        QCOMPARE(combo->currentText(), QString("Debug"));
        // Going back is not reported as a choice; otherwise the refusal would send out a new
        // request.
        QCOMPARE(spy.count(), 0);
        // The user's next choice is reported again.
        combo->setCurrentText("Dump");
        QCOMPARE(spy.count(), 1);
        spy.clear();
        combo->setCurrentText("Debug");
        // Dump was chosen before Debug and has had no result yet, but it is still the level the
        // refusal returns to.
        tab.handleLogLevelResult(false);
        QCOMPARE(combo->currentText(), QString("Dump"));
        // The one signal is for the choice of Debug; the return to Dump added none.
        QCOMPARE(spy.count(), 1);
    }
};

// The class is declared in this source file, so the generated meta-object code has to be included
// after it.
QTEST_MAIN(TestLogCollection)
#include "test_log_collection.moc"
