#include "QorVqUIPromptRows.h"

#include <algorithm>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>

#include "QorVqUITextLabel.h"

QPushButton *qorPromptButton(const QString &text, const QString &style, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setStyleSheet(style);
    return button;
}

QHBoxLayout *qorLabelledRow(QLabel *label, QWidget *value) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (!label->text().isEmpty() && qobject_cast<QLabel *>(value) == nullptr)
        label->setBuddy(value);  // names the field for a screen reader
    auto *row = new QHBoxLayout();
    row->addWidget(label, 1);
    row->addWidget(value, 2);
    return row;
}

QHBoxLayout *qorButtonRow(QPushButton *cancel, QPushButton *accept) {
    auto *row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(cancel, 0, Qt::AlignRight);
    row->addWidget(accept, 0, Qt::AlignRight);
    return row;
}

PromptKey qorPromptKey(const QKeyEvent *event, const QWidget *cancel) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return PromptKey::Other;
    return cancel && cancel->hasFocus() ? PromptKey::Cancel : PromptKey::Accept;
}

namespace {

// Sees the key presses of the whole program before their widgets do, so that
// a focused button's arrows or a field's keys reach the text; GUI thread.
class ScrollKeys : public QObject {
public:
    explicit ScrollKeys(QorVqUIScrollingText *text) : QObject(text), m_pText(text) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        return event->type() == QEvent::KeyPress && watched->isWidgetType() &&
               m_pText->scrollByKey(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
    }

private:
    QorVqUIScrollingText *m_pText;
};

// Widgets that move within themselves by these keys.
bool usesScrollKeys(const QWidget *widget, const QWidget *text) {
    if (qobject_cast<const QAbstractScrollArea *>(widget))
        return widget != text;
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
           qobject_cast<const QAbstractSlider *>(widget);
}

}  // namespace

QorVqUIScrollingText::QorVqUIScrollingText(QLabel *label, QWidget *parent)
    : QScrollArea(parent), m_pLabel(label), m_nLimit(QWIDGETSIZE_MAX), m_pKeys(new ScrollKeys(this)) {
    qApp->installEventFilter(m_pKeys);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    // No Tab stop, as the bare label was not: the first field keeps the
    // initial focus and Return its default button (keys, wheel and bar scroll).
    setFocusPolicy(Qt::NoFocus);
    // The dialog's background shows through, as behind the bare label.
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QorVqUIScrollingText::~QorVqUIScrollingText() {
    qApp->removeEventFilter(m_pKeys);
}

bool QorVqUIScrollingText::scrollByKey(const QWidget *target, const QKeyEvent *event) {
    static const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        QAbstractSlider::SliderAction action;
    } kKeys[] = {{Qt::Key_PageUp, Qt::NoModifier, QAbstractSlider::SliderPageStepSub},
                 {Qt::Key_PageDown, Qt::NoModifier, QAbstractSlider::SliderPageStepAdd},
                 {Qt::Key_Up, Qt::NoModifier, QAbstractSlider::SliderSingleStepSub},
                 {Qt::Key_Down, Qt::NoModifier, QAbstractSlider::SliderSingleStepAdd},
                 {Qt::Key_Home, Qt::ControlModifier, QAbstractSlider::SliderToMinimum},
                 {Qt::Key_End, Qt::ControlModifier, QAbstractSlider::SliderToMaximum}};
    QScrollBar *bar = verticalScrollBar();
    if (!isVisible() || target->window() != window() || bar->maximum() <= bar->minimum())
        return false;
    // Such a widget passes on what it leaves: its window comes next.
    if (usesScrollKeys(target, this))
        return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    for (const auto &k : kKeys) {
        if (event->key() == k.key && modifiers == k.modifiers) {
            bar->triggerAction(k.action);
            return true;
        }
    }
    return false;
}

