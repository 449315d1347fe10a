/*
 * Stands between embedded pages and the network and turns away requests to two local listener
 * ports. createRequest asks refused about the address, then either passes the request to the base
 * class or returns a RefusedReply, which reports its failure from the event loop. Web sockets and
 * workers are handled apart, by guardScripts, which removes their constructors from the page's
 * frames.
 */
#include "QorVqUIWebNetwork.h"

#include <QNetworkReply>
#include <QTimer>
#include <QUrl>
#include <QWebFrame>
#include <QWebPage>

#include "QorVqUISocket.h"
#include "qor_debug.h"

namespace {

constexpr int kServicePort = 4767;

// A reply that fails at once, with nothing sent anywhere.
class RefusedReply : public QNetworkReply {
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent) {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        setOpenMode(QIODevice::ReadOnly);
        setError(ContentAccessDenied, QStringLiteral("Refused"));
        setFinished(true);
        // Its owner connects after createRequest returns.
        QTimer::singleShot(0, this, [this] {
            emit errorOccurred(ContentAccessDenied);
            emit finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

// Run as a frame's window object is made, before any script of its document.
const char kNoSockets[] =
    "(function () {"
    " ['WebSocket', 'Worker', 'SharedWorker'].forEach(function (name) {"
    "  try { Object.defineProperty(window, name, {value: undefined, writable: false, configurable: false}); }"
    "  catch (e) {}"
    " });"
    "})();";

// A new document gets a new window object, so the script has to run on each signal, not just once.
void guardFrame(QWebFrame *frame) {
    QObject::connect(frame, &QWebFrame::javaScriptWindowObjectCleared, frame,
                     [frame] { frame->evaluateJavaScript(QString::fromLatin1(kNoSockets)); });
}

}  // namespace

void QorVqUIWebNetwork::guardScripts(QWebPage *page) {
    // The main frame exists already, so it is guarded directly; call this before loading, as child
    // frames made earlier are missed.
    guardFrame(page->mainFrame());
    QObject::connect(page, &QWebPage::frameCreated, page, [](QWebFrame *frame) { guardFrame(frame); });
}

void QorVqUIWebNetwork::guard(QWebPage *page) {
    // The page is the manager's parent, so the manager is deleted with it.
    page->setNetworkAccessManager(new QorVqUIWebNetwork(page));
    guardScripts(page);
}

QorVqUIWebNetwork::QorVqUIWebNetwork(QObject *parent) : QNetworkAccessManager(parent) {
    // A redirect is followed by the page, through createRequest, never here.
    setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

bool QorVqUIWebNetwork::refused(const QUrl &url) {
    const QString scheme = url.scheme();
    // An https address without a port is tested as 443 and passes; one that names 4767 is refused
    // under any scheme.
    const int defaultPort = scheme == QLatin1String("https") || scheme == QLatin1String("wss") ? 443 : 80;
    const int port = url.port(defaultPort);
    return port == kServicePort || port == QorVqUISocket::kPort;
}

QNetworkReply *QorVqUIWebNetwork::createRequest(Operation op, const QNetworkRequest &request,
                                                QIODevice *data) {
    if (!refused(request.url()))
        return QNetworkAccessManager::createRequest(op, request, data);
    // port() needs no default here: the assumed 443 and 80 are not refused, so the address named
    // its port.
    QOR_ERROR("QorVqUIWebNetwork: refused a page's request to port %d\n", request.url().port());
    return new RefusedReply(op, request, this);
}
