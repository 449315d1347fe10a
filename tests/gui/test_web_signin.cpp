// The embedded web sign-in window against pages served on 127.0.0.1 inside the
// test's namespace: the SAML result is handed back once, console errors reload
// a bounded number of times, every open starts without cookies and with the
// client's user agent, a self-signed TLS server never completes a sign-in,
// one user close of a captive-portal window gives one result, the proxy
// is read from the environment, and no page reaches the service's or the
// agent's port.
#include <QNetworkProxy>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebFrame>
#include <QtTest>

#include "QorVqUIGlobals.h"
#include "QorVqUIWebDialog.h"
#include "QorVqUIWebView.h"
#include "qor_test_sanitizer.h"

namespace {

// Upper limit in milliseconds for a wait, not a delay: the waits that use it return as soon as
// their condition holds. Builds with a sanitizer get twice the time, 30000 against 15000.
constexpr int kWaitMs = QOR_TEST_SANITIZED ? 30000 : 15000;

// All four markers sit inside one HTML comment, the form samlResult expects to be recognised. The
// same bytes serve as a served page, as form data, as a local file and as the TLS server's reply,
// so a load that should have been refused would show up as a result.
const char kResultPage[] =
    "<html><body><p>Signed in</p><!-- <saml-auth-status>1</saml-auth-status>"
    "<prelogin-cookie>c00k1e</prelogin-cookie><saml-username>ann</saml-username>"
    "<saml-slo>yes</saml-slo> --></body></html>";
// Lacks saml-slo, so three markers out of four must not count as a result.
const char kThreeMarkers[] =
    "<html><body><!-- <saml-auth-status>1</saml-auth-status><prelogin-cookie>c</prelogin-cookie>"
    "<saml-username>ann</saml-username> --></body></html>";
// The markers outside any comment are not a result.
const char kMarkersInText[] =
    "<html><body>saml-auth-status prelogin-cookie saml-username saml-slo</body></html>";

// One request as serve parsed it. A header the client did not send leaves its field empty, which
// is how a test sees that no cookie came.
struct Request {
    QByteArray path;
    QByteArray cookie;
    QByteArray userAgent;
};

// A one-request-per-connection HTTP server; each path answers a fixed page,
// or a redirect when its extra headers start with a Location.
class PageServer : public QTcpServer {
public:
    // The extra headers go straight in front of Content-Length, so a non-empty value must end in
    // \r\n or the two headers would run together.
    QMap<QByteArray, QPair<QByteArray, QByteArray>> pages;  // path -> (extra headers, body)
    QList<Request> requests;

