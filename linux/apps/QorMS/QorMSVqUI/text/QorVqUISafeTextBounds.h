// QorVqUISafeTextBounds: the limits outside text is held to before a label or
// a browser lays it out. Layout time grows with the text's size, with the
// number of marks that join one character, and with the number of changes of
// script or direction. So text past kMaxChars is cut, each joining mark past
// the kPlainMarks an ordinary cluster carries counted as kMarkCost characters
// (shaping a stack costs about as much); a base character keeps its first
// kMaxMarks joining marks (combining marks, joiners, variation selectors,
// emoji modifiers, conjoining jamo and the like), counted as Unicode's
// stream-safe format counts non-starters: default-ignorable characters
// between them (zero-width blanks, Hangul fillers, soft hyphens, direction
// marks) neither count nor end the run, and a character after a joiner is a
// mark only where it goes on an emoji sequence. A dropped mark leaves the
// count as a kept one would. Explicit direction controls past
// kMaxDirectionControls are dropped; text is cut before its kMaxRunChanges-th
// change of script or direction (Han, kana and Hangul, which Japanese and
// Korean mix, count as one script). Stream applies the same bounds to text
// that arrives in pieces (the text runs of markup), as one text; for markup,
// blanks and the breaks of blocks neither count nor end a run either, since
// the document may collapse them. Each bound that acts is logged once with
// the sizes, never the text. GUI thread only.
#pragma once

#include <QString>

class QorVqUISafeTextBounds {
public:
    static constexpr int kMaxChars = 32 * 1024;
    static constexpr int kMaxClusterLength = 32;  // a base and its marks, in code points
    static constexpr int kMaxMarks = kMaxClusterLength - 1;
    static constexpr int kPlainMarks = 4;
    static constexpr int kMarkCost = 4;
    static constexpr int kMaxDirectionControls = 256;
    static constexpr int kMaxRunChanges = 8192;

    // Whether code point joins the character before it in the layout.
    [[nodiscard]] static bool isJoiningMark(uint code);
    // Whether code point is default-ignorable and joins nothing.
    [[nodiscard]] static bool isIgnorable(uint code);
    // Whether code point is an emoji's (Extended_Pictographic, modifiers).
    [[nodiscard]] static bool isPictographic(uint code);
    // Whether code point is an explicit embedding, override or isolate (or
    // its end) or a direction mark: each starts a run of its own in a layout.
    [[nodiscard]] static bool isDirectionControl(uint code);

    class Stream {
    public:
        // maxKept bounds the code units kept, whatever they cost; markup is
        // set for the text runs of a document.
        explicit Stream(int maxChars = kMaxChars, int maxKept = kMaxChars, bool markup = false)
            : m_maxChars(maxChars), m_maxKept(maxKept), m_markup(markup) {}
        // The piece as the bounds keep it, given all pieces before it.
        [[nodiscard]] QString take(const QString &piece);
        // True once the text reached a cut: later pieces are dropped.
        [[nodiscard]] bool isCut() const { return m_cut; }
        [[nodiscard]] int kept() const { return m_chars; }
        // The kept text's cost: its length, each mark of a stack counted as
        // kMarkCost.
        [[nodiscard]] int cost() const { return m_cost; }
        // One line for each bound that acted; seen is the whole text's size.
        void log(int seen) const;

    private:
        bool keep(uint code, int width);
        bool keepMark(uint code, int jamo);

        int m_maxChars;
        int m_maxKept;
        bool m_markup;
        int m_chars = 0;
        int m_cost = 0;
        int m_marks = 0;  // joining marks since the last base character
        bool m_afterJoiner = false;
        bool m_emoji = false;  // the cluster so far is an emoji's
        int m_jamo = 0;        // the part of a Hangul syllable the last code point was
        int m_controls = 0;
        int m_script = 0;
        int m_direction = 0;
        int m_changes = 0;
        int m_markDrops = 0;
        int m_controlDrops = 0;
        bool m_cut = false;
        bool m_runCut = false;
    };
};
