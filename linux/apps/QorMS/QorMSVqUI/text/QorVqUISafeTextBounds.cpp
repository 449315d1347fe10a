#include "QorVqUISafeTextBounds.h"

#include <QChar>

#include "qor_debug.h"

namespace {

bool inRange(uint code, uint first, uint last) {
    return code >= first && code <= last;
}

// The part of a Hangul syllable a code point is: a leading consonant, a
// vowel (or a syllable of both), a final (or a syllable with one); 0 for
// anything else.
enum Jamo { kNoJamo, kLeading, kVowel, kFinal };

int jamoOf(uint code) {
    if (inRange(code, 0x1100, 0x115F) || inRange(code, 0xA960, 0xA97C))
        return kLeading;
    if (inRange(code, 0x1160, 0x11A7) || inRange(code, 0xD7B0, 0xD7C6))
        return kVowel;
    if (inRange(code, 0x11A8, 0x11FF) || inRange(code, 0xD7CB, 0xD7FB))
        return kFinal;
    if (inRange(code, 0xAC00, 0xD7A3))
        return (code - 0xAC00) % 28 == 0 ? kVowel : kFinal;
    return kNoJamo;
}

// Whether a jamo goes on the syllable before (of part before) rather than
// starting one: a leading consonant after a leading one, a vowel after a
// leading consonant or a vowel, a final after a vowel or a final. A
// precomposed syllable starts one.
bool extendsSyllable(uint code, int part, int before) {
    if (inRange(code, 0xAC00, 0xD7A3))
        return false;
    switch (part) {
        case kLeading:
            return before == kLeading;
        case kVowel:
            return before == kLeading || before == kVowel;
        case kFinal:
            return before == kVowel || before == kFinal;
        default:
            return false;
    }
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

// The script a run of text is shaped in: Han, kana and Hangul, which one
// text mixes on every line, are one.
int scriptClass(int script) {
    switch (script) {
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Bopomofo:
        case QChar::Script_Hangul:
            return QChar::Script_Han;
        default:
            return script;
    }
}

}  // namespace

bool QorVqUISafeTextBounds::isPictographic(uint code) {
    return code == 0x00A9 || code == 0x00AE || code == 0x203C || code == 0x2049 || code == 0x2122 ||
           code == 0x2139 || inRange(code, 0x2194, 0x21AA) || inRange(code, 0x2300, 0x23FF) ||
           inRange(code, 0x25AA, 0x25FE) || inRange(code, 0x2600, 0x27BF) || inRange(code, 0x2934, 0x2935) ||
           inRange(code, 0x2B05, 0x2B55) || code == 0x3030 || code == 0x303D || code == 0x3297 ||
           code == 0x3299 || inRange(code, 0x1F000, 0x1FAFF) || inRange(code, 0x1FC00, 0x1FFFD);
}

bool QorVqUISafeTextBounds::isDirectionControl(uint code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || inRange(code, 0x202A, 0x202E) ||
           inRange(code, 0x2066, 0x2069);
}

bool QorVqUISafeTextBounds::isJoiningMark(uint code) {
    switch (QChar::category(code)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return true;
        default:
            break;
    }
    // Non-starters, joiners, tags, emoji modifiers, half-width sound marks,
    // the number signs written before the digits they join, and the Thai and
    // Lao vowel AM, a letter that joins the one before as a spacing mark.
    return QChar::combiningClass(code) != 0 || code == 0x200C || code == 0x200D || code == 0x0E33 ||
           code == 0x0EB3 || inRange(code, 0xE0020, 0xE007F) || inRange(code, 0x1F3FB, 0x1F3FF) ||
           inRange(code, 0xFF9E, 0xFF9F) || inRange(code, 0x0600, 0x0605) || code == 0x06DD ||
           code == 0x070F || inRange(code, 0x0890, 0x0891) || code == 0x08E2 || code == 0x110BD ||
           code == 0x110CD;
}

// Default_Ignorable_Code_Point of Unicode's derived properties.
bool QorVqUISafeTextBounds::isIgnorable(uint code) {
    return code == 0x00AD || code == 0x034F || code == 0x061C || inRange(code, 0x115F, 0x1160) ||
           inRange(code, 0x17B4, 0x17B5) || inRange(code, 0x180B, 0x180F) || inRange(code, 0x200B, 0x200F) ||
           inRange(code, 0x202A, 0x202E) || inRange(code, 0x2060, 0x206F) || code == 0x3164 ||
           inRange(code, 0xFE00, 0xFE0F) || code == 0xFEFF || code == 0xFFA0 ||
           inRange(code, 0xFFF0, 0xFFF8) || inRange(code, 0x1BCA0, 0x1BCA3) ||
           inRange(code, 0x1D173, 0x1D17A) || inRange(code, 0xE0000, 0xE0FFF);
}

// Whether the code point stays; false drops it (a mark or a control past its
// bound) or, with m_cut set, ends the text before it.
bool QorVqUISafeTextBounds::Stream::keep(uint code, int width) {
    const int jamo = jamoOf(code);
    // A filler shows nothing: the marks on either side meet in the layout.
    const bool filler = jamo != kNoJamo && isIgnorable(code);
    // In markup, what the document collapses or drops: blanks, line breaks
    // and the other control characters.
    const bool blank = m_markup && (code <= 0x20 || (code >= 0x7F && code <= 0x9F));
    // A character a joiner joins on an emoji sequence, or a jamo that goes on
    // a syllable, is one more mark of the character before.
    const bool joined = m_afterJoiner && m_emoji && isPictographic(code);
    const bool mark = !filler && (isJoiningMark(code) || joined || extendsSyllable(code, jamo, m_jamo));
    const int cost = width + (mark && m_marks >= kPlainMarks ? kMarkCost - 1 : 0);
    if (m_cost + cost > m_maxChars || m_chars + width > m_maxKept) {
        m_cut = true;
        return false;
    }
    if (!mark && isDirectionControl(code)) {
        if (++m_controls > kMaxDirectionControls) {
            ++m_controlDrops;
            return false;
        }
    } else if (!mark && !blank && !isIgnorable(code)) {
        m_marks = 0;  // a base character
        m_emoji = isPictographic(code);
    }
    if ((!blank && !isIgnorable(code)) || code == 0x200D || jamo != kNoJamo) {
        m_afterJoiner = code == 0x200D;
        m_jamo = jamo;
    }
    // Counted and followed as if kept: what comes next is judged the same.
    if (mark && ++m_marks > kMaxMarks) {
        ++m_markDrops;
        return false;
    }
    int changed = code == '\t' || isDirectionControl(code) ? 1 : 0;
    const int script = scriptClass(QChar::script(code));
    if (script != QChar::Script_Common && script != QChar::Script_Inherited &&
        script != QChar::Script_Unknown && script != m_script) {
        m_script = script;
        ++changed;
    }
    const int direction = directionClass(code);
    if (direction != 0 && direction != m_direction) {
        m_direction = direction;
        ++changed;
    }
    m_changes += changed;
    if (m_changes > kMaxRunChanges) {
        m_runCut = m_cut = true;
        return false;
    }
    m_cost += cost;
    return true;
}

QString QorVqUISafeTextBounds::Stream::take(const QString &piece) {
    QString out;
    if (m_cut)
        return out;
    out.reserve(qMin(piece.size(), m_maxChars - m_chars));
    for (int i = 0; i < piece.size();) {
        const int at = i;
        uint code = piece[i++].unicode();
        if (QChar::isHighSurrogate(code) && i < piece.size() && piece[i].isLowSurrogate())
            code = QChar::surrogateToUcs4(ushort(code), piece[i++].unicode());
        const int width = i - at;
        if (!keep(code, width)) {
            if (m_cut)
                break;
            continue;
        }
        out += piece.midRef(at, width);
        m_chars += width;
    }
    return out;
}

void QorVqUISafeTextBounds::Stream::log(int seen) const {
    if (m_markDrops > 0)
        QOR_ERROR("QorVqUISafeText: %d combining characters past %d on a character dropped\n", m_markDrops,
                  kMaxMarks);
    if (m_controlDrops > 0)
        QOR_ERROR("QorVqUISafeText: %d direction controls past %d dropped\n", m_controlDrops,
                  kMaxDirectionControls);
    if (m_runCut)
        QOR_ERROR("QorVqUISafeText: text cut to %d characters at %d changes of script or direction\n",
                  m_chars, kMaxRunChanges);
    else if (m_cut)
        QOR_ERROR("QorVqUISafeText: text of %d characters cut to %d\n", seen, m_chars);
}
