/*
 * Answers size queries, painting and link hits for a long text from at most two laid-out documents
 * of its own, and hands a short or selectable text to QLabel. A query first runs keepShape, which
 * drops what a changed text or setting made stale, then laidOut, which compares widths alone and
 * so relies on that order. Layout happens lazily inside const methods, which is why the caches are
 * mutable. Sizing, painting and hit testing share the same documents, so a link is found where it
 * was drawn.
 */
#include "QorVqUITextLabel.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

QorVqUITextLabel::QorVqUITextLabel(QWidget *parent) : QLabel(parent) {}

// Defined here, where QTextDocument is complete: the header only declares it, and deleting the
// documents in m_laid needs the full type.
QorVqUITextLabel::~QorVqUITextLabel() = default;

// The text comes last, so a changed setting is found before any characters are compared.
bool QorVqUITextLabel::Shape::operator==(const Shape &other) const {
    return format == other.format && wordWrap == other.wordWrap && alignment == other.alignment &&
           margin == other.margin && indent == other.indent && interaction == other.interaction &&
           contents == other.contents && text == other.text;
}

// Font, style and direction shape a layout too but are not held here; changeEvent drops the
// layouts for those.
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

// A negative indent counts as none: with a margin of 4, contents margins of 1 on each side and an
// indent of -1, this is 8 + 2 + 0 = 10.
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

// Deletes the documents, so a reference from laidOut must not be held across this. The width falls
// back to 0, which no query asks for, so an emptied entry never matches.
void QorVqUITextLabel::forgetLayout() const {
    m_heights.clear();
    m_natural = QSize();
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
    // Each line keeps its glyphs from its layout, so a paint shapes nothing
    // again (an emoji costs a shaping as much as a layout).
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        block.layout()->setCacheEnabled(true);
    QTextOption option = document->defaultTextOption();
    // Leading and trailing become left or right for the label's direction, as the painted text
    // needs.
    option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment()));
    option.setTextDirection(layoutDirection());
    // ManualWrap breaks lines only where the text itself does.
    option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
    document->setDefaultTextOption(option);
    return document;
}

// Keeps two widths, the newest first. With 400 and 385 held, asking for 385 only swaps them;
// asking for 300 then puts 400 in front and lays that document out anew, leaving 300 and 385. The
// reference returned is therefore good only until other widths are asked for.
QTextDocument &QorVqUITextLabel::laidOut(int width) const {
    if (m_laid[0].width == width)
        return *m_laid[0].document;
    std::swap(m_laid[0], m_laid[1]);
    if (m_laid[0].width != width) {
        // A document already in the entry is reused at the new width, so its text is not parsed
        // again.
        if (!m_laid[0].document)
            m_laid[0].document = newDocument();
        QTextDocument &document = *m_laid[0].document;
        // Unwrapped lines that fit their width cost a layout a third of
        // what lines past it or a width of -1 cost; markup that fills any
        // width (a rule, a table of a share of the width) is measured as a
        // label measures it.
        document.setTextWidth(width == -1 ? QWIDGETSIZE_MAX : width);
        (void)document.documentLayout()->documentSize();
        ++m_layouts;
        if (width == -1 && document.idealWidth() >= QWIDGETSIZE_MAX) {
            document.setTextWidth(-1);
            (void)document.documentLayout()->documentSize();
            ++m_layouts;
        }
        // Records the width asked for, -1 included, not the one set on the document, so the next
        // unwrapped query matches.
        m_laid[0].width = width;
    }
    return *m_laid[0].document;
}

