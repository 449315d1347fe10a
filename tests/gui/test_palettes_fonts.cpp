// Colours and sizes a person must be able to read: under the default, a dark
// and a high-contrast palette every text of each window and of the main
// window's views, greyed (disabled) ones included, reads at 4.5:1 or more on
// the background it is drawn on; the program's own text sizes follow the
// desktop's font, with room made for them (Settings' tab row and tabs fit);
// under a right-to-left layout the menu keeps its image and our words their
// order, and no window's title carries a direction control. A text's colour is the palette colour it
// is drawn with (style sheets write theirs into the palette); its background
// is the colour that covers most of its place in a picture of the window.
// With QOR_SCREENS_DIR set each window is saved there as a PNG per palette.
#include <cmath>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextLayout>
#include <QTextEdit>
#include <QWindow>
#include <QToolButton>
#include <QtTest>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIDirection.h"
#include "ConnectionsTab.h"
#include "QorVqUIReadablePalette.h"
#include "QorVqUIFontScale.h"
#include "QorVqUIGlobals.h"
#include "window_tour.h"

using Probe = QorVqUITestProbe;

namespace {

double Linear(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double Luminance(const QColor &c) {
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}
double Contrast(const QColor &a, const QColor &b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The colour that covers most of the rectangle.
QColor Background(const QImage &image, const QRect &rect) {
    QHash<QRgb, int> counts;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}

QPalette Dark() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    for (auto [role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
             {QPalette::Window, window},
             {QPalette::WindowText, Qt::white},
             {QPalette::Base, base},
             {QPalette::AlternateBase, QColor(0x42, 0x42, 0x42)},
             {QPalette::Text, Qt::white},
             {QPalette::Button, window},
             {QPalette::ButtonText, Qt::white},
             {QPalette::Highlight, QColor(0x2a, 0x82, 0xda)},
             {QPalette::HighlightedText, Qt::white},  // 4:1, the theme's own pair
             {QPalette::Link, QColor(0x8a, 0xb8, 0xff)},
             {QPalette::ToolTipBase, base},
             {QPalette::ToolTipText, Qt::white},
             {QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0)}})
        p.setColor(role, colour);
    return p;
}

QPalette HighContrast() {
    QPalette p;
    for (auto [role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QColor>>{
             {QPalette::Window, Qt::black},
             {QPalette::WindowText, Qt::white},
             {QPalette::Base, Qt::black},
             {QPalette::AlternateBase, Qt::black},
             {QPalette::Text, Qt::white},
             {QPalette::Button, Qt::black},
             {QPalette::ButtonText, Qt::white},
             {QPalette::Highlight, QColor(0x1a, 0xeb, 0xff)},
             {QPalette::HighlightedText, Qt::black},
             {QPalette::Link, Qt::yellow},
             {QPalette::ToolTipBase, Qt::black},
             {QPalette::ToolTipText, Qt::yellow},
             {QPalette::PlaceholderText, QColor(0xc0, 0xc0, 0xc0)}})
        p.setColor(role, colour);
    return p;
}

QPalette PaletteNamed(const QString &name, const QPalette &standard) {
    if (name == QLatin1String("dark"))
        return Dark();
    if (name == QLatin1String("high contrast"))
        return HighContrast();
    return standard;
}

struct Text {
    QString what;
    QColor colour;
    QRect place;  // in the window
};

// The colour a text is drawn with: a greyed control's from the palette's
// disabled group.
QColor Role(const QWidget *w, QPalette::ColorRole role) {
    if (!w->isEnabled())
        return w->palette().color(QPalette::Disabled, role);
    return w->palette().color(w->isActiveWindow() ? QPalette::Active : QPalette::Inactive, role);
}

// The texts the window shows that a person can act on or read, greyed
// (disabled) ones included: a greyed value is still read.
QList<Text> TextsOf(QWidget *window) {
    QList<Text> out;
    auto place = [window](QWidget *w, int inset) {
        return QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(inset, inset, -inset, -inset);
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisible() || w->width() < 4 || w->height() < 4)
            continue;
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (!label->text().isEmpty())
                out.append(
                    {cls + " \"" + label->text().left(40) + "\"", Role(w, w->foregroundRole()), place(w, 0)});
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            if (!button->text().isEmpty() && !qobject_cast<QToolButton *>(w))
                out.append({cls + " \"" + button->text() + "\"", Role(w, w->foregroundRole()),
                            place(w, qobject_cast<QPushButton *>(w) ? 3 : 0)});
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            if (qobject_cast<QComboBox *>(edit->parentWidget()))
                continue;  // the box's own
            const bool hint = edit->text().isEmpty() && !edit->placeholderText().isEmpty();
            out.append({cls + (hint ? " hint" : " text") + " " + edit->accessibleName(),
                        Role(w, hint ? QPalette::PlaceholderText : QPalette::Text), place(w, 3)});
        } else if (auto *box = qobject_cast<QComboBox *>(w)) {
            out.append({cls + " \"" + box->currentText() + "\"",
                        Role(w, box->isEditable() ? QPalette::Text : QPalette::ButtonText), place(w, 3)});
        } else if (auto *tabs = qobject_cast<QTabBar *>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                out.append({"tab \"" + tabs->tabText(i) + "\"",
                            tabs->isTabEnabled(i)
                                ? Role(w, QPalette::WindowText)
                                : w->palette().color(QPalette::Disabled, QPalette::WindowText),
                            QRect(w->mapTo(window, tabs->tabRect(i).topLeft()), tabs->tabRect(i).size())
                                .adjusted(3, 3, -3, -3)});
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            out.append({cls, Role(w, QPalette::ButtonText), place(w, 2)});
            Q_UNUSED(header);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            out.append({cls + " rows", Role(w, QPalette::Text), place(view->viewport(), 0)});
            // The chosen row, in the window's own colours or the palette's pair.
            const QModelIndexList chosen =
                view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
            if (!chosen.isEmpty()) {
                const QRect row = view->visualRect(chosen.first()).adjusted(2, 1, -2, -1);
                out.append({cls + " chosen row", Role(w, QPalette::HighlightedText),
                            QRect(view->viewport()->mapTo(window, row.topLeft()), row.size())});
            }
        } else if (qobject_cast<QTextEdit *>(w)) {
            out.append({cls, Role(w, QPalette::Text), place(static_cast<QTextEdit *>(w)->viewport(), 0)});
        }
    }
    return out;
}

