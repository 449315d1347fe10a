// Gateway lists of status messages and their HIP check responses.
#include "QorBaseReceiver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "ObjDB.h"
#include "QorBaseConfiguration.h"
#include "QorBaseStats.h"
#include "QorClient.h"
#include "QorManualGateways.h"
#include "QorReceiverRead.h"
#include "QorStringUtils.h"
#include "qor_debug.h"
#include "qor_obj.h"

namespace {

// Copies at most max characters of text into a field of size bytes (max < size).
void CopyField(char *field, size_t size, const char *text, size_t max) {
    // The precision stops the read after max characters and snprintf ends the field with a zero
    // byte, so with max 15 a 20-character text keeps its first 15. A null text gives an empty
    // field.
    snprintf(field, size, "%.*s", static_cast<int>(max), text ? text : "");
}

// Builds one entry in place; texts too long for their fields are cut, not refused.
void FillEntry(QorHipNotificationEntry &entry, const char *name, const char *message, int32_t value,
               bool balloon, const CString &now) {
    // ParsingHipResponse copies whole entries as raw bytes, so the unused tail of each text field
    // is cleared as well.
    memset(&entry, 0, sizeof(entry));
    entry.value = value;
    entry.showAsBalloon = balloon ? 1 : 0;
    // The limit is one character less than the field could hold: a 64-byte field would keep 62
    // characters.
    CopyField(entry.name, sizeof(entry.name), name, sizeof(entry.name) - 2);
    strlcpy(entry.message, message ? message : "", sizeof(entry.message));
    strlcpy(entry.time, now, sizeof(entry.time));
}

// Minimum of the gateways' password-expiry days: the first value is taken
// whatever its sign; later a value of 0 or more replaces a negative minimum or
// a larger one.
void FeedMinimum(int32_t value, int32_t *minDays, bool *haveDays) {
    // The flag is needed because a negative day count is a legal first value, so the number alone
    // can't tell "none yet". The values -5, 10, 5, 7 give -5, 10, 5, 5, and a later -1 would
    // change nothing.
    if (!*haveDays) {
        *minDays = value;
        *haveDays = true;
    } else if (value >= 0 && (*minDays < 0 || value < *minDays)) {
        *minDays = value;
    }
}

}  // namespace

