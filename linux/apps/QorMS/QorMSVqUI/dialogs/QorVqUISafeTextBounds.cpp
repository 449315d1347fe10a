#include "QorVqUISafeTextBounds.h"

#include <utility>
#include <vector>

#include <QRegularExpression>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "qor_debug.h"

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Every '<' before a letter, inside attribute values too: an over-count only
// flattens sooner.
int countTags(const QString &html) {
    int tags = 0;
    for (int i = 0; i + 1 < html.size(); ++i)
        if (html[i] == QLatin1Char('<') && isAsciiLetter(html[i + 1]))
            ++tags;
    return tags;
}

// The widest column or row span asked for: the parse alone makes a table of
// that many cells.
qint64 widestSpan(const QString &html) {
    static const QRegularExpression span(QStringLiteral("(?:col|row)span\\s*=\\s*[\"']?\\s*(\\d{1,12})"),
                                         QRegularExpression::CaseInsensitiveOption);
    qint64 widest = 0;
    for (auto it = span.globalMatch(html); it.hasNext();)
        widest = qMax(widest, it.next().captured(1).toLongLong());
    return widest;
}

bool breaksLine(const QString &name) {
    static const char *const kBreaking[] = {"br", "p",  "div", "tr",  "li",    "ul",        "ol",
                                            "dl", "dt", "dd",  "h1",  "h2",    "h3",        "h4",
                                            "h5", "h6", "hr",  "pre", "table", "blockquote"};
    for (const char *breaking : kBreaking)
        if (name == QLatin1String(breaking))
            return true;
    return false;
}

// The tag's name in lower case (without a leading '/'), from just after '<'.
QString tagName(const QString &html, int from, int end) {
    if (from < end && html[from] == QLatin1Char('/'))
        ++from;
    int to = from;
    while (to < end && (isAsciiLetter(html[to]) || html[to].isDigit()))
        ++to;
    return html.mid(from, to - from).toLower();
}

// Words and line breaks of the markup: comments and the contents of style,
// script and title elements go, other tags become a <br>, a blank or nothing,
// and a '<' that starts no tag is kept as text.
QString flatten(const QString &html) {
    QString out;
    out.reserve(html.size());
    int breaks = 0;
    int i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        const QChar next = i + 1 < html.size() ? html[i + 1] : QChar();
        if (c != QLatin1Char('<') ||
            !(isAsciiLetter(next) || next == QLatin1Char('/') || next == QLatin1Char('!'))) {
            if (c == QLatin1Char('<'))
                out += QLatin1String("&lt;");
            else
                out += c;
            ++i;
            continue;
        }
        if (html.midRef(i, 4) == QLatin1String("<!--")) {
            const int close = html.indexOf(QLatin1String("-->"), i + 4);
            i = close < 0 ? html.size() : close + 3;
            continue;
        }
        const int end = html.indexOf(QLatin1Char('>'), i);
        if (end < 0)
            break;  // an unfinished tag at the end
        const QString name = tagName(html, i + 1, end);
        i = end + 1;
        if (next != QLatin1Char('/') && (name == QLatin1String("style") || name == QLatin1String("script") ||
                                         name == QLatin1String("title"))) {
            const int close = html.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
            i = close < 0 ? html.size() : close;
            continue;
        }
        if (breaksLine(name) && breaks < QorVqUISafeTextBounds::kMaxTags) {
            out += QLatin1String("<br>");
            ++breaks;
        } else if (name == QLatin1String("td") || name == QLatin1String("th") || breaksLine(name)) {
            out += QLatin1Char(' ');
        }
    }
    return out;
}

// Cut at most at limit, never inside a surrogate pair or, for markup, a tag.
QString cut(const QString &text, bool markup) {
    int length = QorVqUISafeTextBounds::kMaxChars;
    if (text[length - 1].isHighSurrogate())
        --length;
    if (markup) {
        const int open = text.lastIndexOf(QLatin1Char('<'), length - 1);
        if (open > text.lastIndexOf(QLatin1Char('>'), length - 1))
            length = open;
    }
    QOR_ERROR("QorVqUISafeText: text of %d characters cut to %d\n", text.size(), length);
    return text.left(length);
}

}  // namespace

QString QorVqUISafeTextBounds::boundPlain(const QString &text) {
    return text.size() > kMaxChars ? cut(text, false) : text;
}

QString QorVqUISafeTextBounds::boundMarkup(const QString &html) {
    const QString kept = html.size() > kMaxChars ? cut(html, true) : html;
    const int tags = countTags(kept);
    const qint64 span = widestSpan(kept);
    if (tags <= kMaxTags && span <= kMaxTableCells)
        return kept;
    QOR_ERROR(
        "QorVqUISafeText: markup of %d tags (at most %d), spans of up to %lld cells (at most %d) shown as "
        "its "
        "text\n",
        tags, kMaxTags, static_cast<long long>(span), kMaxTableCells);
    return flatten(kept);
}

bool QorVqUISafeTextBounds::tablesWithinBounds(const QTextDocument &doc) {
    qint64 cells = 0;
    int deepest = 0;
    std::vector<std::pair<QTextFrame *, int>> frames{{doc.rootFrame(), 0}};
    while (!frames.empty()) {
        auto [frame, depth] = frames.back();
        frames.pop_back();
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            ++depth;
            cells += qint64(table->rows()) * table->columns();
        }
        deepest = qMax(deepest, depth);
        for (QTextFrame *child : frame->childFrames())
            frames.emplace_back(child, depth);
    }
    if (deepest <= kMaxTableDepth && cells <= kMaxTableCells)
        return true;
    QOR_ERROR(
        "QorVqUISafeText: tables %d deep with %lld cells (at most %d deep, %d cells) shown as their text\n",
        deepest, static_cast<long long>(cells), kMaxTableDepth, kMaxTableCells);
    return false;
}
