// Sign-in and sign-out through the GUI's command objects against the real
// agent and the stand-in service's built-in sign-in flow (gui_e2e_sandbox.h).
// The home starts without a saved credential, so the connect is answered
// with a credential prompt; the typed credential signs in and the agent saves
// it. The sign-out cases then run on that signed-in agent, in order: a
// declined confirmation keeps the saved credential, an accepted one clears it.
#include <memory>
#include <vector>

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include "CTranslate.h"
#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "gui_e2e_sandbox.h"
#include "qor_base64.h"
#include "qor_linux.h"

namespace {

gui_e2e::Sandbox *g_box = nullptr;

const char kPortal[] = "portal.example.test";
const char kUser[] = "demo";
const char kPassword[] = "demo-pw&<1>";  // typed; escaped once on its way out

// A value of the agent's per-user file ("qorvqa.xml" in its log folder).
QString UserFileValue(const char *section, const char *name) {
    strlcpy(g_qor_log_dir, (g_box->LogDir() + "/").c_str(), sizeof(g_qor_log_dir));
    char value[2048] = "";
    CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, section, false);  // read only: nothing is set
    if (key.GetValue(name, value, sizeof(value)) != 0)
        value[0] = '\0';
    return QString::fromUtf8(value);
}

// The saved password pair of the global and the portal's section.
QStringList SavedPairs() {
    const std::string portalSection = std::string("Settings\\") + kPortal;
    return {UserFileValue("Settings", "LatestCP"), UserFileValue(portalSection.c_str(), "LatestCP")};
}

// The deciphered saved pair: user, the agent's separator, password.
QByteArray DecipheredPair(const QString &pair) {
    const QByteArray b64 = pair.toLatin1();
    std::vector<unsigned char> raw(static_cast<size_t>(b64.size()) + 1);
    const int rawLen = qor_base64_decode(raw.data(), b64.constData(), b64.size());
    if (rawLen <= 0)
        return QByteArray();
    std::vector<char> plain(static_cast<size_t>(rawLen) + 1);
    int plainLen = 0;
    CTranslate cipher;
    if (cipher.dec(raw.data(), rawLen, plain.data(), static_cast<int>(plain.size()), &plainLen) != 0)
        return QByteArray();
    return QByteArray(plain.data(), plainLen);
}

bool HoldsSavedPassword(const QStringList &pairs) {
    for (const QString &pair : pairs)
        if (pair.isEmpty())
            return false;
    return true;
}

}  // namespace

