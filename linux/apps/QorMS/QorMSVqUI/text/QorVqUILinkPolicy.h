// QorVqUILinkPolicy: the one check applied before a link from outside text (a
// portal page, a notice, a balloon, an authentication URL) goes to the desktop's
// URL handler. Only valid http and https links with a host open; page links may
// also be mailto links with an address. Anything else is refused with a level-2
// log line naming its scheme and length, never its text. Tests swap the opener
// to record what would be opened. GUI thread only.
#pragma once

#include <functional>

#include <QUrl>

class QorVqUILinkPolicy {
public:
    enum class Kind {
        Web,   // http, https
        Page,  // http, https, mailto
    };
    using Opener = std::function<bool(const QUrl &)>;

    [[nodiscard]] static bool isAllowed(const QUrl &url, Kind kind);
    // Checks the link and hands it to the opener: true when it was handed on and
    // the opener accepted it.
    static bool open(const QUrl &url, Kind kind);
    // Replaces the opener (QDesktopServices::openUrl); an empty one restores it.
    static void setOpener(Opener opener);
};
