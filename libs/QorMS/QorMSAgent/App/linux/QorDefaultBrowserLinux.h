// CQorDefaultBrowserLinux: the launcher of the SAML sign-in page in the user's
// default browser. Narrow form: it only records the page it would open, and
// opens nothing yet.
#pragma once

#include "CString.h"

class CQorDefaultBrowserLinux {
public:
    CQorDefaultBrowserLinux() = default;
    virtual ~CQorDefaultBrowserLinux() = default;
    CQorDefaultBrowserLinux(const CQorDefaultBrowserLinux &) = delete;
    CQorDefaultBrowserLinux &operator=(const CQorDefaultBrowserLinux &) = delete;

    // Logs the request; false, since no browser is started by this form.
    virtual bool Launch(const char *url);
    const CString &GetLastUrl() const { return m_csLastUrl; }

private:
    CString m_csLastUrl;
};
