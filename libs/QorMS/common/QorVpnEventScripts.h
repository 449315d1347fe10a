// CQorPortalCfgVpnEvent: the record of one portal-configured VPN event script
// (command, run context, timeout, optional script file with its SHA-256 and the
// messages). It fills itself from the event's element of a configuration tree
// and checks the script file against the configured checksum. It never runs
// anything and holds no lock; its owner serialises access.
#pragma once

#include <cstdint>

#include "CString.h"

struct qor_obj;

class CQorPortalCfgVpnEvent {
public:
    CQorPortalCfgVpnEvent();
    CQorPortalCfgVpnEvent(const CQorPortalCfgVpnEvent &other);
    virtual ~CQorPortalCfgVpnEvent();

    CQorPortalCfgVpnEvent &operator=(const CQorPortalCfgVpnEvent &other);

    void Reset();
    // True when the node has a child named after the event that holds a command.
    [[nodiscard]] bool Parse(qor_obj *config);
    void GetOptinalStringValue(qor_obj *eventNode, const char *param, CString &out, const char *defaultText);
    // True when the checksum is empty, or the file's SHA-256 matches it.
    [[nodiscard]] bool IsValid() const;

    CString m_csName;
    CString m_csCommand;
    int32_t m_nContext;
    int32_t m_nTimeout;
    CString m_csFile;
    CString m_csChecksum;
    CString m_csErrorMsg;
    CString m_csSuccessMsg;
    bool m_bDefined;
};
