#include "QorVqUITextLabel.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextDocument>

QorVqUITextLabel::QorVqUITextLabel(QWidget *parent) : QLabel(parent) {}

QorVqUITextLabel::~QorVqUITextLabel() = default;

bool QorVqUITextLabel::Shape::operator==(const Shape &other) const {
    return format == other.format && wordWrap == other.wordWrap && alignment == other.alignment &&
           margin == other.margin && indent == other.indent && interaction == other.interaction &&
           contents == other.contents && text == other.text;
}

QorVqUITextLabel::Shape QorVqUITextLabel::shape() const {
    Shape now;
    now.text = text();
    now.format = textFormat();
    now.wordWrap = wordWrap();
    now.alignment = int(alignment());
    now.margin = margin();
    now.indent = indent();
    now.interaction = int(textInteractionFlags());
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

bool QorVqUITextLabel::ownsLayout() const {
    // A selectable text is painted with its selection by the label.
    return isLong() && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

void QorVqUITextLabel::keepShape() const {
    Shape now = shape();
    if (!(now == m_shape)) {
        m_shape = std::move(now);
        forgetLayout();
    }
}

void QorVqUITextLabel::forgetLayout() const {
    m_heights.clear();
    for (Laid &laid : m_laid)
        laid = Laid();
}

std::unique_ptr<QTextDocument> QorVqUITextLabel::newDocument() const {
    // As the label lays its text out: no margin, its alignment and
    // direction, broken between words.
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->setDefaultFont(font());
    if (showsRich())
        document->setHtml(text());
    else
        document->setPlainText(text());
    QTextOption option = document->defaultTextOption();
    option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment()));
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WordWrap);
    document->setDefaultTextOption(option);
    return document;
}

QTextDocument &QorVqUITextLabel::laidOut(int width) const {
    if (m_laid[0].width == width)
        return *m_laid[0].document;
    std::swap(m_laid[0], m_laid[1]);
    if (m_laid[0].width != width) {
        if (!m_laid[0].document)
            m_laid[0].document = newDocument();
        m_laid[0].document->setTextWidth(width);
        (void)m_laid[0].document->documentLayout()->documentSize();
        m_laid[0].width = width;
        ++m_layouts;
    }
    return *m_laid[0].document;
}

int QorVqUITextLabel::heightForWidth(int width) const {
    keepShape();
    for (const auto &known : m_heights)
        if (known.first == width)
            return known.second;
    int height = 0;
    if (ownsLayout()) {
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

void QorVqUITextLabel::paintEvent(QPaintEvent *event) {
    if (!ownsLayout()) {
        QLabel::paintEvent(event);
        return;
    }
    keepShape();
    QPainter painter(this);
    drawFrame(&painter);
    // The label's text rectangle: inside its margin, the indent on the side
    // the text starts, the text at its top, middle or bottom.
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int inset = qMax(0, indent());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (align & Qt::AlignRight)
        area.setRight(area.right() - inset);
    else if (!(align & Qt::AlignHCenter))
        area.setLeft(area.left() + inset);
    const QTextDocument &document = laidOut(qMax(1, area.width()));
    const int height = int(std::ceil(document.size().height()));
    int top = area.top();
    if (align & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (align & Qt::AlignBottom)
        top += area.height() - height;
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.translate(area.left(), top);
    painter.setClipRect(QRect(0, area.top() - top, area.width(), area.height()) &
                        event->rect().translated(-area.left(), -top));
    context.clip = painter.clipBoundingRect();
    document.documentLayout()->draw(&painter, context);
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
        event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange)
        forgetLayout();
    QLabel::changeEvent(event);
}
