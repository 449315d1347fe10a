#include "QorVqUIMenu.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QShortcut>
#include <QTimer>

QorVqUIMenu::QorVqUIMenu(QWidget *parent) : QMenu(parent) {
    showImage(Normal);
    setEnabled(true);
    m_nState = Normal;
    connect(this, &QMenu::aboutToShow, this, &QorVqUIMenu::onShowMenu);
    connect(this, &QMenu::aboutToHide, this, &QorVqUIMenu::onHideMenu);
    connect(this, &QMenu::hovered, this, &QorVqUIMenu::onHovered);
    connect(this, &QMenu::triggered, this, &QorVqUIMenu::onTriggered);
    setLayoutDirection(Qt::LeftToRight);
    setFocusPolicy(Qt::StrongFocus);
}

QorVqUIMenu::~QorVqUIMenu() = default;

QString QorVqUIMenu::imagePath(int state) {
    switch (state) {
        case Pressed:
            return QStringLiteral(":/Images/vq-images/icon-menu-pressed.png");
        case Disabled:
            return QStringLiteral(":/Images/vq-images/icon-menu-disabled.png");
        default:
            return QStringLiteral(":/Images/vq-images/icon-menu.png");
    }
}

void QorVqUIMenu::showImage(int state) {
    m_pixmap.load(imagePath(state));
    m_icon = QIcon(m_pixmap);
    setIcon(m_icon);
}

void QorVqUIMenu::enterState(int state) {
    setEnabled(state != Disabled);
    showImage(state);
    m_nState = state;
    if (m_pBar)
        m_pBar->setFocusPolicy(state == Disabled ? Qt::NoFocus : Qt::TabFocus);
}

void QorVqUIMenu::attachKeys(QMenuBar *bar, QWidget *window) {
    m_pBar = bar;
    m_pBarObject = bar;
    // The bar draws only the icon; the title names the item for screen readers.
    setTitle(tr("Menu"));
    setAccessibleName(tr("Menu"));
    bar->setAccessibleName(tr("Menu"));
    bar->setFocusPolicy(m_nState == Disabled ? Qt::NoFocus : Qt::TabFocus);
    // A mirrored bar places its one item past its own left edge and shows its
    // overflow chevron in place of the menu's image; the row it sits in is
    // still mirrored, so the bar keeps its place in a right-to-left window.
    bar->setLayoutDirection(Qt::LeftToRight);
    // Last in the window's Tab order: an activated window without a focused
    // widget gives the focus to the view's first widget, not to the menu.
    QWidget *last = window;
    while (last->nextInFocusChain() != window && last->nextInFocusChain() != nullptr)
        last = last->nextInFocusChain();
    if (last != bar && last != window)
        QWidget::setTabOrder(last, bar);
    bar->installEventFilter(this);
    qApp->installEventFilter(this);  // sees whether a Tab key moved the focus
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
    f10->setContext(Qt::WindowShortcut);
    connect(f10, &QShortcut::activated, this, &QorVqUIMenu::openFromKeys);
}

void QorVqUIMenu::openFromKeys() {
    if (!m_pBar || !isEnabled() || isVisible())
        return;
    m_pBar->setActiveAction(menuAction());
    // aboutToShow has let the owner choose the shown actions by now.
    for (QAction *action : actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            setActiveAction(action);
            break;
        }
    }
}

bool QorVqUIMenu::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched != m_pBarObject) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            m_bTabKeyDown = type == QEvent::KeyPress;
    }
    if (!m_pBarObject || watched != m_pBarObject)
        return QMenu::eventFilter(watched, event);
    // A QWidget still while its destructor sends it the last events.
    auto *bar = static_cast<QWidget *>(watched);
    if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        // The bar repaints nothing of its own at a focus change: its focus
        // frame (the owner's style sheet) would wait for the next paint.
        bar->update();
        noteFocus(bar, static_cast<QFocusEvent *>(event));
        return false;
    }
    if (type != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // The bar takes Tab for its next item while it has a current one (after
    // Alt, or a popup closed by the bar's own keys): the window's order goes on.
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && !isVisible() &&
        bar->parentWidget() != nullptr) {
        QCoreApplication::sendEvent(bar->parentWidget(), key);
        return true;
    }
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            openFromKeys();
            return true;
        default:
            return false;
    }
}

// The bar keeps the focus a Tab key or a shortcut gave it, and the focus
// that comes back to it after that (a redraw, the window activated again).
// Focus handed to it otherwise (the window activated without a focused
// widget, a hidden widget passing its focus on) goes back to the window,
// where Enter drives the view.
void QorVqUIMenu::noteFocus(QWidget *bar, const QFocusEvent *event) {
    const Qt::FocusReason reason = event->reason();
    if (event->type() == QEvent::FocusOut) {
        // The window going inactive or a popup keeps the choice; a redraw
        // gives it back with the bar's own reason (MenuBarFocusReason).
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            m_bFocusChosen = false;
        return;
    }
    const bool byTab = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && m_bTabKeyDown;
    if (byTab || reason == Qt::ShortcutFocusReason || reason == Qt::MenuBarFocusReason)
        m_bFocusChosen = true;
    else if (!m_bFocusChosen)
        bar->clearFocus();
}

void QorVqUIMenu::setNormalState() {
    if (m_nState == Normal)
        return;
    enterState(Normal);
    hide();
}

void QorVqUIMenu::setPressedState() {
    if (m_nState == Pressed)
        return;
    enterState(Pressed);
    emit menuActive();
}

void QorVqUIMenu::setDisabledState() {
    if (m_nState == Disabled)
        return;
    enterState(Disabled);
    hide();  // open across a redraw into a view where it must not be used
}

QList<QAction *> QorVqUIMenu::shownActions() const {
    QList<QAction *> shown;
    for (QAction *action : actions())
        if (action->isVisible())
            shown.append(action);
    return shown;
}

void QorVqUIMenu::keepOpenAcrossRedraw() {
    if (m_nState != Pressed || !isVisible()) {
        setNormalState();
        return;
    }
    const QList<QAction *> shown = shownActions();
    QTimer::singleShot(0, this, [this, shown] {
        if (m_nState != Pressed || !isVisible())
            return;  // closed meanwhile, or disabled by the view drawn
        emit menuActive();
        if (shownActions() != shown)
            setNormalState();
    });
}

void QorVqUIMenu::onShowMenu() {
    setPressedState();
}

void QorVqUIMenu::onHideMenu() {
    if (m_nState == Pressed)
        setNormalState();
}

void QorVqUIMenu::onHovered(QAction *) {
    m_bHovered = true;
}

void QorVqUIMenu::onTriggered(QAction *) {
    setNormalState();
}

void QorVqUIMenu::leaveEvent(QEvent *) {
    // The base class is not called, so the highlighted action stays
    // highlighted when the mouse leaves the open popup.
    m_bHovered = false;
}

// Escape closes the popup itself: the base would leave the bar in its own
// keyboard mode, holding the focus and taking Tab for its next item.
void QorVqUIMenu::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        hide();
        event->accept();
        return;
    }
    QMenu::keyPressEvent(event);
}

void QorVqUIMenu::mousePressEvent(QMouseEvent *event) {
    // A click outside the actions while the popup is open. Judged by what is
    // under the press as well: a pointer that jumps onto an action and
    // presses (a tap, a tool moving the pointer for the user) hovered nothing.
    if (m_nState == Pressed && !m_bHovered && actionAt(event->pos()) == nullptr)
        setNormalState();
    QMenu::mousePressEvent(event);
}
