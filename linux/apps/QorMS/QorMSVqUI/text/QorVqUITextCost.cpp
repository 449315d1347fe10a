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

// The script ordinary text mixes with this one on every line, if any.
int partnerOf(int script) {
    switch (script) {
        case QChar::Script_Han:
            return QChar::Script_Hiragana;
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
            return QChar::Script_Han;
        default:
            return -1;
    }
}

// The shapes ordinary text of a script takes: words, one run without a
// blank (a list, a path, an address), and runs of two scripts.
enum class Shape { Words, Run, Mixed };

// Its letters (those it writes most come first), and marks.
void lettersOf(int script, QVector<uint> *letters, QVector<uint> *marks) {
    if (script == kEmoji) {
        // Spread over the blocks: emoji a font lacks cost many times more.
        for (uint code = 0x1F300; code < 0x1F700; code += 0x400 / kSampleLetters)
            letters->append(code);
        return;
    }
    const uint first = script == QChar::Script_Han ? 0x4E00 : script == QChar::Script_Hangul ? 0xAC00 : 0x20;
    for (uint code = first; code < 0x20000 && letters->size() < kSampleLetters; ++code) {
        if (QChar::isSurrogate(code) || uint(QChar::script(code)) != uint(script))
            continue;
        if (isLetter(code))
            letters->append(code);
        else if (isMark(code) && QChar::combiningClass(code) == 0 && marks->size() < kSampleMarks)
            marks->append(code);
    }
    if (letters->isEmpty())
        letters->append('a');
}

// A page of ordinary text of the class in a shape: its letters in words of
// five syllables (forty where lines break anywhere), or in one run, or two
// letters of it then two of its partner's; every other syllable with one of
// its marks.
QString sample(int script, Shape shape) {
    QVector<uint> letters;
    QVector<uint> marks;
    lettersOf(script, &letters, &marks);
    QVector<uint> partner;
    if (shape == Shape::Mixed) {
        QVector<uint> none;
        lettersOf(partnerOf(script), &partner, &none);
    }
    QVector<uint> text;
    // Emoji cost many times more than letters, and are measured on less. A
    // run without a break costs a line the rest of the run, so it is
    // measured at half the size bound.
    const int units = shape == Shape::Run ? QorVqUISafeTextBounds::kMaxChars / 2
                      : script == kEmoji  ? kSampleUnits / 4
                                          : kSampleUnits;
    const int word = unspaced(script) ? 40 : 5;
    for (int i = 0; text.size() < units; ++i) {
        const bool other = shape == Shape::Mixed && i % 4 >= 2;
        text.append(other ? partner[(i * 5) % partner.size()] : letters[(i * 7) % letters.size()]);
        if (!other && !marks.isEmpty() && i % 2 == 1)
            text.append(marks[i % marks.size()]);
        if (shape != Shape::Run && i % word == word - 1)
            text.append(' ');
    }
    return QString::fromUcs4(text.constData(), text.size());
}

QorVqUITextCost::Calibration &calibration() {
    static QorVqUITextCost::Calibration set;
    return set;
}

int g_measured = 0;

// Processor time of making the document of a text and laying it out.
qint64 laidOutNs(const QString &text, bool rich) {
    QTextDocument document;
    document.setDefaultFont(QGuiApplication::font());
    const qint64 start = QorVqUITextCost::threadCpuNs();
    if (rich)
        document.setHtml(text);
    else
        document.setPlainText(text);
    document.setTextWidth(QorVqUITextCost::kLayoutWidth);
    (void)document.documentLayout()->documentSize();
    return QorVqUITextCost::threadCpuNs() - start;
}

// The least of two timed layouts of a sample, after one that finds its fonts.
double sampleNsPerUnit(const QString &text) {
    (void)laidOutNs(text, false);
    const qint64 ns = qMin(laidOutNs(text, false), laidOutNs(text, false));
    return double(ns) / text.size();
}

// Processor time ordinary text of the class costs per code unit, in its
// costliest shape, measured the first time it is asked.
double nsPerUnit(int script) {
    if (calibration())
        return calibration()(script);
    static QHash<int, double> costs;
    const auto known = costs.constFind(script);
    if (known != costs.constEnd())
        return known.value();
    double cost = 0;
    for (const Shape shape : {Shape::Words, Shape::Run, Shape::Mixed})
        if ((shape != Shape::Mixed || partnerOf(script) >= 0) && (shape != Shape::Run || script != kEmoji))
            cost = qMax(cost, sampleNsPerUnit(sample(script, shape)));
    costs.insert(script, cost);
    QOR_DEBUG("QorVqUISafeText: ordinary text of script %d costs %.0f ns a character\n", script, cost);
    return cost;
}

// What Latin words cost per code unit, the measure of the ceiling.
double latinWordsNsPerUnit() {
    if (calibration())
        return calibration()(QChar::Script_Latin);
    static const double cost = sampleNsPerUnit(sample(QChar::Script_Latin, Shape::Words));
    return cost;
}

// How many times ordinary words cost in ordinary markup (tables nested two
// deep, their columns narrow) what they cost as plain text, measured once.
double markupFactor() {
    if (calibration())
        return 1;
    static double factor = 0;
    if (factor > 0)
        return factor;
    const QString words = sample(QChar::Script_Latin, Shape::Words);
    const QString cell = QStringLiteral("<td>") + words.left(words.size() / 16) + QStringLiteral("</td>");
    const QString inner =
        QStringLiteral("<table border=1><tr>") + cell.repeated(4) + QStringLiteral("</tr></table>");
    const QString outer = QStringLiteral("<table border=1><tr><td>") + inner.repeated(2) +
                          QStringLiteral("</td><td>") + inner.repeated(2) +
                          QStringLiteral("</td></tr></table>");
    (void)laidOutNs(outer, true);
    const double rich = double(qMin(laidOutNs(outer, true), laidOutNs(outer, true))) / words.size();
    factor = qMax(1.0, rich / sampleNsPerUnit(words));
    QOR_DEBUG("QorVqUISafeText: ordinary markup costs %.1f times its words\n", factor);
    return factor;
}

}  // namespace

