// Status lines told to a screen reader when they change, through the
// window's announcer: Qt 5 leaves alert events off the accessibility bus,
// but a reader says an alert as it shows, whatever has the focus. Each
// window holds one empty, unlaid-out announcer in the alert role
// (QorVqUIAnnouncerAccessible.h), named by the last lines told; it is told
// shown each time that changes, its new name told first
// (QorVqUIAnnounceNameFirst.h). A status line itself is re-shown at every
// redraw, so it cannot carry the alert. GUI thread only.
#pragma once

#include <initializer_list>

class QLabel;

// Tells a screen reader the text of each shown line whose text changed
// since it was last told: a name change, an alert for an error line, and
// the changed lines together through the window's announcer.
void qorAnnounceLines(std::initializer_list<QLabel *> lines, QLabel *errorLine = nullptr);
