// The text filter and its bounds: any text, as rich text (first byte 'r') or
// plain text (any other first byte), made safe by QorVqUISafeText, then shown
// in a word-wrapped label and parsed and laid out as a document, as a notice
// shows it.
//
// Promises: what the filter writes names no image but the built-in ones and
// no background, its tables hold at most the writer's cells, its text stays
// within the size bound and carries no run of marks past the bound on one
// character; and all of that, layout included, within the per-input time-out
// of scripts/fuzz (one second), which is the cost bound.
#include <cstddef>
#include <cstdint>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "QorVqUIMarkupWriter.h"
#include "QorVqUISafeText.h"
#include "QorVqUISafeTextBounds.h"
#include "fuzz_gui_support.h"

namespace {

int LongestMarkRun(const QString &text) {
    int longest = 0;
    int run = 0;
    for (uint c : text.toUcs4()) {
        if (QorVqUISafeTextBounds::isIgnorable(c) && !QorVqUISafeTextBounds::isJoiningMark(c))
            continue;
        run = QChar::combiningClass(c) != 0 || QChar::category(c) == QChar::Mark_NonSpacing ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

qint64 TableCells(QTextFrame *frame) {
    qint64 cells = 0;
    if (auto *table = qobject_cast<QTextTable *>(frame))
        cells += qint64(table->rows()) * table->columns();
    for (QTextFrame *child : frame->childFrames())
        cells += TableCells(child);
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    const bool rich = data[0] == 'r';
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, static_cast<int>(size - 1));
    QCoreApplication::processEvents();  // each input is a write of its own

    fuzz::LogCapture log;
    QLabel label;
    label.setTextFormat(rich ? Qt::RichText : Qt::PlainText);
    label.setWordWrap(true);
    label.setFixedWidth(300);
    QorVqUISafeText::setText(&label, text);
    label.adjustSize();
    FUZZ_CHECK(!label.grab().isNull());

    const QString shown = label.text();
    QString plain = shown;
    if (rich) {
        QTextDocument doc;
        doc.setHtml(shown);
        doc.setTextWidth(300);
        QImage canvas(doc.size().toSize().expandedTo(QSize(1, 1)).boundedTo(QSize(400, 4000)),
                      QImage::Format_ARGB32);
        QPainter painter(&canvas);
        doc.drawContents(&painter);
        for (const QTextFormat &format : doc.allFormats()) {
            FUZZ_CHECK(!format.hasProperty(QTextFormat::BackgroundImageUrl));
            if (format.isImageFormat())
                FUZZ_CHECK(!QorVqUISafeText::builtInImage(format.toImageFormat().name()).isNull());
        }
        FUZZ_CHECK(TableCells(doc.rootFrame()) <= QorVqUIMarkupWriter::kMaxTableCells);
        plain = doc.toPlainText();
    }
    FUZZ_CHECK(plain.size() <= QorVqUISafeTextBounds::kMaxChars);
    FUZZ_CHECK(LongestMarkRun(plain) <= QorVqUISafeTextBounds::kMaxMarks);
    return 0;
}
