#include "QorVqUITextLabel.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QStyle>
#include <QTextDocument>

QorVqUITextLabel::QorVqUITextLabel(QWidget *parent) : QLabel(parent) {}

QorVqUITextLabel::~QorVqUITextLabel() = default;

bool QorVqUITextLabel::Shape::operator==(const Shape &other) const {
    return format == other.format && wordWrap == other.wordWrap && alignment == other.alignment &&
           margin == other.margin && indent == other.indent && contents == other.contents &&
           text == other.text;
}

QorVqUITextLabel::Shape QorVqUITextLabel::shape() const {
    Shape now;
    now.text = text();
    now.format = textFormat();
    now.wordWrap = wordWrap();
    now.alignment = int(alignment());
    now.margin = margin();
    now.indent = indent();
    now.contents = contentsMargins();
    return now;
}

bool QorVqUITextLabel::showsRich() const {
    return textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text()));
}

int QorVqUITextLabel::margins() const {
    const QMargins contents = contentsMargins();
    return 2 * margin() + contents.left() + contents.right() + qMax(0, indent());
}

QTextDocument &QorVqUITextLabel::laidOut(int width) const {
    if (!m_document) {
        // As the label lays its markup out: no margin, its alignment, broken
        // between words.
        m_document = std::make_unique<QTextDocument>();
        m_document->setUndoRedoEnabled(false);
        m_document->setDocumentMargin(0);
        m_document->setDefaultFont(font());
        m_document->setHtml(text());
        QTextOption option = m_document->defaultTextOption();
        option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment()));
        option.setTextDirection(layoutDirection());
        option.setWrapMode(QTextOption::WordWrap);
        m_document->setDefaultTextOption(option);
        m_documentWidth = -1;
    }
    if (width != m_documentWidth) {
        m_document->setTextWidth(width);
        (void)m_document->documentLayout()->documentSize();
        m_documentWidth = width;
    }
    return *m_document;
}

int QorVqUITextLabel::heightForWidth(int width) const {
    Shape now = shape();
    if (!(now == m_shape)) {
        m_shape = std::move(now);
        m_heights.clear();
        m_document.reset();
    }
    for (const auto &known : m_heights)
        if (known.first == width)
            return known.second;
    int height = 0;
    if (isLong() && showsRich()) {
        const QMargins contents = contentsMargins();
        const qreal text = laidOut(qMax(1, width - margins())).size().height();
        height = int(std::ceil(text)) + 2 * margin() + contents.top() + contents.bottom();
    } else {
        height = QLabel::heightForWidth(width);
    }
    ++m_computed;
    if (m_heights.size() == kWidthsKept)
        m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

bool QorVqUITextLabel::isLong() const {
    return wordWrap() && text().size() > kLongText;
}

QSize QorVqUITextLabel::sizeHint() const {
    if (!isLong())
        return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int width = qMin(fontMetrics().averageCharWidth() * 80, maximumWidth());
    return QSize(width + margins.left() + margins.right(),
                 heightForWidth(width + margins.left() + margins.right()));
}

QSize QorVqUITextLabel::minimumSizeHint() const {
    if (!isLong())
        return QLabel::minimumSizeHint();
    // As narrow as a short word, as low as a line: the window's layout and
    // the scroll area around it give the text its height for its width.
    const QMargins margins = contentsMargins();
    return QSize(
        qMin(sizeHint().width(), fontMetrics().averageCharWidth() * 12 + margins.left() + margins.right()),
        fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

void QorVqUITextLabel::changeEvent(QEvent *event) {
    // A font, style or direction shapes the text anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange) {
        m_heights.clear();
        m_document.reset();
    }
    QLabel::changeEvent(event);
}
