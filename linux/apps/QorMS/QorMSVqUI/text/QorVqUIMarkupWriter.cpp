/*
 * Rebuilds markup from tokens as a small, bounded subset. Writer::write pulls tokens from the
 * reader and passes them to text(), start() or end(), which append to m_out, while m_plain gathers
 * the same text unescaped. m_open is the stack of elements written but not yet closed, and
 * m_tables follows its Table entries, so elements leave both only through closeTo(). m_text meters
 * the text of the whole document and ends the loop once it cuts. Tables are counted before they
 * grow; one that would pass the bound is closed and the rest of it becomes words.
 */
#include "QorVqUIMarkupWriter.h"

#include <QVector>

#include "QorVqUIMarkupReader.h"
#include "QorVqUIMarkupValues.h"
#include "qor_debug.h"

namespace {

// Chooses the branch in start(). Inline elements are also the only ones closeParagraph() looks
// through, and Void ones are never put on m_open.
enum class Kind { Inline, Block, Void, List, ListItem, DefList, DefItem, Table, Row, Cell };

struct Element {
    const char *name;  // as read
    Kind kind;
    // Null means the name is written as read. "del" is written as "s", but Open keeps "del" as
    // well, so that the end tag read later finds it.
    const char *written;  // as written, when another
};

// A name absent from this table is never written, so a new element needs an entry here and, for
// its attributes, a branch in the value checks.
const Element kElements[] = {
    {"b", Kind::Inline, nullptr},         {"strong", Kind::Inline, nullptr}, {"i", Kind::Inline, nullptr},
    {"em", Kind::Inline, nullptr},        {"u", Kind::Inline, nullptr},      {"s", Kind::Inline, nullptr},
    {"strike", Kind::Inline, nullptr},    {"del", Kind::Inline, "s"},        {"ins", Kind::Inline, "u"},
    {"sub", Kind::Inline, nullptr},       {"sup", Kind::Inline, nullptr},    {"small", Kind::Inline, nullptr},
    {"big", Kind::Inline, nullptr},       {"code", Kind::Inline, nullptr},   {"tt", Kind::Inline, nullptr},
    {"kbd", Kind::Inline, nullptr},       {"samp", Kind::Inline, nullptr},   {"var", Kind::Inline, nullptr},
    {"cite", Kind::Inline, nullptr},      {"span", Kind::Inline, nullptr},   {"font", Kind::Inline, nullptr},
    {"a", Kind::Inline, nullptr},         {"p", Kind::Block, nullptr},       {"div", Kind::Block, nullptr},
    {"h1", Kind::Block, nullptr},         {"h2", Kind::Block, nullptr},      {"h3", Kind::Block, nullptr},
    {"h4", Kind::Block, nullptr},         {"h5", Kind::Block, nullptr},      {"h6", Kind::Block, nullptr},
    {"blockquote", Kind::Block, nullptr}, {"pre", Kind::Block, nullptr},     {"center", Kind::Block, nullptr},
    {"address", Kind::Block, "div"},      {"section", Kind::Block, "div"},   {"article", Kind::Block, "div"},
    {"header", Kind::Block, "div"},       {"footer", Kind::Block, "div"},    {"nav", Kind::Block, "div"},
    {"main", Kind::Block, "div"},         {"aside", Kind::Block, "div"},     {"figure", Kind::Block, "div"},
    {"figcaption", Kind::Block, "div"},   {"form", Kind::Block, "div"},      {"fieldset", Kind::Block, "div"},
    {"legend", Kind::Block, "div"},       {"details", Kind::Block, "div"},   {"summary", Kind::Block, "div"},
    {"caption", Kind::Block, "div"},      {"br", Kind::Void, nullptr},       {"hr", Kind::Void, nullptr},
    {"img", Kind::Void, nullptr},         {"ul", Kind::List, nullptr},       {"ol", Kind::List, nullptr},
    {"li", Kind::ListItem, nullptr},      {"dl", Kind::DefList, nullptr},    {"dt", Kind::DefItem, nullptr},
    {"dd", Kind::DefItem, nullptr},       {"table", Kind::Table, nullptr},   {"tr", Kind::Row, nullptr},
    {"td", Kind::Cell, nullptr},          {"th", Kind::Cell, nullptr},
};

const Element *elementOf(const QString &name) {
    for (const Element &element : kElements)
        if (name == QLatin1String(element.name))
            return &element;
    return nullptr;
}

struct Open {
    QString read;     // the name as read, which its end tag names
    QString written;  // the name as written
    Kind kind;
};

struct Table {
    int depth;  // its index in the open elements
    int rows = 0;
    // Columns taken so far in the current row, with colspans counted.
    int column = 0;
    int maxColumns = 0;
    // The furthest row a rowspan reaches, counted from 1: rowspan 3 in the second row gives 4.
    int spanRows = 0;
    int grid = 0;  // cells the parser makes of it: rows times columns
};

// Serves one document: the counters, m_plain and the stream carry on from what was read before, so
// each call of QorVqUIMarkupWriter::write makes a new one.
class Writer {
public:
    Writer(int maxChars, int maxKept, bool log) : m_text(maxChars, maxKept, true), m_log(log) {}

