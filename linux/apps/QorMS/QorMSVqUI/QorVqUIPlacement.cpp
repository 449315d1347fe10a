// Where the main window puts its popups and dialogs: centred on the screen
// rectangle, centred in the default screen's available area by the base
// size, or at the top right.
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include "QorVqUI.h"
#include "QorVqUIGlobals.h"

void QorVqUI::centreOnScreen(QWidget *dialog) { qorCentreOnScreen(dialog); }

void QorVqUI::centreInDesktop(QWidget *dialog) {
    if (dialog == nullptr) return;
    dialog->adjustSize();
    // A dialog without a base size (0 x 0) is centred by its adjusted size:
    // a 0 x 0 rectangle would put its corner, not its middle, at the centre.
    const QSize size = dialog->baseSize().isEmpty() ? dialog->size() : dialog->baseSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    dialog->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
}

void QorVqUI::placeTopRight(QWidget *dialog) {
    if (dialog == nullptr) return;
    dialog->move(g_nScreenX + g_nScreenWidth - dialog->width(), 0);
}

void QorVqUI::presentDialog(QWidget *dialog, bool hideWindow) {
    if (dialog == nullptr) return;
    centreOnScreen(dialog);
    if (hideWindow) hide();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
