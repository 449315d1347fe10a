// What showing outside text costs the desktop program: each text of
// tests/gui/support/script_texts.h (ordinary text in many scripts, hostile
// shapes) shown in a notice and in a challenge, offscreen, several runs each,
// each window placed as the program places it. Prints, per text and run, the
// share of the text the window keeps, the process's processor time of making,
// sizing and painting the window, and the layouts its text label did; then
// texts at the cost bound's edge (32 K of emoji, alone and three in one
// write, a list without blanks) and 100,000 one-word notices in one write.
// With "pages" it shows the portal's pages instead: the welcome page and the
// help page as the program shows them from the menu, and the host-information
// report's tree with a long patch description, each run's processor time
// taken until the window is idle, with a scroll to the end. With "lines" it
// shows the agent's lines in the prompts and tabs that show them in a line of
// their own: the disable ticket's error and request number, a balloon's
// gateway, the connection details' and the general tab's values.
//   qor-text-cost [runs]
//   qor-text-cost runs pages
//   qor-text-cost runs lines
#include <ctime>
#include <cstdio>
#include <functional>
#include <memory>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include "ConnectionsTab.h"
#include "GeneralTab.h"
#include "ObjDB.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIHelpDialog.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPlacement.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextCost.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUITextLabel.h"
#include "QorVqUIWelcome.h"
#include "script_texts.h"

namespace {

qint64 cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

template <typename Window>
void measure(const char *name, const char *kind, const QString &text, const QString &plain, int runs) {
    for (int run = 0; run < runs; ++run) {
        QCoreApplication::processEvents();  // a write of its own
        const qint64 start = cpuMs();
        Window window(text, nullptr);
        const qint64 made = cpuMs() - start;
        qorCentreOnScreen(&window);  // as the program places a notice
        window.show();
        (void)window.grab();
        const qint64 ms = cpuMs() - start;
        int heights = 0;
        int layouts = 0;
        for (const QorVqUITextLabel *label : window.template findChildren<QorVqUITextLabel *>()) {
            heights = qMax(heights, label->heightsComputed());
            layouts += label->layoutsDone();
        }
        const QString shown = qorscripts::shownText(window);
        const double kept = plain.isEmpty() ? 0 : 100.0 * qMin(shown.size(), plain.size()) / plain.size();
        std::printf(
            "%-28s %-12s run %d: %6.1f %% kept, %5lld ms of processor (%lld made), %d heights, %d layouts\n",
            name, kind, run + 1, kept, ms, made, heights, layouts);
        std::fflush(stdout);
    }
}

class Challenge : public QorVqUIChallengeDialog {
public:
    Challenge(const QString &text, QWidget *) : QorVqUIChallengeDialog(text, 0) {}
};

// Runs the event loop for a while (a browser lays a long page out in steps),
// then scrolls every scroll area of the window to its end and paints.
void settleAndScroll(QWidget *window) {
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>())
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    (void)window->grab();
    QCoreApplication::processEvents();
}

int labelLayouts(const QWidget &window) {
    int layouts = 0;
    for (const QorVqUITextLabel *label : window.findChildren<QorVqUITextLabel *>())
        layouts += label->layoutsDone();
    return layouts;
}

void printPage(const char *name, const char *kind, int run, qint64 ms, qint64 loaded, const QWidget &window) {
    std::printf("%-28s %-12s run %d: %5lld ms of processor (%lld loaded), %d label layouts\n", name, kind,
                run + 1, ms, loaded, labelLayouts(window));
    std::fflush(stdout);
}

bool writeFile(const QString &path, const QString &text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) >= 0;
}

// The page as a portal sends one: a heading and paragraphs of the sentences.
QString page(const QString &sentences, int size) {
    const QString paragraph = QStringLiteral("<p>") + sentences.repeated(4) + QStringLiteral("</p>\n");
    return QStringLiteral("<html><body><h1>Welcome</h1>\n") + qorscripts::repeatedTo(paragraph, size - 64) +
           QStringLiteral("</body></html>\n");
}

