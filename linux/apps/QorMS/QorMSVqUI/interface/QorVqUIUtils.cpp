/*
 * Drives a periodic configuration refresh and reads single values from the per-user settings file.
 * Each timer tick copies the status model's configuration and passes it through a small state
 * machine, whose state is the period start, the last interval seen and whether refresh was seen
 * on. Both collaborators must be set before a tick does any work. The settings reader is
 * independent of the timer: it scans the file line by line, tracks the open elements itself and
 * gives only the matching element to the XML parser.
 */
#include "QorVqUIUtils.h"

#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include "ObjDB.h"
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
    // Deleting the timer here also takes it off this object's child list, so the QObject
    // destructor does not delete it again.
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

// The first tick that sees refresh on only starts the clock; sending can begin at a later tick.
// With an interval of 24, the command is due once 24 * 3,600,000 = 86,400,000 ms have passed since
// that tick.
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
        // A changed interval takes effect one tick late. If it goes from 24 to 1 after five hours,
        // this tick still compares with 24, and the next one compares with 1 and finds the period
        // due.
        if (at - m_nClockStart >= static_cast<qint64>(m_nIntervalSeen) * kMsPerHour) {
            // The new period starts at this tick, not at the exact due time, and does so in
            // on-demand mode too, so a period skipped there is not made up later.
            m_nClockStart = at;
            if (m_pStatusMgr && m_pStatusMgr->isOnDemand())
                QOR_DEBUG(
                    "QorVqUIUtils::checkRefreshConfiguration onDemand mode don't send refresh config. \n");
            else if (m_pCmdGeneral)
                (void)m_pCmdGeneral->sendCmd(GENERAL_REFRESH_CONFIGURATION, GeneralCmdArgs());
        }
    }
    // This comes after the due check so that a period ending at this very tick is still handled
    // before the clock stops.
    if (!refresh) {
        m_nClockStart = 0;
        m_bRefreshSeen = false;
    }
    m_nIntervalSeen = interval;
}

namespace {

// Longest value text taken from the settings file, in characters.
constexpr int kMaxSettingText = 4096;

}  // namespace

QorUserSetting qorReadUserSetting(const char *section, const char *name, QString *value) {
    QFile file(QDir::homePath() + QStringLiteral("/.Corvane/") + QLatin1String(QOR_REG_USER_FILE));
    if (!name || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QorUserSetting::NoFile;
    // Matches a line that holds nothing but an opening tag without attributes; a value line such
    // as <a>1</a> does not match and leaves the depth alone.
    static const QRegularExpression openTag(QStringLiteral("^<([^<>/\\s]+)>$"));
    QStringList open;  // the elements open at this line: the root, a section, ...
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        const QString trimmed = line.trimmed();
        bool structural = true;
        if (trimmed.startsWith(QLatin1String("</"))) {
            if (!open.isEmpty())
                open.removeLast();
        } else if (const QRegularExpressionMatch m = openTag.match(trimmed); m.hasMatch())
            open << m.captured(1);
        else
            structural = trimmed.startsWith(QLatin1String("<?")) || trimmed.endsWith(QLatin1String("/>"));
        // With a section given, only lines directly inside it count: the root and the section make
        // the depth exactly 2, so the same name in another section or deeper down is passed over.
        // Without a section, no line is filtered here.
        if (section && (structural || open.size() != 2 || open.at(1) != QLatin1String(section)))
            continue;
        if (!line.contains(QLatin1String(name)))
            continue;
        // A text with line feeds runs on to the line with the closing tag.
        QString element = trimmed;
        const QString close = QStringLiteral("</") + QLatin1String(name) + QLatin1Char('>');
        // Further lines are added untrimmed, which keeps the value's own spacing. The size is
        // tested before each addition, so a missing closing tag cannot pull in the whole file,
        // though the last line may pass the limit.
        if (element.startsWith(QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>')))
            while (!element.contains(close) && element.size() < kMaxSettingText && in.readLineInto(&line))
                element += QLatin1Char('\n') + line;
        ObjDB doc;
        const QByteArray text = element.toUtf8();
        Obj *root = doc.SetDoc(text.constData()) ? doc.GetRootObj() : nullptr;
        const char *tag = root ? root->GetName() : nullptr;
        if (!tag || qstrcmp(tag, name) != 0) {
            QOR_WARN("qorReadUserSetting: unreadable %s line (%d characters)\n", name,
                     static_cast<int>(line.size()));
            return QorUserSetting::Unreadable;
        }
        // A null value pointer makes this a mere test for presence. On the other results the
        // caller's string is left as it was.
        if (value)
            *value = QString::fromUtf8(doc.GetValue(name));
        return QorUserSetting::Found;
    }
    return QorUserSetting::Missing;
}

// The lower-case name is tried when the first read fails or yields an empty text, since the lookup
// is case-sensitive. If both fail, the result is empty.
QString QorVqUIUtils::readDefaultPortal() {
    QString portal;
    if (qorReadUserSetting("QorSetup", "Portal", &portal) != QorUserSetting::Found || portal.isEmpty())
        (void)qorReadUserSetting("QorSetup", "portal", &portal);
    // The settings key's 256-byte buffer held at most 255 bytes.
    const QByteArray bytes = portal.toUtf8().left(QOR_REG_VALUE_SIZE - 1);
    const auto strip = [](QString text) {
        while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
            text.remove(0, 1);
        while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
            text.chop(1);
        return text;
    };
    QString text = strip(QString::fromUtf8(bytes));
    text.remove(QStringLiteral("http://"));
    text.remove(QStringLiteral("https://"));
    return strip(text);
}
