/*
 * Loads deployed and per-user settings into one global table and answers lookups by name from it.
 * LoadAll and Reload pass each built-in row to LoadItem, which reads the two "Settings" keys into
 * the row's systemValue and userValue; GetValue later picks among those columns without reading
 * the keys again, so a lookup sees the state of the last load. Objects of the class share the
 * table and own just their extra rows, count, flag and event records. getVpnEventParamFromList
 * builds an event record from several GetValue lookups, and GetInstallPropertyText turns deployed
 * values into installer properties.
 */
#include "AgentRegConf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QorRegKey.h"
#include "QorStringUtils.h"
#include "qor_debug.h"

namespace {

// Loads and lookups cover the built-in rows only, whatever extra rows exist.
int builtin_rows(int32_t count) {
    // AddItem raises m_nCount past the table's end, so the smaller number keeps indexes inside the
    // array: with 105 built-in rows and two extra ones, 107 becomes 105.
    return count < g_agent_reg_conf_table_count ? count : g_agent_reg_conf_table_count;
}

}  // namespace

// The count starts at the built-in rows and AddItem raises it for each extra one. The event
// records only get their names here; no setting is loaded until LoadAll, Reload or LoadItem is
// called.
CAgentRegConf::CAgentRegConf(const AgentRegConfItemList *extraRows, bool allowUser)
    : m_pExtraRows(nullptr), m_nCount(g_agent_reg_conf_table_count), m_bAllowUser(allowUser) {
    for (const AgentRegConfItemList *p = extraRows; p; p = p->next)
        AddItem(&p->item);
    m_preVpnConnect.m_csName = "pre-vpn-connect";
    m_postVpnConnect.m_csName = "post-vpn-connect";
    m_preVpnDisconnect.m_csName = "pre-vpn-disconnect";
    m_hipRemediationScript.m_csName = "hip-remediation-script";
}

CAgentRegConf::~CAgentRegConf() {
    FreeExtraRows();
}

// Takes the next pointer before the node is deleted, and sets the count back so that it agrees
// with the emptied list.
void CAgentRegConf::FreeExtraRows() {
    while (m_pExtraRows) {
        AgentRegConfItemList *next = m_pExtraRows->next;
        delete m_pExtraRows;
        m_pExtraRows = next;
    }
    m_nCount = g_agent_reg_conf_table_count;
}

void CAgentRegConf::AddItem(const AgentRegConfItem *row) {
    if (!row)
        return;
    auto *node = new AgentRegConfItemList();
    node->item = *row;
    // A given name may fill all 64 bytes without a NUL; the copy is cut to 63 characters so that
    // string functions can read it.
    node->item.name[sizeof(node->item.name) - 1] = '\0';
    node->next = nullptr;
    // Walking the address of each next pointer lets an empty list and a filled one take the same
    // path, and keeps the rows in the order they were added.
    AgentRegConfItemList **tail = &m_pExtraRows;
    while (*tail)
        tail = &(*tail)->next;
    *tail = node;
    m_nCount++;
}

// The comparison is case-sensitive and the first match wins. Returns -1 for a null or unknown
// name.
int CAgentRegConf::FindIndex(const char *name) const {
    if (!name)
        return -1;
    int rows = builtin_rows(m_nCount);
    for (int i = 0; i < rows; i++) {
        if (strcmp(g_agent_reg_conf_table[i].name, name) == 0)
            return i;
    }
    return -1;
}

// Cuts the name to 63 characters, the most a table row can hold, before searching. A longer name
// can therefore match here by its first 63 characters, while FindIndex would reject it.
int CAgentRegConf::GetIndex(const char *name) const {
    if (!name)
        return -1;
    char cut[AGENT_REG_NAME_SIZE];
    strlcpy(cut, name, sizeof(cut));
    return FindIndex(cut);
}

