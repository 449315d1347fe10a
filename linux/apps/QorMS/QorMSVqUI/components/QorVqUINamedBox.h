// Combo boxes named for a screen reader by what they are for. GUI thread only.
#pragma once

class QComboBox;
class QString;

// Names the box for a screen reader by name, not by the value it shows.
void qorNameBox(QComboBox *box, const QString &name);
