/*
 * Sends the name change first; a show event follows by hand only for an announcer already visible,
 * and none while its window is hidden.
 */
#include "QorVqUIAnnounceNameFirst.h"

#include <QWidget>

#include "QorVqUIAnnounceHook.h"

void qorTellAnnouncerChanged(QWidget *announcer) {
    qorTellReader(announcer, QAccessible::NameChanged);
    if (announcer->isHidden()) {
        announcer->show();
        if (announcer->isVisible())
            return;  // shown now: Qt told it
    }
    if (announcer->isVisible())
        qorTellReader(announcer, QAccessible::ObjectShow);
}
