// QorVqUIMarkupReader: reads outside markup into tokens the way an HTML parser
// does, for QorVqUIMarkupWriter to write anew: text with its character
// references replaced, start tags (lower-case name, attributes with their
// values' references replaced) and end tags. A '<' may be followed by blanks;
// comments, declarations and processing instructions give nothing; the
// contents of style, script, title and the like are skipped up to their end
// tag; a '<' that starts no tag is text; an unfinished tag ends the text.
// Named references are resolved by asking Qt's own parser once per text.
// Nothing read here ever reaches Qt as it was written. GUI thread only.
#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

struct QorVqUIMarkupToken {
    enum Kind { Text, Start, End };
    Kind kind = Text;
    QString name;  // Start and End: the tag's name in lower case
    QString text;  // Text: the text, references replaced
    QVector<QPair<QString, QString>> attributes;

    // The value of the attribute of this (lower-case) name, or a null string.
    [[nodiscard]] QString attribute(const QString &key) const;
};

class QorVqUIMarkupReader {
public:
    explicit QorVqUIMarkupReader(const QString &html);
    // The next token; false at the end of the markup.
    [[nodiscard]] bool next(QorVqUIMarkupToken *token);

private:
    void readText(QorVqUIMarkupToken *token);
    bool readTag(QorVqUIMarkupToken *token);
    void readAttributes(QorVqUIMarkupToken *token);
    void skipRawText(const QString &name);
    QString decoded(int from, int to) const;
    int nextAmpersand(int from) const;

    const QString &m_html;
    int m_pos = 0;
    QHash<QString, QString> m_named;
    mutable int m_ampersandFrom = 0;
    mutable int m_nextAmpersand = -1;
};