    // The whole path is compared, query included: "/mark?xhr0" does not count as "/mark".
    int count(const QByteArray &path) const {
        int n = 0;
        for (const Request &r : requests)
            n += r.path == path;
        return n;
    }
    // Usable only after listen(), since serverPort() is 0 until then.
    QUrl url(const char *path) const {
        return QUrl(QString("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }

protected:
    // Takes the descriptor itself instead of queueing a pending connection, so
    // nextPendingConnection() has nothing to return. The socket is a child of the server and goes
    // away on disconnect, or with the server at the latest.
    void incomingConnection(qintptr fd) override {
        auto *sock = new QTcpSocket(this);
        sock->setSocketDescriptor(fd);
        connect(sock, &QTcpSocket::readyRead, this, [this, sock] { serve(sock); });
        connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
    }

private:
    void serve(QTcpSocket *sock) {
        // A request may arrive in several pieces, so each socket has its own buffer, created empty
        // on first use.
        QByteArray &buf = m_pending[sock];
        buf += sock->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        // The header block is not complete yet; the bytes stay in m_pending and the next readyRead
        // carries on from there.
        if (end < 0)
            return;
        Request req;
        // Splitting at \n leaves a \r at each line's end, which trimmed() removes below. From "GET
        // /result HTTP/1.1" the second word, /result, becomes the path; value() yields an empty
        // path for a malformed line instead of failing.
        const QList<QByteArray> lines = buf.left(end).split('\n');
        req.path = lines.value(0).split(' ').value(1);
        for (const QByteArray &line : lines) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("cookie:"))
                req.cookie = l.mid(7).trimmed();
            if (l.toLower().startsWith("user-agent:"))
                req.userAgent = l.mid(11).trimmed();
        }
        // This ends the life of the buffer that buf refers to, so buf must not be used from here
        // on. What the request needs has already been copied into req.
        m_pending.remove(sock);
        requests << req;
        // A path without an entry, such as /check or /mark, is still answered with 200 and a short
        // page; the tests use such paths only for the request they leave behind.
        const auto page = pages.value(req.path, qMakePair(QByteArray(), QByteArray("<html>none</html>")));
        const QByteArray status = page.first.startsWith("Location:") ? "302 Found" : "200 OK";
        // no-store keeps the client from answering a reload out of its cache, which would make the
        // request counts too low.
        sock->write("HTTP/1.1 " + status +
                    "\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: close\r\n" +
                    page.first + "Content-Length: " + QByteArray::number(page.second.size()) + "\r\n\r\n" +
                    page.second);
        // The socket closes only after the written reply has gone out, so nothing is cut off.
        sock->disconnectFromHost();
    }
    QHash<QTcpSocket *, QByteArray> m_pending;
};

// Listens on every address of a port and counts the bytes anyone sends; each
// connection is closed soon after, so that the sender's attempt ends.
class Tripwire : public QTcpServer {
public:
    qint64 bytes = 0;
    // Counted on accept, before any data, so a bare connect that sends nothing is noticed too.
    int connections = 0;

protected:
    void incomingConnection(qintptr fd) override {
        auto *sock = new QTcpSocket(this);
        sock->setSocketDescriptor(fd);
        ++connections;
        bytes += sock->readAll().size();
        // readAll() empties the socket, so no byte is added twice however the data is split up.
        connect(sock, &QTcpSocket::readyRead, this, [this, sock] { bytes += sock->readAll().size(); });
        connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
        // The socket is the timer's context object: if it is deleted within the 200 ms, the call
        // is dropped instead of reaching a dead pointer.
        QTimer::singleShot(200, sock, [sock] { sock->disconnectFromHost(); });
    }
};

// TLS on a self-signed certificate; counts requests that got through.
class TlsServer : public QTcpServer {
public:
    // Certificate and key must be set before the first connection, because incomingConnection
    // copies them into each socket.
    QSslCertificate cert;
    QSslKey key;
    int decrypted = 0;
    int handshakes = 0;

protected:
    void incomingConnection(qintptr fd) override {
        auto *sock = new QSslSocket(this);
        sock->setSocketDescriptor(fd);
        sock->setLocalCertificate(cert);
        sock->setPrivateKey(key);
        connect(sock, &QSslSocket::encrypted, this, [this] { ++handshakes; });
        // On an encrypted socket readyRead announces plain text, so this runs only for a client
        // that went through with the handshake despite the certificate.
        connect(sock, &QSslSocket::readyRead, this, [this, sock] {
            if (sock->readAll().contains("\r\n\r\n")) {
                ++decrypted;
                // The reply is a full sign-in result, so accepting the certificate would also show
                // as a samlResponse. sizeof counts the closing NUL, hence the minus one in the
                // length.
                sock->write(QByteArray("HTTP/1.1 200 OK\r\nContent-Length: ") +
                            QByteArray::number(int(sizeof(kResultPage) - 1)) + "\r\n\r\n" + kResultPage);
            }
        });
        connect(sock, &QSslSocket::disconnected, sock, &QObject::deleteLater);
        // Comes last: the handshake needs the certificate and key, and the handlers must be
        // connected before it can finish.
        sock->startServerEncryption();
    }
};

}  // namespace

// Qt Test runs the private slots in order, initTestCase first and cleanupTestCase last; a slot
// named with _data supplies the rows for the test it is named after. Each test makes its own
// dialog, but all share one page server.
class TestWebSignin : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Its request list grows over the whole run and is not cleared, so a test that counts requests
    // for a path used more than once takes the count beforehand and compares the difference.
    PageServer m_server;