// Every text of the window below 4.5:1, with its colours; the picture is
// saved under the name given when QOR_SCREENS_DIR is set.
// A picture of the window, saved under the name when QOR_SCREENS_DIR is set.
QImage Picture(QWidget *window, const QString &name) {
    QCoreApplication::processEvents();
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString dir = qEnvironmentVariable("QOR_SCREENS_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(QString(name).replace(' ', '-').replace(':', '-') + ".png"));
    return image;
}

QStringList Unreadable(QWidget *window, const QString &name) {
    const QImage image = Picture(window, name);
    QStringList out;
    for (const Text &t : TextsOf(window)) {
        const QColor back = Background(image, t.place);
        const double ratio = Contrast(t.colour, back);
        if (ratio < 4.5)
            out << QStringLiteral("%1: %2 on %3 = %4:1")
                       .arg(t.what, t.colour.name(), back.name())
                       .arg(ratio, 0, 'f', 2);
    }
    return out;
}

}  // namespace

class TestPalettesFonts : public QObject {
    Q_OBJECT

    QPalette m_standard;
    QFont m_font;

private Q_SLOTS:
    void initTestCase() {
        if (!mwtest::MainWindowRig::prepareSuite())
            QSKIP("needs the test user and the style sheets");
        // As the program does at its start: every palette set later is kept readable.
        qorKeepGreyedTextReadable();
        qorKeepOwnTextDirection();
        m_standard = QApplication::palette();
        // The desktop's usual size (the offscreen platform's own is larger).
        m_font = QApplication::font();
        m_font.setPointSizeF(kQorDesignPoints);
        QApplication::setFont(m_font);
    }
    void cleanup() {
        QApplication::setPalette(m_standard);
        QApplication::setFont(m_font);
    }

    void windowsRead_data() {
        QTest::addColumn<QString>("palette");
        QTest::addColumn<QString>("window");
        for (const char *palette : {"default", "dark", "high contrast"})
            for (const QString &window : tour::kWindows)
                QTest::newRow(qPrintable(QString::fromLatin1(palette) + " " + window)) << palette << window;
    }
    void windowsRead() {
        QFETCH(QString, palette);
        QFETCH(QString, window);
        QApplication::setPalette(PaletteNamed(palette, m_standard));
        std::unique_ptr<QWidget> w = tour::makeWindow(window);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QStringList bad = Unreadable(w.get(), palette + " " + window);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
    }