class TestGuiSigninE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(getuid() != 0 && geteuid() != 0, "the GUI side runs as the test user");
        QorVqUISocket::setRetryPauseMsForTest(50);
        m_link.reset(new gui_e2e::GuiLink);
        m_link->handshake();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_link->initial.size(), 1);
        QVERIFY(m_link->status.getState() != DISPLAY_CONNECTED);
    }

    void cleanupTestCase() { m_link.reset(); }

    // The connect asks for credentials; the typed ones sign in, reach the
    // connected display state and are saved by the agent.
    void typedCredentialsReachConnected() {
        QVERIFY(!HoldsSavedPassword(SavedPairs()));
        QorVqUICmdConnect &cmd = m_link->connect;
        QList<ServerType> prompts;
        QStringList failures;
        int gatewayChoices = 0;
        const QMetaObject::Connection onPrompt =
            connect(&cmd, &QorVqUICmdConnect::collectCredential, this,
                    [&](ServerType type, QString, QString, QString, QString, QString, QString) {
                        prompts << type;
                        cmd.sendCredentials(true, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
                    });
        const QMetaObject::Connection onGateway =
            connect(&cmd, &QorVqUICmdConnect::selectGateway, this, [&](const QList<QString> &gateways) {
                ++gatewayChoices;
                cmd.connectToSelectedGateway(gateways.value(0));
            });
        const QMetaObject::Connection onResult =
            connect(&cmd, &QorVqUICmdConnect::connectResult, this, [&](bool ok, const QString &content) {
                if (!ok)
                    failures << content;
            });
        QSignalSpy failed(&cmd, &QorVqUICmdConnect::authenticationFailed);

        cmd.connectToPortal(QString::fromLatin1(kPortal), QString(), QStringLiteral("no"));
        QTRY_VERIFY2_WITH_TIMEOUT(m_link->status.getState() == DISPLAY_CONNECTED || !failures.isEmpty(),
                                  qPrintable(m_link->log()), 20000);
        disconnect(onPrompt);
        disconnect(onGateway);
        disconnect(onResult);
        QCOMPARE(failures, QStringList());
        QCOMPARE(prompts, QList<ServerType>{SERVER_PORTAL});
        QCOMPARE(failed.count(), 0);
        QVERIFY(gatewayChoices <= 1);
        QCOMPARE(m_link->status.getUsername(), QString::fromLatin1(kUser));
        // The agent saved the typed pair once signed in.
        QTRY_VERIFY_WITH_TIMEOUT(HoldsSavedPassword(SavedPairs()), 5000);
        QCOMPARE(UserFileValue("Settings", "username"), QString::fromLatin1(kUser));
        // The password arrived as typed: escaped exactly once on the way.
        const QByteArray pair = DecipheredPair(SavedPairs().value(1));
        QVERIFY2(pair.startsWith(kUser) && pair.endsWith(kPassword), "the saved pair is not the typed one");
    }

    // Declining the agent's confirmation sends nothing; the next sign-out
    // asks again rather than clearing, and the saved pair stays.
    void declinedSignOutKeepsCredential() {
        const QStringList before = SavedPairs();
        QVERIFY(HoldsSavedPassword(before));
        QorVqUICmdClear &clear = m_link->clear;
        QSignalSpy confirm(&clear, &QorVqUICmdClear::clearCredentialsConfirm);
        QSignalSpy result(&clear, &QorVqUICmdClear::clearCredentialsResult);
        for (int round = 1; round <= 2; ++round) {
            clear.sendClear();
            QTRY_COMPARE_WITH_TIMEOUT(confirm.count(), round, 8000);
            QVERIFY(
                confirm.last().value(0).toString().contains(QLatin1String("clear the saved credentials")));
            QVERIFY(clear.isConfirmed());
            clear.setConfirmed(false);
        }
        QVERIFY(m_link->roundTrip());
        QCOMPARE(result.count(), 0);
        QCOMPARE(SavedPairs(), before);
        QCOMPARE(m_link->status.getState(), static_cast<int>(DISPLAY_CONNECTED));
    }

    // Accepting sends the confirmed request: the agent clears the saved pair
    // and, being connected, signs in again without it, which prompts.
    void confirmedSignOutClearsCredential() {
        QVERIFY(HoldsSavedPassword(SavedPairs()));
        QorVqUICmdClear &clear = m_link->clear;
        QSignalSpy confirm(&clear, &QorVqUICmdClear::clearCredentialsConfirm);
        QSignalSpy result(&clear, &QorVqUICmdClear::clearCredentialsResult);
        QSignalSpy prompt(&m_link->connect, &QorVqUICmdConnect::collectCredential);
        clear.sendClear();
        QTRY_COMPARE_WITH_TIMEOUT(confirm.count(), 1, 8000);
        QCOMPARE(result.count(), 0);
        clear.setConfirmed(true);
        clear.sendClear();
        QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, 8000);
        QCOMPARE(result.first().value(0).toBool(), true);
        QCOMPARE(result.first().value(1).toString(),
                 QStringLiteral("Saved user credentials removed successfully."));
        QVERIFY(!clear.isConfirmed());
        QCOMPARE(SavedPairs(), QStringList({QString(), QString()}));
        QTRY_VERIFY2_WITH_TIMEOUT(prompt.count() >= 1, qPrintable(m_link->log()), 8000);
        QCOMPARE(SavedPairs(), QStringList({QString(), QString()}));
    }

private:
    std::unique_ptr<gui_e2e::GuiLink> m_link;
};

int main(int argc, char **argv) {
    gui_e2e::Sandbox box;
    g_box = &box;
    if (box.Begin())
        box.Launch(std::string());  // the built-in sign-in flow
    return gui_e2e::RunGuiAsTestUser(box, argc, argv, [](int ac, char **av) {
        QApplication app(ac, av);
        TestGuiSigninE2e test;
        return QTest::qExec(&test, ac, av);
    });
}

#include "test_gui_signin_e2e.moc"
