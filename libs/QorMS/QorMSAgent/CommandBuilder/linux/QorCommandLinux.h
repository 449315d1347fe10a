// CQorCommandLinux: the command object the agent makes. It adds the user
// identity of the process (gid, uid, domain), the browser type, the challenge
// answer and the HIP request to the base requests; it has no fields of its own.
#pragma once

#include "CString.h"
#include "QorCommand.h"

class CQorCommandLinux : public CQorCommand {
public:
    CQorCommandLinux();
    ~CQorCommandLinux() override;

    int sendPortalInfoEx(const char *user, const char *password, bool withPreferredGateway) override;
    void AddUserIdentity(CQorFunctionString &request) override;
    void insertBrowserType(CQorFunctionString &request) override;
    bool SendChallengeMessage(const char *answer, const char *gateway) override;
    bool SendHipRequest() override;

    // The domain of this host: its official name from the first '.' on, or
    // empty when the lookup fails or the name has no dot.
    static CString GetHostDomain();
};
