#include "QorVqUIPageFile.h"

#include <QFile>
#include <QFileInfo>

#include "qor_debug.h"

QorVqUIPageFile::Result QorVqUIPageFile::read(const QString &path, QString *html) {
    *html = QString();
    if (path.isEmpty())
        return Result::Missing;
    // The agent names the file: only a regular file of bounded size is read,
    // never a device or a pipe that would not end.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Result::Missing;
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (file.isSequential() || bytes.size() > kMaxBytes) {
        QOR_ERROR("QorVqUIPageFile::read: refused a page that is not a regular file of at most %lld bytes\n",
                  static_cast<long long>(kMaxBytes));
        return Result::Missing;
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.isEmpty())
        return Result::Empty;
    *html = text;
    return Result::Read;
}
