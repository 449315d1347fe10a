#include "QorVqUIDefaultBrowser.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrl>

#include "qor_debug.h"
#include "qor_mask.h"

namespace {

const char kPageDir[] = "Vq_HTML";

// The page folder under HOME, which the agent makes at its start; a link in
// its place or a folder of another user is refused. -1 on failure.
int OpenPageDir(const QByteArray &home) {
    const int homeFd = ::open(home.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeFd < 0)
        return -1;
    const int fd = openat(homeFd, kPageDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(homeFd);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != geteuid())) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const QByteArray &data) {
    qint64 done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes the page whole into a new 0600 file beside it and renames that over
// the page: a link at the page path is replaced, never followed.
bool WritePage(int dirFd, const char *name, const QByteArray &data) {
    QByteArray temp;
    int fd = -1;
    for (int i = 0; i < 8 && fd < 0; ++i) {
        temp = QByteArray(".") + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The mask may have narrowed the mode further; the browser must read it.
    bool ok = fchmod(fd, 0600) == 0 && WriteAll(fd, data);
    ok = close(fd) == 0 && ok;
    ok = ok && renameat(dirFd, temp.constData(), dirFd, name) == 0;
    if (!ok)
        unlinkat(dirFd, temp.constData(), 0);
    return ok;
}

// A sign-in address that may go to the desktop's URL handler: https with a host.
bool IsHttpsUrl(const QString &request) {
    if (!request.startsWith(QLatin1String("https")))
        return false;
    const QUrl url(request, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

bool QorVqUIDefaultBrowser::start(const QString &method, const QString &request) {
    return open("start", "saml.html", method, request);
}

bool QorVqUIDefaultBrowser::logout(const QString &method, const QString &request) {
    return open("logout", "saml_logout.html", method, request);
}

bool QorVqUIDefaultBrowser::open(const char *what, const char *pageName, const QString &method,
                                 const QString &request) {
    const QString home = QDir::homePath();
    const QString path =
        home + QLatin1String("/") + QLatin1String(kPageDir) + QLatin1String("/") + QLatin1String(pageName);
    const bool redirect = method == QLatin1String("REDIRECT");
    if (g_qor_log_level >= QOR_LOG_DEBUG) {
        // The request carries the sign-in's one-time values: an address is
        // shown scrubbed, a page by its size.
        const QByteArray shown = redirect
                                     ? QByteArray(qor_scrub_url(request.toUtf8().constData()).GetString())
                                     : "(" + QByteArray::number(request.toUtf8().size()) + " bytes)";
        QOR_DEBUG("QorVqUIDefaultBrowser::%s method %s  request %s\n", what, method.toUtf8().constData(),
                  shown.constData());
    }

    QStringList args;
    if (redirect) {
        if (!IsHttpsUrl(request)) {
            QOR_ERROR("QorVqUIDefaultBrowser::%s https is missing \n", what);
            return false;
        }
        args << request;
    } else if (method == QLatin1String("POST")) {
        const int dirFd = OpenPageDir(QFile::encodeName(home));
        const bool written = dirFd >= 0 && WritePage(dirFd, pageName, request.toUtf8());
        if (dirFd >= 0)
            close(dirFd);
        if (!written) {
            QOR_ERROR("QorVqUIDefaultBrowser::%s Failed to open file %s\n", what, path.toUtf8().constData());
            return false;
        }
        args << path;
    }

    const int ret = QProcess::startDetached(QStringLiteral("xdg-open"), args) ? 0 : -1;
    QOR_DEBUG("QorVqUIDefaultBrowser::%s system ret %d \n", what, ret);
    // Another method starts xdg-open with no page: nothing can sign in there.
    return ret == 0 && !args.isEmpty();
}
