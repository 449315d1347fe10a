// The configuration-refresh timer with an injected clock: when the period
// starts, when a refresh goes out, on-demand silence, switching the policy
// off and on, an interval change mid-period, and intervals too large for 32
// bits. Ticks are driven by hand; the timer itself is slowed out of the way.
// Also the default-portal reader, which must leave the per-user settings file
// as it is (and never create it).
#include <QTemporaryDir>
#include <QtTest>

#include "ObjDB.h"
#include "QorRegKey.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUIStatusMgr.h"
#include "QorVqUIUtils.h"
#include "qor_test_sandbox.h"

namespace {

// Records what would have gone to the agent.
class RecordingGeneral : public QorVqUICmdGeneral {
public:
    int SendCommandToVqA(const QString &request) override {
        sent << request;
        return 1;
    }
    QStringList sent;
};

constexpr qint64 kStart = 1700000000000;  // an arbitrary epoch time
constexpr qint64 kHour = 3600000;
constexpr qint64 kMinute = 60000;

}  // namespace

class TestUtilsTimer : public QObject {
    Q_OBJECT
private:
    QorVqUIStatusMgr *m_status = nullptr;
    RecordingGeneral *m_general = nullptr;
    QorVqUIUtils *m_utils = nullptr;
    qint64 m_now = kStart;

    void feed(const QString &reply) {
        ObjDB doc;
        QVERIFY(doc.SetDoc(reply.toUtf8().constData()));
        m_status->updateStatus(doc);
    }
    void policy(const char *refresh, int hours) {
        feed(QString("<response><type>hip</type><refresh-config>%1</refresh-config>"
                     "<refresh-config-interval>%2</refresh-config-interval></response>")
                 .arg(refresh)
                 .arg(hours));
    }
    // One tick at now + advance; the number of refreshes it sent.
    int tick(qint64 advance = kMinute) {
        m_now += advance;
        const int before = m_general->sent.size();
        QMetaObject::invokeMethod(m_utils, "onUtilTimeout", Qt::DirectConnection);
        return m_general->sent.size() - before;
    }

private Q_SLOTS:
    void init() {
        m_now = kStart;
        m_status = new QorVqUIStatusMgr;
        feed("<response><type>status</type><on-demand>no</on-demand></response>");
        m_general = new RecordingGeneral;
        m_utils = new QorVqUIUtils;
        QCOMPARE(m_utils->tickInterval(), 60000);
        m_utils->setTickIntervalForTest(24 * 3600 * 1000);
        m_utils->setClockForTest([this] { return m_now; });
        m_utils->setCmdGeneral(m_general);
        m_utils->setStatusMgr(m_status);
    }
    void cleanup() {
        delete m_utils;
        delete m_general;
        delete m_status;
    }

    void twoHours() {
        policy("yes", 2);
        QCOMPARE(tick(), 0);  // starts the period
        const qint64 started = m_now;
        QCOMPARE(m_utils->clockStart(), started);
        int sent = 0;
        while (m_now - started < 2 * kHour)
            sent += tick();
        QCOMPARE(sent, 1);  // on the first tick at least 2 h later
        QCOMPARE(m_now - started, 2 * kHour);
        QCOMPARE(m_utils->clockStart(), m_now);
        QCOMPARE(m_general->sent.last(), m_general->buildGeneralRequest(GENERAL_REFRESH_CONFIGURATION, {}));
        QCOMPARE(tick(2 * kHour - kMinute), 0);
        QCOMPARE(tick(), 1);
    }

    void noIntervalSendsEveryTick() {
        policy("yes", 0);
        QCOMPARE(tick(), 0);
        QCOMPARE(tick(), 1);
        QCOMPARE(tick(), 1);
    }

    void onDemandOnlyRestartsThePeriod() {
        policy("yes", 1);
        feed("<response><type>status</type><on-demand>yes</on-demand></response>");
        QCOMPARE(tick(), 0);
        QCOMPARE(tick(kHour), 0);
        QCOMPARE(m_utils->clockStart(), m_now);
        QVERIFY(m_general->sent.isEmpty());
    }

