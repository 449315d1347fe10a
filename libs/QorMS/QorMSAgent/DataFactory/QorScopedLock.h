// Holds a qor_mutex_t for the life of a scope; the data-factory classes guard
// their members with it. Private to the agent's data layer.
#pragma once

#include "qor_thread.h"

class CQorScopedLock {
public:
    explicit CQorScopedLock(qor_mutex_t *m) : m_pMutex(m) { qor_mutex_lock(m_pMutex); }
    ~CQorScopedLock() { qor_mutex_unlock(m_pMutex); }
    CQorScopedLock(const CQorScopedLock &) = delete;
    CQorScopedLock &operator=(const CQorScopedLock &) = delete;

private:
    qor_mutex_t *m_pMutex;
};