// Merges the local script errors and the peer's notification entries into one response, script
// errors first. The caller owns whatever is left in *out, and that can be a record even when the
// result is false, so it must be freed on that path too.
bool CQorBaseReceiver::ParsingHipResponse(qor_obj *node, QorHipResponse **out, int scriptErrors,
                                          const char *preConnect, const char *postConnect,
                                          const char *preDisconnect) {
    if (!out)
        return false;
    *out = nullptr;
    // Script errors alone are enough to build a response, so a missing node ends the work only
    // when there are none.
    if (!node && scriptErrors <= 0)
        return false;
    // This record has no entries and holds the success flag until the number of entries is known.
    // The early exits hand it out as it is; the full path replaces it with one of the right size.
    QorHipResponse *record = qor_hip_response_new(0);
    if (!record) {
        QOR_ERROR("ParsingHipResponse - out of memory.\n");
        return false;
    }
    qor_obj *list = nullptr;
    int32_t count = scriptErrors;
    if (node) {
        qor_obj *response = qor_obj_get_child(node, "response");
        // With script errors present a missing response element is tolerated, and the success flag
        // stays as allocated.
        if (!response && scriptErrors <= 0) {
            qor_hip_response_free(record);
            return false;
        }
        if (response) {
            QOR_DEBUG("ParsingHipResponse - find response. \n");
            const char *status = qor_obj_get_attribute(response, "status");
            if (status) {
                QOR_DEBUG("ParsingHipResponse - find status. \n");
                record->success = qor_rx_equals(status, "success") ? 1 : 0;
            }
            qor_obj *notification = qor_obj_get_child(response, "notification");
            if (notification) {
                QOR_DEBUG("ParsingHipResponse - find notification. \n");
                list = qor_obj_get_child(notification, "hip-notification");
            }
            if (list) {
                QOR_DEBUG("ParsingHipResponse - find hip-notification. \n");
                // The sum is an upper bound on the entries to come: two script errors and three
                // entry tags give 5.
                count = scriptErrors + qor_obj_count_tags_matching(list, "entry");
                // An empty hip-notification element without script errors counts as no usable
                // response: the result is false, and MakeGatewayRecord frees the record.
                if (count == 0) {
                    *out = record;
                    return false;
                }
            }
        }
    }
    // A response without a hip-notification element is still valid, since its status counts by
    // itself. It is returned with no entries.
    if (!list && scriptErrors <= 0) {
        *out = record;
        return true;
    }

    // Entries grow as they are read, up to the counted number and the cap; the
    // count itself comes from the peer and is never used to size a block.
    int32_t limit = count < QOR_RX_MAX_HIP_ENTRIES ? count : QOR_RX_MAX_HIP_ENTRIES;
    if (count > QOR_RX_MAX_HIP_ENTRIES)
        QOR_WARN("ParsingHipResponse - %d notification entries, keeping the first %d.\n", count,
                 QOR_RX_MAX_HIP_ENTRIES);
    // Collecting the entries here first gives their real number before the final record is
    // allocated.
    std::vector<QorHipNotificationEntry> entries;
    // Read once, so that the entries of one response carry the same time.
    CString now = qor_get_current_time_string();
    const char *scripts[3][2] = {{"VPN Script Pre Connect Error", preConnect},
                                 {"VPN Script Post Connect Error", postConnect},
                                 {"VPN Script Pre Disconnect Error", preDisconnect}};
    // Script errors come before the peer's entries, so a long peer list can't push them out at the
    // cap.
    for (auto &script : scripts) {
        if (static_cast<int32_t>(entries.size()) >= limit)
            break;
        // A text of "_" means no error here, though the caller counted it as one. If it is the
        // only script text and there is no node, limit is 1, no entry is made, and the result is
        // true with an empty list.
        if (script[1] && script[1][0] && strcmp(script[1], "_") != 0) {
            entries.emplace_back();
            FillEntry(entries.back(), script[0], script[1], 0, false, now);
        }
    }
    if (list) {
        ObjIter iter(list);
        for (qor_obj *e = iter.NextByTag("entry"); e && static_cast<int32_t>(entries.size()) < limit;
             e = iter.NextByTag("entry")) {
            const char *name = qor_obj_get_name(e);
            // A missing or unreadable value becomes 0; the entry itself is kept.
            int32_t value = 0;
            if (!qor_rx_decimal(qor_rx_child_text(e, "value"), "value", &value))
                value = 0;
            CString message = qor_rx_child_text(e, "message");
            bool balloon =
                qor_rx_exactly(qor_rx_child_text(e, "show-notification-as"), "system-tray-balloon");
            entries.emplace_back();
            FillEntry(entries.back(), name && name[0] ? name : "NA", message, value, balloon, now);
        }
    }
    // The size is the number of entries collected, not the counted number, which may be higher.
    QorHipResponse *filled = qor_hip_response_new(static_cast<int32_t>(entries.size()));
    if (!filled) {
        QOR_ERROR("ParsingHipResponse - out of memory for %d entries.\n", static_cast<int>(entries.size()));
        *out = record;
        // The caller gets the entryless record along with false and has to free it.
        return false;
    }
    filled->success = record->success;
    // The test keeps memcpy away from the data pointer of an empty vector, which may be null.
    if (!entries.empty())
        memcpy(filled->entries, entries.data(), entries.size() * sizeof(QorHipNotificationEntry));
    // Freed only now, because its success flag had to be carried over first.
    qor_hip_response_free(record);
    *out = filled;
    return true;
}

// Turns one list entry into a new record that the caller owns, or returns null when the entry has
// no gateway element or memory runs out. minDays and haveDays carry the running minimum from one
// call to the next, so the caller passes the same pair for the whole list.
QorGatewayRecord *CQorBaseReceiver::MakeGatewayRecord(qor_obj *entry, int32_t networkFlag, int32_t *minDays,
                                                      bool *haveDays) {
    if (!qor_rx_child_has(entry, "gateway"))
        return nullptr;
    QorGatewayRecord *record = qor_gateway_record_new();
    if (!record) {
        QOR_ERROR("ProcessGateway - out of memory for a gateway record.\n");
        return nullptr;
    }
    CopyField(record->gateway, sizeof(record->gateway), qor_rx_child_text(entry, "gateway"), 254);
    record->tunnel = qor_rx_exactly(qor_rx_child_text(entry, "tunnel"), "yes");
    CString internal = qor_rx_child_text(entry, "internal");
    // An entry's own internal element wins over the type of the list: in a list with flag 1, "no"
    // gives 0, and an entry without the element gets 1.
    record->networkType = internal.IsEmpty() ? networkFlag : (qor_rx_exactly(internal, "yes") ? 1 : 0);

    CString days = qor_rx_child_text(entry, "passwd-expire-days");
    if (!days.IsEmpty()) {
        // The text is stored even if it isn't a number; only a readable number takes part in the
        // minimum.
        CopyField(record->passwdExpireDays, sizeof(record->passwdExpireDays), days, 15);
        int32_t value = 0;
        if (qor_rx_decimal(days, "passwd-expire-days", &value))
            FeedMinimum(value, minDays, haveDays);
    }
    strlcpy(record->description, qor_rx_child_text(entry, "description"), sizeof(record->description));

    record->manual = qor_rx_exactly(qor_rx_child_text(entry, "manual"), "yes");
    // Gateways that aren't manual keep -1, a value no manual gateway can have.
    record->priority = -1;
    if (record->manual) {
        // A manual gateway gets 1 when its priority is missing, unreadable or negative: "-4"
        // becomes 1, while "0" stays 0.
        int32_t priority = 1;
        if (qor_rx_child_has(entry, "priority") &&
            (!qor_rx_decimal(qor_rx_child_text(entry, "priority"), "priority", &priority) || priority < 0))
            priority = 1;
        record->priority = priority;
    }

    CString pre = qor_rx_child_text(entry, "pre-vpn-connect-error");
    CString post = qor_rx_child_text(entry, "post-vpn-connect-error");
    CString preDisc = qor_rx_child_text(entry, "pre-vpn-disconnect-error");
    // Counts every non-empty text, "_" included, so this is the highest number of script entries
    // and not always the exact one.
    int scriptErrors = (pre.IsEmpty() ? 0 : 1) + (post.IsEmpty() ? 0 : 1) + (preDisc.IsEmpty() ? 0 : 1);
    QorHipResponse *response = nullptr;
    // On true the gateway record takes over the response. On false a record may still have come
    // back, and it is released here.
    if (ParsingHipResponse(qor_obj_get_child(entry, "gateway-hip-response"), &response, scriptErrors, pre,
                           post, preDisc))
        record->hipResponse = response;
    else
        qor_hip_response_free(response);

    CString authenticated = qor_rx_child_text(entry, "authenticated");
    record->authenticated = qor_rx_exactly(authenticated, "ok") || qor_rx_exactly(authenticated, "yes");
    strlcpy(record->location, qor_rx_child_text(entry, "location"), sizeof(record->location));
    strlcpy(record->lastHipSent, qor_rx_child_text(entry, "last_hip_sent"), sizeof(record->lastHipSent));
    strlcpy(record->loginTime, qor_rx_child_text(entry, "login-time"), sizeof(record->loginTime));
    strlcpy(record->lifetime, qor_rx_child_text(entry, "lifetime"), sizeof(record->lifetime));
    return record;
}

