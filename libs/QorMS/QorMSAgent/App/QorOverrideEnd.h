// Ends an expired user-based override: the agent is enabled again and the
// cache is saved. Private to the socket monitors.
#pragma once

#include "QorBaseConfiguration.h"

inline void qor_end_user_override(CQorBaseConfiguration *config) {
    config->m_bDisabledState = false;
    config->m_bDisabled = false;
    config->m_nOtherDisableStarted = 0;
    config->SaveCacheSettings();
}