// The welcome page, the help page and the report tree as the program shows them.
void measurePages(int runs) {
    QTemporaryDir dir;
    const QString latin =
        QStringLiteral("The gateway changed today and the new one is faster than before so please ");
    const struct {
        const char *name;
        QString html;
    } pages[] = {
        {"English, 32 K", page(latin, 32 * 1024)},
        {"English with emoji, 32 K", page(qorscripts::ordinary().last().sentences, 32 * 1024)},
        {"emoji page, 32 K",
         page(QStringLiteral("\U0001F30D\U0001F680\U0001F501 \U0001F4E8\U0001F440 "), 32 * 1024)},
    };
    g_bDisplayWelcome = true;
    g_bAllowHideWelcome = true;
    for (const auto &one : pages) {
        const QString path = dir.filePath(QStringLiteral("page.html"));
        if (!writeFile(path, one.html))
            return;
        g_csWelcomeLocation = g_csHelpLocation = path;
        for (int run = 0; run < runs; ++run) {
            QCoreApplication::processEvents();  // a write of its own
            const qint64 start = cpuMs();
            QorVqUIWelcome welcome;
            const bool shown = welcome.canDisplayWelcome(true, true);  // as the menu shows it
            const qint64 loaded = cpuMs() - start;
            if (shown) {
                qorCentreInDesktop(&welcome);
                welcome.show();
                (void)welcome.grab();
            }
            settleAndScroll(&welcome);
            printPage(one.name, "welcome", run, cpuMs() - start, loaded, welcome);
        }
        for (int run = 0; run < runs; ++run) {
            QCoreApplication::processEvents();
            const qint64 start = cpuMs();
            QorVqUIHelpDialog help;
            qorCentreInDesktop(&help);  // as the tray shows it: shown, then loaded
            help.show();
            const qint64 shown = cpuMs();
            help.setDisplay();
            const qint64 loaded = cpuMs() - shown;
            (void)help.grab();
            settleAndScroll(&help);
            printPage(one.name, "help", run, cpuMs() - start, loaded, help);
        }
        QTextDocument doc;
        doc.setHtml(one.html);
        const QString description = doc.toPlainText().toHtmlEscaped();
        const QString report =
            QStringLiteral(
                "<hip-report name=\"hip-report\"><categories><entry name=\"patch-management\"><list><entry>"
                "<ProductInfo><Prod name=\"apt\" vendor=\"Debian\"/><is-enabled>yes</is-enabled>"
                "</ProductInfo></entry></list><missing-patches><entry><title>update</title><description>") +
            description +
            QStringLiteral("</description></entry></missing-patches></entry></categories></hip-report>");
        for (int run = 0; run < runs; ++run) {
            QCoreApplication::processEvents();
            const qint64 start = cpuMs();
            QorVqUIStatusMgr mgr;
            ObjDB xml;
            if (!xml.SetDoc(report.toUtf8().constData()))
                return;
            mgr.updateHipReportTree(xml);
            const qint64 loaded = cpuMs() - start;
            QTreeWidget *tree = mgr.getHipReportTree();
            tree->expandAll();
            tree->resize(560, 420);  // the Host Profile tab's
            tree->show();
            (void)tree->grab();
            settleAndScroll(tree);
            printPage(one.name, "host report", run, cpuMs() - start, loaded, *tree);
        }
    }
}

// The texts of the pages, as one line of the agent: no markup.
struct Line {
    const char *name;
    QString text;
};
QVector<Line> lines() {
    return {
        {"English, 32 K",
         qorscripts::repeatedTo(
             QStringLiteral("The gateway changed today and the new one is faster than before so please "),
             32 * 1024 - 200)},
        {"English with emoji, 32 K",
         qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 32 * 1024 - 200)},
        {"emoji page, 32 K",
         QStringLiteral("\U0001F30D\U0001F680\U0001F501 \U0001F4E8\U0001F440 ").repeated(2730)},
    };
}

