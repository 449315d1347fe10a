// Colours that read at 4.5:1 on their backgrounds. A window that takes the
// desktop's palette takes it whole, its greyed texts kept readable, and the
// few colours it adds (an error line, a link) are picked to read on the
// palette's face. GUI thread only.
#pragma once

#include <QString>

class QPalette;
class QWidget;

// A style sheet colour for an error line, or a link, on the face the widget
// takes from its palette: dark on a light face, light on a dark one.
QString qorErrorStyle(const QWidget *widget);
QString qorLinkStyle(const QWidget *widget);

// The palette with its greyed (disabled) texts kept at 4.5:1 on their
// backgrounds: each too faint one is moved toward the enabled text's colour
// only as far as it must be, so greyed still looks greyed.
QPalette qorReadablePalette(const QPalette &palette);
// Keeps the application's palette so, now and whenever the desktop's
// palette changes.
void qorKeepGreyedTextReadable();
