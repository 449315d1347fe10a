// The session flags every portal and credential request carries, in their
// fixed order. Private to the command builder.
#pragma once

#include "QorBaseConfiguration.h"
#include "QorCommand.h"
#include "QorFunctionString.h"

// checkUpdate is the "checkupdate" text as sent; withCacheOnly adds
// "retrieve-cache-only" (portal requests only).
inline void qor_add_session_flags(CQorFunctionString &request, CQorCommand &command,
                                  const CQorBaseConfiguration &config, const char *checkUpdate,
                                  bool withCacheOnly) {
    auto yesNo = [](bool flag) { return flag ? "yes" : "no"; };
    request.AddElement("checkupdate", checkUpdate);
    request.AddElement("allow-cached-portal", yesNo(config.m_bAllowCachedPortal));
    request.AddElement("remember-me", yesNo(config.m_bRememberMe));
    if (withCacheOnly)
        request.AddElement("retrieve-cache-only", yesNo(command.IsRetrieveCacheOnly()));
    request.AddElement("manual-select-gateway-ip", command.GetManualSelectGateway());
    request.AddElement("portal-certificate-verification", yesNo(config.m_bPortalCertVerification));
    request.AddElement("win-user", command.GetWinUser());
}
