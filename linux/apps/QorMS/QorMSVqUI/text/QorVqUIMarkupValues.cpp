/*
 * Turns the attributes read from a tag into the attribute text to write. qorMarkupAttributes hands
 * each name and raw value to value(), which picks a check by element and attribute; the check
 * returns the form to write, and an empty result drops the attribute. Style text is split by
 * style() and judged one property at a time by styleValue(). The checks return unescaped text,
 * because escaping happens once, where the pairs are joined. Cell spans take another way: the
 * writer reads them through qorMarkupSpan. No state is kept between calls.
 */
#include "QorVqUIMarkupValues.h"

#include <QColor>
#include <QStringList>
#include <QUrl>

#include "QorVqUILinkPolicy.h"
#include "QorVqUIMarkupReader.h"
#include "QorVqUIMarkupWriter.h"
#include "QorVqUISafeText.h"

namespace {

bool oneOf(const QString &value, std::initializer_list<const char *> allowed) {
    for (const char *one : allowed)
        if (value == QLatin1String(one))
            return true;
    return false;
}

bool isDigits(const QString &value) {
    // Nine digits at most, so toInt() on a value that passes cannot overflow: 999999999 still fits
    // an int.
    if (value.isEmpty() || value.size() > 9)
        return false;
    // Compared with '0' to '9' because QChar::isDigit() would also take the digits of other
    // scripts.
    for (QChar c : value)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A number of 0 to limit, with "%" kept and then at most 100; null otherwise.
QString number(QString value, int limit) {
    value = value.trimmed();
    const bool percent = value.endsWith(QLatin1Char('%'));
    if (percent)
        value.chop(1);
    if (!isDigits(value))
        return QString();
    // Too large a number is lowered, not refused: with limit 2000, "5000" gives "2000" and "150%"
    // gives "100%". A sign or a decimal point has already failed isDigits().
    const int n = qMin(value.toInt(), percent ? 100 : limit);
    return QString::number(n) + (percent ? QStringLiteral("%") : QString());
}

// "#" and hex digits or a colour name; null otherwise.
QString colour(const QString &value) {
    const QString v = value.trimmed().toLower();
    if (v.isEmpty() || v.size() > 24)
        return QString();
    // After an optional "#", only ASCII letters and digits pass, so a form such as "rgb(1,2,3)" is
    // refused before QColor is asked.
    for (int i = v.startsWith(QLatin1Char('#')) ? 1 : 0; i < v.size(); ++i)
        if (!v[i].isLetterOrNumber() || v[i].unicode() > 0x7F)
            return QString();
    return QColor::isValidColor(v) ? v : QString();
}

// A font size: a keyword, or points or pixels within the writer's bound.
QString fontSize(const QString &value) {
    QString v = value.trimmed().toLower();
    if (oneOf(v, {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large"}))
        return v;
    QString unit = v.right(2);
    if (unit != QLatin1String("pt") && unit != QLatin1String("px"))
        return QString();
    // The fraction is cut off, not rounded, and the rest is bounded: "13.7px" gives "13px", "2px"
    // gives "6px" and "200pt" gives "48pt". ".5px" leaves no digits and is refused.
    v.chop(2);
    const int dot = v.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        v.truncate(dot);
    if (!isDigits(v))
        return QString();
    return QString::number(qBound(6, v.toInt(), QorVqUIMarkupWriter::kMaxFontPoints)) + unit;
}

// Expects the property trimmed and in lower case, as style() passes it. A property not tested here
// yields a null string, which makes style() drop the declaration.
QString styleValue(const QString &property, const QString &value) {
    const QString v = value.trimmed().toLower();
    if (property == QLatin1String("color") || property == QLatin1String("background-color"))
        return colour(v);
    if (property == QLatin1String("font-weight"))
        return oneOf(v, {"bold", "normal", "bolder", "lighter", "100", "200", "300", "400", "500", "600",
                         "700", "800", "900"})
                   ? v
                   : QString();
    if (property == QLatin1String("font-style"))
        return oneOf(v, {"italic", "normal", "oblique"}) ? v : QString();
    if (property == QLatin1String("text-decoration"))
        return oneOf(v, {"underline", "line-through", "overline", "none"}) ? v : QString();
    if (property == QLatin1String("text-align"))
        return oneOf(v, {"left", "right", "center", "justify"}) ? v : QString();
    if (property == QLatin1String("font-size"))
        return fontSize(v);
    return QString();
}

// The declarations of a style attribute that are kept, rewritten.
QString style(const QString &text) {
    QStringList kept;
    // "COLOR: Red; position:fixed; font-size:90px" comes out as "color:red;font-size:48px". The
    // references point into text, so only the parts looked at are copied.
    for (const QStringRef &declaration : text.splitRef(QLatin1Char(';'))) {
        const int colon = declaration.indexOf(QLatin1Char(':'));
        // The length is that of the whole declaration, blanks included; a longer one is skipped,
        // not shortened.
        if (colon < 0 || declaration.size() > 64)
            continue;
        const QString property = declaration.left(colon).trimmed().toString().toLower();
        const QString value = styleValue(property, declaration.mid(colon + 1).toString());
        // Only kept declarations count towards the eight, so refused ones in front do not crowd
        // out good ones.
        if (!value.isEmpty() && kept.size() < 8)
            kept << property + QLatin1Char(':') + value;
    }
    return kept.join(QLatin1Char(';'));
}

// A list of font family names: letters, digits, blanks, quotes and the
// marks names hold.
QString family(const QString &value) {
    const QString v = value.trimmed();
    // Too long a list is refused whole, since a cut could end in the middle of a name or a quote.
    if (v.size() > 64)
        return QString();
    // Quotes may pass here because qorMarkupAttributes escapes the value before it puts it between
    // quotes of its own.
    for (QChar c : v)
        if (!c.isLetterOrNumber() && c != QLatin1Char(' ') && !QStringLiteral("-_,.'\"").contains(c))
            return QString();
    return v;
}

QString link(const QString &href) {
    // StrictMode makes a malformed address invalid instead of letting QUrl repair it into
    // something else.
    const QUrl url(href.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !QorVqUILinkPolicy::isAllowed(url, QorVqUILinkPolicy::Kind::Page))
        return QString();
    // Writes the address from the QUrl that the policy judged, not the text as read, so what was
    // checked and what is written are the same.
    return url.toString(QUrl::FullyEncoded);
}

// The checked value of attribute key on element name, or a null string.
QString value(const QString &name, const QString &key, const QString &raw) {
    // The lower-case copy serves the keyword checks; checks where case carries meaning get raw
    // instead.
    const QString v = raw.trimmed().toLower();
    const bool block =
        oneOf(name, {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "td", "th", "tr", "table"});
    const bool cell = name == QLatin1String("td") || name == QLatin1String("th");
    // Style and dir are tested before any element test, so they are open to every element; the
    // branches below depend on the element's name as written.
    if (key == QLatin1String("style"))
        return style(raw);
    if (key == QLatin1String("dir"))
        return oneOf(v, {"ltr", "rtl"}) ? v : QString();
    if (key == QLatin1String("align") && block)
        return oneOf(v, {"left", "right", "center", "justify"}) ? v : QString();
    if (key == QLatin1String("valign") && cell)
        return oneOf(v, {"top", "middle", "bottom"}) ? v : QString();
    if ((key == QLatin1String("colspan") || key == QLatin1String("rowspan")) && cell)
        return QString();  // written by the writer, which counts them
    if (key == QLatin1String("width") && (cell || name == QLatin1String("table")))
        return number(v, 2000);
    if (name == QLatin1String("table") &&
        (key == QLatin1String("border") || key == QLatin1String("cellpadding") ||
         key == QLatin1String("cellspacing")))
        return number(v, 16);
    if (name == QLatin1String("font") && key == QLatin1String("color"))
        return colour(v);
    if (name == QLatin1String("font") && key == QLatin1String("face"))
        return family(raw);
    if (name == QLatin1String("font") && key == QLatin1String("size")) {
        // The sign is left out of the check but kept in the result: "+2" stays "+2", while "8" and
        // "12" are refused.
        const QString digit = v.startsWith(QLatin1Char('+')) || v.startsWith(QLatin1Char('-')) ? v.mid(1) : v;
        return digit.size() == 1 && digit[0] >= QLatin1Char('1') && digit[0] <= QLatin1Char('7') ? v
                                                                                                 : QString();
    }
    // Uses raw because "a" and "A", like "i" and "I", ask for different numbering.
    if (name == QLatin1String("ol") && key == QLatin1String("type"))
        return oneOf(raw.trimmed(), {"1", "a", "A", "i", "I"}) ? raw.trimmed() : QString();
    if (name == QLatin1String("a") && key == QLatin1String("href"))
        return link(raw);
    if (name == QLatin1String("img") && (key == QLatin1String("width") || key == QLatin1String("height"))) {
        // The limit is in pixels, so a percentage is refused; "5000" becomes "1024".
        const QString n = number(v, QorVqUISafeText::kMaxImageSide);
        return n.endsWith(QLatin1Char('%')) ? QString() : n;
    }
    return QString();
}

}  // namespace

int qorMarkupSpan(const QString &value, int limit) {
    // The leading number, as browsers and Qt's parser read it: "2px" and "2;"
    // span 2; a value that starts with no digit spans 1.
    const QString v = value.trimmed();
    int i = v.startsWith(QLatin1Char('+')) ? 1 : 0;
    qint64 n = 0;
    const int first = i;
    // The limit is applied at every digit, so a run of any length cannot overflow: with limit 160,
    // "9999" goes 9, 99, 160, 160.
    for (; i < v.size() && v[i] >= QLatin1Char('0') && v[i] <= QLatin1Char('9'); ++i)
        n = qMin<qint64>(n * 10 + (v[i].unicode() - '0'), limit);
    // The lower bound turns "0" into 1, so a cell covers at least one column and row.
    return i == first ? 1 : int(qBound<qint64>(1, n, limit));
}

QString qorMarkupAttributes(const QString &name, const QorVqUIMarkupToken &tag) {
    QString out;
    if (name == QLatin1String("img")) {
        // The source is settled before the other attributes, as an image without one is refused
        // whole. The path written is the one builtInImage returns, not the text read.
        const QString source = QorVqUISafeText::builtInImage(tag.attribute(QStringLiteral("src")).trimmed());
        if (source.isNull())
            return QString();
        out = QStringLiteral(" src=\"") + source.toHtmlEscaped() + QLatin1Char('"');
    }
    QStringList seen;
    for (const auto &attribute : tag.attributes) {
        // The first attribute of a name wins even if its value is refused, so no name is written
        // twice. The src of an image is already in out.
        if (seen.contains(attribute.first) || attribute.first == QLatin1String("src"))
            continue;
        seen << attribute.first;
        const QString kept = value(name, attribute.first, attribute.second);
        if (!kept.isEmpty())
            out += QLatin1Char(' ') + attribute.first + QStringLiteral("=\"") + kept.toHtmlEscaped() +
                   QLatin1Char('"');
    }
    // The caller takes a null string as a refusal of the whole element, so a tag that merely keeps
    // no attribute must return an empty string that is not null.
    return out.isNull() ? QStringLiteral("") : out;
}
