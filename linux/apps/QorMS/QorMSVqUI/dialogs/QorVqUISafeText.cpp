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

#include "QorVqUISafeTextBounds.h"
#include "qor_debug.h"

namespace {

// Parsing asks for linked style sheets and background images: none is given.
class InertDocument : public QTextDocument {
public:
    InertDocument() = default;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// Parses as the label would, and keeps the name of every resource asked for.
class RecordingDocument : public QTextDocument {
public:
    QList<QUrl> requests;

protected:
    QVariant loadResource(int, const QUrl &name) override {
        requests << name;
        return QVariant();
    }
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

// The export quotes a family with ' or, when it holds one, with &quot;: a
// family holding both, or a backslash, would end its CSS string early and
// read back as further properties.
bool quotable(const QString &family) {
    return !(family.contains(QLatin1Char('\'')) && family.contains(QLatin1Char('"'))) &&
           !family.contains(QLatin1Char('\\'));
}

// Drops the font families the export cannot quote; true when the format changed.
bool dropUnquotableFamilies(QTextFormat &format) {
    bool changed = false;
    if (format.hasProperty(QTextFormat::FontFamily) &&
        !quotable(format.stringProperty(QTextFormat::FontFamily))) {
        format.clearProperty(QTextFormat::FontFamily);
        changed = true;
    }
    if (format.hasProperty(QTextFormat::FontFamilies)) {
        const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
        QStringList kept;
        for (const QString &family : families)
            if (quotable(family))
                kept << family;
        if (kept.size() != families.size()) {
            if (kept.isEmpty())
                format.clearProperty(QTextFormat::FontFamilies);
            else
                format.setProperty(QTextFormat::FontFamilies, kept);
            changed = true;
        }
    }
    return changed;
}

// Everything a format may name that would load or break out; true when it changed.
bool cleanFormat(QTextFormat &format) {
    const bool background = dropBackgroundImage(format);
    return dropUnquotableFamilies(format) || background;
}

// True when the exported HTML, parsed and laid out again as a label does,
// asks for nothing but built-in images and names no other image or background.
bool readsBackInert(const QString &html, const QFont &font) {
    RecordingDocument doc;
    doc.setDefaultFont(font);
    doc.setHtml(html);
    doc.size();  // lays out, which asks for the images
    for (const QUrl &request : doc.requests)
        if (QorVqUISafeText::builtInImage(request.toString()).isNull())
            return false;
    for (const QTextFormat &format : doc.allFormats()) {
        if (format.hasProperty(QTextFormat::BackgroundImageUrl))
            return false;
        if (format.isImageFormat() && QorVqUISafeText::builtInImage(format.toImageFormat().name()).isNull())
            return false;
    }
    return true;
}

void cleanFrames(QTextFrame *frame) {
    QTextFrameFormat frameFormat = frame->frameFormat();
    if (cleanFormat(frameFormat))
        frame->setFrameFormat(frameFormat);
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        for (int row = 0; row < table->rows(); ++row)
            for (int column = 0; column < table->columns(); ++column) {
                QTextTableCell cell = table->cellAt(row, column);
                if (cell.row() != row || cell.column() != column)
                    continue;  // a spanned cell, cleaned at its origin
                QTextCharFormat cellFormat = cell.format();
                if (cleanFormat(cellFormat))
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
        if (cleanFormat(blockFormat))
            QTextCursor(block).setBlockFormat(blockFormat);
        QTextCharFormat blockChars = block.charFormat();
        if (cleanFormat(blockChars))
            QTextCursor(block).setBlockCharFormat(blockChars);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            bool changed = cleanFormat(format);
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
    doc.setHtml(QorVqUISafeTextBounds::boundMarkup(html));
    if (!QorVqUISafeTextBounds::tablesWithinBounds(doc) || !QorVqUISafeTextBounds::textWithinBounds(doc))
        doc.setHtml(Qt::convertFromPlainText(QorVqUISafeTextBounds::boundPlain(doc.toPlainText())));
    cleanFrames(doc.rootFrame());
    cleanBlocks(doc);
    const QString filtered = doc.toHtml();
    if (readsBackInert(filtered, font))
        return filtered;
    QOR_ERROR(
        "QorVqUISafeText: rich text that would not read back as checked shown as its text (%d characters)\n",
        html.size());
    return Qt::convertFromPlainText(doc.toPlainText());
}

void QorVqUISafeText::setText(QLabel *label, const QString &text) {
    if (!label)
        return;
    const Qt::TextFormat format = label->textFormat();
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    // Text without a tag or a reference names nothing to load and reads as
    // it is written.
    label->setText(rich && (text.contains(QLatin1Char('<')) || text.contains(QLatin1Char('&')))
                       ? filterHtml(text, label->font())
                       : QorVqUISafeTextBounds::boundPlain(text));
}

void QorVqUISafeText::setHtml(QTextBrowser *browser, const QString &html) {
    if (!browser)
        return;
    browser->setHtml(html.isEmpty() ? html : filterHtml(html, browser->document()->defaultFont()));
}

QString QorVqUISafeText::toolTip(const QString &text) {
    const QString bounded = QorVqUISafeTextBounds::boundPlain(text);
    return Qt::mightBeRichText(bounded) ? Qt::convertFromPlainText(bounded) : bounded;
}
