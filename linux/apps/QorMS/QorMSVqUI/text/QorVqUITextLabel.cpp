#include "QorVqUITextLabel.h"

#include <QEvent>

QorVqUITextLabel::QorVqUITextLabel(QWidget *parent) : QLabel(parent) {}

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

int QorVqUITextLabel::heightForWidth(int width) const {
    Shape now = shape();
    if (!(now == m_shape)) {
        m_shape = std::move(now);
        m_heights.clear();
    }
    for (const auto &known : m_heights)
        if (known.first == width)
            return known.second;
    const int height = QLabel::heightForWidth(width);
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
        event->type() == QEvent::LayoutDirectionChange)
        m_heights.clear();
    QLabel::changeEvent(event);
}
