// How a changed announcer is told to a screen reader. A reader keeps each
// object's name from the last time it read it or was told it changed, and
// says an alert's name as the alert shows: told only shown, it would say
// the text the announcer had before. GUI thread only.
#pragma once

class QWidget;

// Tells the reader the announcer's new name, then shows it: by showing it
// when it is hidden (Qt tells that showing itself, with its window's when
// the window is hidden), else by telling it shown again.
void qorTellAnnouncerChanged(QWidget *announcer);
