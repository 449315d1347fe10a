// QorVqUIWebNetwork: the network access of every embedded web page. A request
// to port 4767 or 4769 (the system service's and the agent's listeners) is
// refused before any connection, whatever the host is written as: a name,
// any loopback or unspecified address in any notation, or a redirect's
// target, since a name may resolve to this machine. The page gets a reply
// that fails with ContentAccessDenied; the refusal is logged with the port,
// never the address. Everything else goes out as the base class sends it.
// Web sockets and workers (whose sockets the engine opens itself, past the
// manager) are taken from every frame of a guarded page before its scripts
// run. GUI thread only.
#pragma once

#include <QNetworkAccessManager>

class QWebFrame;
class QWebPage;

class QorVqUIWebNetwork : public QNetworkAccessManager {
    Q_OBJECT
public:
    explicit QorVqUIWebNetwork(QObject *parent = nullptr);

    // True when a page must not reach the address.
    [[nodiscard]] static bool refused(const QUrl &url);
    // Takes web sockets and workers from every frame the page shows.
    static void guardScripts(QWebPage *page);
    // A manager of this kind for the page, and its scripts guarded.
    static void guard(QWebPage *page);

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override;
};
