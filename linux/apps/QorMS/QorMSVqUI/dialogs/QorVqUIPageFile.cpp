#include "QorVqUIPageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QByteArray>
#include <QFile>

#include "qor_debug.h"

namespace {

// Closes the descriptor when the read ends, however it ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The whole file, at most limit + 1 bytes; false on a read error.
bool readAll(int fd, qint64 limit, QByteArray *bytes) {
    bytes->resize(static_cast<int>(limit + 1));
    qint64 total = 0;
    while (total <= limit) {
        const ssize_t got = ::read(fd, bytes->data() + total, static_cast<size_t>(limit + 1 - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        total += got;
    }
    bytes->resize(static_cast<int>(total));
    return true;
}

}  // namespace

QorVqUIPageFile::Result QorVqUIPageFile::read(const QString &path, QString *html) {
    *html = QString();
    if (path.isEmpty())
        return Result::Missing;
    // The agent names the file. It is opened once, without following a link
    // and without waiting for a pipe's writer, and what was opened is checked:
    // only a regular file of bounded size is read.
    const QByteArray name = QFile::encodeName(path);
    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return Result::Missing;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxBytes) {
        QOR_ERROR("QorVqUIPageFile::read: refused a page that is not a regular file of at most %lld bytes\n",
                  static_cast<long long>(kMaxBytes));
        return Result::Missing;
    }
    QByteArray bytes;
    if (!readAll(fd.get(), kMaxBytes, &bytes) || bytes.size() > kMaxBytes) {
        QOR_ERROR("QorVqUIPageFile::read: refused a page that could not be read whole within %lld bytes\n",
                  static_cast<long long>(kMaxBytes));
        return Result::Missing;
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.isEmpty())
        return Result::Empty;
    *html = text;
    return Result::Read;
}
