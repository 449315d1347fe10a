#include "QorVqUISafeTextBounds.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "qor_debug.h"

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Every '<' starts a tag for the HTML parser, before a blank too: one in an
// attribute value or a comment is counted as well, which only flattens sooner.
int countTags(const QString &html) {
    return html.count(QLatin1Char('<'));
}

bool isAsciiAlnum(QChar c) {
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// The reference after the '&' at html[from - 1] as the HTML parser reads it:
// up to ';' (or the end of the text) within 9 characters and no blank. Its
// body goes to body and the index past it to end; false when there is none.
bool referenceAt(const QString &html, int from, QString *body, int *end) {
    int pos = from;
    body->clear();
    while (pos < html.size()) {
        const QChar c = html[pos++];
        if (c.isSpace() || pos - from > 9)
            return false;
        if (c == QLatin1Char(';'))
            break;
        *body += c;
    }
    *end = pos;
    return !body->isEmpty();
}

// A numeric reference's character(s), or a null string.
QString numericReference(QString body) {
    if (body.size() < 2 || body[0] != QLatin1Char('#'))
        return QString();
    body.remove(0, 1);
    int base = 10;
    if (body[0].toLower() == QLatin1Char('x')) {
        body.remove(0, 1);
        base = 16;
    }
    bool ok = false;
    const uint code = body.toUInt(&ok, base);
    if (!ok)
        return QString();
    return QChar::requiresSurrogates(code) ? QString::fromUcs4(&code, 1) : QString(QChar(code));
}

// What each named reference stands for, asked of the HTML parser itself in
// one parse: a name it does not know reads back as written.
QHash<QString, QString> namedReferences(const QStringList &names) {
    QString probe;
    for (const QString &name : names)
        probe += QLatin1String("<p>[&") + name + QLatin1String(";]</p>");
    QTextDocument doc;
    doc.setHtml(probe);
    QHash<QString, QString> resolved;
    QStringList texts;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (!block.text().isEmpty())
            texts << block.text();
    if (texts.size() != names.size())
        return resolved;
    for (int i = 0; i < names.size(); ++i) {
        const QString &text = texts[i];
        if (text.size() > 2 && text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')) &&
            text != QLatin1String("[&") + names[i] + QLatin1String(";]"))
            resolved.insert(names[i], text.mid(1, text.size() - 2));
    }
    return resolved;
}

// The markup with its character references replaced as the HTML parser
// replaces them in tag names, attribute names and values.
QString decodeReferences(const QString &html) {
    if (!html.contains(QLatin1Char('&')))
        return html;
    QStringList names;
    QSet<QString> seen;
    QString body;
    int end = 0;
    for (int i = html.indexOf(QLatin1Char('&')); i >= 0; i = html.indexOf(QLatin1Char('&'), i + 1))
        if (referenceAt(html, i + 1, &body, &end) && body[0] != QLatin1Char('#') &&
            std::all_of(body.begin(), body.end(), isAsciiAlnum) && !seen.contains(body)) {
            seen.insert(body);
            names << body;
        }
    const QHash<QString, QString> named = namedReferences(names);
    QString out;
    out.reserve(html.size());
    for (int i = 0; i < html.size();) {
        if (html[i] == QLatin1Char('&') && referenceAt(html, i + 1, &body, &end)) {
            const QString character = named.contains(body) ? named.value(body) : numericReference(body);
            if (!character.isNull()) {
                out += character;
                i = end;
                continue;
            }
        }
        out += html[i++];
    }
    return out;
}

// The widest column or row span asked for, read as the parser reads the
// attribute (quotes, blanks, a sign, leading zeros): the parse alone makes a
// table of that many cells. Any "colspan" or "rowspan" followed by '=' and a
// number counts, so a reading that is not an attribute only flattens sooner.
qint64 widestSpan(const QString &html) {
    const QString text = decodeReferences(html).toLower();
    const int size = text.size();
    qint64 widest = 0;
    for (const QLatin1String key : {QLatin1String("colspan"), QLatin1String("rowspan")})
        for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
            int i = at + key.size();
            const auto skipQuote = [&] {
                if (i < size && (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\'')))
                    ++i;
            };
            const auto skipBlanks = [&] {
                while (i < size && text[i].isSpace())
                    ++i;
            };
            skipQuote();
            skipBlanks();
            if (i >= size || text[i] != QLatin1Char('='))
                continue;
            ++i;
            skipBlanks();
            skipQuote();
            skipBlanks();
            if (i < size && text[i] == QLatin1Char('+'))
                ++i;
            while (i < size && text[i] == QLatin1Char('0'))
                ++i;
            qint64 value = 0;
            for (int digits = 0;
                 i < size && digits < 13 && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9');
                 ++digits, ++i)
                value = value * 10 + (text[i].unicode() - '0');
            widest = qMax(widest, value);
        }
    return widest;
}

// The code points of text[from, to).
int codePoints(const QString &text, int from, int to) {
    int count = 0;
    for (int i = from; i < to; ++i)
        if (!(text[i].isLowSurrogate() && i > from && text[i - 1].isHighSurrogate()))
            ++count;
    return count;
}

