// Window placement: the fitting rule on a table of windows and screens (larger
// than the screen, across each edge, screens side by side), the choice of a
// window's screen, the tray icon's panel left out, windows placed on the home
// screen of two stand-in screens, and real windows placed on the offscreen
// screen, which the recorded screen rectangle can only narrow to what the
// test pretends.
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIQuarantineDialog.h"
#include "gui_test_util.h"

class TestPlacement : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fitRect_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1280, 800);
        QTest::newRow("inside") << QRect(100, 100, 700, 300) << screen << QRect(100, 100, 700, 300);
        QTest::newRow("fills it") << QRect(0, 0, 1280, 800) << screen << QRect(0, 0, 1280, 800);
        QTest::newRow("past the bottom") << QRect(290, 250, 700, 600) << screen << QRect(290, 200, 700, 600);
        QTest::newRow("past the right") << QRect(1200, 10, 300, 430) << screen << QRect(980, 10, 300, 430);
        QTest::newRow("past the top") << QRect(10, -40, 480, 150) << screen << QRect(10, 0, 480, 150);
        QTest::newRow("past the left") << QRect(-30, 50, 701, 500) << screen << QRect(0, 50, 701, 500);
        QTest::newRow("past a corner") << QRect(1100, 700, 300, 200) << screen << QRect(980, 600, 300, 200);
        QTest::newRow("taller than the screen")
            << QRect(100, 100, 700, 900) << screen << QRect(100, 0, 700, 800);
        QTest::newRow("larger both ways") << QRect(-5, 20, 1400, 900) << screen << QRect(0, 0, 1280, 800);
        QTest::newRow("panel at the top")
            << QRect(300, 0, 480, 150) << QRect(0, 28, 1280, 772) << QRect(300, 28, 480, 150);
        QTest::newRow("second screen, off its right")
            << QRect(3000, 100, 1024, 750) << QRect(1280, 0, 1920, 1080) << QRect(2176, 100, 1024, 750);
        QTest::newRow("second screen, on the first")
            << QRect(1000, 100, 700, 300) << QRect(1280, 0, 1920, 1080) << QRect(1280, 100, 700, 300);
        QTest::newRow("no screen") << QRect(-900, 5, 10, 10) << QRect() << QRect(-900, 5, 10, 10);
    }
    void fitRect() {
        QFETCH(QRect, wanted);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        const QRect fitted = qorFitRect(wanted, area);
        QCOMPARE(fitted, expected);
        if (!area.isEmpty())
            QVERIFY(area.contains(fitted));
    }

    // A notice moves off the prompts it would cover: above them, or below
    // them when that moves it less or only that fits; to the edge where it
    // covers them least when neither fits; it stays put when it covers
    // nothing.
    void clearOf_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QVector<QRect>>("prompts");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1280, 800);
        const QRect challenge(440, 300, 400, 200);
        QTest::newRow("popup over a challenge")
            << QRect(413, 300, 454, 200) << QVector<QRect>{challenge} << screen << QRect(413, 93, 454, 200);
        QTest::newRow("covers nothing")
            << QRect(0, 0, 454, 200) << QVector<QRect>{challenge} << screen << QRect(0, 0, 454, 200);
        QTest::newRow("no room above")
            << QRect(413, 150, 454, 200) << QVector<QRect>{QRect(440, 100, 400, 300)} << screen
            << QRect(413, 407, 454, 200);
        QTest::newRow("below moves less")
            << QRect(413, 400, 454, 200) << QVector<QRect>{QRect(440, 300, 400, 150)} << screen
            << QRect(413, 457, 454, 200);
        QTest::newRow("two prompts") << QRect(413, 300, 454, 200)
                                     << QVector<QRect>{challenge, QRect(400, 250, 480, 180)} << screen
                                     << QRect(413, 507, 454, 200);
        QTest::newRow("small screen") << QRect(0, 100, 454, 200) << QVector<QRect>{QRect(27, 100, 400, 200)}
                                      << QRect(0, 0, 640, 400) << QRect(0, 0, 454, 200);
        QTest::newRow("small screen, nearer the bottom")
            << QRect(0, 100, 454, 200) << QVector<QRect>{QRect(27, 50, 400, 200)} << QRect(0, 0, 640, 400)
            << QRect(0, 200, 454, 200);
    }
    void clearOf() {
        QFETCH(QRect, wanted);
        QFETCH(QVector<QRect>, prompts);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        QCOMPARE(qorRectClearOf(wanted, prompts, area), expected);
    }

    void screenFor_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<int>("index");
        QTest::newRow("on the primary") << QRect(100, 100, 300, 200) << 0;
        QTest::newRow("on the second") << QRect(2000, 100, 300, 200) << 1;
        QTest::newRow("centre on the second") << QRect(1200, 100, 300, 200) << 1;
        QTest::newRow("mostly on the primary, centre below it") << QRect(1000, 702, 300, 200) << 0;
        QTest::newRow("mostly on the second, centre below the first") << QRect(1100, 702, 300, 200) << 1;
        QTest::newRow("on no screen") << QRect(-5000, -5000, 300, 200) << 0;
    }
    void screenFor() {
        QFETCH(QRect, wanted);
        QFETCH(int, index);
        // The primary 1280 x 800, a 1920 x 1080 screen to its right.
        const QVector<QRect> screens{QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};
        QCOMPARE(qorScreenIndexFor(wanted, screens), index);
    }

    // Windows open on the tray icon's screen, else the pointer's. Two X
    // screens are separate desktops whose rectangles overlap at 0,0: there
    // the pointer tells which holds the icon, and a window placed for the
    // smaller one stays on it.
    void homeScreen_data() {
        QTest::addColumn<QVector<QRect>>("screens");
        QTest::addColumn<QRect>("tray");
        QTest::addColumn<int>("pointer");
        QTest::addColumn<int>("home");
        const QVector<QRect> sideBySide{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        const QVector<QRect> separate{QRect(0, 0, 1920, 1080), QRect(0, 0, 1280, 1024)};
        QTest::newRow("tray on the second") << sideBySide << QRect(3150, 2, 24, 24) << 0 << 1;
        QTest::newRow("tray on the primary, pointer on the second")
            << sideBySide << QRect(1890, 2, 24, 24) << 1 << 0;
        QTest::newRow("no tray: the pointer's") << sideBySide << QRect() << 1 << 1;
        QTest::newRow("tray on no screen: the pointer's") << sideBySide << QRect(-900, 2, 24, 24) << 1 << 1;
        QTest::newRow("nothing known: the primary") << sideBySide << QRect() << -1 << 0;
        QTest::newRow("separate desktops, icon clicked on the second")
            << separate << QRect(1250, 2, 24, 24) << 1 << 1;
        QTest::newRow("separate desktops, icon past the second's edge")
            << separate << QRect(1890, 2, 24, 24) << 1 << 0;
        QTest::newRow("separate desktops, pointer on the primary")
            << separate << QRect(1250, 2, 24, 24) << 0 << 0;
    }
    void homeScreen() {
        QFETCH(QVector<QRect>, screens);
        QFETCH(QRect, tray);
        QFETCH(int, pointer);
        QFETCH(int, home);
        QCOMPARE(qorHomeScreenIndex(screens, tray, pointer), home);
        // The main window (300 wide, 450 from its home's right edge) stays on
        // its home screen, wholly inside it.
        const QRect screen = screens.at(home);
        const QRect window(screen.right() + 1 - 450, screen.top(), 300, 600);
        QCOMPARE(qorScreenIndexFor(window, screens, home), home);
        QVERIFY(screen.contains(qorFitRect(window, screen)));
    }

    // On a display of two screens (Xvfb -screen 0 ... -screen 1 ..., or two
    // monitors of one screen; the offscreen platform has one, and skips):
    // with the tray icon on the second screen, a window placed for the
    // primary's right edge opens on the second, inside its area.
    void windowsOpenOnTheTrayScreen() {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QScreen *second = nullptr;
        for (QScreen *screen : screens)
            if (screen != QGuiApplication::primaryScreen())
                second = screen;
        if (second == nullptr)
            QSKIP("one screen");
        struct Restore {
            QRect rect{g_nScreenX, g_nScreenY, g_nScreenWidth, g_nScreenHeight};
            ~Restore() {
                qorSetScreenRect(rect);
                qorSetTrayGeometrySource(nullptr);
            }
        } restore;
        qorSetScreenRect(QGuiApplication::primaryScreen()->geometry());
        const QRect far = second->geometry();
        // The icon's own window, as an X tray shows it, on the second screen.
        QWidget icon(nullptr, Qt::FramelessWindowHint | Qt::Tool);
        icon.setGeometry(far.right() - 30, far.top() + 2, 24, 24);
        icon.winId();
        icon.windowHandle()->setScreen(second);
        icon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&icon));
        qorSetTrayGeometrySource([&icon] { return icon.geometry(); });
        QCOMPARE(qorHomeScreen(), second);
        QWidget window;
        window.resize(300, 400);
        const QRect home = qorHomeRect();
        qorPlaceAt(&window, QPoint(home.right() + 1 - 450, home.top()));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString where = QStringLiteral("%1,%2 on a screen at %3,%4 %5x%6")
                                  .arg(window.x())
                                  .arg(window.y())
                                  .arg(far.x())
                                  .arg(far.y())
                                  .arg(far.width())
                                  .arg(far.height());
        QCOMPARE(window.windowHandle()->screen(), second);
        QVERIFY2(second->availableGeometry().contains(window.frameGeometry()), qPrintable(where));
    }

    // Two screens of one desktop stand in for the platform's: with the tray
    // icon on the one that is not the primary, every rule places its window
    // on that screen by its rectangle, not by the primary's.
    void windowsPlacedOnTheHomeScreen_data() {
        QTest::addColumn<QRect>("home");
        QTest::addColumn<QRect>("homeArea");
        QTest::newRow("right of the primary") << QRect(1280, 0, 1920, 1080) << QRect(1280, 0, 1920, 1050);
        QTest::newRow("left of and above the primary")
            << QRect(-1024, -768, 1024, 768) << QRect(-1024, -768, 1024, 740);
    }
    void windowsPlacedOnTheHomeScreen() {
        QFETCH(QRect, home);
        QFETCH(QRect, homeArea);
        const QRect primary(0, 0, 1280, 800);
        struct Restore {
            QRect rect{g_nScreenX, g_nScreenY, g_nScreenWidth, g_nScreenHeight};
            ~Restore() {
                qorSetScreenRect(rect);
                qorSetScreenSource(nullptr);
                qorSetTrayGeometrySource(nullptr);
            }
        } restore;
        qorSetScreenRect(primary);
        qorSetScreenSource([&] { return QVector<QorScreenArea>{{primary, primary}, {home, homeArea}}; });
        const QRect tray(home.right() - 30, homeArea.bottom() + 4, 24, 24);  // in the bottom panel
        qorSetTrayGeometrySource([tray] { return tray; });
        QCOMPARE(qorHomeRect(), home);

        const auto at = [](const QWidget &w) {
            return QStringLiteral("%1,%2 %3x%4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height());
        };
        QWidget centred;
        centred.resize(400, 300);
        qorCentreOnScreen(&centred);
        QCOMPARE(centred.geometry().center(), home.center());
        QWidget topRight;
        topRight.resize(300, 120);
        qorPlaceTopRight(&topRight);
        QCOMPARE(topRight.geometry(), QRect(home.right() - 299, home.top(), 300, 120));
        QWidget inArea;
        qorCentreInAvailable(&inArea, QSize(500, 200));
        QCOMPARE(inArea.geometry().center(), homeArea.center());
        // Across the home screen's bottom right (its centre on it): back
        // inside its area, clear of the panel.
        QWidget far;
        far.resize(600, 500);
        qorPlaceAt(&far, home.bottomRight() - QPoint(400, 300));
        QVERIFY2(homeArea.contains(far.geometry()), qPrintable(at(far)));
        QCOMPARE(far.geometry().bottomRight(), homeArea.bottomRight());
        // A window larger than the home screen, centred, shrinks to its area.
        QWidget large;
        large.resize(4000, 3000);
        qorCentreOnScreen(&large);
        QCOMPARE(large.geometry(), homeArea);
    }

    // Real windows on the offscreen screen, with the recorded rectangle that
    // the main window keeps equal to the primary screen's geometry.
    void windowsStayOnTheScreen_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("inside") << QSize(300, 200) << QPoint(10, 10);
        QTest::newRow("past the bottom right") << QSize(300, 200) << QPoint(10000, 10000);
        QTest::newRow("past the top left") << QSize(300, 200) << QPoint(-400, -300);
        QTest::newRow("larger than the screen") << QSize(5000, 4000) << QPoint(30, 30);
    }
    void windowsStayOnTheScreen() {
        QFETCH(QSize, size);
        QFETCH(QPoint, at);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        qorSetScreenRect(QGuiApplication::primaryScreen()->geometry());
        // Placed while shown, as the settings window is on a tab change: the
        // offscreen frame (2 pixels) is known then.
        QWidget w;
        w.setFixedSize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        qorPlaceAt(&w, at);
        QVERIFY2(
            available.contains(w.frameGeometry()),
            qPrintable(QStringLiteral("%1,%2 %3x%4").arg(w.x()).arg(w.y()).arg(w.width()).arg(w.height())));
        if (available.contains(QRect(at, w.frameGeometry().size())))
            QCOMPARE(w.pos(), at);
        // Moved on the screen after a resize, it stays inside.
        w.setFixedSize(size.width(), size.height() + 250);
        qorKeepOnScreen(&w);
        QVERIFY(available.contains(w.frameGeometry()));
    }

    // The area less the panel of the tray icon: a band along the edge the
    // icon sits at, as deep as its far side plus its gap to that edge.
    void trayPanelLeftOut_data() {
        QTest::addColumn<QRect>("tray");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("top right, a 28-pixel panel") << QRect(1254, 2, 24, 24) << QRect(0, 28, 1280, 772);
        QTest::newRow("at the top, flush") << QRect(600, 0, 22, 22) << QRect(0, 22, 1280, 778);
        QTest::newRow("bottom right") << QRect(1250, 772, 24, 24) << QRect(0, 0, 1280, 768);
        QTest::newRow("right side panel") << QRect(1252, 400, 24, 24) << QRect(0, 0, 1248, 800);
        QTest::newRow("left side panel") << QRect(3, 300, 24, 24) << QRect(30, 0, 1250, 800);
        QTest::newRow("mid screen: no panel") << QRect(600, 400, 24, 24) << QRect(0, 0, 1280, 800);
        QTest::newRow("no icon") << QRect() << QRect(0, 0, 1280, 800);
    }
    void trayPanelLeftOut() {
        QFETCH(QRect, tray);
        QFETCH(QRect, expected);
        const QRect screen(0, 0, 1280, 800);
        const QRect clear = qorAreaClearOfTray(screen, screen, tray);
        QCOMPARE(clear, expected);
        if (clear != screen)
            QVERIFY(!clear.intersects(tray));
        // A panel the window manager reserved already stays reserved.
        const QRect reserved(0, 40, 1280, 760);
        QCOMPARE(qorAreaClearOfTray(reserved, screen, tray), expected.intersected(reserved));
    }

    // Real windows as shown: a popup whose text makes it larger than its
    // minimum lies inside the screen by the size it shows at, and the top-right
    // notice keeps clear of a tray icon at the top right and of its panel.
    void shownWindowsInsideAndClearOfTray() {
        QVERIFY(qorguitest::prepareDialogSuite());
        qorSetScreenRect(QRect(0, 0, 1280, 800));
        QString text;
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        QorVqUINotificationDialog popup(text);
        qorCentreOnScreen(&popup);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        QVERIFY(popup.width() > 400 && popup.height() > 200);
        QVERIFY2(QRect(0, 0, 1280, 800).contains(popup.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(popup.x())
                                .arg(popup.y())
                                .arg(popup.width())
                                .arg(popup.height())));

        const QRect tray(1254, 2, 24, 24);
        qorSetTrayGeometrySource([tray] { return tray; });
        QorVqUIQuarantineDialog notice{QString()};
        qorPlaceTopRight(&notice);
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        qorSetTrayGeometrySource(nullptr);
        // At the top right below the panel (its frame, unknown before the
        // show, may add a pixel or two at the right).
        QCOMPARE(notice.frameGeometry().top(), 28);
        QVERIFY(notice.frameGeometry().right() >= 1275);
        QVERIFY(!notice.frameGeometry().intersects(tray));
    }

    void centringKeepsInside() {
        // The centre of a window wider than the recorded screen would start
        // left of it; the window goes to the screen's left edge instead.
        qorSetScreenRect(QRect(0, 0, 640, 480));
        QWidget w;
        w.resize(701, 500);
        QCOMPARE(qorCentredPos(w.width(), w.height()), QPoint(-30, -10));
        qorCentreOnScreen(&w);
        QCOMPARE(w.pos(), QPoint(0, 0));
        QCOMPARE(w.size(), QSize(640, 480));
        // A window that fits is centred as before.
        w.setMinimumSize(0, 0);
        w.resize(300, 250);
        qorCentreOnScreen(&w);
        QCOMPARE(w.pos(), QPoint(170, 115));
        // Centring in the available area gives the asked size where it fits.
        qorCentreInAvailable(&w, QSize(200, 100));
        QCOMPARE(w.geometry(), QRect(220, 190, 200, 100));
    }
};

QTEST_MAIN(TestPlacement)
#include "test_placement.moc"
