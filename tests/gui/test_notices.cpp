// Notices and popups: notifications and report-free popups are deleted however
// they are dismissed, one balloon at a time, the notices answer once per
// showing, links from outside text only open when they are http(s), and every
// label of outside text shows its markup but loads nothing but built-in images.
#include <ctime>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QDir>
#include <QtTest>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUIWebDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIHelpDialog.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIReportStatusDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUIUserSessionExtensionDialog.h"
#include "QorVqUIWelcome.h"
#include "gui_test_util.h"

namespace {

using qorguitest::childWithText;
using qorguitest::flushDeletes;

// Dismisses a shown window by OK-like button text, Escape or the window's close button.
void dismiss(QWidget *w, const QString &how, const QString &button = QString()) {
    // Any string other than "button" or "escape" ends in close(), so a misspelt way is run as a
    // close. The button text is used only by the first branch, and callers that pass it with
    // another way have it ignored.
    if (how == "button")
        QTest::mouseClick(childWithText<QPushButton>(w, button), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(w, Qt::Key_Escape);
    else
        w->close();
}

// The label of the widget whose text holds the word.
QLabel *labelWith(QWidget *w, const QString &word) {
    // The search goes through all descendants and returns the first match. text() is the label's
    // source, markup included, so a word that occurs only inside a tag would match too.
    for (QLabel *label : w->findChildren<QLabel *>())
        if (label->text().contains(word))
            return label;
    return nullptr;
}

// The resource-path spelling is the normal form: the qrc:/ spelling of the same image is expected
// to come out as this string, both in filtered text and from builtInImage().
const QString kBuiltIn = QStringLiteral(":/Images/vq-images/Failed.png");

// One of the windows that shows outside text, given that text; the label or
// browser showing it, and the window to paint.
struct Shown {
    // Owns the window for every kind except the balloon, where it stays null because the balloon
    // class keeps track of its own. The label and browser below are borrowed from the window and
    // must not be used once it is gone.
    std::unique_ptr<QWidget> window;
    QLabel *label = nullptr;
    QTextBrowser *browser = nullptr;
    // For a browser this is the document written out again by Qt, not the string that was handed
    // in, so checks on it see what the document really kept.
    QString text() const { return label ? label->text() : browser ? browser->toHtml() : QString(); }
};

// The kind has to match one of the branches exactly, since the label search at the end
// dereferences the window that a branch made. The page file is used only by the welcome and help
// kinds, which read their text from disk. Apart from the balloon, nothing is shown here; the
// caller does that.
Shown showIn(const QString &kind, const QString &text, const QString &pageFile) {
    Shown s;
    if (kind == "balloon") {
        QorVqUIBalloonDialog::showBalloon("Corvane", "gw", text, QPoint(0, 0));
        // The message label is the widget inside the balloon's scroll area. A widget of another
        // type would make the cast return null, which the caller checks for.
        s.label =
            qobject_cast<QLabel *>(QorVqUIBalloonDialog::openBalloon()->findChild<QScrollArea *>()->widget());
        // Returns with no window set, so the caller has to ask openBalloon() for the widget to
        // paint, and cleanup() closes it.
        return s;
    }
    if (kind == "notification") {
        auto *n = new QorVqUINotificationDialog("first");
        n->setMessage(text);
        s.window.reset(n);
    } else if (kind == "captive portal") {
        auto *c = new QorVqUICaptivePortalNotification;
        c->setNotification(text);
        s.window.reset(c);
    } else if (kind == "session extension") {
        auto *d = new QorVqUIUserSessionExtensionDialog;
        d->setSessionExtension(true, text);
        s.window.reset(d);
    } else if (kind == "MFA") {
        s.window.reset(new QorVqUIAuthenticateDialog(text, "https://mfa.example.com/"));
    } else if (kind == "report failure") {
        s.window.reset(new QorVqUIReportStatusDialog(-1, text));
    } else if (kind == "welcome" || kind == "help") {
        // Every row writes to the same page.html, so the old content must be truncated or a short
        // page would keep the tail of a longer one.
        QFile page(pageFile);
        if (page.open(QIODevice::WriteOnly | QIODevice::Truncate))
            page.write(text.toUtf8());
        // Closing flushes the buffered bytes, so the page is complete on disk before setDisplay()
        // is called below.
        page.close();
        if (kind == "welcome") {
            // The page is passed through globals, which outlive the window. They are set before
            // setDisplay() and put back by the test that called this function.
            g_csWelcomeLocation = pageFile;
            g_bAllowHideWelcome = false;
            auto *w = new QorVqUIWelcome;
            w->setDisplay();
            s.window.reset(w);
            s.label = qobject_cast<QLabel *>(w->findChild<QScrollArea *>()->widget());
        } else {
            g_csHelpLocation = pageFile;
            auto *h = new QorVqUIHelpDialog;
            h->setDisplay();
            s.window.reset(h);
            // Help shows its page in a text browser, so the label stays null and the caller's
            // check on label height does not apply to this kind.
            s.browser = h->findChild<QTextBrowser *>();
        }
        return s;
    }
    // Found by the word "Marker", so each text given to these kinds must contain it. If a window
    // dropped the word, the label would be null and the caller's first check would fail.
    s.label = labelWith(s.window.get(), "Marker");
    return s;
}

}  // namespace

// Qt Test runs each private slot once per row of its matching _data slot, with init() before and
// cleanup() after every row. The only result shared between a test and these hooks is the list of
// URLs that the link policy tried to open.
class TestNotices : public QObject {
    Q_OBJECT
    QList<QUrl> m_opened;
    // Holds the test image and the page file, and is removed from disk with its contents when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    QString m_image;  // a real 300 x 300 image on disk

private Q_SLOTS:
    // Runs once before all tests, and a failure here keeps them from running. The image is 300
    // pixels high because the outside-text test takes a label below that height as proof that the
    // image was not loaded.
    void initTestCase() {
        QVERIFY(qorguitest::prepareDialogSuite());
        QVERIFY(m_dir.isValid());
        m_image = m_dir.filePath("big.png");
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(m_image));
    }
    void init() {
        m_opened.clear();
        // Replaces the real opener, so no browser starts during the tests. Returning true lets
        // open() report success for an allowed link, and linkRules() compares that result with its
        // table.
        QorVqUILinkPolicy::setOpener([this](const QUrl &u) {
            m_opened << u;
            return true;
        });
    }
    void cleanup() {
        // Runs even after a failed check has returned early, so an open balloon cannot leak into
        // the next row. Dropping the opener releases the lambda that captured this object, and the
        // flush comes last so that deletions queued before it are carried out.
        QorVqUIBalloonDialog::closeBalloon();
        QorVqUILinkPolicy::setOpener({});
        flushDeletes();
    }

