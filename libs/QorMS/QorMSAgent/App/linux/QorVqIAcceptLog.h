// What accepting on the GUI listener writes to the log, bounded by time: the
// listener thread notes each failed accept, each accept that worked and each
// refused peer with the monotonic time, and calls Tick once a turn, so a count
// owed goes out even when nothing else happens. Neither class takes a lock:
// both belong to the listener thread.
#pragma once

#include <cstdint>

// A spell of failed accepts (a full file table, memory pressure). Its first
// failure is logged at once; accepts that work in between do not end it, so
// failures and successes that take turns cost one line, not one each. The
// first accept that works after the failures says so once; failures after that
// are logged as one count a kLogMs; the spell ends, without a line, once no
// accept has failed for kLogMs.
class CQorAcceptSpell {
public:
    static constexpr uint64_t kLogMs = 60000;

    void Failed(int err, uint64_t nowMs);
    void Worked(uint64_t nowMs);
    void Tick(uint64_t nowMs);
    bool InSpell() const { return m_sinceMs != 0; }

private:
    uint64_t m_sinceMs = 0;     // first failure of the spell; 0: no spell
    uint64_t m_lastFailMs = 0;  // latest failure
    uint64_t m_lineMs = 0;      // latest line
    uint64_t m_count = 0;       // failures of the spell
    uint64_t m_unlogged = 0;    // failures since the latest line
    uint64_t m_worked = 0;      // accepts that worked since the latest line
    int m_lastErr = 0;
    bool m_saidWorks = false;
};

// Peers of another user, refused: the first of a spell is logged at once, the
// rest as one count a kLogMs (with the port and uid of the last).
class CQorRefusalLog {
public:
    static constexpr uint64_t kLogMs = 10000;

    void Refused(unsigned port, int64_t uid, uint64_t nowMs);
    void Tick(uint64_t nowMs);

private:
    uint64_t m_sinceMs = 0;  // 0: no spell
    uint64_t m_unlogged = 0;
    unsigned m_lastPort = 0;
    int64_t m_lastUid = -1;
};
