// The page windows: when the welcome page is shown (the globals, the user's
// choice and DisplayWelcome in a per-user settings file written by the
// settings key itself in the temporary HOME), the help, About and mandate
// windows, and that links in outside pages only open when http(s) or mailto.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>
#include <QtTest>

#include "QorRegKey.h"
#include "QorVqUIAbout.h"
#include "QorVqUIFedMandateDialog.h"
#include "QorVqUIReadablePalette.h"
#include "QorVqUIFontScale.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIHelpDialog.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPageFile.h"
#include "QorVqUIWelcome.h"
#include "qor_test_sandbox.h"

namespace {

// Sentinel for writeDisplayWelcome: the file is removed and not written again. It and kNoValue
// must stay different from every number a test stores, now 0, 1 and 7.
const int kNoFile = -2;
const int kNoValue = -1;

// Replaces the whole file and returns true only when every byte was taken. Empty text succeeds
// too, as 0 written equals size 0, and leaves an empty file. The QFile closes on return, so the
// code under test can read the content by name straight away.
bool writeText(const QString &path, const QByteArray &text) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

}  // namespace

// QtTest runs the private slots: initTestCase once, then init and cleanup around each test and
// each data row. The temporary home and the files in it last for the whole run, so a test that
// depends on the settings file, the help page or the mandate page writes or removes it first. The
// globals and the link opener start afresh for each row.
class TestPages : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Empty until initTestCase fills it, so settingsFile() gives a usable path only from then on.
    QString m_userDir;
    QString m_page;
    QList<QUrl> m_opened;

    QString settingsFile() const { return m_userDir + "/qorvqa.xml"; }

    // Writes the per-user settings file through the settings key, as the agent does.
    void writeDisplayWelcome(int value) {
        // Removing the file first keeps a DisplayWelcome from an earlier row out of this one;
        // without it the kNoValue row would still find the old number.
        QFile::remove(settingsFile());
        if (value == kNoFile)
            return;
        {
            // Written for everything but kNoFile, so that kNoValue gives a file that exists yet
            // has no DisplayWelcome. The braces end this key's life before the next one is opened.
            // A QVERIFY that fails here leaves only this helper: the failure is recorded, but the
            // calling test runs on.
            CQorRegKey portal(QOR_REG_COMPANY, QOR_REG_PRODUCT, "Portal", false);
            QVERIFY(portal.SetValueString("Username", "alice") == 0);
        }
        if (value != kNoValue) {
            CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, "Settings", false);
            QVERIFY(key.SetValueInt("DisplayWelcome", value) == 0);
        }
    }

    // Finds the page by its text format: the first label set explicitly to rich text. A label left
    // at Qt's automatic format does not match, even when it holds HTML. The callers use the result
    // without a check, and the window owns the label, so the pointer is good only while w lives.
    QLabel *pageLabel(QorVqUIWelcome &w) {
        for (QLabel *l : w.findChildren<QLabel *>())
            if (l->textFormat() == Qt::RichText)
                return l;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        qorInitResources();
        QVERIFY(qorLoadStyleSheets());
        QVERIFY(m_home.isValid());
        // Set before any test opens a settings key or builds a window, so that what they read and
        // write under the home directory stays in the temporary one.
        qputenv("HOME", m_home.path().toUtf8());
        m_userDir = m_home.path() + "/.Corvane";
        // QFile does not create missing directories, so the later writes of the settings file and
        // the mandate page need this one to exist.
        QVERIFY(QDir().mkpath(m_userDir));
        qortest::SetLogDir(m_userDir.toStdString());
        m_page = m_home.path() + "/welcome.html";
        QVERIFY(writeText(m_page, "<html><body><h1>Welcome aboard</h1></body></html>"));
    }
    void init() {
        m_opened.clear();
        // Links are recorded instead of handed to the desktop, and true reports them as opened.
        // Tests compare m_opened as a whole, so a link that should have been refused shows up as
        // an extra entry.
        QorVqUILinkPolicy::setOpener([this](const QUrl &u) {
            m_opened << u;
            return true;
        });
        // These globals belong to the whole process, so each row starts from the same state: no
        // page locations, no page offered, hiding allowed and no message received. A test sets
        // only what it needs to differ.
        g_csWelcomeLocation = QString();
        g_csHelpLocation = QString();
        g_bDisplayWelcome = false;
        g_bAllowHideWelcome = true;
        g_bHipMsgRcvd = false;
    }
    // Runs after failed tests too, and drops the lambda that holds this object's pointer.
    void cleanup() { QorVqUILinkPolicy::setOpener({}); }

    // What a page file may be: only a regular file of bounded size, named
    // directly, is read; a pipe without a writer is refused at once.
    void pageFileKinds_data() {
        // The expected result travels as an int, which QFETCH can carry without the enum being
        // registered as a meta type.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        QTest::newRow("regular file") << "file" << int(QorVqUIPageFile::Result::Read);
        QTest::newRow("empty file") << "empty" << int(QorVqUIPageFile::Result::Empty);
        QTest::newRow("too large") << "large" << int(QorVqUIPageFile::Result::Missing);
        QTest::newRow("link to a regular file") << "link" << int(QorVqUIPageFile::Result::Missing);
        QTest::newRow("pipe") << "fifo" << int(QorVqUIPageFile::Result::Missing);
        QTest::newRow("directory") << "dir" << int(QorVqUIPageFile::Result::Missing);
        QTest::newRow("device") << "device" << int(QorVqUIPageFile::Result::Missing);
        QTest::newRow("missing") << "none" << int(QorVqUIPageFile::Result::Missing);
    }
    void pageFileKinds() {
        QFETCH(QString, kind);
        QFETCH(int, result);
        QTemporaryDir dir;
        QString path = dir.filePath("page.html");
        // The link row needs real.html as its target; the file row reads real.html itself.
        if (kind == "file" || kind == "link")
            QVERIFY(writeText(dir.filePath("real.html"), "<p>page</p>"));
        // All other kinds but the device are made at page.html, and "none" matches no branch, so
        // nothing exists there. The large page has kMaxBytes + 1 bytes, the smallest size over the
        // limit.
        if (kind == "file")
            path = dir.filePath("real.html");
        else if (kind == "empty")
            QVERIFY(writeText(path, ""));
        else if (kind == "large")
            QVERIFY(writeText(path, QByteArray(QorVqUIPageFile::kMaxBytes + 1, 'x')));
        else if (kind == "link")
            QVERIFY(QFile::link(dir.filePath("real.html"), path));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "dir")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "device")
            path = "/dev/zero";
        QString html;
        QCOMPARE(int(QorVqUIPageFile::read(path, &html)), result);
        // Only a page that was read may set the string. An empty file gives Empty and must leave
        // html null, which in Qt is not the same as an empty string.
        QCOMPARE(html.isNull(), result != int(QorVqUIPageFile::Result::Read));
    }

    // A pipe swapped in for the page between a check and an open by name
    // would block the read for good: the page's name and a pipe's trade places
    // all along while the page is read, and every read must end.
    void pageFileSwappedForPipe() {
        QTemporaryDir dir;
        const QByteArray page = QFile::encodeName(dir.filePath("page.html"));
        const QByteArray pipe = QFile::encodeName(dir.filePath("pipe"));
        QVERIFY(writeText(dir.filePath("page.html"), "<p>page</p>"));
        QCOMPARE(::mkfifo(pipe.constData(), 0600), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        // RENAME_EXCHANGE swaps the two names in one atomic step, so page.html exists at every
        // moment and is either the page or the pipe. Two plain renames would leave gaps in which
        // the reader only finds the name missing.
        std::thread swapper([&] {
            while (!stop)
                ::renameat2(AT_FDCWD, page.constData(), AT_FDCWD, pipe.constData(), RENAME_EXCHANGE);
        });
        // Either result is right here, depending on what the name stood for at that moment, so it
        // is dropped; what counts is that the call returns. The counter goes up after each return,
        // so it stands still while a read is blocked.
        std::thread reader([&] {
            QString html;
            for (int i = 0; i < 3000 && !stop; ++i) {
                (void)QorVqUIPageFile::read(QFile::decodeName(page), &html);
                ++reads;
            }
        });
        // A read that makes no progress for two seconds is blocked: the pipe
        // gets a writer so that the reader can end, and the test fails.
        QElapsedTimer still;
        still.start();
        int seen = 0;
        bool blocked = false;
        while (reads < 3000 && !blocked) {
            QThread::msleep(10);
            // The timer restarts with each sign of progress, so the limit is on a standstill and
            // not on the whole run: a slow machine that finishes one read a second still passes.
            if (reads != seen) {
                seen = reads;
                still.restart();
            }
            blocked = still.elapsed() > 2000;
        }
        // The swapper is joined before the pipe is opened below, so the names no longer move while
        // a writer is sought.
        stop = true;
        swapper.join();
        if (blocked)
            for (const QByteArray &name : {page, pipe}) {
                // The pipe may have ended up under either name, so both are tried. O_NONBLOCK
                // makes the open fail at once when nobody is reading the pipe, instead of hanging
                // this thread too. The regular page is opened without O_TRUNC and keeps its
                // content.
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        reader.join();
        // Checked only after both joins: a failing QVERIFY2 returns from the function, and
        // destroying a std::thread that is still joinable ends the whole program.
        QVERIFY2(!blocked, qPrintable(QString("a read blocked after %1 reads").arg(seen)));
    }

    void welcomeReadsSettingsFile_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("allowHide");
        QTest::addColumn<bool>("show");
        QTest::addColumn<bool>("enabled");
        // A missing file and a missing value both mean show, the same as a stored 1.
        QTest::newRow("no file") << kNoFile << true << true << true;
        QTest::newRow("no DisplayWelcome value") << kNoValue << true << true << true;
        QTest::newRow("1") << 1 << true << true << true;
        QTest::newRow("0") << 0 << true << false << true;
        // Only 1 means show: 7 hides the page just as 0 does.
        QTest::newRow("other value") << 7 << true << false << true;
        // A stored 0 is overruled when hiding is not allowed: the page shows and the box is
        // greyed. The next row has no stored choice to overrule, so its box stays enabled.
        QTest::newRow("0, hiding not allowed") << 0 << false << true << false;
        QTest::newRow("no file, hiding not allowed") << kNoFile << false << true << true;
    }
    void welcomeReadsSettingsFile() {
        QFETCH(int, value);
        QFETCH(bool, allowHide);
        QFETCH(bool, show);
        QFETCH(bool, enabled);
        writeDisplayWelcome(value);
        const QByteArray before = qortest::ReadFile(settingsFile().toStdString()).c_str();
        // Set before the window is built, because the flag and the box are checked with no
        // canDisplayWelcome call in between.
        g_bAllowHideWelcome = allowHide;
        QorVqUIWelcome w;
        QCOMPARE(w.showFlag(), show);
        QCheckBox *box = w.findChild<QCheckBox *>();
        QCOMPARE(box->isEnabled(), enabled);
        // Holds for a stored 0 as well: the box is ticked later, by canDisplayWelcome.
        QVERIFY(!box->isChecked());
        // Read only: the file is neither made nor changed.
        QCOMPARE(QFile::exists(settingsFile()), value != kNoFile);
        QCOMPARE(QByteArray(qortest::ReadFile(settingsFile().toStdString()).c_str()), before);
    }

    void welcomeSkipsUnreadableLine() {
        // The second line is well formed and holds 0, and init allows hiding, so showFlag() would
        // be false if the search went on to it. True shows that it stopped at the broken line and
        // fell back to showing.
        QVERIFY(writeText(settingsFile(),
                          "<Corvane>\n<Settings>\n<DisplayWelcome>0</Oops>\n"
                          "<DisplayWelcome>0</DisplayWelcome>\n"));
        QorVqUIWelcome w;
        QVERIFY(w.showFlag());  // only the first matching line counts, and it does not parse
    }

    void welcomeDisplayMatrix_data() {
        QTest::addColumn<bool>("hip");
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("allowHide");
        QTest::addColumn<bool>("userChoice");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("loaded");
        const QString page = m_home.path() + "/welcome.html";
        QTest::newRow("automatic, no host-information message")
            << false << false << true << page << true << true << false << false << true << false;
        QTest::newRow("automatic after a message")
            << true << false << true << page << true << true << true << false << true << true;
        QTest::newRow("menu needs no message")
            << false << true << true << page << true << true << true << false << true << true;
        QTest::newRow("agent offers no page")
            << true << false << false << page << true << true << false << false << true << false;
        QTest::newRow("no location") << true << false << true << QString() << true << true << false << false
                                     << true << false;
        // The user's choice of false refuses the page and ticks the box; in the next row hiding is
        // not allowed, so the same choice is overruled and the page loads with the box clear and
        // greyed.
        QTest::newRow("user chose not to see it")
            << false << true << true << page << true << false << false << true << true << false;
        QTest::newRow("hiding not allowed")
            << false << true << true << page << false << false << true << false << false << true;
        // A page that cannot be read does not change the answer: the result is still true, only
        // the page's text is absent.
        QTest::newRow("page file missing") << false << true << true << m_home.path() + "/none.html" << true
                                           << true << true << false << true << false;
        // A device is never read (it would not end): shown blank like a missing file.
        QTest::newRow("page is a device") << false << true << true << QString("/dev/zero") << true << true
                                          << true << false << true << false;
    }
    void welcomeDisplayMatrix() {
        QFETCH(bool, hip);
        QFETCH(bool, fromMenu);
        QFETCH(bool, offered);
        QFETCH(QString, location);
        QFETCH(bool, allowHide);
        QFETCH(bool, userChoice);
        QFETCH(bool, result);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        QFETCH(bool, loaded);
        // Every row stores 1, so differences in the outcome come from the globals and the
        // arguments, not from the file.
        writeDisplayWelcome(1);
        // Built before the globals are set: canDisplayWelcome must go by their values at the time
        // of the call, not by those the window started with.
        QorVqUIWelcome w;
        g_bHipMsgRcvd = hip;
        g_bDisplayWelcome = offered;
        g_csWelcomeLocation = location;
        g_bAllowHideWelcome = allowHide;
        QCOMPARE(w.canDisplayWelcome(userChoice, fromMenu), result);
        QCheckBox *box = w.findChild<QCheckBox *>();
        QCOMPARE(box->isChecked(), checked);
        QCOMPARE(box->isEnabled(), enabled);
        QCOMPARE(pageLabel(w)->text().contains("Welcome aboard"), loaded);
        // An automatic check consumes the message; one from the menu leaves the flag alone.
        QCOMPARE(g_bHipMsgRcvd, fromMenu ? hip : false);
    }

    // Only the user's click is a choice to send: the window's own changes of
    // the box (a stored "do not show", hiding not allowed) send nothing, so
    // they cannot overwrite what the user stored.
    void welcomeCheckBoxAndLinks() {
        writeDisplayWelcome(0);  // the box starts checked, then unchecked, by the program
        QorVqUIWelcome w;
        // Attached after construction, so only signals from here on are counted.
        QSignalSpy clicked(&w, &QorVqUIWelcome::checkClicked);
        QCheckBox *box = w.findChild<QCheckBox *>();
        g_bDisplayWelcome = true;
        g_csWelcomeLocation = m_page;
        QVERIFY(!w.canDisplayWelcome(false, true));  // stored "do not show": checked by the program
        QVERIFY(box->isChecked());
        g_bAllowHideWelcome = false;
        QVERIFY(w.canDisplayWelcome(false, true));  // unchecked and disabled by the program
        QVERIFY(!box->isChecked());
        // setChecked works on a disabled box and emits toggled but not clicked. The count of 0
        // below covers this change and the two made by canDisplayWelcome above.
        box->setChecked(true);
        QCOMPARE(clicked.count(), 0);

        g_bAllowHideWelcome = true;
        // Clears and enables the box again; a disabled box would ignore the click, and a ticked
        // one would be cleared by it.
        QVERIFY(w.canDisplayWelcome(true, true));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Aims at the tick mark near the left edge. The default, the middle of the widget, can
        // miss when the box is wider than its text.
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
        QVERIFY(box->isChecked());
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
        QVERIFY(!box->isChecked());
        QCOMPARE(clicked.count(), 2);
        // The number sent is the opposite of the tick and matches the stored DisplayWelcome:
        // ticked sends 0, cleared sends 1.
        QCOMPARE(clicked.at(0).at(0).toInt(), 0);  // checked: do not show again
        QCOMPARE(clicked.at(1).at(0).toInt(), 1);

        QLabel *page = pageLabel(w);
        // With this property on, QLabel opens links by itself and does not emit linkActivated, so
        // the link policy would never see them.
        QVERIFY(!page->openExternalLinks());
        for (const char *link : {"file:///etc/passwd", "javascript:alert(1)", "corvanecallback:x",
                                 "https://portal.example.com/info", "mailto:it@example.com"})
            emit page->linkActivated(link);
        QCOMPARE(m_opened, QList<QUrl>()
                               << QUrl("https://portal.example.com/info") << QUrl("mailto:it@example.com"));
    }

    void helpPage() {
        QorVqUIHelpDialog help;
        QTextBrowser *browser = help.findChild<QTextBrowser *>();
        QVERIFY(browser->isReadOnly());
        g_csHelpLocation = m_home.path() + "/help.html";
        QVERIFY(writeText(g_csHelpLocation,
                          "<p>Ask <a href=\"https://help.example.com/\">support</a></p>"
                          "<p><a href=\"file:///etc/passwd\">local</a></p>"));
        help.setDisplay();
        QVERIFY(browser->toPlainText().contains("Ask support"));

        emit browser->anchorClicked(QUrl("file:///etc/passwd"));
        emit browser->anchorClicked(QUrl("#top"));
        emit browser->anchorClicked(QUrl("https://help.example.com/"));
        QCOMPARE(m_opened, QList<QUrl>() << QUrl("https://help.example.com/"));
        // This text would appear if the handler had loaded the refused file into the browser.
        QVERIFY(!browser->toPlainText().contains("root:"));

        // The browser still holds the first page here, so an empty result proves that setDisplay
        // clears old text and does not just skip an empty file.
        QVERIFY(writeText(g_csHelpLocation, ""));
        help.setDisplay();
        QVERIFY(browser->toPlainText().isEmpty());
        g_csHelpLocation = m_home.path() + "/none.html";
        // The old help file gets text again while the location names a missing one, so a dialog
        // still reading the earlier path would show "x".
        QVERIFY(writeText(m_home.path() + "/help.html", "<p>x</p>"));
        help.setDisplay();
        QVERIFY(browser->toPlainText().isEmpty());
    }

    void aboutFipsLine() {
        QorVqUIAbout about;
        QCOMPARE(about.size(), QSize(500, 150));
        QCOMPARE(about.windowTitle(), QString("About Corvane"));
        QLabel *fips = nullptr;
        QLabel *version = nullptr;
        // The FIPS label has no text before setFipsMode is called, so it is recognised by being
        // empty and by its font size, which scales with the desktop's: at kQorDesignPoints the
        // expected size is exactly 12.
        for (QLabel *l : about.findChildren<QLabel *>()) {
            if (l->text().startsWith("Corvane: 6.2.6-318\n"))
                version = l;
            // The FIPS line is 12 points at the usual desktop font size.
            if (l->font().pointSize() == qRound(QApplication::font().pointSizeF() * 12 / kQorDesignPoints) &&
                l->text().isEmpty())
                fips = l;
        }
        QVERIFY(version);
        QVERIFY(fips);
        // Needed before the checks below: a child of a window that is not shown reports
        // isVisible() as false whatever its own state.
        about.show();
        // Both lines fit the fixed-size box.
        QVERIFY(version->width() >= version->sizeHint().width());
        about.setFipsMode(0);
        QVERIFY(!fips->isVisible());
        about.setFipsMode(2);
        QVERIFY(fips->isVisible());
        QCOMPARE(fips->text(), QString("FIPS-CC Mode Failed"));
        QCOMPARE(fips->styleSheet(), qorErrorStyle(fips));
        // Called on the same window after mode 2, so the failure text must be replaced, while the
        // style stays the same for both modes.
        about.setFipsMode(1);
        QCOMPARE(fips->text(), QString("FIPS-CC Mode Enabled"));
        QCOMPARE(fips->styleSheet(), qorErrorStyle(fips));
        QVERIFY(!(about.windowFlags() & Qt::WindowStaysOnTopHint));
    }

    void mandatePage() {
        QorVqUIFedMandateDialog dlg;
        QVERIFY(dlg.findChild<QWebView *>() == nullptr);  // made when the page is first shown
        QWebView *view = dlg.webView();
        QCOMPARE(dlg.findChild<QWebView *>(), view);
        QWebSettings *s = view->settings();
        QVERIFY(s->testAttribute(QWebSettings::JavascriptEnabled));
        QVERIFY(!s->testAttribute(QWebSettings::PluginsEnabled));
        QVERIFY(!s->testAttribute(QWebSettings::JavascriptCanOpenWindows));
        QVERIFY(!s->testAttribute(QWebSettings::LocalContentCanAccessFileUrls));
        // Under this policy the page does not follow a clicked link but emits linkClicked, which
        // leaves the decision to the handler tested below.
        QCOMPARE(view->page()->linkDelegationPolicy(), QWebPage::DelegateAllLinks);

        const QString file = m_userDir + "/VqWelcome.html";
        QFile::remove(file);
        // With no file the page must come out empty. The text is read right after the call,
        // without running the event loop, so setDisplay has to have set the content by the time it
        // returns.
        dlg.setDisplay();
        QVERIFY(view->page()->mainFrame()->toPlainText().isEmpty());
        QVERIFY(writeText(file, "<html><body><p>Use of this system is monitored</p></body></html>"));
        dlg.setDisplay();
        QVERIFY(view->page()->mainFrame()->toPlainText().contains("Use of this system is monitored"));

        emit view->linkClicked(QUrl("file:///etc/passwd"));
        emit view->linkClicked(QUrl("https://policy.example.gov/"));
        QCOMPARE(m_opened, QList<QUrl>() << QUrl("https://policy.example.gov/"));

        QSignalSpy accepted(&dlg, &QorVqUIFedMandateDialog::fedMandateAccepted);
        QSignalSpy declined(&dlg, &QorVqUIFedMandateDialog::fedMandateDeclined);
        QPushButton *agree = nullptr;
        QPushButton *decline = nullptr;
        // Any button not labelled "Agree" is taken as the decline button, so this relies on the
        // dialog having just these two. A further button could take that place unnoticed.
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            (b->text() == "Agree" ? agree : decline) = b;
        dlg.show();
        QTest::mouseClick(agree, Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        QVERIFY(!dlg.isVisible());
        dlg.show();
        // QDialog by default treats Escape as a rejection. The sum staying at 1, from the click on
        // Agree, shows that Escape sends neither answer: the user has to press a button.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QCOMPARE(accepted.count() + declined.count(), 1);
        dlg.show();
        QTest::mouseClick(decline, Qt::LeftButton);
        QCOMPARE(declined.count(), 1);
        QVERIFY(!dlg.isVisible());
    }
};

// Creates the QApplication that the widgets need before the test object is built. The .moc include
// below is required because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestPages)
#include "test_pages.moc"