    // Gives the expected verdict for the two kinds of link. They differ in one row only: a mailto
    // link with an address is allowed for Page but not for Web.
    void linkRules_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("page");
        QTest::newRow("http") << "http://portal.example.com/x" << true << true;
        // QUrl lowercases the scheme while parsing, so upper case must not get a good link
        // refused.
        QTest::newRow("https upper case") << "HTTPS://Portal.Example.com/a?b=c" << true << true;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("javascript") << "javascript:alert(document.cookie)" << false << false;
        QTest::newRow("custom scheme") << "corvanecallback:token=abc" << false << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false << false;
        QTest::newRow("mailto") << "mailto:help@example.com" << false << true;
        QTest::newRow("mailto without address") << "mailto:" << false << false;
        // The scheme is right but the host is empty, which shows that a check of the scheme alone
        // would not be enough.
        QTest::newRow("http without host") << "http:///path" << false << false;
        QTest::newRow("relative") << "help/page.html" << false << false;
        QTest::newRow("empty") << "" << false << false;
        // The bracket of the IPv6 host is never closed, so QUrl yields an invalid URL even in
        // tolerant mode.
        QTest::newRow("unparsable") << "http://[::1" << false << false;
    }
    void linkRules() {
        QFETCH(QString, link);
        QFETCH(bool, web);
        QFETCH(bool, page);
        const QUrl url(link, QUrl::TolerantMode);
        QCOMPARE(QorVqUILinkPolicy::isAllowed(url, QorVqUILinkPolicy::Kind::Web), web);
        QCOMPARE(QorVqUILinkPolicy::isAllowed(url, QorVqUILinkPolicy::Kind::Page), page);
        // The return value and the recorded list are checked together: an allowed link reaches the
        // opener exactly once and a refused one not at all. The count can be compared with 1 or 0
        // because init() empties the list before each row.
        QCOMPARE(QorVqUILinkPolicy::open(url, QorVqUILinkPolicy::Kind::Page), page);
        QCOMPARE(m_opened.size(), page ? 1 : 0);
    }

    void notificationDeletedHoweverDismissed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }
    void notificationDeletedHoweverDismissed() {
        QFETCH(QString, how);
        QWidget parent;
        // The parent outlives the checks, so a pointer that turns null shows that the dialog
        // deleted itself and was not merely taken down with its parent. The second dialog must
        // survive, as dismissing one may not touch the other.
        QPointer<QorVqUINotificationDialog> first = new QorVqUINotificationDialog("first", &parent);
        QPointer<QorVqUINotificationDialog> second = new QorVqUINotificationDialog("second", &parent);
        first->show();
        second->show();
        dismiss(first, how, "OK");
        flushDeletes();
        QVERIFY(first.isNull());
        QVERIFY(!second.isNull());
        QVERIFY(second->isVisible());
    }

    // A notice of a letter and 32,000 combining accents, as a popup and as a
    // balloon, is shown bounded within the layout limit.
    void longClustersShownBounded() {
        // U+0301 is a combining accent, so the 1 + 32,000 characters form a single cluster that
        // offers the layout no ordinary place to break a line.
        const uint accent = 0x301;
        const QString text = QStringLiteral("a") + QString::fromUcs4(&accent, 1).repeated(32000);
        // Measures the CPU time of this thread, not wall time, so a busy machine does not fail the
        // test. For example, 2 s and 345,000,000 ns give 2 * 1000 + 345 = 2345 ms.
        const auto cpuMs = [] {
            timespec now{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
            return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        };
        const qint64 start = cpuMs();
        // On the stack and never dismissed here, because this dialog deletes itself on dismissal
        // and that must not happen to a stack object.
        QorVqUINotificationDialog n("first");
        n.setMessage(text);
        n.show();
        QVERIFY(!n.grab().isNull());
        // The long text goes in as title, gateway and message alike, so each of the three fields
        // has to be bounded. Grabbing the balloon forces layout and painting inside the measured
        // time.
        QorVqUIBalloonDialog *b = QorVqUIBalloonDialog::showBalloon(text, text, text, QPoint(0, 0));
        QVERIFY(!b->grab().isNull());
        const qint64 cpu = cpuMs() - start;
        // Sanitized builds run slower and get four times the limit, 4000 ms instead of 1000.
        QVERIFY2(cpu < (QOR_TEST_SANITIZED ? 4000 : 1000), qPrintable(QString::number(cpu)));
        for (QWidget *shown : {static_cast<QWidget *>(&n), static_cast<QWidget *>(b)})
            for (QLabel *label : shown->findChildren<QLabel *>()) {
                // A label's text may be markup, so both the stored string and the plain text it
                // renders to must stay below 200 characters.
                QTextDocument doc;
                doc.setHtml(label->text());
                QVERIFY2(label->text().size() < 200 && doc.toPlainText().size() < 200,
                         qPrintable(QString::number(label->text().size())));
            }
        b->close();
        flushDeletes();
    }

    void notificationTitleAndPlainText() {
        QorVqUINotificationDialog n("first");
        n.setMessage("plain agent text");
        QLabel *msg = childWithText<QLabel>(&n, "plain agent text");
        QVERIFY(msg);
        QVERIFY(msg->wordWrap());
        QVERIFY(childWithText<QLabel>(&n, "Notification"));
        QCOMPARE(n.windowTitle(), QString("Corvane Notification"));
    }

    // Every window that shows outside text: its markup is shown as rich text,
    // built-in images stay, and nothing else named in it is loaded: no device
    // (reading /dev/zero would never end), no file by URL or plain path (a
    // loaded 300-pixel image would make the label that tall), no style sheet,
    // no background, no network address.
    void outsideTextLoadsOnlyBuiltInImages_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("refused");  // %1: the real image's path
        QTest::addColumn<bool>("builtIn");
        // Eight kinds times the ten cases below give 80 rows. Each name must be spelt as in
        // showIn().
        const QStringList kinds = {"balloon", "notification",   "captive portal", "session extension",
                                   "MFA",     "report failure", "welcome",        "help"};
        struct Case {
            const char *name;
            const char *html;
            const char *refused;
            bool builtIn;
        };
        // "%1" stands for the path of the real image and is filled in by the test. In the font
        // family case, &quot; decodes to a quote that would end a style attribute if the family
        // name were written back unescaped, and let the background rule through. The last case
        // shows that a resource path is not enough: the image must exist as well.
        const Case cases[] = {
            {"device", "<p>Marker <b>now</b><img src=\"/dev/zero\"></p>", "/dev/zero", false},
            {"file url", "<p>Marker</p><img src=\"file://%1\">", "%1", false},
            {"plain path", "<p>Marker</p><img src=\"%1\">", "%1", false},
            {"backgrounds",
             "<body background=\"/dev/zero\"><p style=\"background-image:url(/dev/zero)\">Marker</p>"
             "<table background=\"%1\"><tr><td background=\"/dev/zero\">cell</td></tr></table></body>",
             "/dev/zero", false},
            {"style sheets",
             "<html><head><link rel=\"stylesheet\" href=\"/dev/zero\"><style>@import url(/dev/zero);"
             "</style></head><body><p>Marker</p></body></html>",
             "/dev/zero", false},
            {"network", "<p>Marker</p><img src=\"http://192.0.2.1/x.png\">", "192.0.2.1", false},
            {"font family breaking out of its quotes",
             "<p>Marker<font face=\"a'b&quot;;background-image:url(%1);x:&quot;\">x</font></p>", "%1", false},
            {"built-in, qrc url", "<p>Marker</p><img src=\"qrc:/Images/vq-images/Failed.png\">", "", true},
            {"built-in, resource path", "<p>Marker</p><img src=\":/Images/vq-images/Failed.png\">", "", true},
            {"missing built-in", "<p>Marker</p><img src=\":/Images/none.png\">", "none.png", false},
        };
        for (const QString &kind : kinds)
            for (const Case &c : cases)
                QTest::newRow(qPrintable(kind + ", " + c.name)) << kind << c.html << c.refused << c.builtIn;
    }
    void outsideTextLoadsOnlyBuiltInImages() {
        QFETCH(QString, kind);
        QFETCH(QString, html);
        QFETCH(QString, refused);
        QFETCH(bool, builtIn);
        html = html.arg(m_image);
        refused = refused.arg(m_image);
        QElapsedTimer clock;
        clock.start();
        Shown s = showIn(kind, html, m_dir.filePath("page.html"));
        QVERIFY(s.label || s.browser);
        const QString text = s.text();
        QVERIFY2(text.contains("Marker"), qPrintable(text));
        QVERIFY2(Qt::mightBeRichText(text), qPrintable(text));  // shown as markup, not as its tags
        // An escaped bracket would mean that the tags had been turned into visible text.
        QVERIFY(!text.contains("&lt;"));
        if (!refused.isEmpty())
            QVERIFY2(!text.contains(refused), qPrintable(text));
        // Works in both directions: a built-in image must survive in its resource-path form, even
        // when it was given as a qrc URL, and no other row may contain it.
        QCOMPARE(text.contains(kBuiltIn), builtIn);
        QWidget *painted = s.window ? s.window.get() : QorVqUIBalloonDialog::openBalloon();
        painted->show();
        QVERIFY(!painted->grab().isNull());  // lays out and paints, images included
        // Rows with a built-in image are left out because that image adds its own height. In the
        // others, a height of 300 or more would mean that the test image had been loaded.
        if (s.label && !builtIn)
            QVERIFY2(s.label->sizeHint().height() < 300,
                     qPrintable(QString::number(s.label->sizeHint().height())));
        QVERIFY2(clock.elapsed() < 20000, "showing the text took too long");
        // Puts back the globals that showIn() changed for the welcome and help kinds, so later
        // rows do not start with this page.
        g_bAllowHideWelcome = true;
        g_csWelcomeLocation = QString();
        g_csHelpLocation = QString();
    }

    // The filter itself: a plain text is left alone, a link stays, an image's
    // size is bounded.
    void safeTextFilter() {
        QLabel plain;
        // The text has angle brackets but no real tag, so it must reach the label without being
        // escaped or cut.
        QorVqUISafeText::setText(&plain, "1 < 2 and <3");
        QCOMPARE(plain.text(), QString("1 < 2 and <3"));
        const QString html = QorVqUISafeText::filterHtml(
            "<a href=\"https://ok.example/\">link</a><img src=\":/Images/vq-images/Failed.png\" "
            "width=\"90000\" height=\"90000\">");
        QVERIFY(html.contains("https://ok.example/"));
        QVERIFY2(html.contains(QString("width=\"%1\"").arg(QorVqUISafeText::kMaxImageSide)),
                 qPrintable(html));
        // Searches the whole output, so it covers the height as well as the width checked above.
        QVERIFY(!html.contains("90000"));
        // Only the form with no host and a leading slash maps to a built-in image. A host or a
        // relative path gives an empty result even though the rest of the path is right.
        QCOMPARE(QorVqUISafeText::builtInImage("qrc://host/Images/vq-images/Failed.png"), QString());
        QCOMPARE(QorVqUISafeText::builtInImage("qrc:Images/vq-images/Failed.png"), QString());
        QCOMPARE(QorVqUISafeText::builtInImage("qrc:/Images/vq-images/Failed.png"), kBuiltIn);
    }

    void balloonKeepsOneAlive() {
        QWidget parent;
        QPointer<QorVqUIBalloonDialog> first =
            QorVqUIBalloonDialog::showBalloon("Corvane", "gw1", "expires soon", QPoint(900, 50), &parent);
        QVERIFY(first);
        QCOMPARE(QorVqUIBalloonDialog::openBalloon(), first.data());
        QVERIFY(first->isVisible());
        QCOMPARE(first->pos(), QPoint(900, 50));
        QCOMPARE(first->width(), 330);

        // The same text again still replaces it, at once.
        QPointer<QorVqUIBalloonDialog> second =
            QorVqUIBalloonDialog::showBalloon("Corvane", "gw1", "expires soon", QPoint(900, 50), &parent);
        // There is no flush before this check: replacing a balloon deletes the old one inside
        // showBalloon(), whereas the dismissal tests flush queued deletions first.
        QVERIFY(first.isNull());
        QVERIFY(second);
        QCOMPARE(QorVqUIBalloonDialog::openBalloon(), second.data());

        // Empty title and message only close.
        QVERIFY(!QorVqUIBalloonDialog::showBalloon("", "gw1", "", QPoint(0, 0), &parent));
        QVERIFY(second.isNull());
        QVERIFY(!QorVqUIBalloonDialog::isBalloonShown());

        // A balloon deleted with its parent clears the class-wide pointer.
        auto *owner = new QWidget;
        QVERIFY(QorVqUIBalloonDialog::showBalloon("Corvane", "", "m", QPoint(0, 0), owner));
        delete owner;
        QVERIFY(!QorVqUIBalloonDialog::openBalloon());
    }

    void balloonDeletedByCloseButtonAndEscape_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("Escape") << true;
    }
    void balloonDeletedByCloseButtonAndEscape() {
        QFETCH(bool, escape);
        // Without a parent, nothing but the balloon's own dismissal can delete it.
        QPointer<QorVqUIBalloonDialog> b =
            QorVqUIBalloonDialog::showBalloon("Corvane", "gw", "m", QPoint(10, 10), nullptr);
        if (escape) {
            QTest::keyClick(b, Qt::Key_Escape);
        } else {
            // The close button has no text to search by, so it is found as the button with an
            // empty one, and the size check confirms the right one was picked.
            QPushButton *close = nullptr;
            for (QPushButton *p : b->findChildren<QPushButton *>())
                if (p->text().isEmpty())
                    close = p;
            QVERIFY(close);
            QCOMPARE(close->size(), QSize(15, 15));
            QTest::mouseClick(close, Qt::LeftButton);
        }
        flushDeletes();
        QVERIFY(b.isNull());
        QVERIFY(!QorVqUIBalloonDialog::isBalloonShown());
    }

    void balloonContent() {
        // 400 repeats of five characters make 2000, enough to need scrolling under the 200-pixel
        // height limit, and the link at the end makes the message rich text.
        const QString longText = QString("word ").repeated(400) + "<a href=\"https://ok.example/\">link</a>";
        QorVqUIBalloonDialog *b =
            QorVqUIBalloonDialog::showBalloon("<b>Title</b>", "", longText, QPoint(0, 0));
        QVERIFY(childWithText<QLabel>(b, "Gateway "));
        QLabel *title = childWithText<QLabel>(b, "<b>Title</b>");
        QVERIFY(title);
        // The title is found with its tags intact and must be plain text, or the label would
        // interpret them.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QVERIFY(b->height() <= 200);
        auto *scroll = b->findChild<QScrollArea *>();
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Links in the message follow the link rules.
        QLabel *msg = labelWith(b, "word word");
        QVERIFY(msg);
        // If this were on, QLabel would open links itself instead of emitting linkActivated, and
        // the link policy would be bypassed. Emitting the signal below stands in for clicks, and
        // only the https link may reach the opener.
        QVERIFY(!msg->openExternalLinks());
        emit msg->linkActivated("https://ok.example/");
        emit msg->linkActivated("file:///etc/shadow");
        emit msg->linkActivated("javascript:void(0)");
        QCOMPARE(m_opened, QList<QUrl>() << QUrl("https://ok.example/"));

        // More Notifications asks for the Notifications tab and leaves the balloon open.
        QSignalSpy more(b, &QorVqUIBalloonDialog::moreNotificationsRequested);
        QTest::mouseClick(childWithText<QPushButton>(b, "More Notifications"), Qt::LeftButton);
        QCOMPARE(more.count(), 1);
        QCOMPARE(more.at(0).at(0).toString(), QString("Notifications"));
        // Runs any queued deletion first, so the checks below would notice a click that had
        // scheduled the balloon to go.
        flushDeletes();
        QCOMPARE(QorVqUIBalloonDialog::openBalloon(), b);
        QVERIFY(b->isVisible());
    }

    // OK and the window's close button answer, once per showing; Escape only
    // rejects (hides) the notice.
    void captivePortalAnswers_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("answers");
        QTest::newRow("OK") << "button" << true;
        QTest::newRow("close button") << "close" << true;
        QTest::newRow("Escape") << "escape" << false;
    }
    void captivePortalAnswers() {
        QFETCH(QString, how);
        QFETCH(bool, answers);
        // This notice hides when dismissed and does not delete itself, so it can live on the stack
        // and be shown twice.
        QorVqUICaptivePortalNotification notice;
        QSignalSpy answer(&notice, &QorVqUICaptivePortalNotification::captivePortalResult);
        notice.setNotification("<b>Log in</b> to the hotel network");
        // The second round shows that a new showing may answer again: with OK the count is 1 after
        // the first round and 2 after the second. With Escape it stays 0, even though close()
        // follows on the hidden notice.
        for (int round = 1; round <= 2; ++round) {
            notice.show();
            dismiss(&notice, how, "OK");
            QVERIFY(!notice.isVisible());
            // A second dismissal of the same showing does not answer again.
            notice.close();
            QCOMPARE(answer.count(), answers ? round : 0);
        }
    }

    // The notice says what OK opens and shows where, as text cut in the
    // middle to its width; it is as tall as its content and not a 1000 x 500
    // box; the login window carries the program's name.
    void captivePortalSaysWhereOkGoes() {
        QorVqUICaptivePortalNotification notice;
        const QString tail = "/login?next=%2F&x=" + QString("y").repeated(1500) + "<b>end</b>";
        notice.setNotification("Log in to the hotel network", "http://portal.hotel.example" + tail);
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        QCOMPARE(notice.width(), QorVqUICaptivePortalNotification::kWidth);
        QVERIFY2(notice.height() < 300, qPrintable(QString::number(notice.height())));
        QVERIFY(childWithText<QLabel>(&notice, "OK opens the network's login page in a Corvane window:"));
        const QString shown = notice.shownUrl();
        // Cutting in the middle keeps both ends, so the host stays readable and the closing tags
        // appear as literal characters.
        QVERIFY2(shown.startsWith("http://portal.hotel") && shown.endsWith("<b>end</b>"), qPrintable(shown));
        QVERIFY(shown.contains(QChar(0x2026)));
        QVERIFY(notice.fontMetrics().horizontalAdvance(shown) <= QorVqUICaptivePortalNotification::kWidth);
        for (QLabel *label : notice.findChildren<QLabel *>())
            if (label->text() == shown)
                QCOMPARE(label->textFormat(), Qt::PlainText);
        const QString shots = qEnvironmentVariable("QOR_SCREENS_DIR");  // a picture for a person
        if (!shots.isEmpty() && QDir().mkpath(shots))
            QVERIFY(notice.grab().save(shots + "/captive-portal.png"));

        // The address is cut to a maximum length before it is shortened for display. Otherwise the
        // cut in the middle would have kept "END" at the end.
        notice.setNotification("Longer than kept", "http://h/" + QString("z").repeated(5000) + "END");
        QVERIFY(!notice.shownUrl().endsWith("END"));
        // Leaving out the address must clear the one from the call before.
        notice.setNotification("No address known");
        QVERIFY(notice.shownUrl().isEmpty());
        QVERIFY(QorVqUIWebDialog::windowTitleFor(QorVqUIWebDialog::kCaptivePortalKind).startsWith("Corvane"));
        QVERIFY(QorVqUIWebDialog::windowTitleFor(2).startsWith("Corvane"));
    }

    void sessionExtension() {
        QorVqUIUserSessionExtensionDialog dlg;
        QSignalSpy extend(&dlg, &QorVqUIUserSessionExtensionDialog::sessionExtension);
        QSignalSpy state(&dlg, &QorVqUIUserSessionExtensionDialog::showExtensionStateChanged);
        QPushButton *button = childWithText<QPushButton>(&dlg, "Extend User Session");
        QVERIFY(button);

        // With false the button is disabled, but the message is still shown.
        dlg.setSessionExtension(false, "<i>Session ends in 5 minutes</i>");
        QVERIFY(!button->isEnabled());
        QVERIFY(labelWith(&dlg, "Session ends in 5 minutes"));

        dlg.setSessionExtension(true, "Session ends in 5 minutes");
        dlg.show();
        // Escape hides the dialog without asking for an extension, and the same object is shown
        // again below for the button click.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(extend.count(), 0);

        dlg.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(extend.count(), 1);
        QVERIFY(!dlg.isVisible());

        QCheckBox *box = dlg.findChild<QCheckBox *>();
        box->setChecked(true);
        box->setChecked(false);
        // Each change of the box emits once, and the signal carries the check state as a number.
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.at(0).at(0).toInt(), int(Qt::Checked));
        QCOMPARE(state.at(1).at(0).toInt(), int(Qt::Unchecked));
    }

    void authenticateHoverAndReturn() {
        QPointer<QorVqUIAuthenticateDialog> dlg =
            new QorVqUIAuthenticateDialog("<b>HR portal</b> needs MFA", "https://mfa.example.com/auth?id=7");
        dlg->show();
        QCOMPARE(dlg->size(), QSize(400, 225));
        QVERIFY(labelWith(dlg, "HR portal"));
        QPushButton *button = childWithText<QPushButton>(dlg, "Authenticate...");
        QLabel *status = nullptr;
        // The status label is empty until the button is hovered, so it is recognised by its height
        // of 20 pixels instead of its text.
        for (QLabel *l : dlg->findChildren<QLabel *>())
            if (l->height() == 20 || l->maximumHeight() == 20)
                status = l;
        QVERIFY(status);
        // Sending the event directly makes the hover independent of where the mouse pointer really
        // is.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        QCOMPARE(status->text(), QString("https://mfa.example.com/auth?id=7"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        QVERIFY(status->text().isEmpty());

        // Return opens the link and only queues the deletion, so the button is still valid for the
        // click that follows. That click must not open the URL a second time.
        QTest::keyClick(dlg, Qt::Key_Return);
        QTest::mouseClick(button, Qt::LeftButton);  // a second trigger before the deletion runs
        QCOMPARE(m_opened, QList<QUrl>() << QUrl("https://mfa.example.com/auth?id=7"));
        flushDeletes();
        QVERIFY(dlg.isNull());
    }

    // Two groups share one expected result, a deleted dialog and nothing opened: a good URL
    // dismissed without the button, and a refused URL with the button pressed.
    void authenticateRefusalsAndEscape_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "https://mfa.example.com/"
                                << "escape";
        QTest::newRow("close button") << "https://mfa.example.com/"
                                      << "close";
        QTest::newRow("unparsable url") << "http://[bad"
                                        << "button";
        QTest::newRow("javascript url") << "javascript:alert(1)"
                                        << "button";
        QTest::newRow("file url") << "file:///etc/passwd"
                                  << "button";
    }
    void authenticateRefusalsAndEscape() {
        QFETCH(QString, url);
        QFETCH(QString, how);
        QPointer<QorVqUIAuthenticateDialog> dlg = new QorVqUIAuthenticateDialog("m", url);
        dlg->show();
        dismiss(dlg, how, "Authenticate...");
        flushDeletes();
        QVERIFY(dlg.isNull());
        QVERIFY(m_opened.isEmpty());
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestNotices)
#include "test_notices.moc"
