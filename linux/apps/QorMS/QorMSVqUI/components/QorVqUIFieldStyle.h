// Faces, text colours and text sizes the program sets itself.
//
// Entry fields on the main window's white panel: typed text in black, the
// hint (placeholder) in a grey that reads as a hint, so an empty field does
// not look filled. Style sheets in Qt 5 draw the hint in the text colour, so
// the colour follows the field's emptiness through a dynamic property.
//
// A window that sets its own face sets the text colour that goes with it;
// one that takes the desktop's palette takes it whole, and the few colours
// it adds (an error line, a link) are picked to read on the palette's face.
// Sizes of our own text are a factor of the desktop's font and follow it
// when it changes. Status lines tell a screen reader when they change.
// GUI thread only.
#pragma once

#include <initializer_list>

#include <QString>

class QAccessibleEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPalette;
class QWidget;

void qorStyleEntryField(QLineEdit *edit);

// The faces our windows set, whole: background, text and chosen rows.
inline constexpr char kQorWhiteFace[] =
    "background-color: white; color: black; selection-background-color: #00557b; selection-color: white";
inline constexpr char kQorSilverFace[] =
    "background-color: #c0c0c0; color: black; selection-background-color: #00557b; selection-color: white";

// The red of an error line on the main window's white face (6:1).
inline constexpr char kQorErrorOnFace[] = "color: #c80000";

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

// The desktop font size our own sizes are drawn for.
inline constexpr double kQorDesignPoints = 9.0;

// The widget's font at points / kQorDesignPoints times the desktop's size,
// kept so when the desktop's font changes.
void qorScaleFont(QWidget *widget, double points);

// Tells a screen reader the text of each shown line whose text changed
// since it was last told: a name change, an alert for an error line, and
// the changed lines together as one alert that reaches the reader whatever
// has the focus (the window's announcer shown; Qt 5 leaves alert events off
// the accessibility bus).
void qorAnnounceLines(std::initializer_list<QLabel *> lines, QLabel *errorLine = nullptr);
// Where the told events go instead of the reader (tests: the offscreen
// platform has no accessibility bridge, and Qt hands its update handler
// nothing without one); null restores the reader.
using QorAnnounceHook = void (*)(QAccessibleEvent *event);
void qorSetAnnounceHookForTest(QorAnnounceHook hook);

// Names the box for a screen reader by name, not by the value it shows.
void qorNameBox(QComboBox *box, const QString &name);
