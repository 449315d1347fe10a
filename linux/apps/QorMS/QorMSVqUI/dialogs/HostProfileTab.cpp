#include "HostProfileTab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "QorVqUIGlobals.h"
#include "qor_debug.h"

namespace {

QPushButton *TabButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setStyleSheet(g_csSecondaryStyle);
    button->setEnabled(false);
    return button;
}

}  // namespace

HostProfileTab::HostProfileTab(QWidget *parent) : QWidget(parent) {
    m_pLabel = new QLabel(tr("The host profile is information about your system that Corvane can use for "
                             "monitoring or security policy enforcement."),
                          this);
    m_pLabel->setWordWrap(true);
    m_pLabel->setAlignment(Qt::AlignTop);

    auto *placeholder = new QTreeWidget(this);
    placeholder->setHeaderHidden(true);
    placeholder->setStyleSheet(QStringLiteral("background-color:white"));
    placeholder->setAccessibleName(tr("Host profile"));
    placeholder->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("generate-time")}));
    placeholder->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("categories")}));
    m_pTree = placeholder;

    m_pResubmit = TabButton(tr("Resubmit Host Profile"), this);
    m_pCollapseAll = TabButton(tr("Collapse All"), this);
    m_pExpandAll = TabButton(tr("Expand All"), this);
    connect(m_pResubmit, &QPushButton::clicked, this, &HostProfileTab::onResubmitHip);
    connect(m_pCollapseAll, &QPushButton::clicked, this, &HostProfileTab::onCollapseAll);
    connect(m_pExpandAll, &QPushButton::clicked, this, &HostProfileTab::onExpandAll);

    m_pButtonRow = new QHBoxLayout();
    // Each button as wide as its text; the gap takes what is left.
    m_pButtonRow->addWidget(m_pResubmit);
    m_pButtonRow->addStretch(1);
    m_pButtonRow->addWidget(m_pCollapseAll);
    m_pButtonRow->addWidget(m_pExpandAll);

    m_pLayout = new QVBoxLayout(this);
    m_pLayout->addWidget(m_pLabel);
    m_pLayout->addWidget(placeholder);
    m_pLayout->addLayout(m_pButtonRow);
}

// Deleting the row first detaches it from the tab's layout. A report tree
// still shown here goes with the tab; its owner's QPointer then reads null.
HostProfileTab::~HostProfileTab() {
    delete m_pButtonRow;
}

QTreeWidget *HostProfileTab::getTree() const {
    return qobject_cast<QTreeWidget *>(m_pTree.data());
}

void HostProfileTab::setHostProfileTree(QTreeWidget *tree) {
    if (!tree) {
        QOR_WARN("HostProfileTab::setHostProfileTree: no tree\n");
        return;
    }
    if (tree != m_pTree.data()) {
        QWidget *old = m_pTree.data();
        QLayoutItem *replaced = old ? m_pLayout->replaceWidget(old, tree) : nullptr;
        if (replaced) {
            delete replaced;
            // The placeholder is ours; an earlier report tree stays a hidden
            // child and is deleted by its owner or with the tab.
            old->hide();
            if (m_bPlaceholder)
                delete old;
        } else {
            m_pLayout->insertWidget(1, tree);
        }
        m_bPlaceholder = false;
        m_pTree = tree;
        tree->show();
    }
    m_pCollapseAll->setEnabled(true);
    m_pExpandAll->setEnabled(true);
}

void HostProfileTab::setResubmitEnabled(bool enabled) {
    m_bResubmitAllowed = enabled;
    m_pResubmit->setStyleSheet(enabled ? g_csSecondaryStyle
                                       : QStringLiteral("color: black; background-color: #c0c0c0;"));
    m_pResubmit->setEnabled(enabled);
}

void HostProfileTab::onResubmitHip() {
    m_pResubmit->setEnabled(false);
    emit resubmitHip();
}

void HostProfileTab::onResubmitHipResult(bool status, const QString &content) {
    Q_UNUSED(status);
    Q_UNUSED(content);
    // Whatever the status; but not when the agent withdrew the permission
    // while the request was on its way.
    m_pResubmit->setEnabled(m_bResubmitAllowed);
}

void HostProfileTab::onCollapseAll() {
    if (QTreeWidget *tree = getTree())
        tree->collapseAll();
}

void HostProfileTab::onExpandAll() {
    if (QTreeWidget *tree = getTree())
        tree->expandAll();
}
