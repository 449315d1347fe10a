// CQorReceiverLinux: the receiver the agent uses. It replaces the handling of
// "hip" (status, then the portal's agent configuration, then the "hip" reply),
// of certificate-import results (remembering whether the import came from the
// command line, so the parser can route the reply) and of captive-portal
// notices. Runs on the service reader thread like its base.
#pragma once

#include "QorBaseReceiver.h"

class CQorReceiverLinux : public CQorBaseReceiver {
public:
    CQorReceiverLinux();
    ~CQorReceiverLinux() override;

    void HandleHip(ObjDB *doc) override;
    void HandleImportCert(ObjDB *doc) override;
    void HandleLockDownNotification(ObjDB *doc) override;

    // Read by the parser when it builds the "import-certificate" reply.
    CString GetClientCertSource() const { return m_csClientCertSource; }
    bool IsImportFromCli() const { return m_bImportFromCli; }

private:
    CString m_csClientCertSource;
    bool m_bImportFromCli;
};
