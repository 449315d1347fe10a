// The preferred-gateway dialog driven through a table of user steps (rows,
// buttons and signals after each), and the quarantine notice: no script, and
// only http(s) links reach the desktop browser.
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QSet>
#include <QStringListModel>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

#include "QorVqUIGlobals.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUIQuarantineDialog.h"
#include "QorVqUISafeText.h"
#include "gui_test_util.h"

namespace {

// One user step: "update a,b*" (the names, the one with * preferred),
// "select a", "click N", "set", "remove", "return set|remove|list".
struct Step {
    // The first word is the verb and the rest, spaces included, is its argument. A verb the loop
    // does not know does nothing, and the state is then checked as it stands.
    const char *action;
    // The rows expected after the step, with the marker but without the direction characters. A
    // select step ignores this column.
    QStringList rows;
    // What getSelectedGw() returns after the step. A click on a row does not change it: in the
    // move case it is still gw2 after "click 2" and turns to gw3 only with the next "set".
    const char *selected;
    bool setEnabled;
    bool removeEnabled;
    // All signals since the dialog was made, not those of this step alone, so a step that emits
    // nothing repeats the list of the step before.
    QStringList signals_;  // "set:NAME" or "remove"
};

}  // namespace

// addColumn and QFETCH carry the steps as a meta-type, and Step is not one by itself. The macro
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<Step>)

class TestPrefGwQuarantine : public QObject {
    Q_OBJECT

    QList<QUrl> m_opened;

private Q_SLOTS:
    void initTestCase() {
        qorInitResources();
        QVERIFY(qorLoadStyleSheets());
        // Clicked links land in m_opened instead of starting a browser. Returning true reports the
        // link as opened.
        QorVqUILinkPolicy::setOpener([this](const QUrl &u) {
            m_opened << u;
            return true;
        });
    }
    // The opener holds this, so it is replaced before the test object goes.
    void cleanupTestCase() { QorVqUILinkPolicy::setOpener({}); }

