#include "QorVqUIPageFile.h"

#include <QFile>
#include <QTextStream>

QorVqUIPageFile::Result QorVqUIPageFile::read(const QString &path, QString *html) {
    *html = QString();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return Result::Missing;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    const QString text = in.readAll();
    if (text.isEmpty())
        return Result::Empty;
    *html = text;
    return Result::Read;
}
