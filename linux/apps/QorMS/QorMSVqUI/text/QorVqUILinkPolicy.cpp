/*
 * Tests a link's scheme and the part that scheme needs, then passes it to the replaceable opener
 * or, when none is set, to the desktop.
 */
#include "QorVqUILinkPolicy.h"

#include <QDesktopServices>

#include "qor_debug.h"
#include "qor_mask.h"

namespace {

// Kept in a function-local static, built on first use and empty until setOpener() fills it.
QorVqUILinkPolicy::Opener &opener() {
    static QorVqUILinkPolicy::Opener fn;
    return fn;
}

}  // namespace

bool QorVqUILinkPolicy::isAllowed(const QUrl &url, Kind kind) {
    if (!url.isValid() || url.isRelative())
        return false;
    // QUrl keeps schemes in lower case.
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (kind == Kind::Page && scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return false;
}

bool QorVqUILinkPolicy::open(const QUrl &url, Kind kind) {
    if (!isAllowed(url, kind)) {
        // The scheme is limited to QUrl's scheme characters; the rest is not echoed.
        QOR_ERROR("Refused to open a link of scheme \"%s\" (%d characters)\n",
                  url.scheme().left(16).toLatin1().constData(), url.toString().size());
        return false;
    }
    // The level is tested first so the masked copy is built only when it will be logged.
    if (g_qor_log_level >= QOR_LOG_DEBUG) {
        const CString masked =
            qor_mask_url_credentials(url.toString(QUrl::FullyEncoded).toUtf8().constData());
        QOR_DEBUG("Opening link %s\n", masked.GetString());
    }
    return opener() ? opener()(url) : QDesktopServices::openUrl(url);
}

void QorVqUILinkPolicy::setOpener(Opener fn) {
    opener() = std::move(fn);
}
