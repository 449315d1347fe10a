// Where the GUI puts its windows: the rules of the main window's popups and
// dialogs, each ending in qorPlaceAt, which keeps the window on its screen.
#include "QorVqUIPlacement.h"

#include <algorithm>
#include <utility>

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include "QorVqUI.h"
#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUICertSelectDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIDisableReasonDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIPortalDialog.h"
#include "QorVqUIPromptRows.h"

QRect qorFitRect(const QRect &wanted, const QRect &area) {
    if (area.isEmpty())
        return wanted;
    QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    if (fitted.right() > area.right())
        fitted.moveRight(area.right());
    if (fitted.bottom() > area.bottom())
        fitted.moveBottom(area.bottom());
    if (fitted.left() < area.left())
        fitted.moveLeft(area.left());
    if (fitted.top() < area.top())
        fitted.moveTop(area.top());
    return fitted;
}

QRect qorRectClearOf(const QRect &wanted, const QVector<QRect> &keepClear, const QRect &area) {
    QRect covered;
    for (const QRect &rect : keepClear)
        if (rect.intersects(wanted))
            covered |= rect;
    if (covered.isEmpty())
        return wanted;
    QRect above = wanted;
    above.moveBottom(covered.top() - kNoticeGap);
    QRect below = wanted;
    below.moveTop(covered.bottom() + kNoticeGap);
    const bool aboveFits = area.isEmpty() || area.contains(above);
    const bool belowFits = area.isEmpty() || area.contains(below);
    if (aboveFits && belowFits)
        return wanted.top() - above.top() <= below.top() - wanted.top() ? above : below;
    if (aboveFits || belowFits)
        return aboveFits ? above : below;
    // No room for it whole: against the nearer edge, covering the least.
    above = qorFitRect(above, area);
    below = qorFitRect(below, area);
    const auto overlap = [&covered](const QRect &rect) { return rect.intersected(covered).height(); };
    return overlap(above) <= overlap(below) ? above : below;
}

int qorScreenIndexFor(const QRect &wanted, const QVector<QRect> &screens, int home) {
    const QPoint centre = wanted.center();
    if (home >= 0 && home < screens.size() && screens[home].contains(centre))
        return home;
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].contains(centre))
            return i;
    }
    int best = 0;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect overlap = screens[i].intersected(wanted);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

int qorHomeScreenIndex(const QVector<QRect> &screens, const QRect &tray, int pointer) {
    const bool pointerValid = pointer >= 0 && pointer < screens.size();
    if (!tray.isEmpty()) {
        // Screens of separate desktops overlap: the pointer's first (it
        // clicked the icon), then the first holding the icon.
        if (pointerValid && screens[pointer].contains(tray.center()))
            return pointer;
        for (int i = 0; i < screens.size(); ++i)
            if (screens[i].contains(tray.center()))
                return i;
    }
    return pointerValid ? pointer : 0;
}

QRect qorAreaClearOfTray(const QRect &area, const QRect &screen, const QRect &tray) {
    if (tray.isEmpty() || area.isEmpty())
        return area;
    QRect clear = area;
    const int top = tray.top() - screen.top();
    const int bottom = screen.bottom() - tray.bottom();
    const int left = tray.left() - screen.left();
    const int right = screen.right() - tray.right();
    if (std::min(top, bottom) <= tray.height()) {
        if (top <= bottom)
            clear.setTop(std::max(clear.top(), screen.top() + top + tray.height() + top));
        else
            clear.setBottom(std::min(clear.bottom(), screen.bottom() - bottom - tray.height() - bottom));
    } else if (std::min(left, right) <= tray.width()) {
        if (left <= right)
            clear.setLeft(std::max(clear.left(), screen.left() + left + tray.width() + left));
        else
            clear.setRight(std::min(clear.right(), screen.right() - right - tray.width() - right));
    }
    return clear;
}

namespace {

std::function<QRect()> &TraySource() {
    static std::function<QRect()> source;
    return source;
}

}  // namespace

std::function<QVector<QorScreenArea>()> &ScreenSource() {
    static std::function<QVector<QorScreenArea>()> source;
    return source;
}

void qorSetTrayGeometrySource(std::function<QRect()> source) {
    TraySource() = std::move(source);
}

void qorSetScreenSource(std::function<QVector<QorScreenArea>()> source) {
    ScreenSource() = std::move(source);
}

namespace {

// The screens, the primary first (a window on no screen goes there), with
// their geometries; the primary's is the recorded screen rectangle (the same
// but in tests), its available area that less what its panels reserve.
// Stand-in screens have rectangles and areas but no QScreen.
struct Screens {
    QList<QScreen *> screens;
    QVector<QRect> geometries;
    QVector<QRect> areas;
    QRect primaryArea;

