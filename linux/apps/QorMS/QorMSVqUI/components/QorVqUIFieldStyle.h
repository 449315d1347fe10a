// Entry fields on the main window's white panel: typed text in black, the
// hint (placeholder) in a grey that reads as a hint, so an empty field does
// not look filled. Style sheets in Qt 5 draw the hint in the text colour, so
// the colour follows the field's emptiness through a dynamic property.
// GUI thread only.
#pragma once

class QLineEdit;

void qorStyleEntryField(QLineEdit *edit);