// Returns 0 when a non-empty value was found and -1 otherwise. A machine-wide value ends the
// search, and the row's userValue then stays as it was.
int CAgentRegConf::LoadItem(AgentRegConfItem *row) {
    if (!row)
        return -1;
    // Both keys are made on every call, so a missing per-user file is created.
    CQorRegKey sys(QOR_REG_COMPANY, QOR_REG_PRODUCT, "Settings", true);
    CQorRegKey usr(QOR_REG_COMPANY, QOR_REG_PRODUCT, "Settings", false);

    int index = GetIndex(row->name);
    if (index < 0 || index > m_nCount)
        return -1;

    char value[AGENT_REG_VALUE_SIZE];
    sys.GetValueString(row->name, value, sizeof(value));
    if (value[0] != '\0') {
        strlcpy(row->systemValue, value, sizeof(row->systemValue));
        return 0;
    }
    // Clears what an earlier load left, so a setting withdrawn by the administrator no longer
    // overrides the others.
    row->systemValue[0] = '\0';
    if (!m_bAllowUser)
        return -1;
    usr.GetValueString(row->name, value, sizeof(value));
    // Copied even when empty, which removes a user value that has since been deleted.
    strlcpy(row->userValue, value, sizeof(row->userValue));
    return value[0] != '\0' ? 0 : -1;
}

// Counts the rows that got a value from either key; rows left at their default do not count.
int CAgentRegConf::LoadAll() {
    int found = 0;
    int rows = builtin_rows(m_nCount);
    for (int i = 0; i < rows; i++) {
        if (LoadItem(&g_agent_reg_conf_table[i]) == 0)
            found++;
    }
    return found;
}

const char *CAgentRegConf::GetValue(const char *name, char *out, size_t capacity) {
    if (!name || !out || capacity == 0)
        return nullptr;
    int index = FindIndex(name);
    if (index < 0)
        return nullptr;
    const AgentRegConfItem &row = g_agent_reg_conf_table[index];
    // An empty column means "not set", so a deployed empty string cannot override a non-empty
    // default.
    const char *chosen = row.defaultValue;
    if (row.systemValue[0] != '\0')
        chosen = row.systemValue;
    else if (row.userValue[0] != '\0')
        chosen = row.userValue;
    // The returned pointer leads into the table, not to out: it shows the uncut value, and a later
    // load can change the text behind it.
    strlcpy(out, chosen, capacity < AGENT_REG_VALUE_SIZE ? capacity : AGENT_REG_VALUE_SIZE);
    return chosen;
}

const char *CAgentRegConf::GetDefault(const char *name) const {
    int index = FindIndex(name);
    return index < 0 ? nullptr : g_agent_reg_conf_table[index].defaultValue;
}

// Extra rows are dropped for good, not read again; the result is LoadAll's count.
int CAgentRegConf::Reload() {
    if (m_pExtraRows)
        FreeExtraRows();
    return LoadAll();
}

// Reads the user's key without looking at m_bAllowUser or the deployed value. Unlike LoadItem, it
// keeps the old userValue when the key holds nothing.
int CAgentRegConf::LoadUserItem(AgentRegConfItem *row) {
    if (!row)
        return -1;
    CQorRegKey usr(QOR_REG_COMPANY, QOR_REG_PRODUCT, "Settings", false);
    char value[AGENT_REG_VALUE_SIZE];
    usr.GetValueString(row->name, value, sizeof(value));
    if (value[0] == '\0')
        return -1;
    strlcpy(row->userValue, value, sizeof(row->userValue));
    return 0;
}

int CAgentRegConf::StorePending(const AgentRegConfItem *rows, int n) {
    if (!rows || n < 1)
        return -1;
    // The machine-wide file is opened read-only: the values live only in the key.
    CQorRegKey sys(QOR_REG_COMPANY, QOR_REG_PRODUCT, "Settings", true);
    for (int i = 0; i < n; i++)
        (void)sys.SetValueString(rows[i].name, rows[i].pendingValue);
    return 0;
}

// Tells only whether a non-empty value exists; the text itself is discarded.
bool CAgentRegConf::ReadSetupValue(const char *name) {
    if (!name)
        return false;
    CQorRegKey setup(QOR_REG_COMPANY, QOR_REG_PRODUCT, "QorSetup", true);
    char value[AGENT_REG_VALUE_SIZE];
    setup.GetValueString(name, value, sizeof(value));
    return value[0] != '\0';
}

