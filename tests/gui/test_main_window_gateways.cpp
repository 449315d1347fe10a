// The main window's gateway data: combo rows, current row and Connections
// table rebuilt from the status model's gateway map, the " (preferred)"
// marker moved when the preferred gateway changes, the request a choice in
// the combo sends, and that a rebuild never starts a connection. The rows,
// the check mark and the requests are the same under a right-to-left layout,
// where our own words are drawn isolated.
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTableWidget>
#include <QTranslator>

#include "ConnectionsTab.h"
#include "ObjDB.h"
#include "QorVqUIDirection.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUISentence.h"
#include "QorVqUIStatusMgr.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static void setState(QorVqUI &w, int state) { w.m_nDisplayState = state; }
    static QorVqUIGatewayCombo *combo(QorVqUI &w) { return w.m_pGatewayCombo; }
    static QStandardItemModel *model(QorVqUI &w) { return w.m_pGatewayModel; }
    static ConnectionsTab *connections(QorVqUI &w) { return w.m_pConnectionsTab; }
    static QorVqUIStatusMgr *status(QorVqUI &w) { return w.m_pStatusMgr; }
    static QorVqUIPreferredGwDialog *preferred(QorVqUI &w) { return w.m_pPreferredGwDialog; }
    static QList<QString> names(QorVqUI &w) { return w.m_gatewayNames; }
    static void rebuild(QorVqUI &w) { w.onUpdateGatewayInformation(); }
    static void trayActivated(QorVqUI &w) { w.onActivated(); }
    static void openPreferred(QorVqUI &w) { w.onMenuPreferred(); }
};
using Probe = QorVqUITestProbe;

namespace {

// One <gateway> of a status reply; flags is a set of letters: m manual,
// t tunnel, a auth, i internal, p preferred.
QString Gw(const QString &name, const QString &flags) {
    const auto yn = [&](QChar c) { return flags.contains(c) ? QStringLiteral("yes") : QStringLiteral("no"); };
    QString s = QStringLiteral(
                    "<gateway><name>%1</name><ip>192.0.2.1</ip><tunnel>%2</tunnel><auth>%3</auth>"
                    "<internal>%4</internal>")
                    .arg(name, yn('t'), yn('a'), yn('i'));
    if (flags.contains('m'))
        s += QStringLiteral("<manual>yes</manual>");
    if (flags.contains('p'))
        s += QStringLiteral("<preferred>yes</preferred>");
    return s + QStringLiteral("</gateway>");
}

// The window's texts in another language.
class GermanRows : public QTranslator {
public:
    QString translate(const char *context, const char *source, const char *, int) const override {
        if (qstrcmp(context, "QorVqUI") != 0)
            return QString();
        if (qstrcmp(source, "internal") == 0)
            return QStringLiteral("intern");
        if (qstrcmp(source, "Best Available") == 0)
            return QStringLiteral("Bestes");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

// Each row of a table twice: left to right, then right to left.
const Qt::LayoutDirection kDirections[] = {Qt::LeftToRight, Qt::RightToLeft};
QByteArray rowName(const char *name, Qt::LayoutDirection direction) {
    return QByteArray(name) + (direction == Qt::RightToLeft ? ", right to left" : "");
}

QStringList tableNames(ConnectionsTab *tab) {
    QStringList names;
    auto *table = tab->findChild<QTableWidget *>();
    for (int row = 0; table && row < table->rowCount(); ++row)
        names << (table->item(row, 0) ? table->item(row, 0)->text() : QString());
    return names;
}

}  // namespace

class TestMainWindowGateways : public QObject {
    Q_OBJECT
    std::unique_ptr<mwtest::MainWindowRig> m_rig;

    QorVqUI &w() { return *m_rig->window; }

