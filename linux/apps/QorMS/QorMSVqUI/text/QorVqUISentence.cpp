#include "QorVqUISentence.h"

#include "QorVqUISafeTextBounds.h"

namespace {

// A line or paragraph break ends the isolate and starts a line of its own.
bool isBreakOrControl(uint code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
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
    for (int i = 0; i < text.size(); ++i) {
        uint code = text.at(i).unicode();
        int width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        // Inside the isolate a direction control would only reorder the value
        // itself, and it is how a name pretends to be another: dropped.
        if (QorVqUISafeTextBounds::isDirectionControl(code)) {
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
    out.reserve(sentence.size() + values.size() * 32);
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