// Writes one property for each row that has both an install key and a deployed value. Key KEY with
// value a"b becomes a blank and KEY="a""b", which is 3 + 3 + 1 + 4 = 11 characters.
char *CAgentRegConf::GetInstallPropertyText(char *out, size_t capacity) const {
    if (!out || capacity == 0)
        return out;
    out[0] = '\0';
    size_t used = 0;
    for (int i = 0; i < g_agent_reg_conf_table_count; i++) {
        const AgentRegConfItem &row = g_agent_reg_conf_table[i];
        if (row.installKey[0] == '\0' || row.systemValue[0] == '\0')
            continue;
        size_t keyLen = strlen(row.installKey);
        size_t valueLen = strlen(row.systemValue);
        size_t quotes = 0;
        for (const char *p = row.systemValue; *p; p++)
            quotes += *p == '"';
        // A blank, the key, '=', the quoted value with its quotes doubled.
        size_t part = keyLen + valueLen + quotes + 4;
        // One byte stays reserved for the NUL. The first property that does not fit ends the text,
        // so none is written in part and later, shorter ones are not tried.
        if (part > capacity - 1 - used)
            break;
        char *w = out + used;
        *w++ = ' ';
        memcpy(w, row.installKey, keyLen);
        w += keyLen;
        *w++ = '=';
        *w++ = '"';
        for (const char *p = row.systemValue; *p; p++) {
            *w++ = *p;
            if (*p == '"')
                *w++ = '"';
        }
        *w++ = '"';
        *w = '\0';
        used += part;
    }
    return out;
}

// Returns by value in every case. A null name yields a record named "invalid-vpn-event-name"; a
// null conf or an unknown event yields a record with nothing filled in.
CQorPortalCfgVpnEvent getVpnEventParamFromList(CAgentRegConf *conf, const char *eventName) {
    CQorPortalCfgVpnEvent event;
    if (!eventName) {
        QOR_ERROR("Invalid vpn event name NULL\n");
        event.m_csName = "invalid-vpn-event-name";
        return event;
    }
    if (!conf)
        return event;

    bool script = strcmp(eventName, "hip-remediation-script") == 0;
    bool connect = strcmp(eventName, "pre-vpn-connect") == 0 || strcmp(eventName, "post-vpn-connect") == 0 ||
                   strcmp(eventName, "pre-vpn-disconnect") == 0;
    if (!script && !connect) {
        QOR_ERROR("Invalid event name %s\n", eventName);
        return event;
    }

    // The get calls share this buffer and each overwrites it, so a result must be used or copied
    // into the event before the next call. Names are joined with a backslash, as in
    // pre-vpn-connect\timeout.
    char value[AGENT_REG_VALUE_SIZE];
    auto get = [&](const char *param) -> const char * {
        char name[AGENT_REG_NAME_SIZE];
        snprintf(name, sizeof(name), "%s\\%s", eventName, param);
        value[0] = '\0';
        return conf->GetValue(name, value, sizeof(value)) ? value : nullptr;
    };
    const char *v;
    if (connect) {
        if ((v = get("command")))
            event.m_csCommand = v;
        v = get("context");
        // A context other than the exact text "admin", or a missing one, gives 0.
        event.m_nContext = v && strcmp(v, "admin") == 0 ? 1 : 0;
        v = get("timeout");
        // Parsing stops at the first non-digit: "30s" gives 30, and text without a leading number
        // gives 0.
        event.m_nTimeout = v ? static_cast<int32_t>(strtol(v, nullptr, 10)) : 0;
        if ((v = get("file")))
            event.m_csFile = v;
    } else {
        if ((v = get("success-msg")))
            event.m_csSuccessMsg = v;
        v = get("context");
        event.m_nContext = v && strcmp(v, "admin") == 0 ? 1 : 0;
    }
    if ((v = get("checksum")))
        event.m_csChecksum = v;
    if ((v = get("error-msg")))
        event.m_csErrorMsg = v;
    event.m_bDefined = !event.m_csCommand.IsEmpty();
    event.m_csName = eventName;
    return event;
}