    Screens() {
        const QVector<QorScreenArea> standIns = ScreenSource() ? ScreenSource()() : QVector<QorScreenArea>();
        for (const QorScreenArea &screen : standIns) {
            geometries.append(screen.geometry);
            areas.append(screen.available);
        }
        if (standIns.isEmpty()) {
            screens = QGuiApplication::screens();
            QScreen *primary = QGuiApplication::primaryScreen();
            if (primary != nullptr && screens.removeOne(primary))
                screens.prepend(primary);
            for (const QScreen *screen : screens) {
                geometries.append(screen->geometry());
                areas.append(screen->availableGeometry());
            }
        }
        if (geometries.isEmpty())
            return;
        const QRect recorded(g_nScreenX, g_nScreenY, g_nScreenWidth, g_nScreenHeight);
        primaryArea = areas.first();
        if (!recorded.isEmpty()) {
            const QRect real = geometries.first();
            primaryArea = recorded.marginsRemoved(
                QMargins(primaryArea.left() - real.left(), primaryArea.top() - real.top(),
                         real.right() - primaryArea.right(), real.bottom() - primaryArea.bottom()));
            geometries.first() = recorded;
        }
    }
    QRect tray() const { return TraySource() ? TraySource()() : QRect(); }
    // The screen of the tray icon, else of the pointer, else the primary.
    int home() const {
        if (geometries.isEmpty())
            return -1;
        const QRect icon = tray();
        // An icon drawn in a window of our own (an X tray) is on that window's
        // screen, which tells two X screens apart where both hold its place.
        for (const QWindow *window : QGuiApplication::allWindows())
            if (!icon.isEmpty() && window->isVisible() && window->geometry() == icon &&
                screens.contains(window->screen()))
                return int(screens.indexOf(window->screen()));
        int pointer = -1;
        if (screens.isEmpty()) {
            for (int i = 0; i < geometries.size() && pointer < 0; ++i)
                if (geometries[i].contains(QCursor::pos()))
                    pointer = i;
        } else {
            pointer = int(screens.indexOf(QGuiApplication::screenAt(QCursor::pos())));
        }
        return qorHomeScreenIndex(geometries, icon, pointer);
    }
    QRect area(int index) const { return index == 0 ? primaryArea : areas.at(index); }
};

}  // namespace

QScreen *qorHomeScreen() {
    const Screens all;
    const int home = all.home();
    return home < 0 || all.screens.isEmpty() ? nullptr : all.screens.at(home);
}

QRect qorHomeRect() {
    const Screens all;
    const int home = all.home();
    return home < 0 ? QRect(g_nScreenX, g_nScreenY, g_nScreenWidth, g_nScreenHeight)
                    : all.geometries.at(home);
}

QRect qorAvailableAreaFor(const QRect &wanted) {
    const Screens all;
    if (all.geometries.isEmpty())
        return QRect();
    const int index = qorScreenIndexFor(wanted, all.geometries, all.home());
    const QRect area = all.area(index);
    const QRect tray = all.tray();
    if (tray.isEmpty() || !all.geometries.at(index).contains(tray.center()))
        return area;
    return qorAreaClearOfTray(area, all.geometries.at(index), tray);
}

