/*
 * Builds each event on the stack and hands it to one process-wide hook or to Qt, so a hook must
 * not keep the pointer.
 */
#include "QorVqUIAnnounceHook.h"

#include <QAccessibleEvent>

namespace {

QorAnnounceHook g_announceHook = nullptr;

}  // namespace

void qorTellReader(QObject *object, QAccessible::Event type) {
    QAccessibleEvent event(object, type);
    if (g_announceHook)
        g_announceHook(&event);
    else
        QAccessible::updateAccessibility(&event);
}

void qorSetAnnounceHookForTest(QorAnnounceHook hook) {
    g_announceHook = hook;
}
