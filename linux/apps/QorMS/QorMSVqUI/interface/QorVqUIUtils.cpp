#include "QorVqUIUtils.h"

#include <cstring>

#include <QDateTime>
#include <QTimer>

#include "QorRegKey.h"
#include "QorVqUICmdGeneral.h"
#include "QorVqUIStatusMgr.h"
#include "qor_debug.h"

QorVqUIUtils::QorVqUIUtils() : QObject(nullptr), m_pTimer(new QTimer(this)) {
    m_pTimer->setInterval(kTickMs);
    connect(m_pTimer, SIGNAL(timeout()), this, SLOT(onUtilTimeout()));
    m_pTimer->start();
}

QorVqUIUtils::~QorVqUIUtils() {
    m_pTimer->stop();
    delete m_pTimer;
}

void QorVqUIUtils::setCmdGeneral(QorVqUICmdGeneral *cmdGeneral) {
    m_pCmdGeneral = cmdGeneral;
}

void QorVqUIUtils::setStatusMgr(QorVqUIStatusMgr *statusMgr) {
    m_pStatusMgr = statusMgr;
    if (!m_pStatusMgr || !m_pCmdGeneral)
        QOR_DEBUG("QorVqUIUtils::setStatusMgr() null ptr \n");
}

void QorVqUIUtils::setClockForTest(Clock clock) {
    m_clock = std::move(clock);
}

void QorVqUIUtils::setTickIntervalForTest(int ms) {
    m_pTimer->setInterval(ms);
}

int QorVqUIUtils::tickInterval() const {
    return m_pTimer->interval();
}

qint64 QorVqUIUtils::now() const {
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

// Timer tick, GUI thread.
void QorVqUIUtils::onUtilTimeout() {
    if (!m_pStatusMgr || !m_pCmdGeneral) {
        QOR_DEBUG("QorVqUIUtils::onUtilTimeout() null ptr \n");
        return;
    }
    m_config = m_pStatusMgr->getConfig();
    checkRefreshConfiguration();
}

void QorVqUIUtils::checkRefreshConfiguration() {
    const bool refresh = m_config.refreshConfig;
    const int interval = m_config.refreshConfigInterval;
    if (!m_bRefreshSeen) {
        if (refresh) {
            m_nClockStart = now();
            m_bRefreshSeen = true;
        }
        m_nIntervalSeen = interval;
        return;
    }
    if (m_nClockStart != 0) {
        const qint64 at = now();
        if (at - m_nClockStart >= static_cast<qint64>(m_nIntervalSeen) * kMsPerHour) {
            m_nClockStart = at;
            if (m_pStatusMgr && m_pStatusMgr->isOnDemand())
                QOR_DEBUG("QorVqUIUtils::checkRefreshConfiguration onDemand mode don't send refresh config. \n");
            else if (m_pCmdGeneral)
                (void)m_pCmdGeneral->sendCmd(GENERAL_REFRESH_CONFIGURATION, GeneralCmdArgs());
        }
    }
    if (!refresh) {
        m_nClockStart = 0;
        m_bRefreshSeen = false;
    }
    m_nIntervalSeen = interval;
}

QString QorVqUIUtils::readDefaultPortal() {
    char portal[256] = {0};
    {
        CQorRegKey key(QOR_REG_COMPANY, QOR_REG_PRODUCT, "QorSetup", false);
        key.GetValueString("Portal", portal, sizeof(portal));
        if (portal[0] == '\0')
            key.GetValueString("portal", portal, sizeof(portal));
    }
    const auto strip = [](QString text) {
        while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
            text.remove(0, 1);
        while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
            text.chop(1);
        return text;
    };
    QString text = strip(QString::fromUtf8(portal));
    text.remove(QStringLiteral("http://"));
    text.remove(QStringLiteral("https://"));
    return strip(text);
}
