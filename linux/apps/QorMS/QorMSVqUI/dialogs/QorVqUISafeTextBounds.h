// QorVqUISafeTextBounds: the limits outside markup is held to before a label
// or a browser lays it out. Layout time grows with the markup's size and
// doubles with every table nested in a table, so text past kMaxChars is cut,
// markup of more than kMaxTags tags, or with a column or row span wider than
// kMaxTableCells, is flattened to its words and line breaks before it is
// parsed, and a parsed document with tables nested deeper than kMaxTableDepth
// or more than kMaxTableCells cells becomes its plain text.
// Each of these is logged with the sizes, never the text. GUI thread only.
#pragma once

#include <QString>

class QTextDocument;

class QorVqUISafeTextBounds {
public:
    static constexpr int kMaxChars = 32 * 1024;
    static constexpr int kMaxTags = 1000;
    static constexpr int kMaxTableDepth = 3;
    static constexpr int kMaxTableCells = 160;

    // Plain text cut to kMaxChars.
    [[nodiscard]] static QString boundPlain(const QString &text);
    // Markup cut to kMaxChars (never inside a tag) and, past kMaxTags tags or
    // kMaxTableCells of span, flattened: tags dropped, those that break a line
    // kept as <br>.
    [[nodiscard]] static QString boundMarkup(const QString &html);
    // True when the parsed document's tables stay within the limits.
    [[nodiscard]] static bool tablesWithinBounds(const QTextDocument &doc);
};