    // Opens and waits for the view's next finished load; its ok value.
    bool openAndWait(QorVqUIWebDialog &dlg, int kind, const QString &method, const QString &data) {
        // The spy must exist before the open, or a load that finishes inside openWebView would be
        // missed. Kind 2 is a SAML sign-in and 3 a captive portal; with REDIRECT the data is an
        // address, with POST it is the page itself.
        QSignalSpy loaded(dlg.webView(), &QWebView::loadFinished);
        dlg.setupWebView(kind, method, data);
        dlg.openWebView();
        // A form page may finish inside openWebView.
        if (loaded.isEmpty() && !loaded.wait(15000))
            return false;
        // Only the first finished load counts, even if reloads follow it. False stands for a
        // failed load as well as for none within the time limit.
        return loaded.first().first().toBool();
    }

    // Waits until n loads have ended, then runs the work they posted (a
    // reload a page's console error asks for is posted).
    static bool waitLoads(QSignalSpy &finished, int n) {
        // Waits for at least n, while the return value demands exactly n: one load too many that
        // ends during the posted work makes the result false.
        if (!QTest::qWaitFor([&] { return finished.count() >= n; }, kWaitMs))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return finished.count() == n;
    }

private Q_SLOTS:
    void initTestCase() {
        qorInitResources();
        QVERIFY(m_home.isValid());
        // Set before any dialog exists, so that whatever is looked up under HOME lands in a
        // temporary folder that is removed with this object.
        qputenv("HOME", m_home.path().toUtf8());
        for (const char *v : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            qunsetenv(v);
        m_server.pages["/result"] = qMakePair(QByteArray(), QByteArray(kResultPage));
        m_server.pages["/three"] = qMakePair(QByteArray(), QByteArray(kThreeMarkers));
        m_server.pages["/text"] = qMakePair(QByteArray(), QByteArray(kMarkersInText));
        // Calling a method on null throws, and the uncaught exception is reported on the console:
        // this is the error that asks for a reload.
        m_server.pages["/scripterror"] =
            qMakePair(QByteArray(), QByteArray("<html><body><script>null.f();</script></body></html>"));
        m_server.pages["/lowercase"] = qMakePair(
            QByteArray(),
            QByteArray("<html><body><script>console.log('an error, in lower case');</script></body></html>"));
        m_server.pages["/setcookie"] = qMakePair(QByteArray("Set-Cookie: sid=first-sign-in; Path=/\r\n"),
                                                 QByteArray("<html>cookie set</html>"));
        // Port 0 lets the system choose a free port. The data functions run after this slot, so
        // the addresses they build already hold the real port.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
    }

    void samlResult_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("results");
        QTest::newRow("four markers, redirect") << 2 << "REDIRECT" << m_server.url("/result").toString() << 1;
        QTest::newRow("four markers, form page") << 2 << "POST" << QString(kResultPage) << 1;
        QTest::newRow("three markers") << 2 << "REDIRECT" << m_server.url("/three").toString() << 0;
        QTest::newRow("markers outside the comment")
            << 2 << "REDIRECT" << m_server.url("/text").toString() << 0;
        // The very page that gives a result for kind 2 gives none for kind 3: markers count only
        // in a SAML window.
        QTest::newRow("captive portal page") << 3 << "REDIRECT" << m_server.url("/result").toString() << 0;
    }
    void samlResult() {
        QFETCH(int, kind);
        QFETCH(QString, method);
        QFETCH(QString, data);
        QFETCH(int, results);
        QorVqUIWebDialog dlg;
        QSignalSpy result(&dlg, &QorVqUIWebDialog::samlResponse);
        QVERIFY(openAndWait(dlg, kind, method, data));
        // Compared without a further wait, so the result must have been handed over by the time
        // the end of the load has been handled.
        QCOMPARE(result.count(), results);
        // The window hides itself once it has its result and otherwise stays open for the user.
        QCOMPARE(dlg.isWebViewVisible(), results == 0);
        if (results) {
            QVERIFY(result.first().first().toString().contains("<prelogin-cookie>c00k1e</prelogin-cookie>"));
        }
        // Only a page that came from the server is loaded again here; the form page was passed in
        // as text.
        if (results && method == "REDIRECT") {
            // The result page loading again in the hidden view sends nothing more.
            QSignalSpy loaded(dlg.webView(), &QWebView::loadFinished);
            dlg.webView()->reload();
            QVERIFY(loaded.wait(15000));
            QCOMPARE(result.count(), 1);
        }
    }

