// Sizes of our own text: a factor of the desktop's font, followed when it
// changes. GUI thread only.
#pragma once

class QWidget;

// The desktop font size our own sizes are drawn for.
inline constexpr double kQorDesignPoints = 9.0;

// The widget's font at points / kQorDesignPoints times the desktop's size,
// kept so when the desktop's font changes.
void qorScaleFont(QWidget *widget, double points);