    // The status model takes the list as the agent sends it; the window rebuilds.
    void feed(const QStringList &gateways) {
        const QString reply = QStringLiteral(
                                  "<response><type>status</type><state>Connected</state>"
                                  "<gateway-list>") +
                              gateways.join(QString()) + QStringLiteral("</gateway-list></response>");
        QVERIFY(qorguitest::Apply(*Probe::status(w()), reply));
        Probe::rebuild(w());
    }
    // The rows by name, " (preferred)" after the one whose text is marked.
    QStringList rows() {
        QStringList described;
        QStandardItemModel *model = Probe::model(w());
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString name = model->item(row)->data(QorVqUIGatewayCombo::kNameRole).toString();
            const bool marked = model->item(row)->text() == QorVqUIPreferredGwDialog::shownName(name, true);
            described << (marked ? name + QStringLiteral(" (preferred)") : name);
        }
        return described;
    }
    // The row that shows the text, chosen as the box reports a choice.
    void choose(const QString &text) {
        QorVqUIGatewayCombo *combo = Probe::combo(w());
        int row =
            combo->findData(text, QorVqUIGatewayCombo::kNameRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (row < 0)
            row = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        QVERIFY(QMetaObject::invokeMethod(combo, "activated", Qt::DirectConnection, Q_ARG(int, row)));
        QVERIFY(QMetaObject::invokeMethod(combo, "activated", Qt::DirectConnection, Q_ARG(QString, text)));
    }
    QStringList connectRequests() { return m_rig->requestsOf(QStringLiteral("connect")); }
    // The name of the row that carries the check mark; empty for none.
    QString checkedRow() {
        QStringList checked;
        QStandardItemModel *model = Probe::model(w());
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->item(row)->data(Qt::CheckStateRole).toInt() == Qt::Checked)
                checked << model->item(row)->data(QorVqUIGatewayCombo::kNameRole).toString();
        return checked.join('|');
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(mwtest::MainWindowRig::prepareSuite(10));
        qorKeepOwnTextDirection();  // as the program does: our words isolated right to left
    }
    void init() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone());
        QVERIFY(Probe::preferred(w()) && Probe::connections(w()) && Probe::status(w()));
        Probe::preferred(w())->setSelectedGw(QString());
        m_rig->agent.clearRequests();
    }
    void cleanup() {
        m_rig.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void rebuildRows_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QStringList>("gateways");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("direction");
        for (const Qt::LayoutDirection d : kDirections)
            rebuildRowsIn(d);
    }
    void rebuildRowsIn(Qt::LayoutDirection d) {
        const auto newRow = [d](const char *name) -> QTestData & { return QTest::newRow(rowName(name, d)); };
        newRow("only an internal authenticated gateway")
            << int(DISPLAY_CONNECTED) << QStringList{Gw("gw-in", "tai")}
            << QStringList{"Best Available", "internal"} << "internal" << QStringList()
            << QStringList{"gw-in"} << "internal" << int(d);
        newRow("two manual gateways, A preferred by its flag")
            << int(DISPLAY_CONNECTED) << QStringList{Gw("B", "m"), Gw("A", "mp")}
            << QStringList{"Best Available", "A (preferred)", "B"} << "Best Available"
            << QStringList{"A", "B"} << QStringList{"A", "B"} << "" << int(d);
        newRow("connected to manual B") << int(DISPLAY_CONNECTED) << QStringList{Gw("B", "mta"), Gw("A", "m")}
                                        << QStringList{"Best Available", "A", "B"} << "B"
                                        << QStringList{"A", "B"} << QStringList{"A", "B"} << "B" << int(d);
        // Names sort by their code units: upper case before lower case.
        newRow("internal state lists the manual gateways")
            << int(DISPLAY_INTERNAL) << QStringList{Gw("b", "m"), Gw("C", "m"), Gw("auto", "ta")}
            << QStringList{"Best Available", "C", "b", "internal"} << "internal" << QStringList{"C", "b"}
            << QStringList{"C", "b"} << "internal" << int(d);
        // A gateway without a name goes by its address; without a tunnel it
        // is not the connected one, whose name is still empty.
        newRow("nameless gateways") << int(DISPLAY_CONNECTED)
                                    << QStringList{Gw("", ""), Gw("", "m").replace("192.0.2.1", "192.0.2.9")}
                                    << QStringList{"Best Available", "192.0.2.9"} << "Best Available"
                                    << QStringList{"192.0.2.9"} << QStringList{"192.0.2.9"} << "" << int(d);
        // Rows added before the internal gateway go; names stay.
        newRow("internal gateway ends the walk")
            << int(DISPLAY_CONNECTED) << QStringList{Gw("A", "m"), Gw("B", "tai"), Gw("C", "m")}
            << QStringList{"Best Available", "A", "internal"} << "internal" << QStringList{"A"}
            << QStringList{"B"} << "internal" << int(d);
    }
    void rebuildRows() {
        QFETCH(int, state);
        QFETCH(QStringList, gateways);
        QFETCH(QStringList, rows);
        QFETCH(QString, current);
        QFETCH(QStringList, names);
        QFETCH(QStringList, table);
        QFETCH(QString, checked);
        QFETCH(int, direction);
        QApplication::setLayoutDirection(Qt::LayoutDirection(direction));
        Probe::setState(w(), state);
        feed(gateways);
        QCOMPARE(this->rows(), rows);
        QCOMPARE(Probe::combo(w())->currentName(), current);
        QCOMPARE(Probe::combo(w())->selectedGateway(), current);
        QCOMPARE(checkedRow(), checked);
        // Our own words are drawn as the layout draws them.
        QCOMPARE(Probe::model(w())->item(0)->text(), qorOwnText(QStringLiteral("Best Available")));
        QCOMPARE(QStringList(Probe::names(w())), names);
        QCOMPARE(tableNames(Probe::connections(w())), table);
        QCOMPARE(m_rig->count("connect"), 0);
    }

    // The automatically chosen gateway keeps its row while it has no tunnel,
    // and gives it up when another gateway gets the tunnel.
    void connectedGatewayRowFollowsTunnel() {
        Probe::setState(w(), DISPLAY_CONNECTED);
        feed({Gw("C", "ta"), Gw("D", "")});
        QCOMPARE(tableNames(Probe::connections(w())), QStringList{"C"});
        QCOMPARE(Probe::connections(w())->getConnectedGateway(), QStringLiteral("C"));
        feed({Gw("C", ""), Gw("D", "")});
        QCOMPARE(tableNames(Probe::connections(w())), QStringList{"C"});
        feed({Gw("C", ""), Gw("D", "ta")});
        QCOMPARE(tableNames(Probe::connections(w())), QStringList{"D"});
        QCOMPARE(Probe::connections(w())->getConnectedGateway(), QStringLiteral("D"));
        QCOMPARE(rows(), (QStringList{"Best Available"}));
    }

    void choosingARow_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // empty: no request
        QTest::addColumn<int>("direction");
        for (const Qt::LayoutDirection d : kDirections) {
            QTest::newRow(rowName("preferred gateway", d))
                << "A"
                << "<gateway>A</gateway><manual>yes</manual>" << int(d);
            QTest::newRow(rowName("plain gateway", d))
                << "B"
                << "<gateway>B</gateway><manual>yes</manual>" << int(d);
            QTest::newRow(rowName("Best Available", d)) << "Best Available"
                                                        << "<gateway></gateway><manual>no</manual>" << int(d);
            QTest::newRow(rowName("internal", d)) << "internal"
                                                  << "" << int(d);
        }
    }
    void choosingARow() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(int, direction);
        QApplication::setLayoutDirection(Qt::LayoutDirection(direction));
        Probe::setState(w(), DISPLAY_INTERNAL);  // every row is there, "internal" too
        feed({Gw("A", "mp"), Gw("B", "m")});
        QVERIFY(w().getGatewayComboItems().contains(text));
        choose(text);
        if (expected.isEmpty()) {
            QVERIFY(m_rig->roundTrip());
            QCOMPARE(connectRequests().size(), 0);
            return;
        }
        QVERIFY(m_rig->waitRequest("connect"));
        const QString request = connectRequests().value(0);
        QVERIFY2(request.contains(expected), qPrintable(request));
        QCOMPARE(connectRequests().size(), 1);
    }

    // The preferred gateway changed in the dialog, then the window opened
    // from the tray: the marker moves, the current row and the selection
    // stay, and the closed box shows the current row's new text.
    void preferredMarkerMoves_data() {
        QTest::addColumn<QString>("tunnel");
        QTest::addColumn<QString>("current");
        QTest::newRow("current row loses the marker") << "A"
                                                      << "A";
        QTest::newRow("current row gains the marker") << "B"
                                                      << "B";
        QTest::newRow("no tunnel") << ""
                                   << "Best Available";
    }
    void preferredMarkerMoves() {
        QFETCH(QString, tunnel);
        QFETCH(QString, current);
        Probe::setState(w(), DISPLAY_CONNECTED);
        feed({Gw("A", tunnel == "A" ? "mpta" : "mp"), Gw("B", tunnel == "B" ? "mta" : "m")});
        QorVqUIGatewayCombo *combo = Probe::combo(w());
        QCOMPARE(combo->currentName(), current);
        Probe::preferred(w())->setSelectedGw("B");
        w().hide();
        Probe::trayActivated(w());
        QVERIFY(w().isVisible());
        QCOMPARE(rows(), (QStringList{"Best Available", "A", "B (preferred)"}));
        QCOMPARE(combo->currentName(), current);
        QCOMPARE(combo->selectedGateway(), current);
        QCOMPARE(combo->currentText(),
                 combo->itemText(combo->findData(current, QorVqUIGatewayCombo::kNameRole)));
        if (current == "B")
            QCOMPARE(combo->currentText(), QorVqUIPreferredGwDialog::shownName("B", true));
        // Removing the preferred gateway strips every marker.
        Probe::preferred(w())->setSelectedGw(QString());
        w().markPreferredGateway();
        QCOMPARE(rows(), (QStringList{"Best Available", "A", "B"}));
        QCOMPARE(combo->selectedGateway(), current);
        QCOMPARE(m_rig->count("connect"), 0);
    }

    // A gateway is known by its own name, which may hold the marker's words;
    // which one is preferred is said apart. Beside "East", each name shows
    // in the box and in the Preferred Gateway list as the list writes it,
    // marked only when it is the preferred one, and choosing it in either
    // sends that name as it is.
    void realNamesShownAndSent_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("preferred");
        const QString own = QStringLiteral("East (preferred)");
        const QString rtl = QStringLiteral("\u05DE\u05D6\u05E8\u05D7 (preferred)");
        QTest::newRow("plain, preferred") << QStringLiteral("West") << true;
        QTest::newRow("plain, East preferred") << QStringLiteral("West") << false;
        QTest::newRow("ends in the marker, East preferred") << own << false;
        QTest::newRow("ends in the marker, preferred") << own << true;
        QTest::newRow("only the marker's words") << QStringLiteral("(preferred)") << false;
        QTest::newRow("only the marker's words, preferred") << QStringLiteral("(preferred)") << true;
        QTest::newRow("right to left") << QStringLiteral("\u05DE\u05D6\u05E8\u05D7") << true;
        QTest::newRow("right to left, the marker's words") << rtl << false;
        // Gateways named as our own rows are gateways still.
        QTest::newRow("named Best Available, preferred") << QStringLiteral("Best Available") << true;
        QTest::newRow("named internal") << QStringLiteral("internal") << false;
    }
    void realNamesShownAndSent() {
        QFETCH(QString, name);
        QFETCH(bool, preferred);
        const QString east = QStringLiteral("East");
        Probe::setState(w(), DISPLAY_CONNECTED);
        feed({Gw(east, preferred ? "m" : "mp"), Gw(name, preferred ? "mp" : "m")});

        // The box: each row as the list writes it, and the chosen row's name sent.
        QorVqUIGatewayCombo *combo = Probe::combo(w());
        const int boxRow = combo->findText(QorVqUIPreferredGwDialog::shownName(name, preferred));
        QVERIFY2(boxRow >= 0, qPrintable(QStringList(w().getGatewayComboItems()).join('|')));
        QVERIFY(combo->findText(QorVqUIPreferredGwDialog::shownName(east, !preferred)) >= 0);
        QCOMPARE(combo->count(), 3);  // Best Available too
        QVERIFY(QMetaObject::invokeMethod(combo, "activated", Qt::DirectConnection, Q_ARG(int, boxRow)));
        QVERIFY2(m_rig->waitRequest("connect"), "awaited the connect request of the chosen row");
        const QString request = connectRequests().value(0);
        QVERIFY2(request.contains("<gateway>" + name + "</gateway><manual>yes</manual>"),
                 qPrintable(request));

        // The Preferred Gateway list.
        Probe::openPreferred(w());
        QorVqUIPreferredGwDialog *dialog = Probe::preferred(w());
        auto *list = dialog->findChild<QListView *>();
        auto *model = dialog->findChild<QStringListModel *>();
        QVERIFY(list && model);
        QCOMPARE(dialog->getSelectedGw(), preferred ? name : east);
        const QStringList shown = model->stringList();
        const int listRow = shown.indexOf(QorVqUIPreferredGwDialog::shownName(name, preferred));
        QVERIFY2(listRow >= 0, qPrintable(shown.join('|')));
        QVERIFY(shown.contains(QorVqUIPreferredGwDialog::shownName(east, !preferred)));
        QCOMPARE(shown.size(), 2);
        list->setCurrentIndex(model->index(listRow));
        QTest::mouseClick(qorguitest::childWithText<QPushButton>(dialog, "Set As Preferred"), Qt::LeftButton);
        QVERIFY2(m_rig->waitRequest("set-preferred-gateway"), "awaited the set-preferred-gateway request");
        const QString set = m_rig->requestsOf("set-preferred-gateway").value(0);
        QVERIFY2(set.contains("<name>" + name + "</name>"), qPrintable(set));
        QCOMPARE(model->stringList().value(listRow), QorVqUIPreferredGwDialog::shownName(name, true));
        dialog->hide();
    }

    // The popup is open and the combo would report a choice while its rows
    // are rebuilt: nothing is sent; a real choice afterwards connects. A
    // rebuild asked for inside the rebuild is refused, not dead-locked.
    void rebuildWithPopupOpenStartsNothing() {
        Probe::setState(w(), DISPLAY_CONNECTED);
        feed({Gw("A", "m"), Gw("B", "m")});
        Probe::combo(w())->showPopup();
        const auto hook = connect(Probe::model(w()), &QStandardItemModel::rowsInserted, this, [this] {
            choose("B");
            Probe::rebuild(w());
        });
        feed({Gw("A", "m"), Gw("B", "m"), Gw("C", "m")});
        disconnect(hook);
        QCOMPARE(rows(), (QStringList{"Best Available", "A", "B", "C"}));
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(connectRequests().size(), 0);
        choose("C");
        QVERIFY(m_rig->waitRequest("connect"));
        QCOMPARE(connectRequests().size(), 1);
    }

    // A name of one letter and thousands of combining accents shows bounded,
    // open or closed, within the layout limit; the row keeps the name as sent,
    // and choosing it connects to that name, marker stripped.
    void combiningNameShownBoundedSentAsIs() {
        const QString huge = mwtest::combiningName('g');
        const QString shown = QorVqUISafeText::plain(huge).text();
        QVERIFY(shown.size() < huge.size());
        Probe::setState(w(), DISPLAY_CONNECTED);
        Probe::preferred(w())->setSelectedGw(huge);
        feed({Gw(huge, "mta"), Gw("B", "m")});
        QCOMPARE(rows(), (QStringList{"Best Available", "B", huge + " (preferred)"}));
        QorVqUIGatewayCombo *combo = Probe::combo(w());
        QCOMPARE(combo->currentText(), QorVqUISentence::arg("%1 (preferred)", {huge}).text());
        QCOMPARE(combo->selectedGateway(), huge);
        QCOMPARE(combo->selectedIndex(), 2);

        w().show();
        const qint64 cpuStart = mwtest::threadCpuMs();
        QVERIFY(!combo->grab().isNull());
        combo->showPopup();
        QVERIFY(!combo->view()->grab().isNull());
        combo->hidePopup();
        const qint64 cpu = mwtest::threadCpuMs() - cpuStart;
        QVERIFY2(cpu < mwtest::kLayoutLimitMs, qPrintable(QStringLiteral("%1 ms of processor").arg(cpu)));

        // The marker moves by the name, and the selection keeps its row.
        Probe::preferred(w())->setSelectedGw("B");
        w().markPreferredGateway();
        QCOMPARE(rows(), (QStringList{"Best Available", "B (preferred)", huge}));
        QCOMPARE(combo->selectedGateway(), huge);

        choose(huge);
        QVERIFY(m_rig->waitRequest("connect"));
        const QString request = connectRequests().value(0);
        QVERIFY(request.contains("<gateway>" + huge + "</gateway><manual>yes</manual>"));
        QCOMPARE(connectRequests().size(), 1);
    }

    // Translated rows: only the drawn words are translated; the rows keep
    // their own, and the translated "internal" connects nowhere either.
    void translatedRows() {
        GermanRows german;
        QVERIFY(QCoreApplication::installTranslator(&german));
        Probe::setState(w(), DISPLAY_INTERNAL);
        feed({Gw("A", "m")});
        QStringList texts;
        for (int row = 0; row < Probe::model(w())->rowCount(); ++row)
            texts << Probe::model(w())->item(row)->text();
        QCOMPARE(texts, (QStringList{"Bestes", QorVqUIPreferredGwDialog::shownName("A", false), "intern"}));
        QCOMPARE(rows(), (QStringList{"Best Available", "A", "internal"}));
        choose("internal");
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(connectRequests().size(), 0);
        choose("Best Available");
        QVERIFY(m_rig->waitRequest("connect"));
        QVERIFY(connectRequests().first().contains("<gateway></gateway><manual>no</manual>"));
        QCoreApplication::removeTranslator(&german);
    }

    void preferredGatewayRequests() {
        w().onSetPreferredGw("gw<1>");
        w().onRemovePreferredGw();
        QVERIFY(m_rig->waitRequest("set-preferred-gateway", 2));
        QStringList sent;
        for (const QString &r : m_rig->agent.requests())
            if (FakeAgent::typeOf(r) == QLatin1String("set-preferred-gateway"))
                sent << r;
        QVERIFY2(sent.value(0).contains("gw&lt;1&gt;"), qPrintable(sent.value(0)));
        QVERIFY2(!sent.value(1).contains("gw"), qPrintable(sent.value(1)));
    }
};

QTEST_MAIN(TestMainWindowGateways)
#include "test_main_window_gateways.moc"