    void preferredGatewaySequence_data() {
        QTest::addColumn<QList<Step>>("steps");
        const QString p = " (preferred)";
        // Nothing is marked, so Remove Preferred is disabled, and the click on it must leave the
        // rows and the signal list as they were.
        QTest::newRow("no preferred in the list")
            << QList<Step>{{"update gw1,gw2", {"gw1", "gw2"}, "", false, false, {}},
                           {"remove", {"gw1", "gw2"}, "", false, false, {}}};
        // A name that holds the marker's words is a name: quoted, not
        // preferred, and set as it is.
        const QString q = "\u201Cgw1 (preferred)\u201D";
        // After "set" the first row carries the words twice, once inside the quotes as part of the
        // name and once behind them as the marker, while the signal and getSelectedGw() give the
        // name without quotes.
        QTest::newRow("a name of the marker's words")
            << QList<Step>{{"update gw1 (preferred),gw2*", {q, "gw2" + p}, "gw2", false, true, {}},
                           {"click 0", {q, "gw2" + p}, "gw2", true, true, {}},
                           {"set", {q + p, "gw2"}, "gw1 (preferred)", true, true, {"set:gw1 (preferred)"}}};
        // The first "set" and the last "remove" click disabled buttons and must add no signal. The
        // first "remove" leaves Set As Preferred enabled, since the clicked row stays chosen.
        QTest::newRow("set, move, remove") << QList<Step>{
            {"update gw1,gw2,gw3", {"gw1", "gw2", "gw3"}, "", false, false, {}},
            {"set", {"gw1", "gw2", "gw3"}, "", false, false, {}},
            {"click 1", {"gw1", "gw2", "gw3"}, "", true, false, {}},
            {"set", {"gw1", "gw2" + p, "gw3"}, "gw2", true, true, {"set:gw2"}},
            {"click 2", {"gw1", "gw2" + p, "gw3"}, "gw2", true, true, {"set:gw2"}},
            {"set", {"gw1", "gw2", "gw3" + p}, "gw3", true, true, {"set:gw2", "set:gw3"}},
            {"remove", {"gw1", "gw2", "gw3"}, "", true, false, {"set:gw2", "set:gw3", "remove"}},
            {"remove", {"gw1", "gw2", "gw3"}, "", true, false, {"set:gw2", "set:gw3", "remove"}}};
        // The selection is given before any list arrives and must already be returned. Setting the
        // row that has the marker still sends the request.
        QTest::newRow("set the marked row again")
            << QList<Step>{{"select b", {}, "b", false, false, {}},
                           {"update a,b*", {"a", "b" + p}, "b", false, true, {}},
                           {"click 1", {"a", "b" + p}, "b", true, true, {}},
                           {"set", {"a", "b" + p}, "b", true, true, {"set:b"}}};
        QTest::newRow("names are plain text") << QList<Step>{
            {"update <b>x</b>&amp;,y", {"<b>x</b>&amp;", "y"}, "", false, false, {}},
            {"click 0", {"<b>x</b>&amp;", "y"}, "", true, false, {}},
            {"set", {"<b>x</b>&amp;" + p, "y"}, "<b>x</b>&amp;", true, true, {"set:<b>x</b>&amp;"}}};
        // "down" moves the choice from a to b without a signal; only the Return that follows in
        // the list sets b.
        QTest::newRow("return keys") << QList<Step>{
            {"update a,b", {"a", "b"}, "", false, false, {}},
            {"click 0", {"a", "b"}, "", true, false, {}},
            {"return set", {"a" + p, "b"}, "a", true, true, {"set:a"}},
            {"return remove", {"a", "b"}, "", true, false, {"set:a", "remove"}},
            {"down", {"a", "b"}, "", true, false, {"set:a", "remove"}},
            {"return list", {"a", "b" + p}, "b", true, true, {"set:a", "remove", "set:b"}}};
    }
    void preferredGatewaySequence() {
        QFETCH(QList<Step>, steps);
        QorVqUIPreferredGwDialog dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        auto *list = dlg.findChild<QListView *>();
        auto *model = dlg.findChild<QStringListModel *>();
        auto *set = qorguitest::childWithText<QPushButton>(&dlg, "Set As Preferred");
        auto *remove = qorguitest::childWithText<QPushButton>(&dlg, "Remove Preferred");
        QVERIFY(list && model && set && remove);
        // One list for both signals keeps the order between them, which two separate spies would
        // lose.
        QStringList seen;
        connect(&dlg, &QorVqUIPreferredGwDialog::setPreferredGw, this,
                [&](const QString &n) { seen << "set:" + n; });
        connect(&dlg, &QorVqUIPreferredGwDialog::removePreferredGw, this, [&] { seen << "remove"; });
        // All steps run on one dialog, so each starts from the state the step before left, and the
        // first mismatch ends the case.
        for (const Step &s : steps) {
            const QString action = s.action;
            // Splitting at the first space only keeps names whole: "update gw1 (preferred),gw2*"
            // gives "update" and "gw1 (preferred),gw2*". A verb alone gives an empty argument.
            const QString verb = action.section(' ', 0, 0), arg = action.section(' ', 1);
            if (verb == "update") {
                QStringList names = arg.split(',');
                QString preferred;
                // Taken by reference so that the star is gone from the list handed to update().
                // With "a,b*" the dialog gets {a, b} and b as the preferred name; with no star the
                // preferred name stays empty.
                for (QString &name : names) {
                    if (name.endsWith('*')) {
                        name.chop(1);
                        preferred = name;
                    }
                }
                dlg.update(names, preferred);
            } else if (verb == "select") {
                dlg.setSelectedGw(arg);
            } else if (verb == "click") {
                // An item view takes its mouse events on the viewport, so the click goes there, at
                // the middle of the row's rectangle.
                const QModelIndex index = model->index(arg.toInt());
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
            } else if (verb == "set" || verb == "remove") {
                QTest::mouseClick(verb == "set" ? set : remove, Qt::LeftButton);
            } else if (verb == "down") {
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Down);
            } else if (verb == "return") {
                // The cast gives the two inner branches a common type; a button pointer and a list
                // pointer have none of their own.
                QWidget *focus = arg == "set" ? set : arg == "remove" ? static_cast<QWidget *>(remove) : list;
                focus->setFocus();
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                // The key goes to the dialog, not to the focused widget, so the dialog itself has
                // to choose the action by which child has the focus.
                QApplication::sendEvent(&dlg, &key);
            }
            // The rows' words, without the isolate around each name and the mark
            // of the row's direction before it.
            QStringList shown = model->stringList();
            // The quotation marks stay in, so a name that holds the marker's words still differs
            // from a marked row.
            for (QString &row : shown)
                row.remove(QChar(0x2068)).remove(QChar(0x2069)).remove(QChar(0x200E));
            // A select step compares the rows with themselves, which leaves only the selection,
            // the buttons and the signals to check.
            const QStringList rows = verb == "select" ? shown : s.rows;
            QVERIFY2(shown == rows, qPrintable(action + ": " + shown.join('|')));
            QVERIFY2(dlg.getSelectedGw() == s.selected, qPrintable(action));
            QVERIFY2(set->isEnabled() == s.setEnabled, qPrintable(action));
            QVERIFY2(remove->isEnabled() == s.removeEnabled, qPrintable(action));
            QVERIFY2(seen == s.signals_, qPrintable(action + ": " + seen.join('|')));
        }
    }

    // Tab goes round the list and the enabled buttons, never the window
    // itself (a stop that shows no focus): the list's row at its first focus
    // is chosen, so Set As Preferred is one of them; Return on Close still
    // closes.
    void preferredGatewayTabStops() {
        QorVqUIPreferredGwDialog dlg;
        dlg.update({"a", "b"}, QString());
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto *list = dlg.findChild<QListView *>();
        auto *close = qorguitest::childWithText<QPushButton>(&dlg, "Close");
        QSet<QWidget *> seen;
        // Six presses over three stops go round twice. The focus is checked before each press, so
        // a stop on the window itself fails with the number of the press.
        for (int press = 0; press < 6; ++press) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus != nullptr && focus != &dlg, qPrintable(QString("press %1").arg(press)));
            seen.insert(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        auto *set = qorguitest::childWithText<QPushButton>(&dlg, "Set As Preferred");
        // Remove Preferred is not expected, as no gateway is preferred and the button is disabled.
        // Sets are compared, so the order of the stops is not checked.
        QCOMPARE(seen, (QSet<QWidget *>{list, set, close}));
        close->setFocus();
        QTest::keyClick(close, Qt::Key_Return);
        QVERIFY(!dlg.isVisible());
    }

    // By keys alone: Down moves the choice, Tab reaches Set As Preferred and
    // Return sets the gateway the row shows.
    void preferredGatewayByKeys() {
        QorVqUIPreferredGwDialog dlg;
        QSignalSpy set(&dlg, &QorVqUIPreferredGwDialog::setPreferredGw);
        dlg.update({"a", "b", "c"}, QString());
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto *list = dlg.findChild<QListView *>();
        auto *button = qorguitest::childWithText<QPushButton>(&dlg, "Set As Preferred");
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list));
        // The wait runs the event loop, so the attribute may also be set some time after the
        // window became active.
        QTRY_VERIFY(dlg.testAttribute(Qt::WA_KeyboardFocusChange));  // its frame drawn
        // The first row was chosen when the list got the focus, so one Down leads to row 1, "b".
        QTest::keyClick(list, Qt::Key_Down);
        QVERIFY(list->selectionModel()->isRowSelected(1, QModelIndex()));
        QVERIFY(button->isEnabled());
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(button));
        QTest::keyClick(button, Qt::Key_Return);
        QCOMPARE(set.count(), 1);
        QCOMPARE(set.at(0).at(0).toString(), QString("b"));
    }

    // Long names are bounded once, when the list arrives: a repaint costs the
    // text filter nothing, the marker stays on a long name and the request
    // carries the name whole.
    void preferredGatewayLongNames() {
        QorVqUIPreferredGwDialog dlg;
        QSignalSpy set(&dlg, &QorVqUIPreferredGwDialog::setPreferredGw);
        // The number stands at the front of each name, so the names stay distinct when cut. Row 3
        // is "gw3-" and 2000 letters, 2004 characters in all.
        QStringList names;
        for (int i = 0; i < 20; ++i)
            names << QString("gw%1-").arg(i) + QString("x").repeated(2000);
        dlg.update(names, QString());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto *list = dlg.findChild<QListView *>();
        auto *model = dlg.findChild<QStringListModel *>();
        // Paint and layout events still pending are run before the budget is read; otherwise their
        // cost could be taken for that of the repaint.
        QCoreApplication::processEvents();
        const int budget = QorVqUISafeText::budgetLeft();
        // repaint() paints at once, where update() would only queue the painting until after the
        // comparison.
        list->viewport()->repaint();
        QCOMPARE(QorVqUISafeText::budgetLeft(), budget);

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(model->index(3)).center());
        QTest::mouseClick(qorguitest::childWithText<QPushButton>(&dlg, "Set As Preferred"), Qt::LeftButton);
        QCOMPARE(set.count(), 1);
        // The spy must hold all 2004 characters, although the row shows fewer.
        QCOMPARE(set.at(0).at(0).toString(), names.at(3));
        const QString row = model->stringList().at(3);
        QVERIFY2(row.endsWith(" (preferred)"), qPrintable(row.right(40)));
        QVERIFY(row.size() <= QorVqUIPreferredGwDialog::kMaxShownChars + 16);  // isolates, ellipsis, marker
    }

    void quarantineOpensOnlyWebLinks() {
        QorVqUIQuarantineDialog dlg("");
        dlg.show();
        QVERIFY(dlg.webView()->page()->mainFrame()->toPlainText().isEmpty());
        // Setting a message on a visible dialog must not move it, so the position is kept for
        // comparison.
        const QPoint pos = dlg.pos();
        // The links are blocks of 25 pixels with no body margin, so their middles lie apart and
        // each click meets one link. The script would add an element with the id "ran" if it ran.
        dlg.setMessage(
            "<html><body style='margin:0'>"
            "<script>document.write('<p id=ran>script ran</p>')</script>"
            "<a id=f href='file:///etc/passwd' style='display:block;height:25px'>file</a>"
            "<a id=c href='corvanecallback:steal' style='display:block;height:25px'>custom</a>"
            "<a id=h href='https://help.example/quarantine' style='display:block;height:25px'>help</a>"
            "</body></html>");
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.pos(), pos);
        QWebFrame *frame = dlg.webView()->page()->mainFrame();
        QVERIFY(frame->findFirstElement("#ran").isNull());
        // The web link is clicked last, so both refused links have had their click by the time it
        // is opened.
        for (const char *id : {"#f", "#c", "#h"}) {
            const QWebElement link = frame->findFirstElement(id);
            QVERIFY(!link.isNull());
            QTest::mouseClick(dlg.webView(), Qt::LeftButton, {}, link.geometry().center());
        }
        // Comparing the whole list also shows that the file and custom links never reached the
        // opener.
        QTRY_COMPARE(m_opened, QList<QUrl>{QUrl("https://help.example/quarantine")});
        // An empty address shows that no click made the view itself navigate.
        QCOMPARE(frame->url(), QUrl());
    }
};

QTEST_MAIN(TestPrefGwQuarantine)
#include "test_pref_gw_quarantine.moc"