void QorVqUIScrollingText::takeLabel() {
    // Moved into the viewport first: in a window with a style sheet the move
    // restyles the label, which forgets its layout and takes its policy anew
    // from its wrapping.
    m_pLabel->setParent(viewport());
    m_pLabel->setWordWrap(true);
    m_pLabel->setAutoFillBackground(false);
    // Of the text's size before it takes it: at the default size the label
    // would lay a long text out at a hundred pixels for nothing.
    const QSize hint = m_pLabel->sizeHint();
    resize(hint.width() + 2 * frameWidth(), hint.height() + 2 * frameWidth());
    // A long text is taken without its height for a width: the area would
    // ask it at the width its viewport has before it is laid out and at each
    // width its scroll bars then leave, each a layout of the whole text for
    // nothing. The area asks again once it has its size.
    const auto *own = qobject_cast<const QorVqUITextLabel *>(m_pLabel);
    const QSizePolicy policy = m_pLabel->sizePolicy();
    if (own != nullptr && own->laysOutItself()) {
        QSizePolicy unsized = policy;
        unsized.setHeightForWidth(false);
        m_pLabel->setSizePolicy(unsized);
    }
    setWidget(m_pLabel);
    m_pLabel->setSizePolicy(policy);
    updateGeometry();
}

void QorVqUIScrollingText::setLimit(int height) {
    if (height == m_nLimit)
        return;
    m_nLimit = height;
    updateGeometry();
}

int QorVqUIScrollingText::textHeight(int width) const {
    const int frame = 2 * frameWidth();
    const int height = m_pLabel->heightForWidth(qMax(0, width - frame));
    return (height < 0 ? m_pLabel->sizeHint().height() : height) + frame;
}

int QorVqUIScrollingText::leastHeight() const {
    return 3 * m_pLabel->fontMetrics().lineSpacing() + 2 * frameWidth();
}

int QorVqUIScrollingText::heightForWidth(int width) const {
    return qMin(textHeight(width), m_nLimit);
}

QSize QorVqUIScrollingText::sizeHint() const {
    const int width = m_pLabel->sizeHint().width() + 2 * frameWidth();
    return QSize(width, heightForWidth(width));
}

QSize QorVqUIScrollingText::minimumSizeHint() const {
    const int width = m_pLabel->minimumSizeHint().width() + 2 * frameWidth();
    // A text narrower is no lower: as tall as three lines at its hint's
    // width, it is at its least width too, and is not laid out there.
    const int least = leastHeight();
    if (textHeight(m_pLabel->sizeHint().width() + 2 * frameWidth()) >= least)
        return QSize(width, qMin(m_nLimit, least));
    return QSize(width, qMin(heightForWidth(width), least));
}

QorVqUIScrollingText *qorScrollingText(QLabel *label, QLayout *layout) {
    const bool hidden = label->isHidden() && label->testAttribute(Qt::WA_WState_ExplicitShowHide);
    auto *text = new QorVqUIScrollingText(label, label->parentWidget());
    // Into the label's place first: taken away, the label leaves the layout.
    delete layout->replaceWidget(label, text);
    layout->setAlignment(text, Qt::Alignment());
    text->takeLabel();
    label->show();
    text->setVisible(!hidden);
    return text;
}

int qorFitScrollingText(QWidget *window, int height) {
    QLayout *layout = window->layout();
    // Its own texts: windows it parents (its prompts) hold theirs.
    QList<QorVqUIScrollingText *> texts = window->findChildren<QorVqUIScrollingText *>();
    texts.erase(
        std::remove_if(texts.begin(), texts.end(),
                       [window](const QorVqUIScrollingText *text) { return text->window() != window; }),
        texts.end());
    if (layout == nullptr || texts.isEmpty())
        return -1;
    auto needed = [&] {
        // Laid out afresh: a window not shown yet keeps the sizes it cached.
        layout->invalidate();
        layout->activate();
        return layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                           : layout->totalSizeHint().height();
    };
    for (QorVqUIScrollingText *text : texts)
        text->setLimit(QWIDGETSIZE_MAX);
    int need = needed();
    // Each round takes what is too much from the text that can give most.
    while (need > height) {
        QorVqUIScrollingText *tallest = nullptr;
        int spare = 0;
        for (QorVqUIScrollingText *text : texts) {
            if (!text->isVisibleTo(window))
                continue;
            const int shown = text->heightForWidth(text->width());
            if (shown - text->leastHeight() > spare) {
                tallest = text;
                spare = shown - text->leastHeight();
            }
        }
        if (tallest == nullptr)
            break;
        tallest->setLimit(tallest->heightForWidth(tallest->width()) - qMin(spare, need - height));
        need = needed();
    }
    return need;
}