// Each place that shows one line of the agent in a window of its own, made,
// shown and painted until idle.
void measureLines(int runs) {
    const struct {
        const char *kind;
        std::function<QWidget *(const QString &)> make;
    } places[] = {
        {"ticket error",
         [](const QString &text) { return new QorVqUIDisableTicketDialog("vpn.example.com", "42", text); }},
        {"ticket request",
         [](const QString &text) {
             return new QorVqUIDisableTicketDialog("vpn.example.com", text, QString());
         }},
        {"ticket portal",
         [](const QString &text) { return new QorVqUIDisableTicketDialog(text, "42", QString()); }},
        {"balloon gateway",
         [](const QString &text) -> QWidget * {
             return QorVqUIBalloonDialog::showBalloon(QStringLiteral("Corvane"), text,
                                                      QStringLiteral("A notice"), QPoint(900, 50));
         }},
        {"connection details",
         [](const QString &text) -> QWidget * {
             auto *tab = new ConnectionsTab;
             tab->onShowDetails("192.0.2.10", QString(), "192.0.2.2", text, "IPSec", "65");
             tab->resize(560, 420);
             return tab;
         }},
        {"general portal",
         [](const QString &text) -> QWidget * {
             auto *tab = new GeneralTab;
             tab->setPortal(text);
             tab->setAccount(text, true);
             tab->resize(560, 420);
             return tab;
         }},
    };
    for (const Line &line : lines())
        for (const auto &place : places)
            for (int run = 0; run < runs; ++run) {
                QCoreApplication::processEvents();  // a write of its own
                const qint64 start = cpuMs();
                std::unique_ptr<QWidget> window(place.make(line.text));
                window->show();
                (void)window->grab();
                settleAndScroll(window.get());
                printPage(line.name, place.kind, run, cpuMs() - start, 0, *window);
                if (place.kind == QLatin1String("balloon gateway"))
                    (void)window.release();  // the balloon is its class's own
            }
    QorVqUIBalloonDialog::closeBalloon();
}

}  // namespace

