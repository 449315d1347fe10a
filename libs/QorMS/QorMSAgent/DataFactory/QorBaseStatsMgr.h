// CQorBaseStatsMgr: owns the connection status record. The client makes one
// and runs init once during its set-up, before the threads that read the
// record start; m_stats does not change after that.
#pragma once

#include "QorBaseStats.h"

class CQorBaseStatsMgr {
public:
    CQorBaseStatsMgr();
    virtual ~CQorBaseStatsMgr();
    CQorBaseStatsMgr(const CQorBaseStatsMgr &) = delete;
    CQorBaseStatsMgr &operator=(const CQorBaseStatsMgr &) = delete;

    // Makes the record when it is missing; false only without memory.
    virtual bool init();

    CQorBaseStats *GetStats() const { return m_stats; }

    CQorBaseStats *m_stats;
};
