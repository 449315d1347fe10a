// QorVqUIUtils: wakes once a minute and, when the portal's "hip" reply asked
// for it (refresh-config, refresh-config-interval hours), has the agent
// refresh the portal configuration through the general command. Idle until a
// tick sees refresh-config on; that tick starts the period clock. A tick
// that finds a whole interval (measured from the period start, in 64-bit
// milliseconds, with the interval stored at the previous tick) has passed
// restarts the clock and sends "refresh-configuration" unless the client is
// on demand. refresh-config turned off completes a due period, then stops the
// clock. The clock and the tick interval are replaceable for tests.
// GUI thread only, driven by the event loop; no Qt parent (the main window
// disposes of it).
#pragma once

#include <functional>

#include <QObject>
#include <QString>

#include "QorVqUITypes.h"

class QTimer;
class QorVqUICmdGeneral;
class QorVqUIStatusMgr;

// How reading one value of the per-user settings file went.
enum class QorUserSetting { NoFile, Missing, Unreadable, Found };

// Reads one value of the per-user settings file ("/.Corvane/qorvqa.xml" under
// HOME, one value per line) read-only: the GUI never creates or rewrites it.
// The first line that contains name (inside the top-level section, when one
// is given) decides: Found with its element text in value when the line's
// element is named name, Unreadable otherwise.
QorUserSetting qorReadUserSetting(const char *section, const char *name, QString *value);

class QorVqUIUtils : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 60000;
    static constexpr qint64 kMsPerHour = 3600000;
    // Milliseconds since 1970.
    using Clock = std::function<qint64()>;

    QorVqUIUtils();
    ~QorVqUIUtils() override;
    QorVqUIUtils(const QorVqUIUtils &) = delete;
    QorVqUIUtils &operator=(const QorVqUIUtils &) = delete;

    // Not owned. Set the general command first.
    void setCmdGeneral(QorVqUICmdGeneral *cmdGeneral);
    void setStatusMgr(QorVqUIStatusMgr *statusMgr);
    // One step of the refresh policy against the configuration copy.
    void checkRefreshConfiguration();
    // The per-user default portal without scheme prefixes (no caller yet),
    // read without touching the file.
    QString readDefaultPortal();

    // Test seams: the clock (QDateTime::currentMSecsSinceEpoch when null) and
    // the tick interval.
    void setClockForTest(Clock clock);
    void setTickIntervalForTest(int ms);
    int tickInterval() const;
    qint64 clockStart() const { return m_nClockStart; }

private Q_SLOTS:
    void onUtilTimeout();

private:
    qint64 now() const;

    QorVqUICmdGeneral *m_pCmdGeneral = nullptr;  // not owned
    QorVqUIStatusMgr *m_pStatusMgr = nullptr;    // not owned
    QTimer *m_pTimer = nullptr;                  // child
    bool m_bRefreshSeen = false;
    int m_nIntervalSeen = 0;   // hours
    qint64 m_nClockStart = 0;  // 0: no period runs
    QorVqUIStatusConfig m_config;
    Clock m_clock;
};
