#include "QorVqUIMarkupReader.h"

#include <algorithm>

#include <QSet>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Distinct named references asked of the parser per text; others read as written.
constexpr int kMaxNames = 1024;

bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiAlnum(QChar c) {
    return isAsciiLetter(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Elements whose contents are not text to show.
bool isRawText(const QString &name) {
    static const char *const kRaw[] = {"style",    "script",  "title",    "textarea", "xmp",
                                       "noscript", "noembed", "noframes", "iframe",   "template"};
    for (const char *raw : kRaw)
        if (name == QLatin1String(raw))
            return true;
    return false;
}

// The reference after the '&' at html[from - 1] as the HTML parser reads it:
// up to ';' (or the end of the text) within 9 characters and no blank. Its
// body goes to body and the index past it to end; false when there is none.
bool referenceAt(const QString &html, int from, int to, QString *body, int *end) {
    int pos = from;
    body->clear();
    while (pos < to) {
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
    if (!ok || code == 0 || code > 0x10FFFF || QChar::isSurrogate(code))
        return QString();
    return QChar::requiresSurrogates(code) ? QString::fromUcs4(&code, 1) : QString(QChar(code));
}

// What each named reference stands for, asked of the HTML parser itself in
// one parse of markup written here: a name it does not know is left out.
QHash<QString, QString> namedReferences(const QString &html) {
    QStringList names;
    QSet<QString> seen;
    QString body;
    int end = 0;
    for (int i = html.indexOf(QLatin1Char('&')); i >= 0 && names.size() < kMaxNames;
         i = html.indexOf(QLatin1Char('&'), i + 1))
        if (referenceAt(html, i + 1, html.size(), &body, &end) && body[0] != QLatin1Char('#') &&
            std::all_of(body.begin(), body.end(), isAsciiAlnum) && !seen.contains(body)) {
            seen.insert(body);
            names << body;
        }
    QHash<QString, QString> resolved;
    if (names.isEmpty())
        return resolved;
    QString probe;
    for (const QString &name : names)
        probe += QLatin1String("<p>[&") + name + QLatin1String(";]</p>");
    QTextDocument doc;
    doc.setHtml(probe);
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

}  // namespace

QString QorVqUIMarkupToken::attribute(const QString &key) const {
    for (const auto &attribute : attributes)
        if (attribute.first == key)
            return attribute.second.isNull() ? QStringLiteral("") : attribute.second;
    return QString();
}

QorVqUIMarkupReader::QorVqUIMarkupReader(const QString &html)
    : m_html(html), m_named(namedReferences(html)) {}

// Texts are decoded in order: the '&' found last answers until passed.
int QorVqUIMarkupReader::nextAmpersand(int from) const {
    if (m_nextAmpersand < from || m_ampersandFrom > from) {
        m_ampersandFrom = from;
        m_nextAmpersand = m_html.indexOf(QLatin1Char('&'), from);
        if (m_nextAmpersand < 0)
            m_nextAmpersand = m_html.size();
    }
    return m_nextAmpersand;
}

QString QorVqUIMarkupReader::decoded(int from, int to) const {
    QString out;
    out.reserve(to - from);
    QString body;
    int end = 0;
    for (int i = from; i < to;) {
        const int amp = nextAmpersand(i);
        if (amp >= to) {
            out += m_html.midRef(i, to - i);
            break;
        }
        out += m_html.midRef(i, amp - i);
        i = amp + 1;
        if (referenceAt(m_html, i, to, &body, &end)) {
            const QString character = m_named.contains(body) ? m_named.value(body) : numericReference(body);
            if (!character.isNull()) {
                out += character;
                i = end;
                continue;
            }
        }
        out += QLatin1Char('&');
    }
    return out;
}

bool QorVqUIMarkupReader::next(QorVqUIMarkupToken *token) {
    while (m_pos < m_html.size()) {
        token->attributes.clear();
        token->name.clear();
        token->text.clear();
        if (m_html[m_pos] == QLatin1Char('<')) {
            const int before = m_pos;
            if (readTag(token))
                return true;
            if (m_pos != before)
                continue;  // a comment, a declaration, an unfinished tag
        }
        readText(token);
        return true;
    }
    return false;
}

// Text up to the next '<' that starts a tag.
void QorVqUIMarkupReader::readText(QorVqUIMarkupToken *token) {
    const int from = m_pos;
    int i = m_pos + 1;
    for (;; ++i) {
        i = m_html.indexOf(QLatin1Char('<'), i);
        if (i < 0) {
            i = m_html.size();
            break;
        }
        int j = i + 1;
        while (j < m_html.size() && m_html[j].isSpace())
            ++j;
        if (j < m_html.size() && (isAsciiLetter(m_html[j]) || m_html[j] == QLatin1Char('/') ||
                                  m_html[j] == QLatin1Char('!') || m_html[j] == QLatin1Char('?')))
            break;
    }
    m_pos = i;
    token->kind = QorVqUIMarkupToken::Text;
    token->text = decoded(from, i);
}

// A tag at m_pos: true with its token; false when it gives none (m_pos moved
// past it) or when the '<' starts no tag (m_pos unchanged).
bool QorVqUIMarkupReader::readTag(QorVqUIMarkupToken *token) {
    const int size = m_html.size();
    int i = m_pos + 1;
    while (i < size && m_html[i].isSpace())
        ++i;
    if (i >= size)
        return false;
    const QChar c = m_html[i];
    if (c == QLatin1Char('!') || c == QLatin1Char('?')) {
        const bool comment = m_html.midRef(i, 3) == QLatin1String("!--");
        const int close = comment ? m_html.indexOf(QLatin1String("-->"), i + 3) : m_html.indexOf('>', i);
        m_pos = close < 0 ? size : close + (comment ? 3 : 1);
        return false;
    }
    const bool end = c == QLatin1Char('/');
    if (end) {
        ++i;
        while (i < size && m_html[i].isSpace())
            ++i;
    }
    if (i >= size || !isAsciiLetter(m_html[i]))
        return false;
    const int nameStart = i;
    while (i < size && isAsciiAlnum(m_html[i]))
        ++i;
    token->name = m_html.mid(nameStart, i - nameStart).toLower();
    m_pos = i;
    if (end) {
        const int close = m_html.indexOf(QLatin1Char('>'), i);
        m_pos = close < 0 ? size : close + 1;
        token->kind = QorVqUIMarkupToken::End;
        return close >= 0;
    }
    token->kind = QorVqUIMarkupToken::Start;
    readAttributes(token);
    if (m_pos > size) {  // unfinished: the rest is no text
        m_pos = size;
        return false;
    }
    if (isRawText(token->name))
        skipRawText(token->name);
    return true;
}

// Attributes up to the tag's '>'; m_pos past it, or past the end when the tag
// never ends.
void QorVqUIMarkupReader::readAttributes(QorVqUIMarkupToken *token) {
    const int size = m_html.size();
    int i = m_pos;
    const auto skipBlanks = [&] {
        while (i < size && (m_html[i].isSpace() || m_html[i] == QLatin1Char('/')))
            ++i;
    };
    for (;;) {
        skipBlanks();
        if (i >= size) {
            m_pos = size + 1;
            return;
        }
        if (m_html[i] == QLatin1Char('>')) {
            m_pos = i + 1;
            return;
        }
        const int nameStart = i;
        while (i < size && !m_html[i].isSpace() && m_html[i] != QLatin1Char('=') &&
               m_html[i] != QLatin1Char('>') && m_html[i] != QLatin1Char('/'))
            ++i;
        const QString name = m_html.mid(nameStart, i - nameStart).toLower();
        while (i < size && m_html[i].isSpace())
            ++i;
        QString value;
        if (i < size && m_html[i] == QLatin1Char('=')) {
            ++i;
            while (i < size && m_html[i].isSpace())
                ++i;
            if (i < size && (m_html[i] == QLatin1Char('"') || m_html[i] == QLatin1Char('\''))) {
                const int close = m_html.indexOf(m_html[i], i + 1);
                if (close < 0) {
                    m_pos = size + 1;
                    return;
                }
                value = decoded(i + 1, close);
                i = close + 1;
            } else {
                const int valueStart = i;
                while (i < size && !m_html[i].isSpace() && m_html[i] != QLatin1Char('>'))
                    ++i;
                value = decoded(valueStart, i);
            }
        }
        if (!name.isEmpty() && token->attributes.size() < 64)
            token->attributes.append({name, value});
    }
}

// Up to the element's end tag ("</", blanks, its name in any case).
void QorVqUIMarkupReader::skipRawText(const QString &name) {
    const int size = m_html.size();
    for (int close = m_html.indexOf(QLatin1String("</"), m_pos); close >= 0;
         close = m_html.indexOf(QLatin1String("</"), close + 2)) {
        int i = close + 2;
        while (i < size && m_html[i].isSpace())
            ++i;
        if (m_html.midRef(i, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
            (i + name.size() >= size || !isAsciiAlnum(m_html[i + name.size()]))) {
            m_pos = close;
            return;
        }
    }
    m_pos = size;
}
