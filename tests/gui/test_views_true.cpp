// Views that say what is true: the gateway row of a list that comes after
// its view, the server-certificate warning that goes on only when asked, the
// keys that scroll a long prompt, the browser wait whose Cancel stays put and
// the certificate import that says it waits and can be cancelled.
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <QtTest>

#include "QorVqUIChallengeDialog.h"
#include "QorVqUICmdCert.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUIStatusMgr.h"
#include "main_window_fixture.h"

class QorVqUITestProbe {
public:
    static int handshakeStep(QorVqUI &w) { return w.m_nHandshakeStep; }
    static int &state(QorVqUI &w) { return w.m_nDisplayState; }
    static bool &onDemand(QorVqUI &w) { return w.m_bOnDemand; }
    static QorVqUIStatusMgr &status(QorVqUI &w) { return *w.m_pStatusMgr; }
    static QorVqUICmdCert &cert(QorVqUI &w) { return *w.m_pCmdCert; }
    static QorVqUIConfirmDialog *confirm(QorVqUI &w) { return w.m_pConfirmDialog; }
    static bool certPasscodeShown(QorVqUI &w) { return !w.m_pCertPasscodeDialog.isNull(); }
    static QorVqUIGatewayCombo *combo(QorVqUI &w) { return w.m_pGatewayCombo; }
    static QPushButton *cancel(QorVqUI &w) { return w.m_pCancelButton; }
    static QPushButton *connect(QorVqUI &w) { return w.m_pConnectButton; }
    static QLabel *stillWorking(QorVqUI &w) { return w.m_pStillWorkingLabel; }
    static QString title(QorVqUI &w) { return w.m_pTitleLabel->text(); }
    static QString message(QorVqUI &w) { return w.m_pMessageLabel->text(); }
    static bool gatewayRow(QorVqUI &w) {
        return w.m_pGatewayCombo->isVisibleTo(&w) && w.m_pGatewayLabel->isVisibleTo(&w) &&
               w.m_pSeparator->isVisibleTo(&w);
    }
    static void draw(QorVqUI &w, int state) {
        w.m_nDisplayState = state;
        w.updateDisplay();
    }
    static void samlWait(QorVqUI &w, bool delayed) {
        w.showSamlSignIn(delayed);
        w.stopAnimation();
    }
    static void signInForm(QorVqUI &w) {
        w.showSignInForm(SERVER_PORTAL, QStringLiteral("regular"), mwtest::kPortal, QString(), QString(),
                         QString(), QString());
    }
};
using Probe = QorVqUITestProbe;

namespace {

// A status reply whose gateway list holds n manual gateways (none with the
// tunnel) and the automatically chosen one that carries it.
QString StatusWithGateways(int n) {
    QString list;
    for (int i = 0; i < n; ++i)
        list += QStringLiteral(
                    "<gateway><name>gw-%1</name><ip>192.0.2.%2</ip><tunnel>no</tunnel><auth>no</auth>"
                    "<internal>no</internal><manual>yes</manual></gateway>")
                    .arg(i, 3, 10, QChar('0'))
                    .arg(i % 250 + 1);
    list += QStringLiteral(
        "<gateway><name>gw-auto</name><ip>198.51.100.7</ip><tunnel>yes</tunnel><auth>yes</auth>"
        "<internal>no</internal></gateway>");
    return QStringLiteral("<response><type>status</type><state>Connected</state><gateway-list>") + list +
           QStringLiteral("</gateway-list></response>");
}

// A widget's place in its window.
QRect InWindow(QWidget *w) {
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

QImage LogoOf(QWidget *dialog) {
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
        if (!pixmap.isNull())
            return pixmap.toImage();
    }
    return QImage();
}

QImage Scaled(const char *path) {
    return QPixmap(QString::fromLatin1(path))
        .scaled(60, 60, Qt::IgnoreAspectRatio, Qt::FastTransformation)
        .toImage();
}

QWidget *Focused() {
    return QApplication::focusWidget();
}

bool Shows(QWidget *dialog) {
    dialog->show();
    dialog->activateWindow();
    return QTest::qWaitForWindowActive(dialog);
}

}  // namespace

class TestViewsTrue : public QObject {
    Q_OBJECT
    std::unique_ptr<mwtest::MainWindowRig> m_rig;
    QorVqUI &w() { return *m_rig->window; }

private Q_SLOTS:
    void initTestCase() { QVERIFY(mwtest::MainWindowRig::prepareSuite()); }
    void init() {
        m_rig.reset(new mwtest::MainWindowRig);
        QVERIFY(m_rig->startDone<Probe>());
        m_rig->agent.clearRequests();
    }
    void cleanup() {
        m_rig.reset();
        qorguitest::flushDeletes();
    }

