// CQorManualGateways: the process-wide list of gateways that the service last
// reported, with the HIP check response of each. The receiver builds a fresh
// chain of records and hands it over with SetGatewayList; the interface parser
// walks the records directly between Lock and Unlock. Every operation of the
// list takes the list's recursive lock itself, so a caller may hold it around
// several calls. Records, their HIP responses and their entries are made and
// released only through the qor_gateway_* / qor_hip_* helpers below, which
// zero every block they make.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CString.h"
#include "qor_thread.h"

constexpr size_t QOR_HIP_NAME_SIZE = 33;
constexpr size_t QOR_HIP_MESSAGE_SIZE = 10240;
constexpr size_t QOR_HIP_TIME_SIZE = 23;

// One notification of a gateway's HIP check response.
struct QorHipNotificationEntry {
    int32_t value;
    uint8_t showAsBalloon;
    char name[QOR_HIP_NAME_SIZE];
    char message[QOR_HIP_MESSAGE_SIZE];
    char time[QOR_HIP_TIME_SIZE];
};

// A gateway's HIP check response: success flag and an owned array of count
// notification entries (null when count is 0).
struct QorHipResponse {
    int32_t success;
    int32_t count;
    QorHipNotificationEntry *entries;
};

constexpr size_t QOR_GATEWAY_NAME_SIZE = 256;
constexpr size_t QOR_GATEWAY_EXPIRY_SIZE = 16;
constexpr size_t QOR_GATEWAY_DESCRIPTION_SIZE = 80;
constexpr size_t QOR_GATEWAY_LOCATION_SIZE = 101;
constexpr size_t QOR_GATEWAY_LAST_HIP_SIZE = 80;
constexpr size_t QOR_GATEWAY_TIME_SIZE = 24;

// One gateway of the list. Texts are NUL-terminated within their fields.
struct QorGatewayRecord {
    bool authenticated;
    bool tunnel;
    bool manual;
    int32_t priority;     // manual gateways only; -1 for the others
    int32_t networkType;  // 0 external, 1 internal
    char gateway[QOR_GATEWAY_NAME_SIZE];
    char passwdExpireDays[QOR_GATEWAY_EXPIRY_SIZE];
    char description[QOR_GATEWAY_DESCRIPTION_SIZE];
    char location[QOR_GATEWAY_LOCATION_SIZE];
    char lastHipSent[QOR_GATEWAY_LAST_HIP_SIZE];
    char loginTime[QOR_GATEWAY_TIME_SIZE];
    char lifetime[QOR_GATEWAY_TIME_SIZE];
    QorHipResponse *hipResponse;  // owned
    QorGatewayRecord *next;
};

// A zeroed record (null without memory).
[[nodiscard]] QorGatewayRecord *qor_gateway_record_new();
// Frees a record's HIP response, then the record; not the records after it.
void qor_gateway_record_free(QorGatewayRecord *record);
// Frees a whole chain.
void qor_gateway_list_free(QorGatewayRecord *head);
// A zeroed response with room for count entries (count <= 0: no array); null
// without memory or for a count above QOR_HIP_MAX_ENTRIES.
constexpr int32_t QOR_HIP_MAX_ENTRIES = 4096;
[[nodiscard]] QorHipResponse *qor_hip_response_new(int32_t count);
void qor_hip_response_free(QorHipResponse *response);

class CQorManualGateways final {
public:
    // The one list of the process, made on the first call (thread-safe).
    static CQorManualGateways *GetInstance();

    void Lock();
    void Unlock();

    virtual void Init();
    virtual int GetCount();
    virtual int GetHipNotificationCount();
    virtual bool IsReady();
    virtual int FindGateway(const char *name);
    virtual void Clear();
    virtual void Refresh();
    // Takes ownership of the chain; the old records are freed first.
    virtual void SetGatewayList(QorGatewayRecord *head);
    virtual bool LookupGateway(const char *name);

    bool HasNoManualGateway();
    bool AllManualWithoutPriority();
    CString GetTunnelGatewayDescription();

    // Locked copies and updates of the list's own fields.
    int GetStoredCount();
    bool IsManualSelection();
    void SetManualSelection(bool manual);
    CString GetSelectedGateway();
    void SetSelectedGateway(const char *gateway);
    CString GetPortal();
    CString GetUser();
    void SetListOwner(const char *portal, const char *user);

    ~CQorManualGateways();
    CQorManualGateways(const CQorManualGateways &) = delete;
    CQorManualGateways &operator=(const CQorManualGateways &) = delete;

    // Read or changed only while the lock is held.
    int32_t m_nCount;
    bool m_bManual;
    CString m_csSelectedGateway;
    QorGatewayRecord *m_pGateways;
    CString m_csPortal;
    CString m_csUser;

private:
    CQorManualGateways();
    QorGatewayRecord *FindRecord(const char *name);

    qor_mutex_t m_mutex;
};
