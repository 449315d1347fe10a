// The interface utilities: the gateway list of a reply as the gateway map,
// the SAML result comment of a sign-in page, base64 relayed by the agent and
// the wording of a remaining login time.
#include <QtTest>

#include "CString.h"
#include "ObjDB.h"
#include "QorVqUIUtilsFunctions.h"

namespace {

// A reply with this gateway-list body, in the agent's detailed form.
QString Reply(const QString &gateways) {
    return QStringLiteral("<response><type>status</type><state>Connected</state><gateway-list>") + gateways +
           QStringLiteral("</gateway-list></response>");
}

}  // namespace

// Qt Test calls each _data slot first, then runs the slot of the same name once per row. QFETCH
// finds a column by its name and needs the type given to addColumn, so the two slots must change
// together.
class TestInterfaceUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gatewayList_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<QStringList>("keys");

        // As the agent builds it: tunnel, auth, internal "yes"/"no", manual and
        // preferred only when true, times only for the tunnel gateway.
        QTest::newRow("agent detailed list")
            << Reply(
                   "<gateway><name>gw-east</name><ip>192.0.2.1</ip><tunnel>yes</tunnel><priority>1</priority>"
                   "<auth>yes</auth><internal>no</internal><manual>yes</manual><preferred>yes</preferred>"
                   "<passwd-expire-days>5</passwd-expire-days><login-time>1700000000</login-time>"
                   "<lifetime>3600</lifetime></gateway>"
                   "<gateway><name>gw-west</name><ip>192.0.2.2</ip><tunnel>no</tunnel><priority>2</priority>"
                   "<auth>no</auth><internal>yes</internal><login-time>5</login-time></gateway>")
            << true << QStringList{"gw-east", "gw-west"};
        // The tunnel column is the expected return value, not a field of one gateway. It is true
        // in the rows where at least one gateway has the exact text "yes".
        QTest::newRow("no tunnel") << Reply("<gateway><name>a</name><tunnel>no</tunnel></gateway>") << false
                                   << QStringList{"a"};
        QTest::newRow("tunnel is case-sensitive")
            << Reply("<gateway><name>a</name><tunnel>YES</tunnel></gateway>") << false << QStringList{"a"};
        // An empty name element and a missing one are treated alike: the address becomes the key.
        QTest::newRow("empty name keyed by address")
            << Reply(
                   "<gateway><name></name><ip>198.51.100.7</ip></gateway>"
                   "<gateway><ip>198.51.100.8</ip></gateway>")
            << false << QStringList{"198.51.100.7", "198.51.100.8"};
        QTest::newRow("same name: the later stays")
            << Reply(
                   "<gateway><name>dup</name><ip>1</ip></gateway><gateway><name>dup</name><ip>2</ip></"
                   "gateway>")
            << false << QStringList{"dup"};
        // With neither name nor address both gateways get the key "", so one entry is left. The
        // result is still true, because the first gateway had a tunnel even though the second has
        // none.
        QTest::newRow("no name no ip share the empty key")
            << Reply("<gateway><tunnel>yes</tunnel></gateway><gateway><auth>yes</auth></gateway>") << true
            << QStringList{""};
        QTest::newRow("other children ignored")
            << Reply("<entry><name>x</name></entry><gateway><name>g</name></gateway>") << false
            << QStringList{"g"};
        // An empty list and a missing one give the same result: false and an empty map.
        QTest::newRow("empty list") << Reply("") << false << QStringList{};
        QTest::newRow("no list") << QStringLiteral("<response><type>status</type></response>") << false
                                 << QStringList{};
    }
    void gatewayList() {
        QFETCH(QString, reply);
        QFETCH(bool, tunnel);
        QFETCH(QStringList, keys);
        ObjDB doc;
        QVERIFY(doc.SetDoc(reply.toUtf8().constData()));
        GatewayMap map;
        // An entry from an earlier reply must not survive. No row lists "stale" among its keys, so
        // the parser has to empty the map even when the reply has no gateways.
        map.insert("stale", GatewayInfo());
        QCOMPARE(parseGatewayList(doc, map), tunnel);
        QCOMPARE(map.keys(), keys);
    }

    void gatewayFields() {
        ObjDB doc;
        // Three gateways cover the field rules: the first has a tunnel and odd values, the second
        // has times but no tunnel, the third has a tunnel with an empty login time and no
        // lifetime.
        QVERIFY(
            doc.SetDoc(Reply("<gateway><name>gw &amp; co</name><ip>192.0.2.1</ip><tunnel>yes</tunnel>"
                             "<auth>yes</auth><internal>yes</internal><manual>no</manual><preferred/>"
                             "<passwd-expire-days>Expires in 3 days</passwd-expire-days>"
                             "<login-time>1700000000</login-time><lifetime>12x</lifetime></gateway>"
                             "<gateway><name>b</name><tunnel>no</tunnel><login-time>9</login-time>"
                             "<lifetime>9</lifetime><auth>no</auth><internal></internal></gateway>"
                             "<gateway><name>c</name><tunnel>yes</tunnel><login-time></login-time></gateway>")
                           .toUtf8()
                           .constData()));
        GatewayMap map;
        QVERIFY(parseGatewayList(doc, map));
        QCOMPARE(map.size(), 3);
        // The reader decodes the name's entity once.
        const GatewayInfo a = map.value("gw & co");
        QCOMPARE(a.name, QString("gw & co"));
        QCOMPARE(a.ip, QString("192.0.2.1"));
        // Kept as text, so a sentence passes through as it came where the agent's list above has a
        // plain 5.
        QCOMPARE(a.passwdExpireDays, QString("Expires in 3 days"));
        QVERIFY(a.tunnel && a.auth && a.internal);
        QVERIFY(a.manual);  // presence counts, whatever the text
        QVERIFY(a.preferred);
        QCOMPARE(a.loginTime, Q_INT64_C(1700000000));
        QCOMPARE(a.lifetime, Q_INT64_C(0));  // not a number
        const GatewayInfo b = map.value("b");
        // The text "no", an empty element and a missing element all read as false here. For manual
        // and preferred it is their absence that gives false.
        QVERIFY(!b.tunnel && !b.auth && !b.internal && !b.manual && !b.preferred);
        QCOMPARE(b.loginTime, Q_INT64_C(0));  // read only with a tunnel
        QCOMPARE(b.lifetime, Q_INT64_C(0));
        QVERIFY(b.ip.isEmpty() && b.passwdExpireDays.isEmpty());
        const GatewayInfo c = map.value("c");
        QVERIFY(c.tunnel);
        QCOMPARE(c.loginTime, Q_INT64_C(0));  // present without text
        QCOMPARE(c.lifetime, Q_INT64_C(0));   // missing
    }

    void samlResponse_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("out");
        QTest::newRow("one comment") << "<html><!--<saml-auth-status>1</saml-auth-status>--></html>" << true
                                     << "<saml-auth-status>1</saml-auth-status>";
        // The text ends at the first close marker, so the result is "one" and not everything up to
        // the last marker.
        QTest::newRow("first of two") << "a<!--one-->b<!--two-->" << true << "one";
        QTest::newRow("no close") << "<!--open only" << false << "unchanged";
        QTest::newRow("no open") << "close only-->" << false << "unchanged";
        // Both markers are present, which is enough for success. No close marker follows the open
        // one, so the text runs to the end of the page.
        QTest::newRow("close before open ends") << "x-->y<!--rest of page" << true << "rest of page";
        // The close marker starts at index 2, inside the open marker that starts at 0. The text
        // begins after the open marker, at index 4, and runs to the end: ">tail".
        QTest::newRow("overlapping marker") << "<!-->tail" << true << ">tail";
        QTest::newRow("case-sensitive markers") << "<!--a--!>" << false << "unchanged";
        // An empty comment counts as found and overwrites the output with an empty string, unlike
        // the rows that fail.
        QTest::newRow("empty comment") << "<!---->" << true << "";
    }
    void samlResponse() {
        QFETCH(QString, page);
        QFETCH(bool, found);
        QFETCH(QString, out);
        // The preset value shows whether the output was written: on failure the caller's string
        // must stay as it was.
        QString result("unchanged");
        QCOMPARE(getSamlResponseXml(page, result), found);
        QCOMPARE(result, out);
    }

    void base64_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("out");
        // Vectors from `printf ... | base64 -w 20`.
        QTest::newRow("one line") << QByteArray("PGI+aGVsbG88L2I+") << 12 << "<b>hello</b>";
        // The count is in bytes, not characters: the text has 45 characters, two of which take two
        // bytes in UTF-8, which makes 47. Line feeds between the groups are skipped.
        QTest::newRow("line feeds") << QByteArray(
                                           "aMOpbGxvIHfDtnJsZCwg\nYSBsb25nIGVub3VnaCB0\n"
                                           "ZXh0IHRvIHNwYW4gbGlu\nZXM=\n")
                                    << 47
                                    << QString::fromUtf8(
                                           "h\xc3\xa9llo w\xc3\xb6rld, a long enough text to span lines");
        // A failure returns -1 and also replaces the output with an error text, so a caller that
        // shows the string without checking the count shows that message.
        QTest::newRow("carriage returns fail")
            << QByteArray("aMOpbGxvIHfDtnJsZCwg\r\nYSBsb25nIGVub3VnaCB0\r\n") << -1
            << "<html>Error decode string!</html>";
        QTest::newRow("blank fails") << QByteArray("PGI+ aGVsbG88L2I+") << -1
                                     << "<html>Error decode string!</html>";
        // Empty input is a success with a count of 0, distinct from the -1 of a failure.
        QTest::newRow("empty") << QByteArray("") << 0 << "";
        // The count covers the three decoded bytes, while the string ends before the NUL and holds
        // one character.
        QTest::newRow("stops at NUL") << QByteArray("YQBi") << 3 << "a";
    }
    void base64() {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QFETCH(QString, out);
        QString result;
        QCOMPARE(DecodeBase64String(CString(text.constData()), result), count);
        QCOMPARE(result, out);
    }

    void timeRemaining_data() {
        QTest::addColumn<quint64>("seconds");
        QTest::addColumn<QString>("text");
        // Values are rounded down to whole units, so anything under a minute reads as 00 minutes.
        QTest::newRow("0") << Q_UINT64_C(0) << "00 minute(s) remaining";
        QTest::newRow("59") << Q_UINT64_C(59) << "00 minute(s) remaining";
        QTest::newRow("3599") << Q_UINT64_C(3599) << "59 minute(s) remaining";
        // The unit changes exactly at 3600: one second less is 3599 / 60 = 59 whole minutes. The
        // same happens at 86400, where hours give way to days.
        QTest::newRow("3600") << Q_UINT64_C(3600) << "01 hour(s) remaining";
        QTest::newRow("86399") << Q_UINT64_C(86399) << "23 hour(s) remaining";
        QTest::newRow("86400") << Q_UINT64_C(86400) << "01 day(s) remaining";
        // Two digits are a minimum width, not a limit: 120 is printed in full.
        QTest::newRow("120 days") << Q_UINT64_C(120) * 86400 << "120 day(s) remaining";
        // The largest 64-bit value divided by 86400 gives 213503982334601, so the day count must
        // not be narrowed to 32 bits.
        QTest::newRow("huge") << Q_UINT64_C(0xFFFFFFFFFFFFFFFF) << "213503982334601 day(s) remaining";
    }
    void timeRemaining() {
        QFETCH(quint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatTimeRemaining(seconds), text);
    }

    void parseReplyRefusesHtml() {
        ObjDB doc;
        // The stray closing html tag makes the reply malformed, although its type element could be
        // read.
        QVERIFY(!qorParseReply(doc, "<response><type>status</type></html></response>", "test"));
        QVERIFY(!qorParseReply(doc, "not xml <<", "test"));
        // The same document object is used after two refused replies, so a failure must leave it
        // fit for the next parse.
        QVERIFY(qorParseReply(doc, "<response><type>status</type></response>", "test"));
        QCOMPARE(qorDocText(doc, "type"), QString("status"));
    }
};

// Supplies main, which creates the application object and runs the private slots. The moc include
// has to follow because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestInterfaceUtils)
#include "test_interface_utils.moc"
