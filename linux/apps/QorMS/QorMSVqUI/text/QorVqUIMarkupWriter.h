// QorVqUIMarkupWriter: outside markup written anew, the way HTML sanitizers
// work. QorVqUIMarkupReader reads it; this writes only a small fixed subset
// (text formatting, paragraphs, headings, lists, small tables, line breaks,
// links the link policy opens, built-in images) with a fixed list of
// attributes whose values it checks and escapes itself, and style properties
// of colour, weight, slant, decoration, alignment and a bounded size. All else
// goes: style sheets and their text, scripts, the head, unknown tags and
// attributes (their words stay). What it writes holds at most kMaxElements
// tags nested at most kMaxDepth deep, tables at most kMaxTableDepth deep with
// kMaxTableCells cells in all (spans counted), and text within
// QorVqUISafeTextBounds, counted over the whole text across tags; every
// element it opens it closes. Qt parses only this. GUI thread only.
#pragma once

#include <QString>

#include "QorVqUISafeTextBounds.h"

class QorVqUIMarkupWriter {
public:
    static constexpr int kMaxInput = 1024 * 1024;  // markup read, in characters
    static constexpr int kMaxElements = 1000;
    static constexpr int kMaxDepth = 32;
    static constexpr int kMaxTableDepth = 3;
    static constexpr int kMaxTableCells = 160;
    static constexpr int kMaxFontPoints = 48;

    struct Written {
        QString markup;
        QString text;  // its text as laid out: the text runs, a line break for each block
        int cost = 0;  // of the text, as QorVqUISafeTextBounds::Stream counts it
    };
    // The markup written anew, its text's cost at most maxChars and at most
    // maxKept code units of it kept; the bounds that act are logged when log
    // is set.
    [[nodiscard]] static Written write(const QString &html, int maxChars = QorVqUISafeTextBounds::kMaxChars,
                                       int maxKept = QorVqUISafeTextBounds::kMaxChars, bool log = true);
};
