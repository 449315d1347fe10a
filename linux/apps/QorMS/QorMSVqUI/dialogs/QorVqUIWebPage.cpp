/*
 * Hooks into the embedded browser engine at two points: the identity it gives to sites and the
 * console output of their scripts.
 */
#include "QorVqUIWebPage.h"

#include "qor_debug.h"

namespace {

// The client's version as it introduces itself to sign-in pages.
constexpr int kVersionMajor = 6;
constexpr int kVersionMinor = 2;
constexpr int kVersionPatch = 6;

}  // namespace

void QorVqUIWebPage::javaScriptConsoleMessage(const QString &message, int, const QString &) {
    QOR_DEBUG("QorVqUIWebPage::javaScriptConsoleMessage: JavaScript: %s\n", message.toUtf8().constData());
    // The match is case-sensitive: "TypeError: x" asks for a reload, "error" does not.
    if (message.contains(QLatin1String("Error")))
        emit reloadPage();
}

QString QorVqUIWebPage::userAgentForUrl(const QUrl &url) const {
    const QString engine =
        m_csDefaultUserAgent.isEmpty() ? QWebPage::userAgentForUrl(url) : m_csDefaultUserAgent;
    // Yields "QOR Corvane/6.2.6 " followed by the engine's text; the trailing space separates the
    // two.
    return QStringLiteral("QOR Corvane") +
           QStringLiteral("/%1.%2.%3 ").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionPatch) + engine;
}
