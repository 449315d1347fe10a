#include "QorVqUITextCost.h"

#include <ctime>

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QVector>

#include "QorVqUISafeTextBounds.h"
#include "qor_debug.h"

namespace {

constexpr qint64 kNsPerMs = 1000000;
constexpr int kEmoji = QChar::ScriptCount;  // the calibration class of emoji
constexpr int kSampleUnits = 2048;
constexpr int kSampleLetters = 48;
constexpr int kSampleMarks = 8;

// The class a code point is calibrated in: its script, emoji apart, and the
// characters every script shares (blanks, digits, punctuation) as Latin.
int classOf(uint code, int before) {
    if (QorVqUISafeTextBounds::isPictographic(code))
        return kEmoji;
    const int script = QChar::script(code);
    if (script == QChar::Script_Inherited)
        return before;
    if (script == QChar::Script_Common || script == QChar::Script_Unknown)
        return QChar::Script_Latin;
    return script;
}

bool isLetter(uint code) {
    const QChar::Category category = QChar::category(code);
    return category == QChar::Letter_Lowercase || category == QChar::Letter_Uppercase ||
           category == QChar::Letter_Other;
}

bool isMark(uint code) {
    return QChar::category(code) == QChar::Mark_NonSpacing ||
           QChar::category(code) == QChar::Mark_SpacingCombining;
}

// Scripts that break a line between any two characters.
bool unspaced(int script) {
    return script == QChar::Script_Han || script == QChar::Script_Hiragana ||
           script == QChar::Script_Katakana;
}

// A page of ordinary text of the class: its letters in words of five
// syllables (forty where lines break anywhere), every other syllable with one
// of its marks.
QString sample(int script) {
    QVector<uint> letters;
    QVector<uint> marks;
    if (script == kEmoji) {
        // Spread over the blocks: emoji a font lacks cost many times more.
        for (uint code = 0x1F300; code < 0x1F700; code += 0x400 / kSampleLetters)
            letters.append(code);
    } else {
        // Its first letters, where a script keeps the ones it writes most.
        const uint first = script == QChar::Script_Han      ? 0x4E00
                           : script == QChar::Script_Hangul ? 0xAC00
                                                            : 0x20;
        for (uint code = first; code < 0x20000 && letters.size() < kSampleLetters; ++code) {
            if (QChar::isSurrogate(code) || uint(QChar::script(code)) != uint(script))
                continue;
            if (isLetter(code))
                letters.append(code);
            else if (isMark(code) && QChar::combiningClass(code) == 0 && marks.size() < kSampleMarks)
                marks.append(code);
        }
    }
    if (letters.isEmpty())
        letters.append('a');
    QVector<uint> text;
    // Emoji cost many times more than letters, and are measured on less.
    const int units = script == kEmoji ? kSampleUnits / 4 : kSampleUnits;
    for (int i = 0; text.size() < units; ++i) {
        text.append(letters[(i * 7) % letters.size()]);
        if (!marks.isEmpty() && i % 2 == 1)
            text.append(marks[i % marks.size()]);
        const int word = unspaced(script) ? 40 : 5;
        if (i % word == word - 1)
            text.append(' ');
    }
    return QString::fromUcs4(text.constData(), text.size());
}

// Processor time ordinary text of the class costs per code unit, measured
// the first time it is asked: the first layout finds the fonts and is not
// timed, the least of two after it is.
double nsPerUnit(int script) {
    static QHash<int, double> costs;
    const auto known = costs.constFind(script);
    if (known != costs.constEnd())
        return known.value();
    const QString text = sample(script);
    (void)QorVqUITextCost::documentNs(text, false);
    const qint64 ns =
        qMin(QorVqUITextCost::documentNs(text, false), QorVqUITextCost::documentNs(text, false));
    const double cost = double(ns) / text.size();
    costs.insert(script, cost);
    QOR_DEBUG("QorVqUISafeText: ordinary text of script %d costs %.0f ns a character\n", script, cost);
    return cost;
}

}  // namespace

qint64 QorVqUITextCost::threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 QorVqUITextCost::documentNs(const QString &text, bool rich) {
    QTextDocument document;
    document.setDefaultFont(QGuiApplication::font());
    const qint64 start = threadCpuNs();
    if (rich)
        document.setHtml(text);
    else
        document.setPlainText(text);
    document.setTextWidth(kLayoutWidth);
    (void)document.documentLayout()->documentSize();
    return threadCpuNs() - start;
}

qint64 QorVqUITextCost::allowedNs(const QString &text) {
    QHash<int, int> units;
    int before = QChar::Script_Latin;
    for (int i = 0; i < text.size();) {
        const int at = i;
        uint code = text[i++].unicode();
        if (QChar::isHighSurrogate(code) && i < text.size() && text[i].isLowSurrogate())
            code = QChar::surrogateToUcs4(ushort(code), text[i++].unicode());
        before = classOf(code, before);
        units[before] += i - at;
    }
    double ordinary = 0;
    for (auto it = units.constBegin(); it != units.constEnd(); ++it)
        ordinary += nsPerUnit(it.key()) * it.value();
    // Text that is slow even when ordinary (emoji the fonts lack) is held to
    // what Latin text at the size bound costs, times kCeilingFactor.
    const double ceiling = nsPerUnit(QChar::Script_Latin) * QorVqUISafeTextBounds::kMaxChars * kCeilingFactor;
    return qMax(qint64(qMin(ordinary * kCostFactor, ceiling)), qint64(kFloorMs) * kNsPerMs);
}

int QorVqUITextCost::clusterEnd(const QString &text, int pos) {
    if (pos <= 0 || pos >= text.size())
        return qBound(0, pos, int(text.size()));
    // Found in the piece around it: finding boundaries costs as laying out does.
    const int from = qMax(0, pos - QorVqUISafeTextBounds::kMaxClusterLength);
    const QString around = text.mid(from, 2 * QorVqUISafeTextBounds::kMaxClusterLength);
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, around);
    clusters.setPosition(pos - from);
    if (clusters.isAtBoundary())
        return pos;
    const int after = clusters.toNextBoundary();
    return after < 0 ? int(text.size()) : qMin(int(text.size()), from + after);
}

int QorVqUITextCost::affordable(const QString &full, const Measure &measure) {
    const int size = full.size();
    QString laid;
    // A first layout also finds the fonts the text's characters need, as the
    // calibration's untimed one does: a prefix that seems too costly is laid
    // out once more, and the lesser cost counts.
    auto fits = [&](int prefix, qint64 *spent) {
        const qint64 ns = measure(prefix, &laid);
        *spent += ns;
        if (ns <= allowedNs(laid))
            return true;
        const qint64 again = measure(prefix, &laid);
        *spent += again;
        return again <= allowedNs(laid);
    };
    qint64 spent = 0;
    int kept = 0;
    for (int prefix = qMin(kFirstPrefix, size);; prefix = qMin(2 * prefix, size)) {
        const int at = clusterEnd(full, prefix);
        if (!fits(at, &spent))
            break;
        kept = at;
        if (at >= size)
            return size;
    }
    for (int prefix = kFirstPrefix / 2; kept == 0 && prefix >= kLeastPrefix; prefix /= 2) {
        const int at = clusterEnd(full, prefix);
        if (at < size && fits(at, &spent))
            kept = at;
    }
    if (kept == 0)
        kept = qMin(size, clusterEnd(full, kLeastPrefix / 2));
    QOR_ERROR(
        "QorVqUISafeText: text of %d characters cut to %d, past %d times the layout of ordinary text (%lld "
        "ms)\n",
        size, kept, kCostFactor, spent / kNsPerMs);
    return kept;
}
