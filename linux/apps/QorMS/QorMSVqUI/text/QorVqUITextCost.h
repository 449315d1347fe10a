// QorVqUITextCost: what laying a text out costs, bounded so that the same
// text keeps the same words on every run. A text of at most kUnmeasured code
// units is never measured: whatever its script it is laid out in a few
// milliseconds. A longer one first keeps at most kMaxPictographs pictographs
// (emoji): each costs a layout about a hundred microseconds in a colour font,
// so that count, not a timing, decides what an emoji-rich text keeps. Then it
// is measured as a dialog lays it out: the written document (a plain text as
// one) at a prompt's width, timed in the GUI thread's processor time, against
// ordinary text, calibrated once a process for each script (and for emoji)
// from pages of that script's letters and marks in three shapes (words, one
// run without blanks, and for the scripts Japanese and Korean mix, runs of
// two scripts), the costliest counting, and markup as ordinary tables cost
// their words: so a list, a path or a table of any script costs what
// ordinary text may. A text may cost kCostFactor times what ordinary text of
// its scripts and length costs, but no more than kCeilingFactor times Latin
// words of the size bound (pictographs apart, their count bounded), and never
// less than kFloorMs; a costlier one is cut to the longest of growing
// prefixes (each ending between clusters) that keeps within that. The first
// prefix is laid out, then the whole when the first promises it fits twice
// over, so an ordinary text is laid out about once more than shown. GUI
// thread only.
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
    static constexpr int kCeilingFactor = 32;
    // Below this a text is never cut: it is laid out faster than a frame is
    // drawn. An address-sanitized build runs about four times slower.
    static constexpr int kFloorMs = 20 * (QOR_ADDRESS_SANITIZED ? 4 : 1);
    static constexpr int kFirstPrefix = 4096;  // code units
    static constexpr int kLeastPrefix = 64;
    static constexpr int kUnmeasured = 512;  // code units
    static constexpr int kMaxPictographs = 1536;

    // Lays the prefix of so many code units out and returns its cost in
    // nanoseconds of processor time (what it laid out in *text).
    using Measure = std::function<qint64(int prefix, QString *text)>;

    // The length of the prefix of a text of size code units (whose laid-out
    // text is full) to keep: all of it when its layout costs what ordinary
    // text may; one line when it is cut.
    // A rich text (laid out from markup) may cost what ordinary markup does.
    [[nodiscard]] static int affordable(const QString &full, const Measure &measure, bool rich = false);
    // Processor time, in nanoseconds, of making the document of a text
    // (markup when rich) and laying it out at the prompt's width.
    [[nodiscard]] static qint64 documentNs(const QString &text, bool rich);
    // The GUI thread's processor time, in nanoseconds.
    [[nodiscard]] static qint64 threadCpuNs();
    // What ordinary text (markup when rich) of this text's length and
    // scripts may cost here.
    [[nodiscard]] static qint64 allowedNs(const QString &text, bool rich = false);
    // The length of the longest prefix of text, ending before a cluster,
    // that holds at most kMaxPictographs pictographs.
    [[nodiscard]] static int pictographPrefix(const QString &text);
    // What ordinary text of a class (a QChar::Script, or
    // QChar::ScriptCount for emoji) costs here per code unit, in nanoseconds.
    using Calibration = std::function<double(int kind)>;
    // Tests: costs per class in place of the measured ones (none: measured).
    static void setCalibration(Calibration calibration);
    // Tests: the layouts measured since the process started.
    [[nodiscard]] static int layoutsMeasured();
    // The end of the cluster at or after pos in text.
    [[nodiscard]] static int clusterEnd(const QString &text, int pos);
};
