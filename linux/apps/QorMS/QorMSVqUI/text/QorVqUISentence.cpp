#include "QorVqUISentence.h"

#include "QorVqUISafeTextBounds.h"

namespace {

// A line or paragraph break ends the isolate and starts a line of its own.
bool isBreakOrControl(uint code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

uint codeAt(const QString &text, int i, int *width) {
    *width = 1;
    if (i >= text.size())
        return 0;
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *width = 2;
        return QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
    }
    return text.at(i).unicode();
}

bool isJoiner(uint code) {
    return code == 0x200C || code == 0x200D;
}

// What a joiner can join: a visible character.
bool joinable(uint code) {
    return code != 0 && !isJoiner(code) && !isBreakOrControl(code) && !QChar::isSpace(code) &&
           !QorVqUISafeTextBounds::isIgnorable(code);
}

bool isStrong(QChar c) {
    return c.direction() == QChar::DirL || c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
}

// A layout takes a paragraph's direction from its first strong character and
// looks into isolates for it: a sentence that starts with a value starts with
// a mark of its own words' direction (left to right when it has no words).
QChar leadingMark(const QString &sentence, const QStringList &values) {
    bool valueFirst = false;
    for (int i = 0; i < sentence.size(); ++i) {
        const int n = sentence.at(i) == QLatin1Char('%') && i + 1 < sentence.size()
                          ? sentence.at(i + 1).digitValue()
                          : -1;
        if (n >= 1 && n <= values.size()) {
            valueFirst = valueFirst || !values.at(n - 1).isEmpty();
            ++i;
        } else if (isStrong(sentence.at(i))) {
            if (!valueFirst)
                return QChar();
            return sentence.at(i).direction() == QChar::DirL ? QChar(0x200E) : QChar(0x200F);
        }
    }
    return valueFirst ? QChar(0x200E) : QChar();
}

}  // namespace

QString QorVqUISentence::value(const QString &text) {
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(qMin(text.size(), kMaxValueChars) + 3);
    out += kIsolate;
    int kept = 0;
    bool cut = false;
    uint before = 0;  // the code point kept last
    for (int i = 0; i < text.size(); ++i) {
        int width = 1;
        const uint code = codeAt(text, i, &width);
        int nextWidth = 1;
        // Inside the isolate a direction control would only reorder the value
        // itself, and it is how a name pretends to be another; a joiner that
        // joins nothing only hides what follows: both dropped.
        if (QorVqUISafeTextBounds::isDirectionControl(code) ||
            (isJoiner(code) && !(joinable(before) && joinable(codeAt(text, i + width, &nextWidth))))) {
            i += width - 1;
            continue;
        }
        if (kept + width > kMaxValueChars) {
            cut = true;
            break;
        }
        if (isBreakOrControl(code))
            out += QLatin1Char(' ');
        else
            out += text.midRef(i, width);
        before = isBreakOrControl(code) ? uint(' ') : code;
        kept += width;
        i += width - 1;
    }
    if (cut)
        out += QChar(0x2026);
    out += kPopIsolate;
    return out;
}

QorVqUISafeString QorVqUISentence::arg(const QString &sentence, const QStringList &values) {
    return QorVqUISafeText::plain(fill(sentence, values));
}

QString QorVqUISentence::fill(const QString &sentence, const QStringList &values) {
    QString out;
    out.reserve(sentence.size() + values.size() * 32 + 1);
    const QChar mark = leadingMark(sentence, values);
    if (!mark.isNull())
        out += mark;
    for (int i = 0; i < sentence.size(); ++i) {
        const QChar c = sentence.at(i);
        const int n = c == QLatin1Char('%') && i + 1 < sentence.size() ? sentence.at(i + 1).digitValue() : -1;
        if (n >= 1 && n <= values.size()) {
            out += value(values.at(n - 1));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
