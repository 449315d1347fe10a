/*
 * Keeps a linked chain of gateway records behind one lock, with the selection and owner texts
 * beside it. A caller links records made by the helpers and passes the head to SetGatewayList,
 * which from then on owns them. Lookups walk from the head, so the order of the chain decides
 * between records that match the same name. A record pointer is good only until SetGatewayList or
 * Clear frees the chain, so a direct walk must stay under one Lock from start to end.
 */
#include "QorManualGateways.h"

#include <cstdint>
#include <cstring>
#include <new>

#include <strings.h>

#include "qor_debug.h"

namespace {

// Compares a fixed-width record field with a text, ignoring case; a field
// without its terminator never matches.
bool field_equals_nocase(const char *field, size_t size, const char *text) {
    if (strnlen(field, size) >= size)
        return false;
    return strcasecmp(field, text) == 0;
}

}  // namespace

QorGatewayRecord *qor_gateway_record_new() {
    return new (std::nothrow) QorGatewayRecord();
}

void qor_hip_response_free(QorHipResponse *response) {
    if (!response)
        return;
    delete[] response->entries;
    delete response;
}

void qor_gateway_record_free(QorGatewayRecord *record) {
    if (!record)
        return;
    qor_hip_response_free(record->hipResponse);
    delete record;
}

void qor_gateway_list_free(QorGatewayRecord *head) {
    while (head) {
        // The link is read first because it is gone once the record is freed.
        QorGatewayRecord *next = head->next;
        qor_gateway_record_free(head);
        head = next;
    }
}

QorHipResponse *qor_hip_response_new(int32_t count) {
    if (count > QOR_HIP_MAX_ENTRIES) {
        QOR_ERROR("qor_hip_response_new - refusing %d notification entries\n", count);
        return nullptr;
    }
    QorHipResponse *response = new (std::nothrow) QorHipResponse();
    if (!response)
        return nullptr;
    if (count > 0) {
        response->entries = new (std::nothrow) QorHipNotificationEntry[count]();
        if (!response->entries) {
            delete response;
            return nullptr;
        }
        // The count is set only once the array exists, so code that loops over count entries never
        // meets a null array.
        response->count = count;
    }
    return response;
}

CQorManualGateways *CQorManualGateways::GetInstance() {
    // A function-local static is initialised exactly once even under races;
    // the list is never destroyed.
    static CQorManualGateways *instance = new CQorManualGateways();
    return instance;
}

CQorManualGateways::CQorManualGateways() : m_nCount(0), m_bManual(false), m_pGateways(nullptr) {
    qor_mutex_init(&m_mutex);
}

CQorManualGateways::~CQorManualGateways() {
    // Clear takes the lock, so the mutex has to outlive it.
    Clear();
    qor_mutex_destroy(&m_mutex);
}

void CQorManualGateways::Lock() {
    qor_mutex_lock(&m_mutex);
}

void CQorManualGateways::Unlock() {
    qor_mutex_unlock(&m_mutex);
}

void CQorManualGateways::Init() {}

void CQorManualGateways::Refresh() {}

bool CQorManualGateways::IsReady() {
    return true;
}

int CQorManualGateways::GetCount() {
    Lock();
    int count = 0;
    for (QorGatewayRecord *r = m_pGateways; r; r = r->next)
        ++count;
    // An empty list leaves the stored count alone: after GetCount has seen 3 records and the list
    // is cleared, GetCount returns 0 while GetStoredCount still returns 3.
    if (count > 0)
        m_nCount = count;
    Unlock();
    return count;
}

int CQorManualGateways::GetHipNotificationCount() {
    Lock();
    int64_t total = 0;
    // The sum is kept in 64 bits and the walk stops once it reaches INT32_MAX, so a huge total is
    // capped instead of wrapping to a negative number.
    for (QorGatewayRecord *r = m_pGateways; r && total < INT32_MAX; r = r->next) {
        if (r->hipResponse && r->hipResponse->count > 0)
            total += r->hipResponse->count;
    }
    Unlock();
    return total < INT32_MAX ? static_cast<int>(total) : INT32_MAX;
}