    void onlyWebAddressesOpen() {
        QorVqUIWebDialog dlg;
        // The file holds a complete result, so opening it by mistake would be caught by the count
        // at the end.
        QFile local(m_home.path() + "/result.html");
        QVERIFY(local.open(QIODevice::WriteOnly) && local.write(kResultPage) > 0);
        local.close();
        QSignalSpy result(&dlg, &QorVqUIWebDialog::samlResponse);
        for (const QString &url :
             {QUrl::fromLocalFile(local.fileName()).toString(), QString("qrc:/primary_style.qss"),
              QString("not a url at all ::"), QString()}) {
            // One dialog takes all the refused addresses in turn: a refusal must leave it fit for
            // the next open.
            dlg.setupWebView(2, "REDIRECT", url);
            dlg.openWebView();
            QVERIFY2(!dlg.isWebViewVisible(), qPrintable(url));
        }
        // The method name is matched by case: "post" is refused although "POST" is accepted.
        dlg.setupWebView(2, "post", kResultPage);
        dlg.openWebView();
        QVERIFY(!dlg.isWebViewVisible());
        // A page opened behind them loads while no result came of them.
        QVERIFY(openAndWait(dlg, 2, "REDIRECT", m_server.url("/text").toString()));
        QCOMPARE(result.count(), 0);
    }

