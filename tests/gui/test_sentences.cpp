// Sentences of the program's own that carry a name from the agent, each with
// names that try to rewrite it: the certificate warning (its server named in
// the agent's reply), the password change's portal and gateway line and the
// balloon's gateway line. Every program word stays visible and in order, the
// name reads as its literal text and adds no format. The helper itself: one
// pass, bounds, line breaks.
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <functional>
#include <memory>

#include "QorVqUIBalloonDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUISentence.h"
#include "QorVqUITypes.h"
#include "cmd_connect_fixture.h"
#include "sentence_check.h"

namespace {

QLabel *labelContaining(QWidget *w, const QString &text) {
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->text().contains(text))
            return l;
    return nullptr;
}

// Where the characters [from, to) of a one-line text are drawn, left to right
// edge, in a document that takes its direction from the text, as a label does.
QPair<qreal, qreal> drawnSpan(const QString &text, int from, int to) {
    QTextDocument doc;
    doc.setPlainText(text);
    doc.setTextWidth(1e6);
    (void)doc.documentLayout()->documentSize();
    const QTextLine line = doc.begin().layout()->lineAt(0);
    qreal left = 1e9;
    qreal right = -1e9;
    for (int i = from; i < to; ++i) {
        const qreal a = line.cursorToX(i);
        const qreal b = line.cursorToX(i + 1);
        left = qMin(left, qMin(a, b));
        right = qMax(right, qMax(a, b));
    }
    return {left, right};
}

}  // namespace

class TestSentences : public QObject {
    Q_OBJECT
    std::unique_ptr<ConnectRig> m_rig;

    // The certificate warning the window shows for the agent's reply.
    std::unique_ptr<QWidget> certWarning(const QString &server) {
        QSignalSpy spy(&m_rig->cmd, &QorVqUICmdConnect::serverCertConfirm);
        m_rig->cmd.HandleRespFromVqA(QStringLiteral("<response><type>invalid_server_cert</type><server>") +
                                     server.toHtmlEscaped() +
                                     QStringLiteral("</server><error>16</error></response>"));
        if (spy.count() != 1)
            return nullptr;
        return std::make_unique<QorVqUIConfirmDialog>(spy.first().at(0).toString(), true);
    }

    // The window of the named sentence with the value in it, and the word
    // that finds the sentence's label.
    std::unique_ptr<QWidget> make(const QString &sentence, const QString &value, QString *find) {
        if (sentence == "cert warning") {
            *find = QStringLiteral("security certificate");
            return certWarning(value);
        }
        if (sentence == "password portal" || sentence == "password gateway") {
            const bool portal = sentence == "password portal";
            *find = portal ? QStringLiteral("Portal:") : QStringLiteral("Gateway:");
            return std::make_unique<QorVqUIChangePasswordDialog>(portal ? SERVER_PORTAL : SERVER_GATEWAY,
                                                                 "alice", value, QString());
        }
        *find = QStringLiteral("Gateway");
        QorVqUIBalloonDialog::showBalloon("Link down", value, "Trying another", QPoint(10, 10));
        return std::unique_ptr<QWidget>(QorVqUIBalloonDialog::openBalloon());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(ConnectRig::prepareSuite(), "runs as the test user");
        QVERIFY(qorguitest::prepareDialogSuite());
    }
    void init() {
        m_rig.reset(new ConnectRig);
        QVERIFY(m_rig->start());
    }
    void cleanup() { m_rig.reset(); }

