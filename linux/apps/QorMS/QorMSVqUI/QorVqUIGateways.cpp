// Gateway row, combo, Connections table and preferred gateway of the main
// window: the row shown while there are names, the rebuild from the status
// model's gateway map, the " (preferred)" marker, the user's choice in the
// combo and the preferred-gateway requests. A combo row holds its gateway's
// name, as the agent sent it, in its name role: the name is what is compared
// and sent. The rows of our own choices hold the choice's word ("Best
// Available", "internal") and are marked as ours; only their drawn text is
// translated, so neither a right-to-left layout nor a gateway of the same
// name changes what a row means. Which gateway is preferred is kept apart
// from the names; only a row's text carries the marker, written as the
// preferred-gateway list writes it, so a gateway's own name that holds the
// marker's words stays its name.
// GUI thread only; the window mutex is held only by the rebuild.
#include <algorithm>
#include <initializer_list>

#include <QFrame>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include "ConnectionsTab.h"
#include "QorVqUI.h"
#include "QorVqUICmdConnect.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUIGatewayCombo.h"
#include "QorVqUIPreferredGwDialog.h"
#include "QorVqUISafeText.h"
#include "QorVqUIStatusMgr.h"
#include "qor_debug.h"

namespace {

const QString kBest = QLatin1String(QorVqUIGatewayCombo::kBestAvailable);
const QString kInternal = QLatin1String(QorVqUIGatewayCombo::kInternal);

// The text of a row: our own rows are our words; a gateway's name is a value.
QString rowText(const QString &name, bool own, const QString &preferred) {
    if (own)
        return name == kInternal ? QorVqUI::tr("internal") : QorVqUI::tr("Best Available");
    return QorVqUIPreferredGwDialog::shownName(name, !preferred.isEmpty() && name == preferred);
}

void appendRow(QStandardItemModel *model, const QString &name, bool own, const QString &preferred) {
    auto *item = new QStandardItem(rowText(name, own, preferred));
    item->setData(name, QorVqUIGatewayCombo::kNameRole);
    item->setData(own, QorVqUIGatewayCombo::kOwnRole);
    model->appendRow(item);
}

}  // namespace

QList<QString> QorVqUI::getGatewayComboItems() const {
    QList<QString> items;
    if (!m_pGatewayModel)
        return items;
    for (int row = 0; row < m_pGatewayModel->rowCount(); ++row)
        items << m_pGatewayModel->data(m_pGatewayModel->index(row, 0), QorVqUIGatewayCombo::kNameRole)
                     .toString();
    return items;
}

// "Best Available", the gateways' names sorted, and "internal" when asked.
void QorVqUI::setGatewayComboItems(const QList<QString> &names, bool internal, const QString &preferred) {
    if (!m_pGatewayModel)
        return;
    m_pGatewayModel->clear();
    QList<QString> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    appendRow(m_pGatewayModel, kBest, true, preferred);
    for (const QString &name : sorted)
        appendRow(m_pGatewayModel, name, false, preferred);
    if (internal)
        appendRow(m_pGatewayModel, kInternal, true, preferred);
}

// Window mutex held. The table row of one gateway, named by its map key (the
// address when the gateway has no name).
static void addGatewayRow(ConnectionsTab *tab, const QString &key, const GatewayInfo &info) {
    if (!tab)
        return;
    tab->addGateway(key, info.tunnel ? QorVqUI::tr("yes") : QorVqUI::tr("no"),
                    info.auth ? QorVqUI::tr("yes") : QorVqUI::tr("no"),
                    info.internal ? QorVqUI::tr("Internal") : QorVqUI::tr("External"));
}

