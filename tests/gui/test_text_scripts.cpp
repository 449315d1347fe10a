// Ordinary text in any script keeps every word, run after run, in the windows
// that show a notice and a challenge, with the scripts' fonts present, and in
// any shape (lists, base64, addresses, paths, tables); the
// window lays the text out a bounded number of times, counted: heights at the
// widths its layout and scroll area settle at, painted from one of those
// layouts, a scroll painted without another; a notice of tables
// nested three deep, alone or twice in one write, leaves the program
// answering within three seconds. The welcome page, an unwrapped page in a
// scroll area, is laid out as few times, at its natural width and its own,
// and a pointer over its links lays nothing out; a long description in the
// host report's tree is laid out for its row and its cell, and scrolled
// without another.
#include <ctime>

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTreeWidget>
#include <QtTest>

#include "ConnectionsTab.h"
#include "GeneralTab.h"
#include "ObjDB.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUISafeText.h"
#include "QorVqUISafeTextBounds.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUITextCost.h"
#include "QorVqUITextLabel.h"
#include "QorVqUIWelcome.h"
#include "gui_test_util.h"
#include "script_texts.h"

namespace {

// A window's text label may lay its text out this many times to find its
// height at the widths the window's layouts and scroll area ask.
constexpr int kHeightLayouts = 10;
// A window may take this many layouts of the text as a document in all
// (measuring, sizing, painting), with room for a busy machine.
constexpr qint64 kLayouts = 30;
constexpr qint64 kAnswerMs = 3000 * (QOR_TEST_SANITIZED ? 4 : 1);
constexpr int kRuns = 3;

qint64 threadCpuMs() {
    return QorVqUITextCost::threadCpuNs() / 1000000;
}

// Processor time of making, sizing and painting the window; the layouts its
// text label took to find heights come back in heights.
template <typename Make>
qint64 showCost(Make make, QString *shown, int *heights) {
    QCoreApplication::processEvents();  // a write of its own
    const qint64 start = threadCpuMs();
    auto window = make();
    window->show();
    const bool painted = !window->grab().isNull();
    const qint64 cost = threadCpuMs() - start;
    *shown = qorscripts::shownText(*window);
    *heights = 0;
    for (const QorVqUITextLabel *label : window->template findChildren<QorVqUITextLabel *>())
        *heights = qMax(*heights, label->heightsComputed());
    return painted ? cost : -1;
}

}  // namespace

