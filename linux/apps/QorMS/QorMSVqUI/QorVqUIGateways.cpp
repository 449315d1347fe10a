// Gateway row, combo, Connections table and preferred gateway of the main
// window: the row shown while there are names, the rebuild from the status
// model's gateway map, the " (preferred)" marker, the user's choice in the
// combo and the preferred-gateway requests. A combo row holds its name, as
// the agent sent it (marked when preferred), in its name role: the name is
// what is compared, marked and sent; the row shows it as the preferred-gateway
// list does, a value in a sentence of ours with the marker after it. Only the
// marker the window adds ends a marked name: a gateway's own name that holds
// the marker's words is sent as it is.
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
#include "QorVqUISafeTextBounds.h"
#include "QorVqUIStatusMgr.h"
#include "qor_debug.h"

namespace {

const QString kPreferredSuffix = QStringLiteral(" (preferred)");
const QString kInternal = QStringLiteral("internal");

// The gateway a row's name stands for: the name without the marker the
// window added, unless the name is a gateway's own.
QString withoutMarker(const QString &text, const GatewayMap &gateways) {
    if (!text.endsWith(kPreferredSuffix) || gateways.contains(text))
        return text;
    return text.left(text.size() - kPreferredSuffix.size());
}

QString marked(const QString &name, const QString &preferred) {
    return name == preferred ? name + kPreferredSuffix : name;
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

void QorVqUI::setGatewayComboItems(const QList<QString> &items) {
    if (!m_pGatewayModel)
        return;
    m_pGatewayModel->clear();
    const GatewayMap gateways = m_pStatusMgr ? m_pStatusMgr->getGatewayList() : GatewayMap();
    for (const QString &name : items) {
        // Our own rows are our words; a gateway's name is a value.
        const bool own = name == tr("Best Available") || name == tr("internal");
        const QString gateway = withoutMarker(name, gateways);
        auto *item =
            new QStandardItem(own ? name : QorVqUIPreferredGwDialog::shownName(gateway, gateway != name));
        item->setData(name, QorVqUIGatewayCombo::kNameRole);
        m_pGatewayModel->appendRow(item);
    }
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
    if (m_nDisplayState == DISPLAY_INTERNAL) {
        for (auto it = gateways.cbegin(); it != gateways.cend(); ++it) {
            if (!it->manual)
                continue;
            names << marked(it.key(), preferred);
            addGatewayRow(m_pConnectionsTab, it.key(), *it);
        }
        m_gatewayNames = names;
        QList<QString> sorted = m_gatewayNames;
        std::sort(sorted.begin(), sorted.end());
        setGatewayComboItems(QList<QString>() << tr("Best Available") << sorted << tr("internal"));
        current = tr("internal");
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
                names << marked(key, preferred);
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
        QList<QString> sorted = m_gatewayNames;
        std::sort(sorted.begin(), sorted.end());
        QList<QString> rows = QList<QString>() << tr("Best Available") << sorted;
        if (internalAuth)
            rows << tr("internal");
        setGatewayComboItems(rows);
        if (selected.isEmpty())
            current = internalAuth ? tr("internal") : tr("Best Available");
        else
            current = marked(selected, preferred);
    }
    m_pGatewayCombo->setCurrentName(current);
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
// preferred gateway held by the preferred-gateway dialog.
void QorVqUI::markPreferredGateway() {
    if (m_gatewayNames.isEmpty() || !m_pGatewayCombo || !m_pGatewayModel)
        return;
    const QString preferred = m_pPreferredGwDialog ? m_pPreferredGwDialog->getSelectedGw() : QString();
    const QString preferredMarked = preferred + kPreferredSuffix;
    const GatewayMap gateways = m_pStatusMgr ? m_pStatusMgr->getGatewayList() : GatewayMap();
    QList<QString> rows = getGatewayComboItems();
    QString current = m_pGatewayCombo->currentName();
    if (current.isEmpty())
        current = m_pGatewayCombo->selectedGateway();
    QString lastSelected;
    bool found = false;
    for (int row = 0; row < rows.size(); ++row) {
        const QString old = rows.at(row);
        QString changed;
        // An empty preferred gateway marks nothing; it only strips old markers.
        if (!preferred.isEmpty() && old == preferred)
            changed = preferredMarked;
        else if (old != preferredMarked && withoutMarker(old, gateways) != old)
            changed = withoutMarker(old, gateways);
        else
            continue;
        rows[row] = changed;
        setGatewayComboItems(rows);
        if (old == current) {
            m_pGatewayCombo->setCurrentName(changed);
            lastSelected = changed;
            found = true;
        } else {
            m_pGatewayCombo->setCurrentName(lastSelected.isEmpty() ? current : lastSelected);
        }
    }
    if (!found)
        m_pGatewayCombo->setCurrentName(current);
    m_pGatewayCombo->updateSelection();
}

// The combo's nameActivated, GUI thread: the user chose the row of that name.
void QorVqUI::onGatewayUpdated(const QString &text) {
    if (m_pGatewayCombo)
        m_pGatewayCombo->hidePopup();
    // The row is shown translated; neither form connects anywhere.
    if (text == kInternal || text == tr("internal"))
        return;
    showConnecting(false);
    if (text == tr("Best Available")) {
        m_csGateway = QString();
        m_csManual = QStringLiteral("no");
    } else {
        m_csGateway = withoutMarker(text, m_pStatusMgr ? m_pStatusMgr->getGatewayList() : GatewayMap());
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