    void nameStaysText_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("literal");
        for (const char *sentence :
             {"cert warning", "password portal", "password gateway", "balloon gateway"})
            for (const sentencetest::Hostile &h : sentencetest::hostileValues())
                QTest::addRow("%s, %s", sentence, h.name) << sentence << h.value << h.literal;
    }
    void nameStaysText() {
        QFETCH(QString, sentence);
        QFETCH(QString, value);
        QFETCH(QString, literal);
        QString find;
        std::unique_ptr<QWidget> plain = make(sentence, sentencetest::kMarker, &find);
        QVERIFY(plain);
        const QLabel *plainLabel = labelContaining(plain.get(), find);
        QVERIFY(plainLabel);
        const QStringList words = sentencetest::programWords(plainLabel);
        QVERIFY2(words.size() >= 2, qPrintable(words.join('|')));
        plain.reset();

        std::unique_ptr<QWidget> hostile = make(sentence, value, &find);
        QVERIFY(hostile);
        const QLabel *label = labelContaining(hostile.get(), find);
        QVERIFY(label);
        const QString wrong = sentencetest::check(label, words, literal);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A preferred gateway's row draws the marker right of the name, whatever
    // the name's direction, and a name of the marker's words is quoted; the
    // Preferred Gateway list shows the rows so.
    void preferredMarkerDrawnAfterTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05E8\u05EA-\u05DE\u05D6\u05E8\u05D7");
        QTest::newRow("Arabic, digits") << QStringLiteral("\u0628\u0648\u0627\u0628\u0629 2");
        QTest::newRow("override") << QStringLiteral("\u202Etsew-wg");
        QTest::newRow("isolate left open") << QStringLiteral("\u2067\u05D0\u05D1");
    }
    void preferredMarkerDrawnAfterTheName() {
        QFETCH(QString, name);
        QorVqUIPreferredGwDialog dlg;
        dlg.update({name, QStringLiteral("gw-west")}, name);
        const QString row = dlg.findChild<QStringListModel *>()->stringList().value(0);
        const QString marker = QStringLiteral(" (preferred)");
        QVERIFY2(row.endsWith(marker), qPrintable(row));
        const int nameEnd = row.size() - marker.size();
        const auto drawnName = drawnSpan(row, 0, nameEnd);
        const auto drawnMarker = drawnSpan(row, nameEnd + 1, row.size());
        QVERIFY2(drawnMarker.first >= drawnName.second - 0.5,
                 qPrintable(QStringLiteral("marker at %1, name ends at %2")
                                .arg(drawnMarker.first)
                                .arg(drawnName.second)));
    }
    void nameOfTheMarkersWordsIsNotPreferred() {
        const QString name = QStringLiteral("gw-east (Preferred) 2");
        QorVqUIPreferredGwDialog dlg;
        dlg.update({name, QStringLiteral("gw-west")}, QStringLiteral("gw-west"));
        const QStringList rows = dlg.findChild<QStringListModel *>()->stringList();
        QCOMPARE(sentencetest::withoutIsolates(rows.value(0)),
                 QStringLiteral("\u201Cgw-east (Preferred) 2\u201D"));
        QCOMPARE(sentencetest::withoutIsolates(rows.value(1)), QStringLiteral("gw-west (preferred)"));
    }

    // A value keeps to its place in the sentence as drawn: the number after
    // a right-to-left name stays right of it.
    void isolatesKeepTheSentencesOrder() {
        const QString name = QStringLiteral("\u05E9\u05E8\u05EA");
        const QString row =
            QorVqUISentence::arg(QStringLiteral("Server %1 - 2 attempts left"), {name}).text();
        const int at = row.indexOf(name);
        const int two = row.indexOf(QLatin1Char('2'));
        QVERIFY(at > 0 && two > at);
        const auto drawnName = drawnSpan(row, at, at + name.size());
        const auto drawnTwo = drawnSpan(row, two, two + 1);
        QVERIFY2(
            drawnTwo.first >= drawnName.second - 0.5,
            qPrintable(QStringLiteral("2 at %1, name ends at %2").arg(drawnTwo.first).arg(drawnName.second)));
    }

    // A name that ends in joiners leaves every word of the warning after it.
    void joinersEndingANameKeepTheWarning() {
        const QString name = QStringLiteral("vpn.example.com") + QString(31, QChar(0x200D));
        std::unique_ptr<QWidget> warning = certWarning(name);
        QVERIFY(warning);
        const QLabel *label = labelContaining(warning.get(), QStringLiteral("security certificate"));
        QVERIFY(label);
        for (const char *words :
             {"cannot be verified", "We recommend that you do not continue", "Do you want to continue?"})
            QVERIFY2(label->text().contains(QLatin1String(words)), qPrintable(label->text()));
    }

    // A joiner stays only between two visible characters of the value as
    // kept: at either end, beside a blank, a line break or another joiner,
    // it goes.
    void joinersThatJoinNothingDropped_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("kept");
        const QString zwj(QChar(0x200D));
        const QString zwnj(QChar(0x200C));
        QTest::newRow("between letters") << "a" + zwnj + "b"
                                         << "a" + zwnj + "b";
        QTest::newRow("first and last") << zwj + "ab" + zwnj << "ab";
        QTest::newRow("beside a blank") << "a " + zwj + "b a" + zwj + " b"
                                        << "a b a b";
        QTest::newRow("beside a line break") << "a\n" + zwj + "b"
                                             << "a b";
        QTest::newRow("a pair") << "a" + zwj + zwnj + "b"
                                << "a" + zwnj + "b";
        QTest::newRow("after a direction control") << "a" + QString(QChar(0x202E)) + zwj + "b"
                                                   << "a" + zwj + "b";
    }
    void joinersThatJoinNothingDropped() {
        QFETCH(QString, value);
        QFETCH(QString, kept);
        QCOMPARE(QorVqUISentence::value(value),
                 QorVqUISentence::kIsolate + kept + QorVqUISentence::kPopIsolate);
    }

    // One pass: a value's own "%2" stays; a line break in it starts no line;
    // a long one is cut with an ellipsis, inside its isolate.
    void valueShape_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        const QString fsi(QChar(0x2068));
        const QString pdi(QChar(0x2069));
        const QString lrm(QChar(0x200E));  // a sentence that starts with a value
        const QString cut(QorVqUISentence::kMaxValueChars, QLatin1Char('n'));
        QTest::newRow("one pass") << "%1 and %2" << QStringList{"a%2", "b"}
                                  << lrm + fsi + "a%2" + pdi + " and " + fsi + "b" + pdi;
        QTest::newRow("line breaks") << "Gateway %1." << QStringList{"gw\n\n\r\x0b\u2029x"}
                                     << "Gateway " + fsi + "gw     x" + pdi + ".";
        QTest::newRow("direction controls")
            << "Gateway %1." << QStringList{QString::fromUtf8("\u202bg\u200fw\u2067\u2069\u202c")}
            << "Gateway " + fsi + "gw" + pdi + ".";
        QTest::newRow("too long") << "Gateway %1." << QStringList{cut + "tail"}
                                  << "Gateway " + fsi + cut + QChar(0x2026) + pdi + ".";
        QTest::newRow("not a surrogate half") << "%1" << QStringList{cut.left(cut.size() - 1) + "\U0001F600"}
                                              << lrm + fsi + cut.left(cut.size() - 1) + QChar(0x2026) + pdi;
        QTest::newRow("empty value") << "Gateway %1." << QStringList{""} << "Gateway .";
        const QString zwj(QChar(0x200D));
        QTest::newRow("joiners that join nothing")
            << "%1 %2" << QStringList{"a" + zwj.repeated(31), zwj + "b" + zwj + zwj + "c"}
            << lrm + fsi + "a" + pdi + " " + fsi + "b" + zwj + "c" + pdi;
        QTest::newRow("joiners of an emoji sequence")
            << "%1" << QStringList{"\U0001F468" + zwj + "\U0001F469" + zwj + "\U0001F467"}
            << lrm + fsi + "\U0001F468" + zwj + "\U0001F469" + zwj + "\U0001F467" + pdi;
        QTest::newRow("no such value")
            << "%1 %3 100%" << QStringList{"a"} << lrm + fsi + "a" + pdi + " %3 100%";
    }
    void valueShape() {
        QFETCH(QString, sentence);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        const QorVqUISafeString made = QorVqUISentence::arg(sentence, values);
        QVERIFY(!made.isRich());
        QCOMPARE(made.text(), expected);
    }
};

QTEST_MAIN(TestSentences)
#include "test_sentences.moc"
