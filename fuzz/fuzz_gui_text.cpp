// The text filter and its bounds: any text, as rich text (first byte 'r') or
// plain text (any other first byte but 'f'), made safe by QorVqUISafeText,
// then shown in a word-wrapped label and parsed and laid out as a document,
// as a notice shows it.
//
// First byte 'f': the rest is one read of the agent, as the windows' texts
// reach the filter: records of a kind byte (the coalescer's kind, modulo its
// count), a length (2 bytes, below 4 KiB) and that many bytes of text, each
// made a frame; bytes after the last whole record are the start of a frame
// still to come. The real socket hands the read's frames over, each asks the
// coalescer for a window of its kind that shows its text in a rich-text label.
//
// Promises: what the filter writes names no image but the built-in ones and
// no background, its tables hold at most the writer's cells, its text stays
// within the size bound and carries no run of marks past the bound on one
// character; a read's windows show when its frames are handled, the last few
// of each kind in the order asked (the notices, then the prompts that wait
// for an answer), and no more is ever held than that; and
// all of that, layout included, within the per-input time-out of scripts/fuzz
// (one second), which is the cost bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "CTranslate.h"
#include "QorVqUIMarkupWriter.h"
#include "QorVqUISafeText.h"
#include "QorVqUISafeTextBounds.h"
#include "QorVqUISocket.h"
#include "QorVqUILinkAsks.h"
#include "fuzz_gui_support.h"
#include "qor_frame.h"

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

using Coalescer = QorVqUILinkAsks;
constexpr int kKinds = static_cast<int>(Coalescer::Kind::Count);
constexpr int kPopupsKept = 3;

int Kept(int kind) {
    return kind == static_cast<int>(Coalescer::Kind::Popup) ? kPopupsKept : 1;
}

QByteArray Frame(const QByteArray &text) {
    static CTranslate cipher;
    QByteArray frame(QorFrame::EncodedSize(text.size()), '\0');
    const int n = QorFrame::Encode(cipher, text.constData(), text.size(),
                                   reinterpret_cast<unsigned char *>(frame.data()), frame.size());
    return n < 0 ? QByteArray() : frame.left(n);
}

// One read of frames, each asking the coalescer for a window of its kind.
int CoalescedRead(const uint8_t *data, size_t size) {
    QByteArray read;
    std::vector<int> kinds;
    size_t pos = 0;
    while (pos + 3 <= size) {
        const size_t len = ((size_t(data[pos + 1]) << 8) | data[pos + 2]) & 0xfff;
        if (pos + 3 + len > size)
            break;
        const QByteArray text(reinterpret_cast<const char *>(data) + pos + 3, static_cast<int>(len));
        const QByteArray frame = Frame(text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0')));
        FUZZ_CHECK(!frame.isEmpty());
        read += frame;
        kinds.push_back(data[pos] % kKinds);
        pos += 3 + len;
    }
    // The start of a frame still to come.
    read += Frame(QByteArray(reinterpret_cast<const char *>(data) + pos, static_cast<int>(size - pos)))
                .left(static_cast<int>(size - pos));

    fuzz::LogCapture log;
    QorVqUISocket socket;
    QObject link;
    QLabel label;
    label.setTextFormat(Qt::RichText);
    label.setWordWrap(true);
    label.setFixedWidth(300);
    std::vector<int> shown;
    int asked = 0;
    int maxHeld = 0;
    for (int k = 0; k < kKinds; ++k)
        maxHeld += Kept(k);
    QObject::connect(&socket, &QorVqUISocket::dataReceived, &link, [&](const QString &text) {
        const int index = asked++;
        const int kind = kinds[static_cast<size_t>(index)];
        FUZZ_CHECK(Coalescer::hold(
            &link, &socket, static_cast<Coalescer::Kind>(kind),
            [&, index, text] {
                shown.push_back(index);
                QorVqUISafeText::setText(&label, text);
                label.adjustSize();
            },
            Kept(kind)));
        FUZZ_CHECK(Coalescer::heldCount(&link) <= maxHeld);
    });
    socket.handleReadForTest(read);
    FUZZ_CHECK(asked == static_cast<int>(kinds.size()));
    FUZZ_CHECK(Coalescer::heldCount(&link) == 0);
    // The last few of each kind, in the order asked.
    std::vector<int> expected;
    std::vector<int> later(kKinds, 0);
    for (int i = static_cast<int>(kinds.size()) - 1; i >= 0; --i)
        if (later[static_cast<size_t>(kinds[static_cast<size_t>(i)])]++ < Kept(kinds[static_cast<size_t>(i)]))
            expected.push_back(i);
    std::reverse(expected.begin(), expected.end());
    // The notices first, then the prompts that wait for an answer.
    (void)std::stable_partition(expected.begin(), expected.end(), [&](int i) {
        return !Coalescer::isStep(static_cast<Coalescer::Kind>(kinds[static_cast<size_t>(i)]));
    });
    FUZZ_CHECK(shown == expected);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] == 'f')
        return CoalescedRead(data + 1, size - 1);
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