    QString write(const QString &html);
    int cost() const { return m_text.cost(); }
    const QString &plain() const { return m_plain; }

private:
    void start(const QorVqUIMarkupToken &tag);
    void end(const QString &name);
    void text(const QString &text);
    bool open(const Element &element, const QorVqUIMarkupToken &tag, const QString &extra = QString());
    void closeTo(int depth);
    int innermost(Kind kind, int above = -1) const;
    bool closeParagraph();
    bool startRow();
    bool startCell(const Element &element, const QorVqUIMarkupToken &tag);
    bool growTable(Table &table, int rows, int columns, int spanRows);
    void flattenTable(int at);
    // Keeps the words on either side of a tag not written apart.
    void blank() {
        // Goes through text(), so the blank counts against the text bounds like other text.
        if (!m_out.endsWith(QLatin1Char(' ')))
            text(QStringLiteral(" "));
    }

    QString m_out;
    QString m_plain;  // the text kept
    QVector<Open> m_open;
    QVector<Table> m_tables;
    QorVqUISafeTextBounds::Stream m_text;
    // Elements written in all; closing one does not lower it.
    int m_elements = 0;
    // The sum of Table::grid over the tables written, closed ones included.
    int m_cells = 0;
    int m_dropped = 0;  // tags past a bound
    // Raised where a table is refused or flattened and lowered by a "table" end tag. While it is
    // above 0, row and cell tags belong to a flat table and must not touch a written one around
    // it.
    int m_flat = 0;     // tables open as read but not written: their cells are words
    bool m_log;
};

// Looks only at elements deeper than index above and returns -1 when there is none. Passing a
// table's index keeps the search inside that table.
int Writer::innermost(Kind kind, int above) const {
    for (int i = m_open.size() - 1; i > above; --i)
        if (m_open[i].kind == kind)
            return i;
    return -1;
}

// Leaves depth elements open, so closeTo(i) closes element i too and closeTo(i + 1) keeps it.
// Closing from the innermost outwards keeps the output well nested.
void Writer::closeTo(int depth) {
    while (m_open.size() > depth) {
        // The reference ends with removeLast(), so the kind and the name have to be used before
        // it.
        const Open &last = m_open.last();
        if (last.kind == Kind::Table)
            m_tables.removeLast();
        m_out += QStringLiteral("</") + last.written + QLatin1Char('>');
        m_open.removeLast();
    }
}

// A paragraph ends where a block starts in it.
bool Writer::closeParagraph() {
    for (int i = m_open.size() - 1; i >= 0; --i) {
        // Inline elements opened in the paragraph close with it and are not opened again:
        // "<p><b>one<div>two" gives "<p><b>one</b></p><div>two".
        if (m_open[i].written == QLatin1String("p")) {
            closeTo(i);
            return true;
        }
        // Stops at the first element that is not inline, so a block in a cell or a list item
        // leaves a paragraph outside it alone.
        if (m_open[i].kind != Kind::Inline)
            return false;
    }
    return false;
}

bool Writer::open(const Element &element, const QorVqUIMarkupToken &tag, const QString &extra) {
    const QString written = QLatin1String(element.written ? element.written : element.name);
    const QString attributes = qorMarkupAttributes(written, tag);
    // An image without a built-in source leaves before the counters, so it is not logged as past a
    // bound.
    if (attributes.isNull())
        return false;
    // A void element does not nest, so only the total bounds it and a "br" still passes at full
    // depth.
    if (m_elements >= QorVqUIMarkupWriter::kMaxElements ||
        (element.kind != Kind::Void && m_open.size() >= QorVqUIMarkupWriter::kMaxDepth)) {
        ++m_dropped;
        return false;
    }
    ++m_elements;
    // The line break goes to m_plain and is charged to the stream, but is not put in m_out, where
    // the tag itself makes the break.
    if (element.kind != Kind::Inline && written != QLatin1String("img"))
        m_plain += m_text.take(QStringLiteral("\n"));  // the line or block it starts
    // extra is written unescaped; startCell() builds it from whole numbers only.
    m_out += QLatin1Char('<') + written + attributes + extra + QLatin1Char('>');
    // Void elements stay off the stack because closeTo() would write an end tag for them.
    if (element.kind != Kind::Void)
        m_open.append({QLatin1String(element.name), written, element.kind});
    return true;
}

// Grows the table to rows by columns (spans reaching spanRows) when the
// cells of all tables stay within the bound.
bool Writer::growTable(Table &table, int rows, int columns, int spanRows) {
    // With 2 rows of 3 columns the grid is 6. A cell with rowspan 4 in the second row sets
    // spanRows to 5, so the grid becomes 15 and m_cells rises by 9.
    const int grid = qMax(rows, spanRows) * columns;
    // The table's earlier share is taken off, so only its growth counts. The table is changed only
    // when the growth fits.
    if (m_cells + grid - table.grid > QorVqUIMarkupWriter::kMaxTableCells) {
        ++m_dropped;
        return false;
    }
    m_cells += grid - table.grid;
    table.grid = grid;
    table.rows = rows;
    table.maxColumns = columns;
    table.spanRows = spanRows;
    return true;
}

// A table that would grow past the bound ends where it is; the rest of it is
// written as words.
void Writer::flattenTable(int at) {
    // Removes the entry from m_tables too, so a Table reference held by the caller must not be
    // used afterwards. Raising m_flat lets the table's own end tag be matched later without
    // closing a table around it.
    closeTo(at);
    ++m_flat;
}

bool Writer::startRow() {
    const int at = innermost(Kind::Table);
    if (at < 0 || m_flat > 0)
        return false;
    // Closes the row before, with its cells, but keeps the table open.
    closeTo(at + 1);
    Table &table = m_tables.last();
    // A new row costs the full width at once: a table 3 columns wide going from 2 rows to 3 grows
    // from 6 cells to 9.
    if (!growTable(table, table.rows + 1, table.maxColumns, table.spanRows)) {
        flattenTable(at);
        return false;
    }
    static const Element row = {"tr", Kind::Row, nullptr};
    if (!open(row, QorVqUIMarkupToken()))
        return false;
    table.column = 0;
    return true;
}

bool Writer::startCell(const Element &element, const QorVqUIMarkupToken &tag) {
    const int at = innermost(Kind::Table);
    if (at < 0 || m_flat > 0)
        return false;
    // A cell straight inside a table gets a row first; when no row can be opened, the cell is
    // refused.
    if (innermost(Kind::Row, at) < 0 && !startRow())
        return false;
    // Closes the cell before and all in it, but keeps the row. The row is looked up again because
    // startRow() may just have added it.
    closeTo(innermost(Kind::Row, at) + 1);
    Table &table = m_tables.last();
    const int limit = QorVqUIMarkupWriter::kMaxTableCells;
    // Both spans are held to the limit before any sum or product, so huge numbers in the markup
    // cannot overflow the grid.
    const int colspan = qorMarkupSpan(tag.attribute(QStringLiteral("colspan")), limit);
    const int rowspan = qorMarkupSpan(tag.attribute(QStringLiteral("rowspan")), limit);
    // A row with 2 columns taken and a colspan of 3 needs 5, which widens a table of 4 columns and
    // leaves one of 6 as it is.
    const int columns = qMax(table.maxColumns, table.column + colspan);
    if (!growTable(table, table.rows, columns, qMax(table.spanRows, table.rows - 1 + rowspan))) {
        flattenTable(at);
        return false;
    }
    // The spans are written from the numbers that were counted, so the parser builds the grid the
    // bound was checked against.
    QString spans;
    if (colspan > 1)
        spans += QStringLiteral(" colspan=\"%1\"").arg(colspan);
    if (rowspan > 1)
        spans += QStringLiteral(" rowspan=\"%1\"").arg(rowspan);
    if (!open(element, tag, spans))
        return false;
    table.column += colspan;
    return true;
}

void Writer::start(const QorVqUIMarkupToken &tag) {
    const Element *element = elementOf(tag.name);
    if (!element)
        return;  // unknown: its words stay, the tag goes
    bool written = false;
    switch (element->kind) {
        case Kind::Inline:
            written = open(*element, tag);
            break;
        case Kind::Void:
            if (tag.name == QLatin1String("hr"))
                closeParagraph();
            // An image counts as written even when refused, so leaving one out puts no blank into
            // a word around it.
            written = open(*element, tag) || tag.name == QLatin1String("img");
            break;
        case Kind::ListItem:
        case Kind::DefItem: {
            const int list = innermost(element->kind == Kind::ListItem ? Kind::List : Kind::DefList);
            // Only an item inside the innermost list is closed. In "<ul><li>a<ul><li>b" the second
            // item finds none in its own list, so the outer item stays open around it.
            const int item = innermost(element->kind, list);
            if (item >= 0)
                closeTo(item);
            closeParagraph();
            written = open(*element, tag);
            break;
        }
        case Kind::Table:
            closeParagraph();
            // A table inside a flat one is flat as well, which keeps the end tags paired with
            // their tables.
            if (m_flat > 0 || m_tables.size() >= QorVqUIMarkupWriter::kMaxTableDepth) {
                ++m_dropped;
                ++m_flat;
                break;
            }
            written = open(*element, tag);
            // Added only when the element went on m_open, since closeTo() removes one entry here
            // for each Table it closes.
            if (written)
                m_tables.append(Table{m_open.size() - 1});
            break;
        case Kind::Row:
            written = startRow();
            break;
        case Kind::Cell:
            written = startCell(*element, tag);
            break;
        default:
            closeParagraph();
            written = open(*element, tag);
            break;
    }
    // "one<td>two" in a flat table becomes "one two". Inline tags add no blank because they may
    // stand inside a word.
    if (!written && element->kind != Kind::Inline)
        blank();
}

void Writer::end(const QString &name) {
    // Nothing inside a flat table is written as a table, so the first "table" end tag belongs to a
    // flat one.
    if (m_flat > 0 && name == QLatin1String("table")) {
        --m_flat;
        blank();
        return;
    }
    // Matches the name as read and closes everything inside the match: "<b><i>x</b>" gives
    // "<b><i>x</i></b>", and a later "</i>" with no match is ignored.
    for (int i = m_open.size() - 1; i >= 0; --i)
        if (m_open[i].read == name) {
            closeTo(i);
            return;
        }
}

void Writer::text(const QString &text) {
    // The document drops the words a table holds outside its cells: they go
    // in a cell of their own, or, past the bounds, nowhere.
    auto outsideCells = [this] {
        const int table = innermost(Kind::Table);
        return table >= 0 && innermost(Kind::Cell, table) < 0;
    };
    // Blanks between rows and cells, such as indentation, must not make a cell of their own.
    if (outsideCells() && !text.trimmed().isEmpty()) {
        static const Element cell = {"td", Kind::Cell, nullptr};
        // startCell() can fail in two ways. If it flattened the table, the text no longer stands
        // in one and is written below; if the table is still open, the text has no place and is
        // dropped.
        if (!startCell(cell, QorVqUIMarkupToken()) && outsideCells())
            return;
    }
    const QString kept = m_text.take(text);
    if (!kept.isEmpty()) {
        // Only the markup is escaped. m_plain keeps the plain characters, so its length matches
        // what the stream counted as kept text.
        m_out += kept.toHtmlEscaped();
        m_plain += kept;
    }
}

QString Writer::write(const QString &html) {
    if (html.size() > QorVqUIMarkupWriter::kMaxInput && m_log)
        QOR_ERROR("QorVqUISafeText: markup of %d characters read to %d\n", html.size(),
                  QorVqUIMarkupWriter::kMaxInput);
    // The reader keeps a reference to the string it is given, so the shortened text needs a name
    // that outlives it.
    const QString read = html.left(QorVqUIMarkupWriter::kMaxInput);
    QorVqUIMarkupReader reader(read);
    QorVqUIMarkupToken token;
    m_out = QStringLiteral("<html><body>");
    // A cut stops the reading at once, and closeTo(0) then closes whatever is open, so cut markup
    // is still complete.
    while (!m_text.isCut() && reader.next(&token)) {
        if (token.kind == QorVqUIMarkupToken::Text)
            text(token.text);
        else if (token.kind == QorVqUIMarkupToken::Start)
            start(token);
        else
            end(token.name);
    }
    closeTo(0);
    m_out += QStringLiteral("</body></html>");
    // Trial runs over the same text pass log as false, so the bounds are not reported again for
    // each.
    if (!m_log)
        return m_out;
    m_text.log(read.size());
    if (m_dropped > 0)
        QOR_ERROR(
            "QorVqUISafeText: %d tags past the bounds (%d tags, %d deep, tables %d deep of %d cells) "
            "dropped\n",
            m_dropped, QorVqUIMarkupWriter::kMaxElements, QorVqUIMarkupWriter::kMaxDepth,
            QorVqUIMarkupWriter::kMaxTableDepth, QorVqUIMarkupWriter::kMaxTableCells);
    return m_out;
}

}  // namespace

QorVqUIMarkupWriter::Written QorVqUIMarkupWriter::write(const QString &html, int maxChars, int maxKept,
                                                        bool log) {
    Writer writer(maxChars, maxKept, log);
    Written written;
    written.markup = writer.write(html);
    written.text = writer.plain();
    written.cost = writer.cost();
    return written;
}
