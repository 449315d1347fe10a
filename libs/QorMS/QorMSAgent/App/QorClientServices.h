// CQorClientServices: what the credential handler asks of the client object.
// The client implements it; tests give a small fake.
#pragma once

#include "CString.h"

class CQorBaseConfigMgr;

class CQorClientServices {
public:
    virtual ~CQorClientServices() = default;

    virtual CQorBaseConfigMgr *GetConfigMgr() = 0;
    // Kind of the named gateway; 4 marks a manual-only gateway.
    virtual int GetGatewayKind(const char *gateway) = 0;
    // Network type named by the last gateway credential request: "internal",
    // "external" or empty.
    virtual CString GetLastGatewayNetworkType() = 0;
    // True when the device can confirm a sign-in biometrically.
    virtual bool IsBiometricReady() = 0;
    // Asks the user for biometric sign-in.
    virtual void NotifyUserBioMetricRequired() = 0;
};