// One document layout of the text against what ordinary text may cost.
void documentCost(const char *name, const QString &text, bool rich) {
    const qint64 ns = QorVqUITextCost::documentNs(text, rich);
    QTextDocument doc;
    if (rich)
        doc.setHtml(text);
    const qint64 allowed = QorVqUITextCost::allowedNs(rich ? doc.toPlainText() : text, rich);
    std::printf("%-28s one layout %6.1f ms, ordinary text may take %6.1f ms\n", name, ns / 1e6,
                allowed / 1e6);
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    if (argc > 2 && QLatin1String(argv[2]) == QLatin1String("pages")) {
        measurePages(runs);
        return 0;
    }
    if (argc > 2 && QLatin1String(argv[2]) == QLatin1String("lines")) {
        measureLines(runs);
        return 0;
    }
    if (argc > 2) {
        for (const qorscripts::Sample &sample : qorscripts::ordinary())
            documentCost(sample.name, qorscripts::repeatedTo(sample.sentences, 32 * 1024 - 64), false);
        documentCost("emoji words",
                     QStringLiteral("\U0001F30D\U0001F680\U0001F501 \U0001F4E8\U0001F440 ").repeated(3000),
                     false);
        for (int n : {2048, 8192, 32768}) {
            documentCost(
                qPrintable(QStringLiteral("emoji words %1").arg(n)),
                QStringLiteral("\U0001F30D\U0001F680\U0001F501 \U0001F4E8\U0001F440 ").repeated(n / 12),
                false);
            documentCost(
                qPrintable(QStringLiteral("face words %1").arg(n)),
                QStringLiteral("\U0001F600\U0001F601\U0001F602 \U0001F603\U0001F604 ").repeated(n / 12),
                false);
            documentCost(
                qPrintable(QStringLiteral("face lines %1").arg(n)),
                QStringLiteral("\U0001F600\U0001F601\U0001F602 \U0001F603\U0001F604\n").repeated(n / 12),
                false);
            documentCost(qPrintable(QStringLiteral("english emoji %1").arg(n)),
                         QStringLiteral("The gateway \U0001F30D changed today and the new one is faster ")
                             .repeated(n / 64),
                         false);
        }
        documentCost("latin words", QStringLiteral("words that go on ").repeated(2000), false);
        documentCost("latin, emoji every word",
                     QStringLiteral("words \U0001F30D that \U0001F680 go ").repeated(1200), false);
        documentCost("tables", qorscripts::nestedTables(30000), true);
        documentCost("Thai", QStringLiteral("\u0E01") + QString(32000, QChar(0x0E33)), false);
        documentCost("Lao", QStringLiteral("\u0E81") + QString(32000, QChar(0x0EB3)), false);
        documentCost("Lao 4K", QStringLiteral("\u0E81") + QString(4000, QChar(0x0EB3)), false);
        return 0;
    }
    for (const qorscripts::Sample &sample : qorscripts::ordinary()) {
        const bool emoji = QLatin1String(sample.name).contains(QLatin1String("emoji"));
        const QString text = qorscripts::repeatedTo(sample.sentences, emoji ? 8895 : 32 * 1024 - 64);
        measure<QorVqUINotificationDialog>(sample.name, "notice", text, text, runs);
    }
    const QString tables = qorscripts::nestedTables(30000);
    QTextDocument doc;
    doc.setHtml(tables);
    const QString tablesText = doc.toPlainText();
    measure<QorVqUINotificationDialog>("tables nested three deep", "notice", tables, tablesText, runs);
    measure<Challenge>("tables nested three deep", "challenge", tables, tablesText, runs);
    {
        QCoreApplication::processEvents();
        const qint64 start = cpuMs();
        QorVqUINotificationDialog first(tables), second(tables);
        for (QWidget *window : {static_cast<QWidget *>(&first), static_cast<QWidget *>(&second)}) {
            qorCentreOnScreen(window);
            window->show();
        }
        (void)first.grab();
        (void)second.grab();
        std::printf("%-28s %-12s        twice in one write: %5lld ms of processor\n",
                    "tables nested three deep", "notice", cpuMs() - start);
    }
    const QString emojiPage =
        QStringLiteral("\U0001F30D\U0001F680\U0001F501 \U0001F4E8\U0001F440 ").repeated(2730);
    const QString englishEmoji =
        qorscripts::repeatedTo(qorscripts::ordinary().last().sentences, 32 * 1024 - 200);
    const QString englishPlain = qorscripts::repeatedTo(
        QStringLiteral("The gateway changed today and the new one is faster than before so please "),
        32 * 1024 - 200);
    const QString commas = qorscripts::blanklessList(24000);
    measure<QorVqUINotificationDialog>("English, 32 K", "notice", englishPlain, englishPlain, runs);
    measure<QorVqUINotificationDialog>("English with emoji, 32 K", "notice", englishEmoji, englishEmoji,
                                       runs);
    measure<QorVqUINotificationDialog>("emoji page, 32 K", "notice", emojiPage, emojiPage, runs);
    measure<Challenge>("emoji page, 32 K", "challenge", emojiPage, emojiPage, runs);
    measure<QorVqUINotificationDialog>("comma list without blanks", "notice", commas, commas, runs);
    {
        QCoreApplication::processEvents();
        const qint64 start = cpuMs();
        QorVqUINotificationDialog first(emojiPage), second(emojiPage), third(emojiPage);
        for (QWidget *window : {static_cast<QWidget *>(&first), static_cast<QWidget *>(&second),
                                static_cast<QWidget *>(&third)}) {
            qorCentreOnScreen(window);
            window->show();
            (void)window->grab();
        }
        const qint64 ms = cpuMs() - start;
        int layouts = 0;
        for (const QWidget *window : {static_cast<QWidget *>(&first), static_cast<QWidget *>(&second),
                                      static_cast<QWidget *>(&third)})
            for (const QorVqUITextLabel *label : window->findChildren<QorVqUITextLabel *>())
                layouts += label->layoutsDone();
        std::printf("%-28s %-12s  three in one write: %5lld ms of processor, %d layouts\n",
                    "emoji page, 32 K", "notice", ms, layouts);
    }
    {
        QCoreApplication::processEvents();
        const qint64 start = cpuMs();
        for (int i = 0; i < 100000; ++i)
            (void)QorVqUISafeText::plain(QStringLiteral("Connected"));
        std::printf("%-28s %-12s  100,000 in one write: %5lld ms of processor\n", "one-word titles", "plain",
                    cpuMs() - start);
    }
    const QString thai = QStringLiteral("\u0E01") + QString(32000, QChar(0x0E33));
    const QString lao = QStringLiteral("\u0E81") + QString(32000, QChar(0x0EB3));
    measure<QorVqUINotificationDialog>("Thai sara am run", "notice", thai, thai, runs);
    measure<QorVqUINotificationDialog>("Lao am run", "notice", lao, lao, runs);
    measure<Challenge>("Lao am run, bold", "challenge", QStringLiteral("<b>") + lao + QStringLiteral("</b>"),
                       lao, runs);
    return 0;
}
