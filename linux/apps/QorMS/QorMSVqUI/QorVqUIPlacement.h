// The one place where the GUI puts its windows on the screen. Every rule
// first computes the point its window asks for (centred on the screen
// rectangle, centred in the available area, at the top right, a fixed point),
// then qorPlaceAt keeps the window, its frame included, inside the available
// geometry of the screen it lands on: a window that would cross an edge moves
// back inside, and one larger than that area shrinks to it and sits at its
// top left. GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QVector>

class QWidget;

// The rectangle `wanted` moved, and shrunk where it is larger, so that it
// lies inside `area`. An empty area leaves it unchanged.
QRect qorFitRect(const QRect &wanted, const QRect &area);
// Index into `screens` of the screen a window at `wanted` belongs to: the one
// holding its centre, else the one it overlaps most, else 0 (the primary).
int qorScreenIndexFor(const QRect &wanted, const QVector<QRect> &screens);
// The available geometry of the screen a window at `wanted` belongs to; the
// primary screen counts as the recorded screen rectangle (QorVqUIGlobals.h)
// less its panels. Empty without any screen.
QRect qorAvailableAreaFor(const QRect &wanted);

// Moves the window so that its frame's top left is at `topLeft`, kept inside
// its screen's available area.
void qorPlaceAt(QWidget *window, const QPoint &topLeft);
// Keeps the window where it is, moved or shrunk only as far as it must be to
// stay inside its screen (after a resize, say).
void qorKeepOnScreen(QWidget *window);
// Centres the window on the screen rectangle by its current size (the
// integer rule of qorCentredPos), then keeps it inside.
void qorCentreOnScreen(QWidget *window);
// Gives the window the size `size` (its current size when empty) centred in
// the primary screen's available area, kept inside.
void qorCentreInAvailable(QWidget *window, const QSize &size);
