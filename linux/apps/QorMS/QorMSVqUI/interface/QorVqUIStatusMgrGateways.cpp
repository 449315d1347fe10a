// QorVqUIStatusMgr: the gateway map, the login information and password
// expiry it drives, and the host-information notifications. Run by
// updateStatus on the GUI thread with the update lock held.
#include "QorVqUIStatusMgr.h"

#include "ObjDB.h"
#include "QorVqUIUtilsFunctions.h"

void QorVqUIStatusMgr::rebuildGatewayMap(const ObjDB &reply, bool status) {
    GatewayMap gateways;
    const bool tunnel = parseGatewayList(reply, gateways);
    m_gateways = gateways;
    if (status)
        m_bHasTunnel = tunnel;
}

void QorVqUIStatusMgr::updateLoginInfo() {
    const GatewayMap gateways = m_gateways;
    for (const GatewayInfo &gw : gateways) {
        if (gw.tunnel) {
            emit loginInfoChanged(true, gw.loginTime, gw.lifetime);
            return;
        }
    }
    emit loginInfoChanged(false, 0, 0);
}

void QorVqUIStatusMgr::checkPasswordExpiry() {
    const GatewayMap gateways = m_gateways;
    for (auto it = gateways.cbegin(); it != gateways.cend(); ++it) {
        if (!it.value().passwdExpireDays.isEmpty()) {
            emit passwordExpireNotification(it.key(), m_config.passwordExpiryMessage);
            return;
        }
    }
}

void QorVqUIStatusMgr::updateHipNotifications(const ObjDB &reply) {
    if (qorDocText(reply, "type") != QLatin1String("hip-notifications"))
        return;
    qor_obj *list = reply.GetObj("hip-notifications");
    qor_obj_iter *it = list ? qor_obj_iter_construct(list) : nullptr;
    if (!it)
        return;
    QList<HipNotificationInfo> notifications;
    qor_obj *entry = nullptr;
    while (qor_obj_iter_next_by_tag(it, "entry", &entry) == 0 && entry) {
        HipNotificationInfo info;
        info.name = qorChildText(entry, "name");
        info.number = qorToInt(qorChildText(entry, "value"));
        // Decoded once by the reader: a message holding an entity keeps it.
        info.message = qorChildText(entry, "message");
        info.balloon = qorToInt(qorChildText(entry, "balloon")) == 1;
        notifications.append(info);
    }
    qor_obj_iter_destruct(it);
    if (!notifications.isEmpty())
        emit hipNotifications(notifications);
}