int QorVqUITextLabel::heightForWidth(int width) const {
    keepShape();
    for (const auto &known : m_heights)
        if (known.first == width)
            return known.second;
    if (ownsLayout() && !wordWrap())
        return naturalSize().height();  // the same at any width
    int height = 0;
    if (ownsLayout()) {
        const QMargins contents = contentsMargins();
        // At least 1, because a width of 5 with margins of 6 would give -1, which laidOut takes as
        // unwrapped.
        const qreal text = laidOut(qMax(1, width - margins())).size().height();
        // Rounded up, so a text 33.2 pixels high gets 34 and its last line is not clipped.
        height = int(std::ceil(text)) + 2 * margin() + contents.top() + contents.bottom();
    } else {
        height = QLabel::heightForWidth(width);
    }
    ++m_computed;
    // The entry computed longest ago goes, even if it was asked for lately.
    if (m_heights.size() == kWidthsKept)
        m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

QRect QorVqUITextLabel::textArea() const {
    // The label's text rectangle: inside its margin, the indent on the side
    // the text starts.
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // The inset goes to the right for right-aligned text, nowhere for centred text and to the left
    // otherwise, justified text included.
    const int inset = qMax(0, indent());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (align & Qt::AlignRight)
        area.setRight(area.right() - inset);
    else if (!(align & Qt::AlignHCenter))
        area.setLeft(area.left() + inset);
    return area;
}

// In a rectangle 100 high, a text of 40 starts 30 down when centred and 60 down at the bottom. A
// taller text gets a start above the rectangle, and paintEvent clips what sticks out.
QPoint QorVqUITextLabel::textOrigin(const QRect &area, const QTextDocument &document) const {
    // The text at the top, middle or bottom of its rectangle.
    const int height = int(std::ceil(document.size().height()));
    int top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;
    return QPoint(area.left(), top);
}

void QorVqUITextLabel::paintEvent(QPaintEvent *event) {
    if (!ownsLayout()) {
        QLabel::paintEvent(event);
        return;
    }
    keepShape();
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = textArea();
    const QTextDocument &document = laidOut(qMax(1, area.width()));
    const QPoint origin = textOrigin(area, document);
    QStyleOption option;
    option.initFrom(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = option.palette;
    // The document draws its default text in the palette's Text colour, so an enabled label's own
    // foreground colour is copied there.
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    painter.translate(origin);
    // The painter's origin is now the text's corner, so the text rectangle and the exposed one are
    // both shifted into its coordinates before they are intersected.
    painter.setClipRect(QRect(0, area.top() - origin.y(), area.width(), area.height()) &
                        event->rect().translated(-origin));
    context.clip = painter.clipBoundingRect();
    document.documentLayout()->draw(&painter, context);
}

bool QorVqUITextLabel::answersLinks() const {
    // A label that opens links itself leaves them to its own handling.
    return ownsLayout() && !openExternalLinks();
}

QString QorVqUITextLabel::linkAt(const QPoint &pos) const {
    if (!(textInteractionFlags() & Qt::LinksAccessibleByMouse) || !showsRich())
        return QString();
    keepShape();
    const QRect area = textArea();
    const QTextDocument &document = laidOut(qMax(1, area.width()));
    return document.documentLayout()->anchorAt(pos - textOrigin(area, document));
}

void QorVqUITextLabel::mouseMoveEvent(QMouseEvent *event) {
    if (!answersLinks()) {
        QLabel::mouseMoveEvent(event);
        return;
    }
    const QString link = linkAt(event->pos());
    // Signals only on a change; leaving a link emits an empty string once.
    if (link != m_hovered) {
        m_hovered = link;
        if (link.isEmpty())
            unsetCursor();
        else
            setCursor(Qt::PointingHandCursor);
        emit linkHovered(link);
    }
    event->ignore();
}

void QorVqUITextLabel::mousePressEvent(QMouseEvent *event) {
    if (!answersLinks()) {
        QLabel::mousePressEvent(event);
        return;
    }
    // Another button clears the remembered link, so its release cannot activate one.
    m_pressed = event->button() == Qt::LeftButton ? linkAt(event->pos()) : QString();
    event->setAccepted(!m_pressed.isEmpty());
}

void QorVqUITextLabel::mouseReleaseEvent(QMouseEvent *event) {
    if (!answersLinks()) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    // Cleared before anything is emitted, so each press serves one release; the link counts only
    // when both ends fall on the same one.
    const QString pressed = std::exchange(m_pressed, QString());
    const QString link = event->button() == Qt::LeftButton ? linkAt(event->pos()) : QString();
    event->setAccepted(!link.isEmpty() && link == pressed);
    // Emitted last: a slot may change the text, and nothing here is read afterwards.
    if (event->isAccepted())
        emit linkActivated(link);
}

bool QorVqUITextLabel::isLong() const {
    return text().size() > kLongText;
}

QSize QorVqUITextLabel::naturalSize() const {
    keepShape();
    if (!m_natural.isValid()) {
        const QTextDocument &document = laidOut(-1);
        const QMargins contents = contentsMargins();
        // The width comes from idealWidth, since the document was set at a huge width and its size
        // would report that instead.
        m_natural = QSize(
            int(std::ceil(document.idealWidth())) + margins(),
            int(std::ceil(document.size().height())) + 2 * margin() + contents.top() + contents.bottom());
    }
    return m_natural;
}

QSize QorVqUITextLabel::sizeHint() const {
    if (!isLong() || (!wordWrap() && !ownsLayout()))
        return QLabel::sizeHint();
    if (!wordWrap())
        return naturalSize();
    const QMargins margins = contentsMargins();
    // With an average character of 7 pixels this is 560, or 400 when the maximum width is 400.
    const int width = qMin(fontMetrics().averageCharWidth() * 80, maximumWidth());
    return QSize(width + margins.left() + margins.right(),
                 heightForWidth(width + margins.left() + margins.right()));
}

QSize QorVqUITextLabel::minimumSizeHint() const {
    if (!isLong() || (!wordWrap() && !ownsLayout()))
        return QLabel::minimumSizeHint();
    if (!wordWrap())
        return naturalSize();  // an unwrapped label's least size is its size
    // As narrow as a short word, as low as a line: the window's layout and
    // the scroll area around it give the text its height for its width.
    const QMargins margins = contentsMargins();
    return QSize(
        qMin(sizeHint().width(), fontMetrics().averageCharWidth() * 12 + margins.left() + margins.right()),
        fontMetrics().lineSpacing() + margins.top() + margins.bottom());
}

// The caches are emptied before QLabel handles the event, so a size query made from there is
// computed afresh.
void QorVqUITextLabel::changeEvent(QEvent *event) {
    // A font, style or direction shapes the text anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::PaletteChange)
        forgetLayout();
    QLabel::changeEvent(event);
}
