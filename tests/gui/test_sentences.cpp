// Sentences of the program's own that carry a name from the agent, each with
// names that try to rewrite it: the certificate warning (its server named in
// the agent's reply), the password change's portal and gateway line and the
// balloon's gateway line. Every program word stays visible and in order, the
// name reads as its literal text and adds no format. The helper itself: one
// pass, bounds, line breaks.
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

#include "QorVqUIBalloonDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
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

    // One pass: a value's own "%2" stays; a line break in it starts no line;
    // a long one is cut with an ellipsis, inside its isolate.
    void valueShape_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        const QString fsi(QChar(0x2068));
        const QString pdi(QChar(0x2069));
        const QString cut(QorVqUISentence::kMaxValueChars, QLatin1Char('n'));
        QTest::newRow("one pass") << "%1 and %2" << QStringList{"a%2", "b"}
                                  << fsi + "a%2" + pdi + " and " + fsi + "b" + pdi;
        QTest::newRow("line breaks") << "Gateway %1." << QStringList{"gw\n\n\r\x0b\u2029x"}
                                     << "Gateway " + fsi + "gw     x" + pdi + ".";
        QTest::newRow("direction controls")
            << "Gateway %1." << QStringList{QString::fromUtf8("\u202bg\u200fw\u2067\u2069\u202c")}
            << "Gateway " + fsi + "gw" + pdi + ".";
        QTest::newRow("too long") << "Gateway %1." << QStringList{cut + "tail"}
                                  << "Gateway " + fsi + cut + QChar(0x2026) + pdi + ".";
        QTest::newRow("not a surrogate half") << "%1" << QStringList{cut.left(cut.size() - 1) + "\U0001F600"}
                                              << fsi + cut.left(cut.size() - 1) + QChar(0x2026) + pdi;
        QTest::newRow("empty value") << "Gateway %1." << QStringList{""} << "Gateway .";
        QTest::newRow("no such value") << "%1 %3 100%" << QStringList{"a"} << fsi + "a" + pdi + " %3 100%";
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
