// What a user must be able to read: every button's text fits the button in
// the prompts and windows that have several, the entry fields' hint is drawn
// lighter than typed text, and a mismatch in the password change puts the
// focus back in the first of the two cleared fields. With QOR_SCREENS_DIR set
// each window with its buttons is saved there as a PNG.
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIFieldStyle.h"
#include "QorVqUIGatewaySelectDialog.h"
#include "QorVqUIPortalDialog.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUISecretEdit.h"
#include "QorVqUISettings.h"
#include "QorVqUITypes.h"
#include "gui_test_util.h"

namespace {

// Darkest grey level drawn inside the widget's frame, without the caret.
int Darkest(QWidget *w) {
    w->clearFocus();
    const QImage image =
        w->grab(w->rect().adjusted(3, 3, -3, -3)).toImage().convertToFormat(QImage::Format_RGB32);
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = qMin(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

}  // namespace

class TestReadable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(qorguitest::prepareDialogSuite()); }

    void buttonTextsFit_data() {
        QTest::addColumn<QString>("window");
        for (const char *name :
             {"preferred gateway", "settings", "portal", "gateway select", "change password", "confirm"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void buttonTextsFit() {
        QFETCH(QString, window);
        QScopedPointer<QWidget> w;
        if (window == "preferred gateway")
            w.reset(new QorVqUIPreferredGwDialog);
        else if (window == "settings")
            w.reset(new QorVqUISettings);
        else if (window == "portal")
            w.reset(new QorVqUIPortalDialog("portal.example.test", QString()));
        else if (window == "gateway select")
            w.reset(new QorVqUIGatewaySelectDialog({"gw-east", "gw-west"}));
        else if (window == "change password")
            w.reset(
                new QorVqUIChangePasswordDialog(SERVER_PORTAL, "alice", "portal.example.test", QString()));
        else
            w.reset(new QorVqUIConfirmDialog("Continue?", true));
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.data()));
        int checked = 0;
        for (QPushButton *button : w->findChildren<QPushButton *>()) {
            if (!button->isVisible() || button->text().isEmpty())
                continue;
            ++checked;
            const int text = QFontMetrics(button->font()).horizontalAdvance(button->text());
            const QString what = QStringLiteral("\"%1\": %2 pixels wide, needs %3 (text %4)")
                                     .arg(button->text())
                                     .arg(button->width())
                                     .arg(button->sizeHint().width())
                                     .arg(text);
            QVERIFY2(button->width() >= button->sizeHint().width() && button->width() > text,
                     qPrintable(what));
        }
        QVERIFY(checked >= 2);
        const QString dir = qEnvironmentVariable("QOR_SCREENS_DIR");
        if (!dir.isEmpty())
            QVERIFY(w->grab().save(dir +
                                   QStringLiteral("/buttons-%1.png").arg(QString(window).replace(' ', '-'))));
    }

    // The hint of an empty field is grey, typed text black, on the white
    // panel the main window's fields stand on.
    void hintLighterThanText() {
        QWidget panel;
        panel.setStyleSheet("background-color:white");
        panel.resize(300, 100);
        QLineEdit *plain = new QLineEdit(&panel);
        QorVqUISecretEdit *secret = new QorVqUISecretEdit(&panel);
        secret->move(0, 50);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        for (QLineEdit *edit : {plain, static_cast<QLineEdit *>(secret)}) {
            qorStyleEntryField(edit);
            edit->setPlaceholderText("Username");
            const int hint = Darkest(edit);
            QTest::keyClicks(edit, "Username");
            const int typed = Darkest(edit);
            QVERIFY2(typed < 64 && hint > typed + 48,
                     qPrintable(QStringLiteral("hint %1, typed text %2").arg(hint).arg(typed)));
            // Emptied again, the hint is grey again.
            edit->clear();
            QCOMPARE(Darkest(edit), hint);
        }
    }

    void mismatchFocusesTheFirstField() {
        QorVqUIChangePasswordDialog d(SERVER_PORTAL, "alice", "portal.example.test", QString());
        d.setAttribute(Qt::WA_DeleteOnClose, false);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        const QList<QorVqUISecretEdit *> edits = d.findChildren<QorVqUISecretEdit *>();
        QCOMPARE(edits.size(), 3);
        QTest::keyClicks(edits[0], "Old-pw1");
        QTest::keyClicks(edits[1], "New-pw22");
        edits[2]->setFocus();
        QTest::keyClicks(edits[2], "New-pw23");
        QTest::keyClick(edits[2], Qt::Key_Return);
        QVERIFY(edits[1]->text().isEmpty() && edits[2]->text().isEmpty());
        QCOMPARE(QApplication::focusWidget(), edits[1]);
        // The user types the pair again from there.
        QTest::keyClicks(QApplication::focusWidget(), "New-pw22");
        QCOMPARE(edits[1]->text(), QString("New-pw22"));
    }
};

QTEST_MAIN(TestReadable)
#include "test_readable.moc"
