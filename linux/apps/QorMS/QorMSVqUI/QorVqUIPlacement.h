// The one place where the GUI puts its windows on the screen. Windows open on
// the home screen: the tray icon's, else the pointer's, else the primary.
// Every rule first computes the point its window asks for on that screen
// (centred on its rectangle, centred in its available area, at its top
// right, a fixed point),
// then qorPlaceAt keeps the window, its frame included, inside the available
// geometry of the screen it lands on: a window that would cross an edge moves
// back inside, and one larger than that area shrinks to it and sits at its
// top left. A window's scrolling texts (QorVqUIPromptRows.h) give up height
// first, so that its fields and buttons stay in view. That area leaves out
// the tray icon and the panel that holds it, so no window covers the icon or
// puts its own buttons under it. A window not shown yet is placed by the size
// it will take when shown. GUI thread only.
#pragma once

#include <functional>

#include <QPoint>
#include <QRect>
#include <QVector>

class QScreen;
class QWidget;

// The rectangle `wanted` moved, and shrunk where it is larger, so that it
// lies inside `area`. An empty area leaves it unchanged.
QRect qorFitRect(const QRect &wanted, const QRect &area);
// The rectangle `wanted` moved clear of the rectangles in `keepClear` that
// it overlaps: above them, or else below them, whichever moves it less and
// still lies inside `area` (with a gap of kNoticeGap); unchanged when it
// overlaps none. Where neither fits (a small screen) it goes to the edge of
// the area, above or below, where it covers them least.
constexpr int kNoticeGap = 8;
QRect qorRectClearOf(const QRect &wanted, const QVector<QRect> &keepClear, const QRect &area);
// Index into `screens` of the screen a window at `wanted` belongs to: the
// home screen `home` where it holds the window's centre (screens of separate
// desktops overlap), else the first holding its centre, else the one it
// overlaps most, else 0 (the primary).
int qorScreenIndexFor(const QRect &wanted, const QVector<QRect> &screens, int home = -1);
// Index into `screens` of the screen windows open on: the one holding the
// tray icon's centre (the pointer's screen `pointer` first where several
// do), else the pointer's, else 0. An empty tray or a pointer of -1: unknown.
int qorHomeScreenIndex(const QVector<QRect> &screens, const QRect &tray, int pointer);
// The area `area` of the screen `screen` less the panel holding the tray icon
// at `tray`: the band along the screen edge the icon lies within its own
// height (or, failing that, width) of, as deep as the icon's far side from
// that edge plus its gap to it. Top and bottom edges come before the sides.
// An icon away from every edge, or none, leaves the area unchanged.
QRect qorAreaClearOfTray(const QRect &area, const QRect &screen, const QRect &tray);
// Where the tray icon is now (empty while unknown); none set: no icon.
void qorSetTrayGeometrySource(std::function<QRect()> source);
// Screens that stand in for the platform's (whose offscreen one has a single
// screen): each one's rectangle and available area, the primary first. None
// set, or none given: the platform's. Stand-ins are of one desktop and have
// no QScreen (qorHomeScreen is null on them).
struct QorScreenArea {
    QRect geometry;
    QRect available;
};
void qorSetScreenSource(std::function<QVector<QorScreenArea>()> source);
// The available geometry of the screen a window at `wanted` belongs to; the
// primary screen counts as the recorded screen rectangle (QorVqUIGlobals.h)
// less its panels. The tray icon's panel is left out of the screen it is on.
// Empty without any screen.
QRect qorAvailableAreaFor(const QRect &wanted);

// The screen windows open on (the tray icon's, else the pointer's, else the
// primary) and its rectangle, which the placement rules place by: the
// recorded screen rectangle when that is the primary. Null / the recorded
// rectangle without any screen.
QScreen *qorHomeScreen();
QRect qorHomeRect();

// Moves the window so that its frame's top left is at `topLeft`, kept inside
// its screen's available area.
void qorPlaceAt(QWidget *window, const QPoint &topLeft);
// Keeps the window where it is, moved or shrunk only as far as it must be to
// stay inside its screen (after a resize, say).
void qorKeepOnScreen(QWidget *window);
// Centres the window on the screen rectangle by its size (the integer rule
// of qorCentredPos), then keeps it inside.
void qorCentreOnScreen(QWidget *window);
// Puts the window at the top right of the screen rectangle, kept inside.
void qorPlaceTopRight(QWidget *window);
// Centres the window as qorCentreOnScreen does, then moves it clear of the
// windows in `keepClear` (their frames) where its screen has room.
void qorCentreClearOf(QWidget *window, const QList<QWidget *> &keepClear);
// Gives the window the size `size` (its current size when empty) centred in
// the primary screen's available area, kept inside.
void qorCentreInAvailable(QWidget *window, const QSize &size);
// Centres the window, its size adjusted, in that area; a window without a
// base size is centred by its adjusted size.
void qorCentreInDesktop(QWidget *window);
