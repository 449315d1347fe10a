// The compiled resources and the process-wide values: every image the windows
// name loads with its size, the style sheets carry their colours, and windows
// centre on the recorded screen rectangle.
#include <QImage>
#include <QtTest>

#include "QorVqUIGlobals.h"

class TestGuiResources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qorInitResources(); }

    void imagesLoad_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        for (const char *theme : {"dark", "light"}) {
            const QString base = QString(":/Images/tray-icons/%1/").arg(theme);
            for (const char *name : {"connected", "not_connected", "error"})
                QTest::newRow(qPrintable(base + name)) << base + name + ".png" << 0;
            for (int i = 1; i <= 20; ++i) {
                const QString p = base + QString("connecting/frame_%1.png").arg(i);
                QTest::newRow(qPrintable(p)) << p << 0;
            }
        }
        for (const char *name : {"vq-connected-200", "vq-not-connected-200", "vq-internal-200",
                                 "vq-connection-failed-200", "vq-warning-200"}) {
            const QString p = QString(":/Images/vq-large-images/%1.png").arg(name);
            QTest::newRow(qPrintable(p)) << p << 200;
        }
        QTest::newRow("mfa") << ":/Images/vq-large-images/vq-MFASign.png" << 0;
        for (int i = 0; i < 24; ++i) {
            const QString p = QString(":/Images/vq-large-images/connecting-200-frames/vq-animation_000%1.png")
                                  .arg(i, 2, 10, QChar('0'));
            QTest::newRow(qPrintable(p)) << p << 200;
        }
        for (const char *name :
             {"icon-menu", "icon-menu-pressed", "icon-menu-disabled", "Failed", "Success"}) {
            const QString p = QString(":/Images/vq-images/%1.png").arg(name);
            QTest::newRow(qPrintable(p)) << p << 0;
        }
    }
    void imagesLoad() {
        QFETCH(QString, path);
        QFETCH(int, size);
        QImage img(path);
        QVERIFY2(!img.isNull(), qPrintable(path));
        if (size > 0)
            QCOMPARE(img.size(), QSize(size, size));
        // Not blank: the centre pixel is drawn.
        QVERIFY(qAlpha(img.pixel(img.width() / 2, img.height() / 2)) > 0);
    }

    void eightyOneImages() {
        int n = 0;
        QDirIterator it(":/Images", QStringList() << "*.png", QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        QCOMPARE(n, 81);
    }

    void animationFramesDiffer() {
        const QImage a(":/Images/vq-large-images/connecting-200-frames/vq-animation_00000.png");
        const QImage b(":/Images/vq-large-images/connecting-200-frames/vq-animation_00001.png");
        QVERIFY(a != b);
    }

    void styleSheets() {
        QVERIFY(qorLoadStyleSheets());
        for (const char *c : {"#00557b", "#4d88a2", "#003b55", "#b1b5b7"})
            QVERIFY2(g_csPrimaryStyle.contains(c), c);
        for (const char *c : {"#464646", "#edeeee", "#dadcde", "#b1b5b7", "#8a9496"})
            QVERIFY2(g_csSecondaryStyle.contains(c), c);
        QVERIFY(qorReadResourceText(":/no-such.qss").isEmpty());
    }

    void centring_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("full hd") << QRect(0, 0, 1920, 1080) << QSize(450, 375) << QPoint(735, 352);
        QTest::newRow("offset screen")
            << QRect(1920, 100, 1280, 1024) << QSize(700, 300) << QPoint(2210, 462);
        QTest::newRow("odd remainder") << QRect(0, 0, 801, 601) << QSize(300, 250) << QPoint(250, 175);
        QTest::newRow("window wider than screen")
            << QRect(0, 0, 640, 480) << QSize(701, 500) << QPoint(-30, -10);
    }
    void centring() {
        QFETCH(QRect, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, expected);
        qorSetScreenRect(screen);
        QCOMPARE(g_nScreenWidth, screen.width());
        QCOMPARE(g_nScreenHeight, screen.height());
        // The centring rule alone; test_placement keeps the window inside.
        QCOMPARE(qorCentredPos(window.width(), window.height()), expected);
    }

    void welcomeDefaults() {
        QVERIFY(g_csWelcomeLocation.isNull());
        QVERIFY(g_csHelpLocation.isNull());
        QVERIFY(!g_bDisplayWelcome);
        QVERIFY(g_bAllowHideWelcome);
        QVERIFY(!g_bHipMsgRcvd);
    }
};

QTEST_MAIN(TestGuiResources)
#include "test_gui_resources.moc"
