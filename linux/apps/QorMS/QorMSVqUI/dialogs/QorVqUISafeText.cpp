#include "QorVqUISafeText.h"

#include <algorithm>
#include <vector>

#include <QFile>
#include <QFont>
#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

namespace {

// Parsing asks for linked style sheets and background images: none is given.
class InertDocument : public QTextDocument {
public:
    InertDocument() = default;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// Drops a background image reference; true when the format changed.
bool dropBackgroundImage(QTextFormat &format) {
    if (!format.hasProperty(QTextFormat::BackgroundImageUrl))
        return false;
    format.clearProperty(QTextFormat::BackgroundImageUrl);
    if (format.background().style() == Qt::TexturePattern)
        format.clearBackground();
    return true;
}

void cleanFrames(QTextFrame *frame) {
    QTextFrameFormat frameFormat = frame->frameFormat();
    if (dropBackgroundImage(frameFormat))
        frame->setFrameFormat(frameFormat);
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() != row || cell.column() != column)
                    continue;  // a spanned cell, cleaned at its origin
                QTextCharFormat cellFormat = cell.format();
                if (dropBackgroundImage(cellFormat))
                    cell.setFormat(cellFormat);
            }
    }
    for (QTextFrame *child : frame->childFrames())
        cleanFrames(child);
}

struct FragmentEdit {
    int position;
    int length;
    bool remove;
    QTextCharFormat format;
};

void cleanBlocks(QTextDocument &doc) {
    std::vector<FragmentEdit> edits;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (dropBackgroundImage(blockFormat))
            QTextCursor(block).setBlockFormat(blockFormat);
        QTextCharFormat blockChars = block.charFormat();
        if (dropBackgroundImage(blockChars))
            QTextCursor(block).setBlockCharFormat(blockChars);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            bool changed = dropBackgroundImage(format);
            if (format.isImageFormat()) {
                QTextImageFormat image = format.toImageFormat();
                const QString builtIn = QorVqUISafeText::builtInImage(image.name());
                if (builtIn.isNull()) {
                    edits.push_back({fragment.position(), fragment.length(), true, {}});
                    continue;
                }
                image.setName(builtIn);
                if (image.width() > QorVqUISafeText::kMaxImageSide)
                    image.setWidth(QorVqUISafeText::kMaxImageSide);
                if (image.height() > QorVqUISafeText::kMaxImageSide)
                    image.setHeight(QorVqUISafeText::kMaxImageSide);
                format = image;
                changed = true;
            }
            if (changed)
                edits.push_back({fragment.position(), fragment.length(), false, format});
        }
    }
    // From the end, so earlier positions stay valid.
    std::sort(edits.begin(), edits.end(),
              [](const FragmentEdit &a, const FragmentEdit &b) { return a.position > b.position; });
    QTextCursor cursor(&doc);
    for (const FragmentEdit &edit : edits) {
        cursor.setPosition(edit.position);
        cursor.setPosition(edit.position + edit.length, QTextCursor::KeepAnchor);
        if (edit.remove)
            cursor.removeSelectedText();
        else
            cursor.setCharFormat(edit.format);
    }
}

}  // namespace

QString QorVqUISafeText::builtInImage(const QString &name) {
    QString path;
    if (name.startsWith(QLatin1String(":/"))) {
        path = name.mid(1);
    } else {
        const QUrl url(name);
        if (url.scheme() != QLatin1String("qrc") || !url.host().isEmpty())
            return QString();
        path = url.path();
        if (!path.startsWith(QLatin1Char('/')))
            return QString();
    }
    // A ":" path reaches only the compiled-in resources, never the disk.
    const QString resource = QLatin1Char(':') + path;
    return QFile::exists(resource) ? resource : QString();
}

QString QorVqUISafeText::filterHtml(const QString &html, const QFont &font) {
    InertDocument doc;
    doc.setDefaultFont(font);
    doc.setHtml(html);
    cleanFrames(doc.rootFrame());
    cleanBlocks(doc);
    return doc.toHtml();
}

void QorVqUISafeText::setText(QLabel *label, const QString &text) {
    if (!label)
        return;
    const Qt::TextFormat format = label->textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    // Text without a tag names nothing to load and is kept as it is.
    label->setText(rich && text.contains(QLatin1Char('<')) ? filterHtml(text, label->font()) : text);
}

void QorVqUISafeText::setHtml(QTextBrowser *browser, const QString &html) {
    if (!browser)
        return;
    browser->setHtml(html.isEmpty() ? html : filterHtml(html, browser->document()->defaultFont()));
}
