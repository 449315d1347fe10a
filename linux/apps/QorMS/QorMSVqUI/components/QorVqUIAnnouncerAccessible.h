// The accessible interface of a window's announcer (QorVqUIAnnouncer.h): an
// object in the alert role named by the text it says. GUI thread only.
#pragma once

class QWidget;

// The properties that make a widget an announcer and hold what it says.
inline constexpr char kQorAnnouncer[] = "qorAnnouncer";
inline constexpr char kQorAnnouncerSaid[] = "qorSaid";

// Makes Qt give every announcer this interface (once, before the first one
// is asked for it).
void qorInstallAnnouncerAccessible();
