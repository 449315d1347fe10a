// The title-bar menu button and the gateway combo: the menu's icon follows its
// state and menuActive comes once per opening however the popup closes; the
// combo marks the remembered row, filters by the typed fragment and falls
// back to the remembered gateway when the focus goes elsewhere.
#include <QAbstractItemView>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include "QorVqUIGatewayCombo.h"
#include "QorVqUIGlobals.h"
#include "QorVqUIMenu.h"
#include "QorVqUISafeText.h"

namespace {

QImage Normalised(const QImage &image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage MenuImage(const QorVqUIMenu &menu) {
    return Normalised(menu.icon().pixmap(QSize(24, 24)).toImage());
}

QImage StateImage(int state) {
    return Normalised(QImage(QorVqUIMenu::imagePath(state)));
}

// The menu in a shown window's menu bar, as the title row holds it.
struct MenuFixture {
    QWidget window;
    QMenuBar *bar = new QMenuBar(&window);
    QorVqUIMenu *menu = new QorVqUIMenu(bar);
    QAction *action;

    explicit MenuFixture(const QString &text) {
        action = menu->addAction(text);
        bar->addMenu(menu);
        window.show();
    }
    void open() { menu->popup(window.mapToGlobal(QPoint(0, 0))); }
};

const QStringList kRows = {"Best Available", "gw-east", "gw-west (preferred)", "lab-north", "internal"};

// A combo set up as the main window sets it: case-sensitive proxy over a
// standard model, no completer, no insertion.
struct ComboFixture {
    QWidget window;
    QStandardItemModel source;
    QSortFilterProxyModel proxy;
    QorVqUIGatewayCombo *combo;
    QLineEdit *other;

    ComboFixture() {
        auto *layout = new QVBoxLayout(&window);
        combo = new QorVqUIGatewayCombo(&window);
        other = new QLineEdit(&window);
        layout->addWidget(combo);
        layout->addWidget(other);
        // Our own choices' rows hold their word and are marked ours.
        for (const QString &row : kRows) {
            auto *item = new QStandardItem(row);
            if (row == QLatin1String("Best Available") || row == QLatin1String("internal")) {
                item->setData(row, QorVqUIGatewayCombo::kNameRole);
                item->setData(true, QorVqUIGatewayCombo::kOwnRole);
            }
            source.appendRow(item);
        }
        proxy.setSourceModel(&source);
        proxy.setFilterCaseSensitivity(Qt::CaseSensitive);
        combo->setModel(&proxy);
        combo->setMaxVisibleItems(20);
        combo->setInsertPolicy(QComboBox::NoInsert);
    }
    ~ComboFixture() { combo->hidePopup(); }

    // Check state of every source row, "x" checked, "." not.
    QString marks() const {
        QString out;
        for (int i = 0; i < source.rowCount(); ++i)
            out += source.item(i)->data(Qt::CheckStateRole).toInt() == Qt::Checked ? 'x' : '.';
        return out;
    }
    QStringList shownRows() const {
        QStringList out;
        for (int i = 0; i < proxy.rowCount(); ++i)
            out << proxy.index(i, 0).data().toString();
        return out;
    }
    void select(const QString &text) {
        combo->setCurrentText(text);
        combo->updateSelection();
    }
};

}  // namespace

class TestComponents : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qorInitResources(); }

    void menuIconFollowsState() {
        const QImage normal = StateImage(QorVqUIMenu::Normal);
        const QImage pressed = StateImage(QorVqUIMenu::Pressed);
        const QImage disabled = StateImage(QorVqUIMenu::Disabled);
        QVERIFY(!normal.isNull() && !pressed.isNull() && !disabled.isNull());
        QVERIFY(normal != pressed && normal != disabled && pressed != disabled);

        QorVqUIMenu menu;
        QSignalSpy active(&menu, &QorVqUIMenu::menuActive);
        QCOMPARE(menu.state(), int(QorVqUIMenu::Normal));
        QCOMPARE(MenuImage(menu), normal);
        QVERIFY(menu.isEnabled());

        menu.setDisabledState();
        QCOMPARE(menu.state(), int(QorVqUIMenu::Disabled));
        QCOMPARE(MenuImage(menu), disabled);
        QVERIFY(!menu.isEnabled());
        QCOMPARE(active.count(), 0);

        // Disabled straight to pressed re-enables and reports the opening.
        menu.setPressedState();
        QCOMPARE(MenuImage(menu), pressed);
        QVERIFY(menu.isEnabled());
        QCOMPARE(active.count(), 1);
        menu.setPressedState();
        QCOMPARE(active.count(), 1);

        menu.setDisabledState();
        menu.setNormalState();
        QCOMPARE(menu.state(), int(QorVqUIMenu::Normal));
        QCOMPARE(MenuImage(menu), normal);
        QVERIFY(menu.isEnabled());
    }

    // Each way of closing the popup returns to normal, and each opening
    // emits menuActive exactly once, also when popup() is called twice.
    void menuOpensAndCloses_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("action triggered") << "trigger";
        QTest::newRow("click outside the actions") << "click";
        QTest::newRow("escape") << "escape";
    }
    void menuOpensAndCloses() {
        QFETCH(QString, how);
        MenuFixture f("Settings");
        QorVqUIMenu *menu = f.menu;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSignalSpy active(menu, &QorVqUIMenu::menuActive);
        QSignalSpy chosen(menu, &QMenu::triggered);

        for (int round = 1; round <= 2; ++round) {
            f.open();
            f.open();
            QTRY_VERIFY(menu->isVisible());
            QCOMPARE(menu->state(), int(QorVqUIMenu::Pressed));
            QCOMPARE(MenuImage(*menu), StateImage(QorVqUIMenu::Pressed));
            QCOMPARE(active.count(), round);

            if (how == "trigger")
                f.action->trigger();
            else if (how == "click")
                QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(-20, -20));
            else
                QTest::keyClick(menu, Qt::Key_Escape);
            QTRY_VERIFY(!menu->isVisible());
            QCOMPARE(menu->state(), int(QorVqUIMenu::Normal));
            QCOMPARE(MenuImage(*menu), StateImage(QorVqUIMenu::Normal));
        }
        QCOMPARE(chosen.count(), how == "trigger" ? 2 : 0);
    }

    // A press while an action is hovered is the menu's own business; leaving
    // the popup clears the hover, so the next press outside resets the icon.
    void menuPressWithHoveredAction() {
        MenuFixture f("About");
        QorVqUIMenu *menu = f.menu;
        QAction *about = f.action;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.open();
        QTRY_VERIFY(menu->isVisible());
        menu->setActiveAction(about);  // emits hovered
        QTest::mousePress(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
        QCOMPARE(menu->state(), int(QorVqUIMenu::Pressed));
        QTest::mouseRelease(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(menu->state(), int(QorVqUIMenu::Normal));

        f.open();
        QTRY_VERIFY(menu->isVisible());
        menu->setActiveAction(about);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(menu, &leave);
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(-20, -20));
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(menu->state(), int(QorVqUIMenu::Normal));
    }

    void comboMarksTheRememberedRow() {
        ComboFixture f;
        QCOMPARE(f.combo->selectedIndex(), -1);
        f.select("Best Available");
        QCOMPARE(f.combo->selectedGateway(), QString("Best Available"));
        QCOMPARE(f.marks(), QString("....."));

        f.select("gw-west (preferred)");
        QCOMPARE(f.combo->selectedIndex(), 2);
        QCOMPARE(f.marks(), QString("..x.."));

        f.select("internal");
        QCOMPARE(f.marks(), QString("....x"));

        // A text that matches no row keeps the previous row and its mark.
        f.combo->setEditable(true);
        f.combo->setEditText("gw-gone");
        f.combo->updateSelection();
        QCOMPARE(f.combo->selectedGateway(), QString("gw-gone"));
        QCOMPARE(f.combo->selectedIndex(), 4);
        QCOMPARE(f.marks(), QString("....x"));

        // The "Best Available" test is exact: another case marks the row,
        // and so does a gateway of that very name.
        f.source.appendRow(new QStandardItem("best available"));
        f.combo->setEditText("best available");
        f.combo->updateSelection();
        QCOMPARE(f.marks(), QString(".....x"));
        auto *namesake = new QStandardItem("Best Available");
        namesake->setData("Best Available", QorVqUIGatewayCombo::kNameRole);
        f.source.appendRow(namesake);
        f.combo->setCurrentName("Best Available");
        f.combo->updateSelection();
        QCOMPARE(f.combo->selectedIndex(), 6);
        QVERIFY(!f.combo->selectedIsOwn());
        QCOMPARE(f.marks(), QString("......x"));
    }

    void comboTypeToFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("fragment") << "gw-" << QStringList{"gw-east", "gw-west (preferred)"};
        QTest::newRow("fragment with blanks") << "  north " << QStringList{"lab-north"};
        QTest::newRow("case-sensitive") << "GW" << QStringList{};
        QTest::newRow("the remembered gateway") << "gw-east" << kRows;
        QTest::newRow("empty") << "   " << kRows;
    }
    void comboTypeToFilter() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        ComboFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.select("gw-east");
        f.combo->setEditable(true);
        f.combo->setEditText(typed);
        f.combo->showPopup();
        QVERIFY(f.combo->isEditable());
        QVERIFY(!f.combo->completer());
        QCOMPARE(f.shownRows(), shown);
    }

    // With a filter in place only the shown rows get their marks set anew;
    // the focus moving into the popup list keeps the filter, moving to any
    // other widget restores the remembered gateway and closes the edit.
    // A hundred long names alike at both ends: the open list is wide enough
    // for the longest, cuts a name at its end where the screen is narrower,
    // and tells every full name in a tooltip, as the closed box does.
    void comboLongNamesReadApart() {
        ComboFixture f;
        f.source.clear();
        QStringList names;
        for (int i = 1; i <= 100; ++i)
            names << QStringLiteral("Gateway number %1 in the north-east data centre").arg(i);
        for (const QString &name : names)
            f.source.appendRow(new QStandardItem(name));
        f.combo->setFixedWidth(170);  // as in the main window's gateway row
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.combo->showPopup();
        QAbstractItemView *view = f.combo->view();
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->textElideMode(), Qt::ElideRight);
        const QFontMetrics fm(view->font());
        int longest = 0;
        for (const QString &name : names)
            longest = qMax(longest, fm.horizontalAdvance(name));
        QVERIFY2(view->viewport()->width() >= longest,
                 qPrintable(
                     QStringLiteral("list %1, longest name %2").arg(view->viewport()->width()).arg(longest)));
        for (int i = 0; i < names.size(); ++i)
            QVERIFY2(
                f.proxy.index(i, 0).data(Qt::ToolTipRole).toString() == f.proxy.index(i, 0).data().toString(),
                qPrintable(QString::number(i) + f.proxy.index(i, 0).data().toString()));
        f.combo->hidePopup();
        f.select(names[41]);
        QCOMPARE(f.combo->toolTip(), names[41]);
    }

    // A gateway's name is the agent's text: its tooltips show it as text,
    // never as markup that would load what it names.
    void comboToolTipsShowNamesAsText() {
        ComboFixture f;
        const QString name = QStringLiteral("<img src=\"/dev/zero\"><b>gw-evil</b>");
        f.source.appendRow(new QStandardItem(name));
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.select(name);
        f.combo->showPopup();
        QTRY_VERIFY(f.combo->view()->isVisible());
        f.combo->hidePopup();
        // As a tooltip's label reads it: markup when it might be rich text.
        auto shownAs = [](const QString &tip) {
            QTextDocument doc;
            if (Qt::mightBeRichText(tip))
                doc.setHtml(tip);
            else
                doc.setPlainText(tip);
            return doc.toPlainText();
        };
        QCOMPARE(shownAs(f.combo->toolTip()), name);
        QCOMPARE(shownAs(f.source.item(f.source.rowCount() - 1)->data(Qt::ToolTipRole).toString()), name);
    }

    // Rows show names bounded and hold them as sent: two names that show
    // alike are told apart by their names, in the selection, after the edit
    // closes and in the choice reported.
    void comboRowsGoByTheirNames() {
        ComboFixture f;
        const QString longer = QStringLiteral("g") + QString(32001, QChar(0x0301));
        const QStringList names{QStringLiteral("g") + QString(32000, QChar(0x0301)), longer};
        for (const QString &name : names) {
            auto *item = new QStandardItem(QorVqUISafeText::plain(name).text());
            item->setData(name, QorVqUIGatewayCombo::kNameRole);
            f.source.appendRow(item);
        }
        QCOMPARE(f.source.item(5)->text(), f.source.item(6)->text());
        QSignalSpy chosen(f.combo, &QorVqUIGatewayCombo::nameActivated);

        f.combo->setCurrentName(longer);
        f.combo->updateSelection();
        QCOMPARE(f.combo->selectedIndex(), 6);
        QCOMPARE(f.combo->selectedGateway(), longer);
        QCOMPARE(f.combo->currentName(), longer);
        QCOMPARE(f.marks(), QString("......x"));
        // A row without a name goes by its text.
        f.combo->setCurrentName("lab-north");
        QCOMPARE(f.combo->currentName(), QString("lab-north"));
        f.combo->setCurrentName(longer);
        f.combo->updateSelection();

        // The edit closes on the remembered name's row, not on its look-alike.
        f.combo->setEditable(true);
        f.combo->setCurrentIndex(5);
        QFocusEvent away(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(f.combo, &away);
        QVERIFY(!f.combo->isEditable());
        QCOMPARE(f.combo->currentIndex(), 6);

        QVERIFY(QMetaObject::invokeMethod(f.combo, "activated", Qt::DirectConnection, Q_ARG(int, 6)));
        QVERIFY(QMetaObject::invokeMethod(f.combo, "activated", Qt::DirectConnection, Q_ARG(int, 2)));
        QCOMPARE(chosen.count(), 2);
        QCOMPARE(chosen.at(0).at(0).toString(), longer);
        QCOMPARE(chosen.at(1).at(0).toString(), QString("gw-west (preferred)"));
    }

    void comboFilterAndFocus() {
        ComboFixture f;
        f.window.show();
        QApplication::setActiveWindow(&f.window);
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        f.select("lab-north");
        QCOMPARE(f.marks(), QString("...x."));

        f.combo->setEditable(true);
        f.combo->setEditText("gw-");
        f.combo->showPopup();
        QCOMPARE(f.shownRows().size(), 2);
        f.combo->setEditText("gw-east");
        f.combo->updateSelection();
        // Row 0 of the proxy is gw-east; lab-north is hidden and keeps its mark.
        QCOMPARE(f.combo->selectedIndex(), 0);
        QCOMPARE(f.marks(), QString(".x.x."));

        f.combo->view()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.combo->view()));
        QFocusEvent intoPopup(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(f.combo, &intoPopup);
        QVERIFY(f.combo->isEditable());
        QCOMPARE(f.shownRows().size(), 2);

        f.combo->hidePopup();
        f.combo->setEditText("lab");
        f.other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.other));
        QTRY_VERIFY(!f.combo->isEditable());
        QCOMPARE(f.shownRows(), kRows);
        QCOMPARE(f.combo->currentText(), QString("gw-east"));
        QCOMPARE(f.combo->currentIndex(), 1);
        QCOMPARE(f.combo->selectedIndex(), 1);
        QCOMPARE(f.marks(), QString(".x.x."));
    }
};

QTEST_MAIN(TestComponents)
#include "test_components.moc"
