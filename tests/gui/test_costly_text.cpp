// What outside text costs the GUI thread, against a plain row of the size
// bound: style sheets however they are spelled, and runs of combining marks
// split by invisible characters, laid out and painted in a label, each within
// a fixed multiple of the plain row's processor time; what reaches the label
// holds no run of marks past the bound; and text of real scripts reads as it
// was written.
#include <ctime>

#include <QLabel>
#include <QTextDocument>
#include <QtTest>

#include "QorVqUIChallengeDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUISafeTextBounds.h"
#include "QorVqUITextCost.h"
#include "gui_test_util.h"
#include "script_texts.h"

namespace {

// Each row may cost this many plain rows of processor time.
constexpr qint64 kRowsOfPlain = 6;
// Below this, a row's processor time is noise.
constexpr qint64 kFloorMs = 40;

qint64 threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

QString code(uint point) {
    return QString::fromUcs4(&point, 1);
}

// Processor time of showing text in a word-wrapped label of that format; the
// text the label got comes back in shown.
qint64 showCost(const QString &text, bool rich, QString *shown) {
    QLabel label;
    label.setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label.setWordWrap(true);
    label.setFixedWidth(300);
    const qint64 start = threadCpuMs();
    QorVqUISafeText::setText(&label, text);
    label.show();
    label.adjustSize();
    const bool painted = !label.grab().isNull();
    const qint64 cost = threadCpuMs() - start;
    *shown = label.text();
    return painted ? cost : -1;
}

// The longest run of combining marks on one character, counted without
// regard to the characters that layout ignores between them.
int longestMarkRun(const QString &text) {
    int longest = 0;
    int run = 0;
    for (uint c : text.toUcs4()) {
        if (c == 0x200B || c == 0x2060 || c == 0x00AD || c == 0x200E || c == 0x200F || c == 0xFEFF ||
            c == 0x115F || c == 0x1160)
            continue;
        const bool mark = QChar::combiningClass(c) != 0 || QChar::category(c) == QChar::Mark_NonSpacing ||
                          QChar::category(c) == QChar::Mark_Enclosing;
        run = mark ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

// Costs per code unit, in nanoseconds, of ordinary text of each class in
// place of the measured ones while it lives.
class FixedCalibration {
public:
    explicit FixedCalibration(QHash<int, double> costs) {
        QorVqUITextCost::setCalibration([costs](int kind) { return costs.value(kind, kLatin); });
    }
    ~FixedCalibration() { QorVqUITextCost::setCalibration(nullptr); }
    FixedCalibration(const FixedCalibration &) = delete;
    FixedCalibration &operator=(const FixedCalibration &) = delete;
    static constexpr double kLatin = 1000;
};

// What a text keeps when laying out a prefix costs nsPerUnit a code unit;
// the layouts asked come back in layouts.
int keptAtCost(const QString &text, double nsPerUnit, int *layouts = nullptr) {
    int asked = 0;
    const int kept = QorVqUITextCost::affordable(text, [&](int prefix, QString *laid) {
        ++asked;
        *laid = text.left(prefix);
        return qint64(nsPerUnit * prefix);
    });
    if (layouts)
        *layouts = asked;
    return kept;
}

QString styleRules(int rules) {
    return QStringLiteral("i b{}").repeated(rules);
}

QString nestedBold(int levels) {
    return QStringLiteral("<b>").repeated(levels) + QStringLiteral("words") +
           QStringLiteral("</b>").repeated(levels);
}

}  // namespace

class TestCostlyText : public QObject {
    Q_OBJECT
    qint64 m_plainMs = 0;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(qorguitest::prepareDialogSuite());
        const QString plain = QStringLiteral("plain words ").repeated(QorVqUISafeTextBounds::kMaxChars / 12);
        QString shown;
        m_plainMs = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            m_plainMs = qMin(m_plainMs, showCost(plain, false, &shown));
        }
        QVERIFY(m_plainMs >= 0);
        qInfo("plain row of %d characters: %lld ms of processor", int(plain.size()), m_plainMs);
    }
    // Each row is a write of its own.
    void init() { QCoreApplication::processEvents(); }

