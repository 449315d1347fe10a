// CQorConfigMgrLinux: the configuration manager the agent creates. It adds the
// Linux portal choice (per-user "LastUrl", else the machine-wide set-up portal),
// the disabled state kept in "Configurations", the page and report files in the
// log directory and the saved-credential request elements. Secret copies are
// wiped with a wipe the compiler cannot drop before the wipe letters go in.
#pragma once

#include "QorBaseConfigMgr.h"

class CQorConfigMgrLinux : public CQorBaseConfigMgr {
public:
    CQorConfigMgrLinux() = default;
    ~CQorConfigMgrLinux() override = default;

    bool init() override;
    void LoadDisabledState() override;
    void SaveDisabledState() override;
    void WriteHipReport() override;
    int DecodeResponse(const char *page) override;
    int DecodeBase64String(const char *page, CString &out) override;
    void GetDefaultPortal(CString &portal) override;
    void WipeString(CString &text, int unused) override;
    void WipeStringAt(CString &text, int unused) override;
    char GetWipeChar() override;
    char GetWipeChar2() override;
    void GetSavedPasswdAttributes(CString &out) override;
    void SetPortalUserName(const char *user) override;
};