// Status-model slot and direct calls, GUI thread. Takes the window mutex; a
// nested call (which would dead-lock on the non-recursive mutex) is refused.
void QorVqUI::onUpdateGatewayInformation() {
    if (!m_pStatusMgr || !m_pGatewayCombo || !m_pGatewayModel) {
        QOR_DEBUG("QorVqUI::onUpdateGatewayInformation: window not set up\n");
        return;
    }
    if (!m_windowMutex.tryLock()) {
        QOR_ERROR("QorVqUI::onUpdateGatewayInformation: nested rebuild refused\n");
        return;
    }
    disconnect(m_pGatewayCombo, &QorVqUIGatewayCombo::nameActivated, this, &QorVqUI::onGatewayUpdated);

    const GatewayMap gateways = m_pStatusMgr->getGatewayList();
    QString preferred = m_pPreferredGwDialog ? m_pPreferredGwDialog->getSelectedGw() : QString();
    if (preferred.isEmpty()) {
        for (auto it = gateways.cbegin(); it != gateways.cend(); ++it)
            if (it->preferred)
                preferred = it.key();
        if (m_pPreferredGwDialog && !preferred.isEmpty())
            m_pPreferredGwDialog->setSelectedGw(preferred);
    }

    QList<QString> names;
    if (m_pConnectionsTab)
        m_pConnectionsTab->clearGateways();
    QString current;
    bool currentOwn = false;
    if (m_nDisplayState == DISPLAY_INTERNAL) {
        for (auto it = gateways.cbegin(); it != gateways.cend(); ++it) {
            if (!it->manual)
                continue;
            names << it.key();
            addGatewayRow(m_pConnectionsTab, it.key(), *it);
        }
        m_gatewayNames = names;
        setGatewayComboItems(m_gatewayNames, true, preferred);
        current = kInternal;
        currentOwn = true;
    } else {
        QString selected;
        bool internalAuth = false;
        for (auto it = gateways.cbegin(); it != gateways.cend(); ++it) {
            const QString &key = it.key();
            if (it->internal && it->tunnel && it->auth) {
                if (m_pConnectionsTab)
                    m_pConnectionsTab->clearGateways();
                addGatewayRow(m_pConnectionsTab, key, *it);
                internalAuth = true;
                break;
            }
            if (it->manual) {
                if (it->tunnel)
                    selected = key;
                names << key;
                addGatewayRow(m_pConnectionsTab, key, *it);
            } else if (it->tunnel) {
                selected = key;
                if (m_pConnectionsTab) {
                    if (key != m_pConnectionsTab->getConnectedGateway()) {
                        m_pConnectionsTab->removeGateway(m_pConnectionsTab->getConnectedGateway());
                        m_pConnectionsTab->setConnectedGateway(QString());
                    }
                    addGatewayRow(m_pConnectionsTab, key, *it);
                    m_pConnectionsTab->setConnectedGateway(key);
                }
            } else if (m_pConnectionsTab && key == m_pConnectionsTab->getConnectedGateway()) {
                addGatewayRow(m_pConnectionsTab, key, *it);
            }
        }
        m_gatewayNames = names;
        setGatewayComboItems(m_gatewayNames, internalAuth, preferred);
        currentOwn = selected.isEmpty();
        if (currentOwn)
            current = internalAuth ? kInternal : kBest;
        else
            current = selected;
    }
    m_pGatewayCombo->setCurrentName(current, currentOwn);
    m_pGatewayCombo->updateSelection();

    connect(m_pGatewayCombo, &QorVqUIGatewayCombo::nameActivated, this, &QorVqUI::onGatewayUpdated);
    m_windowMutex.unlock();
    // A list that comes after the view was drawn brings (or takes) its row.
    showGatewayRow(m_bGatewayRowInView);
}

void QorVqUI::showGatewayRow(bool inView) {
    m_bGatewayRowInView = inView;
    const bool shown = inView && !m_gatewayNames.isEmpty();
    for (QWidget *w : std::initializer_list<QWidget *>{m_pSeparator, m_pGatewayLabel, m_pGatewayCombo})
        if (w)
            w->setVisible(shown);
}

// Window opened from the tray, or "start-gui": moves the marker to the
// preferred gateway held by the preferred-gateway dialog. Only the rows'
// texts change: the names, the current row and the selection stay.
void QorVqUI::markPreferredGateway() {
    if (m_gatewayNames.isEmpty() || !m_pGatewayCombo || !m_pGatewayModel)
        return;
    const QString preferred = m_pPreferredGwDialog ? m_pPreferredGwDialog->getSelectedGw() : QString();
    for (int row = 0; row < m_pGatewayModel->rowCount(); ++row) {
        QStandardItem *item = m_pGatewayModel->item(row);
        const QString text = rowText(item->data(QorVqUIGatewayCombo::kNameRole).toString(),
                                     item->data(QorVqUIGatewayCombo::kOwnRole).toBool(), preferred);
        if (item->text() != text)
            item->setText(text);
    }
    m_pGatewayCombo->updateSelection();
}

// The combo's nameActivated, GUI thread: the user chose the row of that name,
// one of our own choices when `own`. "internal" connects nowhere.
void QorVqUI::onGatewayUpdated(const QString &name, bool own) {
    if (m_pGatewayCombo)
        m_pGatewayCombo->hidePopup();
    if (own && name == kInternal)
        return;
    showConnecting(false);
    if (own) {
        m_csGateway = QString();
        m_csManual = QStringLiteral("no");
    } else {
        m_csGateway = name;
        m_csManual = QStringLiteral("yes");
    }
    if (m_pCmdConnect)
        m_pCmdConnect->connectToGateway(m_csGateway, m_csManual);
}

void QorVqUI::onSetPreferredGw(QString preferredGw) {
    if (!m_pCmdGeneral)
        return;
    GeneralCmdArgs args;
    args.name = preferredGw;
    if (!m_pCmdGeneral->sendCmd(GENERAL_SET_PREFERRED_GATEWAY, args))
        QOR_ERROR("QorVqUI::onSetPreferredGw: request not sent\n");
}

void QorVqUI::onRemovePreferredGw() {
    onSetPreferredGw(QString());
}

void QorVqUI::onPreferredGwResp(bool res) {
    if (m_pPreferredGwDialog)
        m_pPreferredGwDialog->onPreferredGwResp(res);
}