class TestTextScripts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(qorguitest::prepareDialogSuite()); }

    void ordinaryTextKeepsEveryWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("system");  // a writing system whose font must be there
        const struct {
            const char *name;
            QFontDatabase::WritingSystem system;
        } fonts[] = {
            {"Japanese", QFontDatabase::Japanese},       {"Chinese", QFontDatabase::SimplifiedChinese},
            {"Hindi", QFontDatabase::Devanagari},        {"Thai", QFontDatabase::Thai},
            {"Korean", QFontDatabase::Korean},           {"Arabic", QFontDatabase::Arabic},
            {"English with emoji", QFontDatabase::Latin}};
        for (const qorscripts::Sample &sample : qorscripts::ordinary()) {
            const bool emoji = QLatin1String(sample.name).contains(QLatin1String("emoji"));
            int system = QFontDatabase::Latin;
            for (const auto &font : fonts)
                if (QLatin1String(font.name) == QLatin1String(sample.name))
                    system = font.system;
            for (const char *window : {"notice", "challenge"})
                QTest::addRow("%s, %s", sample.name, window)
                    << qorscripts::repeatedTo(sample.sentences, emoji ? 8895 : 32 * 1024 - 64) << system;
        }
    }
    void ordinaryTextKeepsEveryWord() {
        QFETCH(QString, text);
        QFETCH(int, system);
        QVERIFY2(!QFontDatabase().families(QFontDatabase::WritingSystem(system)).isEmpty(),
                 "no font for the script: scripts/deps installs them");
        const bool challenge = QString(QTest::currentDataTag()).endsWith(QLatin1String("challenge"));
        (void)QorVqUITextCost::documentNs(text, false);  // the fonts found, once a process
        const qint64 layoutMs = qMax<qint64>(1, QorVqUITextCost::documentNs(text, false) / 1000000);
        for (int run = 0; run < kRuns; ++run) {
            QString shown;
            int heights = 0;
            const qint64 cost = showCost(
                [&]() -> std::unique_ptr<QWidget> {
                    if (challenge)
                        return std::make_unique<QorVqUIChallengeDialog>(text, 0);
                    return std::make_unique<QorVqUINotificationDialog>(text);
                },
                &shown, &heights);
            QVERIFY2(shown == text, qPrintable(QStringLiteral("run %1: %2 of %3 characters kept")
                                                   .arg(run + 1)
                                                   .arg(shown.size())
                                                   .arg(text.size())));
            qInfo("run %d: %lld ms of processor, one layout %lld ms, %d heights laid out", run + 1, cost,
                  layoutMs, heights);
            QVERIFY2(
                heights > 0 && heights <= kHeightLayouts,
                qPrintable(QStringLiteral("run %1: %2 layouts to find heights").arg(run + 1).arg(heights)));
            QVERIFY2(cost >= 0 && cost <= kLayouts * layoutMs + 100,
                     qPrintable(QStringLiteral("run %1: %2 ms of processor, one layout of the text %3 ms")
                                    .arg(run + 1)
                                    .arg(cost)
                                    .arg(layoutMs)));
        }
    }

    // Ordinary text of the size bound in any shape keeps every word on every
    // run: runs without a blank cost a layout many times what words do.
    void everyShapeKeptWhole_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rich");
        QByteArray bytes(18000, 0);
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7919 % 251);
        const int size = QorVqUISafeTextBounds::kMaxChars - 64;
        QTest::newRow("a list without blanks") << qorscripts::blanklessList(24000) << false;
        QTest::newRow("base64") << QString::fromLatin1(bytes.toBase64()) << false;
        QTest::newRow("addresses") << qorscripts::repeatedTo(
                                          QStringLiteral("https://portal.example.com/a/b?x=1&y=2/"), size)
                                   << false;
        QTest::newRow("paths") << qorscripts::repeatedTo(QStringLiteral("/usr/share/doc/qor/vq/"), size)
                               << false;
        QTest::newRow("one letter repeated") << QString(24000, QLatin1Char('a')) << false;
        QTest::newRow("katakana without a blank")
            << qorscripts::repeatedTo(QStringLiteral("ゲートウェイ"), size) << false;
        QString page;
        const QString japanese = qorscripts::ordinary().first().sentences;
        while (page.size() < size - 2 * japanese.size())
            page += QStringLiteral("<h2>設定</h2><p>") + japanese +
                    QStringLiteral(
                        "</p><table border=1><tr><th>キー</th><th>動作</th></tr><tr><td>F10</td>"
                        "<td>メニューを開く</td></tr></table>");
        QTest::newRow("Japanese documentation with tables") << page << true;
        QTest::newRow("tables nested three deep") << qorscripts::nestedTables(30000) << true;
    }
    void everyShapeKeptWhole() {
        QFETCH(QString, text);
        QFETCH(bool, rich);
        QTextDocument sent;
        sent.setHtml(text);
        if (!rich) {
            // Ordinary: far from the bound, whatever the machine's load.
            (void)QorVqUITextCost::documentNs(text, false);
            const qint64 ns = QorVqUITextCost::documentNs(text, false);
            const qint64 allowed = QorVqUITextCost::allowedNs(text);
            QVERIFY2(allowed >= 2 * ns,
                     qPrintable(QStringLiteral("one layout %1 ms, ordinary text may take %2 ms")
                                    .arg(ns / 1e6)
                                    .arg(allowed / 1e6)));
        }
        for (int run = 0; run < kRuns; ++run) {
            QCoreApplication::processEvents();  // a write of its own
            if (!rich) {
                QCOMPARE(QorVqUISafeText::plain(text).text().size(), text.size());
                continue;
            }
            // Tables past the cells' bound are written as words: the same
            // characters, other blanks between them.
            QTextDocument shown;
            shown.setHtml(QorVqUISafeText::rich(text).text());
            const QRegularExpression blanks(QStringLiteral("\\s"));
            QCOMPARE(shown.toPlainText().remove(blanks).size(), sent.toPlainText().remove(blanks).size());
        }
    }

    // A long rich text's heights, from the label's own document, are a
    // label's, at any width, whatever its direction; unwrapped, its size
    // hints are a label's.
    void longTextSizedAsALabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrap");
        const QString english = qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 4000);
        const QString arabic = qorscripts::repeatedTo(qorscripts::ordinary()[5].sentences, 4000);
        const QString notice = QStringLiteral("<p><b>Notice</b></p><p>") + english + QStringLiteral("</p>");
        const QString mixed = QStringLiteral("<p>") + arabic + QStringLiteral("</p><ul><li>") + english +
                              QStringLiteral("</li></ul>");
        QTest::newRow("English") << notice << true;
        QTest::newRow("Arabic") << mixed << true;
        QTest::newRow("English, unwrapped") << notice << false;
        QTest::newRow("Arabic, unwrapped") << mixed << false;
        QTest::newRow("a page with a rule, unwrapped")
            << QStringLiteral("<h1>Welcome</h1><hr><p>") + english.left(1500) + QStringLiteral("</p>")
            << false;
    }
    void longTextSizedAsALabel() {
        QFETCH(QString, text);
        QFETCH(bool, wrap);
        QorVqUITextLabel ours;
        QLabel theirs;
        for (QLabel *label : {static_cast<QLabel *>(&ours), &theirs}) {
            label->setTextFormat(Qt::RichText);
            label->setWordWrap(wrap);
            label->setAlignment(wrap ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignCenter);
            label->setContentsMargins(3, 4, 5, 6);
            label->setText(text);
        }
        QVERIFY(ours.laysOutItself());
        if (!wrap) {
            QCOMPARE(ours.sizeHint(), theirs.sizeHint());
            QCOMPARE(ours.minimumSizeHint(), theirs.minimumSizeHint());
            return;
        }
        for (const int width : {132, 300, 517, 880})
            QCOMPARE(ours.heightForWidth(width), theirs.heightForWidth(width));
    }

    // A long text shown in a window placed as the program places it is laid
    // out once to measure it, and by its label at the widths that matter:
    // its size hint's, the window's default size while it is sized (a
    // notice), its cell's, and its cell's beside the scroll bar; painted
    // from that last layout, and scrolled without another.
    void shownTextLaidOutFewTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("challenge");
        QTest::addColumn<int>("layouts");
        const QString emoji = qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 8000);
        const QString tables = qorscripts::nestedTables(12000);
        QTest::newRow("English with emoji, notice") << emoji << false << 4;
        QTest::newRow("English with emoji, challenge") << emoji << true << 3;
        QTest::newRow("tables, notice") << tables << false << 4;
        QTest::newRow("tables, challenge") << tables << true << 3;
    }
    void shownTextLaidOutFewTimes() {
        QFETCH(QString, text);
        QFETCH(bool, challenge);
        QFETCH(int, layouts);
        QCoreApplication::processEvents();  // a write of its own
        const int measuredBefore = QorVqUITextCost::layoutsMeasured();
        std::unique_ptr<QWidget> window;
        if (challenge)
            window = std::make_unique<QorVqUIChallengeDialog>(text, 0);
        else
            window = std::make_unique<QorVqUINotificationDialog>(text);
        const int measured = QorVqUITextCost::layoutsMeasured() - measuredBefore;
        QVERIFY2(measured >= 1 && measured <= 2,
                 qPrintable(QStringLiteral("measured %1 times").arg(measured)));
        qorCentreOnScreen(window.get());
        window->show();
        QVERIFY(!window->grab().isNull());
        auto *label = window->findChild<QorVqUITextLabel *>();
        auto *scroll = window->findChild<QorVqUIScrollingText *>();
        QVERIFY(label && scroll && label->laysOutItself());
        QVERIFY2(label->layoutsDone() <= layouts,
                 qPrintable(QStringLiteral("%1 layouts to size and paint").arg(label->layoutsDone())));
        const int shown = label->layoutsDone();
        QVERIFY2(scroll->verticalScrollBar()->maximum() > 0, "the text does not scroll");
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(!window->grab().isNull());
        QCOMPARE(label->layoutsDone(), shown);
    }

    // The welcome page (unwrapped, in a scroll area, sized by adjustSize) as
    // the menu shows it: laid out once to measure it, by its label at its
    // natural width and at the width it is painted (and beside the scroll
    // bar, when the page is narrower than its window); scrolled both ways and
    // pointed at without another.
    void welcomePageLaidOutFewTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("layouts");
        const QString emoji = qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 700);
        const QString link = QStringLiteral("<a href=\"https://portal.example.com/info\">the portal</a> ");
        QTest::newRow("English with emoji, long paragraphs")
            << QStringLiteral("<h1>Welcome</h1>") +
                   qorscripts::repeatedTo(QStringLiteral("<p>") + link + emoji + QStringLiteral("</p>"),
                                          24000)
            << 2;
        QTest::newRow("English with emoji, short lines")
            << QStringLiteral("<h1>Welcome</h1>") +
                   qorscripts::repeatedTo(
                       QStringLiteral("<p>") + link + emoji.left(40) + QStringLiteral("</p>"), 24000)
            << 3;
    }
    void welcomePageLaidOutFewTimes() {
        QFETCH(QString, text);
        QFETCH(int, layouts);
        QTemporaryDir dir;
        QFile page(dir.filePath(QStringLiteral("VqWelcome.html")));
        QVERIFY(page.open(QIODevice::WriteOnly) && page.write(text.toUtf8()) > 0);
        page.close();
        g_csWelcomeLocation = page.fileName();
        g_bDisplayWelcome = true;
        g_bAllowHideWelcome = true;
        QCoreApplication::processEvents();  // a write of its own
        QorVqUIWelcome welcome;
        const int measuredBefore = QorVqUITextCost::layoutsMeasured();
        QVERIFY(welcome.canDisplayWelcome(true, true));
        const int measured = QorVqUITextCost::layoutsMeasured() - measuredBefore;
        QVERIFY2(measured >= 1 && measured <= 2,
                 qPrintable(QStringLiteral("measured %1 times").arg(measured)));
        qorCentreInDesktop(&welcome);
        welcome.show();
        QCoreApplication::processEvents();  // the scroll area takes the page
        QVERIFY(!welcome.grab().isNull());
        auto *label = welcome.findChild<QorVqUITextLabel *>();
        auto *scroll = welcome.findChild<QScrollArea *>();
        QVERIFY(label && scroll && label->laysOutItself());
        QCOMPARE(qorscripts::shownText(welcome), [&] {
            QTextDocument sent;
            sent.setHtml(text);
            return sent.toPlainText();
        }());
        QVERIFY2(label->layoutsDone() <= layouts,
                 qPrintable(QStringLiteral("%1 layouts to size and paint").arg(label->layoutsDone())));
        const int shown = label->layoutsDone();
        QVERIFY2(scroll->verticalScrollBar()->maximum() > 0, "the page does not scroll");
        // Painted again from the glyphs its layout kept: a scroll shapes
        // nothing again.
        const qint64 layoutNs = QorVqUITextCost::documentNs(label->text(), true);
        const qint64 scrolled = QorVqUITextCost::threadCpuNs();
        for (QScrollBar *bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()})
            bar->setValue(bar->maximum());
        QVERIFY(!welcome.grab().isNull());
        const qint64 scrolledNs = QorVqUITextCost::threadCpuNs() - scrolled;
        QVERIFY2(scrolledNs < layoutNs / 8, qPrintable(QStringLiteral("a scroll took %1 ms, a layout %2 ms")
                                                           .arg(scrolledNs / 1e6)
                                                           .arg(layoutNs / 1e6)));
        QSignalSpy hovered(label, &QLabel::linkHovered);
        for (QScrollBar *bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()})
            bar->setValue(0);
        QVERIFY(!welcome.grab().isNull());
        // A pointer over the page finds its link without a layout of it.
        const qint64 start = QorVqUITextCost::threadCpuNs();
        for (int y = 0; y < 120 && hovered.isEmpty(); y += 4)
            for (int x = 0; x < qMin(label->width(), 1600) && hovered.isEmpty(); x += 16)
                QTest::mouseMove(label, QPoint(x, y));
        const qint64 pointedNs = QorVqUITextCost::threadCpuNs() - start;
        QVERIFY2(pointedNs < layoutNs / 2, qPrintable(QStringLiteral("pointing took %1 ms, a layout %2 ms")
                                                          .arg(pointedNs / 1e6)
                                                          .arg(layoutNs / 1e6)));
        QCOMPARE(label->layoutsDone(), shown);
        QVERIFY(!hovered.isEmpty());
        QCOMPARE(hovered.first().first().toString(), QStringLiteral("https://portal.example.com/info"));
    }

    void hostReportLaidOutFewTimes() {
        const QString description =
            qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 8000).toHtmlEscaped();
        const QString report =
            QStringLiteral(
                "<hip-report name=\"hip-report\"><categories><entry name=\"patch-management\"><list>"
                "<entry><ProductInfo><Prod name=\"apt\" vendor=\"Debian\"/></ProductInfo></entry></list>"
                "<missing-patches><entry><title>update</title><description>") +
            description +
            QStringLiteral("</description></entry></missing-patches></entry></categories></hip-report>");
        QorVqUIStatusMgr mgr;
        ObjDB xml;
        QVERIFY(xml.SetDoc(report.toUtf8().constData()));
        mgr.updateHipReportTree(xml);
        QTreeWidget *tree = mgr.getHipReportTree();
        tree->expandAll();
        tree->resize(560, 420);
        tree->show();
        QCoreApplication::processEvents();
        QVERIFY(!tree->grab().isNull());
        QorVqUITextLabel *label = nullptr;
        for (QorVqUITextLabel *one : tree->findChildren<QorVqUITextLabel *>())
            if (one->laysOutItself())
                label = one;
        QVERIFY(label);
        QVERIFY2(label->layoutsDone() <= 2,
                 qPrintable(QStringLiteral("%1 layouts to size and paint").arg(label->layoutsDone())));
        const int shown = label->layoutsDone();
        QVERIFY2(tree->verticalScrollBar()->maximum() > 0, "the tree does not scroll");
        for (const int value :
             {tree->verticalScrollBar()->maximum() / 2, tree->verticalScrollBar()->maximum()}) {
            tree->verticalScrollBar()->setValue(value);
            QVERIFY(!tree->grab().isNull());
        }
        QCOMPARE(label->layoutsDone(), shown);
    }

    // The agent's lines in a prompt or tab of their own (the ticket prompt's
    // error, under a style sheet, and its request number; a connection's
    // details; the account) are laid out a few times to show and paint,
    // and all of it is shown.
    void agentLineLaidOutFewTimes_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<int>("layouts");
        QTest::newRow("ticket error") << "ticket error" << 5;
        QTest::newRow("ticket request number") << "ticket request" << 2;
        QTest::newRow("connection details") << "details" << 2;
        QTest::newRow("account") << "account" << 2;
    }
    void agentLineLaidOutFewTimes() {
        QFETCH(QString, place);
        QFETCH(int, layouts);
        const QString text = qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 4000);
        QCoreApplication::processEvents();  // a write of its own
        std::unique_ptr<QWidget> window;
        QString name;
        if (place.startsWith(QLatin1String("ticket"))) {
            const bool error = place == QLatin1String("ticket error");
            window = std::make_unique<QorVqUIDisableTicketDialog>(QStringLiteral("vpn.example.com"),
                                                                  error ? QStringLiteral("42") : text,
                                                                  error ? text : QString());
        } else if (place == QLatin1String("details")) {
            auto tab = std::make_unique<ConnectionsTab>();
            tab->onShowDetails("192.0.2.10", QString(), "192.0.2.2", text, "IPSec", "65");
            window = std::move(tab);
            name = QStringLiteral("gatewayLocationValue");
        } else {
            auto tab = std::make_unique<GeneralTab>();
            tab->setAccount(text, true);
            window = std::move(tab);
            name = QStringLiteral("accountValue");
        }
        window->show();
        QCoreApplication::processEvents();
        QVERIFY(!window->grab().isNull());
        QorVqUITextLabel *label = nullptr;
        for (QLabel *one : window->findChildren<QLabel *>(name))
            if (one->text().contains(text.left(40)))
                label = qobject_cast<QorVqUITextLabel *>(one);
        QVERIFY2(label && label->laysOutItself(), "the line is laid out by a stock label");
        QCOMPARE(label->text(), text);
        QVERIFY2(label->layoutsDone() <= layouts,
                 qPrintable(QStringLiteral("%1 layouts to show and paint").arg(label->layoutsDone())));
        const int shown = label->layoutsDone();
        QVERIFY(!window->grab().isNull());
        QCOMPARE(label->layoutsDone(), shown);
    }

    // Tables nested three deep in a notice, in a challenge, and two notices
    // of them in one write.
    void nestedTablesAnswerInTime_data() {
        QTest::addColumn<int>("notices");
        QTest::addColumn<bool>("challenge");
        QTest::newRow("a notice") << 1 << false;
        QTest::newRow("two notices in one write") << 2 << false;
        QTest::newRow("a challenge") << 1 << true;
    }
    void nestedTablesAnswerInTime() {
        QFETCH(int, notices);
        QFETCH(bool, challenge);
        const QString tables = qorscripts::nestedTables(30000);
        QCoreApplication::processEvents();
        const qint64 start = threadCpuMs();
        std::vector<std::unique_ptr<QWidget>> windows;
        for (int i = 0; i < notices; ++i) {
            if (challenge)
                windows.push_back(std::make_unique<QorVqUIChallengeDialog>(tables, 0));
            else
                windows.push_back(std::make_unique<QorVqUINotificationDialog>(tables));
            windows.back()->show();
        }
        for (const auto &window : windows)
            QVERIFY(!window->grab().isNull());
        const qint64 cost = threadCpuMs() - start;
        qInfo("%lld ms of processor, %d characters shown", cost,
              int(qorscripts::shownText(*windows.front()).size()));
        QVERIFY2(cost < kAnswerMs, qPrintable(QStringLiteral("%1 ms of processor").arg(cost)));
        QVERIFY(qorscripts::shownText(*windows.front()).startsWith(QLatin1String("Notice")));
    }
};

QTEST_MAIN(TestTextScripts)
#include "test_text_scripts.moc"