    void costWithinPlainRows_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rich");
        QTest::addColumn<QString>("kept");  // words the label still shows
        const QString sheet = styleRules(500);
        const QString bold = nestedBold(200);
        QTest::newRow("style sheet") << QStringLiteral("<style>") + sheet + QStringLiteral("</style>") + bold
                                     << true << "words";
        QTest::newRow("style sheet, upper case with a type")
            << QStringLiteral("<STYLE type=text/css>") + sheet + QStringLiteral("</STYLE>") + bold << true
            << "words";
        QTest::newRow("style sheet, blanks in its tags")
            << QStringLiteral("< style >") + sheet + QStringLiteral("</ style >") + bold << true << "words";
        QTest::newRow("style sheet in the head")
            << QStringLiteral("<html><head><title>t</title><style>") + sheet +
                   QStringLiteral("</style></head><body>") + bold + QStringLiteral("</body></html>")
            << true << "words";
        QTest::newRow("style sheet after an import")
            << QStringLiteral("<style>@import url(x.css);") + sheet + QStringLiteral("</style>") + bold
            << true << "words";
        QTest::newRow("2,400 rules over 990 nested tags")
            << QStringLiteral("<style>") + styleRules(2400) + QStringLiteral("</style>") + nestedBold(990)
            << true << "words";
        for (const uint separator : {0x200Bu, 0x2060u, 0x00ADu, 0x200Eu}) {
            const QString runs =
                QStringLiteral("a") + (QString(31, QChar(0x0301)) + code(separator)).repeated(1000);
            const QString name =
                QStringLiteral("marks split by U+%1").arg(separator, 4, 16, QLatin1Char('0'));
            QTest::newRow(qPrintable(name + ", plain")) << runs << false << "a";
            QTest::newRow(qPrintable(name + ", rich"))
                << QStringLiteral("<p>") + runs + QStringLiteral("</p>") << true << "a";
        }
        const QString letter = QStringLiteral("a") + QString(QorVqUISafeTextBounds::kMaxMarks, QChar(0x0301));
        QTest::newRow("every letter at the bound of marks, plain")
            << letter.repeated(QorVqUISafeTextBounds::kMaxChars / letter.size()) << false << "a";
        QTest::newRow("every letter at the bound of marks, rich")
            << QStringLiteral("<p>") + letter.repeated(QorVqUISafeTextBounds::kMaxChars / letter.size()) +
                   QStringLiteral("</p>")
            << true << "a";
        QTest::newRow("marks split by references and tags, rich")
            << QStringLiteral("<p>a") +
                   (QStringLiteral("&#769;").repeated(31) + QStringLiteral("<b>&#8203;</b>")).repeated(700) +
                   QStringLiteral("</p>")
            << true << "a";
    }
    void costWithinPlainRows() {
        QFETCH(QString, text);
        QFETCH(bool, rich);
        QFETCH(QString, kept);
        QString shown;
        const qint64 cost = showCost(text, rich, &shown);
        const qint64 limit = qMax(kRowsOfPlain * m_plainMs, kFloorMs) * (QOR_TEST_SANITIZED ? 4 : 1);
        qInfo("%lld ms of processor", cost);
        QVERIFY2(cost >= 0 && cost <= limit,
                 qPrintable(QStringLiteral("%1 ms of processor, at most %2 (%3 for the plain row)")
                                .arg(cost)
                                .arg(limit)
                                .arg(m_plainMs)));
        QString text_ = shown;
        if (rich) {
            QTextDocument doc;
            doc.setHtml(shown);
            text_ = doc.toPlainText();
        }
        QVERIFY2(text_.contains(kept), qPrintable(text_.left(200)));
        QVERIFY2(longestMarkRun(text_) <= QorVqUISafeTextBounds::kMaxMarks,
                 qPrintable(QString::number(longestMarkRun(text_))));
    }

    // Whatever the fonts make of a script, showing a text at the size bound
    // in bold takes about a second of processor at most, in a label and in a
    // challenge; ordinary text keeps every word.
    void layoutCostMeasured_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<bool>("whole");  // whether all of it must stay
        const int n = 32000;
        const struct {
            const char *name;
            QString text;
            bool whole;
        } rows[] = {
            {"Thai sara am after a consonant", QStringLiteral("\u0E01") + QString(n, QChar(0x0E33)), false},
            {"Lao am after a consonant", QStringLiteral("\u0E81") + QString(n, QChar(0x0EB3)), false},
            {"Thai consonants and sara am", QStringLiteral("\u0E01\u0E33").repeated(n / 2), false},
            {"Latin words", QStringLiteral("latin words ").repeated(n / 12), true},
        };
        for (const auto &row : rows)
            for (const char *widget : {"label", "challenge"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(row.name, widget)))
                    << row.text << QString::fromLatin1(widget) << row.whole;
    }
    void layoutCostMeasured() {
        QFETCH(QString, text);
        QFETCH(QString, widget);
        QFETCH(bool, whole);
        const QString html = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        QString shown;
        qint64 cost = -1;
        if (widget == QLatin1String("label")) {
            cost = showCost(html, true, &shown);
        } else {
            const qint64 start = threadCpuMs();
            QorVqUIChallengeDialog dialog(html, 0);
            dialog.show();
            const bool painted = !dialog.grab().isNull();
            cost = painted ? threadCpuMs() - start : -1;
            for (QLabel *label : dialog.findChildren<QLabel *>())
                if (label->text().size() > shown.size())
                    shown = label->text();
        }
        // About a second: a 32 K run of Thai without a blank that the filter
        // keeps whole costs a challenge 0.8 s of processor on an idle machine.
        // Under the sanitizers its shaping, heavy on the allocator, costs
        // about eight times that (6.5-7.3 s).
        const qint64 limit = QOR_TEST_SANITIZED ? 12000 : 1500;
        qInfo("%lld ms of processor, %d shown", cost, int(shown.size()));
        QVERIFY2(cost >= 0 && cost < limit, qPrintable(QStringLiteral("%1 ms of processor").arg(cost)));
        QTextDocument doc;
        doc.setHtml(shown);
        const QString kept = doc.toPlainText();
        QVERIFY2(whole ? kept == text : text.startsWith(kept) && !kept.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 characters kept").arg(kept.size()).arg(text.size())));
    }

    // With the costs of ordinary text fixed, what is kept follows from counts
    // alone: each script is held to what its own ordinary text costs (a text
    // costing 40 times Latin, ordinary for its script, keeps every word), and
    // text slow even when ordinary stops at the ceiling.
    void costHeldToItsScripts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("script");  // calibrated at ten times Latin
        QTest::addColumn<double>("nsPerUnit");
        QTest::addColumn<bool>("whole");
        const struct {
            const char *name;
            int script;
        } scripts[] = {{"Japanese", QChar::Script_Hiragana}, {"Chinese", QChar::Script_Han},
                       {"Hindi", QChar::Script_Devanagari},  {"Thai", QChar::Script_Thai},
                       {"Korean", QChar::Script_Hangul},     {"Arabic", QChar::Script_Arabic}};
        for (const qorscripts::Sample &sample : qorscripts::ordinary())
            for (const auto &script : scripts)
                if (QLatin1String(sample.name) == QLatin1String(script.name)) {
                    const QString text = qorscripts::repeatedTo(sample.sentences, 8192);
                    QTest::addRow("%s, as its script costs", script.name)
                        << text << script.script << 40 * FixedCalibration::kLatin << true;
                    QTest::addRow("%s, past it", script.name)
                        << text << script.script << 200 * FixedCalibration::kLatin << false;
                }
        // Ordinary at a hundred times Latin, but past 24 Latin runs of the
        // size bound: the ceiling holds it.
        const QString han = QString(QorVqUISafeTextBounds::kMaxChars, QChar(0x4E00));
        QTest::newRow("past the ceiling")
            << han << int(QChar::Script_Han) << 40 * FixedCalibration::kLatin << false;
    }
    void costHeldToItsScripts() {
        QFETCH(QString, text);
        QFETCH(int, script);
        QFETCH(double, nsPerUnit);
        QFETCH(bool, whole);
        const double costs = script == QChar::Script_Han && text.size() == QorVqUISafeTextBounds::kMaxChars
                                 ? 100 * FixedCalibration::kLatin
                                 : 10 * FixedCalibration::kLatin;
        FixedCalibration fixed({{script, costs}, {QChar::Script_Han, costs}});
        const int kept = keptAtCost(text, nsPerUnit);
        QVERIFY2(whole ? kept == text.size() : kept > 0 && kept < text.size(),
                 qPrintable(QStringLiteral("%1 of %2 kept").arg(kept).arg(text.size())));
    }

    // A text of ordinary cost is laid out twice in all (a prefix, then the
    // whole); a text of a few hundred characters not at all; a costly first
    // prefix once more, as its first layout also finds the fonts.
    void layoutsMeasuredCounted() {
        FixedCalibration fixed({});
        int layouts = 0;
        const QString words = QStringLiteral("latin words ").repeated(QorVqUISafeTextBounds::kMaxChars / 12);
        QCOMPARE(keptAtCost(words, FixedCalibration::kLatin, &layouts), int(words.size()));
        QCOMPARE(layouts, 2);
        for (const QString &small :
             {QStringLiteral("Connected"), QString(QorVqUITextCost::kUnmeasured, QChar(0x0E01)),
              QStringLiteral("🌍").repeated(QorVqUITextCost::kUnmeasured / 2)}) {
            QCOMPARE(keptAtCost(small, 1e9, &layouts), int(small.size()));
            QCOMPARE(layouts, 0);
        }
        const QString over = QString(QorVqUITextCost::kUnmeasured + 1, QLatin1Char('a'));
        QCOMPARE(keptAtCost(over, FixedCalibration::kLatin, &layouts), int(over.size()));
        QCOMPARE(layouts, 1);
        (void)keptAtCost(words, 1e9, &layouts);
        QVERIFY2(layouts <= 8, qPrintable(QString::number(layouts)));
    }

    // Markup may cost what ordinary tables cost their words: more than the
    // same words as plain text.
    void markupAllowedWhatTablesCost() {
        // Compared at the longest length whose plain allowance is above the
        // floor and below the ceiling (the whole bound's allowance); a
        // sanitized build's larger factor reaches the ceiling sooner, so
        // there markup may meet it.
        const QString word = QStringLiteral("latin words ");
        const qint64 whole =
            QorVqUITextCost::allowedNs(word.repeated(QorVqUISafeTextBounds::kMaxChars / 12), false);
        const qint64 floor = qint64(QorVqUITextCost::kFloorMs) * 1000000;
        QString seen;
        for (int share = 4; share <= 64; share *= 2) {
            const QString words = word.repeated(QorVqUISafeTextBounds::kMaxChars / 12 / share);
            const qint64 plain = QorVqUITextCost::allowedNs(words, false);
            const qint64 rich = QorVqUITextCost::allowedNs(words, true);
            seen += QStringLiteral(" 1/%1: %2 ns as markup, %3 plain;").arg(share).arg(rich).arg(plain);
            if (plain > floor && plain < whole) {
                QVERIFY2(rich >= qMin(plain * 5 / 4, whole), qPrintable(seen));
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no length between the floor and the ceiling:") + seen));
    }

    // Small texts reach the widgets unmeasured, whatever their script.
    void smallTextsNotMeasured() {
        const int before = QorVqUITextCost::layoutsMeasured();
        for (int i = 0; i < 1000; ++i)
            (void)QorVqUISafeText::plain(QStringLiteral("Connected"));
        (void)QorVqUISafeText::plain(QString(QorVqUITextCost::kUnmeasured, QChar(0x0E33)));
        (void)QorVqUISafeText::rich(QStringLiteral("<b>") + QString(400, QChar(0x4E00)) +
                                    QStringLiteral("</b>"));
        QCOMPARE(QorVqUITextCost::layoutsMeasured(), before);
        (void)QorVqUISafeText::plain(QStringLiteral("words ").repeated(200));
        QVERIFY(QorVqUITextCost::layoutsMeasured() > before);
    }

    // A page of emoji keeps the same count of them on every run, whatever
    // the layouts cost; an English notice with an emoji every fifth word
    // keeps them all.
    void pictographsBoundedByCount() {
        const QString page = QStringLiteral("🌍🚀🔁 📨👀 ").repeated(2730);
        const int bound = QorVqUITextCost::pictographPrefix(page);
        QVERIFY(bound < page.size());
        QCOMPARE(page.left(bound).count(QChar(0xD83D)) + page.left(bound).count(QChar(0xD83C)),
                 QorVqUITextCost::kMaxPictographs);
        for (int run = 0; run < 3; ++run) {
            QCoreApplication::processEvents();
            QCOMPARE(QorVqUISafeText::plain(page).text(), page.left(bound));
        }
        QString english;
        for (int word = 0; english.size() < QorVqUISafeTextBounds::kMaxChars - 16; ++word)
            english += word % 5 == 4 ? QStringLiteral("🚀 ") : QStringLiteral("gateway ");
        QCoreApplication::processEvents();
        QCOMPARE(QorVqUISafeText::plain(english).text(), english);
        // A cut falls between clusters: a modifier stays on its emoji.
        const QString modified = QStringLiteral("👍🏽").repeated(QorVqUITextCost::kMaxPictographs);
        QCOMPARE(QorVqUITextCost::pictographPrefix(modified), 2 * QorVqUITextCost::kMaxPictographs);
    }

    // A page of documentation's size and shape keeps every word.
    void documentationPageKeepsItsWords() {
        QString page = QStringLiteral("<h1>Desktop program</h1>");
        for (int section = 0; section < 40; ++section)
            page += QStringLiteral(
                        "<h2>Section %1</h2><p>The program shows what the agent sends in one window at a "
                        "time, keeps it inside the screen, and answers every prompt from the keyboard. "
                        "<b>Note:</b> a lost link closes the prompts it asked, <i>whatever</i> they show.</p>"
                        "<ul><li>Connect with <code>qorvq connect</code></li><li>Disconnect from the "
                        "tray menu</li></ul><table border=1><tr><th>Key</th><th>Does</th></tr><tr><td>F10"
                        "</td><td>opens the menu</td></tr></table><p>Numbers 1, 22, 333 and words in "
                        "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22 or \u05E2\u05D1\u05E8\u05D9\u05EA"
                        " stay.</p>")
                        .arg(section);
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setWordWrap(true);
        label.setFixedWidth(600);
        QorVqUISafeText::setText(&label, page);
        QTextDocument doc;
        doc.setHtml(label.text());
        QTextDocument sent;
        sent.setHtml(page);
        QCOMPARE(doc.toPlainText().simplified(), sent.toPlainText().simplified());
    }

    // Real text of many scripts, each as Unicode writes it, passes unchanged.
    void realScriptsUnchanged_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Devanagari") << QStringLiteral(
            "\u0915\u094D\u0937\u093F \u0939\u093F\u0928\u094D\u0926\u0940");
        QTest::newRow("Thai") << QStringLiteral(
            "\u0E1C\u0E39\u0E49\u0E43\u0E2B\u0E0D\u0E48 \u0E01\u0E33\u0E4D");
        QTest::newRow("Hangul jamo") << QStringLiteral(
            "\u1100\u1161\u11A8 \u1112\u1161\u11AB\u1100\u1173\u11AF");
        QTest::newRow("Hangul syllable and trailing jamo") << QStringLiteral("\uD55C\u11A8\uAE00");
        QTest::newRow("decomposed Hangul, 16 syllables without a blank")
            << QStringLiteral("\u1112\u1161\u11AB").repeated(15) + QStringLiteral("\u1100\u1173");
        QTest::newRow("old Hangul of extended jamo")
            << QStringLiteral("\uA960\uD7B0\uD7CB").repeated(12) + QStringLiteral("\u115F\u1160");
        QTest::newRow("emoji ZWJ sequences with modifiers") << QStringLiteral(
            "\U0001F469\U0001F3FD\u200D\U0001F4BB \U0001F3F3\uFE0F\u200D\U0001F308 "
            "\U0001F468\U0001F3FB\u200D\U0001F91D\u200D\U0001F468\U0001F3FF "
            "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
        QTest::newRow("emoji flag of tags")
            << QStringLiteral("\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F");
        QTest::newRow("Arabic with harakat") << QStringLiteral(
            "\u0645\u064F\u062D\u064E\u0645\u0651\u064E\u062F\u064C "
            "\u0627\u0644\u0652\u0639\u064E\u0631\u064E\u0628\u0650\u064A\u064E\u0651\u0629\u064F");
        QTest::newRow("Vietnamese, decomposed")
            << QStringLiteral("Tie\u0302\u0301ng Vie\u0302\u0323t \u0111a\u0306\u0300 nhu\u031B\u0303ng");
        QTest::newRow("Hebrew with points") << QStringLiteral("\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD");
        QTest::newRow("Zalgo within the bound")
            << QStringLiteral("a") + QString(QorVqUISafeTextBounds::kMaxMarks, QChar(0x0301)) +
                   QStringLiteral("b");
        QTest::newRow("invisible characters between words")
            << QStringLiteral("a\u200Bb\u2060c\u00ADd\u200Ee\u200Ff\uFEFFg");
    }
    void realScriptsUnchanged() {
        QFETCH(QString, text);
        QCOMPARE(QorVqUISafeText::plain(text).text(), text);
        QTextDocument doc;
        doc.setHtml(QorVqUISafeText::filterHtml(QStringLiteral("<p><b>") + text.toHtmlEscaped() +
                                                QStringLiteral("</b></p>")));
        QCOMPARE(doc.toPlainText(), text);
    }

    // A portal's styled page keeps every word and the formatting the subset
    // holds, in tens of milliseconds.
    void styledPageKeepsItsWords() {
        const QString body = QStringLiteral(
            "<nav class=menu><a href=\"https://portal.example.com/\">Home</a> | <a href=\"#x\">Help</a></nav>"
            "<h1 style=\"color:#0a4d8c\">Welcome to the network</h1>"
            "<p class=lead style=\"font-size:14pt;background-image:url(/dev/zero)\">Please <b>read</b> the "
            "<a href=\"https://portal.example.com/policy\">policy</a> &amp; <i>agree</i>.</p>"
            "<ul><li>Keep your device updated<li>Report <u>lost</u> devices</ul>"
            "<table border=1><tr><th>Service</th><th>Contact</th></tr>"
            "<tr><td>Desk</td><td><font color=green>ext. 4242</font></td></tr></table>"
            "<form><input name=q><button>Search</button></form><footer>Thank you</footer>");
        const QString page =
            QStringLiteral(
                "<!DOCTYPE html><html><head><meta charset=utf-8><title>Portal</title>"
                "<link rel=stylesheet href=/dev/zero><style>body{font-family:x} .lead{color:red}"
                "</style><script>document.write('x')</script></head><body>") +
            body.repeated(20) + QStringLiteral("</body></html>");
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setWordWrap(true);
        label.setFixedWidth(600);
        const qint64 start = threadCpuMs();
        QorVqUISafeText::setText(&label, page);
        label.adjustSize();
        QVERIFY(!label.grab().isNull());
        const qint64 cost = threadCpuMs() - start;
        QVERIFY2(cost < (QOR_TEST_SANITIZED ? 400 : 100),
                 qPrintable(QStringLiteral("%1 ms of processor").arg(cost)));
        QTextDocument doc;
        doc.setHtml(label.text());
        const QString text = doc.toPlainText();
        for (const char *word : {"Home", "Help", "Welcome to the network", "Please read the policy & agree.",
                                 "Keep your device updated", "Report lost devices", "Service", "Contact",
                                 "Desk", "ext. 4242", "Search", "Thank you"})
            QCOMPARE(text.count(QString::fromUtf8(word)), 20);
        QVERIFY(!text.contains(QLatin1String("font-family")) && !text.contains(QLatin1String("document")));
        QVERIFY(!text.contains(QLatin1String("Portal")));  // the title is no text of the page
        const QString html = label.text();
        for (const char *kept : {"<h1 style=\"color:#0a4d8c\">", "<b>", "<i>", "<u>", "<li>",
                                 "<table border=\"1\">", "<th>", "<font color=\"green\">",
                                 "href=\"https://portal.example.com/policy\"", "style=\"font-size:14pt\""})
            QVERIFY2(html.contains(QLatin1String(kept)), kept);
        for (const char *dropped : {"<style", "<script", "<head", "<link", "<title", "<form", "<input",
                                    "<nav", "class=", "/dev/zero", "href=\"#x\""})
            QVERIFY2(!html.contains(QLatin1String(dropped)), dropped);
    }

    // The bound holds per character however the marks are split: marks past
    // it go, and the invisible characters between them stay.
    void marksBoundedAcrossInvisibles() {
        const QString zwsp = QStringLiteral("\u200B");
        const QString text =
            QStringLiteral("a") + (QString(20, QChar(0x0301)) + zwsp).repeated(3) + QStringLiteral("b");
        const QString kept = QorVqUISafeText::plain(text).text();
        QCOMPARE(kept, QStringLiteral("a") + QString(20, QChar(0x0301)) + zwsp +
                           QString(QorVqUISafeTextBounds::kMaxMarks - 20, QChar(0x0301)) + zwsp + zwsp +
                           QStringLiteral("b"));
        // A joiner joins the next character on an emoji sequence: a chain of
        // them is one character; a run of joiners joins no letter or blank
        // after it, kept or dropped.
        const QString chain = QStringLiteral("\U0001F468\u200D").repeated(40);
        QVERIFY(QorVqUISafeText::plain(chain).text().toUcs4().size() <=
                QorVqUISafeTextBounds::kMaxClusterLength);
        for (const int joiners : {30, 31, 40}) {
            const QString name = QStringLiteral("vpn.example.com") + QString(joiners, QChar(0x200D));
            const QString after = QStringLiteral(" cannot be verified.\nDo you want to continue?");
            QVERIFY2(QorVqUISafeText::plain(name + after).text().endsWith(after),
                     qPrintable(QString::number(joiners)));
        }
    }

    // What the document shows holds no run of marks past the bound, where the
    // document drops what the filter wrote between them (an empty table) or
    // layout shows nothing there (Hangul fillers).
    void marksBoundedInTheDocument_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rich");
        const QString marks22(22, QChar(0x0301));
        const QString marks11(11, QChar(0x0301));
        QTest::newRow("around an empty table") << "r" + marks22 + "<table></table>" + marks11 << true;
        QTest::newRow("around an empty paragraph and blanks")
            << "r" + marks22 + " <p></p> " + marks11 << true;
        QTest::newRow("words a table holds outside its cells")
            << "<p>a" + QString(31, QChar(0x0301)) + "</p><table>\u00ad\uFFFD" + marks22 + "</table>" << true;
        const QString marks31(31, QChar(0x0301));
        for (const bool rich : {false, true})
            QTest::newRow(rich ? "split by Hangul fillers, rich" : "split by Hangul fillers, plain")
                << "a" +
                       (marks31 + QStringLiteral("\u115F") + marks31 + QStringLiteral("\u1160")).repeated(200)
                << rich;
    }
    void marksBoundedInTheDocument() {
        QFETCH(QString, text);
        QFETCH(bool, rich);
        QString shown;
        QVERIFY(showCost(text, rich, &shown) >= 0);
        QTextDocument doc;
        if (rich)
            doc.setHtml(shown);
        else
            doc.setPlainText(shown);
        QVERIFY2(longestMarkRun(doc.toPlainText()) <= QorVqUISafeTextBounds::kMaxMarks,
                 qPrintable(QString::number(longestMarkRun(doc.toPlainText()))));
        if (text.contains(QChar(0xFFFD)))
            QVERIFY2(doc.toPlainText().contains(QChar(0xFFFD)), "the table's words are shown");
    }
};

QTEST_MAIN(TestCostlyText)
#include "test_costly_text.moc"
