// The agent settings table: 105 settings an administrator can deploy, each with
// its type and built-in default. CAgentRegConf loads the deployed values from the
// machine-wide "Settings" section into the one process-wide table and answers
// lookups with the deployed value, else (when allowed) the user's value, else the
// default. The table has no lock of its own: a load rewrites rows that lookups
// read, so callers serialise loads and lookups. Extra rows are kept in a list but
// lookups and loads cover only the built-in rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "QorVpnEventScripts.h"

enum {
    AGENT_REG_TYPE_BOOL = 1,
    AGENT_REG_TYPE_INT = 2,
    AGENT_REG_TYPE_TEXT = 3,
};

#define AGENT_REG_CONF_ROWS 105
#define AGENT_REG_NAME_SIZE 64
#define AGENT_REG_VALUE_SIZE 1024

struct AgentRegConfItem {
    char name[AGENT_REG_NAME_SIZE];
    int32_t type;
    char installKey[AGENT_REG_NAME_SIZE];
    char defaultValue[AGENT_REG_VALUE_SIZE];
    char userValue[AGENT_REG_VALUE_SIZE];
    char systemValue[AGENT_REG_VALUE_SIZE];
    char pendingValue[AGENT_REG_VALUE_SIZE];
};

// Extra rows handed to the table, owned copies.
struct AgentRegConfItemList {
    AgentRegConfItem item;
    AgentRegConfItemList *next;
};

extern AgentRegConfItem g_agent_reg_conf_table[AGENT_REG_CONF_ROWS];
extern const int32_t g_agent_reg_conf_table_count;

class CAgentRegConf {
public:
    // The given rows are copied; the caller keeps its list.
    CAgentRegConf(const AgentRegConfItemList *extraRows, bool allowUser);
    virtual ~CAgentRegConf();
    CAgentRegConf(const CAgentRegConf &) = delete;
    CAgentRegConf &operator=(const CAgentRegConf &) = delete;

    int FindIndex(const char *name) const;
    int GetIndex(const char *name) const;
    int LoadItem(AgentRegConfItem *row);
    int LoadAll();
    // The effective value copied into out (cut to capacity - 1); a pointer to the
    // chosen column of the row, or null for an unknown name.
    const char *GetValue(const char *name, char *out, size_t capacity);
    template <size_t N>
    const char *GetValue(const char *name, char (&out)[N]) {
        return GetValue(name, out, N);
    }
    const char *GetDefault(const char *name) const;
    int Reload();
    int LoadUserItem(AgentRegConfItem *row);
    int StorePending(const AgentRegConfItem *rows, int n);
    bool ReadSetupValue(const char *name);
    char *GetInstallPropertyText(char *out, size_t capacity) const;
    void AddItem(const AgentRegConfItem *row);
    int GetCount() const { return m_nCount; }

private:
    void FreeExtraRows();

    AgentRegConfItemList *m_pExtraRows;
    int32_t m_nCount;
    bool m_bAllowUser;

public:
    CQorPortalCfgVpnEvent m_preVpnConnect;
    CQorPortalCfgVpnEvent m_postVpnConnect;
    CQorPortalCfgVpnEvent m_preVpnDisconnect;
    CQorPortalCfgVpnEvent m_hipRemediationScript;
};

// An event record filled from the settings table (deployed value or default).
CQorPortalCfgVpnEvent getVpnEventParamFromList(CAgentRegConf *conf, const char *eventName);
