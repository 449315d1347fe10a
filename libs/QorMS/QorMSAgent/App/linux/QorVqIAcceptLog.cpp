/*
 * Condenses accept results and refused peers into a few log lines. The event methods write the
 * first line of a spell themselves, count what follows and then call Tick, so a count that is due
 * goes out with the next event or the next periodic call. In both classes a zero m_sinceMs means
 * idle, and the times passed in must not run backwards, because ages are unsigned differences.
 */
#include "QorVqIAcceptLog.h"

#include <cinttypes>
#include <cstring>

#include "qor_debug.h"

void CQorAcceptSpell::Failed(int err, uint64_t nowMs) {
    m_lastErr = err;
    m_lastFailMs = nowMs;
    ++m_count;
    if (m_sinceMs == 0) {
        char text[128];
        QOR_ERROR("QorVqISocket: accept failed %d(%s); the listener is kept and accept tried again.\n", err,
                  strerror_r(err, text, sizeof(text)));
        m_sinceMs = m_lineMs = nowMs;
        return;
    }
    ++m_unlogged;
    Tick(nowMs);
}

void CQorAcceptSpell::Worked(uint64_t nowMs) {
    if (m_sinceMs == 0)
        return;
    ++m_worked;
    if (!m_saidWorks) {
        char text[128];
        QOR_INFO("QorVqISocket: accept works again after %" PRIu64 " failures in %" PRIu64
                 " ms, the last %d(%s).\n",
                 m_count, nowMs - m_sinceMs, m_lastErr, strerror_r(m_lastErr, text, sizeof(text)));
        m_saidWorks = true;
        // The failures so far are in m_count, which this line has just reported, so the next
        // periodic count starts from zero.
        m_unlogged = m_worked = 0;
        m_lineMs = nowMs;
    }
    Tick(nowMs);
}

void CQorAcceptSpell::Tick(uint64_t nowMs) {
    // Ending a spell also waits for this test: with failures at 1000, 2000 and 3000 ms, the line
    // at 61000 reports two more, and the spell ends at 121000, not at 63000.
    if (m_sinceMs == 0 || nowMs - m_lineMs < kLogMs)
        return;
    if (m_unlogged > 0) {
        char text[128];
        QOR_ERROR("QorVqISocket: accept failed %" PRIu64 " more times in %" PRIu64 " ms (%" PRIu64
                  " accepts worked between), the last %d(%s).\n",
                  m_unlogged, nowMs - m_lineMs, m_worked, m_lastErr,
                  strerror_r(m_lastErr, text, sizeof(text)));
        m_unlogged = m_worked = 0;
        m_lineMs = nowMs;
    }
    if (nowMs - m_lastFailMs >= kLogMs)
        *this = CQorAcceptSpell{};
}

void CQorRefusalLog::Refused(unsigned port, int64_t uid, uint64_t nowMs) {
    m_lastPort = port;
    m_lastUid = uid;
    if (m_sinceMs == 0) {
        QOR_ERROR("QorVqISocket: refusing a GUI connection from port %u of uid %" PRId64 ".\n", port, uid);
        m_sinceMs = nowMs;
        return;
    }
    ++m_unlogged;
    Tick(nowMs);
}

void CQorRefusalLog::Tick(uint64_t nowMs) {
    if (m_sinceMs == 0 || nowMs - m_sinceMs < kLogMs)
        return;
    // A whole window without a refusal ends the spell, so the next refusal is logged at once.
    // Refusals at 1000, 4000 and 9000 ms give a line at 1000, a count of two at 11000 and the end
    // at 21000.
    if (m_unlogged == 0) {
        m_sinceMs = 0;
        return;
    }
    QOR_ERROR("QorVqISocket: refused %" PRIu64 " more GUI connections in %" PRIu64
              " ms, the last from port %u of uid %" PRId64 ".\n",
              m_unlogged, nowMs - m_sinceMs, m_lastPort, m_lastUid);
    m_unlogged = 0;
    m_sinceMs = nowMs;
}
