// QorVqUISafeTextBounds: the limits outside text is held to before a label or
// a browser lays it out. Layout time grows with the text's size, with the
// length of each cluster of combining characters, with the number of changes
// of script or direction and doubles with every table nested in a table. So
// text past kMaxChars is cut; a cluster (a character and all that joins it,
// as the layout groups them) keeps its first kMaxClusterLength code points;
// explicit direction controls past kMaxDirectionControls are dropped; text is
// cut before its kMaxRunChanges-th change of script or direction. Markup of
// more than kMaxTags tags, or with a column or row span wider than
// kMaxTableCells, is flattened to its words and line breaks before it is
// parsed; tags and spans are read as the HTML parser reads them (a '<' before
// blanks, character references, signs). A parsed document with tables nested
// deeper than kMaxTableDepth, more than kMaxTableCells cells or text past the
// limits above becomes its bounded plain text.
// Each of these is logged with the sizes, never the text. GUI thread only.
#pragma once

#include <QString>

class QTextDocument;

class QorVqUISafeTextBounds {
public:
    static constexpr int kMaxChars = 32 * 1024;
    static constexpr int kMaxClusterLength = 32;
    static constexpr int kMaxDirectionControls = 256;
    static constexpr int kMaxRunChanges = 4096;
    static constexpr int kMaxTags = 1000;
    static constexpr int kMaxTableDepth = 3;
    static constexpr int kMaxTableCells = 160;

    // Plain text cut to kMaxChars, its clusters, direction controls and
    // changes of script or direction bounded.
    [[nodiscard]] static QString boundPlain(const QString &text);
    // Markup cut to kMaxChars (never inside a tag), its clusters and direction
    // controls bounded and, past kMaxTags tags or kMaxTableCells of span,
    // flattened: tags dropped, those that break a line kept as <br>.
    [[nodiscard]] static QString boundMarkup(const QString &html);
    // True when the parsed document's tables stay within the limits.
    [[nodiscard]] static bool tablesWithinBounds(const QTextDocument &doc);
    // True when the parsed document's text is as boundPlain would leave it.
    [[nodiscard]] static bool textWithinBounds(const QTextDocument &doc);
};