// Caller holds the lock.
QorGatewayRecord *CQorManualGateways::FindRecord(const char *name) {
    if (!name)
        return nullptr;
    // Both fields are tested record by record, so an earlier record whose description fits beats a
    // later one whose gateway field fits.
    for (QorGatewayRecord *r = m_pGateways; r; r = r->next) {
        if (field_equals_nocase(r->gateway, sizeof(r->gateway), name) ||
            field_equals_nocase(r->description, sizeof(r->description), name))
            return r;
    }
    return nullptr;
}

int CQorManualGateways::FindGateway(const char *name) {
    Lock();
    int position = -1;
    QorGatewayRecord *found = FindRecord(name);
    if (found) {
        position = 0;
        // This second walk counts the steps to the record and must end at it, since the lock is
        // held across both walks. The third record gives 2; an unknown or null name gives -1.
        for (QorGatewayRecord *r = m_pGateways; r != found; r = r->next)
            ++position;
    }
    Unlock();
    return position;
}

bool CQorManualGateways::LookupGateway(const char *name) {
    Lock();
    QorGatewayRecord *found = FindRecord(name);
    // Only the first match is judged; a later record with the same name is not considered.
    bool result = found && found->priority == 0 && found->manual;
    Unlock();
    return result;
}

// Drops the records only: the stored count, the manual flag, the selected gateway and the owner
// keep their values.
void CQorManualGateways::Clear() {
    Lock();
    qor_gateway_list_free(m_pGateways);
    m_pGateways = nullptr;
    Unlock();
}

void CQorManualGateways::SetGatewayList(QorGatewayRecord *head) {
    Lock();
    // Handing back the chain already in place must change nothing; freeing it first would leave
    // the list pointing at released records.
    if (head != m_pGateways) {
        qor_gateway_list_free(m_pGateways);
        m_pGateways = head;
    }
    Unlock();
}

bool CQorManualGateways::HasNoManualGateway() {
    Lock();
    // An empty list counts as having no manual gateway.
    bool none = true;
    for (QorGatewayRecord *r = m_pGateways; r && none; r = r->next)
        none = !r->manual;
    Unlock();
    return none;
}

bool CQorManualGateways::AllManualWithoutPriority() {
    Lock();
    // Starting from the null test makes an empty list answer false, although no record in it
    // breaks the condition.
    bool all = m_pGateways != nullptr;
    for (QorGatewayRecord *r = m_pGateways; r && all; r = r->next)
        all = r->manual && r->priority == 0;
    Unlock();
    return all;
}

CString CQorManualGateways::GetTunnelGatewayDescription() {
    Lock();
    CString description;
    for (QorGatewayRecord *r = m_pGateways; r; r = r->next) {
        if (r->tunnel) {
            // The length is bounded by the field, so a description without a terminator is not
            // read past its end. The first tunnel record wins, and without one the text stays
            // empty.
            description =
                CString(r->description, static_cast<int>(strnlen(r->description, sizeof(r->description))));
            break;
        }
    }
    Unlock();
    return description;
}

int CQorManualGateways::GetStoredCount() {
    Lock();
    int count = m_nCount;
    Unlock();
    return count;
}

bool CQorManualGateways::IsManualSelection() {
    Lock();
    bool manual = m_bManual;
    Unlock();
    return manual;
}

void CQorManualGateways::SetManualSelection(bool manual) {
    Lock();
    m_bManual = manual;
    Unlock();
}

CString CQorManualGateways::GetSelectedGateway() {
    Lock();
    CString gateway = m_csSelectedGateway;
    Unlock();
    return gateway;
}

void CQorManualGateways::SetSelectedGateway(const char *gateway) {
    Lock();
    m_csSelectedGateway = gateway ? gateway : "";
    Unlock();
}

CString CQorManualGateways::GetPortal() {
    Lock();
    CString portal = m_csPortal;
    Unlock();
    return portal;
}

CString CQorManualGateways::GetUser() {
    Lock();
    CString user = m_csUser;
    Unlock();
    return user;
}

// Both texts change under one lock. A reader that needs a matching pair must hold Lock around
// GetPortal and GetUser together, or an update can fall between the two calls.
void CQorManualGateways::SetListOwner(const char *portal, const char *user) {
    Lock();
    m_csPortal = portal ? portal : "";
    m_csUser = user ? user : "";
    Unlock();
}
