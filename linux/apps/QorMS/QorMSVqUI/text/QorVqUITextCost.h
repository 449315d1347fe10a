// QorVqUITextCost: what laying a text out costs, measured, against what
// ordinary text of its size and scripts costs on this machine. A text is laid
// out as a dialog lays it out: the written document (a plain text as one)
// at a prompt's width, timed in the GUI thread's processor time. Ordinary
// text is calibrated once a process for each script (and for emoji): a page
// of that script's own letters and marks, in words, laid out the same way;
// its cost per character, times a text's characters of each script, is what
// the text would cost if it were ordinary. A text may cost kCostFactor times
// that, but no more than kCeilingFactor times Latin text at the size bound
// (a 32 K page of emoji the fonts lack costs as much as hostile text), and
// never less than kFloorMs; a costlier one is cut to the longest
// prefix (of growing prefixes, each ending between clusters) that keeps
// within that, so every prefix laid out is cheap and the whole is laid out
// about twice at most. GUI thread only.
#pragma once

#include <functional>

#include <QString>

#include "qor_sanitizer.h"

class QorVqUITextCost {
public:
    static constexpr int kLayoutWidth = 400;  // a prompt's text, in pixels
    // The address sanitizer's allocator slows layouts unevenly (a script's
    // shaping more than the calibration's words), so its builds allow more.
    static constexpr int kCostFactor = 8 * (QOR_ADDRESS_SANITIZED ? 4 : 1);
    static constexpr int kCeilingFactor = 40;
    // Below this a text is never cut: it is laid out faster than a frame is
    // drawn. An address-sanitized build runs about four times slower.
    static constexpr int kFloorMs = 20 * (QOR_ADDRESS_SANITIZED ? 4 : 1);
    static constexpr int kFirstPrefix = 4096;  // code units
    static constexpr int kLeastPrefix = 64;

    // Lays the prefix of so many code units out and returns its cost in
    // nanoseconds of processor time (what it laid out in *text).
    using Measure = std::function<qint64(int prefix, QString *text)>;

    // The length of the prefix of a text of size code units (whose laid-out
    // text is full) to keep: all of it when its layout costs what ordinary
    // text may; one line when it is cut.
    [[nodiscard]] static int affordable(const QString &full, const Measure &measure);
    // Processor time, in nanoseconds, of making the document of a text
    // (markup when rich) and laying it out at the prompt's width.
    [[nodiscard]] static qint64 documentNs(const QString &text, bool rich);
    // The GUI thread's processor time, in nanoseconds.
    [[nodiscard]] static qint64 threadCpuNs();
    // What ordinary text of this text's length and scripts may cost here.
    [[nodiscard]] static qint64 allowedNs(const QString &text);
    // The end of the cluster at or after pos in text.
    [[nodiscard]] static int clusterEnd(const QString &text, int pos);
};
