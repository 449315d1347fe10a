// Notices and popups: notifications and report-free popups are deleted however
// they are dismissed, one balloon at a time, the notices answer once per
// showing, and links from outside text only open when they are http(s).
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include "QorVqUIAuthenticateDialog.h"
#include "QorVqUIBalloonDialog.h"
#include "QorVqUICaptivePortalNotification.h"
#include "QorVqUIGlobals.h"
#include "gui_test_util.h"
#include "QorVqUILinkPolicy.h"
#include "QorVqUINotificationDialog.h"
#include "QorVqUIUserSessionExtensionDialog.h"

namespace {

using qorguitest::childWithText;
using qorguitest::flushDeletes;

// Dismisses a shown window by OK-like button text, Escape or the window's close button.
void dismiss(QWidget *w, const QString &how, const QString &button = QString()) {
    if (how == "button")
        QTest::mouseClick(childWithText<QPushButton>(w, button), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(w, Qt::Key_Escape);
    else
        w->close();
}

}  // namespace

class TestNotices : public QObject {
    Q_OBJECT
    QList<QUrl> m_opened;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(qorguitest::prepareDialogSuite());
    }
    void init() {
        m_opened.clear();
        QorVqUILinkPolicy::setOpener([this](const QUrl &u) {
            m_opened << u;
            return true;
        });
    }
    void cleanup() {
        QorVqUIBalloonDialog::closeBalloon();
        QorVqUILinkPolicy::setOpener({});
        flushDeletes();
    }

