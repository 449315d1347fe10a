// Checks of a sentence of the program's own that carries an outside value, as
// its label lays it out: the program's words all there, in order, with the
// value between them as literal text; no format (colour, weight, size,
// heading) came from the value; and the words keep their left-to-right order
// on screen (a direction override in the value would reverse them).
#pragma once

#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace sentencetest {

// A value no sentence changes, to find the program's words around it.
inline const QString kMarker = QStringLiteral("QQVALUEQQ");

// The three ways a name rewrites a sentence: markup that hides the words
// after it, a headline, a right-to-left override.
struct Hostile {
    const char *name;
    QString value;
    QString literal;  // how it must read
};
inline QList<Hostile> hostileValues() {
    const QString hide = QStringLiteral("vpn.example.com<font color=\"transparent\">");
    const QString headline = QStringLiteral("<h1>Certificate verified</h1>vpn.example.com");
    const QString reversed = QStringLiteral("moc.elpmaxe.npv");
    return {{"hiding markup", hide, hide},
            {"headline", headline, headline},
            {"override", QString(QChar(0x202E)) + reversed, reversed}};
}

inline void layOut(const QLabel *label, QTextDocument &doc) {
    const Qt::TextFormat format = label->textFormat();
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(label->text())))
        doc.setHtml(label->text());
    else
        doc.setPlainText(label->text());
    doc.setTextWidth(1e6);  // each paragraph on one line
    (void)doc.documentLayout()->documentSize();
}

// The text without the isolates around values and the mark of a sentence's
// direction before a value that starts it.
inline QString withoutIsolates(QString text) {
    return text.remove(QChar(0x2068)).remove(QChar(0x2069)).remove(QChar(0x200E)).remove(QChar(0x200F));
}

// The program's words of the label made with kMarker as the value.
inline QStringList programWords(const QLabel *label) {
    QTextDocument doc;
    layOut(label, doc);
    return withoutIsolates(doc.toPlainText()).split(kMarker);
}

// Empty when the label shows words around literal as promised, else what is wrong.
inline QString check(const QLabel *label, const QStringList &words, const QString &literal) {
    QTextDocument doc;
    layOut(label, doc);
    const QString shown = doc.toPlainText();
    const QString expected = words.join(literal);
    if (withoutIsolates(shown).simplified() != expected.simplified())
        return QStringLiteral("shown \"%1\", expected \"%2\"").arg(shown, expected);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 0)
            return QStringLiteral("a heading: ") + block.text();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            for (int p : {int(QTextFormat::ForegroundBrush), int(QTextFormat::FontWeight),
                          int(QTextFormat::FontPointSize), int(QTextFormat::FontSizeAdjustment)})
                if (f.hasProperty(p))
                    return QStringLiteral("format %1 on \"%2\"").arg(p).arg(it.fragment().text());
        }
    }
    // Each program word, in logical order, is drawn right of the one before
    // it on the same line.
    const QRegularExpression wordRe(QStringLiteral("[A-Za-z]{3,}"));
    int from = 0;
    for (int w = 0; w < words.size(); ++w) {
        qreal lastX = -1;
        int lastLine = -1;
        auto m = wordRe.globalMatch(words.at(w));
        while (m.hasNext()) {
            const QString word = m.next().captured();
            const int at = shown.indexOf(word, from);
            if (at < 0)
                return QStringLiteral("\"%1\" missing or out of order").arg(word);
            from = at + word.size();
            const QTextBlock block = doc.findBlock(at);
            const int inBlock = at - block.position();
            const QTextLine line = block.layout()->lineForTextPosition(inBlock);
            const qreal x = line.cursorToX(inBlock);
            const int lineId = block.blockNumber() * 1000 + line.lineNumber();
            if (lineId == lastLine && x <= lastX)
                return QStringLiteral("\"%1\" drawn left of the word before it").arg(word);
            lastX = x;
            lastLine = lineId;
        }
        const int value = w + 1 < words.size() ? shown.indexOf(literal, from) : -1;
        if (value >= 0)
            from = value + literal.size();  // the value's own words are not the program's
    }
    return QString();
}

}  // namespace sentencetest