// Reads the gateway list of a status message, replaces the stored list, and passes the network
// type and the lowest password-expiry days on to the client and the statistics.
void CQorBaseReceiver::ProcessGateways(ObjDB *doc) {
    CQorBaseStats *stats = Stats();
    if (!stats) {
        QOR_DEBUG("ProcessGateway - either stats or stats mamanger is empty.\n");
        return;
    }
    if (!Config()) {
        QOR_DEBUG("ProcessGateway - either configuration of config manager is empty.\n");
        return;
    }
    int32_t minDays = -1;
    bool haveDays = false;
    qor_obj *list = doc ? doc->GetObj("gateway-list") : nullptr;
    // Without a list the network type is cleared, but the stored gateways stay and the expiry days
    // go out as -1.
    if (!list) {
        m_csNetworkType.Empty();
    } else {
        const char *type = qor_obj_get_attribute(list, "type");
        m_csNetworkType = type ? type : "";
        // 0 is external, 1 internal and -1 any other type. With -1 the entries aren't read and the
        // stored list is kept.
        int32_t flag = qor_rx_exactly(type, "external") ? 0 : (qor_rx_exactly(type, "internal") ? 1 : -1);
        CQorManualGateways *gateways = CQorManualGateways::GetInstance();
        if (flag < 0) {
            QOR_DEBUG("HandleResponse(): failed to get network type from the service response.\n");
            minDays = -1;
        } else {
            // The new list is built before the lock is taken, so the lock covers only the
            // exchange. Each record goes in at the head, which reverses the order: entries A, B, C
            // are stored as C, B, A.
            QorGatewayRecord *head = nullptr;
            ObjIter iter(list);
            for (qor_obj *e = iter.NextByTag("entry"); e; e = iter.NextByTag("entry")) {
                QorGatewayRecord *record = MakeGatewayRecord(e, flag, &minDays, &haveDays);
                if (record) {
                    record->next = head;
                    head = record;
                }
            }
            const char *user = qor_obj_get_attribute(list, "user");
            CString owner = MakeMessageText(user ? user : "");
            // List and owner change under one lock, so that a reader holding it can't pair the new
            // gateways with the old owner.
            gateways->Lock();
            gateways->SetGatewayList(head);
            gateways->SetListOwner(qor_rx_text(doc, "portal"), owner);
            gateways->Unlock();
        }
        // Outside the list's lock: the reply reads the list again.
        if (gateways->GetHipNotificationCount() > 0)
            NotifyHipNotifications();
    }
    if (m_pClient)
        m_pClient->SetNetworkType(m_csNetworkType);
    // During a disconnect the stored expiry days are left alone.
    if (!qor_rx_equals(stats->Get(QOR_STATS_STATE), "Disconnecting..."))
        stats->SetGatewayPasswdExpireDays(minDays);
}

void CQorBaseReceiver::NotifyHipNotifications() {
    AskReply("hip-notifications");
}