    void linkRules_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("page");
        QTest::newRow("http") << "http://portal.example.com/x" << true << true;
        QTest::newRow("https upper case") << "HTTPS://Portal.Example.com/a?b=c" << true << true;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("javascript") << "javascript:alert(document.cookie)" << false << false;
        QTest::newRow("custom scheme") << "corvanecallback:token=abc" << false << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false << false;
        QTest::newRow("mailto") << "mailto:help@example.com" << false << true;
        QTest::newRow("mailto without address") << "mailto:" << false << false;
        QTest::newRow("http without host") << "http:///path" << false << false;
        QTest::newRow("relative") << "help/page.html" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("unparsable") << "http://[::1" << false << false;
    }
    void linkRules() {
        QFETCH(QString, link);
        QFETCH(bool, web);
        QFETCH(bool, page);
        const QUrl url(link, QUrl::TolerantMode);
        QCOMPARE(QorVqUILinkPolicy::isAllowed(url, QorVqUILinkPolicy::Kind::Web), web);
        QCOMPARE(QorVqUILinkPolicy::isAllowed(url, QorVqUILinkPolicy::Kind::Page), page);
        QCOMPARE(QorVqUILinkPolicy::open(url, QorVqUILinkPolicy::Kind::Page), page);
        QCOMPARE(m_opened.size(), page ? 1 : 0);
    }

    void notificationDeletedHoweverDismissed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }
    void notificationDeletedHoweverDismissed() {
        QFETCH(QString, how);
        QWidget parent;
        QPointer<QorVqUINotificationDialog> first = new QorVqUINotificationDialog("first", &parent);
        QPointer<QorVqUINotificationDialog> second = new QorVqUINotificationDialog("second", &parent);
        first->show();
        second->show();
        dismiss(first, how, "OK");
        flushDeletes();
        QVERIFY(first.isNull());
        QVERIFY(!second.isNull());
        QVERIFY(second->isVisible());
    }

    void notificationShowsOutsideTextPlain() {
        QorVqUINotificationDialog n("<img src=\"file:///x\">first");
        n.setMessage("<b>agent</b> text");
        QLabel *msg = childWithText<QLabel>(&n, "<b>agent</b> text");
        QVERIFY(msg);
        QCOMPARE(msg->textFormat(), Qt::PlainText);
        QVERIFY(msg->wordWrap());
        QVERIFY(childWithText<QLabel>(&n, "Notification"));
        QCOMPARE(n.windowTitle(), QString("Corvane Notification"));
    }

    void balloonKeepsOneAlive() {
        QWidget parent;
        QPointer<QorVqUIBalloonDialog> first =
            QorVqUIBalloonDialog::showBalloon("Corvane", "gw1", "expires soon", QPoint(900, 50), &parent);
        QVERIFY(first);
        QCOMPARE(QorVqUIBalloonDialog::openBalloon(), first.data());
        QVERIFY(first->isVisible());
        QCOMPARE(first->pos(), QPoint(900, 50));
        QCOMPARE(first->width(), 330);

        // The same text again still replaces it, at once.
        QPointer<QorVqUIBalloonDialog> second =
            QorVqUIBalloonDialog::showBalloon("Corvane", "gw1", "expires soon", QPoint(900, 50), &parent);
        QVERIFY(first.isNull());
        QVERIFY(second);
        QCOMPARE(QorVqUIBalloonDialog::openBalloon(), second.data());

        // Empty title and message only close.
        QVERIFY(!QorVqUIBalloonDialog::showBalloon("", "gw1", "", QPoint(0, 0), &parent));
        QVERIFY(second.isNull());
        QVERIFY(!QorVqUIBalloonDialog::isBalloonShown());

        // A balloon deleted with its parent clears the class-wide pointer.
        auto *owner = new QWidget;
        QVERIFY(QorVqUIBalloonDialog::showBalloon("Corvane", "", "m", QPoint(0, 0), owner));
        delete owner;
        QVERIFY(!QorVqUIBalloonDialog::openBalloon());
    }

    void balloonDeletedByCloseButtonAndEscape_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close button") << false;
        QTest::newRow("Escape") << true;
    }
    void balloonDeletedByCloseButtonAndEscape() {
        QFETCH(bool, escape);
        QPointer<QorVqUIBalloonDialog> b =
            QorVqUIBalloonDialog::showBalloon("Corvane", "gw", "m", QPoint(10, 10), nullptr);
        if (escape) {
            QTest::keyClick(b, Qt::Key_Escape);
        } else {
            QPushButton *close = nullptr;
            for (QPushButton *p : b->findChildren<QPushButton *>())
                if (p->text().isEmpty())
                    close = p;
            QVERIFY(close);
            QCOMPARE(close->size(), QSize(15, 15));
            QTest::mouseClick(close, Qt::LeftButton);
        }
        flushDeletes();
        QVERIFY(b.isNull());
        QVERIFY(!QorVqUIBalloonDialog::isBalloonShown());
    }

    void balloonContent() {
        const QString longText = QString("word ").repeated(400) + "<a href=\"https://ok.example/\">link</a>";
        QorVqUIBalloonDialog *b =
            QorVqUIBalloonDialog::showBalloon("<b>Title</b>", "", longText, QPoint(0, 0));
        QVERIFY(childWithText<QLabel>(b, "Gateway "));
        QLabel *title = childWithText<QLabel>(b, "<b>Title</b>");
        QVERIFY(title);
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QVERIFY(b->height() <= 200);
        auto *scroll = b->findChild<QScrollArea *>();
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        // Links in the message follow the link rules.
        QLabel *msg = childWithText<QLabel>(b, longText);
        QVERIFY(msg);
        QVERIFY(!msg->openExternalLinks());
        emit msg->linkActivated("https://ok.example/");
        emit msg->linkActivated("file:///etc/shadow");
        emit msg->linkActivated("javascript:void(0)");
        QCOMPARE(m_opened, QList<QUrl>() << QUrl("https://ok.example/"));

        // More Notifications asks for the Notifications tab and leaves the balloon open.
        QSignalSpy more(b, &QorVqUIBalloonDialog::moreNotificationsRequested);
        QTest::mouseClick(childWithText<QPushButton>(b, "More Notifications"), Qt::LeftButton);
        QCOMPARE(more.count(), 1);
        QCOMPARE(more.at(0).at(0).toString(), QString("Notifications"));
        flushDeletes();
        QCOMPARE(QorVqUIBalloonDialog::openBalloon(), b);
        QVERIFY(b->isVisible());
    }

    void captivePortalAnswersOncePerShowing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }
    void captivePortalAnswersOncePerShowing() {
        QFETCH(QString, how);
        QorVqUICaptivePortalNotification notice;
        QSignalSpy answer(&notice, &QorVqUICaptivePortalNotification::captivePortalResult);
        notice.setNotification("<b>Log in</b> to the hotel network");
        for (int round = 1; round <= 2; ++round) {
            notice.show();
            dismiss(&notice, how, "OK");
            QVERIFY(!notice.isVisible());
            // A second dismissal of the same showing does not answer again.
            notice.reject();
            QCOMPARE(answer.count(), round);
        }
    }

    void sessionExtension() {
        QorVqUIUserSessionExtensionDialog dlg;
        QSignalSpy extend(&dlg, &QorVqUIUserSessionExtensionDialog::sessionExtension);
        QSignalSpy state(&dlg, &QorVqUIUserSessionExtensionDialog::showExtensionStateChanged);
        QPushButton *button = childWithText<QPushButton>(&dlg, "Extend User Session");
        QVERIFY(button);

        dlg.setSessionExtension(false, "<i>Session ends in 5 minutes</i>");
        QVERIFY(!button->isEnabled());
        QLabel *msg = childWithText<QLabel>(&dlg, "<i>Session ends in 5 minutes</i>");
        QVERIFY(msg);
        QCOMPARE(msg->textFormat(), Qt::PlainText);

        dlg.setSessionExtension(true, "Session ends in 5 minutes");
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(extend.count(), 0);

        dlg.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(extend.count(), 1);
        QVERIFY(!dlg.isVisible());

        QCheckBox *box = dlg.findChild<QCheckBox *>();
        box->setChecked(true);
        box->setChecked(false);
        QCOMPARE(state.count(), 2);
        QCOMPARE(state.at(0).at(0).toInt(), int(Qt::Checked));
        QCOMPARE(state.at(1).at(0).toInt(), int(Qt::Unchecked));
    }

    void authenticateHoverAndReturn() {
        QPointer<QorVqUIAuthenticateDialog> dlg =
            new QorVqUIAuthenticateDialog("<b>HR portal</b> needs MFA", "https://mfa.example.com/auth?id=7");
        dlg->show();
        QCOMPARE(dlg->size(), QSize(400, 225));
        QVERIFY(childWithText<QLabel>(dlg, "<b>HR portal</b> needs MFA"));
        QPushButton *button = childWithText<QPushButton>(dlg, "Authenticate...");
        QLabel *status = nullptr;
        for (QLabel *l : dlg->findChildren<QLabel *>())
            if (l->height() == 20 || l->maximumHeight() == 20)
                status = l;
        QVERIFY(status);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        QCOMPARE(status->text(), QString("https://mfa.example.com/auth?id=7"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        QVERIFY(status->text().isEmpty());

        QTest::keyClick(dlg, Qt::Key_Return);
        QTest::mouseClick(button, Qt::LeftButton);  // a second trigger before the deletion runs
        QCOMPARE(m_opened, QList<QUrl>() << QUrl("https://mfa.example.com/auth?id=7"));
        flushDeletes();
        QVERIFY(dlg.isNull());
    }

    void authenticateRefusalsAndEscape_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("how");
        QTest::newRow("Escape") << "https://mfa.example.com/"
                                << "escape";
        QTest::newRow("close button") << "https://mfa.example.com/"
                                      << "close";
        QTest::newRow("unparsable url") << "http://[bad"
                                        << "button";
        QTest::newRow("javascript url") << "javascript:alert(1)"
                                        << "button";
        QTest::newRow("file url") << "file:///etc/passwd"
                                  << "button";
    }
    void authenticateRefusalsAndEscape() {
        QFETCH(QString, url);
        QFETCH(QString, how);
        QPointer<QorVqUIAuthenticateDialog> dlg = new QorVqUIAuthenticateDialog("m", url);
        dlg->show();
        dismiss(dlg, how, "Authenticate...");
        flushDeletes();
        QVERIFY(dlg.isNull());
        QVERIFY(m_opened.isEmpty());
    }
};

QTEST_MAIN(TestNotices)
#include "test_notices.moc"
