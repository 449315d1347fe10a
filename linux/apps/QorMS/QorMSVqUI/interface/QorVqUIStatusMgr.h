// QorVqUIStatusMgr: the GUI's model of what the agent last said. updateStatus
// absorbs any parsed reply, updateConfig a "get_config" reply; both hold the
// update lock for their whole run and emit their signals while it is held, so
// no slot connected to them may call either again (a nested call is refused
// with a log line instead of hanging on the non-recursive lock). The gateway
// map and the host-information notifications live in
// QorVqUIStatusMgrGateways.cpp, the host-information report tree in
// QorVqUIStatusMgrHipReport.cpp.
//
// The settings window's tabs are reached only through the tab signals below,
// which the settings window connects when it exists; before that, replies
// change the model and nothing else. The report tree is created here without
// a parent and handed to the Host Profile tab, which may reparent it: it is
// held by a QPointer so it is deleted exactly once, by whichever dies first.
//
// GUI thread only. The getters do not take the lock.
#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include "QorVqUITypes.h"

class ObjDB;
class QTreeWidgetItem;
struct qor_obj;
struct qor_obj_iter;

class QorVqUIStatusMgr : public QObject {
    Q_OBJECT
public:
    explicit QorVqUIStatusMgr(QObject *parent = nullptr);
    ~QorVqUIStatusMgr() override;

    // Writers.
    void updateStatus(const ObjDB &reply);
    void updateConfig(const ObjDB &reply);
    void setCmdInProgress(bool inProgress) { m_bCmdInProgress = inProgress; }
    void setUsername(const QString &name);
    void clearUsername();
    void setLocalSslEnabled(bool enabled) { m_config.localSslEnabled = enabled; }
    void setDefaultBrowser(bool enabled) { m_config.defaultBrowser = enabled; }
    void setUseDefaultBrowser(bool enabled) { m_config.useDefaultBrowser = enabled; }

    // Getters.
    bool isCmdInProgress() const { return m_bCmdInProgress; }
    bool isOnDemand() const { return m_bOnDemand; }
    bool isDisabled() const { return m_bDisabled; }
    bool hasTunnel() const { return m_bHasTunnel; }
    bool isInternalNetwork() const { return m_bInternalNetwork; }
    int getState() const { return m_nState; }
    // The error of the last status that said the connection is being
    // restored (the agent's word that it lost the service), else empty.
    QString getRestoreMessage() const { return m_csRestoreMessage; }
    // A sign-in step from the service: the agent has it back, so its word
    // that it lost the service no longer holds.
    void serviceAnswered() { m_csRestoreMessage.clear(); }
    QString getLastUrl() const { return m_csLastUrl; }
    QString getPortalStatus() const { return m_csPortalStatus; }
    QString getUsername() const { return m_csUsername; }
    bool isFedMandate() const { return m_config.fedMandate; }
    bool isWkrLog() const { return m_config.wkrLog; }
    // The agent's FIPS-CC initialisation status; kFipsInitFailed when it failed.
    static constexpr int kFipsInitFailed = 2;
    int getFipsInitStatus() const { return m_nFipsInitStatus; }
    bool isFipsInitFailed() const { return m_nFipsInitStatus == kFipsInitFailed; }
    bool isSignoutEnabled() const { return m_config.enableSignout; }
    bool canChangePortal() const { return m_config.canChangePortal; }
    bool isDefaultBrowser() const { return m_config.defaultBrowser; }
    bool getUseDefaultBrowser() const { return m_config.useDefaultBrowser; }
    QorVqUIStatusConfig getConfig() const { return m_config; }

    // Gateway map.
    GatewayMap getGatewayList() const { return m_gateways; }
    void clearGatewayList() { m_gateways = GatewayMap(); }

    // Host-information report: rebuilds the tree from a parsed report and
    // hands it on with hostProfileTreeReady.
    void updateHipReportTree(const ObjDB &report);
    QTreeWidget *getHipReportTree() const { return m_pReportTree; }
    static QString decodeHtmlEntities(const QString &text);

signals:
    void gatewayFailedNotification(QString gwName, QString gwType, QString gwError, QString error);
    void hipNotifications(QList<HipNotificationInfo> hipNotifList);
    void mfaNotification(QString mfaNotifMsg, QString mfaAuthUrl);
    void passwordExpireNotification(QString gwName, QString message);
    void quarantineNotification(QString message);
    void showAgentIcon(bool bShowAgentIcon);
    void updateGatewayInformation();
    void fipsInitStatusFailed();

    // Tab signals: connected by the settings window.
    // Settings window: setShowHostProfile(show) then updateHostProfileTab().
    void hostProfileVisibilityChanged(bool show);
    // Host Profile tab.
    void resubmitEnabledChanged(bool enabled);
    void hostProfileTreeReady(QTreeWidget *tree);
    // General tab.
    void sslOnlySelectionChanged(int sslOnlySelection, bool localSslEnabled);
    void accountChanged(QString user, bool enableSignOut);
    void accountCleared();
    // Connections tab.
    void loginInfoChanged(bool connected, qint64 loginTime, qint64 lifetime);

private:
    void updateStatusLocked(const ObjDB &reply);
    void updateConfigLocked(const ObjDB &reply);
    void readFipsStatus(const ObjDB &reply);
    void handleStatusReply(const ObjDB &reply);
    void handleHipReply(const ObjDB &reply);
    static int mapState(const QString &state, int current, bool internal);

    // Gateways and notifications (QorVqUIStatusMgrGateways.cpp).
    void rebuildGatewayMap(const ObjDB &reply, bool status);
    void updateLoginInfo();
    void checkPasswordExpiry();
    void updateHipNotifications(const ObjDB &reply);

    // Report tree builders (QorVqUIStatusMgrHipReport.cpp).
    void addWrappedLabel(QTreeWidgetItem *parent, const QString &text);
    void addHipCategory(QTreeWidgetItem *categories, qor_obj *entry, const QString &name);
    void addHipFirewall(qor_obj_iter *products, QTreeWidgetItem *list);
    void addHipDiskBackup(qor_obj_iter *products, QTreeWidgetItem *list);
    void addHipDataLossPrevention(qor_obj_iter *products, QTreeWidgetItem *list);
    void addHipDiskEncryption(qor_obj_iter *products, QTreeWidgetItem *list);
    void addHipAntiMalware(qor_obj_iter *products, QTreeWidgetItem *list);
    void addHipPatchManagement(qor_obj_iter *products, qor_obj *category, QTreeWidgetItem *item);
    void addHipMissingPatches(qor_obj *category, QTreeWidgetItem *item);
    void addHipHostInfo(qor_obj *category, QTreeWidgetItem *item);
    bool addHipAddresses(qor_obj *iface, const char *tag, QTreeWidgetItem *item);

    QMutex m_updateLock;
    int m_nState = DISPLAY_NONE;
    int m_nFipsInitStatus = 0;
    bool m_bCmdInProgress = false;
    bool m_bHasTunnel = false;
    bool m_bOnDemand = true;
    bool m_bDisabled = true;
    bool m_bInternalNetwork = false;
    QString m_csUsername;
    QString m_csLastUrl;
    QString m_csPortalStatus;
    QString m_csRestoreMessage;
    QorVqUIStatusConfig m_config;
    GatewayMap m_gateways;
    QPointer<QTreeWidget> m_pReportTree;
};