// The index in text just past the first count code points from from.
int pastCodePoints(const QString &text, int from, int count) {
    int i = from;
    for (; i < text.size() && count > 0; --count)
        i += (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
    return i;
}

// Each cluster the layout groups as one character (a base and its combining
// marks, joiners, variation selectors and the like) kept to its first
// kMaxClusterLength code points; dropped counts the rest.
QString boundClusters(const QString &text, int *dropped) {
    *dropped = 0;
    QString out;
    int copied = 0;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    for (int start = 0, end = clusters.toNextBoundary(); end > 0;
         start = end, end = clusters.toNextBoundary()) {
        if (end - start <= QorVqUISafeTextBounds::kMaxClusterLength)
            continue;
        const int length = codePoints(text, start, end);
        if (length <= QorVqUISafeTextBounds::kMaxClusterLength)
            continue;
        const int kept = pastCodePoints(text, start, QorVqUISafeTextBounds::kMaxClusterLength);
        out += text.midRef(copied, kept - copied);
        copied = end;
        *dropped += length - QorVqUISafeTextBounds::kMaxClusterLength;
    }
    return *dropped == 0 ? text : out + text.midRef(copied);
}

// Explicit embeddings, overrides, isolates and their ends, and the direction
// marks: each starts a run of its own in the layout.
bool isDirectionControl(uint code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// The first kMaxDirectionControls direction controls kept; dropped counts the rest.
QString boundDirectionControls(const QString &text, int *dropped) {
    *dropped = 0;
    int controls = 0;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const bool control = isDirectionControl(text[i].unicode());
        if (control && ++controls > QorVqUISafeTextBounds::kMaxDirectionControls) {
            if (*dropped == 0)
                out = text.left(i);
            ++*dropped;
        } else if (*dropped > 0) {
            out += text[i];
        }
    }
    return *dropped == 0 ? text : out;
}

// The direction class that splits runs: left to right, right to left, numbers.
int directionClass(uint code) {
    switch (QChar::direction(code)) {
        case QChar::DirL:
            return 1;
        case QChar::DirR:
        case QChar::DirAL:
            return 2;
        case QChar::DirEN:
        case QChar::DirAN:
            return 3;
        default:
            return 0;  // neutral or weak: joins the run around it
    }
}

// The length of text kept before its kMaxRunChanges-th change of script or
// of direction (a tab and a direction control count as a change each: each
// starts a run of the layout); changes gets the count.
int runChangesCut(const QString &text, int *changes) {
    *changes = 0;
    int script = QChar::Script_Common;
    int direction = 0;
    for (int i = 0; i < text.size();) {
        const int at = i;
        uint code = text[i++].unicode();
        if (QChar::isHighSurrogate(code) && i < text.size() && text[i].isLowSurrogate())
            code = QChar::surrogateToUcs4(ushort(code), text[i++].unicode());
        int changed = code == '\t' || isDirectionControl(code) ? 1 : 0;
        const int codeScript = QChar::script(code);
        if (codeScript != QChar::Script_Common && codeScript != QChar::Script_Inherited &&
            codeScript != QChar::Script_Unknown && codeScript != script) {
            script = codeScript;
            ++changed;
        }
        const int codeDirection = directionClass(code);
        if (codeDirection != 0 && codeDirection != direction) {
            direction = codeDirection;
            ++changed;
        }
        *changes += changed;
        if (*changes > QorVqUISafeTextBounds::kMaxRunChanges)
            return at;
    }
    return text.size();
}

// Text with the bounds of its clusters, direction controls and, when cutRuns,
// changes of script or direction applied.
struct BoundedText {
    QString text;
    int clusterDrops = 0;
    int controlDrops = 0;
    int runChanges = 0;
    int runCut = -1;  // the length kept, or -1 when not cut
};

BoundedText boundText(const QString &text, bool cutRuns) {
    BoundedText bounded;
    bounded.text = boundDirectionControls(boundClusters(text, &bounded.clusterDrops), &bounded.controlDrops);
    if (cutRuns) {
        const int kept = runChangesCut(bounded.text, &bounded.runChanges);
        if (kept < bounded.text.size()) {
            bounded.runCut = kept;
            bounded.text.truncate(kept);
        }
    }
    return bounded;
}

bool changed(const BoundedText &bounded) {
    return bounded.clusterDrops > 0 || bounded.controlDrops > 0 || bounded.runCut >= 0;
}

void logBounds(const BoundedText &bounded) {
    if (bounded.clusterDrops > 0)
        QOR_ERROR("QorVqUISafeText: %d combining characters past %d in a cluster dropped\n",
                  bounded.clusterDrops, QorVqUISafeTextBounds::kMaxClusterLength);
    if (bounded.controlDrops > 0)
        QOR_ERROR("QorVqUISafeText: %d direction controls past %d dropped\n", bounded.controlDrops,
                  QorVqUISafeTextBounds::kMaxDirectionControls);
    if (bounded.runCut >= 0)
        QOR_ERROR("QorVqUISafeText: text cut to %d characters at %d changes of script or direction\n",
                  bounded.runCut, QorVqUISafeTextBounds::kMaxRunChanges);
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
    const BoundedText bounded = boundText(text.size() > kMaxChars ? cut(text, false) : text, true);
    logBounds(bounded);
    return bounded.text;
}

QString QorVqUISafeTextBounds::boundMarkup(const QString &html) {
    // Clusters and controls written as references, or split by tags, are
    // checked again on the parsed document's text.
    const BoundedText bounded = boundText(html.size() > kMaxChars ? cut(html, true) : html, false);
    logBounds(bounded);
    const QString &kept = bounded.text;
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

bool QorVqUISafeTextBounds::textWithinBounds(const QTextDocument &doc) {
    const QString text = doc.toPlainText();
    if (!changed(boundText(text, true)))
        return true;
    QOR_ERROR("QorVqUISafeText: rich text of %d characters past the bounds of its text shown as its text\n",
              text.size());
    return false;
}