    void consoleErrorsReloadAtMostThrice() {
        QorVqUIWebDialog dlg;
        // Both spies watch the view through all three opens, so their counts add up: perOpen, then
        // 2 * perOpen, then one more.
        QSignalSpy started(dlg.webView(), &QWebView::loadStarted);
        QSignalSpy finished(dlg.webView(), &QWebView::loadFinished);
        const int before = m_server.count("/scripterror");
        // The first load plus its reloads. With three reloads allowed that makes 4 requests for
        // one open and 8 after the second.
        const int perOpen = 1 + QorVqUIWebDialog::kMaxReloads;
        QVERIFY(openAndWait(dlg, 2, "REDIRECT", m_server.url("/scripterror").toString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.count("/scripterror") - before, perOpen, kWaitMs);
        // The last load's error asked for one more reload, refused by the
        // time that load has ended and posted work has run.
        QVERIFY(waitLoads(finished, perOpen));
        // As many loads started as ended, so no further reload is under way unnoticed.
        QCOMPARE(started.count(), perOpen);
        QCOMPARE(m_server.count("/scripterror") - before, perOpen);

        // The count starts again with the next open.
        QVERIFY(openAndWait(dlg, 2, "REDIRECT", m_server.url("/scripterror").toString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_server.count("/scripterror") - before, 2 * perOpen, kWaitMs);
        QVERIFY(waitLoads(finished, 2 * perOpen));
        QCOMPARE(started.count(), 2 * perOpen);

        // "error" in lower case is no reason to reload.
        QVERIFY(openAndWait(dlg, 2, "REDIRECT", m_server.url("/lowercase").toString()));
        QVERIFY(waitLoads(finished, 2 * perOpen + 1));
        QCOMPARE(started.count(), 2 * perOpen + 1);
        QCOMPARE(m_server.count("/lowercase"), 1);
    }

    void eachOpenStartsWithoutCookies() {
        QorVqUIWebDialog dlg;
        QVERIFY(openAndWait(dlg, 3, "REDIRECT", m_server.url("/setcookie").toString()));
        // Within one open the cookie is kept (the jar works)...
        QSignalSpy loaded(dlg.webView(), &QWebView::loadFinished);
        // Loads directly in the view, without setupWebView and openWebView, so this still belongs
        // to the same open and keeps its cookie.
        dlg.webView()->load(m_server.url("/check"));
        QVERIFY(loaded.wait(15000));
        QCOMPARE(m_server.requests.last().path, QByteArray("/check"));
        QCOMPARE(m_server.requests.last().cookie, QByteArray("sid=first-sign-in"));
        // ...and the next open has none of it.
        QVERIFY(openAndWait(dlg, 2, "REDIRECT", m_server.url("/check").toString()));
        // The path is checked first so that the cookie below is known to belong to this request
        // and not to an earlier one.
        QCOMPARE(m_server.requests.last().path, QByteArray("/check"));
        QCOMPARE(m_server.requests.last().cookie, QByteArray());

        const QByteArray agent = m_server.requests.last().userAgent;
        // The prefix is 18 characters long, so a size above 30 demands at least 13 more: the
        // engine's own part must follow the client's name.
        QVERIFY2(agent.startsWith("QOR Corvane/6.2.6 ") && agent.size() > 30, agent.constData());
        QVERIFY(agent.contains("AppleWebKit"));
    }

    void selfSignedTlsNeverCompletes() {
        const QString key = m_home.path() + "/key.pem";
        const QString crt = m_home.path() + "/cert.pem";
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        // openssl writes its progress to standard error, which is discarded; with this channel
        // mode its standard output is passed on.
        openssl.setStandardErrorFile(QProcess::nullDevice());
        // The address in subjectAltName matches the one in the URL, so the host name check has
        // nothing to object to and the missing trust is what remains. -nodes leaves the key
        // unencrypted, so QSslKey can read it without a passphrase.
        openssl.start("openssl",
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days",
                       "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        QVERIFY(openssl.waitForFinished(60000));
        QCOMPARE(openssl.exitCode(), 0);
        TlsServer tls;
        QFile kf(key), cf(crt);
        QVERIFY(kf.open(QIODevice::ReadOnly) && cf.open(QIODevice::ReadOnly));
        tls.key = QSslKey(kf.readAll(), QSsl::Rsa);
        tls.cert = QSslCertificate(cf.readAll());
        // A file that cannot be parsed gives a null object. The handshake would then fail for that
        // reason, and the test would pass without having shown anything.
        QVERIFY(!tls.key.isNull() && !tls.cert.isNull());
        QVERIFY(tls.listen(QHostAddress::LocalHost, 0));

        QorVqUIWebDialog dlg;
        QSignalSpy result(&dlg, &QorVqUIWebDialog::samlResponse);
        const QString url = QString("https://127.0.0.1:%1/result").arg(tls.serverPort());
        QVERIFY(!openAndWait(dlg, 2, "REDIRECT", url));
        // Whatever the client sent was read once the server saw its
        // connections end.
        QTRY_VERIFY_WITH_TIMEOUT(tls.findChildren<QSslSocket *>().isEmpty(), kWaitMs);
        QCOMPARE(result.count(), 0);
        QCOMPARE(tls.decrypted, 0);
    }

    void oneUserCloseGivesOneResult() {
        QorVqUIWebDialog dlg;
        int results = 0;
        // As the connect command does: its handler closes the window itself.
        connect(&dlg, &QorVqUIWebDialog::closeWebDialog, this, [&] {
            ++results;
            dlg.closeView();
        });
        QVERIFY(openAndWait(dlg, 3, "POST", "<html>captive portal</html>"));
        QVERIFY(dlg.isWebViewVisible());
        dlg.webView()->close();  // the user's close button
        // No wait in between: the result must arrive while close() is still running.
        QCOMPARE(results, 1);
        QVERIFY(!dlg.isWebViewVisible());

        // A close through closeView is the caller's own: no result.
        QVERIFY(openAndWait(dlg, 3, "POST", "<html>captive portal</html>"));
        dlg.closeView();
        QCOMPARE(results, 1);
        // A SAML window closed by the user gives none either.
        QVERIFY(openAndWait(dlg, 2, "POST", "<html>sign in</html>"));
        dlg.webView()->close();
        QCOMPARE(results, 1);
    }

    // A SAML sign-in that ends without its result gives one signInAbandoned:
    // closed by the user (close button or Escape) or refused at its open.
    // A close by the caller, and any close after the result, give none.
    void samlWindowLeftWithoutResult_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("abandoned");
        QTest::newRow("close button") << "close" << 1;
        QTest::newRow("Escape") << "escape" << 1;
        QTest::newRow("Escape, then close") << "escape,close" << 1;
        QTest::newRow("closeView") << "closeView" << 0;
        QTest::newRow("result, then close") << "result" << 0;
        QTest::newRow("refused address") << "refused" << 1;
        QTest::newRow("refused method") << "method" << 1;
        QTest::newRow("captive portal closed") << "portal" << 0;
    }
    void samlWindowLeftWithoutResult() {
        QFETCH(QString, how);
        QFETCH(int, abandoned);
        QorVqUIWebDialog dlg;
        // The spies are set up before the open because a refusal is reported from within it, and
        // the counts are compared at the end without waiting.
        QSignalSpy spy(&dlg, &QorVqUIWebDialog::signInAbandoned);
        QSignalSpy closes(&dlg, &QorVqUIWebDialog::closeWebDialog);
        if (how == "refused" || how == "method") {
            dlg.setupWebView(2, how == "method" ? "post" : "REDIRECT", "file:///etc/passwd");
            dlg.openWebView();
            QVERIFY(!dlg.isWebViewVisible());
        } else {
            // In the "result" row the page is already a finished sign-in, so the window is hidden
            // before close() is called on it below.
            QVERIFY(openAndWait(dlg, how == "portal" ? 3 : 2, "POST",
                                how == "result" ? QString(kResultPage) : QString("<html>sign in</html>")));
            // Escape alone must hide the window. Both Escape rows then go on to close() below, and
            // this second close of a hidden view must not add another signal.
            if (how.startsWith("escape")) {
                QTest::keyClick(dlg.webView(), Qt::Key_Escape);
                QVERIFY(!dlg.isWebViewVisible());
            }
            if (how == "closeView")
                dlg.closeView();
            else
                dlg.webView()->close();
        }
        QCOMPARE(spy.count(), abandoned);
        // closeWebDialog belongs to the captive portal, signInAbandoned to the SAML window; no row
        // expects both.
        QCOMPARE(closes.count(), how == "portal" ? 1 : 0);
    }

    void proxyFromEnvironment_data() {
        QTest::addColumn<QStringList>("env");  // name=value pairs
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        const int none = QNetworkProxy::NoProxy, http = QNetworkProxy::HttpProxy;
        QTest::newRow("nothing set") << QStringList() << none << "" << 0 << ""
                                     << "";
        // The HTTPS variables come before the HTTP ones.
        QTest::newRow("https wins") << QStringList{"HTTPS_PROXY=a.example:1", "HTTP_PROXY=b.example:2"}
                                    << http << "a.example" << 1 << ""
                                    << "";
        // A variable that is set but empty counts as not set, so the search goes on to the
        // lower-case name.
        QTest::newRow("empty upper case")
            << QStringList{"HTTPS_PROXY=", "https_proxy=c.example:3"} << http << "c.example" << 3 << ""
            << "";
        QTest::newRow("http only") << QStringList{"http_proxy=d.example:4"} << http << "d.example" << 4 << ""
                                   << "";
        QTest::newRow("user and password")
            << QStringList{"HTTPS_PROXY=http://u:p@e.example:8080/"} << http << "e.example" << 8080 << "u"
            << "p";
        // An unusable value still gives an HTTP proxy, with an empty host and port 0. That differs
        // from "nothing set", which gives NoProxy.
        QTest::newRow("https scheme")
            << QStringList{"HTTPS_PROXY=https://f.example:8080"} << http << "" << 0 << ""
            << "";
        QTest::newRow("user without password")
            << QStringList{"HTTPS_PROXY=u@g.example:8080"} << http << "" << 0 << ""
            << "";
        // The host is kept and only the port falls to 0.
        QTest::newRow("port not a number")
            << QStringList{"HTTPS_PROXY=h.example:x"} << http << "h.example" << 0 << ""
            << "";
    }
    void proxyFromEnvironment() {
        QFETCH(QStringList, env);
        QFETCH(int, type);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, password);
        // The name is the part before the first '=' and the value everything after it, so a value
        // may itself contain '='.
        for (const QString &e : env)
            qputenv(e.section('=', 0, 0).toLatin1(), e.section('=', 1).toUtf8());
        const QNetworkProxy proxy = QorVqUIWebDialog::proxyFromEnv();
        // Cleared before the comparisons: a failing QCOMPARE leaves the function at once, and the
        // variables would then leak into the next row.
        for (const char *v : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            qunsetenv(v);
        QCOMPARE(int(proxy.type()), type);
        QCOMPARE(proxy.hostName(), host);
        QCOMPARE(int(proxy.port()), port);
        QCOMPARE(proxy.user(), user);
        QCOMPARE(proxy.password(), password);
    }

    // A page reaches neither the service's port nor the agent's, whatever
    // form of a loopback address, name, scheme, route or redirect it tries.
    // Each attempt reports its end to the page server, so the wait is for
    // every attempt to have ended.
    void pageNeverReachesLocalPorts() {
        Tripwire service;
        Tripwire agent;
        // The ports are fixed, so both must be free. Any listens on IPv4 and IPv6 alike, which
        // lets the [::1] targets arrive if nothing stops them.
        QVERIFY(service.listen(QHostAddress::Any, 4767));
        QVERIFY(agent.listen(QHostAddress::Any, 4769));
        m_server.pages["/to-service"] =
            qMakePair(QByteArray("Location: http://127.0.0.1:4767/r\r\n"), QByteArray());
        m_server.pages["/to-agent"] =
            qMakePair(QByteArray("Location: http://[::1]:4769/r\r\n"), QByteArray());
        const QStringList targets = {
            "http://127.0.0.1:4767/",
            "http://127.0.0.1:4769/",
            "http://localhost:4767/",
            "http://LOCALHOST.:4769/",
            "http://127.1.2.3:4767/",
            "http://127.1:4769/",
            "http://[::1]:4767/",
            "http://[::ffff:127.0.0.1]:4769/",
            "http://0.0.0.0:4767/",
            "http://2130706433:4769/",
            "http://0x7f000001:4767/",
            "http://0177.0.0.1:4769/",
            "https://127.0.0.1:4767/",
            "http://127.0.0.1:04769/",
            m_server.url("/to-service").toString(),
            m_server.url("/to-agent").toString(),
        };
        const QString mark = m_server.url("/mark").toString();
        // done() reports an ended attempt by requesting /mark; only the request's arrival matters,
        // not its answer.
        QString script = QStringLiteral(
                             "var mark = '%1';\n"
                             "function done(what) { var x = new XMLHttpRequest();"
                             " x.open('GET', mark + '?' + what); x.send(); }\n")
                             .arg(mark);
        int attempts = 0;
        for (const QString &target : targets) {
            // onloadend fires on success and on failure, so a blocked request reports too. The
            // target goes in for %1 first and must not contain a place marker itself, or the
            // second arg() would fill it.
            script += QStringLiteral(
                          "(function() { var x = new XMLHttpRequest(); x.onloadend = function() {"
                          " done('xhr%2'); }; x.open('POST', '%1'); x.send('secret-body'); })();\n")
                          .arg(target)
                          .arg(attempts);
            script += QStringLiteral(
                          "(function() { var i = new Image(); i.onload = i.onerror = function() {"
                          " done('img%2'); }; i.src = '%1' + 'x.png'; })();\n")
                          .arg(target)
                          .arg(attempts);
            // One for the XMLHttpRequest and one for the image. 16 targets make 32 attempts.
            attempts += 2;
        }
        // Adds a form post, two WebSockets and a worker. The sent flag keeps the frame's first,
        // empty load from counting as the form's end, and once keeps an error followed by a close
        // from reporting twice. Where the engine has no WebSocket or Worker, the attempt reports
        // at once, so the total stays the same.
        script += QStringLiteral(
            "(function() { var f = document.createElement('iframe'); f.name = 'sink';"
            " document.body.appendChild(f); f.onload = function() { if (f.sent) done('form'); };"
            " var form = document.createElement('form'); form.method = 'POST'; form.target = 'sink';"
            " form.action = 'http://127.0.0.1:4767/form'; var v = document.createElement('input');"
            " v.name = 'v'; v.value = 'secret-form'; form.appendChild(v); document.body.appendChild(form);"
            " f.sent = true; form.submit(); })();\n"
            "function socket(from, what, address) { var S = from.WebSocket;"
            " if (typeof S != 'function') { done(what); return; }"
            " try { var w = new S(address); var once = false;"
            " w.onerror = w.onclose = function() { if (!once) { once = true; done(what); } }; }"
            " catch (e) { done(what); } }\n"
            "socket(window, 'ws', 'ws://127.0.0.1:4769/');\n"
            "(function() { var f = document.createElement('iframe'); document.body.appendChild(f);"
            " socket(f.contentWindow, 'ws-frame', 'ws://localhost:4767/'); })();\n"
            "(function() { if (typeof Worker != 'function') { done('worker'); return; }"
            " var code = \"var w = new WebSocket('ws://127.0.0.1:4767/'); w.onerror = w.onclose ="
            " function() { postMessage(1); };\";"
            " var worker = new Worker(URL.createObjectURL(new Blob([code])));"
            " worker.onmessage = worker.onerror = function() { done('worker'); }; })();\n");
        // The form, the two sockets and the worker bring the total to 36.
        attempts += 4;
        const QString page =
            QStringLiteral("<html><body><p>Sign in</p><script>%1</script></body></html>").arg(script);
        const int before = m_server.requests.size();
        // Counts only the marks that arrived after before was taken. It counts requests, not
        // different names, so each attempt must report once.
        auto ended = [&] {
            int n = 0;
            for (int i = before; i < m_server.requests.size(); ++i)
                n += m_server.requests[i].path.startsWith("/mark?");
            return n;
        };
        QorVqUIWebDialog dlg;
        dlg.setupWebView(3, "POST", page);
        dlg.openWebView();
        // Waiting runs the event loop, which the page server and both listeners need in order to
        // accept connections in this thread.
        QVERIFY2(QTest::qWaitFor([&] { return ended() >= attempts; }, kWaitMs),
                 qPrintable(QString("%1 of %2 attempts ended").arg(ended()).arg(attempts)));
        // Whatever is still on its way to a listener would arrive here.
        (void)QTest::qWaitFor([&] { return service.connections + agent.connections > 0; }, 1000);
        QCOMPARE(service.connections, 0);
        QCOMPARE(agent.connections, 0);
        QCOMPARE(service.bytes + agent.bytes, qint64(0));
        dlg.closeView();
    }

    // The application proxy is valid for the whole process, so it is put back to none when the
    // tests are over.
    void cleanupTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy)); }
};

// Supplies main() with an application object and runs the slots. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestWebSignin)
#include "test_web_signin.moc"
