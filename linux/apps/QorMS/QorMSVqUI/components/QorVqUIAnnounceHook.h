// Where the events told to a screen reader go: the accessibility bus, or a
// test's hook. GUI thread only.
#pragma once

#include <QAccessible>

class QAccessibleEvent;
class QObject;

// Tells the reader an event of `type` about `object`.
void qorTellReader(QObject *object, QAccessible::Event type);

// Where the told events go instead of the reader (tests: the offscreen
// platform has no accessibility bridge, and Qt hands its update handler
// nothing without one); null restores the reader. Events Qt tells itself
// (a widget shown) never reach the hook.
using QorAnnounceHook = void (*)(QAccessibleEvent *event);
void qorSetAnnounceHookForTest(QorAnnounceHook hook);