    // A list that arrives after its view was drawn brings the row there (and
    // a list emptied later takes it away); views without the row stay so.
    void gatewayRowOfALaterList_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("onDemand");
        QTest::addColumn<bool>("row");
        QTest::newRow("connected, on demand") << int(DISPLAY_CONNECTED) << true << true;
        QTest::newRow("connected, always on") << int(DISPLAY_CONNECTED) << false << true;
        QTest::newRow("connected internally") << int(DISPLAY_INTERNAL) << true << true;
        QTest::newRow("not connected") << int(DISPLAY_NOT_CONNECTED) << true << false;
        QTest::newRow("disabled") << int(DISPLAY_DISABLED) << false << false;
    }
    void gatewayRowOfALaterList() {
        QFETCH(int, state);
        QFETCH(bool, onDemand);
        QFETCH(bool, row);
        QVERIFY(qorguitest::Apply(Probe::status(w()), StatusWithGateways(0)));
        Probe::onDemand(w()) = onDemand;
        Probe::draw(w(), state);
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        QVERIFY(!Probe::gatewayRow(w()));
        const QSize size = w().size();

        QVERIFY(qorguitest::Apply(Probe::status(w()), StatusWithGateways(100)));
        QCOMPARE(Probe::gatewayRow(w()), row);
        QCOMPARE(w().size(), size);
        if (row) {
            QorVqUIGatewayCombo *combo = Probe::combo(w());
            QVERIFY(combo->count() >= 101);
            // The row lies at the window's foot, inside it.
            const QRect at = InWindow(combo);
            QVERIFY2(at.bottom() < size.height() && at.bottom() > size.height() - 3 * at.height(),
                     qPrintable(QStringLiteral("combo at y %1..%2 in %3")
                                    .arg(at.top())
                                    .arg(at.bottom())
                                    .arg(size.height())));
            // Hidden and shown again, the window keeps it.
            w().hide();
            w().show();
            QVERIFY(Probe::gatewayRow(w()));
        }
        QVERIFY(qorguitest::Apply(Probe::status(w()), StatusWithGateways(0)));
        QVERIFY(!Probe::gatewayRow(w()));
        // The sign-in form has no row, whatever list comes.
        Probe::signInForm(w());
        QVERIFY(qorguitest::Apply(Probe::status(w()), StatusWithGateways(3)));
        QVERIFY(!Probe::gatewayRow(w()));
    }

    // The warning shows a warning icon and Return on it cancels, as its
    // Cancel does: no request to go on without the check. Continue goes on
    // only when chosen. The Yes/No question keeps its check icon and Yes.
    void certWarningCancelsOnReturn() {
        w().onServerCertConfirm(QStringLiteral("We recommend that you do not continue"), true);
        QPointer<QorVqUIConfirmDialog> prompt = Probe::confirm(w());
        QVERIFY(prompt && Shows(prompt));
        auto *cancel = qorguitest::childWithText<QPushButton>(prompt, QStringLiteral("Cancel"));
        auto *cont = qorguitest::childWithText<QPushButton>(prompt, QStringLiteral("Continue"));
        QVERIFY(cancel && cont && cont->isEnabled());
        QCOMPARE(Focused(), static_cast<QWidget *>(cancel));
        QVERIFY(cancel->isDefault());
        const QImage warning = Scaled(":/Images/vq-large-images/vq-warning-200.png");
        QVERIFY(!warning.isNull());
        QCOMPARE(LogoOf(prompt), warning);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));
        QVERIFY(Probe::connect(w())->isVisibleTo(&w()));
        qorguitest::flushDeletes();
        QVERIFY(prompt.isNull());
        QVERIFY(m_rig->roundTrip());
        QCOMPARE(m_rig->count(QStringLiteral("connect")), 0);

        // Tab to Continue, then Return: the user chose to go on.
        w().onServerCertConfirm(QStringLiteral("We recommend that you do not continue"), true);
        prompt = Probe::confirm(w());
        QVERIFY(prompt && Shows(prompt));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        cont = qorguitest::childWithText<QPushButton>(prompt, QStringLiteral("Continue"));
        QCOMPARE(Focused(), static_cast<QWidget *>(cont));
        QTest::keyClick(cont, Qt::Key_Return);
        QVERIFY(m_rig->waitRequest(QStringLiteral("connect")));
        qorguitest::flushDeletes();

        QorVqUIConfirmDialog question(QStringLiteral("Sign out?"));
        bool answer = false;
        QObject::connect(&question, &QorVqUIConfirmDialog::confirmResult, [&](bool yes) { answer = yes; });
        QVERIFY(Shows(&question));
        QCOMPARE(QApplication::focusWidget()->property("text").toString(), QStringLiteral("Yes"));
        QCOMPARE(LogoOf(&question), Scaled(":/Images/vq-large-images/vq-connected-200.png"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(answer);
    }

    // The default-browser wait keeps Cancel where it was when "Still
    // working..." comes, and the window's size with it.
    void browserWaitKeepsCancel() {
        Probe::onDemand(w()) = false;
        Probe::samlWait(w(), false);
        w().show();
        QVERIFY(QTest::qWaitForWindowExposed(&w()));
        QVERIFY(Probe::cancel(w())->isVisibleTo(&w()));
        QVERIFY(!Probe::stillWorking(w())->isVisibleTo(&w()));
        QCoreApplication::sendPostedEvents();
        const QSize size = w().size();
        const QRect cancel = InWindow(Probe::cancel(w()));

        Probe::samlWait(w(), true);
        QCoreApplication::sendPostedEvents();
        QVERIFY(Probe::stillWorking(w())->isVisibleTo(&w()));
        QCOMPARE(w().size(), size);
        QCOMPARE(InWindow(Probe::cancel(w())), cancel);
        QVERIFY(!InWindow(Probe::stillWorking(w())).intersects(cancel));
    }

    // While the import waits for its answer the view says so and offers
    // Cancel, which ends the step as the passcode prompt's Cancel does; an
    // answer that comes later is told, and leaves the view alone.
    void certImportWaitCancels() {
        Probe::cert(w()).setCertState(QorVqUICmdCert::PASSCODE);
        Probe::cert(w()).setCertPath(QStringLiteral("user-cert"));
        w().onShowCertPasscodeDialog();
        QVERIFY(Probe::certPasscodeShown(w()));
        w().onCertPasscodeResult(QStringLiteral("pass-1"));
        QVERIFY(m_rig->waitRequest(QStringLiteral("import-certificate")));
        QCOMPARE(Probe::state(w()), int(DISPLAY_CERT_SELECT));
        QCOMPARE(Probe::title(w()), QStringLiteral("Client Cert Select"));
        QCOMPARE(Probe::message(w()), QStringLiteral("Waiting for the certificate import..."));
        QPushButton *cancel = Probe::cancel(w());
        QVERIFY(cancel->isVisibleTo(&w()) && cancel->isEnabled());

        cancel->click();
        QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));
        QVERIFY(Probe::connect(w())->isVisibleTo(&w()));
        QCOMPARE(Probe::cert(w()).getCertState(), QorVqUICmdCert::FAILED);
        QVERIFY(m_rig->waitRequest(QStringLiteral("rediscovery")));

        QVERIFY(m_rig->push(QStringLiteral(
            "<response><type>import-certificate</type><status>Failed</status><error>bad passcode</error>"
            "</response>")));
        QVERIFY(QTest::qWaitFor([&] { return !mwtest::popupsOf(w()).isEmpty(); }, 5000));
        QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));
    }

    // The answer ends the wait: the view gives way to Connect until the
    // agent's discovery redraws, and says no more that it waits.
    void certImportAnswerEndsTheWait() {
        Probe::cert(w()).setCertState(QorVqUICmdCert::PASSCODE);
        Probe::cert(w()).setCertPath(QStringLiteral("user-cert"));
        w().onShowCertPasscodeDialog();
        QCOMPARE(Probe::message(w()).contains(QLatin1String("Waiting")), false);
        QVERIFY(!Probe::cancel(w())->isVisibleTo(&w()));
        w().onCertPasscodeResult(QStringLiteral("pass-1"));
        QVERIFY(m_rig->waitRequest(QStringLiteral("import-certificate")));
        QVERIFY(
            m_rig->push(QStringLiteral("<response><type>import-certificate</type><status>Success</status>"
                                       "</response>")));
        QVERIFY(QTest::qWaitFor([&] { return Probe::state(w()) != DISPLAY_CERT_SELECT; }, 5000));
        QCOMPARE(Probe::state(w()), int(DISPLAY_NOT_CONNECTED));
        QCOMPARE(Probe::cert(w()).getCertState(), QorVqUICmdCert::SUCCESS);
        QVERIFY(!Probe::cert(w()).isImportPending());
    }
};