    void offStopsAndOnStartsFresh() {
        policy("yes", 1);
        QCOMPARE(tick(), 0);
        policy("no", 1);
        QCOMPARE(tick(30 * kMinute), 0);
        QCOMPARE(m_utils->clockStart(), 0);
        QCOMPARE(tick(2 * kHour), 0);  // idle: nothing is due
        policy("yes", 1);
        QCOMPARE(tick(), 0);  // a fresh period from here
        QCOMPARE(m_utils->clockStart(), m_now);
        QCOMPARE(tick(kHour - kMinute), 0);
        QCOMPARE(tick(), 1);
    }

    // A due period is still completed by the tick that sees the policy off.
    void offCompletesDuePeriod() {
        policy("yes", 1);
        QCOMPARE(tick(), 0);
        policy("no", 1);
        QCOMPARE(tick(kHour), 1);
        QCOMPARE(m_utils->clockStart(), 0);
    }

    // 4 h changed to 1 h two hours in: the next tick stores 1, the one after sends.
    void intervalChangeTakesEffectNextTick() {
        policy("yes", 4);
        QCOMPARE(tick(), 0);
        QCOMPARE(tick(2 * kHour - kMinute), 0);
        policy("yes", 1);
        QCOMPARE(tick(), 0);
        QCOMPARE(tick(), 1);
    }

    // 600 h is past 2^31 ms: the period still lasts 600 h.
    void largeIntervalIn64Bits() {
        policy("yes", 600);
        QCOMPARE(tick(), 0);
        QCOMPARE(tick(599 * kHour), 0);
        QCOMPARE(tick(kHour - kMinute), 0);
        QCOMPARE(tick(), 1);
    }

    void missingCollaboratorsSkipTheTick() {
        QorVqUIUtils lone;
        lone.setClockForTest([this] { return m_now; });
        lone.setStatusMgr(m_status);  // no general command
        policy("yes", 0);
        QMetaObject::invokeMethod(&lone, "onUtilTimeout", Qt::DirectConnection);
        QCOMPARE(lone.clockStart(), 0);
    }

    // Values written through the settings key, as the agent writes them:
    // section, name, text; "-" as the section means no file at all.
    void defaultPortalIsReadOnly_data() {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("portal");
        QTest::newRow("no file") << QStringList{"-"} << QString();
        QTest::newRow("schemes and blanks removed")
            << QStringList{"Settings", "LastUrl", "other.example.com",
                           "QorSetup", "Portal",  " \thttps://vpn.example.com/ \n"}
            << QString("vpn.example.com/");
        QTest::newRow("lower-case name when Portal is empty")
            << QStringList{"QorSetup", "Portal", "", "QorSetup", "portal", "http://gw.example.com"}
            << QString("gw.example.com");
        // A section named Portal and a Portal value elsewhere are not the default portal.
        QTest::newRow("only in other sections")
            << QStringList{"Portal", "Username", "alice", "Settings", "Portal", "x.example.com"} << QString();
    }
    void defaultPortalIsReadOnly() {
        QFETCH(QStringList, values);
        QFETCH(QString, portal);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        const QString dir = home.path() + "/.Corvane";
        QVERIFY(QDir().mkpath(dir));
        qortest::SetLogDir(dir.toStdString());
        const QString file = dir + "/qorvqa.xml";
        for (int i = 0; i + 2 < values.size(); i += 3) {
            CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, values[i].toUtf8().constData(), false);
            QVERIFY(key.SetValueString(values[i + 1].toUtf8().constData(),
                                       values[i + 2].toUtf8().constData()) == 0);
        }
        const bool exists = QFile::exists(file);
        const std::string before = qortest::ReadFile(file.toStdString());
        const QFileInfo info(file);
        const QDateTime modified = info.lastModified();

        QCOMPARE(m_utils->readDefaultPortal(), portal);
        QCOMPARE(QFile::exists(file), exists);
        QCOMPARE(qortest::ReadFile(file.toStdString()), before);
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), exists ? 1 : 0);
        if (exists)
            QCOMPARE(QFileInfo(file).lastModified(), modified);
        qputenv("HOME", oldHome);
    }

    // The real timer drives the same path.
    void realTimerTicks() {
        policy("yes", 0);
        m_utils->setTickIntervalForTest(5);
        QTRY_VERIFY(!m_general->sent.isEmpty());
    }
};

QTEST_MAIN(TestUtilsTimer)
#include "test_utils_timer.moc"
