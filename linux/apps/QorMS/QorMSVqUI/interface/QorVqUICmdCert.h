// QorVqUICmdCert: the client-certificate step of sign-in. It reads the
// agent's "client-cert-select" list (taken up only in the states the
// certificate state machine admits), asks the main window for the selection
// or passcode prompt by signal, sends "import-certificate" with the chosen
// path and passcode (both escaped once; the passcode and the request text are
// overwritten once sent) and reports the import result. isLoginAllowed tells
// the main window whether a credential prompt may be shown meanwhile. Every
// message it reads goes to the status model first. GUI thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "QorVqUICmdBase.h"

class ObjDB;

class QorVqUICmdCert : public QorVqUICmdBase {
    Q_OBJECT
public:
    enum CertState : qint32 { NONE = 0, SELECT = 1, PASSCODE = 2, FAILED = 3, SUCCESS = 4 };
    Q_ENUM(CertState)

    explicit QorVqUICmdCert(QObject *parent = nullptr);
    ~QorVqUICmdCert() override;

    QString GenerateVqACommandString() override;
    // Sends the import request; the passcode is wiped afterwards either way.
    void sendImportCertificate();
    // A sent import whose answer has not come, in a step not moved on since.
    bool isImportPending() const { return m_bImportPending; }

    void setCertState(CertState state);
    void setCertPath(const QString &path) { m_csCertPath = path; }
    void setCertPasscode(const QString &passcode);
    QString getCertPath() const { return m_csCertPath; }
    QStringList getCertList() const { return m_certList; }
    bool isOrCredentials() const { return m_bOrCredentials; }
    CertState getCertState() const { return m_certState; }
    // State NONE, or-credentials off, no list; path and passcode stay.
    void resetCertState();
    // The link that asked for a certificate went: a step under way (SELECT
    // or PASSCODE) ends unanswered and the state is reset, so that the agent
    // that comes back is free to ask for a user name and password.
    void dropLostLinkStep();
    bool isLoginAllowed() const;

    void HandleRespFromVqA(const QString &reply) override;

Q_SIGNALS:
    void certSelect();
    void certPasscode();
    void certSelectEmpty();
    void importCertResult(bool result, QString resultMsg);

private:
    void handleCertSelect(const ObjDB &doc);
    void handleImportResult(const ObjDB &doc);

    bool m_bOrCredentials = false;
    CertState m_certState = NONE;
    bool m_bImportPending = false;
    QString m_csCertPath;
    QString m_csPasscode;  // secret: wiped once its request is built and sent
    QStringList m_certList;
};
