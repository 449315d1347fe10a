// QorVqUISettings: the GUI's settings window, a tab widget with the General,
// Connections, Host Profile, Troubleshooting and Notifications tabs over an
// OK/Cancel row. Tabs are found by their translated labels. The Host Profile
// tab is either at index 2 or removed (keeping its content). The status
// model reaches the tabs only through its tab signals, which attachStatusMgr
// connects; updates before that touch no tab. Created once by the main
// window and only hidden. GUI thread only.
#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

class QDialogButtonBox;
class QTabWidget;
class ConnectionsTab;
class GeneralTab;
class HostProfileTab;
class NotificationsTab;
class QorVqUIStatusMgr;
class TroubleShootingTab;

class QorVqUISettings : public QDialog {
    Q_OBJECT
public:
    explicit QorVqUISettings(QWidget *parent = nullptr);

    [[nodiscard]] GeneralTab *getGeneralTab() const { return m_pGeneralTab; }
    [[nodiscard]] ConnectionsTab *getConnectionsTab() const { return m_pConnectionsTab; }
    [[nodiscard]] HostProfileTab *getHostProfileTab() const { return m_pHostProfileTab; }
    [[nodiscard]] TroubleShootingTab *getTroubleShootingTab() const { return m_pTroubleShootingTab; }
    [[nodiscard]] NotificationsTab *getNotificationsTab() const { return m_pNotificationsTab; }
    [[nodiscard]] QTabWidget *getTabWidget() const { return m_pTabs; }
    // The current tab's own name: its label as written here, never as drawn.
    [[nodiscard]] QString getCurrentTabLabel() const;

    // Connects the status model's tab signals to the tabs; the connections
    // end with either side.
    void attachStatusMgr(QorVqUIStatusMgr *statusMgr);

public Q_SLOTS:
    // Selects the tab by its own name (General for an unknown one), centres
    // and shows.
    void showTab(const QString &tabLabel);
    void setShowHostProfile(bool show) { m_bShowHostProfile = show; }
    void updateHostProfileTab();
    void setFipsInitFailed(bool failed);

Q_SIGNALS:
    void tabChanged(QString tabLabel);  // the tab's own name

private Q_SLOTS:
    void onTabChanged(int index);
    void onHostProfileVisibilityChanged(bool show);

private:
    [[nodiscard]] QString ownName(const QWidget *tab) const;
    // The one size of every tab, or more where the tab row or any page
    // needs it (a larger desktop font, a longer translation).
    QSize roomFor() const;

    bool m_bShowHostProfile = false;
    bool m_bFipsInitFailed = false;
    QTabWidget *m_pTabs;
    QDialogButtonBox *m_pButtons;
    GeneralTab *m_pGeneralTab;
    ConnectionsTab *m_pConnectionsTab;
    HostProfileTab *m_pHostProfileTab;
    TroubleShootingTab *m_pTroubleShootingTab;
    NotificationsTab *m_pNotificationsTab;
};
