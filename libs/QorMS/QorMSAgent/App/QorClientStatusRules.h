// The client status rules: the service's status texts turned into one
// QorClientStatus number. Kept apart from the client so that the rules can be
// checked as a table; CQorClient::GetCurrentStatus feeds them from the
// statistics record and keeps the previous state text.
#pragma once

#include <cstdint>

#include "CString.h"

struct QorStatusTexts {
    CString status;
    CString portalStatus;
    CString state;
    CString error;
    CString proxyAgentMode;
    CString proxyAgentStatus;
    CString networkType;  // "internal", "external" or empty
};

// Computes the status. Outside proxy-only mode previousState is read and then
// replaced by texts.state.
int32_t qor_compute_client_status(const QorStatusTexts &texts, bool authFailed, CString &previousState);
