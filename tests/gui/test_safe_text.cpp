// The safe-text filter: what it writes, parsed and laid out again as a label
// does, asks for nothing but built-in images, whatever quoting, escapes or
// style properties the outside text tries; and markup of any nesting or size
// reaches a label or a browser bounded, laid out and painted within a second.
#include <ctime>

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

#include "QorVqUISafeText.h"
#include "QorVqUIMarkupWriter.h"
#include "QorVqUISafeTextBounds.h"
#include "gui_test_util.h"

namespace {

// Parses as a label's document does, keeping every resource asked for.
class RecordingDocument : public QTextDocument {
public:
    QStringList requests;

protected:
    QVariant loadResource(int type, const QUrl &name) override {
        // The request is noted and answered with an invalid variant, so this function opens
        // nothing, whatever the name.
        requests << QString::number(type) + QLatin1Char(' ') + name.toString();
        return QVariant();
    }
};

// What the HTML asks for, parsed, laid out and painted, beyond built-in
// images; also every image or background it names that is not built in.
QStringList outsideRequests(const QString &html) {
    RecordingDocument doc;
    doc.setHtml(html);
    doc.setTextWidth(300);
    // An empty document could have no size and a null image cannot be painted on, hence at least
    // one pixel. Painting is part of the check because images and backgrounds may be asked for
    // only when drawn.
    QImage canvas(doc.size().toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    QPainter painter(&canvas);
    doc.drawContents(&painter);
    QStringList outside;
    // section() from field 1 returns all that follows the first blank, so a name with blanks of
    // its own stays whole.
    for (const QString &request : doc.requests)
        if (QorVqUISafeText::builtInImage(request.section(QLatin1Char(' '), 1)).isNull())
            outside << request;
    // A name can sit in a format without being asked for, so the formats are searched as well. A
    // background URL is reported whatever it names, an image only if it is not built in.
    for (const QTextFormat &format : doc.allFormats()) {
        if (format.hasProperty(QTextFormat::BackgroundImageUrl))
            outside << QStringLiteral("background ") + format.stringProperty(QTextFormat::BackgroundImageUrl);
        if (format.isImageFormat() && QorVqUISafeText::builtInImage(format.toImageFormat().name()).isNull())
            outside << QStringLiteral("image ") + format.toImageFormat().name();
    }
    return outside;
}

// The word deep marks the innermost content, by which a test can tell whether it survived the
// bounding.
QString repeated(const QString &open, const QString &close, int levels) {
    return open.repeated(levels) + QStringLiteral("deep") + close.repeated(levels);
}

// Tables nested levels deep with width cells a row at each level.
QString tableTree(int levels, int width) {
    if (levels == 0)
        return QStringLiteral("deep");
    // Each level multiplies the cells by width, so tableTree(3, 5) holds 5 + 25 + 125 = 155 cells
    // and tableTree(3, 7) holds 7 + 49 + 343 = 399, the numbers in the case names.
    const QString cell = QStringLiteral("<td>") + tableTree(levels - 1, width) + QStringLiteral("</td>");
    return QStringLiteral("<table><tr>") + cell.repeated(width) + QStringLiteral("</tr></table>");
}

// The code point count times over.
QString repeatedCode(uint code, int count) {
    // Going through fromUcs4() lets code lie beyond 16 bits: 0xE0061 becomes a surrogate pair, so
    // the string then has two QChars for each repeat.
    return QString::fromUcs4(&code, 1).repeated(count);
}

// This thread's processor time: what the layout costs, however busy the machine.
qint64 threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds are widened to 64 bits before the multiplication, and the nanoseconds are cut to
    // whole milliseconds: 2 s and 345678901 ns give 2345.
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The longest run of code points the layout groups as one character.
int longestCluster(const QString &text) {
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int longest = 0;
    // toNextBoundary() returns -1 past the last boundary, which ends the loop, and an empty text
    // gives 0. Lengths are counted after toUcs4(), so a surrogate pair counts once.
    for (int start = 0, end = clusters.toNextBoundary(); end > 0;
         start = end, end = clusters.toNextBoundary())
        longest = qMax(longest, text.mid(start, end - start).toUcs4().size());
    return longest;
}

// Named references the parser does not know, each another name.
QString unknownReferences(int count) {
    QString html = QStringLiteral("<p title=\"");
    for (int i = 0; i < count; ++i)
        html += QStringLiteral("&r%1;").arg(i);
    return html + QStringLiteral("\">ref</p>");
}

QString flatTable(int bytes) {
    // The size is approximate: a row has 35 characters, so 30 KiB, 30720, gives 877 whole rows or
    // 30695 characters, to which the table tags are added.
    const QString row = QStringLiteral("<tr><td>cell</td><td>cell</td></tr>");
    return QStringLiteral("<table>") + row.repeated(bytes / row.size()) + QStringLiteral("</table>");
}

}  // namespace

// The filter keeps a text budget for each turn of the event loop, outside this class, so the order
// and number of writes within one test can change what a later write returns; init() separates the
// tests from each other.
class TestSafeText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(qorguitest::prepareDialogSuite()); }
    // Each case is a write of its own: the budget of a turn starts anew.
    void init() { QCoreApplication::processEvents(); }

    // %1 is the name a breakout would load (the label reading /dev/zero
    // would never end).
    void filteredTextReadsBackInert_data() {
        QTest::addColumn<QString>("html");
        struct Case {
            const char *name;
            const char *html;
        };
        // Rows vary how a quote, a CSS escape or a character reference might end one value and
        // start another property. In CSS \27 and \22 are the two quote characters, \75 rl spells
        // url and backgr\6f und spells background. Each row keeps the word Marker, in one case
        // split by a span, so dropping the whole text does not count as success.
        const Case cases[] = {
            {"font face with both quotes",
             "<font face=\"a'b&quot;;background-image:url(%1);x:&quot;\">Marker</font>"},
            {"font face with both quotes, background first",
             "<font face=\"&quot;x'&quot;;background:url(%1)\">Marker</font>"},
            {"family with both quotes by CSS escapes",
             "<span style=\"font-family:'a\\27 b\\22;background-image:url(%1);x:\\22'\">Marker</span>"},
            {"family with both quotes by character references",
             "<p style='font-family:\"a&#39;b&#34;;background-image:url(%1);x:&#34;\"'>Marker</p>"},
            {"family list ending in a backslash",
             "<span style=\"font-family:'x\\\\', ';background-image:url(%1);x:'\">Marker</span>"},
            {"family of a backslash escape",
             "<span style=\"font-family:'x\\5c', ';background-image:url(%1);x:'\">Marker</span>"},
            {"family in a table cell",
             "<table><tr><td><font "
             "face=\"c'd&quot;;background-image:url(%1)\">Marker</font></td></tr></table>"},
            {"family in a list item",
             "<ul><li style=\"font-family:&quot;e'f&quot;;background-image:url(%1)\">Marker</li></ul>"},
            {"list number prefix",
             "<ol style=\"-qt-list-number-prefix:'a&quot;;background-image:url(%1)'\">"
             "<li>Marker</li></ol>"},
            {"background-image", "<p style=\"background-image:url(%1)\">Marker</p>"},
            {"background shorthand", "<p style=\"background:#fff url('%1') repeat\">Marker</p>"},
            {"escaped url function", "<p style=\"background-image:\\75 rl(%1)\">Marker</p>"},
            {"escaped property name", "<p style=\"backgr\\6f und-image:url(%1)\">Marker</p>"},
            {"border-image", "<p style=\"border-image:url(%1)\">Marker</p>"},
            {"list-style-image", "<ul style=\"list-style-image:url(%1)\"><li>Marker</li></ul>"},
            {"image property", "<p style=\"image:url(%1)\">Marker</p>"},
            {"content property", "<p style=\"content:url(%1)\">Marker</p>"},
            {"table, cell and body backgrounds",
             "<body background=\"%1\"><table background=\"%1\" style=\"background-image:url(%1)\"><tr>"
             "<td background=\"%1\" style=\"background-image:url(%1)\">Marker</td></tr></table></body>"},
            {"style element", "<style>p { background-image: url(%1) } @import url(%1);</style><p>Marker</p>"},
            {"import by string", "<style>@import \"%1\";</style><p>Marker</p>"},
            {"linked style sheet", "<head><link rel=\"stylesheet\" href=\"%1\"></head><p>Marker</p>"},
            {"image", "<p>Marker<img src=\"%1\" width=\"10\"></p>"},
            {"image in a link", "<a href=\"https://ok.example/\"><img src=\"file://%1\">Marker</a>"},
            {"image with srcset", "<img src=\":/Images/vq-images/Failed.png\" srcset=\"%1 2x\">Marker"},
            {"data image", "<img src=\"data:image/png;base64,iVBORw0KGgo=\">Marker"},
            {"nested quotes in an attribute",
             "<p style='font-family:\"q&quot;;background-image:url(%1)\"'>Mar<span "
             "title=\"x'&quot;\">ker</span></p>"},
            {"quote breaking a link",
             "<a href=\"x&quot; style=&quot;background-image:url(%1)\" "
             "name=\"q'&quot;\">Marker</a>"},
        };
        for (const Case &c : cases)
            QTest::newRow(c.name) << QString::fromUtf8(c.html);
    }
    void filteredTextReadsBackInert() {
        QFETCH(QString, html);
        // replace() is used instead of arg() because a row may have no %1, like the data image,
        // and arg() would warn about it.
        html.replace(QLatin1String("%1"), QLatin1String("/dev/zero"));
        const QString filtered = QorVqUISafeText::filterHtml(html);
        QTextDocument shown;
        shown.setHtml(filtered);
        QVERIFY2(shown.toPlainText().contains(QLatin1String("Marker")), qPrintable(filtered));
        const QStringList outside = outsideRequests(filtered);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1String(", ")) + "\n" + filtered));
    }

    // What a family may hold and still be kept.
    void quotableFamiliesKept() {
        // A family with one kind of quote can still be written inside the other kind; only the two
        // kinds together, as in the rows above, leave no plain way to quote it.
        for (const char *family : {"Only 'single", "Only \"double", "Plain Sans"}) {
            const QString face = QString::fromUtf8(family).toHtmlEscaped();
            const QString filtered =
                QorVqUISafeText::filterHtml(QStringLiteral("<font face=\"%1\">Marker</font>").arg(face));
            QTextDocument doc;
            doc.setHtml(filtered);
            QCOMPARE(doc.begin().begin().fragment().charFormat().fontFamily(), QString::fromUtf8(family));
        }
    }

    // Markup that took seconds to minutes, or ended the program, in a label.
    void markupBoundedBeforeLayout_data() {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("kept");  // a word the bounded text still shows
        const QString cell = QStringLiteral("<table><tr><td>");
        const QString cellEnd = QStringLiteral("</td></tr></table>");
        // Rows cover nesting, sheer size, spans, stacked marks and changes of direction, some of
        // them repeated as character references or split by tags, since a bound counted on the raw
        // markup would miss those. The signed colspans alone ask for 100 rows of 20480 columns,
        // 2,048,000 cells, from a few kilobytes. The two rows named within bounds have 155 and 156
        // table cells.
        const struct {
            const char *name;
            QString html;
            const char *kept;
        } cases[] = {
            {"tables nested 20 deep", repeated(cell, cellEnd, 20), "deep"},
            {"tables nested 20000 deep", repeated(cell, cellEnd, 20000), ""},
            {"tables nested 8 deep, unclosed", cell.repeated(8) + QStringLiteral("deep"), "deep"},
            {"tables 3 deep, 155 cells (within bounds)", tableTree(3, 5), "deep"},
            {"tables 2 deep, 156 cells (within bounds)", tableTree(2, 12), "deep"},
            {"tables 3 deep, 399 cells", tableTree(3, 7), "deep"},
            {"tables 4 deep, 2 cells a row", tableTree(4, 2), "deep"},
            {"flat table of 4 MiB", flatTable(4 * 1024 * 1024), "cell"},
            {"flat table of 30 KiB", flatTable(30 * 1024), "cell"},
            {"one cell of a huge colspan",
             QStringLiteral("<table><tr><td colspan=\"100000\">deep</td></tr>"
                            "<tr><td rowspan=\"100000\">x</td></tr></table>"),
             "deep"},
            {"divs nested 20000 deep", repeated(QStringLiteral("<div>"), QStringLiteral("</div>"), 20000),
             ""},
            {"lists nested 3000 deep",
             repeated(QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), 3000), ""},
            {"unclosed paragraphs", QStringLiteral("<p>a").repeated(100000), "a"},
            {"line breaks", QStringLiteral("x<br>").repeated(100000), "x"},
            {"4 MiB of paragraphs", QStringLiteral("<p>word word word</p>").repeated(200000), "word"},
            {"4 MiB plain text", QStringLiteral("plain words ").repeated(350000), "plain"},
            {"4 MiB of lines", QStringLiteral("line\n").repeated(800000), "line"},
            {"a letter and 32,000 combining accents", QStringLiteral("a") + repeatedCode(0x301, 32000), "a"},
            {"five letters of 32,000 accents each",
             (QStringLiteral("a") + repeatedCode(0x301, 32000)).repeated(5), "a"},
            {"accents as character references",
             QStringLiteral("<p>a") + QStringLiteral("&#769;").repeated(5000) + QStringLiteral("</p>"), "a"},
            {"accents split by tags",
             QStringLiteral("<p>a") + (repeatedCode(0x301, 30) + QStringLiteral("<b></b>")).repeated(450) +
                 QStringLiteral("</p>"),
             "a"},
            {"joiners, variation selectors and spacing marks",
             QStringLiteral("a") + (repeatedCode(0x200D, 1) + repeatedCode(0xFE0F, 1) +
                                    repeatedCode(0x93E, 1) + repeatedCode(0x20DD, 1))
                                       .repeated(8000),
             "a"},
            {"alternating directions", QStringLiteral("a\u05D0").repeated(16000), "a"},
            {"alternating directions as character references",
             QStringLiteral("<p>") + QStringLiteral("a&#1488;").repeated(4000) + QStringLiteral("</p>"), "a"},
            {"isolates", QStringLiteral("\u2067a\u2069").repeated(10000), "a"},
            {"direction marks", QStringLiteral("\u200Fa").repeated(16000), "a"},
            {"signed colspans",
             QStringLiteral("<table>") +
                 QStringLiteral("<tr><td colspan=\"+20480\">deep</td></tr>").repeated(100) +
                 QStringLiteral("</table>"),
             "deep"},
            {"colspans as character references",
             QStringLiteral("<table>") +
                 QStringLiteral("<tr><td colspan=\"&#50;&#48;&#52;&#56;&#48;\">deep</td></tr>")
                     .repeated(100) +
                 QStringLiteral("</table>"),
             "deep"},
            {"4,000 named references in an attribute", unknownReferences(4000), "ref"},
            {"spaced tags: unclosed paragraphs", QStringLiteral("< p>a").repeated(100000), "a"},
            {"spaced tags: lists", QStringLiteral("< ul>< li>a</ul>").repeated(100000), "a"},
        };
        // Every case runs once in a label and once in a browser, and the widget's name is put in
        // front to keep the row names distinct.
        for (const char *widget : {"label", "browser"})
            for (const auto &c : cases)
                QTest::newRow(qPrintable(QString::fromLatin1(widget) + ", " + c.name))
                    << widget << c.html << c.kept;
    }
    void markupBoundedBeforeLayout() {
        QFETCH(QString, widget);
        QFETCH(QString, html);
        QFETCH(QString, kept);
        // Builds with a sanitizer run slower and get four times the limit.
        const qint64 limitMs = QOR_TEST_SANITIZED ? 4000 : 1000;
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setWordWrap(true);
        label.setFixedWidth(300);
        QTextBrowser browser;
        browser.resize(600, 400);
        // Used for the failure message only; the limit is held against processor time.
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuMs();
        QString shown;
        if (widget == QLatin1String("label")) {
            // Text without tags goes to the label as plain text, so both ways through the label
            // are timed: 4 MiB of paragraphs as rich text, 4 MiB plain text as plain.
            if (!Qt::mightBeRichText(html))
                label.setTextFormat(Qt::PlainText);
            QorVqUISafeText::setText(&label, html);
            label.show();
            label.adjustSize();
            // grab() lays out and paints at once, without waiting for the event loop, so that work
            // falls inside the measured time.
            QVERIFY(!label.grab().isNull());
            shown = label.text();
        } else {
            QorVqUISafeText::setHtml(&browser, html);
            browser.show();
            QVERIFY(!browser.grab().isNull());
            shown = browser.toPlainText();
        }
        const qint64 cpu = threadCpuMs() - cpuStart;
        QVERIFY2(
            cpu < limitMs,
            qPrintable(QStringLiteral("%1 ms of processor, %2 ms in all").arg(cpu).arg(clock.elapsed())));
        // The factor of 8 leaves room for tags and character references, because shown is still
        // markup when it comes from a rich label.
        QVERIFY2(shown.size() <= 8 * QorVqUISafeTextBounds::kMaxChars,
                 qPrintable(QString::number(shown.size())));
        QVERIFY(shown.contains(kept));
        // In a label's markup, tags or references may stand between the marks, so a cluster is
        // measured only in the browser's plain text.
        if (widget == QLatin1String("browser"))
            QVERIFY(longestCluster(shown) <= QorVqUISafeTextBounds::kMaxClusterLength);
    }

    // Every way the HTML parser reads a span of 20480, the cells written stay
    // within the bound and the words stay.
    void spansBoundedHoweverWritten_data() {
        QTest::addColumn<QString>("cell");  // %1 the number, %2 it as character references
        // Some spellings hide the attribute until references are decoded: &#32;&#43; is a blank
        // and a plus, &#x30; a leading zero, and &#115; and &#100; are the letters s and d missing
        // from colspan and td. The last row closes its cell and adds a row that spans both ways.
        const struct {
            const char *name;
            const char *cell;
        } cases[] = {
            {"plain", "<td colspan=\"%1\">"},
            {"signed", "<td colspan=\"+%1\">"},
            {"blanks", "<td colspan=\" \t%1 \">"},
            {"leading zeros", "<td colspan=\"+0000000000000%1\">"},
            {"unquoted and signed", "<td colspan=+%1>"},
            {"single quotes", "<td colspan=' +%1'>"},
            {"blanks around =", "<td colspan = %1>"},
            {"decimal references", "<td colspan=\"%2\">"},
            {"sign and blank as references", "<td colspan=\"&#32;&#43;%1\">"},
            {"hexadecimal reference", "<td colspan=\"&#x30;%1\">"},
            {"named blanks", "<td colspan=\"&nbsp;&emsp;%1\">"},
            {"no-break blank", "<td colspan=\"\u00A0%1\">"},
            {"name by reference", "<td col&#115;pan=\"%1\">"},
            {"quoted name", "<td \"colspan\"=\"%1\">"},
            {"upper case", "<TD COLSPAN=\"%1\">"},
            {"tag by reference", "<t&#100; colspan=\"%1\">"},
            {"blank after <", "< td colspan=\"%1\">"},
            {"line break before the attribute", "<td\ncolspan=\"%1\">"},
            {"rows of spans", "</td></tr><tr><td rowspan=\"%1\">x</td><td colspan=\"%1\">"},
        };
        for (const auto &c : cases)
            QTest::newRow(c.name) << QString::fromUtf8(c.cell);
    }
    void spansBoundedHoweverWritten() {
        QFETCH(QString, cell);
        QString references;
        // Each digit is written by its character code, so 2, which is 50, becomes &#50; and the
        // whole number reads &#50;&#48;&#52;&#56;&#48;.
        for (QChar digit : QStringLiteral("20480"))
            references += QStringLiteral("&#%1;").arg(digit.unicode());
        // The cell before it adds a column, so a plain span of 20480 over 100 rows would lay out
        // 20481 x 100 = 2,048,100 cells if it were taken as written.
        const QString row = QStringLiteral("<tr><td>a</td>") +
                            QString(cell)
                                .replace(QLatin1String("%1"), QLatin1String("20480"))
                                .replace(QLatin1String("%2"), references) +
                            QStringLiteral("deep</td></tr>");
        QTextDocument shown;
        shown.setHtml(QorVqUISafeText::filterHtml(QStringLiteral("<table>") + row.repeated(100) +
                                                  QStringLiteral("</table>")));
        // Counts only tables directly under the root frame. A table flattened to text counts as 0
        // cells and would pass, so the check on the 100 words below is what proves that no cell
        // text was lost.
        qint64 cells = 0;
        for (QTextFrame *frame : shown.rootFrame()->childFrames())
            if (auto *table = qobject_cast<QTextTable *>(frame))
                cells += qint64(table->rows()) * table->columns();
        QVERIFY2(cells <= QorVqUIMarkupWriter::kMaxTableCells, qPrintable(QString::number(cells)));
        QCOMPARE(shown.toPlainText().count(QLatin1String("deep")), 100);
    }

    // A span is its leading number, as the parser reads it: sloppy spans
    // keep the table and span what they say.
    void spansReadAsTheirLeadingNumber_data() {
        QTest::addColumn<QString>("span");
        QTest::addColumn<int>("columns");
        QTest::newRow("with a unit") << "2px" << 2;
        QTest::newRow("with a semicolon") << "2;" << 2;
        // The number ends at the point and is not rounded, so 3.7 spans 3.
        QTest::newRow("with a fraction") << "3.7" << 3;
        QTest::newRow("signed with a unit") << "+2em" << 2;
        // Without a leading digit, and likewise for zero, the cell takes a single column.
        QTest::newRow("no digit first") << "x2" << 1;
        QTest::newRow("zero") << "0" << 1;
    }
    void spansReadAsTheirLeadingNumber() {
        QFETCH(QString, span);
        QFETCH(int, columns);
        // The second row has three cells, so the table has at least three columns and the widest
        // span tried, 3, has room.
        const QString row = QStringLiteral("<tr><td colspan=\"%1\">wide</td></tr>").arg(span) +
                            QStringLiteral("<tr><td>a</td><td>b</td><td>c</td></tr>");
        QTextDocument shown;
        shown.setHtml(QorVqUISafeText::filterHtml(QStringLiteral("<table>") + row.repeated(20) +
                                                  QStringLiteral("</table>")));
        const QList<QTextFrame *> frames = shown.rootFrame()->childFrames();
        QCOMPARE(frames.size(), 1);  // one table, not flattened
        auto *table = qobject_cast<QTextTable *>(frames.first());
        QVERIFY(table);
        QCOMPARE(table->rows(), 40);
        QCOMPARE(table->cellAt(0, 0).columnSpan(), columns);
    }

    // The texts of one turn share a budget: past it, notices are cut to a
    // few hundred characters; a prompt has a budget of its own and stays
    // whole behind them.
    void turnBudgetSparesPrompts() {
        QCoreApplication::processEvents();  // a turn of its own
        // The phrase has 13 characters, so the notice is the longest whole number of phrases that
        // fits in kMaxChars; a cut seen here therefore comes from the budget and not from the
        // limit on one text.
        const QString notice =
            QStringLiteral("notice words ").repeated(QorVqUISafeTextBounds::kMaxChars / 13);
        QCOMPARE(QorVqUISafeText::plain(notice).text(), notice);
        // The rich version may come back with other tags, so the phrases are counted instead of
        // comparing strings. It passes whole, so one turn has room for two notices of full size
        // and the third is cut.
        QCOMPARE(QorVqUISafeText::rich(QStringLiteral("<b>") + notice + QStringLiteral("</b>"))
                     .text()
                     .count(QLatin1String("notice words")),
                 notice.count(QLatin1String("notice words")));
        const QString third = QorVqUISafeText::plain(notice).text();
        QVERIFY2(third.size() <= QorVqUISafeText::kMinCharsPastBudget,
                 qPrintable(QString::number(third.size())));
        // 24 characters repeated 84 times are 2016, far more than a notice keeps once the budget
        // is spent.
        const QString challenge = QStringLiteral("Enter the code we sent. ").repeated(84);
        {
            // The scope lasts as long as this named object; the braces end it before the next
            // notice is written.
            const QorVqUISafeText::PromptScope prompt;
            QCOMPARE(QorVqUISafeText::plain(challenge).text(), challenge);
            QLabel label;
            label.setTextFormat(Qt::RichText);
            QorVqUISafeText::setText(&label, QStringLiteral("<p>") + challenge + QStringLiteral("</p>"));
            QTextDocument shown;
            shown.setHtml(label.text());
            QCOMPARE(shown.toPlainText(), challenge);
        }
        // Leaving the scope gives the notices nothing back: their budget stays spent until the
        // event loop runs.
        QVERIFY(QorVqUISafeText::plain(notice).text().size() <= QorVqUISafeText::kMinCharsPastBudget);
        QCoreApplication::processEvents();  // the next turn has its budget back
        QCOMPARE(QorVqUISafeText::plain(notice).text(), notice);
    }

    // Clusters keep their first code points, direction controls their first
    // ones, and text is cut at its many changes of direction; what real
    // scripts write stays as it is, and so does rich text without a tag.
    void clustersAndDirectionsBounded() {
        const int cluster = QorVqUISafeTextBounds::kMaxClusterLength;
        // The bound counts the first character too, so of 40 accents cluster - 1 stay, and the b
        // after them is kept.
        QCOMPARE(QorVqUISafeText::plain(QStringLiteral("a") + repeatedCode(0x301, 40) + QStringLiteral("b"))
                     .text(),
                 QStringLiteral("a") + repeatedCode(0x301, cluster - 1) + QStringLiteral("b"));
        // The same rule outside the 16-bit range shows that code points are counted, not the two
        // QChars each of them takes.
        QCOMPARE(QorVqUISafeText::plain(repeatedCode(0x1F600, 1) + repeatedCode(0xE0061, 40)).text(),
                 repeatedCode(0x1F600, 1) + repeatedCode(0xE0061, cluster - 1));
        // Holds a joined emoji family, a flag made of tag characters, Devanagari, Hangul, doubled
        // accents, pointed Hebrew and direction controls; bounds set lower than these need would
        // damage ordinary text.
        const QString real = QStringLiteral(
            "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 \U0001F3F4\U000E0067\U000E0062"
            "\U000E0065\U000E006E\U000E0067\U000E007F \u0915\u094D\u0937\u093F \uD55C\uAE00 e\u0301\u0323 "
            "\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD \u200Fabc\u200E \u2067\u05D0\u2069");
        QCOMPARE(QorVqUISafeText::plain(real).text(), real);
        // Direction changes by the word here, over 13 x 500 = 6500 characters, and nothing may be
        // cut, in contrast to the letter-by-letter changes further down.
        const QString mixed = QStringLiteral("word \u05DE\u05D9\u05DC\u05D4 12 ").repeated(500);
        QCOMPARE(QorVqUISafeText::plain(mixed).text(), mixed);

        // Surplus direction controls are dropped and the text goes on, as the x shows; too many
        // changes of direction instead cut the text, which leaves a prefix of it.
        const QString marks = QStringLiteral("\u200F").repeated(300) + QStringLiteral("x");
        QCOMPARE(QorVqUISafeText::plain(marks).text(),
                 QStringLiteral("\u200F").repeated(QorVqUISafeTextBounds::kMaxDirectionControls) +
                     QStringLiteral("x"));
        const QString alternating = QStringLiteral("a\u05D0").repeated(5000);
        const QString cut = QorVqUISafeText::plain(alternating).text();
        QVERIFY(alternating.startsWith(cut));
        // Each character changes both script and direction.
        QVERIFY(cut.size() >= QorVqUISafeTextBounds::kMaxRunChanges / 4 && cut.size() < alternating.size());

        QLabel label;
        label.setTextFormat(Qt::RichText);
        // The reference &#769; is the accent 0x301. Though the text has no tag, the rich label
        // decodes it, so the bound has to count decoded accents.
        QorVqUISafeText::setText(&label, QStringLiteral("a") + QStringLiteral("&#769;").repeated(100));
        QTextDocument shown;
        shown.setHtml(label.text());
        QCOMPARE(shown.toPlainText(), QStringLiteral("a") + repeatedCode(0x301, cluster - 1));
    }

    // A mark dropped past the bound leaves the count and what follows as a
    // kept one would: a dropped joiner still joins the emoji after it, a
    // dropped vowel still takes the final after it, so neither starts a new
    // character on the stack.
    void droppedMarkCountsAsKept_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        // Exactly kMaxMarks accents use up the bound, so the joiner is the first mark to be
        // dropped. The second emoji goes with it, because a joined emoji belongs to the same
        // character; only the blank and b follow.
        const QString acutes(QorVqUISafeTextBounds::kMaxMarks, QChar(0x0301));
        QTest::newRow("a joiner") << "\U0001F468" + acutes + QStringLiteral("\u200D\U0001F468 b")
                                  << "\U0001F468" + acutes + " b";
        // The first leading consonant is the base and kMaxMarks more fill the bound; the vowel and
        // the final after them are then both dropped.
        const QString leading(QorVqUISafeTextBounds::kMaxMarks, QChar(0x1100));
        QTest::newRow("a vowel jamo") << QStringLiteral("\u1100") + leading + QStringLiteral("\u1161\u11A8 b")
                                      << QStringLiteral("\u1100") + leading + " b";
    }
    void droppedMarkCountsAsKept() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        QCOMPARE(QorVqUISafeText::plain(text).text(), kept);
    }

    // Within the bounds markup stays markup: a cut page keeps its start, and
    // a small nested table stays a table.
    void boundedMarkupKeepsItsShape() {
        // The filler alone is 7 x 60 x 100 = 42000 characters of text, written after a bold first
        // word so that a cut at the end leaves Start alone.
        const QString page =
            QStringLiteral("<p><b>Start</b></p>") +
            (QStringLiteral("<p>") + QStringLiteral("filler ").repeated(60) + QStringLiteral("</p>"))
                .repeated(100);
        QTextDocument doc;
        doc.setHtml(QorVqUISafeText::filterHtml(page));
        // Bold type shows that the page came through as markup, since text reduced to plain would
        // have lost it.
        QVERIFY(doc.begin().begin().fragment().charFormat().fontWeight() > QFont::Normal);
        QVERIFY(doc.toPlainText().startsWith(QLatin1String("Start")));
        QVERIFY(doc.toPlainText().size() <= QorVqUISafeTextBounds::kMaxChars);
        const QString small =
            repeated(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), 2);
        QVERIFY(QorVqUISafeText::filterHtml(small).contains(QLatin1String("<table")));
    }
};

QTEST_MAIN(TestSafeText)
#include "test_safe_text.moc"
