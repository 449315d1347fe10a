// HostProfileTab: the settings window's "Host Profile" tab. It shows the
// host-information report tree the status model builds, with Resubmit Host
// Profile, Collapse All and Expand All. Until the first tree arrives a
// placeholder tree stands in its place. The report tree is owned by the
// status model, which holds it by a QPointer; the tab reparents it and holds
// it by a QPointer too, so it is deleted exactly once by whichever goes
// first. GUI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

class HostProfileTab : public QWidget {
    Q_OBJECT
public:
    explicit HostProfileTab(QWidget *parent = nullptr);
    ~HostProfileTab() override;

    // The tree on display: the placeholder until a report tree arrives.
    [[nodiscard]] QTreeWidget *getTree() const;

public Q_SLOTS:
    void setHostProfileTree(QTreeWidget *tree);
    void setResubmitEnabled(bool enabled);
    void onResubmitHipResult(bool status, const QString &content);

Q_SIGNALS:
    void resubmitHip();
    void resubmitHipResult(bool status, QString content);

private Q_SLOTS:
    void onResubmitHip();
    void onCollapseAll();
    void onExpandAll();

private:
    bool m_bPlaceholder = true;
    // The agent's resubmit permission, as setResubmitEnabled last gave it.
    bool m_bResubmitAllowed = false;
    QLabel *m_pLabel;
    QPointer<QWidget> m_pTree;
    QPushButton *m_pResubmit;
    QPushButton *m_pCollapseAll;
    QPushButton *m_pExpandAll;
    QHBoxLayout *m_pButtonRow;
    QVBoxLayout *m_pLayout;
};
