// The default-browser launcher with a recording xdg-open of our own first on
// PATH: form pages land byte for byte in 0600 files in the agent's page
// folder under HOME without following a link, xdg-open gets the path or the
// https address as its one argument with no shell, and refused requests (a
// missing or unusable folder among them) start nothing and say so.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "QorVqUIDefaultBrowser.h"
#include "qor_test_sanitizer.h"

namespace {

constexpr int kWaitMs = QOR_TEST_SANITIZED ? 20000 : 10000;
// A start made after the one under test, whose call marks that all earlier
// ones are in.
const QString kLaterUrl = QStringLiteral("https://idp.example/later");

}  // namespace

class TestBrowserLauncher : public QObject {
    Q_OBJECT
    QTemporaryDir m_bin;
    QScopedPointer<QTemporaryDir> m_home;
    QString m_records;

    // The argument lists xdg-open was started with, oldest first.
    QList<QStringList> calls() const {
        QList<QStringList> out;
        QDir dir(m_records);
        for (const QString &name : dir.entryList({"call.*"}, QDir::Files, QDir::Time | QDir::Reversed)) {
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QList<QByteArray> parts = f.readAll().split('\0');
            parts.removeLast();
            QStringList args;
            for (int i = 1; i < parts.size(); ++i)
                args << QString::fromUtf8(parts[i]);
            if (parts.value(0).toInt() == args.size())
                out << args;
        }
        return out;
    }
    static QByteArray readAll(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
    QString page(const char *name) const { return m_home->path() + "/Vq_HTML/" + name; }
    // The page folder as the agent makes it at its start.
    bool makePageDir() const { return QDir().mkdir(m_home->path() + "/Vq_HTML"); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_bin.isValid());
        m_records = m_bin.path() + "/records";
        QVERIFY(QDir().mkpath(m_records));
        QFile script(m_bin.path() + "/xdg-open");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\n"
            "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > "
            "\"$QOR_XDG_REC/.t.$$\"\n"
            "mv \"$QOR_XDG_REC/.t.$$\" \"$QOR_XDG_REC/call.$$\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("QOR_XDG_REC", m_records.toUtf8());
        qputenv("PATH", m_bin.path().toUtf8() + ":" + qgetenv("PATH"));
    }
    void init() {
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
        qputenv("HOME", m_home->path().toUtf8());
        QDir(m_records).removeRecursively();
        QVERIFY(QDir().mkpath(m_records));
    }

    void formPageIsWrittenAsIsAndPassedAlone() {
        const QByteArray html =
            "<html><body onload=\"document.forms[0].submit()\">$(touch pwned) `touch pwned2` "
            "'single' \"double\" a  b; %s %n \\ \\n é<form action=\"https://idp.example/sso\">"
            "</form></body></html>";
        QVERIFY(makePageDir());
        QorVqUIDefaultBrowser launcher;
        QVERIFY(launcher.start("POST", QString::fromUtf8(html)));
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 1, kWaitMs);
        QCOMPARE(calls().first(), QStringList{page("saml.html")});
        QCOMPARE(readAll(page("saml.html")), html);
        struct stat st;
        QCOMPARE(stat(QFile::encodeName(page("saml.html")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0600u);
        QVERIFY(QDir(m_home->path() + "/Vq_HTML").entryList(QDir::Files | QDir::Hidden).size() == 1);
        for (const QString &dir : {QDir::currentPath(), m_home->path(), m_bin.path()})
            QVERIFY(!QFile::exists(dir + "/pwned") && !QFile::exists(dir + "/pwned2"));

        // A second sign-in replaces the page; the sign-out page is its own.
        QVERIFY(launcher.start("POST", "<html>second</html>"));
        QVERIFY(launcher.logout("POST", "<html>bye</html>"));
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 3, kWaitMs);
        QCOMPARE(readAll(page("saml.html")), QByteArray("<html>second</html>"));
        QCOMPARE(readAll(page("saml_logout.html")), QByteArray("<html>bye</html>"));
    }

    void linkAtThePageIsNotFollowed() {
        const QString target = m_home->path() + "/precious";
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly) && t.write("keep") == 4);
        t.close();
        QVERIFY(makePageDir());
        QVERIFY(QFile::link(target, page("saml.html")));
        QorVqUIDefaultBrowser().start("POST", "<html>page</html>");
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 1, kWaitMs);
        QCOMPARE(readAll(target), QByteArray("keep"));
        QVERIFY(!QFileInfo(page("saml.html")).isSymLink());
        QCOMPARE(readAll(page("saml.html")), QByteArray("<html>page</html>"));
    }

    void linkInPlaceOfTheFolderIsRefused() {
        const QString elsewhere = m_home->path() + "/elsewhere";
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, m_home->path() + "/Vq_HTML"));
        QVERIFY(!QorVqUIDefaultBrowser().start("POST", "<html>page</html>"));
        QVERIFY(!QorVqUIDefaultBrowser().start("OTHER", "x"));  // starts xdg-open with no argument
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 1, kWaitMs);
        QCOMPARE(calls().first(), QStringList());
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    // The folder is the agent's: a missing one is not made here, a read-only
    // one takes no page; either way no browser starts.
    void unusablePageFolderStartsNothing_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << false;
        QTest::newRow("read-only") << true;
    }
    void unusablePageFolderStartsNothing() {
        QFETCH(bool, present);
        const QString dir = m_home->path() + "/Vq_HTML";
        if (present) {
            QVERIFY(makePageDir());
            QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        }
        QorVqUIDefaultBrowser launcher;
        const bool started = launcher.start("POST", "<html>page</html>");
        if (present)
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!started);
        QCOMPARE(QFileInfo::exists(dir), present);
        QVERIFY(!QFile::exists(page("saml.html")));
        // A start behind it shows that nothing had started before.
        QVERIFY(launcher.start("REDIRECT", kLaterUrl));
        QTRY_VERIFY_WITH_TIMEOUT(!calls().isEmpty(), kWaitMs);
        QCOMPARE(calls(), QList<QStringList>{QStringList{kLaterUrl}});
    }

    void onlyHttpsAddressesOpen() {
        QorVqUIDefaultBrowser launcher;
        for (const char *refused : {"HTTPS://idp.example/sso", "http://idp.example/sso", "https-evil:x",
                                    "https:///no-host", "file:///etc/passwd", ""})
            QVERIFY2(!launcher.start("REDIRECT", refused), refused);
        const QString url = "https://idp.example/sso?SAMLRequest=a%2Bb&RelayState=$(id)";
        QVERIFY(launcher.start("REDIRECT", url));
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 1, kWaitMs);
        QVERIFY(launcher.start("REDIRECT", kLaterUrl));
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 2, kWaitMs);
        QCOMPARE(calls(), (QList<QStringList>{QStringList{url}, QStringList{kLaterUrl}}));
        QVERIFY(!QFile::exists(page("saml.html")));
    }
};

QTEST_MAIN(TestBrowserLauncher)
#include "test_browser_launcher.moc"