namespace {

// The window manager's frame around the window: known once the window is
// mapped, none before and without a window manager. (A window not yet
// created reports a frame one pixel smaller than itself.)
QMargins FrameMargins(const QWidget *window) {
    if (!window->testAttribute(Qt::WA_WState_Created))
        return QMargins();
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

// A window not shown yet takes at show the size its layout gives it and,
// when nothing resized it, its size hint: it takes that size now, to be
// placed by it rather than by the one it has before.
void TakeShowSize(QWidget *window) {
    if (window->isVisible())
        return;
    if (window->layout() != nullptr)
        window->layout()->activate();
    if (!window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
}

// A window's long outside text scrolls within the room its screen, or its
// own fixed height, leaves beside the fields and buttons. The window then
// takes the height that needs, at most the room (a window not shown yet
// leaves room for a title bar and border the window manager may add).
void FitScrollingText(QWidget *window, const QPoint &topLeft, QMargins frame) {
    if (!window->testAttribute(Qt::WA_WState_Created) &&
        !window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
        const int border = window->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, window);
        frame = QMargins(border,
                         window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + border,
                         border, border);
    }
    const QRect area = qorAvailableAreaFor(QRect(topLeft, window->size().grownBy(frame)));
    int room = window->maximumHeight();
    if (!area.isEmpty())
        room = std::min(room, area.height() - frame.top() - frame.bottom());
    const int need = qorFitScrollingText(window, room);
    if (need < 0)
        return;
    int height = window->height();
    if (height < need)
        height = need;
    else if (height > room)
        height = std::max(room, need);
    if (height != window->height()) {
        window->setMinimumHeight(std::min(window->minimumHeight(), height));
        window->resize(window->width(), height);
    }
}

// The size the window shows at, its text fitted to the screen at `topLeft`.
void TakeFittedSize(QWidget *window, const QPoint &topLeft) {
    TakeShowSize(window);
    FitScrollingText(window, topLeft, FrameMargins(window));
}

// A window that goes to a screen of another desktop (a second X screen) is
// moved to it there, to be drawn at that screen's scale; within one desktop
// its position alone takes it there.
void TakeScreen(QWidget *window, const QRect &frame) {
    const Screens all;
    if (all.screens.size() < 2)
        return;
    QScreen *target = all.screens.at(qorScreenIndexFor(frame, all.geometries, all.home()));
    const QWindow *handle = window->windowHandle();
    QScreen *now = handle != nullptr ? handle->screen() : QGuiApplication::primaryScreen();
    if (now == target || now == nullptr || now->virtualSiblings().contains(target))
        return;
    if (handle == nullptr)
        window->winId();  // made now, to be made on its screen
    window->windowHandle()->setScreen(target);
}

}  // namespace

void qorPlaceAt(QWidget *window, const QPoint &topLeft) {
    if (window == nullptr)
        return;
    TakeFittedSize(window, topLeft);
    const QMargins frame = FrameMargins(window);
    const QRect outer(topLeft, window->size().grownBy(frame));
    const QRect fitted = qorFitRect(outer, qorAvailableAreaFor(outer));
    if (fitted.size() != outer.size()) {
        // Larger than the screen: a fixed-size window gives up its minimum.
        const QSize inner = fitted.size().shrunkBy(frame);
        window->setMinimumSize(window->minimumSize().boundedTo(inner));
        window->resize(inner);
    }
    TakeScreen(window, fitted);
    window->move(fitted.topLeft());  // a window's position is its frame's
}

void qorKeepOnScreen(QWidget *window) {
    if (window != nullptr)
        qorPlaceAt(window, window->pos());
}

void qorCentreOnScreen(QWidget *window) {
    if (window == nullptr)
        return;
    TakeFittedSize(window, qorHomeRect().topLeft());
    const QSize outer = window->size().grownBy(FrameMargins(window));
    qorPlaceAt(window, qorCentredPos(outer.width(), outer.height()));
}

void qorCentreClearOf(QWidget *window, const QList<QWidget *> &keepClear) {
    if (window == nullptr)
        return;
    qorCentreOnScreen(window);
    QVector<QRect> frames;
    for (const QWidget *other : keepClear)
        if (other != nullptr && other != window && other->isVisible())
            frames.append(other->frameGeometry());
    const QRect outer(window->pos(), window->size().grownBy(FrameMargins(window)));
    const QRect clear = qorRectClearOf(outer, frames, qorAvailableAreaFor(outer));
    if (clear != outer)
        qorPlaceAt(window, clear.topLeft());
}

void qorPlaceTopRight(QWidget *window) {
    if (window == nullptr)
        return;
    TakeShowSize(window);
    const int width = window->size().grownBy(FrameMargins(window)).width();
    const QRect home = qorHomeRect();
    qorPlaceAt(window, QPoint(home.left() + home.width() - width, home.top()));
}

void qorCentreInAvailable(QWidget *window, const QSize &size) {
    if (window == nullptr)
        return;
    window->resize(size.isEmpty() ? window->size() : size);
    const QPoint home = qorHomeRect().topLeft();
    FitScrollingText(window, home, FrameMargins(window));
    const QSize outer = window->size().grownBy(FrameMargins(window));
    const QRect available = qorAvailableAreaFor(QRect(home, outer));
    qorPlaceAt(window, QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, outer, available).topLeft());
}

void qorCentreInDesktop(QWidget *dialog) {
    if (dialog == nullptr)
        return;
    dialog->adjustSize();
    // A dialog without a base size (0 x 0) is centred by its adjusted size:
    // a 0 x 0 rectangle would put its corner, not its middle, at the centre.
    qorCentreInAvailable(dialog, dialog->baseSize());
}

QList<QWidget *> QorVqUI::waitingPrompts() const {
    QList<QWidget *> prompts;
    for (QWidget *prompt : std::initializer_list<QWidget *>{
             m_pCertSelectDialog, m_pCertPasscodeDialog, m_pChangePasswordDialog, m_pGatewaySelectDialog,
             m_pPortalDialog, m_pConfirmDialog, m_pDisableReasonDialog, m_pDisableTicketDialog, m_pMfaDialog,
             m_pChallengeDialog})
        if (prompt != nullptr && prompt->isVisible())
            prompts.append(prompt);
    return prompts;
}

void QorVqUI::presentNotice(QWidget *notice) {
    if (notice == nullptr)
        return;
    const QList<QWidget *> prompts = waitingPrompts();
    qorCentreClearOf(notice, prompts);
    notice->show();
    notice->raise();
    if (prompts.isEmpty()) {
        notice->activateWindow();
        return;
    }
    for (QWidget *prompt : prompts)
        prompt->raise();
    prompts.last()->activateWindow();
}

void QorVqUI::presentDialog(QWidget *dialog, bool hideWindow) {
    if (dialog == nullptr)
        return;
    qorCentreOnScreen(dialog);
    if (hideWindow)
        hide();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
