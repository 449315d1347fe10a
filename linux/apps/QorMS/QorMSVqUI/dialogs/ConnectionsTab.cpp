/*
 * Builds a page of login, gateway, connection and traffic values, and refills it from what its
 * callers pass in. The constructor creates the widgets once, and later calls only replace their
 * text or the table's rows. The login display is latched: setLoginInfo takes the first connected
 * report and starts a timer, whose ticks run updateLifeTime until the lifetime reaches zero or a
 * disconnected report resets it. Gateway, detail and statistics text passes through
 * QorVqUISafeText before it is shown, while the raw gateway name stays in the table to find its
 * row again.
 */
#include "ConnectionsTab.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "QorVqUIFontScale.h"
#include "QorVqUIReportHeader.h"
#include "QorVqUISafeText.h"
#include "QorVqUITextLabel.h"
#include "QorVqUIUtilsFunctions.h"

namespace {

// Both constants describe one tick, 60000 ms = 60 s. If only one is changed, the countdown runs
// faster or slower than the clock.
constexpr int kLifetimeTickMs = 60000;
constexpr qint64 kLifetimeTickSeconds = 60;

// A value label for text from the agent: shown as plain text.
QLabel *ValueLabel(QWidget *parent, const char *name, const QString &text = QString()) {
    auto *label = new QorVqUITextLabel(parent);
    label->setText(text);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// The widgets have this tab as parent and are deleted with it. The inner grids start without a
// parent and are handed over by addLayout at the end; a grid left out there would be neither
// placed nor freed with the tab.
ConnectionsTab::ConnectionsTab(QWidget *parent) : QWidget(parent) {
    m_pGateways = new QTableWidget(0, 4, this);
    m_pGateways->setHorizontalHeaderLabels({tr("Gateway"), tr("Tunnel"), tr("Authenticated"), tr("Type")});
    // The name takes the width its headers leave; each header is shown whole.
    m_pGateways->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int col = 1; col < 4; ++col)
        m_pGateways->horizontalHeader()->setSectionResizeMode(col, QHeaderView::ResizeToContents);
    m_pGateways->verticalHeader()->hide();
    m_pGateways->horizontalHeader()->show();
    m_pGateways->setShowGrid(false);
    m_pGateways->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pGateways->setStyleSheet(QStringLiteral("background-color:white"));
    m_pGateways->setAccessibleName(tr("Gateways"));

    m_pLoginTime = ValueLabel(this, "loginTimeValue", QStringLiteral("N/A"));
    m_pLifetime = ValueLabel(this, "lifetimeValue", QStringLiteral("N/A"));
    qorScaleFont(m_pLoginTime, 18);
    qorScaleFont(m_pLifetime, 18);

    m_pLifetimeTimer = new QTimer(this);
    m_pLifetimeTimer->setInterval(kLifetimeTickMs);
    m_pLifetimeTimer->setSingleShot(false);
    // The slot is looked up by name at run time, so renaming updateLifeTime without changing this
    // string still compiles but leaves the countdown standing still. The timer itself is started
    // only in setLoginInfo.
    connect(m_pLifetimeTimer, SIGNAL(timeout()), this, SLOT(updateLifeTime()));

    m_pLoginGrid = new QGridLayout();
    const QString bold = QStringLiteral("color: black; font-weight: bold");
    auto *loginCaption = new QLabel(tr("Login Time"), this);
    auto *lifetimeCaption = new QLabel(tr("Login Lifetime"), this);
    loginCaption->setStyleSheet(bold);
    lifetimeCaption->setStyleSheet(bold);
    m_pLoginGrid->addWidget(loginCaption, 0, 0);
    m_pLoginGrid->addWidget(lifetimeCaption, 0, 1);
    m_pLoginGrid->addWidget(m_pLoginTime, 1, 0);
    m_pLoginGrid->addWidget(m_pLifetime, 1, 1);
    // The two columns share the width; a long value wraps in its own.
    for (QLabel *label : {loginCaption, lifetimeCaption, m_pLoginTime, m_pLifetime})
        label->setWordWrap(true);
    m_pLoginGrid->setColumnStretch(0, 1);
    m_pLoginGrid->setColumnStretch(1, 1);

    m_pIp1 = ValueLabel(this, "ip1Value");
    m_pIp2 = ValueLabel(this, "ip2Value");
    m_pGatewayIp = ValueLabel(this, "gatewayIpValue");
    m_pGatewayLocation = ValueLabel(this, "gatewayLocationValue");
    m_pProtocol = ValueLabel(this, "protocolValue");
    m_pUptime = ValueLabel(this, "uptimeValue");
    auto *details = new QGridLayout();
    // QT_TR_NOOP only marks the strings for the translation tools; tr() in the loop fetches the
    // translation. The order must match the rows of the value labels below, and the loop's bound
    // of 5 must match the number of captions.
    const char *const detailCaptions[] = {QT_TR_NOOP("Assigned Local IP:"), QT_TR_NOOP("Gateway IP:"),
                                          QT_TR_NOOP("Gateway Location:"), QT_TR_NOOP("Protocol:"),
                                          QT_TR_NOOP("Uptime:")};
    for (int row = 0; row < 5; ++row)
        details->addWidget(new QLabel(tr(detailCaptions[row]), this), row, 0);
    details->addWidget(m_pIp1, 0, 1);
    details->addWidget(m_pIp2, 0, 2);
    details->addWidget(new QLabel(this), 0, 3);
    details->addWidget(m_pGatewayIp, 1, 1);
    details->addWidget(m_pGatewayLocation, 2, 1);
    details->addWidget(m_pProtocol, 3, 1);
    details->addWidget(m_pUptime, 4, 1);
    details->setColumnStretch(1, 1);
    details->setColumnStretch(2, 1);

    m_pBytesIn = ValueLabel(this, "bytesInValue");
    m_pBytesOut = ValueLabel(this, "bytesOutValue");
    m_pPacketsIn = ValueLabel(this, "packetsInValue");
    m_pPacketsOut = ValueLabel(this, "packetsOutValue");
    m_pPacketsInErr = ValueLabel(this, "packetsInErrValue");
    m_pPacketsOutErr = ValueLabel(this, "packetsOutErrValue");
    auto *stats = new QGridLayout();
    stats->addWidget(new QLabel(tr("Bytes In:"), this), 0, 0);
    stats->addWidget(new QLabel(tr("Bytes Out:"), this), 0, 2);
    stats->addWidget(new QLabel(tr("Packets In:"), this), 1, 0);
    stats->addWidget(new QLabel(tr("Packets Out:"), this), 1, 2);
    stats->addWidget(new QLabel(tr("Packets I/Error:"), this), 2, 0);
    stats->addWidget(new QLabel(tr("Packets O/Error:"), this), 2, 2);
    stats->addWidget(m_pBytesIn, 0, 1);
    stats->addWidget(m_pBytesOut, 0, 3);
    stats->addWidget(m_pPacketsIn, 1, 1);
    stats->addWidget(m_pPacketsOut, 1, 3);
    stats->addWidget(m_pPacketsInErr, 2, 1);
    stats->addWidget(m_pPacketsOutErr, 2, 3);
    stats->setColumnStretch(1, 1);
    stats->setColumnStretch(3, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(m_pLoginGrid);
    layout->addWidget(m_pGateways);
    layout->addWidget(QorVqUIReportHeader::separator(this));
    layout->addLayout(details);
    layout->addStretch(1);
    layout->addWidget(QorVqUIReportHeader::separator(this));
    layout->addLayout(stats);
    layout->addStretch(1);
}

// Drops the rows with their items but keeps the column headers. The name stored by
// setConnectedGateway is not touched.
void ConnectionsTab::clearGateways() {
    m_pGateways->setRowCount(0);
}

// Appends without looking for an existing row, so a gateway added twice is listed twice.
void ConnectionsTab::addGateway(const QString &gateway, const QString &tunnel, const QString &authenticated,
                                const QString &type) {
    // The old count is the new row's index: with 3 rows present, the new one is row 3. The row
    // must be inserted before setItem can fill its cells, and the table then owns the items.
    const int row = m_pGateways->rowCount();
    m_pGateways->insertRow(row);
    const QString texts[] = {gateway, tunnel, authenticated, type};
    for (int col = 0; col < 4; ++col) {
        // Shown bounded; the name as the agent sent it finds the row again.
        auto *item = new QTableWidgetItem(QorVqUISafeText::plain(texts[col]).text());
        item->setData(Qt::UserRole, texts[col]);
        m_pGateways->setItem(row, col, item);
    }
}

// Removes the first row whose raw name matches exactly, case included; a second row of the same
// name stays. Comparing the shown text instead could miss a name that was altered for display.
void ConnectionsTab::removeGateway(const QString &gateway) {
    for (int row = 0; row < m_pGateways->rowCount(); ++row) {
        const QTableWidgetItem *item = m_pGateways->item(row, 0);
        if (item && item->data(Qt::UserRole).toString() == gateway) {
            m_pGateways->removeRow(row);
            // Leaving at once matters: after a removal the following rows move up by one, and the
            // loop would skip the next.
            return;
        }
    }
}

void ConnectionsTab::setLoginInfo(bool connected, qint64 loginTime, qint64 lifetime) {
    if (connected) {
        // Repeated reports must not restart the countdown: after a lifetime of 7200, a second
        // connected call with 3600 changes nothing. New values need a disconnected call in
        // between.
        if (m_bLoginShown)
            return;
        m_bLoginShown = true;
        m_nLoginTime = loginTime;
        m_nLifetime = lifetime;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<quint32>(loginTime)).toLocalTime();
        m_pLoginTime->setText(QLocale::system().toString(at, QLocale::ShortFormat));
        // The clamp comes before the cast because a negative lifetime would turn into a huge
        // unsigned number; -5 is shown as 0.
        m_pLifetime->setText(formatTimeRemaining(static_cast<quint64>(qMax<qint64>(lifetime, 0))));
        m_pLifetimeTimer->start(kLifetimeTickMs);
        return;
    }
    // Without a login on show the labels already read N/A and the timer is not running, so there
    // is nothing to reset.
    if (!m_bLoginShown)
        return;
    m_bLoginShown = false;
    m_nLoginTime = 0;
    m_nLifetime = 0;
    m_pLoginTime->setText(QStringLiteral("N/A"));
    m_pLifetime->setText(QStringLiteral("N/A"));
    m_pLifetimeTimer->stop();
}

// Takes one tick off the lifetime and redraws it. From 90 the first tick leaves 30; the second
// gives -30, which is set to 0 and stops the timer. Clamping before the cast below keeps the
// unsigned value from wrapping round.
void ConnectionsTab::updateLifeTime() {
    m_nLifetime -= kLifetimeTickSeconds;
    if (m_nLifetime <= 0) {
        m_nLifetime = 0;
        m_pLifetimeTimer->stop();
    }
    m_pLifetime->setText(formatTimeRemaining(static_cast<quint64>(m_nLifetime)));
}

void ConnectionsTab::onShowDetails(const QString &ipv4, const QString &ipv6, const QString &gatewayIP,
                                   const QString &gatewayLocation, const QString &protocol,
                                   const QString &upTime) {
    // The first address label is filled before the second: with an IPv4 address the two show IPv4
    // and IPv6; without one, IPv6 moves to the first label and the second is cleared, so no
    // address from an earlier call remains.
    if (!ipv4.isEmpty()) {
        QorVqUISafeText::setText(m_pIp1, ipv4);
        QorVqUISafeText::setText(m_pIp2, ipv6);
    } else {
        QorVqUISafeText::setText(m_pIp1, ipv6);
        m_pIp2->clear();
    }
    QorVqUISafeText::setText(m_pGatewayIp, gatewayIP);
    QorVqUISafeText::setText(m_pGatewayLocation, gatewayLocation);
    QorVqUISafeText::setText(m_pProtocol, protocol);
    QorVqUISafeText::setText(m_pUptime, uptimeText(upTime));
}

// Shows the two largest units and cuts off the rest without rounding: 59 gives "59 s", 125 gives
// "2 min 5 s", 3725 gives "1 h 2 min" and 90000 gives "1 d 1 h". Text that is not a whole number,
// empty text included, is returned unchanged.
QString ConnectionsTab::uptimeText(const QString &upTime) {
    bool seconds = false;
    const qulonglong total = upTime.trimmed().toULongLong(&seconds);
    if (!seconds)
        return upTime;  // a form of its own (a clock's "01:02:03")
    if (total < 60)
        return tr("%1 s").arg(total);
    if (total < 3600)
        return tr("%1 min %2 s").arg(total / 60).arg(total % 60);
    // % and / bind equally, from left to right: 3725 % 3600 is 125, and 125 / 60 is 2 minutes.
    if (total < 86400)
        return tr("%1 h %2 min").arg(total / 3600).arg(total % 3600 / 60);
    return tr("%1 d %2 h").arg(total / 86400).arg(total % 86400 / 3600);
}

// The counters arrive as text and are not parsed, so no units or digit grouping are added here.
void ConnectionsTab::onShowStatistics(const QString &bytesIn, const QString &bytesOut,
                                      const QString &packetsIn, const QString &packetsOut,
                                      const QString &packetsInErr, const QString &packetsOutErr) {
    QorVqUISafeText::setText(m_pBytesIn, bytesIn);
    QorVqUISafeText::setText(m_pBytesOut, bytesOut);
    QorVqUISafeText::setText(m_pPacketsIn, packetsIn);
    QorVqUISafeText::setText(m_pPacketsOut, packetsOut);
    QorVqUISafeText::setText(m_pPacketsInErr, packetsInErr);
    QorVqUISafeText::setText(m_pPacketsOutErr, packetsOutErr);
}
