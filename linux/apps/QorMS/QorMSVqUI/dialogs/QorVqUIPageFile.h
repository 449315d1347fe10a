// QorVqUIPageFile: reads a page file (welcome, help or mandate HTML) whole as
// text for the page windows, which each log the outcome in their own words.
#pragma once

#include <QString>

class QorVqUIPageFile {
public:
    enum class Result { Missing, Empty, Read };
    // Larger files, and anything but a regular file, count as missing.
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    // html becomes the file's text (a null string unless Read).
    static Result read(const QString &path, QString *html);
};