qint64 QorVqUITextCost::threadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

qint64 QorVqUITextCost::documentNs(const QString &text, bool rich) {
    ++g_measured;
    return laidOutNs(text, rich);
}

void QorVqUITextCost::setCalibration(Calibration costs) {
    calibration() = std::move(costs);
}

int QorVqUITextCost::layoutsMeasured() {
    return g_measured;
}

int QorVqUITextCost::pictographPrefix(const QString &text) {
    int pictographs = 0;
    int cluster = 0;  // where the cluster of the last base character starts
    uint before = 0;
    for (int i = 0; i < text.size();) {
        const int at = i;
        uint code = text[i++].unicode();
        if (QChar::isHighSurrogate(code) && i < text.size() && text[i].isLowSurrogate())
            code = QChar::surrogateToUcs4(ushort(code), text[i++].unicode());
        if (!QorVqUISafeTextBounds::isJoiningMark(code) && before != 0x200D)
            cluster = at;
        before = code;
        if (QorVqUISafeTextBounds::isPictographic(code) && ++pictographs > kMaxPictographs)
            return cluster;
    }
    return text.size();
}

qint64 QorVqUITextCost::allowedNs(const QString &text, bool rich) {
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
        if (it.key() != kEmoji)
            ordinary += nsPerUnit(it.key()) * it.value();
    const double factor = kCostFactor * (rich ? markupFactor() : 1);
    // Text that is slow even when ordinary is held to what Latin words of the
    // size bound cost, times kCeilingFactor; pictographs, their count
    // bounded, add what they may cost.
    const double ceiling = latinWordsNsPerUnit() * QorVqUISafeTextBounds::kMaxChars * kCeilingFactor;
    const double pictographs = units.value(kEmoji) > 0 ? nsPerUnit(kEmoji) * units.value(kEmoji) : 0;
    return qMax(qint64(qMin(ordinary * factor, ceiling) + pictographs * factor), qint64(kFloorMs) * kNsPerMs);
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

namespace {

// The prefixes of one text measured, and what they cost in all.
class Measuring {
public:
    Measuring(const QorVqUITextCost::Measure &measure, bool rich) : m_measure(measure), m_rich(rich) {}

    // The cost of the prefix, or -1 past what it may cost. The first layout
    // also finds the fonts the text's characters need, as the calibration's
    // untimed one does: a first prefix that seems too costly is laid out
    // once more, and the lesser cost counts.
    qint64 cost(int prefix) {
        qint64 ns = m_measure(prefix, &m_laid);
        m_spent += ns;
        if (m_first && ns > QorVqUITextCost::allowedNs(m_laid, m_rich)) {
            ns = qMin(ns, m_measure(prefix, &m_laid));
            m_spent += ns;
        }
        m_first = false;
        return ns <= QorVqUITextCost::allowedNs(m_laid, m_rich) ? ns : -1;
    }
    qint64 spentMs() const { return m_spent / kNsPerMs; }

private:
    const QorVqUITextCost::Measure &m_measure;
    bool m_rich;
    QString m_laid;
    qint64 m_spent = 0;
    bool m_first = true;
};

// The longest of growing prefixes of full, up to bound, that keeps within
// what it may cost (0 when the first does not): the first prefix, then the
// whole when the first, grown to it, costs half what the whole may, else
// prefixes twice as long each.
int grownPrefix(const QString &full, int bound, bool rich, Measuring *measuring) {
    int kept = 0;
    bool jumped = false;
    for (int prefix = qMin(int(QorVqUITextCost::kFirstPrefix), bound), last = 0;;) {
        const int at = QorVqUITextCost::clusterEnd(full, prefix);
        const qint64 ns = measuring->cost(at);
        if (ns < 0 && !jumped)
            return kept;
        if (ns < 0) {
            // The whole was not what the prefix promised: grown in steps.
            jumped = false;
            prefix = qMin(2 * last, bound);
            continue;
        }
        kept = at;
        if (at >= bound)
            return bound;
        jumped = last == 0 &&
                 double(ns) * bound / at * 2 <= double(QorVqUITextCost::allowedNs(full.left(bound), rich));
        last = prefix;
        prefix = jumped ? bound : qMin(2 * prefix, bound);
    }
}

}  // namespace

int QorVqUITextCost::affordable(const QString &full, const Measure &measure, bool rich) {
    const int size = full.size();
    if (size <= kUnmeasured)
        return size;
    const int bound = pictographPrefix(full);
    if (bound < size)
        QOR_ERROR("QorVqUISafeText: text of %d characters cut to %d at %d pictographs\n", size, bound,
                  kMaxPictographs);
    if (bound <= kUnmeasured)
        return bound;
    Measuring measuring(measure, rich);
    int kept = grownPrefix(full, bound, rich, &measuring);
    if (kept >= bound)
        return bound;
    for (int prefix = kFirstPrefix / 2; kept == 0 && prefix >= kLeastPrefix; prefix /= 2) {
        const int at = clusterEnd(full, prefix);
        if (at < bound && measuring.cost(at) >= 0)
            kept = at;
    }
    if (kept == 0)
        kept = qMin(bound, clusterEnd(full, kLeastPrefix / 2));
    QOR_ERROR(
        "QorVqUISafeText: text of %d characters cut to %d, past %d times the layout of ordinary text (%lld "
        "ms)\n",
        size, kept, kCostFactor, measuring.spentMs());
    return kept;
}
