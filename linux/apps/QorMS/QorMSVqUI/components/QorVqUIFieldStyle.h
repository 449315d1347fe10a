// Faces our windows set, and the entry fields on the main window's white
// panel: typed text in black, the hint (placeholder) in a grey that reads as
// a hint, so an empty field does not look filled. Style sheets in Qt 5 draw
// the hint in the text colour, so the colour follows the field's emptiness
// through a dynamic property. A window that sets its own face sets the text
// colour that goes with it. GUI thread only.
#pragma once

class QLineEdit;

void qorStyleEntryField(QLineEdit *edit);

// The faces our windows set, whole: background, text and chosen rows.
inline constexpr char kQorWhiteFace[] =
    "background-color: white; color: black; selection-background-color: #00557b; selection-color: white";
inline constexpr char kQorSilverFace[] =
    "background-color: #c0c0c0; color: black; selection-background-color: #00557b; selection-color: white";

// The red of an error line on the main window's white face (6:1).
inline constexpr char kQorErrorOnFace[] = "color: #c80000";