    void mainViewsRead_data() {
        QTest::addColumn<QString>("palette");
        for (const char *palette : {"default", "dark", "high contrast"})
            QTest::newRow(palette) << palette;
    }
    void mainViewsRead() {
        QFETCH(QString, palette);
        QApplication::setPalette(PaletteNamed(palette, m_standard));
        std::unique_ptr<mwtest::MainWindowRig> rig = tour::startMainWindow();
        QVERIFY(rig);
        QStringList bad;
        for (const QString &view : tour::kMainViews) {
            Probe::draw(*rig->window, view);
            for (const QString &b : Unreadable(rig->window.get(), palette + " main " + view))
                bad << view + ": " + b;
            if (view != QLatin1String("connected"))
                continue;
            // The gateway list the box opens.
            QorVqUIGatewayCombo *box = Probe::combo(*rig->window);
            box->showPopup();
            QWidget *list = box->view()->window();
            QVERIFY(QTest::qWaitForWindowExposed(list));
            for (const QString &b : Unreadable(list, palette + " main gateway list"))
                bad << "gateway list: " + b;
            box->hidePopup();
        }
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
    }

    // The main window's own lines grow with the desktop's font, also when it
    // changes while they show, and keep the room they need.
    void ownTextFollowsFont() {
        std::unique_ptr<mwtest::MainWindowRig> rig = tour::startMainWindow();
        QVERIFY(rig);
        QorVqUI &w = *rig->window;
        const QStringList views = {"portal entry", "connected"};
        QHash<QString, int> before;
        for (const QString &view : views) {
            Probe::draw(w, view);
            for (QLabel *line : {Probe::title(w), Probe::message(w)})
                before[line->text()] = QFontInfo(line->font()).pixelSize();
        }
        QCOMPARE(before.keys().size(), 4);  // Welcome..., Please enter..., Connected, Network...
        QFont larger = m_font;
        larger.setPointSizeF(m_font.pointSizeF() * 1.5);
        QApplication::setFont(larger);
        for (const QString &view : views) {
            Probe::draw(w, view);
            QCoreApplication::processEvents();
            for (QLabel *line : {Probe::title(w), Probe::message(w)}) {
                const int now = QFontInfo(line->font()).pixelSize();
                const QString what = QStringLiteral("\"%1\": %2 px, %3 px at the usual font")
                                         .arg(line->text())
                                         .arg(now)
                                         .arg(before.value(line->text()));
                QVERIFY2(now >= before.value(line->text()) * 1.4, qPrintable(what));
                const int needs =
                    line->wordWrap() ? line->heightForWidth(line->width()) : line->sizeHint().height();
                Picture(&w, "larger font main " + view);
                QVERIFY2(line->wordWrap() || line->sizeHint().width() <= line->contentsRect().width(),
                         qPrintable(what + QStringLiteral(", one row %1 px wide in %2")
                                               .arg(line->sizeHint().width())
                                               .arg(line->contentsRect().width())));
                QVERIFY2(line->height() >= needs && QRect(QPoint(), w.size()).contains(line->geometry()),
                         qPrintable(what + QStringLiteral(", %1 high of %2 needed, window %3 high")
                                               .arg(line->height())
                                               .arg(needs)
                                               .arg(w.height())));
            }
        }
    }

