// What a screen reader finds: the accessible tree of every window and of the
// main window's views has a name a person understands on each editable field,
// box and list, no box is named by the value it shows, and the main window's
// status lines tell the reader when a view changes them (an alert for the
// red error line).
#include <QAccessible>
#include <QAccessibleEvent>
#include <QtTest>

#include "QorVqUIFieldStyle.h"
#include "window_tour.h"

using Probe = QorVqUITestProbe;

namespace {

bool NeedsName(QAccessible::Role role) {
    switch (role) {
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree:
        case QAccessible::SpinBox:
            return true;
        default:
            return false;
    }
}

// Every shown field, box and list below iface that has no name, or (a box)
// is named by the value it shows: "role 'name' (value 'v') at Class".
void FindUnnamed(QAccessibleInterface *iface, QStringList *out, int depth = 0) {
    if (iface == nullptr || depth > 40)
        return;
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    if (NeedsName(iface->role())) {
        const QString name = iface->text(QAccessible::Name).trimmed();
        const QString value = iface->text(QAccessible::Value).trimmed();
        const bool byValue = iface->role() == QAccessible::ComboBox && !value.isEmpty() && name == value;
        if (name.isEmpty() || byValue)
            *out << QStringLiteral("role %1 named '%2' (value '%3') at %4")
                        .arg(int(iface->role()))
                        .arg(name, value,
                             QString::fromLatin1(iface->object() ? iface->object()->metaObject()->className()
                                                                 : "?"));
    }
    // Table cells and list rows are the parts of a named whole.
    if (iface->role() == QAccessible::Table || iface->role() == QAccessible::List ||
        iface->role() == QAccessible::Tree)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        FindUnnamed(iface->child(i), out, depth + 1);
}

QStringList Unnamed(QWidget *window) {
    QStringList out;
    FindUnnamed(QAccessible::queryAccessibleInterface(window), &out);
    return out;
}

struct Told {
    QAccessible::Event type;
    QObject *object;
    QString text;
};
QList<Told> g_told;

void Record(QAccessibleEvent *event) {
    auto *label = qobject_cast<QLabel *>(event->object());
    g_told.append({event->type(), event->object(), label ? label->text() : QString()});
}

// Whether a reader was told that text, as an event of that type.
bool WasTold(QAccessible::Event type, const QString &text) {
    for (const Told &t : g_told)
        if (t.type == type && t.text == text)
            return true;
    return false;
}

QString ToldList() {
    QStringList out;
    for (const Told &t : g_told)
        out << QStringLiteral("%1:%2").arg(int(t.type), 0, 16).arg(t.text);
    return out.join(QStringLiteral(", "));
}

}  // namespace

class TestAccessibleTree : public QObject {
    Q_OBJECT

    std::unique_ptr<mwtest::MainWindowRig> m_rig;
    QorVqUI &w() { return *m_rig->window; }

private Q_SLOTS:
    void initTestCase() {
        if (!mwtest::MainWindowRig::prepareSuite())
            QSKIP("needs the test user and the style sheets");
        m_rig = tour::startMainWindow();
        QVERIFY(m_rig);
    }
    void cleanupTestCase() {
        qorSetAnnounceHookForTest(nullptr);
        m_rig.reset();
    }

    void mainViewsNamed_data() {
        QTest::addColumn<QString>("view");
        for (const QString &view : tour::kMainViews)
            QTest::newRow(qPrintable(view)) << view;
    }
    void mainViewsNamed() {
        QFETCH(QString, view);
        Probe::draw(w(), view);
        const QStringList unnamed = Unnamed(&w());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join("; ")));
    }

    void windowsNamed_data() {
        QTest::addColumn<QString>("window");
        for (const QString &name : tour::kWindows)
            QTest::newRow(qPrintable(name)) << name;
    }
    void windowsNamed() {
        QFETCH(QString, window);
        std::unique_ptr<QWidget> w = tour::makeWindow(window);
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QStringList unnamed = Unnamed(w.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join("; ")));
    }

    // The names a person hears, in the main window and in the prompts.
    void namesSaid() {
        Probe::draw(w(), "connected");
        QAccessibleInterface *box = QAccessible::queryAccessibleInterface(Probe::combo(w()));
        QVERIFY(box);
        QCOMPARE(box->text(QAccessible::Name), QStringLiteral("Gateway"));
        QCOMPARE(box->text(QAccessible::Value), Probe::combo(w())->currentText());
        QCOMPARE(box->role(), QAccessible::ComboBox);
        // The sign-in fields go by the prompt's own labels, or by the usual ones.
        Probe::signIn(w(), QString(), QString());
        QCOMPARE(QAccessible::queryAccessibleInterface(Probe::userEdit(w()))->text(QAccessible::Name),
                 QStringLiteral("Username"));
        QCOMPARE(QAccessible::queryAccessibleInterface(Probe::passwordEdit(w()))->text(QAccessible::Name),
                 QStringLiteral("Password"));
        Probe::signIn(w(), QStringLiteral("Employee ID"), QStringLiteral("PIN"));
        QCOMPARE(QAccessible::queryAccessibleInterface(Probe::userEdit(w()))->text(QAccessible::Name),
                 QStringLiteral("Employee ID"));
        QCOMPARE(QAccessible::queryAccessibleInterface(Probe::passwordEdit(w()))->text(QAccessible::Name),
                 QStringLiteral("PIN"));
        for (const char *prompt : {"challenge", "cert passcode"}) {
            std::unique_ptr<QWidget> dialog = tour::makeWindow(prompt);
            auto *edit = dialog->findChild<QLineEdit *>();
            QVERIFY(edit);
            QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name),
                     QStringLiteral("Passcode"));
        }
    }

    // Each view tells the reader its new status lines once; the red line of a
    // failed sign-in comes as an alert.
    void statusLinesTold() {
        Probe::draw(w(), "failed");
        g_told.clear();
        qorSetAnnounceHookForTest(Record);
        Probe::draw(w(), "portal entry");
        QVERIFY2(WasTold(QAccessible::NameChanged, "Welcome to Corvane"), qPrintable(ToldList()));
        QVERIFY2(WasTold(QAccessible::NameChanged, "Please enter your portal address"),
                 qPrintable(ToldList()));
        Probe::draw(w(), "connected");
        QVERIFY2(WasTold(QAccessible::NameChanged, "Connected"), qPrintable(ToldList()));
        QVERIFY2(WasTold(QAccessible::NameChanged, "Network connection secured"), qPrintable(ToldList()));
        Probe::signIn(w(), QString(), QString(), true);
        QVERIFY2(WasTold(QAccessible::Alert, Probe::errorLine(w())->text()), qPrintable(ToldList()));
        // The same view drawn again says nothing new.
        g_told.clear();
        Probe::draw(w(), "connected");
        Probe::draw(w(), "connected");
        int connected = 0;
        for (const Told &t : g_told)
            connected += t.type == QAccessible::NameChanged && t.text == QLatin1String("Connected");
        QVERIFY2(connected <= 1, qPrintable(ToldList()));
        qorSetAnnounceHookForTest(nullptr);
    }
};

QTEST_MAIN(TestAccessibleTree)
#include "test_accessible_tree.moc"
