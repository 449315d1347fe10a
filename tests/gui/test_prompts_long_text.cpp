// A long outside text in every prompt and notice, placed as the main window
// places it on a 1280 x 800 screen whose top panel (the tray icon's) leaves
// 772 pixels: the window lies inside that area, every field and button of it
// lies inside the window at its full height, and the text scrolls to its end.
#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUICertPasscodeDialog.h"
#include "QorVqUIChallengeDialog.h"
#include "QorVqUIChangePasswordDialog.h"
#include "QorVqUIConfirmDialog.h"
#include "QorVqUIDisableTicketDialog.h"
#include "QorVqUIGlobals.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIPlacement.h"
#include "QorVqUIPortalDialog.h"
#include "QorVqUIPromptRows.h"
#include "QorVqUITypes.h"
#include "QorVqUIUserSessionExtensionDialog.h"
#include "gui_test_util.h"

namespace {

const QRect kScreen(0, 0, 1280, 800);
const QRect kTray(1254, 2, 24, 24);  // a 28-pixel panel at the top
const QRect kArea(0, 28, 1280, 772);

// About 4,000 characters of words, the last one marked.
QString LongText() {
    QString text;
    for (int i = 0; text.size() < 4000; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    return text + QStringLiteral("LASTWORD");
}

// As the main window's centreInDesktop does.
void CentreInDesktop(QWidget *w) {
    w->adjustSize();
    qorCentreInAvailable(w, w->baseSize());
}

QString Where(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TestPromptsLongText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(qorguitest::prepareDialogSuite());
        qorSetScreenRect(kScreen);
        qorSetTrayGeometrySource([] { return kTray; });
    }
    void cleanupTestCase() { qorSetTrayGeometrySource(nullptr); }

    void longTextFitsTheScreen_data() {
        QTest::addColumn<QString>("kind");
        for (const char *kind :
             {"challenge", "cert passcode", "confirm", "confirm continue", "password server",
              "password error", "ticket error", "portal error", "notification", "mfa notice",
              "session extension", "captive portal", "balloon"})
            QTest::newRow(kind) << kind;
    }
    void longTextFitsTheScreen() {
        QFETCH(QString, kind);
        const QString text = LongText();
        QWidget *w = nullptr;
        if (kind == "challenge")
            w = new QorVqUIChallengeDialog(text, 1);
        else if (kind == "cert passcode")
            w = new QorVqUICertPasscodeDialog(text);
        else if (kind == "confirm")
            w = new QorVqUIConfirmDialog(text);
        else if (kind == "confirm continue")
            w = new QorVqUIConfirmDialog(text, true);
        else if (kind == "password server")
            w = new QorVqUIChangePasswordDialog(SERVER_GATEWAY, "alice", text, QString());
        else if (kind == "password error")
            w = new QorVqUIChangePasswordDialog(SERVER_PORTAL, "alice", "portal.example.com", text);
        else if (kind == "ticket error")
            w = new QorVqUIDisableTicketDialog("portal.example.com", "42", text);
        else if (kind == "portal error")
            w = new QorVqUIPortalDialog(QString(), text);
        else if (kind == "notification")
            w = new QorVqUINotificationDialog(text);
        else if (kind == "mfa notice")
            w = new QorVqUIAuthenticateDialog(text, "https://idp.example/mfa");
        if (w != nullptr) {
            qorCentreOnScreen(w);  // presentDialog
        } else if (kind == "session extension") {
            auto *d = new QorVqUIUserSessionExtensionDialog();
            d->setSessionExtension(true, text);
            CentreInDesktop(d);
            w = d;
        } else if (kind == "captive portal") {
            auto *d = new QorVqUICaptivePortalNotification();
            d->setNotification(text);
            CentreInDesktop(d);
            w = d;
        }
        std::unique_ptr<QWidget> owner(w);
        if (kind == "balloon") {
            w = QorVqUIBalloonDialog::showBalloon("Corvane", "gw-east", text, QPoint(1000, 28));
            owner.reset();
        } else {
            w->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCoreApplication::sendPostedEvents();

        const QString shots = qEnvironmentVariable("QOR_SCREENS_DIR");  // pictures for a person
        if (!shots.isEmpty())
            QVERIFY(
                w->grab().save(shots + QStringLiteral("/long-") + QString(kind).replace(' ', '-') + ".png"));
        QVERIFY2(kArea.contains(w->frameGeometry()), qPrintable(Where(w->frameGeometry())));
        const QRect inside = w->rect();
        for (QWidget *child : w->findChildren<QWidget *>()) {
            if (!child->isVisibleTo(w) ||
                !(qobject_cast<QAbstractButton *>(child) || qobject_cast<QLineEdit *>(child)))
                continue;
            const QRect at(child->mapTo(w, QPoint(0, 0)), child->size());
            const int least = qMin(child->minimumSizeHint().height(), child->maximumHeight());
            QVERIFY2(inside.contains(at) && child->height() >= least,
                     qPrintable(child->metaObject()->className() + QStringLiteral(" at ") + Where(at) +
                                QStringLiteral(" in ") + Where(inside)));
        }

        // A server's name is cut to a name's length; its start shows.
        const QString find =
            kind == "password server" ? QStringLiteral("word0 ") : QStringLiteral("LASTWORD");
        QLabel *label = nullptr;
        for (QLabel *l : w->findChildren<QLabel *>())
            if (l->text().contains(find))
                label = l;
        QVERIFY(label);
        QScrollArea *scroll = nullptr;
        for (QWidget *p = label->parentWidget(); p != nullptr && scroll == nullptr; p = p->parentWidget())
            scroll = qobject_cast<QScrollArea *>(p);
        QVERIFY2(scroll != nullptr, "the text does not scroll");
        const QRect view(scroll->viewport()->mapTo(w, QPoint(0, 0)), scroll->viewport()->size());
        QVERIFY2(inside.contains(view) && view.height() >= label->fontMetrics().lineSpacing(),
                 qPrintable(Where(view)));
        // The text's box grows with the screen: a long text takes the room
        // the screen leaves, not a few lines of a fixed window (a balloon is
        // a small popup at its corner; a server's name is cut short).
        const int lines = view.height() / label->fontMetrics().lineSpacing();
        QVERIFY2(
            kind == "password server" || kind == "balloon" || scroll->verticalScrollBar()->maximum() == 0 ||
                lines >= 12,
            qPrintable(QStringLiteral("%1 lines shown in a window %2 high").arg(lines).arg(w->height())));
        // Scrolled to its end, the text shows its last line (a text that
        // does not wrap, its last column).
        QScrollBar *down = scroll->verticalScrollBar();
        QScrollBar *across = scroll->horizontalScrollBar();
        QVERIFY(down->maximum() > 0 || across->maximum() > 0);
        down->setValue(down->maximum());
        across->setValue(across->maximum());
        if (down->maximum() > 0)
            QCOMPARE(label->geometry().bottom(), scroll->viewport()->height() - 1);
        else
            QCOMPARE(label->geometry().right(), scroll->viewport()->width() - 1);
        if (kind == "balloon")
            QorVqUIBalloonDialog::closeBalloon();
    }

    // The main window parents its prompts: placing it leaves their texts and
    // its own size alone.
    void parentLeavesPromptsAlone() {
        QWidget parent;
        new QVBoxLayout(&parent);
        parent.setFixedSize(300, 400);
        auto *prompt = new QorVqUIChallengeDialog(LongText(), 1, &parent);
        qorCentreOnScreen(prompt);
        auto *text = prompt->findChild<QorVqUIScrollingText *>();
        QVERIFY(text);
        const int limit = text->limit();
        QVERIFY(limit < text->textHeight(text->width()));
        qorPlaceAt(&parent, QPoint(900, 28));
        QCOMPARE(parent.size(), QSize(300, 400));
        QCOMPARE(text->limit(), limit);
    }
};

QTEST_MAIN(TestPromptsLongText)
#include "test_prompts_long_text.moc"