    // With a larger desktop font every Settings tab is in the row, none behind
    // scroll arrows, whichever tab shows and whether the font came before the
    // window or while it was open.
    void settingsTabRowFits_data() {
        QTest::addColumn<bool>("fontFirst");
        QTest::newRow("font before the window") << true;
        QTest::newRow("font while open") << false;
    }
    void settingsTabRowFits() {
        QFETCH(bool, fontFirst);
        QFont larger = m_font;
        larger.setPointSizeF(m_font.pointSizeF() * 1.5);
        if (fontFirst)
            QApplication::setFont(larger);
        std::unique_ptr<QWidget> w = tour::makeWindow("settings:0");
        auto *settings = static_cast<QorVqUISettings *>(w.get());
        settings->show();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        if (!fontFirst)
            QApplication::setFont(larger);
        QTabBar *bar = settings->getTabWidget()->tabBar();
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            QCoreApplication::processEvents();
            int arrows = 0;
            for (QToolButton *b : bar->findChildren<QToolButton *>())
                arrows += b->isVisible();
            const QString what = QStringLiteral("tab %1: row %2 px of %3 needed, %4 arrows shown")
                                     .arg(bar->tabText(i))
                                     .arg(bar->width())
                                     .arg(bar->sizeHint().width())
                                     .arg(arrows);
            QVERIFY2(QFontInfo(bar->font()).pointSizeF() >= larger.pointSizeF() - 0.5, qPrintable(what));
            QVERIFY2(arrows == 0 && bar->width() >= bar->sizeHint().width(), qPrintable(what));
            Picture(settings,
                    QStringLiteral("larger font settings %1 %2").arg(i).arg(fontFirst ? "first" : "open"));
            const QRect last = bar->tabRect(bar->count() - 1);
            QVERIFY2(bar->rect().contains(last), qPrintable(what));
        }
    }

    // At 12 to 15 points every Settings tab shows its texts whole: a line is
    // as high as its wrapped text needs or as wide as its one row, no two
    // texts overlap, buttons and headers are as wide as their texts, and the
    // window keeps one size whichever tab shows.
    void settingsAtDesktopFont_data() {
        QTest::addColumn<double>("points");
        for (double points : {12.0, 13.5, 15.0})
            QTest::newRow(qPrintable(QStringLiteral("%1 pt").arg(points))) << points;
    }
    void settingsAtDesktopFont() {
        QFETCH(double, points);
        QFont larger = m_font;
        larger.setPointSizeF(points);
        QApplication::setFont(larger);
        std::unique_ptr<QWidget> w = tour::makeWindow("settings:0");
        auto *settings = static_cast<QorVqUISettings *>(w.get());
        settings->getConnectionsTab()->setLoginInfo(true, 1767225600, 7 * 86400);
        settings->getConnectionsTab()->onShowDetails("10.20.30.40", "fd00::1234", "192.0.2.2", "Frankfurt",
                                                     "IPSec", "3725");
        // A desktop screen the window fits on, placed as the program places it.
        struct Restore {
            QRect rect{g_nScreenX, g_nScreenY, g_nScreenWidth, g_nScreenHeight};
            ~Restore() { qorSetScreenRect(rect); }
        } restore;
        qorSetScreenRect(QRect(0, 0, 1920, 1080));
        settings->showTab(QStringLiteral("General"));
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QTabWidget *tabs = settings->getTabWidget();
        const QSize size = settings->size();
        QStringList bad;
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            const QString tab = tabs->tabText(i);
            Picture(settings, QStringLiteral("settings %1 pt %2").arg(points).arg(i));
            if (settings->size() != size)
                bad << QStringLiteral("%1: window %2x%3, first %4x%5")
                           .arg(tab)
                           .arg(settings->width())
                           .arg(settings->height())
                           .arg(size.width())
                           .arg(size.height());
            QList<QRect> placed;
            for (QWidget *child : tabs->currentWidget()->findChildren<QWidget *>()) {
                if (!child->isVisible())
                    continue;
                const QRect at(child->mapTo(settings, QPoint()), child->size());
                if (auto *label = qobject_cast<QLabel *>(child); label && !label->text().isEmpty()) {
                    const int need = label->wordWrap() ? label->heightForWidth(label->width())
                                                       : label->sizeHint().height();
                    const bool cut = label->height() < need ||
                                     (!label->wordWrap() && label->width() < label->sizeHint().width());
                    QRect text = QRect(at.topLeft(), label->sizeHint().boundedTo(at.size()));
                    for (const QRect &other : placed)
                        if (other.intersects(text))
                            bad << tab + ": \"" + label->text() + "\" overlaps another text";
                    placed << text;
                    if (cut)
                        bad << QStringLiteral("%1: \"%2\" %3x%4, needs %5x%6")
                                   .arg(tab, label->text())
                                   .arg(label->width())
                                   .arg(label->height())
                                   .arg(label->wordWrap() ? label->width() : label->sizeHint().width())
                                   .arg(need);
                } else if (auto *button = qobject_cast<QPushButton *>(child);
                           button && button->width() < button->sizeHint().width()) {
                    bad << QStringLiteral("%1: \"%2\" %3 wide, needs %4")
                               .arg(tab, button->text())
                               .arg(button->width())
                               .arg(button->sizeHint().width());
                } else if (auto *header = qobject_cast<QHeaderView *>(child)) {
                    for (int s = 0; s < header->count(); ++s)
                        if (header->sectionSize(s) < header->sectionSizeHint(s))
                            bad << QStringLiteral("%1: header %2 %3 wide, needs %4")
                                       .arg(tab)
                                       .arg(s)
                                       .arg(header->sectionSize(s))
                                       .arg(header->sectionSizeHint(s));
                }
            }
        }
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
    }

    // Under a right-to-left layout (-reverse) the title row's menu shows the
    // menu's own image on every view, not the bar's overflow chevron.
    void rightToLeftMenuImage() {
        QApplication::setLayoutDirection(Qt::RightToLeft);
        std::unique_ptr<mwtest::MainWindowRig> rig = tour::startMainWindow();
        QVERIFY(rig);
        auto *bar = rig->window->findChild<QMenuBar *>();
        QVERIFY(bar);
        QStringList bad;
        for (const QString &view : tour::kMainViews) {
            Probe::draw(*rig->window, view);
            QCoreApplication::processEvents();
            Picture(rig->window.get(), "right to left main " + view);
            const QList<QAction *> items = bar->actions();
            const QRect item = items.isEmpty() ? QRect() : bar->actionGeometry(items.first());
            const auto *overflow = bar->findChild<QToolButton *>();
            if ((overflow && overflow->isVisible()) || !bar->rect().contains(item))
                bad << QStringLiteral("%1: item at %2,%3 %4x%5 in a bar %6 wide, overflow %7")
                           .arg(view)
                           .arg(item.x())
                           .arg(item.y())
                           .arg(item.width())
                           .arg(item.height())
                           .arg(bar->width())
                           .arg(overflow && overflow->isVisible() ? "shown" : "hidden");
        }
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
    }

    // Our own English words keep their order under a right-to-left layout:
    // the ellipsis of "Authenticate..." stays at the word's right, drawn in
    // the button's own direction.
    void rightToLeftOwnWords() {
        QApplication::setLayoutDirection(Qt::RightToLeft);
        QorVqUIAuthenticateDialog dialog("Sign in to continue", "https://portal.example.test/");
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QPushButton *button = nullptr;
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            if (b->text().contains(QLatin1String("Authenticate")))
                button = b;
        QVERIFY(button);
        const QString text = button->text();
        QTextLayout layout(text, button->font());
        QTextOption option;
        option.setTextDirection(Qt::RightToLeft);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        const int word = text.indexOf(QLatin1Char('A'));
        const int dots = text.lastIndexOf(QLatin1Char('.'));
        QVERIFY2(line.cursorToX(word) < line.cursorToX(dots),
                 qPrintable(QStringLiteral("\"%1\": the word at %2, its dots at %3")
                                .arg(text)
                                .arg(line.cursorToX(word))
                                .arg(line.cursorToX(dots))));
        // A left-to-right layout shows the text as it was written.
        QCOMPARE(qorOwnText(QStringLiteral("Authenticate...")), QStringLiteral("Authenticate..."));
    }

    // The window manager draws a title in its own direction: every window's
    // title, on every view of the main window, is the same under both
    // layouts and holds no direction marks or isolates.
    void titlesWithoutDirectionControls() {
        QMap<int, QStringList> titles;
        QStringList bad;
        for (const Qt::LayoutDirection d : {Qt::LeftToRight, Qt::RightToLeft}) {
            QApplication::setLayoutDirection(d);
            const auto take = [&](const QString &where) {
                for (QWidget *top : QApplication::topLevelWidgets()) {
                    if (!top->isVisible())
                        continue;
                    const QString title = top->windowTitle();
                    const QString shown = top->windowHandle() ? top->windowHandle()->title() : title;
                    titles[d] << where + ": " + shown;
                    if (title != qorWithoutDirectionControls(title) ||
                        shown != qorWithoutDirectionControls(shown))
                        bad << where + ": " +
                                   QString::fromLatin1(
                                       QScopedArrayPointer<char>(QTest::toPrettyUnicode(shown)).data());
                }
            };
            {
                std::unique_ptr<mwtest::MainWindowRig> rig = tour::startMainWindow();
                QVERIFY(rig);
                for (const QString &view : tour::kMainViews) {
                    Probe::draw(*rig->window, view);
                    QCoreApplication::processEvents();
                    take(QStringLiteral("main ") + view);
                }
            }
            for (const QString &name : tour::kWindows) {
                std::unique_ptr<QWidget> window = tour::makeWindow(name);
                QVERIFY2(window, qPrintable(name));
                window->show();
                take(name);
            }
        }
        QApplication::setLayoutDirection(Qt::LeftToRight);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join("; ")));
        QCOMPARE(titles.value(Qt::RightToLeft), titles.value(Qt::LeftToRight));
    }
};

QTEST_MAIN(TestPalettesFonts)
#include "test_palettes_fonts.moc"
