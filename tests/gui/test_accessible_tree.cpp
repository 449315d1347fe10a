// What a screen reader finds: the accessible tree of every window and of the
// main window's views has a name a person understands on each editable field,
// box and list, no box is named by the value it shows, and the main window's
// status lines reach the reader as an alert, once, when a view changes them.
#include <utility>

#include <QAccessible>
#include <QAccessibleEvent>
#include <QHash>
#include <QtTest>

#include "QorVqUIAnnounceHook.h"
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

// What a screen reader says whatever has the focus, heard as the program
// tells the accessibility bus: the reader keeps each alert's name from when
// it first read it or was last told it changed, and says that name as the
// alert shows.
QHash<QObject *, QString> g_readName;
QStringList g_heard;

void Hear(QAccessibleEvent *event) {
    QAccessibleInterface *iface = event->accessibleInterface();
    if (iface == nullptr || iface->role() != QAccessible::AlertMessage)
        return;
    QObject *alert = event->object();
    if (event->type() == QAccessible::NameChanged)
        g_readName.insert(alert, iface->text(QAccessible::Name));
    if (event->type() != QAccessible::ObjectShow || iface->state().invisible)
        return;
    if (!g_readName.contains(alert))
        g_readName.insert(alert, iface->text(QAccessible::Name));
    g_heard << g_readName.value(alert);
}

// The alerts heard since the last call.
QStringList AlertsHeard() {
    QCoreApplication::processEvents();
    return std::exchange(g_heard, {});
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

    // A reader hears each new status once, as an alert whatever has the
    // focus: the red line of a failed sign-in, the agent's "Connecting..."
    // and "Connected"; a view drawn again unchanged says nothing.
    void statusLinesHeard() {
        qorSetAnnounceHookForTest(Hear);
        Probe::draw(w(), "portal entry");
        AlertsHeard();
        QStringList heard;
        auto heardOnce = [&heard](const QString &text) {
            heard = AlertsHeard();
            return heard.size() == 1 && heard.first().contains(text);
        };
        Probe::draw(w(), "failed");
        QVERIFY2(heardOnce("The gateway did not answer"), qPrintable(heard.join(" | ")));
        Probe::signIn(w(), QString(), QString(), true);
        const QString red = Probe::errorLine(w())->text();
        QVERIFY(!red.isEmpty() && Probe::errorLine(w())->isVisible());
        QVERIFY2(heardOnce(red), qPrintable(red + ": " + heard.join(" | ")));
        Probe::showConnecting(w());
        QVERIFY2(heardOnce("Connecting..."), qPrintable(heard.join(" | ")));
        Probe::draw(w(), "connected");
        QVERIFY2(heardOnce("Connected"), qPrintable(heard.join(" | ")));
        Probe::draw(w(), "connected");
        const QStringList again = AlertsHeard();
        QVERIFY2(again.isEmpty(), qPrintable(again.join(" | ")));
        qorSetAnnounceHookForTest(nullptr);
    }
};

QTEST_MAIN(TestAccessibleTree)
#include "test_accessible_tree.moc"
