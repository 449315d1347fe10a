// The portal list of CQorBaseConfigMgr: fixed-size entries, head insertion,
// case-insensitive matches. Every operation holds the manager's lock.
#include "QorBaseConfigMgr.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "QorBaseConfiguration.h"
#include "QorScopedLock.h"
#include "QorStringUtils.h"
#include "QorUserInformation.h"
#include "qor_debug.h"

namespace {

// An entry with an empty address matches nothing, and neither a null nor an empty search text
// finds an entry.
bool same_text(const char *a, const char *b) {
    return a[0] != '\0' && b && strcasecmp(a, b) == 0;
}

}  // namespace

bool CQorBaseConfigMgr::AddPortal(const char *name, const char *addr, const char *user) {
    CQorScopedLock lock(&m_mutex);
    // A text may have up to 255 characters, which leaves one byte for the terminator. Longer ones
    // are refused rather than cut, so the copies below are complete.
    if (!name || !addr || !user || strlen(name) >= QOR_PORTAL_FIELD_SIZE ||
        strlen(addr) >= QOR_PORTAL_FIELD_SIZE || strlen(user) >= QOR_PORTAL_FIELD_SIZE) {
        QOR_ERROR(
            "CQorBaseConfigMgr::AddPortal - name, addr or u length are greater than "
            "buffer. exit.\n");
        return false;
    }
    // HasPortal locks the same mutex again, which works only because it is recursive. For a
    // duplicate address the existing entry keeps its name and user.
    if (HasPortal(addr)) {
        QOR_DEBUG("CQorBaseConfigMgr::AddPortal - portal %s is already in list.\n", addr);
        return false;
    }
    // The parentheses zero the entry, so info1 and info2 are empty strings until SetPortalInfo
    // fills them.
    auto *entry = new (std::nothrow) QorPortalEntry();
    if (!entry)
        return false;
    strlcpy(entry->name, name, sizeof(entry->name));
    strlcpy(entry->addr, addr, sizeof(entry->addr));
    strlcpy(entry->user, user, sizeof(entry->user));
    entry->next = m_pPortals;
    m_pPortals = entry;
    return true;
}

bool CQorBaseConfigMgr::HasPortal(const char *addr) {
    CQorScopedLock lock(&m_mutex);
    for (QorPortalEntry *p = m_pPortals; p; p = p->next)
        if (same_text(p->addr, addr))
            return true;
    return false;
}

void CQorBaseConfigMgr::RemovePortal(const char *text) {
    CQorScopedLock lock(&m_mutex);
    if (!text)
        return;
    // Points at the pointer that leads to the current entry, so the head and later entries are
    // unlinked the same way. The loop goes on after a match because names, unlike addresses, may
    // repeat.
    QorPortalEntry **link = &m_pPortals;
    while (*link) {
        QorPortalEntry *p = *link;
        // An entry that has a name is matched by it alone; the address counts only when the name
        // is empty.
        const char *key = p->name[0] != '\0' ? p->name : p->addr;
        if (key[0] != '\0' && strcasecmp(key, text) == 0) {
            *link = p->next;
            delete p;
        } else {
            link = &p->next;
        }
    }
}

bool CQorBaseConfigMgr::SetPortalInfo(const char *addr, const char *info1, const char *info2) {
    CQorScopedLock lock(&m_mutex);
    for (QorPortalEntry *p = m_pPortals; p; p = p->next) {
        if (!same_text(p->addr, addr))
            continue;
        // Here long text is cut to fit, to 79 characters for info1 and 255 for info2, and null is
        // stored as an empty string.
        strlcpy(p->info1, info1 ? info1 : "", sizeof(p->info1));
        strlcpy(p->info2, info2 ? info2 : "", sizeof(p->info2));
        return true;
    }
    return false;
}

void CQorBaseConfigMgr::ClearPortalList() {
    CQorScopedLock lock(&m_mutex);
    while (m_pPortals) {
        QorPortalEntry *next = m_pPortals->next;
        delete m_pPortals;
        m_pPortals = next;
    }
}

QorPortalEntry *CQorBaseConfigMgr::GetPortalList(QorPortalEntry **list) {
    CQorScopedLock lock(&m_mutex);
    CString portal = g_csCurrentPortal;
    if (!portal.IsEmpty()) {
        CString user = m_pUserInfo ? m_pUserInfo->GetUserName() : CString();
        // Puts the current portal in the list with its address as its name. AddPortal refuses a
        // duplicate, so repeated calls for the same portal do not make the list grow.
        AddPortal(portal.GetString(), portal.GetString(), user.IsEmpty() ? "" : user.GetString());
    }
    if (list)
        *list = m_pPortals;
    // This is the list itself, not a copy: the manager keeps ownership, and an entry is valid only
    // until RemovePortal or ClearPortalList deletes it.
    return m_pPortals;
}
