// Every view of the main window fits its content at the fonts a person
// meets (the offscreen platform's own, the desktop's usual 9 points and a
// 1.5 times larger one): no control is cut or overlapped by another, every
// control is reached by Tab, and the window, grown only where the content
// needs it, still fits a small screen.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QtTest>

#include "QorVqUIFontScale.h"
#include "QorVqUIGlobals.h"
#include "window_tour.h"

namespace {

// The controls and lines a person sees in the window, where they are.
struct Shown {
    QWidget *widget;
    QRect place;  // in the window
    QString what;
};

QString Describe(QWidget *w) {
    QString text;
    if (auto *label = qobject_cast<QLabel *>(w))
        text = label->text().isEmpty() && !label->pixmap(Qt::ReturnByValue).isNull() ? QStringLiteral("image")
                                                                                     : label->text();
    else if (auto *button = qobject_cast<QPushButton *>(w))
        text = button->text();
    else
        text = w->accessibleName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), text.left(40));
}

QList<Shown> ShownIn(QWidget *window) {
    QList<Shown> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        const bool control = qobject_cast<QLineEdit *>(w) || qobject_cast<QPushButton *>(w) ||
                             qobject_cast<QComboBox *>(w) || qobject_cast<QMenuBar *>(w);
        auto *label = qobject_cast<QLabel *>(w);
        const bool line = label && (!label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull());
        // The box's own line edit and the like are parts of a control.
        if ((!control && !line) || qobject_cast<QComboBox *>(w->parentWidget()))
            continue;
        out << Shown{w, QRect(w->mapTo(window, QPoint(0, 0)), w->size()), Describe(w)};
    }
    return out;
}

// The height the widget needs at its width.
int Needs(QWidget *w) {
    if (auto *label = qobject_cast<QLabel *>(w); label && label->wordWrap() && !label->text().isEmpty())
        return label->heightForWidth(label->width());
    return w->minimumSizeHint().height();
}

// What keeps the view from fitting: a layout given less than it needs (its
// gaps squeezed, its lines pressed together), a control or line cut, outside
// the window or overlapped.
QStringList Unfit(QMainWindow *window) {
    QStringList bad;
    QWidget *content = window->centralWidget();
    const QLayout *layout = content->layout();
    const int needs = layout->hasHeightForWidth() ? layout->minimumHeightForWidth(content->width())
                                                  : layout->minimumSize().height();
    if (content->height() < needs)
        bad << QStringLiteral("the view is %1 high of %2 needed").arg(content->height()).arg(needs);
    const QRect inside(QPoint(0, 0), window->size());
    const QList<Shown> shown = ShownIn(window);
    for (const Shown &s : shown) {
        if (!inside.contains(s.place))
            bad << QStringLiteral("%1 at %2,%3 %4x%5 is outside the window's %6x%7")
                       .arg(s.what)
                       .arg(s.place.x())
                       .arg(s.place.y())
                       .arg(s.place.width())
                       .arg(s.place.height())
                       .arg(inside.width())
                       .arg(inside.height());
        if (s.place.height() < Needs(s.widget))
            bad << QStringLiteral("%1 is %2 high of %3 needed")
                       .arg(s.what)
                       .arg(s.place.height())
                       .arg(Needs(s.widget));
        if (auto *label = qobject_cast<QLabel *>(s.widget); label && !label->wordWrap() &&
                                                            !!label->pixmap(Qt::ReturnByValue).isNull() &&
                                                            label->sizeHint().width() > label->width())
            bad << QStringLiteral("%1 is %2 wide of %3 needed")
                       .arg(s.what)
                       .arg(label->width())
                       .arg(label->sizeHint().width());
    }
    for (int i = 0; i < shown.size(); ++i)
        for (int j = i + 1; j < shown.size(); ++j)
            if (shown.at(i).place.intersects(shown.at(j).place))
                bad << QStringLiteral("%1 overlaps %2").arg(shown.at(i).what, shown.at(j).what);
    return bad;
}

// The controls Tab does not reach, going round twice from the focus.
QStringList Unreached(QWidget *window) {
    QSet<QWidget *> stops;
    for (const Shown &s : ShownIn(window))
        if ((s.widget->focusPolicy() & Qt::TabFocus) && s.widget->isEnabled())
            stops.insert(s.widget);
    if (QApplication::focusWidget() == nullptr)
        QTest::keyClick(window, Qt::Key_Tab);
    QSet<QWidget *> seen;
    for (int press = 0; press < 2 * (stops.size() + 1) && QApplication::focusWidget(); ++press) {
        QWidget *focus = QApplication::focusWidget();
        seen.insert(focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    QStringList missed;
    for (QWidget *w : stops)
        if (!seen.contains(w))
            missed << Describe(w);
    return missed;
}

}  // namespace

class TestMainWindowFit : public QObject {
    Q_OBJECT

    QFont m_platformFont;
    QFont m_usualFont;

private Q_SLOTS:
    void initTestCase() {
        m_platformFont = QApplication::font();
        QVERIFY(mwtest::MainWindowRig::prepareSuite());
        m_usualFont = QApplication::font();
        QCOMPARE(m_usualFont.pointSizeF(), kQorDesignPoints);
        // The smallest screen the window is placed on.
        qorSetScreenRect(QRect(0, 0, 1024, 600));
    }
    void cleanup() { QApplication::setFont(m_usualFont); }

    void viewsFit_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<double>("points");  // 0: the platform's own font
        for (const QString &view : tour::kMainViews) {
            QTest::newRow(qPrintable(view + " at the platform's font")) << view << 0.0;
            QTest::newRow(qPrintable(view + " at 9 pt")) << view << kQorDesignPoints;
            QTest::newRow(qPrintable(view + " at the larger font")) << view << kQorDesignPoints * 1.5;
        }
    }
    void viewsFit() {
        QFETCH(QString, view);
        QFETCH(double, points);
        QFont font = points > 0 ? m_usualFont : m_platformFont;
        if (points > 0)
            font.setPointSizeF(points);
        QApplication::setFont(font);
        std::unique_ptr<mwtest::MainWindowRig> rig = tour::startMainWindow();
        QVERIFY(rig);
        QorVqUI &w = *rig->window;
        QorVqUITestProbe::draw(w, view);
        QCoreApplication::processEvents();  // a font change makes room when its turn comes
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        const QString dir = qEnvironmentVariable("QOR_SCREENS_DIR");
        if (!dir.isEmpty())
            w.grab().save(QDir(dir).filePath(QString(QTest::currentDataTag()).replace(' ', '-') + ".png"));

        const QStringList unfit = Unfit(&w);
        QVERIFY2(unfit.isEmpty(), qPrintable(unfit.join("; ")));
        const QRect screen = QRect(0, 0, 1024, 600) & w.screen()->availableGeometry();
        QVERIFY2(screen.contains(w.frameGeometry()), qPrintable(QStringLiteral("window %1x%2 at %3,%4")
                                                                    .arg(w.frameGeometry().width())
                                                                    .arg(w.frameGeometry().height())
                                                                    .arg(w.x())
                                                                    .arg(w.y())));
        const QStringList unreached = Unreached(&w);
        QVERIFY2(unreached.isEmpty(), qPrintable("Tab never reaches " + unreached.join(", ")));
    }
};

QTEST_MAIN(TestMainWindowFit)
#include "test_main_window_fit.moc"