// The keys scroll a long prompt's text from its field, its buttons and after
// a click on the text, and the Tab order stays the field's and buttons'.
class TestScrollKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<QorVqUIChallengeDialog> m_prompt;
    QScrollBar *m_bar = nullptr;

private Q_SLOTS:
    void init() {
        QVERIFY(qorguitest::prepareDialogSuite());
        qorSetScreenRect(QRect(0, 0, 1280, 800));
        QString text;
        for (int i = 0; text.size() < 4000; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        m_prompt.reset(new QorVqUIChallengeDialog(text, 1));
        qorCentreOnScreen(m_prompt.get());
        QVERIFY(Shows(m_prompt.get()));
        auto *scroll = m_prompt->findChild<QorVqUIScrollingText *>();
        QVERIFY(scroll);
        m_bar = scroll->verticalScrollBar();
        QVERIFY(m_bar->maximum() > 0);
    }
    void cleanup() { m_prompt.reset(); }

    void keysScroll_data() {
        QTest::addColumn<QString>("from");
        for (const char *from : {"field", "OK", "text"})
            QTest::newRow(from) << from;
    }
    void keysScroll() {
        QFETCH(QString, from);
        auto *field = m_prompt->findChild<QLineEdit *>();
        QVERIFY(field);
        QCOMPARE(Focused(), static_cast<QWidget *>(field));
        QWidget *target = field;
        if (from == "OK") {
            target = qorguitest::childWithText<QPushButton>(m_prompt.get(), from);
            QVERIFY(target);
            target->setFocus();
        } else if (from == "text") {
            auto *scroll = m_prompt->findChild<QorVqUIScrollingText *>();
            QTest::mouseClick(scroll->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
            target = QApplication::focusWidget();
        }
        QCOMPARE(Focused(), target);
        QCOMPARE(m_bar->value(), 0);

        QTest::keyClick(target, Qt::Key_PageDown);
        QCOMPARE(m_bar->value(), qMin(m_bar->pageStep(), m_bar->maximum()));
        QTest::keyClick(target, Qt::Key_Down);
        QCOMPARE(m_bar->value(), qMin(m_bar->pageStep() + m_bar->singleStep(), m_bar->maximum()));
        QTest::keyClick(target, Qt::Key_Up);
        QTest::keyClick(target, Qt::Key_PageUp);
        QCOMPARE(m_bar->value(), 0);
        QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(m_bar->value(), m_bar->maximum());
        QTest::keyClick(target, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(m_bar->value(), 0);
        // The keys moved no focus, and the field kept what was typed.
        QCOMPARE(Focused(), target);
        if (target == field) {
            QTest::keyClicks(field, QStringLiteral("2468"));
            QTest::keyClick(field, Qt::Key_PageDown);
            QCOMPARE(field->text(), QStringLiteral("2468"));
        }
    }

    // A widget that moves by the keys itself keeps them; what it leaves (at
    // its last row) goes on to the text.
    void comboKeepsItsKeys() {
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        QString text;
        for (int i = 0; text.size() < 4000; ++i)
            text += QStringLiteral("word%1 ").arg(i);
        auto *label = new QLabel(text, &dialog);
        layout->addWidget(label);
        auto *combo = new QComboBox(&dialog);
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        layout->addWidget(combo);
        QorVqUIScrollingText *scroll = qorScrollingText(label, layout);
        scroll->setLimit(100);
        QVERIFY(Shows(&dialog));
        combo->setFocus();
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentIndex(), 1);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(combo, Qt::Key_PageUp);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(bar->value(), 0);
    }

    // Tab goes from the field to OK and back, never to the text.
    void tabOrderUnchanged() {
        auto *field = m_prompt->findChild<QLineEdit *>();
        QCOMPARE(Focused(), static_cast<QWidget *>(field));
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(Focused(),
                 static_cast<QWidget *>(qorguitest::childWithText<QPushButton>(m_prompt.get(), "OK")));
        QTest::keyClick(Focused(), Qt::Key_Tab);
        QCOMPARE(Focused(), static_cast<QWidget *>(field));
    }
};

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    int status = 0;
    {
        TestViewsTrue views;
        status |= QTest::qExec(&views, argc, argv);
    }
    {
        TestScrollKeys keys;
        status |= QTest::qExec(&keys, argc, argv);
    }
    return status;
}
#include "test_views_true.moc"
